// window_throughput: what a user waits for when a program floods a pane of the real window.
//
//   window_throughput [-n RUNS] [-f] [-hide|-minimize] FILE...
//
// The optimised Kavro of this build, its helper beside it, on a private Xvfb display and session
// bus with private home, data and configuration folders (as app_start runs it). Its window is
// sized so that the pane has 120x40 cells; its shell is bash with a fixed prompt. For each file:
//   window  `cat FILE` typed at the pane's prompt, followed by a title (OSC 2) written after the
//           file; timed from the command's start (bash's $EPOCHREALTIME, written to a file just
//           before cat starts) until the window's title on the X server is that title, which it
//           is only once Kavro has parsed everything before it.
//   bare    `cat FILE` in a bare 120x40 pty set up as a pane's is (IUTF8), read 64 KiB at a time
//           until it ends; timed from the start of the process.
// The two alternate run by run, so that both see the same load. Each run prints its times and the
// processor time used in it by Kavro (split between its threads: "io" parses the helper's output,
// "renderer" builds the frames, the GL driver's threads (llvmpipe) draw them, the rest is the
// toolkit's main thread and others) and by the helper's server; then the median of each over the
// runs (default 5), the ratio window / bare of the medians, and Kavro's processor time per
// megabyte of input, per thread. The load average is printed before and after.
// With -f Kavro traces its frame steps (KAVRO_TRACE_KEYS) to a file of the benchmark's, and each run
// also prints the frames per second of the flood: drawn by the GL driver (committed), handed to the
// widget (shown), drawn by GTK into the window (snapshots), shown but replaced before GTK drew them
// (lost), and the GL driver's processor time per frame drawn. The trace costs a little: time with
// and without -f apart.
// With -hide the window is unmapped (hidden, as a minimised window is to the X server) once its
// pane has its size, for every run: with -f the frames it still draws are counted, and each run
// prints their number beside their rate. With -minimize a window manager (openbox) is started on
// the display instead and the window minimised through it, so that Kavro sees itself minimised.
// GSK_RENDERER, GDK_DEBUG, LIBGL_ALWAYS_SOFTWARE, LP_NUM_THREADS and MESA_SHADER_CACHE_DISABLE pass
// through to Kavro; KAVRO names another Kavro binary to time. Inputs come from vt_gen (ascii_scroll.vt, truecolor_dense.vt, unicode_mixed.vt).
//
// The helper's private directory is this build's, "/tmp/<bundle id>-<uid>": the benchmark stops
// when another Kavro holds its lock or a helper server answers on its socket.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "bench/kavro_harness.h"

namespace {

using namespace kavro_bench;
using kavro::TerminalSessionHost;
using kavro::Uuid;

constexpr unsigned kColumns = 120, kRows = 40;

// The Kavro binary timed: this build's, or the one KAVRO names (a copy of another build, with its
// kavro-vesk beside it and share/kavro beside its folder).
Program kavroProgram() {
  Program program = thisBuild();
  if (const char* other = std::getenv("KAVRO"); other && *other) program.path = other;
  return program;
}

double realtimeSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A /proc stat file's name (comm) and user + system time in milliseconds; none when it is gone.
std::optional<std::pair<std::string, double>> statOf(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::atof(f.c_str());
  return std::make_pair(text.substr(open + 1, close - open - 1), ticks * 1000.0 / double(sysconf(_SC_CLK_TCK)));
}

// The groups a thread's processor time is counted in, by the thread's name.
const char* threadGroup(const std::string& comm) {
  if (comm == "io" || comm.rfind("io-", 0) == 0) return "io";
  if (comm == "renderer") return "renderer";
  if (comm.rfind("llvmpipe", 0) == 0 || comm.rfind("gallium", 0) == 0 || comm.rfind("gdrv", 0) == 0) return "gl";
  return "other";
}
constexpr const char* kGroups[] = {"io", "renderer", "gl", "other"};

// Each thread's processor time, by thread id (threads come and go: each is counted by its own
// difference).
std::map<std::string, std::pair<std::string, double>> threadTimes(pid_t pid) {
  std::map<std::string, std::pair<std::string, double>> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (auto s = statOf(dir + "/" + e->d_name + "/stat")) out[e->d_name] = *s;
  }
  closedir(d);
  return out;
}

std::map<std::string, double> groupDifference(const std::map<std::string, std::pair<std::string, double>>& before,
                                              const std::map<std::string, std::pair<std::string, double>>& after) {
  std::map<std::string, double> out;
  for (const char* g : kGroups) out[g] = 0;
  for (const auto& [tid, now] : after) {
    auto it = before.find(tid);
    out[threadGroup(now.first)] += now.second - (it == before.end() ? 0 : it->second.second);
  }
  return out;
}

// cat FILE in a bare 120x40 pty with a pane's modes, read to its end; the wall time.
double bare(const std::string& file) {
  int master = -1;
  struct winsize ws = {kRows, kColumns, 0, 0};
  const Clock::time_point start = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) fail("forkpty");
  if (pid == 0) {
    struct termios tio;
    if (tcgetattr(STDIN_FILENO, &tio) == 0) {
      tio.c_iflag |= IUTF8;
      (void)tcsetattr(STDIN_FILENO, TCSANOW, &tio);
    }
    setenv("TERM", "xterm-256color", 1);
    execl("/bin/cat", "cat", file.c_str(), (char*)nullptr);
    _exit(127);
  }
  static char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = ms(Clock::now() - start);
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the bare cat failed");
  return took;
}

// The window's title as the X server has it (_NET_WM_NAME, else WM_NAME).
class Titles {
 public:
  explicit Titles(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) fail("cannot open display " + display);
    netName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  }
  ~Titles() { XCloseDisplay(display_); }
  Titles(const Titles&) = delete;
  Titles& operator=(const Titles&) = delete;

  std::string of(unsigned long window) {
    for (Atom property : {netName_, Atom(XA_WM_NAME)}) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success &&
          data) {
        std::string title(reinterpret_cast<char*>(data), items);
        XFree(data);
        if (!title.empty()) return title;
      }
    }
    return {};
  }

 private:
  Display* display_ = nullptr;
  Atom netName_ = 0, utf8_ = 0;
};

// Frame steps counted in a Kavro trace (lines "kavro-step NS POINT", NS on the monotonic clock).
struct Frames {
  int committed = 0, shown = 0, snapshots = 0, lost = 0;
};

// The frame steps of `trace` from `from` to `to` (steady clock): a frame handed to the widget and
// then replaced by the next before GTK drew the widget is lost, drawn for nothing.
Frames countFrames(const std::string& trace, Clock::time_point from, Clock::time_point to) {
  const auto ns = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  };
  const long long lo = ns(from), hi = ns(to);
  std::vector<std::pair<long long, std::string>> steps;
  std::istringstream in(readAll(trace));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string tag, point;
    long long t = 0;
    if (fields >> tag >> t >> point && tag == "kavro-step" && t >= lo && t <= hi) steps.emplace_back(t, point);
  }
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Frames f;
  bool unpainted = false;
  for (const auto& [t, point] : steps) {
    if (point == "renderer-frame-committed") {
      ++f.committed;
    } else if (point == "view-frame-shown") {
      ++f.shown;
      if (unpainted) ++f.lost;
      unpainted = true;
    } else if (point == "view-snapshot") {
      ++f.snapshots;
      unpainted = false;
    }
  }
  return f;
}

bool g_countFrames = false, g_hide = false, g_minimize = false;

struct Run {
  double windowMs = -1, kavroCpuMs = 0, helperCpuMs = 0;
  std::map<std::string, double> groups;
  Frames frames;
  double framesSeconds = 0;  // the span the frames were counted in
};

class Bench {
 public:
  void setUp() {
    harness_.setUp("window-throughput", 1920, 1200,
                   "PS1='kavro-ready$ '\nexport PS1\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n");
    titles_ = std::make_unique<Titles>(harness_.display());
    sizePane();
    if (g_hide) {
      if (!capture({"xdotool", "windowunmap", "--sync", windowId_})) fail("cannot unmap the window");
      waitIdle();
      std::printf("window hidden (unmapped)\n");
    }
    if (g_minimize) minimize();
  }

  void tearDown() {
    stopKavro();
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      waitpid(manager_, nullptr, 0);
      manager_ = -1;
    }
    titles_.reset();
    harness_.tearDown();
  }

  // One `cat FILE` in the window.
  Run window(const std::string& file, int serial) {
    const std::string stamp = harness_.tmp() + "/start-" + std::to_string(serial);
    const std::string title = "kavro-done-" + std::to_string(serial);
    // The file's own last line ends before the prompt comes back; the title is written after it.
    const std::string command = "echo $EPOCHREALTIME > " + stamp + "; cat " + file + "; printf '\\033]2;" + title +
                                "\\007'; clear";
    Run run;
    // Kavro writes to the trace with O_APPEND: emptied, the file takes this run's steps only.
    if (g_countFrames && truncate(trace().c_str(), 0) != 0 && errno != ENOENT) fail("cannot empty " + trace());
    const auto threadsBefore = threadTimes(pid_);
    const double kavroBefore = cpuMs(pid_), helperBefore = cpuMs(server_);
    const Clock::time_point sent = Clock::now();
    if (!sendLine(command)) fail("send-keys failed");
    bool seen = pollUntil([&] { return titles_->of(window_).find(title) != std::string::npos; }, 600, 1000);
    const double end = realtimeSeconds();
    const Clock::time_point ended = Clock::now();
    if (!seen) fail("the window's title did not become " + title + " within 600 s");
    const double began = std::atof(readAll(stamp).c_str());
    if (began <= 0) fail("no start stamp in " + stamp);
    run.windowMs = (end - began) * 1000.0;
    run.kavroCpuMs = cpuMs(pid_) - kavroBefore;
    run.helperCpuMs = cpuMs(server_) - helperBefore;
    run.groups = groupDifference(threadsBefore, threadTimes(pid_));
    if (g_countFrames) {
      run.frames = countFrames(trace(), sent, ended);
      run.framesSeconds = ms(ended - sent) / 1000.0;
    }
    // Until the prompt is back and both programs have settled, so that the next run starts alike.
    (void)pollUntil([&] { return paneShowsPrompt(); }, 60, 20'000);
    waitIdle();
    return run;
  }

 private:
  // A window manager on the benchmark's display, then the window minimised through it: until the
  // window's WM_STATE is Iconic and both programs have settled.
  void minimize() {
    manager_ = fork();
    if (manager_ < 0) fail("fork");
    if (manager_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto iconic = [&] {
      std::optional<std::string> state = capture({"xprop", "-id", windowId_, "WM_STATE"});
      return state && state->find("Iconic") != std::string::npos;
    };
    // The manager takes the window over once it runs; asked before that, the request goes nowhere.
    if (!pollUntil(
            [&] {
              (void)capture({"xdotool", "windowminimize", windowId_});
              return pollUntil(iconic, 0.5, 50'000);
            },
            30, 100'000))
      fail("the window did not become minimised within 30 s (is openbox installed?)");
    waitIdle();
    std::printf("window minimised by a window manager\n");
  }

  // Only a server its own Kavro started is killed: a failure before that (another Kavro of this
  // build found running) leaves that one's server alone.
  void stopKavro() {
    if (pid_ <= 0) return;
    harness_.quitBySignal(pid_);
    pid_ = -1;
    harness_.killServer();
  }

  // Kavro started afresh with its window's frame (kept in its defaults) width x height pixels;
  // the pane's size in cells once it has its prompt.
  std::pair<int, int> startKavro(int width, int height) {
    stopKavro();
    const std::string root = harness_.freshFolders(starts_++);
    if (mkdir((root + "/config/kavro").c_str(), 0700) != 0) fail("cannot make " + root + "/config/kavro");
    writeFile(root + "/config/kavro/defaults",
              "[Kavro]\nKavro.Terminals=" + std::to_string(width) + " " + std::to_string(height) + "\n");
    std::vector<std::string> extra;
    if (g_countFrames) extra.push_back("KAVRO_TRACE_KEYS=" + trace());
    pid_ = harness_.spawnKavro(root, kavroProgram(), extra);
    std::optional<Uuid> pane = harness_.firstPane(60);
    if (!pane) fail("no pane in the helper within 60 s; the program said:\n" + readAll(root + "/out"));
    pane_ = *pane;
    if (!pollUntil([&] { return paneShowsPrompt(); }, 60, 20'000)) fail("no prompt in the pane within 60 s");
    auto pid = harness_.host().run({"display-message", "-p", "#{pid}"});
    if (!pid.ok() || pid.value->status != 0) fail("cannot ask the helper its pid");
    server_ = pid_t(std::atoi(pid.value->output.c_str()));
    if (!pollUntil([&] { return !(windowId_ = harness_.kavroWindow(pid_)).empty(); }, 30, 20'000)) fail("no window");
    window_ = std::strtoul(windowId_.c_str(), nullptr, 10);
    return paneSize();
  }

  std::pair<int, int> paneSize() { return harness_.paneSize(pane_); }

  std::string trace() const { return harness_.tmp() + "/frames.trace"; }

  // Kavro is started again until its pane has 120x40 cells: the cell size comes from two sizes.
  void sizePane() {
    int width = 1000, height = 700;
    std::pair<int, int> a = startKavro(width, height);
    std::pair<int, int> b = startKavro(width + 300, height + 300);
    if (b.first <= a.first || b.second <= a.second) fail("the pane does not grow with the window");
    const double cellWidth = 300.0 / (b.first - a.first), cellHeight = 300.0 / (b.second - a.second);
    width = int(width + (int(kColumns) - a.first + 0.5) * cellWidth);
    height = int(height + (int(kRows) - a.second + 0.5) * cellHeight);
    std::pair<int, int> now;
    for (int attempt = 0; attempt < 6; ++attempt) {
      now = startKavro(width, height);
      if (now.first == int(kColumns) && now.second == int(kRows)) {
        std::printf("window %dx%d pixels, pane %dx%d cells\n", width, height, now.first, now.second);
        waitIdle();
        return;
      }
      width += int((int(kColumns) - now.first) * cellWidth);
      height += int((int(kRows) - now.second) * cellHeight);
    }
    fail("cannot size the pane to 120x40 (it is " + std::to_string(now.first) + "x" + std::to_string(now.second) + ")");
  }

  bool sendLine(const std::string& line) {
    TerminalSessionHost& host = harness_.host();
    auto r = host.run({"send-keys", "-t", TerminalSessionHost::paneTarget(pane_), "-l", line});
    if (!r.ok() || r.value->status != 0) return false;
    r = host.run({"send-keys", "-t", TerminalSessionHost::paneTarget(pane_), "Enter"});
    return r.ok() && r.value->status == 0;
  }

  bool paneShowsPrompt() { return harness_.paneShowsPrompt(pane_, "kavro-ready$"); }

  // Until Kavro and the helper have used no processor time for 300 ms.
  void waitIdle() {
    double last = cpuMs(pid_) + cpuMs(server_);
    int quiet = 0;
    (void)pollUntil(
        [&] {
          double now = cpuMs(pid_) + cpuMs(server_);
          quiet = now == last ? quiet + 1 : 0;
          last = now;
          return quiet >= 3;
        },
        30, 100'000);
  }

  KavroHarness harness_;
  std::unique_ptr<Titles> titles_;
  pid_t pid_ = -1, server_ = -1, manager_ = -1;
  Uuid pane_;
  std::string windowId_;
  unsigned long window_ = 0;
  int starts_ = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  setProgramName("window_throughput");
  int runs = 5;
  int first = 1;
  if (argc > first + 1 && std::strcmp(argv[first], "-n") == 0) {
    runs = std::max(1, std::atoi(argv[first + 1]));
    first += 2;
  }
  if (argc > first && std::strcmp(argv[first], "-f") == 0) {
    g_countFrames = true;
    ++first;
  }
  if (argc > first && std::strcmp(argv[first], "-hide") == 0) {
    g_hide = true;
    ++first;
  } else if (argc > first && std::strcmp(argv[first], "-minimize") == 0) {
    g_minimize = true;
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: window_throughput [-n RUNS] [-f] [-hide|-minimize] FILE...\n");
    return 2;
  }
  installInterruptHandlers();
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> files;
  for (int i = first; i < argc; ++i) {
    char real[PATH_MAX];
    if (!realpath(argv[i], real)) fail(std::string("no such file: ") + argv[i]);
    files.push_back(real);
  }

  std::printf("load average before: %s\nKavro: %s\n", loadAverage().c_str(), kavroProgram().path.c_str());
  static Bench bench;
  setFailureCleanUp([] { bench.tearDown(); });
  bench.setUp();
  int serial = 0;
  // A first cat of each file before the runs that count: it reads the file into the page cache and
  // fills the history to its limit, as it is for every run after it.
  for (const std::string& file : files) (void)bench.window(file, serial++);

  for (const std::string& file : files) {
    struct stat st{};
    stat(file.c_str(), &st);
    const double megabytes = double(st.st_size) / (1024.0 * 1024.0);
    std::vector<double> bareMs, windowMs, kavroCpu, helperCpu;
    std::map<std::string, std::vector<double>> groups;
    for (int r = 0; r < runs; ++r) {
      const double b = bare(file);
      Run w = bench.window(file, serial++);
      bareMs.push_back(b);
      windowMs.push_back(w.windowMs);
      kavroCpu.push_back(w.kavroCpuMs);
      helperCpu.push_back(w.helperCpuMs);
      std::string split;
      for (const char* g : kGroups) {
        groups[g].push_back(w.groups[g]);
        split += std::string(" ") + g + " " + std::to_string(int(w.groups[g]));
      }
      std::printf("%s run %d: bare %.0f ms, window %.0f ms (%.2fx); cpu s: Kavro %.2f (%s ), helper %.2f\n",
                  file.c_str(), r, b, w.windowMs, w.windowMs / b, w.kavroCpuMs / 1000, split.c_str() + 1,
                  w.helperCpuMs / 1000);
      if (g_countFrames) {
        const Frames& f = w.frames;
        const double s = w.framesSeconds > 0 ? w.framesSeconds : 1;
        std::printf("  frames/s: committed %.1f, shown %.1f, snapshots %.1f, lost %.1f; gl ms per frame committed %.2f; "
                    "frames in the run: committed %d, shown %d, snapshots %d\n",
                    f.committed / s, f.shown / s, f.snapshots / s, f.lost / s,
                    f.committed ? w.groups["gl"] / f.committed : 0.0, f.committed, f.shown, f.snapshots);
      }
      std::fflush(stdout);
    }
    const double mb = median(bareMs), mw = median(windowMs);
    std::printf("%s (%.0f MB): median of %d: bare %.0f ms, window %.0f ms, %.2fx; cpu s: Kavro %.2f, helper %.2f\n",
                file.c_str(), megabytes, runs, mb, mw, mw / mb, median(kavroCpu) / 1000, median(helperCpu) / 1000);
    std::printf("  Kavro's cpu ms per MB: total %.1f", median(kavroCpu) / megabytes);
    for (const char* g : kGroups) std::printf(", %s %.1f", g, median(groups[g]) / megabytes);
    std::printf("; helper %.1f\n", median(helperCpu) / megabytes);
    std::fflush(stdout);
  }
  setFailureCleanUp(nullptr);
  bench.tearDown();
  std::printf("load average after: %s\n", loadAverage().c_str());
  return 0;
}
