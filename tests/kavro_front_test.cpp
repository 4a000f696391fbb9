// Kavro end to end under a window manager: a second launch brings the running instance's window
// to the front, from behind another window and out of being minimized, and a second launch beside
// an instance that does not answer ends with a message instead of waiting. The real program and
// its helper run on a private Xvfb display with openbox and a private session bus; the stacking
// order is read from the X server (the window manager's frames under the root, bottom to top).
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "Kavro/support/bundle.h"
#include "platform/testing/needs.h"
#include "platform/ui/testing/xvfb.h"

// After the others: Xlib defines names (None, Bool, Status) that they use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// One X server with openbox managing it and one session bus, for the whole binary.
class ManagedDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!platform::testing::onPath("openbox")) {
      missing = "openbox (not found on PATH)";
      return;
    }
    if (!xvfb_.start(1280, 900)) {
      missing = xvfb_.failure();
      return;
    }
    char* made = g_dir_make_tmp("kavro-desk-XXXXXX", nullptr);
    dir_ = made;
    g_free(made);
    missing = "dbus-daemon (the session bus did not start)";
    std::string address = "--address=unix:path=" + dir_ + "/bus";
    if ((bus_ = spawn({"dbus-daemon", "--session", "--nofork", address}, {})) < 0) return;
    if (!pollUntil([&] { return access((dir_ + "/bus").c_str(), F_OK) == 0; })) return;
    busAddress = "unix:path=" + dir_ + "/bus";
    // openbox with its built-in settings: a configuration folder of its own holds nothing.
    wm_ = spawn({"openbox", "--sm-disable"},
                {"DISPLAY=" + std::string(g_getenv("DISPLAY")), "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config",
                 "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin")});
    missing = "openbox (it did not start managing the display)";
    display = XOpenDisplay(nullptr);
    if (wm_ < 0 || !display) return;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    if (!pollUntil([&] { return windowProperty(DefaultRootWindow(display), check).has_value(); })) return;
    ready = true;
    missing.clear();
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
    for (pid_t pid : {wm_, bus_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    if (!dir_.empty()) {
      std::string rm = "rm -rf '" + dir_ + "'";
      if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
    }
  }

  // The first item of a window property of 32-bit items (a window, a cardinal, an atom).
  static std::optional<unsigned long> windowProperty(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
      return std::nullopt;
    std::optional<unsigned long> value;
    if (data && count == 1 && format == 32) value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
  }

  static inline bool ready = false;
  static inline std::string missing;
  static inline std::string busAddress;
  static inline Display* display = nullptr;

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
  pid_t bus_ = -1, wm_ = -1;
  std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const kDesktop = ::testing::AddGlobalTestEnvironment(new ManagedDesktop);

class Front : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(ManagedDesktop::ready, ManagedDesktop::missing);
    char* made = g_mkdtemp(g_strdup(SCRATCH_DIR "/front-XXXXXX"));
    ASSERT_TRUE(made);
    tmp_ = made;
    g_free(made);
    for (const char* d : {"/config", "/data", "/cache", "/state", "/home"})
      ASSERT_EQ(mkdir((tmp_ + d).c_str(), 0700), 0);
    made = g_dir_make_tmp("kavro-run-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    runtime_ = made;
    g_free(made);
    privateDir_ = TerminalSessionHost::directoryFor(runtime_.c_str(), nullptr);
  }
  void TearDown() override {
    Display* d = ManagedDesktop::display;
    if (d && cover_) {
      XDestroyWindow(d, cover_);
      XSync(d, False);
    }
    for (pid_t pid : started_) {
      kill(pid, SIGCONT);
      if (kill(pid, 0) == 0) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (tmp_.empty()) return;
    if (access((privateDir_ + "/server.sock").c_str(), F_OK) == 0) {
      TerminalSessionHost host(KAVRO_HELPER, privateDir_);
      (void)host.run({"kill-server"});
    }
    std::string rm = "rm -rf '" + tmp_ + "' '" + runtime_ + "'";
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << tmp_;
  }

  // Starts Kavro with this test's folders; `extra` adds variables.
  pid_t start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {
        "DISPLAY=" + std::string(g_getenv("DISPLAY")),
        "GDK_BACKEND=x11",
        "DBUS_SESSION_BUS_ADDRESS=" + ManagedDesktop::busAddress,
        "HOME=" + tmp_ + "/home",
        "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin"),
        "XDG_CONFIG_HOME=" + tmp_ + "/config",
        "XDG_DATA_HOME=" + tmp_ + "/data",
        "XDG_CACHE_HOME=" + tmp_ + "/cache",
        "XDG_STATE_HOME=" + tmp_ + "/state",
        "XDG_RUNTIME_DIR=" + runtime_,
        "CORVATH_RESOURCES_DIR=" KAVRO_RESOURCES,
        "LP_NUM_THREADS=0",
        "ASAN_OPTIONS=detect_leaks=0",
    };
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = tmp_ + "/out-" + std::to_string(outputs_.size());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Each instance has a process group of its own: the system sends SIGHUP and then SIGCONT to
    // a group left orphaned with a stopped member, which in the test's own group would wake and
    // end an instance the test holds stopped.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>(KAVRO_BINARY), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, KAVRO_BINARY, &actions, &attributes, argv, envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    started_.push_back(pid);
    outputs_.push_back(out);
    return pid;
  }
  std::string output(size_t index) const { return readFile(outputs_.at(index)); }
  std::optional<int> waitExit(pid_t pid, int seconds = 30) {
    int status = 0;
    if (!pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return std::nullopt;
    std::erase(started_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  Display* display() const { return ManagedDesktop::display; }
  Atom atom(const char* name) const { return XInternAtom(display(), name, False); }

  // The window manager's frame around a client window: its ancestor just below the root.
  Window frameOf(Window client) {
    Window window = client;
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display(), window, &root, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root || parent == 0) return window;
      window = parent;
    }
  }
  // The root's children from the bottom up.
  std::vector<Window> stacking() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> order;
    if (XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count))
      order.assign(children, children + count);
    if (children) XFree(children);
    return order;
  }
  // Whether the frame of `upper` is shown above the frame of `lower`.
  bool above(Window upper, Window lower) {
    std::vector<Window> order = stacking();
    auto a = std::find(order.begin(), order.end(), frameOf(upper));
    auto b = std::find(order.begin(), order.end(), frameOf(lower));
    return a != order.end() && b != order.end() && a > b;
  }
  std::optional<unsigned long> activeWindow() {
    return ManagedDesktop::windowProperty(DefaultRootWindow(display()), atom("_NET_ACTIVE_WINDOW"));
  }
  bool viewable(Window client) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display(), client, &a) && a.map_state == IsViewable;
  }
  std::string describe(Window kavro) {
    std::ostringstream s;
    s << "frames bottom to top:";
    for (Window w : stacking()) s << " 0x" << std::hex << w;
    s << "; kavro's frame 0x" << frameOf(kavro) << ", cover's frame 0x" << frameOf(cover_) << ", active 0x"
      << activeWindow().value_or(0) << ", kavro " << (viewable(kavro) ? "viewable" : "not viewable");
    return s.str();
  }

  // The top-level client window of `pid`, as the window manager lists it.
  Window clientOf(pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display(), DefaultRootWindow(display()), atom("_NET_CLIENT_LIST"), 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      for (unsigned long i = 0; i < count; ++i) {
        Window w = reinterpret_cast<Window*>(data)[i];
        if (ManagedDesktop::windowProperty(w, atom("_NET_WM_PID")) == static_cast<unsigned long>(pid)) found = w;
      }
      XFree(data);
    }
    return found;
  }

  // A plain window over the whole screen, mapped as any other program maps its window.
  void mapCover() {
    Display* d = display();
    cover_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 900, 0, 0, 0x336699);
    XStoreName(d, cover_, "cover");
    XSelectInput(d, cover_, PropertyChangeMask);
    XMapWindow(d, cover_);
    XSync(d, False);
  }
  // Asks the window manager to raise and focus the cover, as a pager or task bar asks: a window
  // manager may map a new window under the one that has the focus rather than take it away.
  void activateCover() {
    Display* d = display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = cover_;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
  }
  // The X server's time now, as a launcher puts it in a startup id.
  Time serverTime() {
    Display* d = display();
    Atom stamp = atom("KAVRO_TEST_STAMP");
    XChangeProperty(d, cover_, stamp, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(""), 0);
    XEvent event;
    do XWindowEvent(d, cover_, PropertyChangeMask, &event);
    while (event.xproperty.atom != stamp);
    return event.xproperty.time;
  }

  std::string tmp_, runtime_, privateDir_;
  std::vector<pid_t> started_;
  std::vector<std::string> outputs_;
  Window cover_ = 0;
};

TEST_F(Front, ASecondLaunchBringsACoveredOrMinimizedWindowToTheFront) {
  pid_t first = start();
  Window kavro = 0;
  // A first start builds its font caches afresh; on a loaded machine that took a minute.
  // It is done starting once its window shows and has taken the focus it was launched with: a
  // cover mapped before that would be put back under it.
  ASSERT_TRUE(pollUntil([&] { return (kavro = clientOf(first)) != 0 && viewable(kavro) && activeWindow() == kavro; },
                        120))
      << output(0);

  // Another program's window opens over it and takes the focus.
  mapCover();
  ASSERT_TRUE(pollUntil([&] {
    if (above(cover_, kavro) && activeWindow() == cover_) return true;
    if (viewable(cover_)) activateCover();
    return false;
  })) << describe(kavro);

  // A second launch from a shell, with no startup id: it ends at once, the first comes forward.
  pid_t second = start();
  EXPECT_EQ(waitExit(second), 0) << output(1);
  EXPECT_TRUE(pollUntil([&] { return above(kavro, cover_) && activeWindow() == kavro; })) << describe(kavro);

  // Minimized, then launched from a desktop launcher that hands over its startup id.
  XRaiseWindow(display(), frameOf(cover_));
  XSetInputFocus(display(), cover_, RevertToPointerRoot, CurrentTime);
  XIconifyWindow(display(), kavro, DefaultScreen(display()));
  XSync(display(), False);
  ASSERT_TRUE(pollUntil([&] { return !viewable(kavro); })) << describe(kavro);
  std::string startupId = "kavro-test-launcher_TIME" + std::to_string(serverTime());
  pid_t third = start({"DESKTOP_STARTUP_ID=" + startupId});
  EXPECT_EQ(waitExit(third), 0) << output(2);
  EXPECT_TRUE(pollUntil([&] { return viewable(kavro) && above(kavro, cover_) && activeWindow() == kavro; }))
      << describe(kavro);
  EXPECT_EQ(kill(first, 0), 0) << "the first instance runs on";

  ASSERT_EQ(kill(first, SIGTERM), 0);
  EXPECT_EQ(waitExit(first), 0) << output(0);
}

TEST_F(Front, ASecondLaunchBesideAnInstanceThatDoesNotAnswerSaysSoAndEnds) {
  pid_t first = start();
  // Done starting: its window shows and has taken the focus it was launched with.
  ASSERT_TRUE(pollUntil([&] {
    Window w = clientOf(first);
    return w != 0 && viewable(w) && activeWindow() == w;
  }, 120)) << output(0);
  // Hung: it holds its name on the bus but answers nothing.
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  ASSERT_TRUE(pollUntil([&] { return readFile("/proc/" + std::to_string(first) + "/stat").find(") T ") != std::string::npos; }))
      << "the first instance did not stop";
  pid_t second = start();
  // The bus would let the question wait 25 seconds; the launch gives up well before.
  std::optional<int> status = waitExit(second, 20);
  ASSERT_TRUE(status) << "the second launch still waits; it said: " << output(1);
  EXPECT_EQ(*status, 1) << "the second launch said: " << output(1) << "\nthe first, stopped, said: " << output(0)
                        << "\nits state: " << readFile("/proc/" + std::to_string(first) + "/stat");
  EXPECT_NE(output(1).find("Kavro: The running Kavro or the session bus did not answer within 5 seconds; this launch "
                           "ends."),
            std::string::npos)
      << output(1);
  ASSERT_EQ(kill(first, SIGCONT), 0);
  ASSERT_EQ(kill(first, SIGTERM), 0);
  EXPECT_EQ(waitExit(first), 0) << output(0);
}

}  // namespace
}  // namespace kavro
