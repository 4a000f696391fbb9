// Arbitrary program output into an 80x24 pane with history, cut into reads where the first byte
// says: the parser must not crash, hang or leave the screen inconsistent, and its replies and
// pending bytes must stay within their caps.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <sys/socket.h>
#include <unistd.h>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/format/options.h"
#include "helper/ipc/server_services.h"
#include "helper/screen/grid.h"
#include "helper/screen/input.h"
#include "helper/screen/screen.h"
#include "helper/session/paste.h"
#include "helper/session/window.h"
#include "helper/vesk.h"

namespace {

struct fuzz_world {
  struct event_base *base;
  struct window w;
  struct window_pane wp;
  int fds[2];
};

struct fuzz_world *fuzz_world_get(void) {
  static struct fuzz_world *world = [] {
    setlocale(LC_CTYPE, "C.UTF-8");
    auto *fw = new fuzz_world{};
    fw->base = osdep_event_init();
    global_options = options_create(nullptr);
    global_s_options = options_create(nullptr);
    global_w_options = options_create(nullptr);
    options_set_defaults_from_table();
    // Every feature that output can reach is on.
    options_set_number(global_options, "set-clipboard", 2);
    options_set_number(global_options, "extended-keys", 1);
    options_set_number(global_w_options, "allow-rename", 1);
    options_set_number(global_w_options, "allow-passthrough", 2);
    fw->w.id = 1;
    fw->w.sx = 80;
    fw->w.sy = 24;
    fw->w.options = options_create(global_w_options);
    fw->w.references = 1;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fw->fds) != 0)
      abort();
    return fw;
  }();
  return world;
}

void check_parsed_screen(struct screen *s) {
  struct grid *gd = s->grid;
  if (s->cx > screen_size_x(s) || s->cy >= screen_size_y(s) || s->rupper > s->rlower ||
      s->rlower >= screen_size_y(s) || gd->hsize > gd->hlimit)
    abort();
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    struct grid_cell *last = nullptr;
    free(grid_string_cells(gd, 0, y, gd->sx, &last, GRID_STRING_CODES | GRID_STRING_ESCAPE, s));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  struct fuzz_world *fw = fuzz_world_get();
  if (size < 1)
    return 0;

  struct window_pane *wp = &fw->wp;
  *wp = window_pane{};
  // The world holds both records: events that reference and release them must not free them.
  fw->w.references = 1;
  wp->references = 1;
  wp->id = 1;
  wp->window = &fw->w;
  wp->sx = 80;
  wp->sy = 24;
  wp->fd = -1;
  wp->command_status = -1;
  wp->references = 1;  // owned here: events that hold the pane must never free it
  wp->options = options_create(fw->w.options);
  colour_palette_init(&wp->palette);
  screen_init(&wp->base, 80, 24, 100);
  wp->screen = &wp->base;
  fw->w.active = wp;
  wp->event = bufferevent_socket_new(fw->base, fw->fds[0], 0);
  server_services_install();
  wp->ictx = input_init(wp, wp->event, &wp->palette, nullptr);

  size_t slice = 1 + data[0] % 64;
  for (size_t at = 1; at < size; at += slice) {
    size_t n = size - at < slice ? size - at : slice;
    input_parse_buffer(wp, data + at, n);
  }
  check_parsed_screen(&wp->base);
  if (evbuffer_get_length(input_pending(wp->ictx)) > INPUT_SINCE_GROUND_MAX)
    abort();
  if (evbuffer_get_length(bufferevent_get_output(wp->event)) > INPUT_REPLY_PENDING_MAX)
    abort();

  input_free(wp->ictx);
  bufferevent_free(wp->event);
  screen_write_clear_dirty(wp);
  screen_free(&wp->base);
  colour_palette_free(&wp->palette);
  options_free(wp->options);
  free(fw->w.name);
  fw->w.name = nullptr;
  // Buffers that clipboard sequences stored go with the input: the store's maps are destroyed
  // before the leak check at exit, which would then find whatever buffers were left.
  paste_free_all();
  // Work deferred to the next loop pass (the bufferevents' frees, alerts) is done before the next
  // input: left, it would hold every input's pane records until memory ran out.
  event_base_loop(osdep_event_base(), EVLOOP_NONBLOCK);
  return 0;
}
