#pragma once
// The end-to-end fixture of Kavro: the real program and its real helper on a private Xvfb display
// and a private session bus, with private data, configuration and runtime folders, and the ways a
// test looks at them (windows, the workspace file, the helper's panes). Keys and clicks come from
// the X server through xdotool. A test binary that includes it has one desktop (an X server and a
// session bus) for all its tests.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "Kavro/support/bundle.h"
#include "Kavro/workspace/workspace_store.h"
#include "platform/ui/testing/xvfb.h"
#include "platform/testing/needs.h"

extern char** environ;

namespace kavro {
namespace {

bool pollUntil(const std::function<bool()>& done, int seconds = 30) {
  gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_usleep(50'000);
  }
  return true;
}

// Runs a command to its end; its standard output, or none when it failed.
std::optional<std::string> capture(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    &out, nullptr, &status, nullptr))
    return std::nullopt;
  std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One X server and one session bus for the whole binary, as a desktop session has.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!xvfb_.start(1600, 1000)) {
      missing = xvfb_.failure();
      return;
    }
    missing = "dbus-daemon (the session bus did not start)";
    char* made = g_dir_make_tmp("kavro-bus-XXXXXX", nullptr);
    busDir_ = made;
    g_free(made);
    std::string address = "--address=unix:path=" + busDir_ + "/bus";
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", address.c_str(), nullptr};
    if (posix_spawnp(&bus_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    if (!pollUntil([&] { return access((busDir_ + "/bus").c_str(), F_OK) == 0; })) return;
    busAddress = "unix:path=" + busDir_ + "/bus";
    ready = capture({"xdotool", "version"}).has_value();
    missing = ready ? "" : "xdotool (not found on PATH)";
  }
  void TearDown() override {
    if (bus_ > 0) {
      kill(bus_, SIGTERM);
      waitpid(bus_, nullptr, 0);
    }
    if (!busDir_.empty()) (void)capture({"rm", "-rf", busDir_});
  }
  static inline bool ready = false;
  // What is missing when `ready` is false.
  static inline std::string missing;
  static inline std::string busAddress;

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
  pid_t bus_ = -1;
  std::string busDir_;
};

[[maybe_unused]] ::testing::Environment* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(Desktop::ready, Desktop::missing);
    // Beside the build tree, so that a copy of the program can be a hard link.
    char* made = g_mkdtemp(g_strdup(SCRATCH_DIR "/launch-XXXXXX"));
    ASSERT_TRUE(made);
    tmp_ = made;
    g_free(made);
    for (const char* d : {"/config", "/data", "/cache", "/state", "/home"})
      ASSERT_EQ(mkdir((tmp_ + d).c_str(), 0700), 0);
    // A runtime directory of its own, as each login has: the private directory and its socket are
    // in it (under /tmp, which keeps the socket's path short).
    made = g_dir_make_tmp("kavro-run-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    runtime_ = made;
    g_free(made);
    privateDir_ = runtime_ + "/" + kBundleIdentifier;
    ASSERT_EQ(TerminalSessionHost::directoryFor(runtime_.c_str(), nullptr), privateDir_);
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      if (kill(pid, 0) == 0) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (tmp_.empty()) return;
    for (const std::string& dir : extraPrivateDirs_)
      if (access((dir + "/server.sock").c_str(), F_OK) == 0)
        (void)capture({KAVRO_HELPER, "-S", dir + "/server.sock", "kill-server"});
    if (access((privateDir_ + "/server.sock").c_str(), F_OK) == 0)
      (void)capture({KAVRO_HELPER, "-S", privateDir_ + "/server.sock", "kill-server"});
    (void)capture({"rm", "-rf", tmp_, runtime_});
    for (const std::string& dir : extraRemovals_) (void)capture({"rm", "-rf", dir});
  }

  // Variables of the next starts that differ from the usual ones; none removes a variable.
  std::map<std::string, std::optional<std::string>> environment;

  pid_t start(const std::string& program = KAVRO_BINARY) {
    std::vector<std::string> env = {
        "DISPLAY=" + std::string(g_getenv("DISPLAY")),
        "GDK_BACKEND=x11",
        "DBUS_SESSION_BUS_ADDRESS=" + Desktop::busAddress,
        // A home of its own: the panes' login shells must not run the start-up files of whoever
        // runs the tests (a version manager's shell hook there waited a minute on a stale lock
        // left by a shell killed as a test ended).
        "HOME=" + tmp_ + "/home",
        "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin"),
        "XDG_CONFIG_HOME=" + tmp_ + "/config",
        "XDG_DATA_HOME=" + tmp_ + "/data",
        "XDG_CACHE_HOME=" + tmp_ + "/cache",
        "XDG_STATE_HOME=" + tmp_ + "/state",
        "XDG_RUNTIME_DIR=" + runtime_,
        "CORVATH_RESOURCES_DIR=" KAVRO_RESOURCES,
        "LP_NUM_THREADS=0",
        // The process ends without tearing the core down, as it is meant to.
        "ASAN_OPTIONS=detect_leaks=0",
    };
    for (const auto& entry : environment) {
      std::string prefix = entry.first + "=";
      std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
      if (entry.second) env.push_back(prefix + *entry.second);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = tmp_ + "/out-" + std::to_string(started_.size());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << program;
    started_.push_back(pid);
    outputs_.push_back(out);
    return pid;
  }
  std::string output(size_t index) const { return readFile(outputs_.at(index)); }

  // The exit status once the process has ended; none when it runs on past the bound.
  std::optional<int> waitExit(pid_t pid, int seconds = 30) {
    int status = 0;
    bool ended = pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) return std::nullopt;
    std::erase(started_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Whether the process has ended its work: every thread of it has begun to exit or holds a kill
  // it takes before it runs any code of its own again. What is left is the kernel scheduling the
  // threads' ends and taking the memory back, which for a sanitized build (200 MB and more of
  // touched memory) took up to 2 s more on a loaded machine: the test build's time, not Kavro's.
  static bool stoppedRunning(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr);
    if (!dir) return true;
    bool ended = true;
    while (const char* tid = g_dir_read_name(dir)) {
      // A thread that has gone already leaves no files behind. The flags are the seventh field
      // after the command's name.
      std::string stat = readFile(tasks + "/" + tid + "/stat");
      size_t name = stat.rfind(')');
      if (name == std::string::npos) continue;
      std::istringstream fields(stat.substr(name + 1));
      unsigned long flags = 0;
      std::string field;
      for (int i = 0; i < 6; ++i) fields >> field;
      fields >> flags;
      constexpr unsigned long kExiting = 0x4;  // PF_EXITING
      if (flags & kExiting) continue;
      std::istringstream status(readFile(tasks + "/" + tid + "/status"));
      bool killed = false;
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
          killed = killed || (std::stoull(line.substr(7), nullptr, 16) >> (SIGKILL - 1)) & 1;
      if (!killed) ended = false;
    }
    g_dir_close(dir);
    return ended;
  }
  // The time from `since` (monotonic microseconds) until the process stopped running, looked at
  // every few milliseconds so that the figure is the process's, not the polling's; none past the
  // bound.
  static std::optional<double> secondsUntilStopped(pid_t pid, gint64 since, int seconds = 30) {
    const gint64 end = since + gint64(seconds) * G_USEC_PER_SEC;
    while (!stoppedRunning(pid)) {
      if (g_get_monotonic_time() > end) return std::nullopt;
      g_usleep(2'000);
    }
    return double(g_get_monotonic_time() - since) / G_USEC_PER_SEC;
  }

  std::vector<std::string> visibleWindows(pid_t pid) {
    std::optional<std::string> out = capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::vector<std::string> ids;
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) ids.push_back(line);
    return ids;
  }
  std::string waitForWindow(pid_t pid, size_t count = 1) {
    std::vector<std::string> windows;
    // A test's first start builds its font caches afresh; on a loaded machine that took a minute.
    pollUntil([&] { return (windows = visibleWindows(pid)).size() >= count; }, 120);
    return windows.size() >= count ? windows.back() : "";
  }
  bool typeKeys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return capture(argv).has_value();
  }

  std::string workspacePath() const { return tmp_ + "/data/" + kBundleIdentifier + "/workspace.json"; }
  std::optional<TerminalWorkspace> workspace() const { return readWorkspaceFile(workspacePath()).workspace; }
  std::vector<Uuid> savedPanes() const {
    std::vector<Uuid> panes;
    if (auto w = workspace())
      for (const auto& tab : w->list.tabs)
        for (const auto& pane : tab.layout.panes()) panes.push_back(pane.id);
    return panes;
  }
  TerminalSessionHost& host() {
    if (!host_) host_ = std::make_unique<TerminalSessionHost>(KAVRO_HELPER, privateDir_);
    return *host_;
  }
  std::optional<std::string> paneValue(const Uuid& pane, const std::string& format) {
    HostResult<TerminalSessionHost::RunResult> r =
        host().run({"display-message", "-p", "-t", TerminalSessionHost::paneTarget(pane), format});
    if (!r.ok() || r.value->status != 0) return std::nullopt;
    std::string text = r.value->output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  bool clientAttached(const Uuid& pane) {
    HostResult<TerminalSessionHost::RunResult> r = host().run({"list-clients", "-F", "#{session_name}"});
    return r.ok() && r.value->output.find(TerminalSessionHost::sessionName(pane)) != std::string::npos;
  }
  bool exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }
  std::optional<std::string> directoryOf(const Uuid& pane) const {
    auto w = workspace();
    if (!w || !w->sessions.count(pane)) return std::nullopt;
    return w->sessions.at(pane).workingDirectory;
  }

  // Types a line into the window's focused pane, as a keyboard would.
  bool typeLine(const std::string& window, const std::string& line) {
    return capture({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "20", line}) &&
           typeKeys(window, {"Return"});
  }
  // Makes `directory`, starts Kavro and has the shell of its one pane change there.
  void startInDirectory(const std::string& directory, std::string& window, std::vector<Uuid>& panes) {
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    pid_t pid = start();
    window = waitForWindow(pid);
    ASSERT_FALSE(window.empty()) << output(0);
    ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));
    ASSERT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));
    ASSERT_TRUE(typeLine(window, "cd '" + directory + "'"));
    ASSERT_TRUE(pollUntil([&] { return directoryOf(panes[0]) == directory; })) << readFile(workspacePath());
  }

  // Where the X server shows a window, in screen pixels.
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Frame> frame(const std::string& window) {
    std::optional<std::string> out = capture({"xdotool", "getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    Frame f;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      int value = std::atoi(line.c_str() + eq + 1);
      std::string key = line.substr(0, eq);
      if (key == "X") f.x = value;
      if (key == "Y") f.y = value;
      if (key == "WIDTH") f.width = value;
      if (key == "HEIGHT") f.height = value;
    }
    return f;
  }
  // Clicks at a point of the screen, holding the modifier keys named (xdotool names) meanwhile.
  bool clickAt(int x, int y, int button = 1, const std::vector<std::string>& held = {}) {
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.5"};
    for (const std::string& k : held) argv.insert(argv.end(), {"keydown", k});
    argv.insert(argv.end(), {"click", std::to_string(button)});
    for (const std::string& k : held) argv.insert(argv.end(), {"keyup", k});
    return capture(argv).has_value();
  }
  // The popup menu of the process that shows now: a window taller than a tool tip.
  std::optional<Frame> shownMenu(pid_t pid, const std::string& window) {
    for (const std::string& w : visibleWindows(pid))
      if (std::optional<Frame> f = w != window ? frame(w) : std::nullopt; f && f->height > 60) return f;
    return std::nullopt;
  }
  // Clicks a point of the window to open a menu, then its row at the height `row` picks (holding
  // `held`), until `done` holds. Under load a click may come before the window takes the pointer,
  // and a menu may show before it takes clicks: each try starts again with no menu open.
  bool chooseFromMenu(pid_t pid, const std::string& window, int x, int y, int button,
                      const std::function<int(const Frame&)>& row, const std::vector<std::string>& held,
                      const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (shownMenu(pid, window)) {
        (void)capture({"xdotool", "key", "Escape"});
        pollUntil([&] { return !shownMenu(pid, window); }, 10);
      }
      std::optional<Frame> origin = frame(window);
      if (!origin || !clickAt(origin->x + x, origin->y + y, button)) return false;
      // The menu is placed once its size has settled: two looks half a second apart agree.
      std::optional<Frame> menu, last;
      if (!pollUntil([&] {
            last = menu;
            menu = shownMenu(pid, window);
            g_usleep(450'000);
            return menu && last && menu->x == last->x && menu->y == last->y && menu->height == last->height;
          }, 20))
        continue;
      if (!clickAt(menu->x + menu->width / 2, row(*menu), 1, held)) return false;
      if (pollUntil(done, 20)) return true;
    }
    return false;
  }
  // The sidebar's first tab row and its context menu's rows, 30 pixels each under an 8-pixel
  // margin: "New Tab", "Rename Tab", "Pin Tab", "Split Right", "Split Down", then after a
  // 13-pixel separator "Save Current Working Directory", and "Close Tab" after another.
  bool chooseFromTabMenu(pid_t pid, const std::string& window, const std::function<int(const Frame&)>& row,
                         const std::function<bool()>& done) {
    return chooseFromMenu(pid, window, 120, 99, 3, row, {}, done);
  }
  static int pinRow(const Frame& menu) { return menu.y + 8 + 2 * 30 + 15; }
  static int saveDirectoryRow(const Frame& menu) { return menu.y + 8 + 5 * 30 + 13 + 15; }

  std::string tmp_, runtime_, privateDir_;
  // Other private directories whose helper servers end with the test, and folders removed then.
  std::vector<std::string> extraPrivateDirs_, extraRemovals_;
  std::vector<pid_t> started_;
  std::vector<std::string> outputs_;
  std::unique_ptr<TerminalSessionHost> host_;
};

}  // namespace
}  // namespace kavro
