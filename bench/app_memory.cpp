// app_memory: what the real Kavro holds in memory as a user opens, leaves and closes tabs.
//
//   app_memory [-n RUNS] [-tabs N] [-rounds R] [-loop L] [-floods 0|1] [-line 0|1] [-kavro '[NAME=VALUE ...] PROGRAM']...
//
// The optimised Kavro of this build (or each -kavro, their runs alternating so that all see the
// same load), its helper beside it in a helper directory of its own, on a private Xvfb display
// (1600x1000) and a private session bus, with a private home whose login profile sets the prompt
// "kavro-ready$ ". Each run measures, once the program has settled (no processor time for 300 ms
// and its resident size unchanged for a second):
//   start   one tab, its shell at the prompt;
//   hidden  after N tabs were opened with Ctrl+Shift+T one after another (50 by default), each
//           shown until the next one came and hidden since: the cost of a shown-then-hidden tab
//           is (this - start) / N;
//   closed  after those N tabs were closed again with Ctrl+Shift+W, back at the first tab;
//   rounds  after each of R rounds (10 by default) of opening and closing 10 tabs;
//   loop    after L tabs (500 by default) were opened and closed in a loop, one at a time, each
//           shown until its shell's prompt came, then closed: back at the first tab;
//   floods  at one tab after the rounds, each of these written by the pane's shell, history at its default size:
//           10 MB of random bytes, huge escape sequences (1 MB titles, OSC and DCS strings and
//           CSI parameter lists), 40 kitty images of 256x256 pixels, and (-line) one 100 MB line
//           without a newline: the peak while it runs (sampled every 50 ms) and where the
//           program settles after it (the shell marks the end with a file).
// Each figure is the resident set (RSS) and the proportional set (PSS) from
// /proc/PID/smaps_rollup, in MiB; the split by mapping (the largest resident mappings of
// /proc/PID/smaps, anonymous ones together) is printed for start, hidden and the last round.
// Goals: 100 MiB after start, 3 MiB a hidden tab, back within 10 % of start after the rounds and
// after the loop, at most 120 MiB at the peak of every flood (the 100 MB line too).
// Memory only: no figure here is a time, and none is taken while the program still works.
// GSK_RENDERER, GDK_DEBUG, LIBGL_ALWAYS_SOFTWARE, LP_NUM_THREADS and MESA_SHADER_CACHE_DISABLE
// pass through to Kavro.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "bench/kavro_harness.h"

namespace {

using namespace kavro_bench;
using kavro::TerminalSessionHost;

struct Memory {
  double rss = -1, pss = -1;  // MiB
};

Memory rollup(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Rss:", 0) == 0) m.rss = std::atof(line.c_str() + 4) / 1024.0;
    if (line.rfind("Pss:", 0) == 0) m.pss = std::atof(line.c_str() + 4) / 1024.0;
  }
  return m;
}

// Resident KiB by mapping: a file by its name, the heap and stacks as the kernel names them,
// every anonymous mapping together.
std::map<std::string, long> residentByMapping(pid_t pid) {
  std::map<std::string, long> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
        line.find(':') > line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode, name;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields, name);
      name.erase(0, name.find_first_not_of(' '));
      if (name.empty()) name = "[anonymous]";
      else if (name[0] == '/') name = name.substr(name.rfind('/') + 1);
      current = name;
    } else if (line.rfind("Rss:", 0) == 0) {
      out[current] += std::atol(line.c_str() + 4);
    }
  }
  return out;
}

void printSplit(const char* when, const std::map<std::string, long>& split) {
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [name, kib] : split) sorted.push_back({kib, name});
  std::sort(sorted.rbegin(), sorted.rend());
  std::printf("  split %s (resident MiB):", when);
  for (size_t i = 0; i < sorted.size() && i < 10; ++i)
    std::printf("%s %s %.1f", i ? "," : "", sorted[i].second.c_str(), double(sorted[i].first) / 1024.0);
  std::printf("\n");
}

struct Flood {
  std::string name;
  Memory peak, after;
};

// What the pane's shell writes for each flood; each ends by resetting the terminal.
struct FloodScript {
  const char* name;
  const char* command;
};
const FloodScript kFloods[] = {
    {"random bytes (10 MB)", "head -c 10000000 /dev/urandom"},
    {"huge escape sequences",
     "python3 -c \"import sys; w=sys.stdout.write; big='x'*1000000; n=';'.join(['1']*200000); "
     "[w('\\033]0;'+big+'\\007\\033]8;;'+big+'\\033\\\\\\033P'+big+'\\033\\\\\\033['+n+'m') for i in range(8)]\""},
    {"kitty images (40 of 256x256)",
     "python3 -c \"import os,base64,sys; w=sys.stdout.write; "
     "[w('\\033_Ga=T,f=32,s=256,v=256,i=%d,q=2;%s\\033\\\\' % (i+1, base64.b64encode(os.urandom(256*256*4)).decode())) for i in range(40)]\""},
};
const FloodScript kLongLine = {"one 100 MB line", "head -c 100000000 /dev/zero | tr '\\0' a"};

struct Run {
  Memory start, hidden, closed;
  std::vector<Memory> rounds;
  std::optional<Memory> loop;
  std::vector<Flood> floods;
  std::map<std::string, long> startSplit, hiddenSplit, lastSplit;
};

class Bench {
 public:
  void setUp() {
    harness_.setUp("app-memory", 1600, 1000, "PS1='kavro-ready$ '\nexport PS1\n", false);
  }
  void tearDown() { harness_.tearDown(); }

  std::optional<Run> run(int index, const Program& program, int tabs, int rounds, int loop, bool floods, bool line) {
    root_ = harness_.freshFolders(index);
    if (mkdir((root_ + "/tmp").c_str(), 0700) != 0) fail("cannot make " + root_ + "/tmp");
    host_.emplace(helperBinary(), TerminalSessionHost::directoryFor(nullptr, (root_ + "/tmp").c_str()));
    pid_ = harness_.spawnKavro(root_, program, {"TMPDIR=" + root_ + "/tmp"});
    Run r;
    bool ok = pollUntil([&] { return !(window_ = harness_.kavroWindow(pid_)).empty(); }, 60, 50'000) &&
              panesReady(1) && settle();
    if (ok) {
      r.start = rollup(pid_);
      r.startSplit = residentByMapping(pid_);
    }
    if (ok) ok = openTabs(1, tabs) && settle();
    if (ok) {
      r.hidden = rollup(pid_);
      r.hiddenSplit = residentByMapping(pid_);
      ok = closeTabs(1 + tabs, tabs) && settle();
    }
    if (ok) r.closed = rollup(pid_);
    for (int i = 0; ok && i < rounds; ++i) {
      ok = openTabs(1, 10) && closeTabs(11, 10) && settle();
      if (ok) r.rounds.push_back(rollup(pid_));
    }
    if (ok) r.lastSplit = residentByMapping(pid_);
    if (ok && loop > 0) {
      for (int i = 0; ok && i < loop; ++i) ok = openTabs(1, 1) && closeTabs(2, 1);
      if (ok) ok = settle();
      if (ok) r.loop = rollup(pid_);
    }
    // The floods come last, so that the rounds compare with the start: what a flood leaves (its
    // history, the fallback fonts it needed) is the flood's.
    std::vector<FloodScript> scripts;
    if (floods) scripts.assign(std::begin(kFloods), std::end(kFloods));
    if (line) scripts.push_back(kLongLine);
    for (size_t i = 0; ok && i < scripts.size(); ++i) {
      std::optional<Flood> f = flood(scripts[i], int(i));
      ok = f.has_value();
      if (ok) r.floods.push_back(*f);
    }
    if (!ok)
      std::fprintf(stderr, "app_memory: run %d did not come through; the program said:\n%s\n", index,
                   readAll(root_ + "/out").c_str());
    harness_.quitBySignal(pid_);
    if (access((host_->directory() + "/server.sock").c_str(), F_OK) == 0) (void)host_->run({"kill-server"});
    return ok ? std::optional<Run>(r) : std::nullopt;
  }

 private:
  bool key(const std::string& keys) {
    return capture({"xdotool", "windowfocus", "--sync", window_, "key", "--clearmodifiers", keys}).has_value();
  }

  // The pane's shell writes the flood, then resets the terminal and makes a mark: the peak is
  // sampled until the mark is there, and the figure after is taken once the program settled.
  std::optional<Flood> flood(const FloodScript& script, int index) {
    std::map<kavro::Uuid, TerminalSessionHost::State> panes = host_->poll();
    if (panes.size() != 1) return std::nullopt;
    const std::string target = TerminalSessionHost::paneTarget(panes.begin()->first);
    // The end is marked by a file: random bytes can leave the screen in a character set that
    // shows no text as written. Replies the terminal sent to the shell's input are cut (Ctrl+C)
    // before the command is typed.
    const std::string mark = root_ + "/flood-done-" + std::to_string(index);
    const std::string command = std::string(script.command) + "; printf '\\033c'; touch " + mark;
    auto sent = host_->run({"send-keys", "-t", target, "C-c"});
    if (sent.ok() && sent.value->status == 0) sent = host_->run({"send-keys", "-t", target, "-l", command});
    if (!sent.ok() || sent.value->status != 0) return std::nullopt;
    sent = host_->run({"send-keys", "-t", target, "Enter"});
    if (!sent.ok() || sent.value->status != 0) return std::nullopt;
    Flood f;
    f.name = script.name;
    const bool done = pollUntil(
        [&] {
          const Memory now = rollup(pid_);
          f.peak.rss = std::max(f.peak.rss, now.rss);
          f.peak.pss = std::max(f.peak.pss, now.pss);
          return access(mark.c_str(), F_OK) == 0;
        },
        300, 50'000);
    if (!done) std::fprintf(stderr, "app_memory: the flood \"%s\" did not end within 300 s\n", script.name);
    if (!done || !settle()) return std::nullopt;
    f.after = rollup(pid_);
    return f;
  }

  // Until the helper lists `count` panes and the newest shows its prompt.
  bool panesReady(size_t count) {
    return pollUntil(
        [&] {
          std::map<kavro::Uuid, TerminalSessionHost::State> panes = host_->poll();
          if (panes.size() != count) return false;
          for (const auto& [pane, state] : panes) {
            auto shown = host_->run({"capture-pane", "-p", "-t", TerminalSessionHost::paneTarget(pane)});
            if (!shown.ok() || shown.value->status != 0 || shown.value->output.find("kavro-ready$") == std::string::npos)
              return false;
          }
          return true;
        },
        60, 100'000);
  }
  bool panesGone(size_t count) {
    return pollUntil([&] { return host_->poll().size() == count; }, 60, 100'000);
  }

  // Each new tab is shown until the next one comes.
  bool openTabs(int have, int more) {
    for (int i = 0; i < more; ++i)
      if (!key("ctrl+shift+t") || !panesReady(size_t(have + i + 1))) return false;
    return true;
  }
  bool closeTabs(int have, int fewer) {
    for (int i = 0; i < fewer; ++i)
      if (!key("ctrl+shift+w") || !panesGone(size_t(have - i - 1))) return false;
    return true;
  }

  // No processor time for 300 ms, then the resident size unchanged (within 0.1 MiB) for a second;
  // at most 30 s. Work the program does a while after a change (letting go of what it kept for a
  // next tab, giving freed memory back) counts as the change's.
  // What the program lets go on its own a while after a change (a hidden tab's renderer after
  // 3 s, the last closed tab's warm GL state after 5 s, then a trim) counts as the change's: the
  // figures are taken only after these, as a user who looks a few seconds later sees them.
  static constexpr unsigned kLingerSeconds = 7;
  bool settle() {
    sleep(kLingerSeconds);
    const bool settled = settleOnce();
    if (!settled) std::fprintf(stderr, "app_memory: the program did not settle within 30 s\n");
    return settled;
  }
  bool settleOnce() {
    double last = cpuMs(pid_);
    int quiet = 0;
    if (!pollUntil(
            [&] {
              double now = cpuMs(pid_);
              quiet = now == last ? quiet + 1 : 0;
              last = now;
              return quiet >= 3;
            },
            30, 100'000))
      return false;
    double rss = rollup(pid_).rss;
    int same = 0;
    return pollUntil(
        [&] {
          double now = rollup(pid_).rss;
          same = std::abs(now - rss) <= 0.1 ? same + 1 : 0;
          rss = now;
          return same >= 10;
        },
        30, 100'000);
  }

  KavroHarness harness_;
  std::optional<TerminalSessionHost> host_;
  std::string root_, window_;
  pid_t pid_ = -1;
};

void print(const char* what, const Memory& m) { std::printf("  %-34s RSS %7.1f MiB, PSS %7.1f MiB\n", what, m.rss, m.pss); }

}  // namespace

int main(int argc, char** argv) {
  setProgramName("app_memory");
  int runs = 1, tabs = 50, rounds = 10, loop = 500;
  bool floods = true, line = true;
  std::vector<Program> programs;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-n")) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-tabs")) tabs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-rounds")) rounds = std::max(0, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-loop")) loop = std::max(0, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-floods")) floods = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "-line")) line = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "-kavro")) programs.push_back(parseProgram(argv[i + 1]));
    else fail(std::string("unknown option ") + argv[i]);
  }
  if (programs.empty()) programs.push_back(thisBuild());
  installInterruptHandlers();
  static Bench bench;
  setFailureCleanUp([] { bench.tearDown(); });
  bench.setUp();
  std::printf("load average before: %s\n", loadAverage().c_str());
  for (int run = 0; run < runs * int(programs.size()); ++run) {
    const Program& program = programs[size_t(run) % programs.size()];
    std::optional<Run> r = bench.run(run, program, tabs, rounds, loop, floods, line);
    std::printf("run %d: %s\n", run, program.name().c_str());
    if (!r) continue;
    print("after start, one tab", r->start);
    char what[96];
    std::snprintf(what, sizeof what, "with %d shown-then-hidden tabs", tabs);
    print(what, r->hidden);
    std::printf("  %-34s RSS %7.2f MiB, PSS %7.2f MiB\n", "a shown-then-hidden tab",
                (r->hidden.rss - r->start.rss) / tabs, (r->hidden.pss - r->start.pss) / tabs);
    print("those tabs closed again", r->closed);
    for (size_t i = 0; i < r->rounds.size(); ++i) {
      std::snprintf(what, sizeof what, "after round %zu of 10 opened, closed", i + 1);
      print(what, r->rounds[i]);
    }
    if (!r->rounds.empty())
      std::printf("  back at one tab after the rounds: %+.1f %% of the start's RSS\n",
                  100.0 * (r->rounds.back().rss - r->start.rss) / r->start.rss);
    if (r->loop) {
      std::snprintf(what, sizeof what, "after %d tabs opened, closed", loop);
      print(what, *r->loop);
      std::printf("  back at one tab after the loop: %+.1f %% of the start's RSS\n",
                  100.0 * (r->loop->rss - r->start.rss) / r->start.rss);
    }
    for (const Flood& f : r->floods) {
      print(("peak during " + f.name).c_str(), f.peak);
      print(("settled after " + f.name).c_str(), f.after);
    }
    printSplit("after start", r->startSplit);
    printSplit("with the hidden tabs", r->hiddenSplit);
    if (!r->rounds.empty()) printSplit("after the rounds", r->lastSplit);
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  bench.tearDown();
  return 0;
}
