// peers_throughput [--mb N] [--runs N] [--cpu] [--only ours|vterm|tsm] [INPUT...]
//
// Feeds the same generated inputs (vt_inputs.h), in the same run, into our terminal and into two
// other headless terminal libraries packaged by Debian, each driven through its own public API
// with its screen layer on, 80x24, in 64 KiB slices:
//   ours    Terminal through TerminalStream, default scrollback
//   vterm   libvterm with its screen layer (and alternate screen) on
//   tsm     libtsm: a screen and its VTE parser
// Each measurement is repeated --runs times (default 5) on a fresh terminal and the median is
// kept; the table gives MB/s (10^6 bytes) per library and our ratio to the faster peer. The peers
// are speed baselines only; nothing of theirs is used elsewhere. --only runs one library alone
// (the others show 0), so that a profiler sees nothing else. --cpu times each run by the CPU time of
// its thread instead of the wall clock.

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include "bench/vt_inputs.h"
#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

constexpr size_t kSlice = 64 * 1024;
constexpr uint16_t kCols = 80;
constexpr uint16_t kRows = 24;
// The configuration's default scrollback-limit-bytes.
constexpr uint64_t kDefaultScrollbackBytes = 50000000;

// Seconds on the clock chosen: the wall clock, or with --cpu the CPU time of this thread, which a
// machine busy with other work disturbs far less (it leaves out the time the thread waited for a
// processor).
bool g_cpu_time = false;

double now() {
  if (g_cpu_time) {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each runner makes a fresh instance, feeds `data` in slices and gives the seconds the feeding
// took.
double ours(const std::string& data) {
  corvath::Terminal terminal;
  corvath::Terminal::Options options;
  options.cols = kCols;
  options.rows = kRows;
  options.max_scrollback_bytes = kDefaultScrollbackBytes;
  if (terminal.init(options) != corvath::Terminal::InitError::none) std::abort();
  corvath::TerminalStreamHandler handler(terminal);
  corvath::TerminalStream stream(handler);
  const double start = now();
  for (size_t off = 0; off < data.size(); off += kSlice)
    stream.nextSlice(std::string_view(data).substr(off, kSlice));
  return now() - start;
}

double vterm(const std::string& data) {
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const double start = now();
  for (size_t off = 0; off < data.size(); off += kSlice)
    vterm_input_write(vt, data.data() + off, std::min(kSlice, data.size() - off));
  const double s = now() - start;
  vterm_free(vt);
  return s;
}

void tsmLog(void*, const char*, int, const char*, const char*, unsigned int, const char*, va_list) {
}
void tsmWrite(struct tsm_vte*, const char*, size_t, void*) {}

double tsm(const std::string& data) {
  struct tsm_screen* screen = nullptr;
  struct tsm_vte* vte = nullptr;
  if (tsm_screen_new(&screen, tsmLog, nullptr) != 0) std::abort();
  if (tsm_screen_resize(screen, kCols, kRows) != 0) std::abort();
  if (tsm_vte_new(&vte, screen, tsmWrite, nullptr, tsmLog, nullptr) != 0) std::abort();
  const double start = now();
  for (size_t off = 0; off < data.size(); off += kSlice)
    tsm_vte_input(vte, data.data() + off, std::min(kSlice, data.size() - off));
  const double s = now() - start;
  tsm_vte_unref(vte);
  tsm_screen_unref(screen);
  return s;
}

double medianMbps(const std::string& data, int runs, double (*run)(const std::string&)) {
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i)
    rates.push_back(static_cast<double>(data.size()) / 1e6 / run(data));
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

int usage() {
  std::fprintf(stderr,
               "usage: peers_throughput [--mb N] [--runs N] [--cpu] [--only ours|vterm|tsm] [INPUT...]\n"
               "inputs:");
  for (const auto& in : kavro::bench::kInputs) std::fprintf(stderr, " %s", in.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  corvath::log::setSwitches({false, false});
  size_t mb = 32;
  int runs = 5;
  std::vector<std::string> only;
  std::string lib;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      mb = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--cpu") == 0) {
      g_cpu_time = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      lib = argv[++i];
      if (lib != "ours" && lib != "vterm" && lib != "tsm") return usage();
    } else if (argv[i][0] == '-') {
      return usage();
    } else {
      only.emplace_back(argv[i]);
    }
  }
  if (mb == 0 || mb > 1024 || runs < 1 || runs > 101) return usage();

  std::printf("%-16s %10s %10s %10s %8s\n", "input", "ours", "vterm", "tsm", "ratio");
  for (const auto& in : kavro::bench::kInputs) {
    if (!only.empty() && std::find(only.begin(), only.end(), in.name) == only.end()) continue;
    const std::string data = kavro::bench::generate(in.gen, mb * 1000 * 1000);
    auto measure = [&](const char* name, double (*run)(const std::string&)) {
      return lib.empty() || lib == name ? medianMbps(data, runs, run) : 0.0;
    };
    const double a = measure("ours", ours);
    const double b = measure("vterm", vterm);
    const double c = measure("tsm", tsm);
    const double peer = std::max(b, c);
    std::printf("%-16s %10.1f %10.1f %10.1f %7.1fx\n", in.name, a, b, c, peer > 0 ? a / peer : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
