// session_requests: the application's helper requests, timed against the real kavro-vesk on a
// private directory.
//   BareSpawnHasSession   posix_spawn + waitpid of has-session, output to /dev/null (the floor)
//   RunnerHasSession      the same request through TerminalSessionHost::run (pipe, poll, decode)
//   Poll/128              TerminalSessionHost::poll with 128 sessions
//   ComputeFrames/64      computeFrames of a 64-pane tree with the standard parameters
// Targets: the runner within 1 ms of the floor (median), the poll of 128 under 30 ms, the layout
// of 64 panes under 20 us.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>

#include "Kavro/session/session_host.h"
#include "Kavro/tabs/split_layout.h"

extern char** environ;

namespace {

using kavro::TerminalSessionHost;

struct World {
  std::string dir;
  std::unique_ptr<TerminalSessionHost> host;

  World() {
    char pattern[] = "/tmp/kvbench-XXXXXX";
    dir = mkdtemp(pattern);
    host = std::make_unique<TerminalSessionHost>(VESK_BINARY, dir + "/private");
    if (!host->prepare().ok()) std::abort();
    // All sessions from one command file, so the set-up is one helper run.
    std::string conf = dir + "/sessions.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    for (int i = 0; i < 128; ++i)
      std::fprintf(f, "new-session -d -s pane-%s -x 100 -y 30 'exec sleep 100000'\n",
                   kavro::Uuid::random().text().c_str());
    std::fclose(f);
    (void)host->run({"start-server", ";", "source-file", conf});
  }
  ~World() {
    (void)host->run({"kill-server"});
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) std::perror("rm");
  }
};

World& world() {
  static World w;
  return w;
}

void BareSpawnHasSession(benchmark::State& state) {
  World& w = world();
  std::vector<std::string> words{VESK_BINARY};
  for (const std::string& a : w.host->baseArguments()) words.push_back(a);
  words.insert(words.end(), {"has-session", "-t", "=pane-none"});
  std::vector<char*> argv;
  for (std::string& s : words) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, VESK_BINARY, &actions, nullptr, argv.data(), environ) != 0) std::abort();
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void RunnerHasSession(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.host->run({"has-session", "-t", "=pane-none"}));
}

void Poll(benchmark::State& state) {
  World& w = world();
  size_t rows = 0;
  for (auto _ : state) rows = w.host->poll().size();
  state.counters["rows"] = static_cast<double>(rows);
}

void ComputeFrames(benchmark::State& state) {
  using namespace kavro::tabs;
  // A balanced tree of 64 panes, alternating directions by level.
  std::function<Layout(int, int, bool)> build = [&](int first, int count, bool across) -> Layout {
    if (count == 1) return Layout::leaf(Pane{kavro::Uuid::random(), first + 1});
    int half = count / 2;
    return Layout::split(across ? Direction::right : Direction::down, 0.5, build(first, half, !across),
                         build(first + half, count - half, !across));
  };
  Layout tree = build(0, static_cast<int>(state.range(0)), true);
  for (auto _ : state)
    benchmark::DoNotOptimize(tree.computeFrames(Rect{0, 0, 3840, 2160}, kPaneSpacing, kPaneMinimum, true));
}

// Single runs repeated, so the median is the median of the runs themselves.
BENCHMARK(BareSpawnHasSession)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true);
BENCHMARK(RunnerHasSession)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true);
BENCHMARK(Poll)->Name("Poll/128")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true);
BENCHMARK(ComputeFrames)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
