// Throughput of the screen formatter and of the background search over a long scrollback: 100,000
// rows of 120 columns of plain ASCII, of densely styled text, and of mixed Unicode with
// hyperlinks. Prints, per content, the formatter's output rate for each format, the search
// thread's rate from the needle to its completion (in bytes of page text), and the longest single
// step the search engine takes under the terminal mutex.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/search/screen_formatter.h"
#include "core/search/screen_search.h"
#include "core/search/search_thread.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 100000;
constexpr uint16_t kCols = 120;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string contentLine(int kind, int i) {
  std::string line;
  if (kind == 0) {
    while (line.size() < kCols - 2) line += "lorem ipsum dolor " + std::to_string(i) + " ";
    line.resize(kCols - 2);
  } else if (kind == 1) {
    for (int k = 0; k < 20; ++k)
      line += "\x1b[" + std::to_string(31 + (k + i) % 7) + ";" + std::to_string(1 + k % 4) +
              "mword\x1b[48;5;" + std::to_string((k * 7 + i) % 256) + "m!";
    line += "\x1b[0m";
  } else {
    line += "\x1b]8;;https://example.com/" + std::to_string(i % 50) + "\x1b\\link\x1b]8;;\x1b\\ ";
    for (int k = 0; k < 12; ++k) line += "\xe4\xb8\xad\xe6\x96\x87 caf\xc3\xa9 e\xcc\x81 ";
  }
  return line + "\r\n";
}

void run(int kind, const char* name) {
  corvath::Terminal terminal;
  corvath::Terminal::Options o;
  o.cols = kCols;
  o.rows = 50;
  o.max_scrollback_bytes = uint64_t{4} << 30;
  if (terminal.init(o) != corvath::Terminal::InitError::none) return;
  corvath::TerminalStreamHandler handler(terminal);
  corvath::TerminalStream stream(handler);
  std::string chunk;
  for (int i = 0; i < kRows; ++i) {
    chunk += contentLine(kind, i);
    if (chunk.size() > (1 << 20)) {
      stream.nextSlice(chunk);
      chunk.clear();
    }
  }
  stream.nextSlice(chunk);

  using corvath::search::Format;
  size_t plain_bytes = 0;
  for (const Format f : {Format::plain, Format::vt, Format::html}) {
    corvath::search::ScreenFormatter::Options fo;
    fo.screen = &terminal.screen();
    fo.format = f;
    std::string out;
    out.reserve(64 << 20);
    corvath::StringWriter w(out);
    const auto a = Clock::now();
    if (!corvath::search::ScreenFormatter::format(fo, w)) return;
    const auto b = Clock::now();
    if (f == Format::plain) plain_bytes = out.size();
    static const char* kNames[] = {"plain", "vt", "html"};
    std::printf("%-8s format %-5s %8.1f MB in %6.3f s: %7.1f MB/s\n", name,
                kNames[static_cast<int>(f)], out.size() / 1e6, seconds(a, b),
                out.size() / 1e6 / seconds(a, b));
  }

  // The whole search on its thread, needle to completion.
  std::mutex terminal_mutex;
  std::mutex m;
  std::condition_variable cv;
  bool complete = false;
  uint64_t total = 0;
  corvath::search::SearchThread::Options so;
  so.terminal_mutex = &terminal_mutex;
  so.terminal = &terminal;
  so.callback = [&](const corvath::search::SearchThread::Event& e) {
    std::lock_guard<std::mutex> l(m);
    if (e.kind == corvath::search::SearchThread::Event::Kind::total_matches) total = e.total;
    if (e.kind == corvath::search::SearchThread::Event::Kind::complete) complete = true;
    cv.notify_all();
  };
  {
    corvath::search::SearchThread thread(so);
    if (!thread.spawn()) return;
    corvath::search::SearchThread::Message msg;
    msg.needle = kind == 2 ? "caf\xc3\xa9 E" : "Dolor 9";
    const auto a = Clock::now();
    if (!thread.push(msg)) return;
    thread.notify();
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return complete; });
    const auto b = Clock::now();
    std::printf("%-8s search thread: %llu matches, %7.1f MB/s of page text\n", name,
                static_cast<unsigned long long>(total), plain_bytes / 1e6 / seconds(a, b));
    l.unlock();
    thread.stop();
  }

  // The engine's steps that the thread runs under the terminal mutex, each timed.
  double longest = 0;
  auto timed = [&](auto&& step) {
    const auto a = Clock::now();
    step();
    longest = std::max(longest, seconds(a, Clock::now()));
  };
  std::unique_ptr<corvath::search::ScreenSearch> s;
  timed([&] { s = corvath::search::ScreenSearch::init(terminal.screen(), "dolor 9"); });
  if (!s) return;
  for (;;) {
    const auto r = s->tick();
    if (r == corvath::search::SearchResult::SearchComplete) break;
    if (r == corvath::search::SearchResult::FeedRequired) timed([&] { (void)s->feed(); });
  }
  timed([&] { (void)s->select(corvath::search::SelectDirection::previous); });
  timed([&] { s->deinit(true); });
  std::printf("%-8s longest hold of the terminal mutex: %.3f ms\n", name, longest * 1e3);
}

}  // namespace

int main() {
  run(0, "ascii");
  run(1, "sgr");
  run(2, "unicode");
  return 0;
}
