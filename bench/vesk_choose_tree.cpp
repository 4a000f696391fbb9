// vesk_choose_tree [ROUNDS]
//
// Tree mode over 512 sessions (one window and one pane each) in an 80x24 pane: prints the time
// to open the chooser (its first build and draw) and to rebuild and redraw it, as the median and
// the worst of ROUNDS (default 50) runs, in ms.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/vesk_world.h"
#include "helper/cmd/cmd_find.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/mode/window_tree.h"

namespace {

constexpr unsigned int kSessions = 512;
constexpr unsigned int kColumns = 80;
constexpr unsigned int kRows = 24;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char *what, std::vector<double> times, double budget) {
  std::sort(times.begin(), times.end());
  std::printf("%-28s median %8.3f ms  worst %8.3f ms  (budget %g ms)\n", what,
              times[times.size() / 2], times.back(), budget);
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 50;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: vesk_choose_tree [ROUNDS]\n");
    return 2;
  }
  vesk_world_init();

  struct window_pane *first = nullptr;
  struct winlink *first_wl = nullptr;
  for (unsigned int i = 0; i < kSessions; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "session%03u", i);
    struct session *s = vesk_world_session(name);
    struct winlink *wl = vesk_world_window(s, 0, kColumns, kRows, "shell");
    s->curw = wl;
    if (first == nullptr) {
      first = wl->window->active;
      first_wl = wl;
    }
  }

  struct cmd_find_state fs;
  cmd_find_from_winlink_pane(&fs, first_wl, first, 0);
  std::vector<double> open, rebuild;
  unsigned int lines = 0;
  for (int i = 0; i < rounds; i++) {
    auto start = Clock::now();
    window_pane_set_mode(first, nullptr, &window_tree_mode, nullptr, &fs, nullptr);
    open.push_back(ms_since(start));

    struct window_mode_entry *wme = first->modes.front();
    start = Clock::now();
    wme->mode->update(wme);
    rebuild.push_back(ms_since(start));
    lines = (unsigned int)static_cast<struct window_tree_modedata *>(wme->data)
                ->mtd->line_list.size();
    window_pane_reset_mode(first);
  }
  std::printf("%u sessions, %u lines, pane %ux%u\n", kSessions, lines, kColumns, kRows);
  report("open (build and draw)", open, 4);
  report("rebuild and redraw", rebuild, 4);
  return 0;
}
