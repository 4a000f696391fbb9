// vesk_copy_mode
//
// Copy mode on an 80x24 pane with 100,000 history lines of 80 columns: prints the time to enter
// copy mode, a plain search for text that is not there (with its count over the whole history),
// a refresh after one new line, and scrolling the view by one line each way, each as the median
// and the worst of several runs, in ms.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/vesk_world.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen_write.h"

namespace {

constexpr unsigned int kHistory = 100000;
constexpr unsigned int kColumns = 80;
constexpr unsigned int kRows = 24;
constexpr int kRuns = 9;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char *what, std::vector<double> times, double budget) {
  std::sort(times.begin(), times.end());
  std::printf("%-34s median %8.3f ms  worst %8.3f ms", what, times[times.size() / 2],
              times.back());
  if (budget > 0)
    std::printf("  (budget %g ms)", budget);
  std::printf("\n");
}

void run(struct window_pane *wp, const std::vector<std::string> &words) {
  std::vector<char *> argv;
  static char name[] = "send-keys";
  argv.push_back(name);
  for (const auto &w : words)
    argv.push_back(const_cast<char *>(w.c_str()));
  struct args_value *values = args_from_vector((int)argv.size(), argv.data());
  struct args_parse parse = {"", 0, -1, nullptr};
  char *cause = nullptr;
  struct args *args = args_parse(&parse, values, (unsigned int)argv.size(), &cause);
  args_free_values(values, (unsigned int)argv.size());
  free(values);
  struct window_mode_entry *wme = wp->modes.front();
  wme->mode->command(wme, nullptr, nullptr, nullptr, args, nullptr);
  args_free(args);
}

void write_line(struct window_pane *wp, unsigned int n) {
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &wp->base);
  screen_write_carriagereturn(&ctx);
  screen_write_linefeed(&ctx, 0, 8);
  std::string text = std::to_string(n);
  text.resize(kColumns, 'x');
  screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", text.c_str());
  screen_write_stop(&ctx);
}

}  // namespace

int main() {
  vesk_world_init();

  struct session *s = vesk_world_session("bench");
  s->curw = vesk_world_window(s, 0, kColumns, kRows, nullptr);
  struct window_pane *wp = s->curw->window->active;
  wp->base.grid->hlimit = 2 * kHistory;  // nothing is collected while filling
  wp->base.grid->flags |= GRID_HISTORY;
  for (unsigned int i = 0; i + 1 < kHistory + kRows; i++)
    write_line(wp, i);
  std::printf("pane %ux%u, %u history lines\n", kColumns, kRows, screen_hsize(&wp->base));

  std::vector<double> enter, search, refresh, scroll_up, scroll_down;
  for (int i = 0; i < kRuns; i++) {
    auto start = Clock::now();
    window_pane_set_mode(wp, wp, &window_copy_mode, nullptr, nullptr, nullptr);
    enter.push_back(ms_since(start));

    // A new text each time, so that every search counts over the whole history.
    std::string absent = "absent-" + std::to_string(i);
    start = Clock::now();
    run(wp, {"search-backward-text", absent});
    search.push_back(ms_since(start));
    run(wp, {"clear-selection"});

    for (int j = 0; j < 20; j++) {
      start = Clock::now();
      run(wp, {"scroll-up"});
      scroll_up.push_back(ms_since(start));
    }
    for (int j = 0; j < 20; j++) {
      start = Clock::now();
      run(wp, {"scroll-down"});
      scroll_down.push_back(ms_since(start));
    }

    for (int j = 0; j < 5; j++) {
      write_line(wp, kHistory + kRows + (unsigned int)(i * 5 + j));
      wp->flags |= PANE_UNSEENCHANGES;
      start = Clock::now();
      run(wp, {"refresh-now"});
      refresh.push_back(ms_since(start));
    }
    window_pane_reset_mode(wp);
  }
  report("enter copy mode", enter, 15);
  report("plain search, absent text", search, 100);
  report("refresh after one new line", refresh, 0.5);
  report("scroll one line into the history", scroll_up, 0);
  report("scroll one line toward the bottom", scroll_down, 0);
  return 0;
}
