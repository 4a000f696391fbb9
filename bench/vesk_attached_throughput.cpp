// vesk_attached_throughput [-rgb] [-flood] [-size COLSxROWS] [-slice BYTES] FILE...
//
// Feeds each file through the session helper's pane parser into an 80x24 pane with 2000 lines of
// history that one attached xterm-256color client shows, in 4 KiB slices as the pty reader hands
// them over; the client's terminal output is drained after each slice, as a terminal that keeps
// up would. Prints "<file> <MB/s> <output bytes per input byte>" (MB of 10^6 bytes). Inputs come
// from vt_gen. With -rgb the client's terminal takes 24-bit colour (COLORTERM=truecolor), as
// Kavro's does; -size and -slice change the pane's size and the slices (a pane's parse takes up
// to 64 KiB at a time in a flood). With -flood the pane is written as while its reader thread
// runs, as the server writes a flooding pane (lines drawn whole at each flush).
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "helper/base/colour.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/ipc/client.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_services.h"
#include "helper/screen/input.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_term.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"

int main(int argc, char **argv) {
  bool rgb = false, flood = false;
  unsigned int sx = 80, sy = 24;
  size_t kSlice = 4096;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "-rgb") == 0) {
      rgb = true;
    } else if (std::strcmp(argv[first], "-flood") == 0) {
      flood = true;
    } else if (std::strcmp(argv[first], "-size") == 0 && first + 1 < argc &&
               std::sscanf(argv[first + 1], "%ux%u", &sx, &sy) == 2 && sx > 0 && sy > 0) {
      ++first;
    } else if (std::strcmp(argv[first], "-slice") == 0 && first + 1 < argc &&
               std::atol(argv[first + 1]) > 0) {
      kSlice = static_cast<size_t>(std::atol(argv[++first]));
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: vesk_attached_throughput [-rgb] [-flood] [-size COLSxROWS] "
                         "[-slice BYTES] FILE...\n");
    return 2;
  }
  setlocale(LC_CTYPE, "C.UTF-8");
  struct event_base *base = osdep_event_init();
  proc_event_base = base;
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();

  char **caps;
  unsigned int ncaps;
  char *cause;
  if (tty_term_read_list("xterm-256color", -1, &caps, &ncaps, &cause) != 0) {
    std::fprintf(stderr, "vesk_attached_throughput: %s\n", cause);
    return 1;
  }

  for (int i = first; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::perror(argv[i]);
      return 1;
    }
    std::string data;
    f.seekg(0, std::ios::end);
    data.resize(static_cast<size_t>(f.tellg()));
    f.seekg(0);
    if (!f.read(data.data(), static_cast<std::streamsize>(data.size()))) {
      std::fprintf(stderr, "vesk_attached_throughput: cannot read %s\n", argv[i]);
      return 1;
    }

    auto *w = new window{};
    w->sx = sx;
    w->sy = sy;
    w->options = options_create(global_w_options);
    // The benchmark holds one reference to each object, so that events fired meanwhile (which
    // take and drop their own) never free them.
    w->references = 1;
    auto *wp = new window_pane{};
    wp->references = 1;
    wp->window = w;
    wp->sx = sx;
    wp->sy = sy;
    wp->fd = -1;
    wp->command_status = -1;
    wp->options = options_create(w->options);
    colour_palette_init(&wp->palette);
    screen_init(&wp->base, sx, sy, 2000);
    wp->screen = &wp->base;
    w->active = wp;
    w->panes.push_back(wp);
    auto *s = new session{};
    s->references = 1;
    auto *wl = new winlink{};
    wl->window = w;
    wl->session = s;
    s->curw = wl;
    s->options = options_create(global_s_options);

    // The attached client and its terminal.
    auto *c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c->name = xstrdup("bench");
    c->environ = environ_create();
    if (rgb)
      environ_set(c->environ, "COLORTERM", 0, "%s", "truecolor");
    c->fd = -1;
    c->flags = CLF_TERMINAL | CLF_UTF8 | CLF_ATTACHED;
    c->session = s;
    c->term_name = xstrdup("xterm-256color");
    TAILQ_INIT(&c->input_requests);
    for (int k = 0; k < 10; k++)
      c->theme_colours[k] = 8;
    struct tty *tty = &c->tty;
    tty->client = c;
    tty->sx = sx;
    tty->sy = sy;
    tty->ccolour = -1;
    tty->fg = tty->bg = -1;
    tty->out = evbuffer_new();
    tty->in = evbuffer_new();
    tty->term = tty_term_create(tty, "xterm-256color", caps, ncaps, &cause);
    if (tty->term == nullptr) {
      std::fprintf(stderr, "vesk_attached_throughput: %s\n", cause);
      return 1;
    }
    tty->flags |= TTYF_STARTED;
    tty_invalidate(tty);
    tty->osx = sx;
    tty->osy = sy;
    TAILQ_INSERT_TAIL(&clients, c, entry);
    redraw_client(c, nullptr, REDRAW_F_ALL);
    evbuffer_drain(tty->out, evbuffer_get_length(tty->out));

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      std::perror("socketpair");
      return 1;
    }
    wp->event = bufferevent_socket_new(base, fds[0], 0);
    // The pane reaches its window and the paste buffers as in the server.
    server_services_install();
    wp->ictx = input_init(wp, wp->event, &wp->palette, nullptr);
    wp->read_threaded = flood ? 1 : 0;

    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    size_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t off = 0; off < data.size(); off += kSlice) {
      input_parse_buffer(wp, bytes + off, std::min(kSlice, data.size() - off));
      // A pane due for a redraw is drawn by the loop, as the server would after this read.
      if (wp->flags & PANE_REDRAW) {
        redraw_pane(c, wp);
        wp->flags &= ~PANE_REDRAW;
      }
      size_t n = evbuffer_get_length(tty->out);
      written += n;
      evbuffer_drain(tty->out, n);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%s %.1f %.3f\n", argv[i], static_cast<double>(data.size()) / 1e6 / elapsed.count(),
                static_cast<double>(written) / static_cast<double>(data.size()));

    TAILQ_REMOVE(&clients, c, entry);
    redraw_free_scene(c->scene);
    tty_term_free(tty->term);
    evbuffer_free(tty->out);
    evbuffer_free(tty->in);
    std::vector<struct visible_range>().swap(tty->r.ranges);
    input_free(wp->ictx);
    bufferevent_free(wp->event);
    close(fds[0]);
    close(fds[1]);
    screen_write_clear_dirty(wp);
    screen_free(&wp->base);
    colour_palette_free(&wp->palette);
    options_free(wp->options);
    options_free(w->options);
    options_free(s->options);
    environ_free(c->environ);
    free(c->term_name);
    free(const_cast<char *>(c->name));
    free(c);
    delete wl;
    delete s;
    delete wp;
    delete w;
  }
  tty_term_free_list(caps, ncaps);
  return 0;
}
