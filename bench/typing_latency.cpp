// typing_latency: how long a typed key takes to reach the screen in the real Kavro window.
//
//   typing_latency [-n SAMPLES] [-rounds ROUNDS] [-renderer auto|gl|cairo|both|all]
//                  [-kavro '[NAME=VALUE ...] PROGRAM']... [-trace] [-samples FILE]
//
// The optimised Kavro of this build (or each -kavro, a program or a build folder; name this build
// too to compare it with another), its helper beside it, on a private Xvfb
// display and session bus with private home, data and configuration folders. Its window is sized
// so that the pane has 120x40 cells, and `cat` runs in the pane (inside the helper, as every pane's
// program does), so that the pane's terminal echoes what is typed. A row of magenta cells printed
// above `cat`'s line shows where the cells lie and how large they are.
// A sample is one key press made in the X server (XTest) to the focused window, timed from just
// before the press until the pixels of the cell the key changes differ, read from the X server
// (XGetImage of that one cell, every 0.1 ms). The keys alternate between "a", which must show the
// letter in the cell, and BackSpace, which must take it away again, so that the cursor stays in
// one place; the cursor's blink never draws the letter and never shows in the cell while the
// letter is there, so it cannot end a sample early. Between samples a pause of 40 to 90 ms lets
// everything settle and moves the press around the frame clock's phase. A key not seen within 3 s
// is counted apart, not timed; the cell's settled state then says which key comes next.
// The configurations for each program: "auto", the window as Kavro sets it up (on a software GL
// driver it composes with GTK's cairo renderer and keeps GDK's GL for the tab animation); "gl",
// GTK's GL renderer (GSK_RENDERER=gl); "cairo", GTK's cairo renderer without GDK's GL
// (GDK_DEBUG=gl-disable). "both" is gl and cairo, "all" (the default) all three. They alternate
// round by round (a fresh start of Kavro each round), so that all see the same
// load. Printed: each round's median, then per configuration the minimum, median, 95th percentile
// and maximum over all its samples, Kavro's processor time per second of the sampling, and the load
// average before and after. SAMPLES (default 200) are each configuration's over ROUNDS (default 10).
// LIBGL_ALWAYS_SOFTWARE, LP_NUM_THREADS and MESA_SHADER_CACHE_DISABLE pass through, and
// GSK_RENDERER to the configurations that do not set it.
// With -trace, Kavro and its helper write the points each key passes (KAVRO_TRACE_KEYS): per
// configuration, the median time from the press to the first time each point is passed within the
// sample after the point before it on the key's way, and in how many samples it was. With -samples
// (which traces too), FILE gets a line for each sample: the configuration, the program, the sample's
// time ("total=MS") and each point's time from the press ("POINT=MS"), for the spread a median hides.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/kavro_harness.h"

namespace {

using namespace kavro_bench;
using kavro::TerminalSessionHost;
using kavro::Uuid;

constexpr int kColumns = 120, kRows = 40;
constexpr int kMarkerCells = 10;

using FakeKeyEvent = int (*)(Display*, unsigned, Bool, unsigned long);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Reads pixels from the X server's screen, where Kavro's window lies.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) fail("cannot open display " + display);
    root_ = DefaultRootWindow(display_);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    fakeKey_ = xtst ? reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    if (!fakeKey_) fail("no XTest (libXtst.so.6)");
  }
  ~ScreenReader() { XCloseDisplay(display_); }
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // The pixels of a part of the screen, 32-bit RGB rows one after the other; empty on failure.
  std::vector<uint32_t> read(const Rect& r) {
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display_, root_, r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap);
    if (!image) return out;
    if (image->bits_per_pixel != 32) fail("the screen's pixel format is not 32-bit");
    out.resize(size_t(r.width) * size_t(r.height));
    for (int y = 0; y < r.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
      for (int x = 0; x < r.width; ++x) out[size_t(y) * size_t(r.width) + size_t(x)] = row[x] & 0xffffff;
    }
    XDestroyImage(image);
    return out;
  }

  // The box of magenta pixels in a part of the screen, when there are any.
  std::optional<Rect> magenta(const Rect& area) {
    std::vector<uint32_t> pixels = read(area);
    int left = area.width, top = area.height, right = -1, bottom = -1;
    for (int y = 0; y < area.height && !pixels.empty(); ++y)
      for (int x = 0; x < area.width; ++x) {
        uint32_t p = pixels[size_t(y) * size_t(area.width) + size_t(x)];
        if ((p >> 16) >= 0xf0 && ((p >> 8) & 0xff) <= 0x20 && (p & 0xff) >= 0xf0) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    if (right < 0) return std::nullopt;
    return Rect{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
  }

  // The window's place on the screen.
  Rect windowRect(unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, window, &a)) fail("cannot read the window's attributes");
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
    return Rect{x, y, a.width, a.height};
  }

  void focus(unsigned long window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  unsigned keycode(KeySym sym) { return XKeysymToKeycode(display_, sym); }
  void key(unsigned code, bool press) {
    fakeKey_(display_, code, press ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  FakeKeyEvent fakeKey_ = nullptr;
};

struct Configuration {
  Program program;
  std::string renderer = "auto";
  std::vector<double> samples;
  std::vector<double> roundMedians;
  // Each trace point's times from the press, in the order the points first came.
  std::vector<std::string> points;
  std::map<std::string, std::vector<double>> pointTimes;
  double cpuMs = 0, sampledMs = 0;
  int missed = 0;
  std::string name() const { return renderer + ", " + program.name(); }
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  double at = q * double(v.size() - 1);
  size_t low = size_t(std::floor(at));
  size_t high = std::min(v.size() - 1, low + 1);
  return v[low] + (v[high] - v[low]) * (at - double(low));
}

// The trace points on a key's way to the screen, each after the point it follows.
const std::vector<std::pair<std::string, const char*>> kKeyWay = {
    {"view-key-event", nullptr},
    {"view-key-pressed", nullptr},
    {"io-input-written", "view-key-pressed"},
    {"helper-key-read", "io-input-written"},
    {"helper-key-to-pane", "helper-key-read"},
    {"helper-pane-output", "helper-key-to-pane"},
    {"helper-output-written", "helper-pane-output"},
    {"io-output-read", "helper-output-written"},
    {"io-output-parsed", "io-output-read"},
    {"renderer-woken", "io-output-read"},
    {"renderer-frame-update", "io-output-parsed"},
    {"renderer-frame-updated", "renderer-frame-update"},
    {"renderer-frame-committed", "renderer-frame-updated"},
    {"renderer-frame-finished", "renderer-frame-committed"},
    {"view-frame-taken", "renderer-frame-committed"},
    {"view-frame-copied", "view-frame-taken"},
    {"renderer-frame-drawn", "renderer-frame-updated"},
    {"view-frame-handed", "view-frame-copied"},
    {"view-frame-shown", "view-frame-handed"},
    {"view-snapshot", "view-frame-shown"},
    {"view-frame-rendered", "view-snapshot"},
    {"view-frame-painted", "view-snapshot"},
};

long long nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class Bench {
 public:
  Bench(bool trace, std::string samplesFile) : trace_(trace), samplesFile_(std::move(samplesFile)) {}

  void setUp() {
    harness_.setUp("typing-latency", 1920, 1200,
                   "PS1='kavro-ready$ '\nexport PS1\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n");
    screen_ = std::make_unique<ScreenReader>(harness_.display());
  }
  void tearDown() {
    stop();
    screen_.reset();
    harness_.tearDown();
  }

  // The window's size for a 120x40 pane: from the pane's size and the cells' size at a first guess.
  void sizeWindow(const Configuration& c) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      start(c);
      std::pair<int, int> cells = paneSize();
      const Rect cell = cellSize_;
      stop();
      if (cells.first == kColumns && cells.second == kRows) {
        std::printf("window %dx%d pixels, pane %dx%d cells of %dx%d pixels\n", width_, height_, cells.first,
                    cells.second, cell.width, cell.height);
        return;
      }
      width_ += (kColumns - cells.first) * cell.width;
      height_ += (kRows - cells.second) * cell.height;
    }
    fail("cannot size the pane to 120x40 cells");
  }

  // One round of `count` samples of a configuration, on a fresh start.
  void round(Configuration& c, int count, std::mt19937& random) {
    start(c);
    const unsigned letter = screen_->keycode(XK_a), erase = screen_->keycode(XK_BackSpace);
    // The letter's look in the cell, from one press that is not timed.
    screen_->key(letter, true);
    screen_->key(letter, false);
    std::vector<uint32_t> before = screen_->read(cell_);
    if (!pollUntil([&] { return screen_->read(cell_) != before; }, 10, 200)) fail("no echo of the first key");
    g_usleep(300'000);
    const std::vector<uint32_t> shown = screen_->read(cell_);
    screen_->key(erase, true);
    screen_->key(erase, false);
    if (!pollUntil([&] { return screen_->read(cell_) != shown; }, 10, 200)) fail("no echo of the first BackSpace");
    g_usleep(100'000);

    std::uniform_int_distribution<int> pause(40'000, 90'000);
    std::vector<double> times;
    std::vector<std::pair<long long, long long>> spans;
    const double cpuBefore = cpuMs(pid_);
    const Clock::time_point began = Clock::now();
    bool letterShown = false;
    for (int i = 0; i < count; ++i) {
      const bool typing = !letterShown;
      const Clock::time_point pressed = Clock::now();
      screen_->key(typing ? letter : erase, true);
      bool seen = pollUntil(
          [&] {
            bool isLetter = screen_->read(cell_) == shown;
            return typing ? isLetter : !isLetter;
          },
          3, 100);
      const double latency = ms(Clock::now() - pressed);
      screen_->key(typing ? letter : erase, false);
      if (seen) {
        times.push_back(latency);
        spans.emplace_back(nanoseconds(pressed), nanoseconds(pressed) + (long long)(latency * 1e6));
        letterShown = typing;
      } else {
        // Not counted. The late echo may still come: once the cell has settled, what it shows
        // says which key comes next, so that no later sample ends on this one's echo.
        if (++c.missed > 20) fail("more than 20 keys not seen within 3 s");
        --i;
        std::vector<uint32_t> last = screen_->read(cell_);
        int same = 0;
        (void)pollUntil(
            [&] {
              std::vector<uint32_t> now = screen_->read(cell_);
              same = now == last ? same + 1 : 0;
              last = std::move(now);
              return same >= 5;
            },
            10, 100'000);
        letterShown = last == shown;
      }
      g_usleep(guint(pause(random)));
    }
    c.cpuMs += cpuMs(pid_) - cpuBefore;
    c.sampledMs += ms(Clock::now() - began);
    stop();
    if (trace_) addTrace(c, spans);
    c.samples.insert(c.samples.end(), times.begin(), times.end());
    c.roundMedians.push_back(percentile(times, 0.5));
  }

 private:
  // The first time each point was passed within each sample, from its press.
  void addTrace(Configuration& c, const std::vector<std::pair<long long, long long>>& spans) {
    std::vector<std::pair<long long, std::string>> lines;
    std::ifstream in(traceFile_);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string tag, name;
      long long ns = 0;
      if (words >> tag >> ns >> name && tag == "kavro-step") lines.emplace_back(ns, name);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [from, to] : spans) {
      // Each point is looked for from the time its predecessor on the key's way was passed: a
      // frame drawn for something else before the echo came back is not the echo's.
      std::map<std::string, long long> at;
      for (const auto& [point, after] : kKeyWay) {
        long long since = from;
        if (after) {
          auto known = at.find(after);
          if (known == at.end()) continue;
          since = known->second;
        }
        auto it = std::find_if(std::lower_bound(lines.begin(), lines.end(), std::make_pair(since, std::string())),
                               lines.end(), [&](const auto& l) { return l.second == point || l.first > to; });
        if (it == lines.end() || it->first > to) continue;
        at[point] = it->first;
        if (!c.pointTimes.count(point)) c.points.push_back(point);
        c.pointTimes[point].push_back(double(it->first - from) / 1e6);
      }
      if (!samplesFile_.empty()) {
        if (FILE* f = std::fopen(samplesFile_.c_str(), "a")) {
          std::fprintf(f, "%s %s total=%.3f", c.renderer.c_str(), c.program.name().c_str(), double(to - from) / 1e6);
          for (const auto& [point, after] : kKeyWay)
            if (auto p = at.find(point); p != at.end()) std::fprintf(f, " %s=%.3f", point.c_str(), double(p->second - from) / 1e6);
          std::fprintf(f, "\n");
          std::fclose(f);
        }
      }
    }
  }

  void start(const Configuration& c) {
    stop();
    const std::string root = harness_.freshFolders(starts_++);
    if (mkdir((root + "/config/kavro").c_str(), 0700) != 0) fail("cannot make " + root + "/config/kavro");
    writeFile(root + "/config/kavro/defaults",
              "[Kavro]\nKavro.Terminals=" + std::to_string(width_) + " " + std::to_string(height_) + "\n");
    std::vector<std::string> extra;
    if (c.renderer == "cairo") extra.push_back("GDK_DEBUG=gl-disable");
    if (c.renderer == "gl") extra.push_back("GSK_RENDERER=gl");
    if (trace_) {
      traceFile_ = root + "/keys.trace";
      extra.push_back("KAVRO_TRACE_KEYS=" + traceFile_);
    }
    pid_ = harness_.spawnKavro(root, c.program, extra);
    std::optional<Uuid> pane = harness_.firstPane(60);
    if (!pane) fail("no pane in the helper within 60 s; the program said:\n" + readAll(root + "/out"));
    pane_ = *pane;
    if (!pollUntil([&] { return harness_.paneShowsPrompt(pane_, "kavro-ready$"); }, 60, 20'000))
      fail("no prompt in the pane within 60 s");
    std::string window;
    if (!pollUntil([&] { return !(window = harness_.kavroWindow(pid_)).empty(); }, 30, 20'000)) fail("no window");
    window_ = std::strtoul(window.c_str(), nullptr, 10);

    // A row of magenta cells, then `cat` on the line below it, at the pane's left edge.
    const std::string target = TerminalSessionHost::paneTarget(pane_);
    auto r = harness_.host().run(
        {"send-keys", "-t", target, "-l",
         "clear; printf '\\033[48;2;255;0;255m%" + std::to_string(kMarkerCells) + "s\\033[0m\\n' ''; cat"});
    if (r.ok() && r.value->status == 0) r = harness_.host().run({"send-keys", "-t", target, "Enter"});
    if (!r.ok() || r.value->status != 0) fail("send-keys failed");
    if (!pollUntil(
            [&] {
              auto c = harness_.host().run({"display-message", "-p", "-t", target, "#{pane_current_command}"});
              return c.ok() && c.value->status == 0 && c.value->output.rfind("cat", 0) == 0;
            },
            30, 20'000))
      fail("cat did not start in the pane");
    screen_->focus(window_);

    // The marker's box, once it has stayed the same for 200 ms.
    const Rect area = screen_->windowRect(window_);
    std::optional<Rect> marker, last;
    int same = 0;
    if (!pollUntil(
            [&] {
              marker = screen_->magenta(area);
              same = marker && last && std::memcmp(&*marker, &*last, sizeof(Rect)) == 0 ? same + 1 : 0;
              last = marker;
              return same >= 4;
            },
            30, 50'000))
      fail("the magenta row did not show");
    const int width = marker->width / kMarkerCells;
    // One pixel in from every edge: a neighbour's glyph or the cursor beside it may touch the edge.
    cell_ = Rect{marker->x + 1, marker->y + marker->height + 1, width - 2, marker->height - 2};
    cellSize_ = Rect{0, 0, width, marker->height};
    // The cursor drawn where `cat` reads, before the first key.
    g_usleep(200'000);
  }

  void stop() {
    if (pid_ > 0) harness_.quitBySignal(pid_);
    pid_ = -1;
    harness_.killServer();
  }

  std::pair<int, int> paneSize() { return harness_.paneSize(pane_); }

  const bool trace_;
  const std::string samplesFile_;
  std::string traceFile_;
  KavroHarness harness_;
  std::unique_ptr<ScreenReader> screen_;
  pid_t pid_ = -1;
  Uuid pane_;
  unsigned long window_ = 0;
  Rect cell_, cellSize_;
  int width_ = 1000, height_ = 700;
  int starts_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  setProgramName("typing_latency");
  int samples = 200, rounds = 10;
  std::string renderers = "all";
  std::vector<Program> programs;
  bool trace = false;
  std::string samplesFile;
  for (int i = 1; i < argc; i += 2) {
    if (!std::strcmp(argv[i], "-trace")) {
      trace = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) fail(std::string("option without a value: ") + argv[i]);
    if (!std::strcmp(argv[i], "-n")) samples = std::max(2, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-renderer")) renderers = argv[i + 1];
    else if (!std::strcmp(argv[i], "-kavro")) programs.push_back(parseProgram(argv[i + 1]));
    else if (!std::strcmp(argv[i], "-samples")) samplesFile = argv[i + 1];
    else fail(std::string("unknown option ") + argv[i]);
  }
  std::vector<std::string> chosen;
  if (renderers == "all") chosen = {"auto", "gl", "cairo"};
  else if (renderers == "both") chosen = {"gl", "cairo"};
  else if (renderers == "auto" || renderers == "gl" || renderers == "cairo") chosen = {renderers};
  else fail("-renderer takes auto, gl, cairo, both or all");
  if (programs.empty()) programs.push_back(thisBuild());
  std::vector<Configuration> configurations;
  for (const Program& p : programs)
    for (const std::string& renderer : chosen) {
      configurations.emplace_back();
      configurations.back().program = p;
      configurations.back().renderer = renderer;
    }

  installInterruptHandlers();
  // A failure tears the set-up down too: its session bus would outlive the run.
  static Bench bench(trace || !samplesFile.empty(), samplesFile);
  setFailureCleanUp([] { bench.tearDown(); });
  bench.setUp();
  std::printf("load average before: %s\n", loadAverage().c_str());
  bench.sizeWindow(configurations.front());
  std::mt19937 random(12345);
  const int perRound = std::max(2, samples / rounds);
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < configurations.size(); ++i) {
      Configuration& c = configurations[i];
      bench.round(c, perRound, random);
      std::printf("round %2d [%zu]: median %6.2f ms over %d keys\n", r, i, c.roundMedians.back(), perRound);
      std::fflush(stdout);
    }
  setFailureCleanUp(nullptr);
  bench.tearDown();

  bool complete = true;
  for (size_t i = 0; i < configurations.size(); ++i) {
    const Configuration& c = configurations[i];
    std::printf("[%zu] %s: %zu keys, min %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms; "
                "Kavro's processor time %.0f %% of a core while typed at%s\n",
                i, c.name().c_str(), c.samples.size(), percentile(c.samples, 0), percentile(c.samples, 0.5),
                percentile(c.samples, 0.95), percentile(c.samples, 1), c.sampledMs > 0 ? 100 * c.cpuMs / c.sampledMs : 0,
                c.missed ? (", " + std::to_string(c.missed) + " keys not seen within 3 s").c_str() : "");
    complete = complete && c.missed == 0;
    for (const std::string& point : c.points) {
      const std::vector<double>& t = c.pointTimes.at(point);
      std::printf("    %-28s median %7.2f ms after the press, in %zu of %zu keys\n", point.c_str(), percentile(t, 0.5),
                  t.size(), c.samples.size());
    }
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  return complete ? 0 : 1;
}
