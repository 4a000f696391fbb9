// Arbitrary client terminal input, cut into reads where the first byte says: the key parser must
// not crash or hang, every key it delivers comes from bytes it consumed, and once the escape time
// has passed nothing is left waiting.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/event.h>

#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/base/client_flags.h"
#include "helper/screen/records.h"
#include "helper/tty/client_record.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_keys.h"
#include "helper/tty/tty_term.h"

namespace {

struct fuzz_world {
  struct client *c;
  struct session s;
  size_t delivered;
};

fuzz_world *world;

int fuzz_key(struct client *, struct key_event *event) {
  if (event->len == 0)
    abort();
  world->delivered++;
  return 0;
}

fuzz_world *fuzz_world_get(void) {
  if (world != nullptr)
    return world;
  setlocale(LC_CTYPE, "C.UTF-8");
  world = new fuzz_world{};
  proc_event_base = osdep_event_init();
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();

  struct client *c = static_cast<struct client *>(xcalloc(1, sizeof *c));
  c->name = xstrdup("fuzz");
  c->environ = environ_create();
  c->fd = -1;
  c->flags = CLF_UTF8 | CLF_TERMINAL;
  c->session = &world->s;
  TAILQ_INIT(&c->input_requests);
  for (int i = 0; i < 10; i++)
    c->theme_colours[i] = 8;
  // An xterm-like description with the usual key capabilities.
  static const char *const caps[] = {
      "clear=\033[H\033[2J", "cup=\033[%i%p1%d;%p2%dH", "kcuu1=\033OA", "kcud1=\033OB",
      "kf1=\033OP",          "kf5=\033[15~",             "kmous=\033[M", "khome=\033OH",
      "kDC=\033[3;2~",       "am=1",
  };
  char **list = static_cast<char **>(xcalloc(sizeof caps / sizeof caps[0], sizeof(char *)));
  for (size_t i = 0; i < sizeof caps / sizeof caps[0]; i++)
    list[i] = xstrdup(caps[i]);
  struct tty *tty = &c->tty;
  tty->client = c;
  tty->sx = 80;
  tty->sy = 24;
  tty->fg = tty->bg = -1;
  tty->ccolour = -1;
  tty->tio.c_cc[VERASE] = 0x7f;
  tty->in = evbuffer_new();
  tty->out = evbuffer_new();
  char *cause = nullptr;
  tty->term = tty_term_create(tty, "xterm-fuzz", list, sizeof caps / sizeof caps[0], &cause);
  if (tty->term == nullptr)
    abort();
  tty_term_free_list(list, sizeof caps / sizeof caps[0]);
  tty_keys_build(tty);
  tty_keys_set_sink(fuzz_key);
  world->c = c;
  return world;
}

void fuzz_expire(struct tty *tty) {
  if (event_initialized(&tty->key_timer))
    evtimer_del(&tty->key_timer);
  tty_keys_timer_fire(tty);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_world *fw = fuzz_world_get();
  struct tty *tty = &fw->c->tty;
  if (size == 0)
    return 0;
  size_t chunk = (size_t)data[0] % 16 + 1;
  data++;
  size--;

  // Answers are parsed as long as the terminal has not given them.
  tty->flags &= ~(TTYF_ALL_REQUESTS | TTYF_PASTING | TTYF_KEY_TIMER);
  tty->flags |= TTYF_PIXELS_ASKED;
  evbuffer_drain(tty->in, evbuffer_get_length(tty->in));

  for (size_t off = 0; off < size; off += chunk) {
    size_t n = size - off < chunk ? size - off : chunk;
    evbuffer_add(tty->in, data + off, n);
    while (tty_keys_next(tty))
      ;
    if (evbuffer_get_length(tty->in) > TTY_KEYS_CLIPBOARD_MAX + 16)
      abort();
  }
  // The escape time passes: every byte is delivered or dropped.
  for (int i = 0; i < 100000 && evbuffer_get_length(tty->in) != 0; i++)
    fuzz_expire(tty);
  if (evbuffer_get_length(tty->in) != 0)
    abort();
  evbuffer_drain(tty->out, evbuffer_get_length(tty->out));
  return 0;
}
