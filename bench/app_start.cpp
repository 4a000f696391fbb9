// app_start: how long a user waits for Kavro to start and to quit.
//
//   app_start [-n RUNS] [-only start|quit|idle|memory] [-tabs N,N,...] [-kavro '[NAME=VALUE ...] PROGRAM']...
//
// The optimised Kavro of this build, its helper beside it, on a private Xvfb display and a private
// session bus, with a private home, data and configuration folders. The home's login profile sets
// a prompt that the helper shows as "kavro-ready$ " and the window as a block of magenta cells, so
// both ends can be seen without guessing at the user's prompt.
//   start  from the process's start until its first tab's prompt is on screen (a magenta pixel
//          read from the X server), with when the window first drew anything and when the
//          helper's pane held the prompt (capture-pane); each run with no workspace file and no
//          helper server running. Goal: 800 ms on screen.
//          The GL driver's shader cache is one folder for all the runs, as a user's machine keeps
//          it from one start to the next: a first start with it empty is run and printed apart
//          (cold), and the figures are those of the starts after it.
//   quit   with 16 panes open (a workspace of 4 tabs of 2 x 2 panes restored at start, every
//          shell at its prompt and the program idle): from the start of `xdotool key super+q`
//          until the process has exited; the helper is then asked whether any of the 16
//          sessions is left. Goal: 400 ms.
//   idle   (only with -only) two restored one-pane tabs, the first selected, each shell at its
//          prompt: Kavro's processor time over 10 s with both shells idle, then with an idle `vim`
//          and with `top` in the selected tab and in the background one (each started through the
//          helper, given 3 s to settle, then ended before the next), and with both shells idle
//          again at the end. Goal: 5 % of a core with vim,
//          2 % with the idle shells. Beside Kavro's own threads, with the helper clients it ran
//          and reaped meanwhile, and the helper's server with every process below it.
//   memory (only with -only) resident memory once the window has settled after a start with one
//          tab, after `cat` of a 50 MB text file in it (until the pane shows what follows it),
//          and with each count of restored one-pane tabs of -tabs (1,10,100 by default; the
//          workspace file holds at most 128): with it the time to the window's first drawing, to
//          every pane's prompt in the helper, and from SIGTERM to the process's end, and the
//          helper's server with every process below it: their count and summed proportional set.
//          Goals: 150 MiB after start, 170 after the file, 3 MiB a hidden tab, the first window of
//          100 tabs within 1.5 s and their quit within 0.5 s.
//          Both run their Kavro with a helper directory of their own (TMPDIR), so that they
//          neither need nor disturb a helper of this build that runs elsewhere.
// Beside each time, the processor time Kavro's own threads used in it: on a loaded machine the
// wall times stretch with the load, the processor times much less. Prints every run, then the
// median, the fastest and the slowest of each figure, and the load average before and after. The
// polling costs some work of its own (an X image of the screen's top band every 5 ms, a helper
// client per look at the pane); the quit time includes xdotool's start, reported beside it.
// GSK_RENDERER, GDK_DEBUG, LIBGL_ALWAYS_SOFTWARE and LP_NUM_THREADS pass through to Kavro, to
// compare the toolkit's renderers (GDK_DEBUG=gl-disable draws the window without GL); so does
// MESA_SHADER_CACHE_DISABLE. `-only` runs one figure (the cold start is run either way).
// Kavro runs with its step trace on: the median time of each step it reports (the toolkit ready,
// the lock, the window mapped and painted, the helper's answer, the quit's stages) is printed
// after the figures, from the process's start or from the start of the key press.
// Each -kavro names another Kavro binary to time instead of this build's (a copy of an older build,
// with a kavro-vesk beside it and share/kavro beside its folder), optionally after environment
// settings for it; with several, their runs alternate (run i is of binary i modulo their count), so
// that all see the same load, and each gets its own figures. The cold start is of the first one.
//
// The helper's private directory is this build's, "/tmp/<bundle id>-<uid>": the benchmark stops
// when another Kavro holds its lock or a helper server answers on its socket, and kills only the
// servers that its own runs started.

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kavro/session/session_host.h"
#include "Kavro/support/bundle.h"
#include "Kavro/workspace/workspace_store.h"
#include "bench/kavro_harness.h"
#include "bench/start_probe.h"

namespace {

using namespace kavro_bench;
using kavro::TerminalSessionHost;
using kavro::Uuid;

// The processor time of a process's children that it has waited for, in milliseconds: their user
// and system time.
double childCpuMs(pid_t pid) { return statMs(pid, 16, 17); }

// A process's resident memory in MiB; -1 when it is gone.
double residentMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The helper's server, asked for its pid, and every process below it (the panes' shells and what
// they run); empty when the server does not answer.
std::vector<pid_t> helperTree(TerminalSessionHost& host) {
  auto r = host.run({"display-message", "-p", "#{pid}"});
  if (!r.ok() || r.value->status != 0) return {};
  const pid_t server = pid_t(std::atoi(r.value->output.c_str()));
  if (server <= 0) return {};
  std::multimap<pid_t, pid_t> children;
  if (GDir* dir = g_dir_open("/proc", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      const pid_t pid = pid_t(std::atoi(name));
      if (pid <= 0) continue;
      std::ifstream in(std::string("/proc/") + name + "/stat");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(text.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      if (fields >> state >> parent) children.emplace(parent, pid);
    }
    g_dir_close(dir);
  }
  std::vector<pid_t> tree = {server};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [from, to] = children.equal_range(tree[i]);
    for (auto it = from; it != to; ++it) tree.push_back(it->second);
  }
  return tree;
}

// The proportional set of the processes, summed, in MiB: what they hold with shared pages split
// among their sharers.
double pssMiB(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Pss:", 0) == 0) total += std::atof(line.c_str() + 4) / 1024.0;
  }
  return total;
}

double treeCpuMs(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) total += std::max(0.0, cpuMs(pid));
  return total;
}

class Bench {
 public:
  // `defaultHelper`: the runs use this build's own helper directory, which nothing else may hold.
  void setUp(bool defaultHelper) {
    // The prompt's magenta cells are what the screen is watched for.
    harness_.setUp("app-start", 1600, 1000, "PS1='\\[\\e[48;2;255;0;255m\\]kavro-ready\\[\\e[0m\\]$ '\nexport PS1\n",
                   defaultHelper);
    screen_ = std::make_unique<ScreenBand>(harness_.display());
  }

  void tearDown() {
    screen_.reset();
    harness_.tearDown();
  }

  // One run of each figure; false when the run did not reach its end within the bounds.
  struct StartRun {
    double drawnMs = -1, helperMs = -1, screenMs = -1, cpuMs = -1;
    Steps steps;
  };
  std::optional<StartRun> start(int run, const Program& program) {
    std::string root = freshFolders(run);
    StartRun result;
    const Clock::time_point began = Clock::now();
    pid_t pid = spawnKavro(root, program);
    // The screen is looked at every 5 ms on this thread; the helper, a process per look, every
    // 20 ms on a thread of its own: a look at the helper takes tens of milliseconds on a loaded
    // machine, and on the screen's thread it would hold up the screen's next look by as much.
    std::atomic<bool> helperSeen{false}, stop{false};
    std::thread helperWatch([&] {
      std::optional<Uuid> pane;
      (void)pollUntil(
          [&] {
            if (stop) return true;
            if (!pane) {
              std::map<Uuid, TerminalSessionHost::State> panes = harness_.host().poll();
              if (!panes.empty()) pane = panes.begin()->first;
            }
            if (pane && paneShowsPrompt(*pane)) {
              result.helperMs = ms(Clock::now() - began);
              helperSeen = true;
              return true;
            }
            return false;
          },
          60, 20'000);
    });
    bool ok = pollUntil(
        [&] {
          if (result.screenMs < 0) {
            ScreenBand::Look look = screen_->look();
            double now = ms(Clock::now() - began);
            if (result.drawnMs < 0 && look.drawn) result.drawnMs = now;
            if (look.magenta) {
              result.screenMs = now;
              result.cpuMs = cpuMs(pid);
            }
          }
          return result.screenMs >= 0 && helperSeen;
        },
        60, 5000);
    stop = true;
    helperWatch.join();
    if (!quitBySignal(pid)) return std::nullopt;
    killServer();
    result.steps = readSteps(root + "/out", began);
    if (!ok) {
      std::fprintf(stderr, "app_start: run %d: no prompt within 60 s; the program said:\n%s\n", run,
                   readAll(root + "/out").c_str());
      return std::nullopt;
    }
    return result;
  }

  struct QuitRun {
    double quitMs = -1, xdotoolMs = -1, cpuMs = -1;
    bool sessionsGone = false;
    Steps steps;
  };
  std::optional<QuitRun> quit(int run, const Program& program) {
    std::string root = freshFolders(100 + run);
    std::vector<Uuid> panes = writeSixteenPanes(root);
    pid_t pid = spawnKavro(root, program);
    bool ready = pollUntil(
        [&] {
          std::map<Uuid, TerminalSessionHost::State> live = harness_.host().poll();
          if (live.size() < panes.size()) return false;
          for (const Uuid& p : panes)
            if (!paneShowsPrompt(p)) return false;
          return attachedClients() >= panes.size();
        },
        60, 20'000);
    std::string window;
    if (ready) ready = pollUntil([&] { return !(window = harness_.kavroWindow(pid)).empty(); }, 30, 20'000);
    if (ready) ready = waitIdle(pid) && capture({"xdotool", "windowfocus", "--sync", window}).has_value();
    if (!ready) {
      std::fprintf(stderr, "app_start: quit run %d: 16 panes were not ready within 60 s; the program said:\n%s\n",
                   run, readAll(root + "/out").c_str());
      quitBySignal(pid);
      killServer();
      return std::nullopt;
    }

    QuitRun result;
    const double cpuBefore = cpuMs(pid);
    const Clock::time_point began = Clock::now();
    if (!capture({"xdotool", "key", "super+q"})) fail("xdotool key failed");
    result.xdotoolMs = ms(Clock::now() - began);
    // The exit is seen without reaping the process, so that its own processor time can still be
    // read; the children it reaped while quitting (the attach clients) count nowhere.
    siginfo_t info{};
    bool exited = pollUntil(
        [&] {
          info.si_pid = 0;
          return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        },
        30, 500);
    result.quitMs = ms(Clock::now() - began);
    if (exited) {
      result.cpuMs = cpuMs(pid) - cpuBefore;
      waitpid(pid, nullptr, 0);
      harness_.reaped();
    }
    if (!exited) {
      std::fprintf(stderr, "app_start: quit run %d: still running 30 s after Super-Q\n", run);
      quitBySignal(pid);
      killServer();
      return std::nullopt;
    }
    result.steps = readSteps(root + "/out", began);
    std::map<Uuid, TerminalSessionHost::State> left = harness_.host().poll();
    result.sessionsGone = std::none_of(panes.begin(), panes.end(), [&](const Uuid& p) { return left.count(p); });
    killServer();
    return result;
  }

  // Processor time in % of a core over 10 s, Kavro's own and with the children it reaped.
  struct Cpu {
    double own = -1, withChildren = -1, helper = -1;
  };
  struct IdleRun {
    std::vector<std::pair<std::string, Cpu>> cases;
  };
  std::optional<IdleRun> idle(int run, const Program& program) {
    std::string root = freshFolders(1000 + run);
    TerminalSessionHost host = privateHost(root);
    std::vector<Uuid> panes = writeTabs(root, 2);
    pid_t pid = spawnKavro(root, program, {"TMPDIR=" + helperTmp(root)});
    bool ready = promptsShown(host, panes, 60) && waitIdle(pid);
    if (!ready) {
      std::fprintf(stderr, "app_start: idle run %d: the two panes were not ready within 60 s; the program said:\n%s\n",
                   run, readAll(root + "/out").c_str());
      quitBySignal(pid);
      killServer(host);
      return std::nullopt;
    }
    // The helper's processes are those of the start of the 10 s: a process that ends within them
    // is not counted.
    auto measure = [&] {
      const std::vector<pid_t> helper = helperTree(host);
      const double own = cpuMs(pid), children = childCpuMs(pid), helperBefore = treeCpuMs(helper);
      g_usleep(10 * G_USEC_PER_SEC);
      return Cpu{(cpuMs(pid) - own) / 100.0, (cpuMs(pid) + childCpuMs(pid) - own - children) / 100.0,
                 (treeCpuMs(helper) - helperBefore) / 100.0};
    };
    IdleRun result;
    result.cases.emplace_back("idle shells", measure());
    struct Case {
      const char* name;
      std::vector<std::string> start, end;
      std::string command;
      size_t pane;
    };
    const std::vector<Case> cases = {
        {"vim, selected tab", {"vim", "Enter"}, {"Escape", ":qa!", "Enter"}, "vim", 0},
        {"vim, background tab", {"vim", "Enter"}, {"Escape", ":qa!", "Enter"}, "vim", 1},
        {"top, selected tab", {"top", "Enter"}, {"q"}, "top", 0},
        {"top, background tab", {"top", "Enter"}, {"q"}, "top", 1},
    };
    for (const Case& c : cases) {
      const std::string target = TerminalSessionHost::paneTarget(panes[c.pane]);
      auto keys = [&](const std::vector<std::string>& words) {
        std::vector<std::string> args = {"send-keys", "-t", target};
        args.insert(args.end(), words.begin(), words.end());
        auto r = host.run(args);
        return r.ok() && r.value->status == 0;
      };
      bool started = keys(c.start) && pollUntil([&] { return foreground(host, panes[c.pane]) == c.command; }, 20, 50'000);
      if (!started) {
        std::fprintf(stderr, "app_start: idle run %d: %s did not start\n", run, c.command.c_str());
        continue;
      }
      // The program draws its first screen and the tab's animation starts.
      g_usleep(3 * G_USEC_PER_SEC);
      result.cases.emplace_back(c.name, measure());
      if (!keys(c.end) || !pollUntil([&] { return foreground(host, panes[c.pane]) != c.command; }, 20, 50'000))
        std::fprintf(stderr, "app_start: idle run %d: %s did not end\n", run, c.command.c_str());
      (void)waitIdle(pid);
    }
    // The programs gone, the tabs are idle again and so should Kavro be.
    result.cases.emplace_back("idle shells again", measure());
    quitBySignal(pid);
    killServer(host);
    return result;
  }

  struct MemoryRun {
    double started = -1, afterCat = -1;
    // Per count of tabs: resident MiB, ms to the first drawing, to every prompt, and to quit.
    struct Tabs {
      int count = 0;
      double resident = -1, drawnMs = -1, promptsMs = -1, quitMs = -1;
      // The helper's server and the processes below it, their count and summed proportional set.
      int helperProcesses = 0;
      double helperPss = -1;
      // The steps of the quit, from the signal.
      Steps quitSteps;
    };
    std::vector<Tabs> tabs;
  };
  std::optional<MemoryRun> memory(int run, const Program& program, const std::vector<int>& counts) {
    MemoryRun result;
    for (size_t i = 0; i < counts.size(); ++i) {
      const int count = counts[i];
      std::string root = freshFolders(2000 + run * 100 + int(i));
      TerminalSessionHost host = privateHost(root);
      std::vector<Uuid> panes = writeTabs(root, count);
      MemoryRun::Tabs tabs;
      tabs.count = count;
      const Clock::time_point began = Clock::now();
      pid_t pid = spawnKavro(root, program, {"TMPDIR=" + helperTmp(root)});
      if (pollUntil([&] { return screen_->look().drawn; }, 60, 5000)) tabs.drawnMs = ms(Clock::now() - began);
      if (!promptsShown(host, panes, 120) || !waitIdle(pid)) {
        std::fprintf(stderr, "app_start: memory run %d: %d tabs were not ready within 120 s; the program said:\n%s\n",
                     run, count, readAll(root + "/out").c_str());
        quitBySignal(pid);
        killServer(host);
        return std::nullopt;
      }
      tabs.promptsMs = ms(Clock::now() - began);
      tabs.resident = residentMiB(pid);
      const std::vector<pid_t> helper = helperTree(host);
      tabs.helperProcesses = int(helper.size());
      if (!helper.empty()) tabs.helperPss = pssMiB(helper);
      if (count == 1) {
        result.started = tabs.resident;
        // The echo's own text differs from the line it prints, so only its output matches.
        const std::string line = "cat " + bigFile() + "; echo cat-$((6*7))-done";
        auto r = host.run({"send-keys", "-t", TerminalSessionHost::paneTarget(panes[0]), line, "Enter"});
        if (r.ok() && r.value->status == 0 && pollUntil([&] { return paneShows(host, panes[0], "cat-42-done"); }, 300, 200'000) &&
            waitIdle(pid))
          result.afterCat = residentMiB(pid);
        else
          std::fprintf(stderr, "app_start: memory run %d: the 50 MB cat did not end within 300 s\n", run);
      }
      const Clock::time_point quitting = Clock::now();
      if (quitBySignal(pid)) tabs.quitMs = ms(Clock::now() - quitting);
      tabs.quitSteps = readSteps(root + "/out", quitting);
      killServer(host);
      result.tabs.push_back(tabs);
    }
    return result;
  }

 private:
  // The harness's folders, and a TMPDIR for the runs with a helper directory of their own.
  std::string freshFolders(int run) {
    std::string root = harness_.freshFolders(run);
    if (mkdir(helperTmp(root).c_str(), 0700) != 0) fail("cannot make " + helperTmp(root));
    return root;
  }

  // With its step trace on, whose lines the figures read from its output.
  pid_t spawnKavro(const std::string& root, const Program& program, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"KAVRO_TRACE_STEPS=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    return harness_.spawnKavro(root, program, env);
  }

  bool quitBySignal(pid_t pid) { return harness_.quitBySignal(pid); }

  void killServer() { harness_.killServer(); }
  static void killServer(TerminalSessionHost& host) {
    if (access((host.directory() + "/server.sock").c_str(), F_OK) == 0) (void)host.run({"kill-server"});
  }

  bool paneShowsPrompt(const Uuid& pane) { return harness_.paneShowsPrompt(pane, "kavro-ready$"); }
  static bool paneShows(TerminalSessionHost& host, const Uuid& pane, const std::string& text) {
    auto r = host.run({"capture-pane", "-p", "-t", TerminalSessionHost::paneTarget(pane)});
    return r.ok() && r.value->status == 0 && r.value->output.find(text) != std::string::npos;
  }

  size_t attachedClients() {
    auto r = harness_.host().run({"list-clients", "-F", "#{session_name}"});
    if (!r.ok() || r.value->status != 0) return 0;
    return size_t(std::count(r.value->output.begin(), r.value->output.end(), '\n'));
  }

  // Until the program has used no processor time for 300 ms: the restore's frames are drawn and
  // its timers have settled.
  bool waitIdle(pid_t pid) {
    double last = cpuMs(pid);
    int quiet = 0;
    return pollUntil(
        [&] {
          double now = cpuMs(pid);
          quiet = now == last ? quiet + 1 : 0;
          last = now;
          return quiet >= 3;
        },
        30, 100'000);
  }

  // `count` tabs of one local shell each, the first selected, saved where the program looks for
  // its workspace.
  std::vector<Uuid> writeTabs(const std::string& root, int count) {
    kavro::TerminalWorkspace workspace;
    std::vector<Uuid> panes;
    std::vector<Uuid> tabs;
    for (int t = 0; t < count; ++t) {
      tabs.push_back(Uuid::random());
      panes.push_back(Uuid::random());
      workspace.list.appendTab(tabs.back(), panes.back());
      workspace.sessions[panes.back()] = kavro::TerminalWorkspace::Session{};
    }
    workspace.list.select(tabs.front());
    if (!workspace.isValid()) fail("the workspace of " + std::to_string(count) + " tabs is not valid");
    kavro::TerminalWorkspaceStore store(root + "/data/" + kavro::kBundleIdentifier + "/workspace.json");
    if (store.save(workspace)) fail("cannot save the workspace of " + std::to_string(count) + " tabs");
    return panes;
  }

  // A helper directory of the run's own, under the TMPDIR its Kavro is given.
  static std::string helperTmp(const std::string& root) { return root + "/tmp"; }
  static TerminalSessionHost privateHost(const std::string& root) {
    return TerminalSessionHost(helperBinary(), TerminalSessionHost::directoryFor(nullptr, helperTmp(root).c_str()));
  }

  // Until every pane's shell shows the prompt in the helper; each pane is looked at until it did.
  static bool promptsShown(TerminalSessionHost& host, const std::vector<Uuid>& panes, double seconds) {
    std::vector<Uuid> waiting = panes;
    return pollUntil(
        [&] {
          if (host.poll().size() < panes.size()) return false;
          waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                       [&](const Uuid& p) { return paneShows(host, p, "kavro-ready$"); }),
                        waiting.end());
          return waiting.empty();
        },
        seconds, 100'000);
  }

  static std::optional<std::string> foreground(TerminalSessionHost& host, const Uuid& pane) {
    std::map<Uuid, TerminalSessionHost::State> panes = host.poll();
    auto it = panes.find(pane);
    if (it == panes.end()) return std::nullopt;
    return it->second.foregroundCommand;
  }

  // A 50 MB text file, made once.
  std::string bigFile() {
    std::string path = harness_.tmp() + "/50mb.txt";
    if (access(path.c_str(), F_OK) == 0) return path;
    std::ofstream out(path);
    char line[128];
    for (long n = 0, size = 0; size < 50'000'000; ++n) {
      int len = std::snprintf(line, sizeof line, "%08ld the quick brown fox jumps over the lazy dog; 0123456789 abcdef\n",
                              n);
      out.write(line, len);
      size += len;
    }
    if (!out) fail("cannot write " + path);
    return path;
  }

  // Four tabs of 2 x 2 local shells, saved where the program looks for its workspace.
  std::vector<Uuid> writeSixteenPanes(const std::string& root) {
    using kavro::TerminalTabList;
    kavro::TerminalWorkspace workspace;
    std::vector<Uuid> panes;
    for (int t = 0; t < 4; ++t) {
      Uuid topLeft = Uuid::random(), topRight = Uuid::random(), bottomLeft = Uuid::random(),
           bottomRight = Uuid::random();
      workspace.list.appendTab(Uuid::random(), topLeft);
      workspace.list.splitPane(topLeft, TerminalTabList::Direction::right, topRight);
      workspace.list.splitPane(topLeft, TerminalTabList::Direction::down, bottomLeft);
      workspace.list.splitPane(topRight, TerminalTabList::Direction::down, bottomRight);
      for (const Uuid& p : {topLeft, topRight, bottomLeft, bottomRight}) {
        workspace.sessions[p] = kavro::TerminalWorkspace::Session{};
        panes.push_back(p);
      }
    }
    if (!workspace.isValid()) fail("the 16-pane workspace is not valid");
    kavro::TerminalWorkspaceStore store(root + "/data/" + kavro::kBundleIdentifier + "/workspace.json");
    if (store.save(workspace)) fail("cannot save the 16-pane workspace");
    return panes;
  }

  KavroHarness harness_;
  std::unique_ptr<ScreenBand> screen_;
};

struct Summary {
  double median, fastest, slowest;
};
Summary summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

void printSteps(const char* title, const StepTable& table) {
  if (table.order.empty()) return;
  std::printf("%s\n", title);
  for (const std::string& name : table.order) {
    Summary s = summarize(table.times.at(name));
    std::printf("  %-24s median %7.1f ms (%7.1f .. %7.1f) in %zu runs\n", name.c_str(), s.median, s.fastest, s.slowest,
                table.times.at(name).size());
  }
}

// The figures of one program.
struct Figures {
  Program program = thisBuild();
  std::vector<double> drawn, screen, helper, startCpu, quit, xdotool, quitCpu;
  int gone = 0;
  // The idle figures by case, in the order they came; the memory figures by name.
  std::vector<std::string> idleOrder;
  std::map<std::string, std::vector<double>> idleOwn, idleAll, idleHelper;
  std::vector<std::string> memoryOrder;
  std::map<std::string, std::vector<double>> memory;
  void addMemory(const std::string& name, double value) {
    if (value < 0) return;
    if (!memory.count(name)) memoryOrder.push_back(name);
    memory[name].push_back(value);
  }
  StepTable startSteps, quitSteps;
};

void printFigures(const Figures& f) {
  if (!f.screen.empty()) {
    Summary d = summarize(f.drawn), s = summarize(f.screen), h = summarize(f.helper);
    std::printf("start to window drawn: median %.1f ms (%.1f .. %.1f)\n", d.median, d.fastest, d.slowest);
    std::printf("start to prompt on screen: median %.1f ms (%.1f .. %.1f) over %zu runs, goal 800 ms: %s\n", s.median,
                s.fastest, s.slowest, f.screen.size(), s.median <= 800 ? "met" : "MISSED");
    std::printf("start to prompt in the helper's pane: median %.1f ms (%.1f .. %.1f)\n", h.median, h.fastest,
                h.slowest);
    std::printf("Kavro's processor time to the prompt on screen: median %.0f ms\n", summarize(f.startCpu).median);
  }
  if (!f.quit.empty()) {
    Summary q = summarize(f.quit), x = summarize(f.xdotool);
    std::printf("quit with 16 panes: median %.1f ms (%.1f .. %.1f) over %zu runs, of which xdotool %.1f ms; "
                "sessions gone in %d; goal 400 ms: %s\n",
                q.median, q.fastest, q.slowest, f.quit.size(), x.median, f.gone, q.median <= 400 ? "met" : "MISSED");
    std::printf("Kavro's processor time during the quit: median %.0f ms\n", summarize(f.quitCpu).median);
  }
  for (const std::string& name : f.idleOrder) {
    Summary own = summarize(f.idleOwn.at(name)), all = summarize(f.idleAll.at(name));
    Summary helper = summarize(f.idleHelper.at(name));
    std::printf("processor time over 10 s, %-20s median %5.1f %% of a core (%5.1f .. %5.1f), with its helper clients "
                "%5.1f %% (%5.1f .. %5.1f), the helper's processes %5.1f %% (%5.1f .. %5.1f) in %zu runs\n",
                (name + ":").c_str(), own.median, own.fastest, own.slowest, all.median, all.fastest, all.slowest,
                helper.median, helper.fastest, helper.slowest, f.idleOwn.at(name).size());
  }
  for (const std::string& name : f.memoryOrder) {
    Summary m = summarize(f.memory.at(name));
    std::printf("%-40s median %8.1f (%8.1f .. %8.1f) in %zu runs\n", (name + ":").c_str(), m.median, m.fastest,
                m.slowest, f.memory.at(name).size());
  }
  printSteps("steps of the start, from the process's start (until SIGTERM ends it):", f.startSteps);
  printSteps("steps of the quit, from the start of the key press:", f.quitSteps);
}

}  // namespace

int main(int argc, char** argv) {
  setProgramName("app_start");
  int runs = 10;
  bool starts = true, quits = true, idles = false, memories = false;
  std::vector<int> tabCounts = {1, 10, 100};
  std::vector<Figures> programs;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-n")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "-only")) {
      starts = !std::strcmp(argv[i + 1], "start");
      quits = !std::strcmp(argv[i + 1], "quit");
      idles = !std::strcmp(argv[i + 1], "idle");
      memories = !std::strcmp(argv[i + 1], "memory");
      if (!starts && !quits && !idles && !memories) fail("-only takes start, quit, idle or memory");
    }
    if (!std::strcmp(argv[i], "-tabs")) {
      tabCounts.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');)
        if (int count = std::atoi(n.c_str()); count > 0) tabCounts.push_back(count);
      // The count of one tab is where the file's cat is measured.
      if (std::find(tabCounts.begin(), tabCounts.end(), 1) == tabCounts.end()) tabCounts.insert(tabCounts.begin(), 1);
    }
    if (!std::strcmp(argv[i], "-kavro")) {
      programs.emplace_back();
      programs.back().program = parseProgram(argv[i + 1]);
    }
  }
  if (programs.empty()) programs.emplace_back();
  const size_t count = programs.size();

  Bench& bench = setUpBench<Bench>(programs, starts || quits);

  std::optional<Bench::StartRun> cold;
  if (starts || quits) cold = bench.start(-1, programs[0].program);
  if (cold)
    std::printf("cold start (empty shader cache): window drawn %7.1f ms, prompt in the helper's pane %7.1f ms, "
                "on screen %7.1f ms (Kavro's processor time by then %6.0f ms)\n",
                cold->drawnMs, cold->helperMs, cold->screenMs, cold->cpuMs);
  // Every program once more before the runs that count: the first start of a binary reads it from
  // the disk into the page cache.
  for (size_t p = 1; starts && p < count; ++p) (void)bench.start(-1 - int(p), programs[p].program);
  const int total = runs * int(count);
  for (int run = 0; run < (starts ? total : 0); ++run) {
    Figures& f = programs[size_t(run) % count];
    std::optional<Bench::StartRun> r = bench.start(run, f.program);
    if (!r) continue;
    std::printf("start %2d%s: window drawn %7.1f ms, prompt in the helper's pane %7.1f ms, on screen %7.1f ms "
                "(Kavro's processor time by then %6.0f ms)\n",
                run, count > 1 ? (" [" + std::to_string(run % int(count)) + "]").c_str() : "", r->drawnMs,
                r->helperMs, r->screenMs, r->cpuMs);
    std::fflush(stdout);
    f.drawn.push_back(r->drawnMs);
    f.startCpu.push_back(r->cpuMs);
    f.screen.push_back(r->screenMs);
    f.helper.push_back(r->helperMs);
    f.startSteps.add(r->steps);
  }
  for (int run = 0; run < (quits ? total : 0); ++run) {
    Figures& f = programs[size_t(run) % count];
    std::optional<Bench::QuitRun> r = bench.quit(run, f.program);
    if (!r) continue;
    std::printf("quit  %2d%s: 16 panes, Super-Q to exit %7.1f ms (xdotool %5.1f ms, Kavro's processor time %5.0f ms), "
                "sessions %s\n",
                run, count > 1 ? (" [" + std::to_string(run % int(count)) + "]").c_str() : "", r->quitMs,
                r->xdotoolMs, r->cpuMs, r->sessionsGone ? "gone" : "LEFT RUNNING");
    std::fflush(stdout);
    f.quit.push_back(r->quitMs);
    f.xdotool.push_back(r->xdotoolMs);
    f.quitCpu.push_back(r->cpuMs);
    f.gone += r->sessionsGone;
    f.quitSteps.add(r->steps);
  }
  // The GL driver compiles its programs into the shader cache on a program's first start, which
  // holds more memory and time than the starts after it: every program starts once (two tabs,
  // no file) before the runs that count.
  for (size_t p = 0; (idles || memories) && p < count; ++p) (void)bench.memory(-1 - int(p), programs[p].program, {2});
  for (int run = 0; run < (idles ? total : 0); ++run) {
    Figures& f = programs[size_t(run) % count];
    std::optional<Bench::IdleRun> r = bench.idle(run, f.program);
    if (!r) continue;
    for (const auto& [name, cpu] : r->cases) {
      std::printf("idle  %2d%s: %-20s %5.1f %% of a core (with its helper clients %5.1f %%; the helper's processes "
                  "%5.1f %%)\n",
                  run, count > 1 ? (" [" + std::to_string(run % int(count)) + "]").c_str() : "", (name + ":").c_str(),
                  cpu.own, cpu.withChildren, cpu.helper);
      if (!f.idleOwn.count(name)) f.idleOrder.push_back(name);
      f.idleOwn[name].push_back(cpu.own);
      f.idleAll[name].push_back(cpu.withChildren);
      f.idleHelper[name].push_back(cpu.helper);
    }
    std::fflush(stdout);
  }
  for (int run = 0; run < (memories ? total : 0); ++run) {
    Figures& f = programs[size_t(run) % count];
    std::optional<Bench::MemoryRun> r = bench.memory(run, f.program, tabCounts);
    if (!r) continue;
    const std::string tag = count > 1 ? " [" + std::to_string(run % int(count)) + "]" : "";
    std::printf("memory %2d%s: resident after start %6.1f MiB, after a 50 MB cat %6.1f MiB\n", run, tag.c_str(),
                r->started, r->afterCat);
    f.addMemory("resident after start, MiB", r->started);
    f.addMemory("resident after a 50 MB cat, MiB", r->afterCat);
    double one = -1;
    for (const Bench::MemoryRun::Tabs& t : r->tabs) {
      if (t.count == 1) one = t.resident;
      std::printf("memory %2d%s: %3d tabs: resident %6.1f MiB, first drawing %7.1f ms, every prompt %7.1f ms, "
                  "SIGTERM to exit %7.1f ms; the helper's %d processes %6.1f MiB PSS\n",
                  run, tag.c_str(), t.count, t.resident, t.drawnMs, t.promptsMs, t.quitMs, t.helperProcesses,
                  t.helperPss);
      const std::string n = std::to_string(t.count) + " tabs: ";
      f.addMemory(n + "resident, MiB", t.resident);
      if (t.count > 1 && one > 0) f.addMemory(n + "MiB a tab beyond the first", (t.resident - one) / (t.count - 1));
      f.addMemory(n + "first drawing, ms", t.drawnMs);
      f.addMemory(n + "every prompt, ms", t.promptsMs);
      f.addMemory(n + "SIGTERM to exit, ms", t.quitMs);
      f.addMemory(n + "the helper's processes, MiB PSS", t.helperPss);
      if (&t == &r->tabs.back()) {
        std::printf("memory %2d%s: %3d tabs: steps of the quit from SIGTERM:", run, tag.c_str(), t.count);
        for (const auto& [name, time] : t.quitSteps) std::printf(" %s %.0f", name.c_str(), time);
        std::printf(" (ms)\n");
      }
    }
    std::fflush(stdout);
  }
  setFailureCleanUp(nullptr);
  bench.tearDown();

  bool done = !starts || cold;
  for (size_t p = 0; p < count; ++p) {
    const Figures& f = programs[p];
    if (count > 1) std::printf("== program %zu: %s\n", p, f.program.name().c_str());
    printFigures(f);
    done = done && (!starts || f.screen.size() == size_t(runs)) &&
           (!quits || (f.quit.size() == size_t(runs) && f.gone == runs)) &&
           (!idles || (!f.idleOwn.empty() && f.idleOwn.begin()->second.size() == size_t(runs))) &&
           (!memories || (!f.memory.empty() && f.memory.begin()->second.size() == size_t(runs)));
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  return done ? 0 : 1;
}
