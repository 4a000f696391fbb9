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
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

// The CPU time of the calling thread: on a shared machine, wall time counts other programs too.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The CPU time of the whole process: while the search thread runs, the main thread only waits.
double processSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Each measurement is repeated (the machine may be shared): the best and the median rate.
constexpr int kRepeats = 7;
constexpr int kSearchRepeats = 3;

struct Rates {
  std::vector<double> mb_per_s;
  void add(double mb, double s) { mb_per_s.push_back(mb / s); }
  double best() const { return *std::max_element(mb_per_s.begin(), mb_per_s.end()); }
  double median() {
    std::sort(mb_per_s.begin(), mb_per_s.end());
    return mb_per_s[mb_per_s.size() / 2];
  }
};

// Only the content kind and formats named in KAVRO_BENCH_ONLY ("0p", "1vh", ...), when set.
bool selected(int kind, char what) {
  const char* only = std::getenv("KAVRO_BENCH_ONLY");
  if (only == nullptr || *only == 0) return true;
  const std::string s(only);
  return !s.empty() && s[0] == static_cast<char>('0' + kind) &&
         (s.size() == 1 || s.find(what, 1) != std::string::npos);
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
  if (!selected(kind, 0) && !selected(kind, 'p') && !selected(kind, 'v') && !selected(kind, 'h') &&
      !selected(kind, 's') && !selected(kind, 'm'))
    return;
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
    static const char* kNames[] = {"plain", "vt", "html"};
    if (f != Format::plain && !selected(kind, kNames[static_cast<int>(f)][0])) continue;
    Rates rates, cpu_rates;
    size_t size = 0;
    // The sink is one buffer, sized by an untimed first pass and reused: the figures are the
    // formatter's, not those of growing a string and faulting in its pages.
    std::string out;
    for (int r = -1; r < kRepeats; ++r) {
      corvath::search::ScreenFormatter::Options fo;
      fo.screen = &terminal.screen();
      fo.format = f;
      out.clear();
      corvath::StringWriter w(out);
      if (r < 0) {
        if (!corvath::search::ScreenFormatter::format(fo, w)) return;
        continue;
      }
      const auto a = Clock::now();
      const double ca = threadSeconds();
      if (!corvath::search::ScreenFormatter::format(fo, w)) return;
      const double cb = threadSeconds();
      const auto b = Clock::now();
      size = out.size();
      rates.add(size / 1e6, seconds(a, b));
      cpu_rates.add(size / 1e6, cb - ca);
    }
    if (f == Format::plain) plain_bytes = size;
    if (!selected(kind, kNames[static_cast<int>(f)][0])) continue;
    std::printf("%-8s format %-5s %8.1f MB: best %7.1f MB/s, median %7.1f MB/s (CPU time: best "
                "%7.1f, median %7.1f)\n",
                name, kNames[static_cast<int>(f)], size / 1e6, rates.best(), rates.median(),
                cpu_rates.best(), cpu_rates.median());
  }
  if (!selected(kind, 's') && !selected(kind, 'm')) return;

  // The whole search on its thread, needle to completion.
  corvath::termio::FutexMutex terminal_mutex;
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
    if (e.kind == corvath::search::SearchThread::Event::Kind::complete) cv.notify_all();
  };
  Rates search_rates, search_cpu_rates;
  const std::string needle = kind == 2 ? "caf\xc3\xa9 E" : "Dolor 9";
  for (int r = 0; r < kSearchRepeats; ++r) {
    complete = false;
    corvath::search::SearchThread thread(so);
    if (!thread.spawn()) return;
    corvath::search::SearchThread::Message msg;
    msg.needle = needle;
    const auto a = Clock::now();
    const double ca = processSeconds();
    if (!thread.push(msg)) return;
    thread.notify();
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return complete; });
    const auto b = Clock::now();
    search_rates.add(plain_bytes / 1e6, seconds(a, b));
    search_cpu_rates.add(plain_bytes / 1e6, processSeconds() - ca);
    l.unlock();
    thread.stop();
  }
  std::printf("%-8s search thread: %llu matches, best %7.1f MB/s, median %7.1f MB/s of page text "
              "(CPU time: best %7.1f, median %7.1f)\n",
              name, static_cast<unsigned long long>(total), search_rates.best(),
              search_rates.median(), search_cpu_rates.best(), search_cpu_rates.median());

  // The engine's steps that the thread runs under the terminal mutex, each timed.
  // Wall time, and CPU time (which leaves out the time other programs had the processor).
  double longest = 0, longest_cpu = 0;
  const char* longest_step = "";
  const char* longest_cpu_step = "";
  std::vector<double> holds;
  auto timed = [&](const char* what, auto&& step) {
    const auto a = Clock::now();
    const double ca = threadSeconds();
    step();
    const double cpu = threadSeconds() - ca;
    const double t = seconds(a, Clock::now());
    holds.push_back(t);
    if (t > longest) {
      longest = t;
      longest_step = what;
    }
    if (cpu > longest_cpu) {
      longest_cpu = cpu;
      longest_cpu_step = what;
    }
  };
  std::unique_ptr<corvath::search::ScreenSearch> s;
  // The same needle as the thread's search, so that the holds are those of that search.
  timed("init", [&] { s = corvath::search::ScreenSearch::init(terminal.screen(), needle); });
  if (!s) return;
  for (;;) {
    const auto r = s->tick();
    if (r == corvath::search::SearchResult::SearchComplete) break;
    if (r == corvath::search::SearchResult::FeedRequired) timed("feed", [&] { (void)s->feed(); });
  }
  timed("select", [&] { (void)s->select(corvath::search::SelectDirection::previous); });
  timed("deinit", [&] { s->deinit(true); });
  std::sort(holds.begin(), holds.end());
  std::printf("%-8s longest hold of the terminal mutex: %.3f ms (%s), %.3f ms of CPU time (%s); "
              "%zu holds, median %.3f ms\n",
              name, longest * 1e3, longest_step, longest_cpu * 1e3, longest_cpu_step, holds.size(),
              holds[holds.size() / 2] * 1e3);
}

}  // namespace

int main() {
  run(0, "ascii");
  run(1, "sgr");
  run(2, "unicode");
  return 0;
}
