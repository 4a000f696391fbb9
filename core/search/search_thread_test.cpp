/*
 * Runs a search thread against a terminal holding 300 known lines and checks the order and content
 * of what it reports. The callback turns each event into a short line of text on the search
 * thread, and the test thread waits for given lines under a shared mutex and condition variable. A
 * wait consumes the lines up to its match, so successive waits follow the order of the reports.
 */
#include "core/search/search_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

using Kind = SearchThread::Event::Kind;

// Collects the reports of a search thread as lines.
struct Collector {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;

  // Copies what it needs into text straight away, since the event's pointers are valid only during
  // the callback.
  void add(const SearchThread::Event& e) {
    std::string line;
    switch (e.kind) {
      case Kind::quit: line = "quit"; break;
      case Kind::complete: line = "complete"; break;
      case Kind::total_matches: line = "total " + std::to_string(e.total); break;
      case Kind::selected_match:
        line = e.selected ? "selected " + std::to_string(*e.selected_index) : "selected -";
        break;
      case Kind::viewport_matches: line = "viewport " + std::to_string(e.viewport->size()); break;
    }
    std::lock_guard<std::mutex> l(mutex);
    lines.push_back(line);
    cv.notify_all();
  }
  // Waits (bounded) for a line; the lines up to it are removed.
  bool waitFor(const std::string& want, std::vector<std::string>* before = nullptr) {
    std::unique_lock<std::mutex> l(mutex);
    const bool ok = cv.wait_for(l, std::chrono::seconds(30), [&] {
      for (const auto& s : lines)
        if (s == want) return true;
      return false;
    });
    if (!ok) return false;
    // The lock is still held from the wait, so the line is sure to be found. With a, b, complete,
    // c held and complete wanted, before receives a and b, and c stays for the next wait.
    auto it = std::find(lines.begin(), lines.end(), want);
    if (before) before->assign(lines.begin(), it);
    lines.erase(lines.begin(), it + 1);
    return true;
  }
};

struct Fixture {
  Fixture() {
    for (int i = 0; i < 300; ++i) t.feed("line " + std::to_string(i) + (i % 50 == 0 ? " Mark" : "") + "\r\n");
    SearchThread::Options o;
    o.terminal_mutex = &terminal_mutex;
    o.terminal = &t.terminal;
    o.callback = [this](const SearchThread::Event& e) { collector.add(e); };
    thread = std::make_unique<SearchThread>(o);
  }
  void needle(const std::string& n) {
    SearchThread::Message m;
    m.needle = n;
    EXPECT_TRUE(thread->push(m));
    thread->notify();
  }
  testing::FedTerminal t{20, 5};
  termio::FutexMutex terminal_mutex;
  Collector collector;
  // Declared last so that it is destroyed first, while the terminal, mutex and collector it points
  // to still exist.
  std::unique_ptr<SearchThread> thread;
};

TEST(SearchThread, ReportsCountCompletionAndSelection) {
  Fixture f;
  f.needle("mark");  // pushed before the thread runs: handled on its first pass
  ASSERT_TRUE(f.thread->spawn());
  std::vector<std::string> before;
  ASSERT_TRUE(f.collector.waitFor("complete", &before));
  EXPECT_NE(std::find(before.begin(), before.end(), "total 6"), before.end());
  SearchThread::Message s;
  s.kind = SearchThread::Message::Kind::select;
  s.direction = SelectDirection::previous;
  ASSERT_TRUE(f.thread->push(s));
  f.thread->notify();
  ASSERT_TRUE(f.collector.waitFor("selected 5"));
  // The same needle in other capitals changes nothing; another needle resets first.
  f.needle("MARK");
  f.needle("line 29");
  ASSERT_TRUE(f.collector.waitFor("viewport 0", &before));
  // (The viewport may have been reported once more after the selection scrolled it.)
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(before.end() - 2, before.end()),
            (std::vector<std::string>{"total 0", "selected -"}));
  ASSERT_TRUE(f.collector.waitFor("complete", &before));
  EXPECT_NE(std::find(before.begin(), before.end(), "total 11"), before.end());
  f.thread->stop();
  ASSERT_TRUE(f.collector.waitFor("quit"));
}

TEST(SearchThread, PushToAnEndedThreadDoesNotBlock) {
  Fixture f;
  ASSERT_TRUE(f.thread->spawn());
  f.thread->stop();
  SearchThread::Message m;
  m.needle = "x";
  const auto start = std::chrono::steady_clock::now();
  // More pushes than the mailbox's 64 slots. If each waited out its one-second timeout, the loop
  // would take 100 seconds.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(f.thread->push(m));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace corvath::search
