// app_start: how long a user waits for Kavro to start and to quit.
//
//   app_start [-n RUNS] [-only start|quit] [-kavro '[NAME=VALUE ...] PROGRAM']...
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

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "Kavro/support/bundle.h"
#include "Kavro/workspace/workspace_store.h"
#include "bench/kavro_harness.h"

namespace {

using namespace kavro_bench;
using kavro::TerminalSessionHost;
using kavro::Uuid;

// The top band of the X server's screen, where the window's first rows lie: whether anything is
// drawn there yet (the screen starts black) and whether the prompt's magenta is. Reading the whole
// screen every few milliseconds would keep the X server busy enough to slow the program's drawing.
// The band comes through shared memory: read through the X socket, its 1.5 MB every 5 ms took
// about half a core from the two the program is measured on.
class Screen {
 public:
  static constexpr int kBand = 240;

  explicit Screen(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) fail("cannot open display " + display);
    root_ = DefaultRootWindow(display_);
    width_ = DisplayWidth(display_, DefaultScreen(display_));
    if (!XShmQueryExtension(display_)) fail("the X server has no shared-memory images");
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), unsigned(DefaultDepth(display_, screen)),
                             ZPixmap, nullptr, &shm_, unsigned(width_), kBand);
    if (!image_) fail("cannot make a shared-memory image");
    shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * kBand, IPC_CREAT | 0600);
    if (shm_.shmid < 0) fail("no shared memory for the screen's band");
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    if (image_->data == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &shm_)) fail("cannot share the band");
    XSync(display_, False);
    // Gone once both ends have let go, also when the benchmark is cut short.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }
  ~Screen() {
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  struct Look {
    bool drawn = false, prompt = false;
  };
  Look look() {
    Look out;
    if (!XShmGetImage(display_, root_, image_, 0, 0, AllPlanes)) return out;
    XImage* image = image_;
    if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->blue_mask != 0xff)
      fail("the screen's pixel format is not 32-bit RGB");
    for (int y = 0; y < kBand && !out.prompt; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytes_per_line);
      for (int x = 0; x < width_; ++x) {
        uint32_t p = row[x] & 0xffffff;
        out.drawn |= p != 0;
        if ((p >> 16) >= 0xf0 && ((p >> 8) & 0xff) <= 0x20 && (p & 0xff) >= 0xf0) {
          out.prompt = true;
          break;
        }
      }
    }
    return out;
  }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
};

// The steps a traced Kavro wrote ("kavro-step <monotonic ns> <name>"), in ms from `origin`, the
// first of each name at or after it.
using Steps = std::vector<std::pair<std::string, double>>;
Steps readSteps(const std::string& path, Clock::time_point origin) {
  std::ifstream in(path);
  Steps steps;
  const long long originNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch()).count();
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag, name;
    long long ns = 0;
    if (!(words >> tag >> ns >> name) || tag != "kavro-step" || ns < originNs) continue;
    if (std::none_of(steps.begin(), steps.end(), [&](const auto& s) { return s.first == name; }))
      steps.emplace_back(name, double(ns - originNs) / 1e6);
  }
  return steps;
}

// Each step's times over the runs, in the order the steps first came.
struct StepTable {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> times;
  void add(const Steps& steps) {
    for (const auto& [name, time] : steps) {
      if (!times.count(name)) order.push_back(name);
      times[name].push_back(time);
    }
  }
};

class Bench {
 public:
  void setUp() {
    harness_.setUp("app-start", 1600, 1000,
                   "PS1='\\[\\e[48;2;255;0;255m\\]kavro-ready\\[\\e[0m\\]$ '\nexport PS1\n");
    screen_ = std::make_unique<Screen>(harness_.display());
  }

  void tearDown() { harness_.tearDown(); }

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
    std::optional<Uuid> pane;
    // The screen is looked at every 5 ms, the helper (a process per look) every 20 ms.
    int turn = 0;
    bool ok = pollUntil(
        [&] {
          if (result.screenMs < 0) {
            Screen::Look look = screen_->look();
            double now = ms(Clock::now() - began);
            if (result.drawnMs < 0 && look.drawn) result.drawnMs = now;
            if (look.prompt) {
              result.screenMs = now;
              result.cpuMs = cpuMs(pid);
            }
          }
          if (result.helperMs < 0 && turn++ % 4 == 0) {
            if (!pane) {
              std::map<Uuid, TerminalSessionHost::State> panes = host_.poll();
              if (!panes.empty()) pane = panes.begin()->first;
            }
            if (pane && paneShowsPrompt(*pane)) result.helperMs = ms(Clock::now() - began);
          }
          return result.screenMs >= 0 && result.helperMs >= 0;
        },
        60, 5000);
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
          std::map<Uuid, TerminalSessionHost::State> live = host_.poll();
          if (live.size() < panes.size()) return false;
          for (const Uuid& p : panes)
            if (!paneShowsPrompt(p)) return false;
          return attachedClients() >= panes.size();
        },
        60, 20'000);
    std::string window;
    if (ready) ready = pollUntil([&] { return !(window = kavroWindow(pid)).empty(); }, 30, 20'000);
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
    std::map<Uuid, TerminalSessionHost::State> left = host_.poll();
    result.sessionsGone = std::none_of(panes.begin(), panes.end(), [&](const Uuid& p) { return left.count(p); });
    killServer();
    return result;
  }

 private:
  std::string freshFolders(int run) { return harness_.freshFolders(run); }
  pid_t spawnKavro(const std::string& root, const Program& program) {
    return harness_.spawnKavro(root, program, {"KAVRO_TRACE_STEPS=1"});
  }
  bool quitBySignal(pid_t pid) { return harness_.quitBySignal(pid); }
  void killServer() { harness_.killServer(); }
  bool paneShowsPrompt(const Uuid& pane) { return harness_.paneShowsPrompt(pane, "kavro-ready$"); }
  std::string kavroWindow(pid_t pid) { return harness_.kavroWindow(pid); }

  size_t attachedClients() {
    auto r = host_.run({"list-clients", "-F", "#{session_name}"});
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
  TerminalSessionHost& host_ = harness_.host();
  std::unique_ptr<Screen> screen_;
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
  printSteps("steps of the start, from the process's start (until SIGTERM ends it):", f.startSteps);
  printSteps("steps of the quit, from the start of the key press:", f.quitSteps);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool starts = true, quits = true;
  std::vector<Figures> programs;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-n")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "-only")) {
      starts = !std::strcmp(argv[i + 1], "start");
      quits = !std::strcmp(argv[i + 1], "quit");
      if (!starts && !quits) fail("-only takes start or quit");
    }
    if (!std::strcmp(argv[i], "-kavro")) {
      programs.emplace_back();
      programs.back().program = parseProgram(argv[i + 1]);
    }
  }
  if (programs.empty()) programs.emplace_back();
  const size_t count = programs.size();

  setProgramName("app_start");
  installInterruptHandlers();
  Bench bench;
  bench.setUp();
  std::printf("load average before: %s\n", loadAverage().c_str());
  if (count > 1)
    for (size_t p = 0; p < count; ++p) std::printf("program %zu: %s\n", p, programs[p].program.name().c_str());

  std::optional<Bench::StartRun> cold = bench.start(-1, programs[0].program);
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
  bench.tearDown();

  bool done = !starts || cold;
  for (size_t p = 0; p < count; ++p) {
    const Figures& f = programs[p];
    if (count > 1) std::printf("== program %zu: %s\n", p, f.program.name().c_str());
    printFigures(f);
    done = done && (!starts || f.screen.size() == size_t(runs)) &&
           (!quits || (f.quit.size() == size_t(runs) && f.gone == runs));
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  return done ? 0 : 1;
}
