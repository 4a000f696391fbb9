/*
 * Runs a search thread over the terminal and prints what it reports. The callback turns highlights
 * into row and column text and stores it in a Reports shared with runSearch, which sleeps on the
 * condition variable until the wanted report is in. The terminal's mutex guards pages and pins,
 * the one in Reports guards the collected results, and where both are held the terminal's is taken
 * first. Selection moves are sent one at a time, after the search has completed.
 */
#include "tests/tools/vtreplay_search.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/search/search_thread.h"

namespace vtreplay {
namespace {

// How long the tool waits for one report before it gives up.
constexpr auto kReportTimeout = std::chrono::seconds(60);

using corvath::search::Highlight;
using corvath::search::SearchThread;

// "R1,C1-R2,C2" with rows counted from the oldest history row.
std::string cells(const corvath::PageList& pages, const Highlight& h) {
  // A highlight may span several chunks: the first gives the top row and the last gives the bottom
  // one. A chunk's end is exclusive, so an end of 5 makes row 4 the last.
  const auto& f = h.chunks.front();
  const auto& l = h.chunks.back();
  const auto a = pages.pointFromPin(corvath::Point::screen, corvath::Pin{f.node, f.start, h.top_x, false});
  const auto b = pages.pointFromPin(corvath::Point::screen,
                                    corvath::Pin{l.node, static_cast<uint16_t>(l.end - 1), h.bot_x, false});
  // A pin without a screen position has no coordinates to print.
  if (!a || !b) return "?";
  return std::to_string(a->y) + "," + std::to_string(a->x) + "-" + std::to_string(b->y) + "," +
         std::to_string(b->x);
}

struct Reports {
  std::mutex mutex;
  std::condition_variable cv;
  bool complete = false;
  uint64_t total = 0;
  std::vector<std::string> viewport;
  std::deque<std::string> selected;
};

}  // namespace

bool takeSearchOption(int argc, char** argv, int& i, SearchArgs& args, bool& bad) {
  if (std::strcmp(argv[i], "--search") == 0) {
    if (i + 1 >= argc) return bad = true;
    args.needle = argv[++i];
    return true;
  }
  if (std::strcmp(argv[i], "--search-select") == 0) {
    if (i + 1 >= argc) return bad = true;
    const char* d = argv[++i];
    if (std::strcmp(d, "next") == 0)
      args.selects.push_back(true);
    else if (std::strcmp(d, "previous") == 0)
      args.selects.push_back(false);
    else
      bad = true;
    return true;
  }
  return false;
}

int runSearch(corvath::Terminal& terminal, const SearchArgs& args) {
  // The mutex and the reports are declared before the thread, so they are destroyed after it; the
  // callback refers to both.
  corvath::termio::FutexMutex terminal_mutex;
  Reports reports;
  SearchThread::Options options;
  options.terminal_mutex = &terminal_mutex;
  options.terminal = &terminal;
  options.callback = [&](const SearchThread::Event& e) {
    std::string line;
    if (e.kind == SearchThread::Event::Kind::viewport_matches ||
        (e.kind == SearchThread::Event::Kind::selected_match && e.selected)) {
      // Pins are read under the terminal mutex, as every reader of pages does.
      corvath::termio::FutexLock lock(terminal_mutex);
      if (e.kind == SearchThread::Event::Kind::selected_match) {
        line = std::to_string(*e.selected_index) + " " + cells(terminal.screen().pages, *e.selected);
      } else {
        std::vector<std::string> vp;
        for (const Highlight& h : *e.viewport) vp.push_back(cells(terminal.screen().pages, h));
        std::lock_guard<std::mutex> r(reports.mutex);
        // Replaces the earlier viewport list. No wait tests it, so returning without a
        // notification is enough.
        reports.viewport = std::move(vp);
        return;
      }
    }
    // The terminal lock is already released here; the text made under it is all that is needed.
    std::lock_guard<std::mutex> r(reports.mutex);
    switch (e.kind) {
      case SearchThread::Event::Kind::complete: reports.complete = true; break;
      case SearchThread::Event::Kind::total_matches: reports.total = e.total; break;
      case SearchThread::Event::Kind::selected_match:
        // A dash stands for a move that selected nothing.
        reports.selected.push_back(e.selected ? line : "-");
        break;
      default: break;
    }
    reports.cv.notify_all();
  };
  SearchThread thread(options);
  if (!thread.spawn()) {
    std::fprintf(stderr, "vtreplay: cannot start the search thread\n");
    return 1;
  }
  SearchThread::Message m;
  m.kind = SearchThread::Message::Kind::change_needle;
  m.needle = *args.needle;
  if (!thread.push(m)) return 1;
  thread.notify();
  {
    std::unique_lock<std::mutex> lock(reports.mutex);
    // The predicate is tested before sleeping, so a completion that came before this wait is not
    // missed.
    if (!reports.cv.wait_for(lock, kReportTimeout, [&] { return reports.complete; })) {
      std::fprintf(stderr, "vtreplay: the search did not complete\n");
      return 1;
    }
    std::printf("search: %llu matches\n", static_cast<unsigned long long>(reports.total));
    for (const std::string& v : reports.viewport) std::printf("viewport: %s\n", v.c_str());
  }
  for (const bool next : args.selects) {
    SearchThread::Message s;
    s.kind = SearchThread::Message::Kind::select;
    s.direction = next ? corvath::search::SelectDirection::next
                       : corvath::search::SelectDirection::previous;
    if (!thread.push(s)) return 1;
    thread.notify();
    // Waiting for each answer before the next push keeps the printed lines in the order of
    // selects.
    std::unique_lock<std::mutex> lock(reports.mutex);
    if (!reports.cv.wait_for(lock, kReportTimeout, [&] { return !reports.selected.empty(); })) {
      std::fprintf(stderr, "vtreplay: no selection was reported\n");
      return 1;
    }
    std::printf("selected: %s\n", reports.selected.front().c_str());
    // Removed so that the next round waits for a fresh report.
    reports.selected.pop_front();
  }
  thread.stop();
  return 0;
}

}  // namespace vtreplay
