// app_launch: how long from Kavro's launch until a program in its first pane has the terminal's
// answer to its first question, phase by phase, so that a slower start shows where it went.
//
//   app_launch [-n RUNS] [-kavro '[NAME=VALUE ...] PROGRAM']...
//
// The optimised Kavro of this build (or each -kavro, a copy of another build with a kavro-vesk
// beside it and share/kavro beside its folder, optionally after environment settings for it) on a
// private Xvfb display and session bus, with a private home and fresh configuration, data, cache
// and state folders for every start, no workspace file and no helper server running. The pane's
// program is the login shell, whose profile, as soon as it runs, notes the time, prints a block of
// magenta cells, asks for the primary device attributes (ESC [ c), waits for the answer and notes
// the time again. Each phase is in ms from the launch (just before the process is spawned):
//   process start      Kavro's main() runs
//   GTK up             the toolkit is started (GApplication's start-up)
//   window mapped      the window is mapped
//   window on screen   the first drawn pixel of the X server's screen (read every few ms)
//   helper answering   the helper answered the attach: its server runs and the pane's session is made
//   shell output       the profile started and printed its first output
//   DA1 reply          the profile read the answer to its question
//   first frame        the profile's magenta cells are on the X server's screen
// Goals: DA1 reply 150 ms median, window on screen 100 ms.
// The GL driver's shader cache is one folder for all the runs, as a user's machine keeps it: a
// first start with it empty is run apart (cold) and every program starts once before the runs that
// count, which alternate between the programs so that all see the same load. Prints every run, then
// each phase's median, 95th percentile, fastest and slowest, and every step Kavro's step trace
// (KAVRO_TRACE_STEPS) reported, with the first time each point of the output's way to the screen
// was passed (KAVRO_TRACE_KEYS, also the helper's), and the load average before and after.
//
// Each start has a helper directory of its own (under the TMPDIR it is given), so that the
// benchmark neither needs nor disturbs a Kavro or a helper server that runs elsewhere.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "bench/kavro_harness.h"
#include "bench/start_probe.h"

namespace {

using namespace kavro_bench;

// The profile every login shell reads. $EPOCHREALTIME is the shell's own clock, read without
// starting a process; the times go to a file under the run's state folder, renamed into place so
// that the benchmark never reads half of it.
constexpr const char* kProfile =
    "launch_t0=$EPOCHREALTIME\n"
    "printf '\\033[48;2;255;0;255mkavro-launch\\033[0m\\n\\033[c'\n"
    "IFS= read -rs -d c -t 30 launch_reply\n"
    "launch_t1=$EPOCHREALTIME\n"
    "printf '%s %s\\n' \"$launch_t0\" \"$launch_t1\" >\"$XDG_STATE_HOME/launch-reply.tmp\"\n"
    "mv \"$XDG_STATE_HOME/launch-reply.tmp\" \"$XDG_STATE_HOME/launch-reply\"\n"
    "PS1='launched$ '\n";

// The phases in the order a start goes through them; the names of the steps Kavro traces.
const std::vector<std::pair<std::string, std::string>> kPhases = {
    {"process start", "main"},
    {"GTK up", "toolkit-ready"},
    {"window mapped", "window-mapped"},
    {"window on screen", ""},
    {"helper answering", "attach-answered"},
    {"shell output", ""},
    {"DA1 reply", ""},
    {"first frame", ""},
};

double wallMs(std::chrono::system_clock::time_point since, double epochSeconds) {
  const double origin = std::chrono::duration<double>(since.time_since_epoch()).count();
  return (epochSeconds - origin) * 1e3;
}

struct Run {
  std::map<std::string, double> phases;
  Steps steps;
};

class Bench {
 public:
  void setUp() {
    harness_.setUp("app-launch", 1600, 1000, kProfile, false);
    screen_ = std::make_unique<ScreenBand>(harness_.display());
  }
  void tearDown() {
    screen_.reset();
    harness_.tearDown();
  }

  std::optional<Run> launch(int run, const Program& program) {
    const std::string root = harness_.freshFolders(run);
    const std::string replyFile = root + "/state/launch-reply";
    // A helper directory of the run's own: neither needing nor disturbing another Kavro's.
    const std::string helperTmp = root + "/tmp";
    if (mkdir(helperTmp.c_str(), 0700) != 0) fail("cannot make " + helperTmp);
    kavro::TerminalSessionHost host(helperBinary(),
                                    kavro::TerminalSessionHost::directoryFor(nullptr, helperTmp.c_str()));
    Run result;
    // The X server takes the last start's window away once it has seen that client go, which can
    // come after the process has ended: a start times nothing until the screen is black again.
    if (!pollUntil([&] { return !screen_->look().drawn; }, 20, 2000))
      fail("the screen still shows the last start's window 20 s after it ended");
    const auto wallBegan = std::chrono::system_clock::now();
    const Clock::time_point began = Clock::now();
    const pid_t pid =
        harness_.spawnKavro(root, program,
                            {"TMPDIR=" + helperTmp, "KAVRO_TRACE_STEPS=1", "KAVRO_TRACE_KEYS=" + root + "/points"});
    double drawn = -1, frame = -1;
    bool replied = false;
    const bool ok = pollUntil(
        [&] {
          if (frame < 0) {
            ScreenBand::Look look = screen_->look();
            const double now = ms(Clock::now() - began);
            if (drawn < 0 && look.drawn) drawn = now;
            if (look.magenta) frame = now;
          }
          if (!replied) replied = access(replyFile.c_str(), F_OK) == 0;
          return frame >= 0 && replied;
        },
        60, 2000);
    const bool quit = harness_.quitBySignal(pid);
    if (access((host.directory() + "/server.sock").c_str(), F_OK) == 0) (void)host.run({"kill-server"});
    if (!quit) return std::nullopt;
    if (!ok) {
      std::fprintf(stderr, "app_launch: run %d: %s within 60 s; the program said:\n%s\n", run,
                   replied ? "no magenta on screen" : "no answer to the profile's question",
                   readAll(root + "/out").c_str());
      return std::nullopt;
    }
    double t0 = 0, t1 = 0;
    if (std::sscanf(readAll(replyFile).c_str(), "%lf %lf", &t0, &t1) != 2) {
      std::fprintf(stderr, "app_launch: run %d: the profile's times are unreadable: %s\n", run,
                   readAll(replyFile).c_str());
      return std::nullopt;
    }
    result.steps = readSteps(root + "/out", began);
    // The points of the output's way to the screen, of Kavro's threads and the helper's.
    for (auto& point : readSteps(root + "/points", began)) result.steps.push_back(point);
    std::stable_sort(result.steps.begin(), result.steps.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [phase, step] : kPhases)
      for (const auto& [name, time] : result.steps)
        if (!step.empty() && name == step) result.phases[phase] = time;
    result.phases["window on screen"] = drawn;
    result.phases["shell output"] = wallMs(wallBegan, t0);
    result.phases["DA1 reply"] = wallMs(wallBegan, t1);
    result.phases["first frame"] = frame;
    return result;
  }

 private:
  KavroHarness harness_;
  std::unique_ptr<ScreenBand> screen_;
};

struct Summary {
  double median = 0, p95 = 0, fastest = 0, slowest = 0;
};
Summary summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  Summary s;
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  // The nearest rank: with 20 runs the 19th, with 10 the 10th.
  s.p95 = values[std::min(n - 1, size_t(std::ceil(0.95 * double(n))) - 1)];
  s.fastest = values.front();
  s.slowest = values.back();
  return s;
}

struct Figures {
  Program program = thisBuild();
  std::map<std::string, std::vector<double>> phases;
  StepTable steps;
};

void printRow(const std::string& name, const std::vector<double>& values) {
  const Summary s = summarize(values);
  std::printf("  %-24s median %7.1f ms  p95 %7.1f  (%7.1f .. %7.1f) in %zu runs\n", name.c_str(), s.median, s.p95,
              s.fastest, s.slowest, values.size());
}

void printFigures(const Figures& f) {
  std::printf("phases, from the launch:\n");
  for (const auto& [phase, step] : kPhases) {
    auto it = f.phases.find(phase);
    if (it != f.phases.end() && !it->second.empty()) printRow(phase, it->second);
  }
  for (const char* goal : {"DA1 reply", "window on screen"}) {
    auto it = f.phases.find(goal);
    if (it == f.phases.end() || it->second.empty()) continue;
    const double bound = std::strcmp(goal, "DA1 reply") == 0 ? 150 : 100;
    std::printf("goal: %s within %.0f ms median: %s\n", goal, bound,
                summarize(it->second).median <= bound ? "met" : "MISSED");
  }
  std::printf("steps Kavro traced, from the launch:\n");
  for (const std::string& name : f.steps.order) printRow(name, f.steps.times.at(name));
}

}  // namespace

int main(int argc, char** argv) {
  setProgramName("app_launch");
  int runs = 20;
  std::vector<Figures> programs;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-n")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "-kavro")) {
      programs.emplace_back();
      programs.back().program = parseProgram(argv[i + 1]);
    }
  }
  if (programs.empty()) programs.emplace_back();
  const size_t count = programs.size();

  Bench& bench = setUpBench<Bench>(programs);

  auto line = [](const char* what, const Run& r) {
    std::printf("%s:", what);
    for (const auto& [phase, step] : kPhases)
      if (auto it = r.phases.find(phase); it != r.phases.end()) std::printf(" %s %.1f", phase.c_str(), it->second);
    std::printf(" (ms)\n");
    std::fflush(stdout);
  };
  if (std::optional<Run> cold = bench.launch(-1, programs[0].program)) line("cold (empty shader cache)", *cold);
  // The first start of a binary reads it from the disk into the page cache.
  for (size_t p = 1; p < count; ++p) (void)bench.launch(-1 - int(p), programs[p].program);
  const int total = runs * int(count);
  size_t counted = 0;
  for (int run = 0; run < total; ++run) {
    Figures& f = programs[size_t(run) % count];
    std::optional<Run> r = bench.launch(run, f.program);
    if (!r) continue;
    ++counted;
    const std::string tag = "run " + std::to_string(run) + (count > 1 ? " [" + std::to_string(run % int(count)) + "]" : "");
    line(tag.c_str(), *r);
    for (const auto& [phase, time] : r->phases)
      if (time >= 0) f.phases[phase].push_back(time);
    f.steps.add(r->steps);
  }
  setFailureCleanUp(nullptr);
  bench.tearDown();
  for (size_t p = 0; p < count; ++p) {
    if (count > 1) std::printf("== program %zu: %s\n", p, programs[p].program.name().c_str());
    if (!programs[p].phases.empty()) printFigures(programs[p]);
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  return counted == size_t(total) ? 0 : 1;
}
