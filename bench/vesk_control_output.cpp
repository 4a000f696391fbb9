// vesk_control_output [MB]
//
// Pushes MB (default 32) megabytes of pane output (text lines, tabs, CSI colour runs and UTF-8)
// through a control client: each 4 KiB slice arrives as a pty read does (`control_write_output`),
// then the write side runs (`control_write_callback`) until the pane has nothing pending, and
// the client's output buffer is emptied into a memory sink after each round, as a peer that
// keeps up would read it. The pane's buffer is drained behind the client as the server loop
// does. Prints "<MB/s of pane output> <output bytes per input byte>" (MB of 10^6 bytes).
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/vesk_world.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/control.h"
#include "helper/ipc/server_client.h"

// Lines as a busy terminal program writes them: plain text, tab-separated columns, coloured
// words and box-drawing or accented UTF-8.
static std::string make_output(size_t size) {
  static const char *pieces[] = {
      "drwxr-xr-x  2 user user  4096 Dec 14 04:20 src\r\n",
      "name\tsize\tmodified\tmode\r\n",
      "\033[1;32mok\033[0m \033[38;5;208mwarning\033[m \033[48;2;10;20;30mbg\033[0m done\r\n",
      "\xe2\x94\x82 caf\xc3\xa9 na\xc3\xafve \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 \xf0\x9f\x99\x82\r\n",
      "the quick brown fox jumps over the lazy dog 0123456789 back\\slash\r\n",
  };
  std::string out;
  out.reserve(size + 128);
  for (unsigned int i = 0; out.size() < size; i = (i * 7 + 3) % 5)
    out += pieces[i];
  out.resize(size);
  return out;
}

int main(int argc, char **argv) {
  size_t mb = argc > 1 ? strtoul(argv[1], nullptr, 10) : 32;
  if (mb == 0) {
    std::fprintf(stderr, "usage: vesk_control_output [MB]\n");
    return 2;
  }
  vesk_world_init();

  struct session *s = vesk_world_session("bench");
  s->curw = vesk_world_window(s, 0, 80, 24, nullptr);
  struct window_pane *wp = s->curw->window->active;
  int pty[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pty) != 0) {
    std::perror("socketpair");
    return 1;
  }
  wp->fd = pty[0];
  wp->event = bufferevent_socket_new(proc_event_base, pty[0], 0);

  auto *c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
  c->name = xstrdup("bench");
  c->references = 1;
  c->flags = CLF_CONTROL | CLF_UTF8 | CLF_ATTACHED;
  int in[2], out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, in) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM, 0, out) != 0) {
    std::perror("socketpair");
    return 1;
  }
  c->fd = in[0];
  c->out_fd = out[0];
  c->session = s;
  TAILQ_INSERT_TAIL(&clients, c, entry);
  control_start(c);

  const std::string data = make_output(mb * 1000 * 1000);
  constexpr size_t kSlice = 4096;
  struct evbuffer *pane_in = bufferevent_get_input(wp->event);
  struct evbuffer *client_out = control_get_output(c);
  // The socket's bufferevents keep these ends to themselves; the benchmark plays the pty and
  // the peer.
  evbuffer_unfreeze(pane_in, 0);
  evbuffer_unfreeze(client_out, 1);
  std::string sink;
  sink.reserve(64 * 1024);
  size_t written = 0;

  const auto start = std::chrono::steady_clock::now();
  for (size_t off = 0; off < data.size(); off += kSlice) {
    size_t n = std::min(kSlice, data.size() - off);
    evbuffer_add(pane_in, data.data() + off, n);
    control_write_output(c, wp);
    wp->offset.used += n;  // the parser's share, not measured here
    do {
      control_write_callback(nullptr, c);
      size_t len = evbuffer_get_length(client_out);
      sink.resize(len);
      evbuffer_remove(client_out, sink.data(), len);
      written += len;
    } while (!control_all_done(c));
    // Every reader has the slice now: the server loop would drain it.
    evbuffer_drain(pane_in, evbuffer_get_length(pane_in));
    wp->base_offset = wp->offset.used;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.1f %.3f\n", static_cast<double>(data.size()) / 1e6 / elapsed.count(),
              static_cast<double>(written) / static_cast<double>(data.size()));

  evbuffer_freeze(client_out, 1);
  evbuffer_freeze(pane_in, 0);
  TAILQ_REMOVE(&clients, c, entry);
  control_stop(c);
  for (int fd : {in[0], in[1], out[0], out[1], pty[1]})
    close(fd);
  free(const_cast<char *>(c->name));
  free(c);
  session_destroy(s, 0, "bench");
  return 0;
}
