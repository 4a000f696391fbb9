// vesk_status [ROUNDS]
//
// `status_redraw` of the default status-format for a client of an 80-column terminal attached
// to a session of 20 windows, with nothing changed between redraws (the steady state of the
// status-interval timer). Prints "<microseconds per redraw>" over ROUNDS (default 20000) redraws.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "bench/vesk_world.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/server_client.h"
#include "helper/status/status.h"

int main(int argc, char **argv) {
  unsigned long rounds = argc > 1 ? strtoul(argv[1], nullptr, 10) : 20000;
  if (rounds == 0) {
    std::fprintf(stderr, "usage: vesk_status [ROUNDS]\n");
    return 2;
  }
  vesk_world_init();

  struct session *s = vesk_world_session("bench");
  for (int i = 0; i < 20; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "win%d", i);
    struct winlink *wl = vesk_world_window(s, i, 80, 23, name);
    if (i == 0)
      s->curw = wl;
  }

  auto *c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
  c->name = xstrdup("bench");
  c->references = 1;
  c->flags = CLF_TERMINAL | CLF_UTF8 | CLF_ATTACHED;
  c->tty.sx = 80;
  c->tty.sy = 24;
  c->session = s;
  TAILQ_INSERT_TAIL(&clients, c, entry);
  status_init(c);
  status_redraw(c);  // the first redraw fills the cache

  int changed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long i = 0; i < rounds; i++)
    changed += status_redraw(c);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.2f\n", elapsed.count() * 1e6 / static_cast<double>(rounds));
  if (changed != 0)
    std::fprintf(stderr, "vesk_status: %d redraws changed the line\n", changed);

  status_free(c);
  TAILQ_REMOVE(&clients, c, entry);
  return 0;
}
