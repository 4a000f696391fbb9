// Panes running real programs on real ptys, through the server's objects and an event loop of
// their own: what the program gets (environment, directory, descriptors, size), what becomes of
// its output, and what its exit does to the pane, its window and its session.
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/wait.h>
#include <termios.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/screen/input.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/testing/session_test_util.h"
#include "helper/ipc/spawn.h"
#include "tests/vesk_loop_util.h"
#include <filesystem>

namespace {

// A directory made under /tmp, removed with all it holds at the end.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix) {
    std::string tmpl = prefix + "XXXXXX";
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

std::tuple<int, int, unsigned int, unsigned int> rect_of(struct window_pane *wp) {
  return {wp->xoff, wp->yoff, wp->sx, wp->sy};
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records the events of one name with their printed items.
class EventLog {
 public:
  explicit EventLog(const char *name) { sink_ = events_add_sink(name, record, this); }
  ~EventLog() { events_remove_sink(sink_); }
  std::vector<std::map<std::string, std::string>> fired;

 private:
  static void record(const char *, struct event_payload *ep, void *data) {
    std::map<std::string, std::string> items;
    for (struct event_payload_item *item = event_payload_first(ep); item != nullptr;
         item = event_payload_next(item)) {
      char *text = event_payload_item_print(item);
      items[event_payload_item_name(item)] = text != nullptr ? text : "";
      free(text);
    }
    static_cast<EventLog *>(data)->fired.push_back(items);
  }
  struct event_sink *sink_;
};

class Panes : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
  }

  // Runs the loop as the server does (events, children collected, the loop's pane pass) until
  // the condition holds or 20 seconds have passed.
  bool run_until(const std::function<bool()> &done) {
    return vesk_test::runServerUntil(done, server_client_check_panes);
  }

  void reap() { vesk_test::reapChildren(); }

  struct winlink *spawn(struct session *s, std::vector<std::string> words, int flags = 0,
                        const char *cwd = nullptr, char **cause = nullptr) {
    char *error;
    struct winlink *wl = vesk_test::spawnWindow(s, std::move(words), flags, cwd, &error);
    if (cause != nullptr)
      *cause = error;
    else {
      EXPECT_NE(wl, nullptr) << (error != nullptr ? error : "");
      free(error);
    }
    return wl;
  }

  struct window_pane *pane_of(struct winlink *wl) { return wl->window->active; }
};

TEST_F(Panes, TheProgramGetsExactlyItsEnvironmentAndDirectory) {
  TempDir dir("/tmp/vesk-pane-env-");
  std::string out = dir.path() + "/env";
  struct session *s = new_session("env");
  struct winlink *wl2 =
      spawn(s, {"env > " + out + "; pwd > " + out + ".pwd"}, 0, dir.path().c_str());
  struct window_pane *wp = pane_of(wl2);
  unsigned int pane_id = wp->id, session_id = s->id;
  EXPECT_STREQ(wp->cwd, dir.path().c_str());
  EXPECT_EQ(std::string(wp->tty).rfind("/dev/pts/", 0), 0u);
  // The program ends: its pane, window and session go.
  ASSERT_TRUE(run_until([&] { return slurp(out + ".pwd") != "" && !session_alive(s); }));

  std::map<std::string, std::string> env;
  std::istringstream lines(slurp(out));
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::string vesk = std::string(socket_path) + "," + std::to_string(getpid()) + "," +
                     std::to_string(session_id);
  std::map<std::string, std::string> expected = {
      {"TERM", "screen-256color"},
      {"TERM_PROGRAM", "vesk"},
      {"TERM_PROGRAM_VERSION", "3.8"},
      {"COLORTERM", "truecolor"},
      {"VESK", vesk},
      {"VESK_PANE", "%" + std::to_string(pane_id)},
      {"PATH", "/usr/bin:/bin"},
      {"SHELL", "/bin/sh"},
      {"PWD", dir.path()},
  };
  EXPECT_EQ(env, expected);
  EXPECT_EQ(slurp(out + ".pwd"), dir.path() + "\n");
}

TEST_F(Panes, AMissingDirectoryFallsBackToHomeAndDescriptorsAreClosed) {
  TempDir dir("/tmp/vesk-pane-fd-");
  std::string out = dir.path() + "/out";
  // A descriptor the server holds open without close-on-exec must not reach the program.
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 50), 50);
  close(fd);

  struct session *s = new_session("fd");
  spawn(s, {"pwd > " + out + "; if [ -e /proc/$$/fd/50 ]; then echo open; else echo closed; fi >> " +
            out},
        0, "/definitely/missing/directory");
  bool done = run_until([&] { return slurp(out).find('\n', slurp(out).find('\n') + 1) !=
                                     std::string::npos; });
  close(50);
  ASSERT_TRUE(done);
  const char *home = find_home();
  std::string expected_dir = home != nullptr && access(home, X_OK) == 0 ? home : "/";
  EXPECT_EQ(slurp(out), expected_dir + "\nclosed\n");
}

// A server whose own directory was removed started every pane there, whatever it was asked.
TEST_F(Panes, APaneStartsWhereAskedWhenTheServersDirectoryWasRemoved) {
  TempDir dir("/tmp/vesk-pane-gone-");
  std::string gone = dir.path() + "/gone", out = dir.path() + "/pwd";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);

  struct session *s = new_session("gone");
  spawn(s, {"pwd -P > " + out}, 0, dir.path().c_str());
  bool done = run_until([&] { return slurp(out) != ""; });
  char after[4096];
  bool server_can_name_its_directory = getcwd(after, sizeof after) != nullptr;
  ASSERT_EQ(chdir(before), 0);
  ASSERT_TRUE(done);
  EXPECT_EQ(slurp(out), dir.path() + "\n");
  EXPECT_TRUE(server_can_name_its_directory);
}

// The program leads a session of its own with the pane's pty as its controlling terminal, in the
// modes the pane gives it (the session's control characters, the backspace option's erase, UTF-8
// input), with every signal at its default action, even one the server ignores.
TEST_F(Panes, TheProgramLeadsASessionOnItsTerminalInThePanesModes) {
  TempDir dir("/tmp/vesk-pane-tty-");
  std::string out = dir.path() + "/out";
  struct session *s = new_session("tty");
  struct termios given = {};
  given.c_cc[VINTR] = 2;
  given.c_cc[VEOF] = 5;
  s->tio = static_cast<struct termios *>(xmalloc(sizeof *s->tio));
  *s->tio = given;
  options_set_number(global_options, "backspace", 8);
  struct sigaction ignore = {}, saved;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &saved), 0);
  std::string script = "{ tty; cut -d' ' -f6 /proc/$$/stat; echo $$;"
                       "  grep '^SigIgn' /proc/$$/status;"
                       "  if (: </dev/tty) 2>/dev/null; then echo controlling; fi; } > " +
                       out + ".part && mv " + out + ".part " + out + "; sleep 30";
  struct winlink *wl = spawn(s, {"/bin/sh", "-c", script});
  sigaction(SIGUSR1, &saved, nullptr);
  struct window_pane *wp = pane_of(wl);
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(out); }));

  std::istringstream lines(slurp(out));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);)
    got.push_back(line);
  std::vector<std::string> expected = {wp->tty, std::to_string(wp->pid), std::to_string(wp->pid),
                                       "SigIgn:\t0000000000000000", "controlling"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(tcgetsid(wp->fd), wp->pid);

  int tty = open(wp->tty, O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  struct termios tio;
  ASSERT_EQ(tcgetattr(tty, &tio), 0);
  close(tty);
  EXPECT_EQ(tio.c_cc[VINTR], 2);
  EXPECT_EQ(tio.c_cc[VEOF], 5);
  EXPECT_EQ(tio.c_cc[VERASE], 8);
  EXPECT_TRUE(tio.c_iflag & IUTF8);
}

// The words of a pane: none start the shell as a login shell, one goes to the shell, more are a
// program looked for in the PATH the program gets (not the server's), as execvp looks; one that
// cannot be started ends the pane with status 1.
TEST_F(Panes, TheCommandsFormsAndAProgramThatCannotStart) {
  TempDir dir("/tmp/vesk-pane-cmd-");
  std::string denied = dir.path() + "/denied", found = dir.path() + "/found";
  std::filesystem::create_directories(denied);
  std::filesystem::create_directories(found);
  std::ofstream(denied + "/tool") << "#!/bin/sh\necho denied > \"$1\"\n";
  std::ofstream(found + "/tool") << "#!/bin/sh\necho \"$2\" > \"$1\"; exec sleep 30\n";
  chmod((denied + "/tool").c_str(), 0644);
  chmod((found + "/tool").c_str(), 0755);
  std::string out = dir.path() + "/out";

  struct session *s = new_session("forms");
  environ_set(s->environ, "PATH", 0, "%s:%s:/usr/bin:/bin", denied.c_str(), found.c_str());
  spawn(s, {"tool", out, "two words"});
  EXPECT_TRUE(run_until([&] { return slurp(out) == "two words\n"; })) << slurp(out);

  struct {
    std::vector<std::string> words;
    std::string cmdline;
  } forms[] = {
      {{}, std::string("-sh", sizeof "-sh")},
      {{"sleep 30; true"},
       std::string("sh\0-c\0sleep 30; true", sizeof "sh\0-c\0sleep 30; true")},
  };
  for (auto &f : forms) {
    struct window_pane *wp = pane_of(spawn(s, f.words));
    std::string cmdline;
    EXPECT_TRUE(run_until([&] {
      cmdline = slurp("/proc/" + std::to_string(wp->pid) + "/cmdline");
      return cmdline == f.cmdline;
    })) << cmdline;
  }

  options_set_number(global_w_options, "remain-on-exit", 1);
  struct window_pane *missing = pane_of(spawn(s, {"no-such-program-anywhere", "x"}));
  ASSERT_TRUE(run_until([&] { return (missing->flags & PANE_STATUSDRAWN) != 0; }));
  EXPECT_EQ(window_pane_exit_value(missing), 1);
  options_set_number(global_w_options, "remain-on-exit", 0);
}

// The visible row y of a pane's screen as text.
std::string row(struct window_pane *wp, unsigned int y) {
  std::string line = screen_print(&wp->base, (int)(screen_hsize(&wp->base) + y));
  auto open = line.find('"');
  return line.substr(open + 1, line.rfind('"') - open - 1);
}

TEST_F(Panes, OutputReachesTheScreenThroughTheParser) {
  struct session *s = new_session("out");
  struct winlink *wl = spawn(s, {"printf 'one\\033[1;10Hx\\r\\ntwo'; sleep 30"});
  struct window_pane *wp = pane_of(wl);
  // The name check takes the pane's changed mark once its interval has passed, which a loaded
  // machine reaches before the output is seen: this window is never renamed.
  options_set_number(wl->window->options, "automatic-rename", 0);
  ASSERT_TRUE(run_until([&] { return row(wp, 1) == "two"; })) << row(wp, 0) << "|" << row(wp, 1);
  EXPECT_EQ(row(wp, 0), "one      x");
  EXPECT_EQ(wp->offset.used, 17u);  // the pty sends the line feed as CR LF
  EXPECT_EQ(wp->base_offset, 17u);  // drained up to the only reader
  EXPECT_EQ(evbuffer_get_length(bufferevent_get_input(wp->event)), 0u);
  EXPECT_TRUE(wp->flags & PANE_CHANGED);
}

TEST_F(Panes, AProgramWritingWithoutPauseNeitherStallsNorGrowsTheBuffer) {
  struct session *s = new_session("flood");
  struct winlink *wl = spawn(s, {"yes", "0123456789abcdefghijklmnopqrstuvwxyz"});
  struct window_pane *wp = pane_of(wl);
  size_t largest = 0;
  ASSERT_TRUE(run_until([&] {
    largest = std::max(largest, evbuffer_get_length(bufferevent_get_input(wp->event)));
    return wp->offset.used > 200000;
  }));
  // Reading is off after each read until the loop let every reader catch up.
  EXPECT_LE(largest, 65536u);
}

// A flood hands the pane to a reader thread; once the thread has been parked a while it goes with
// its descriptors, and the next flood makes another, with nothing of either flood lost.
TEST_F(Panes, AReaderParkedForLongGoesAndTheNextFloodMakesAnother) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 4)
    GTEST_SKIP() << "floods are read on a thread of their own only on four or more processors";
  struct session *s = new_session("again");
  struct winlink *wl = spawn(s, {"stty -echo; head -c 300000 /dev/zero | tr '\\0' x; read a; "
                                 "head -c 300000 /dev/zero | tr '\\0' y; echo; echo done; "
                                 "sleep 30"});
  struct window_pane *wp = pane_of(wl);
  options_set_number(wl->window->options, "automatic-rename", 0);
  ASSERT_TRUE(run_until([&] { return wp->reader != nullptr; }));
  ASSERT_TRUE(run_until([&] { return wp->offset.used == 300000 && wp->reader == nullptr; }))
      << wp->offset.used;
  bufferevent_write(wp->event, "\n", 1);
  ASSERT_TRUE(run_until([&] { return wp->reader != nullptr; }));
  ASSERT_TRUE(run_until([&] { return row(wp, screen_size_y(&wp->base) - 2) == "done"; }));
  // Each flood whole, and the line feeds as CR LF.
  EXPECT_EQ(wp->offset.used, 600000u + 2 + 6);
}

TEST_F(Panes, ExitStatusesReachThePaneAndItsEvents) {
  struct {
    const char *command;
    int value;
    const char *status;
    const char *signal;
    const char *success;
  } cases[] = {
      {"exit 0", 0, "0", nullptr, "1"},
      {"exit 3", 3, "3", nullptr, "0"},
      {"kill -9 $$", 137, nullptr, "KILL", "0"},
      {"kill -TERM $$", 143, nullptr, "TERM", "0"},
  };
  for (auto &c : cases) {
    EventLog died("pane-died");
    struct session *s = new_session("status");
    options_set_number(global_w_options, "remain-on-exit", 1);
    struct winlink *wl = spawn(s, {c.command});
    struct window_pane *wp = pane_of(wl);
    ASSERT_TRUE(run_until([&] { return (wp->flags & PANE_STATUSDRAWN) != 0; })) << c.command;
    EXPECT_EQ(window_pane_exit_value(wp), c.value) << c.command;
    ASSERT_EQ(died.fired.size(), 1u) << c.command;
    auto &items = died.fired[0];
    EXPECT_EQ(items.count("exit_status") ? items["exit_status"] : "", c.status ? c.status : "");
    EXPECT_EQ(items.count("exit_signal") ? items["exit_signal"] : "", c.signal ? c.signal : "");
    EXPECT_EQ(items["exit_success"], c.success) << c.command;
    EXPECT_EQ(wp->fd, -1);
    EXPECT_TRUE(session_alive(s));
    session_destroy(s, 0, "test");
    options_set_number(global_w_options, "remain-on-exit", 0);
  }

  // Stopped, or not known yet: 129.
  struct window_pane probe = {};
  EXPECT_EQ(window_pane_exit_value(&probe), 129);
  probe.flags = PANE_STATUSREADY;
  probe.status = 0x137f;  // stopped by signal 19
  EXPECT_EQ(window_pane_exit_value(&probe), 129);
}

TEST_F(Panes, RemainOnExitKeepsOrRemovesThePane) {
  struct {
    int remain;
    const char *command;
    bool kept;
    const char *message;
  } cases[] = {
      {0, "exit 1", false, nullptr},
      {1, "exit 0", true, "Pane is dead (status 0, "},
      {2, "exit 0", false, nullptr},
      {2, "exit 1", true, "Pane is dead (status 1, "},
      {3, "exit 0", true, "Pane is dead (status 0, "},
      {4, "kill -9 $$", true, "Pane is dead (signal KILL, "},
  };
  for (auto &c : cases) {
    EventLog died("pane-died");
    EventLog exited("pane-exited");
    struct session *s = new_session("remain");
    struct winlink *first = spawn(s, {"sleep 30"});
    options_set_number(first->window->options, "remain-on-exit", 0);
    options_set_number(global_w_options, "remain-on-exit", c.remain);
    struct winlink *wl = spawn(s, {c.command});
    struct window *w = wl->window;
    unsigned int id = pane_of(wl)->id;
    ASSERT_TRUE(run_until([&] { return died.fired.size() + exited.fired.size() == 1; }))
        << c.remain << " " << c.command;
    EXPECT_EQ(window_pane_find_by_id(id) != nullptr, c.kept) << c.remain << " " << c.command;
    // The last pane takes its window with it; the session keeps its other window.
    EXPECT_EQ(winlink_find_by_window(s->windows, w) != nullptr, c.kept);
    EXPECT_EQ(s->windows.size(), c.kept ? 2u : 1u);
    if (c.kept) {
      struct window_pane *wp = window_pane_find_by_id(id);
      EXPECT_FALSE(wp->base.mode & MODE_CURSOR);
      std::string last =
          screen_print(&wp->base, (int)(screen_hsize(&wp->base) + screen_size_y(&wp->base) - 1));
      EXPECT_NE(last.find(c.message), std::string::npos) << last;
    }
    session_destroy(s, 0, "test");
    options_set_number(global_w_options, "remain-on-exit", 0);
  }
}

TEST_F(Panes, TheLastPaneEndsItsWindowAndTheLastWindowItsSession) {
  struct session *s = new_session("end");
  struct winlink *wl = spawn(s, {"exit 0"});
  struct window_pane *wp = pane_of(wl);
  (void)wp;
  EventLog closed("session-closed");
  ASSERT_TRUE(run_until([&] { return !session_alive(s); }));
  EXPECT_EQ(closed.fired.size(), 1u);
}

TEST_F(Panes, SizeChangesReachTheProgramAndAnUndoneChangeIsSentTwice) {
  struct session *s = new_session("size");
  struct winlink *wl = spawn(s, {"sleep 30"});
  struct window_pane *wp = pane_of(wl);
  struct winsize ws;
  ASSERT_EQ(ioctl(wp->fd, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_col, 80);
  EXPECT_EQ(ws.ws_row, 24);
  EXPECT_EQ(ws.ws_xpixel, 80 * 16);

  window_pane_resize(wp, 100, 30);
  window_pane_resize(wp, 80, 24);
  server_client_check_panes();
  ASSERT_EQ(ioctl(wp->fd, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_col, 100);  // the program sees a change first
  EXPECT_EQ(ws.ws_row, 30);
  // The final size follows after 10 ms rather than the usual 250 (the loop's clock may lag a
  // little behind the moment the timer was set).
  struct timeval due, now, left;
  ASSERT_TRUE(evtimer_pending(&wp->resize_timer, &due));
  gettimeofday(&now, nullptr);
  timersub(&due, &now, &left);
  EXPECT_LT(left.tv_sec * 1000000 + left.tv_usec, 200000);
  ASSERT_TRUE(run_until([&] {
    return ioctl(wp->fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col == 80 && ws.ws_row == 24;
  }));

  // Pixel sizes that do not fit the pty's 16-bit fields are clamped.
  wl->window->xpixel = 1000;
  window_pane_send_resize(wp, 100, 30);
  ASSERT_EQ(ioctl(wp->fd, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_xpixel, 65535);
}

TEST_F(Panes, SpawnFailuresChangeNothing) {
  struct session *s = new_session("fail");
  struct winlink *wl = spawn(s, {"sleep 30"});
  char *cause = nullptr;
  struct spawn_context sc = {};
  sc.s = s;
  sc.idx = wl->idx;
  EXPECT_EQ(spawn_window(&sc, &cause), nullptr);
  EXPECT_EQ(std::string(cause), "index " + std::to_string(wl->idx) + " in use");
  free(cause);

  sc = {};
  sc.s = s;
  sc.wl = wl;
  sc.flags = SPAWN_MODAL;
  EXPECT_EQ(spawn_pane(&sc, &cause), nullptr);
  EXPECT_STREQ(cause, "modal pane must be floating");
  free(cause);

  // Out of descriptors: no pty, no fork, and the new window is removed again.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int probe = open("/dev/null", O_RDONLY);
  struct rlimit tight = saved;
  tight.rlim_cur = (rlim_t)probe;
  close(probe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  size_t before = s->windows.size();
  unsigned int panes_before = (unsigned int)all_window_panes.size();
  struct winlink *failed = spawn(s, {"true"}, 0, nullptr, &cause);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(failed, nullptr);
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(std::string(cause).rfind("fork failed: ", 0), 0u) << cause;
  free(cause);
  EXPECT_EQ(s->windows.size(), before);
  EXPECT_EQ(all_window_panes.size(), panes_before);
}

TEST_F(Panes, WindowsAreNamedFromTheirCommand) {
  struct session *s = new_session("names");
  struct winlink *wl = spawn(s, {"exec /bin/sleep 30"});
  EXPECT_STREQ(wl->window->name, "sleep");
  struct spawn_context sc = {};
  std::string word = "sleep 30";
  char *argv[] = {word.data()};
  sc.s = s;
  sc.idx = 7;
  sc.argc = 1;
  sc.argv = argv;
  sc.name = "given";
  char *cause = nullptr;
  struct winlink *named = spawn_window(&sc, &cause);
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(named->window->name, "given");
  EXPECT_EQ(named->idx, 7);
  EXPECT_EQ(options_get_number(named->window->options, "automatic-rename"), 0);
  EXPECT_EQ(s->curw, named);  // not detached: the new window is current

  // Replacing the current window: the new one is current even when asked to stay detached.
  unsigned int replaced = named->window->id;
  sc.name = "replacement";
  sc.flags = SPAWN_KILL | SPAWN_DETACHED;
  struct winlink *replacement = spawn_window(&sc, &cause);
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(replacement->idx, 7);
  EXPECT_EQ(s->curw, replacement);
  EXPECT_EQ(window_find_by_id(replaced), nullptr);
}

}  // namespace

namespace {

std::string expand_for(struct session *s, struct winlink *wl, struct window_pane *wp,
                       const char *fmt) {
  char *out = format_single(nullptr, fmt, nullptr, s, wl, wp);
  std::string text = out;
  free(out);
  return text;
}

TEST_F(Panes, FormatsDescribeThePaneItsWindowAndGroup) {
  struct session *s = new_session("fmt");
  struct winlink *wl = spawn(s, {"/bin/sleep", "30"});
  struct window_pane *wp = pane_of(wl);
  ASSERT_TRUE(run_until([&] {
    return expand_for(s, wl, wp, "#{pane_current_command}") == "sleep";
  }));
  EXPECT_EQ(expand_for(s, wl, wp, "#{pane_start_command}|#{pane_start_command_list}"),
            "/bin/sleep 30|'/bin/sleep' '30'");
  EXPECT_EQ(expand_for(s, wl, wp, "#{pane_dead}#{pane_floating_flag}#{pane_z}#{pane_flags}"),
            "001*");
  EXPECT_EQ(expand_for(s, wl, wp, "#{window_raw_flags}"), "*");
  EXPECT_EQ(expand_for(s, wl, wp, "#{pane_tty}"), wp->tty);
  EXPECT_EQ(expand_for(s, wl, wp, "#{session_grouped}#{session_group}"), "0");

  struct session_group *sg = session_group_new("team");
  session_group_add(sg, s);
  struct session *t = new_session("fmt2");
  session_group_add(sg, t);
  session_group_synchronize_to(t);
  EXPECT_EQ(expand_for(s, wl, wp, "#{session_grouped} #{session_group} #{session_group_size} "
                                  "#{session_group_list}"),
            "1 team 2 fmt,fmt2");

  kill(wp->pid, SIGKILL);
  options_set_number(wp->options, "remain-on-exit", 1);
  ASSERT_TRUE(run_until([&] { return (wp->flags & PANE_STATUSDRAWN) != 0; }));
  EXPECT_EQ(expand_for(s, wl, wp, "#{pane_dead} #{pane_dead_signal}#{pane_dead_status}"),
            "1 KILL");
}

}  // namespace

namespace {

TEST_F(Panes, AnEmptyPaneHasNoProgramButTakesInput) {
  struct session *s = new_session("empty");
  struct winlink *wl = spawn(s, {}, SPAWN_EMPTY);
  struct window_pane *wp = pane_of(wl);
  EXPECT_EQ(wp->fd, -1);
  EXPECT_TRUE(wp->flags & PANE_EMPTY);
  EXPECT_FALSE(wp->base.mode & MODE_CURSOR);
  const char text[] = "line one\nline two";
  input_parse_buffer(wp, reinterpret_cast<const unsigned char *>(text), sizeof text - 1);
  EXPECT_EQ(row(wp, 0), "line one");
  EXPECT_EQ(row(wp, 1), "line two");  // a line feed returns the cursor in an empty pane

  struct winlink *running = spawn(s, {"sleep 30"});
  char *cause = nullptr;
  EXPECT_EQ(window_pane_start_input(pane_of(running), nullptr, &cause), -1);
  EXPECT_STREQ(cause, "pane is not empty");
  free(cause);
}

}  // namespace

namespace {

// The state letter of a process, from /proc.
char process_state(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

TEST_F(Panes, AStoppedProgramIsContinuedUnlessItWaitsForTerminalInput) {
  struct session *s = new_session("stop");
  struct winlink *wl = spawn(s, {"/bin/sleep", "30"});
  pid_t pid = pane_of(wl)->pid;

  // A pane's program leads its own session, so terminal stop signals never reach it; a stop
  // reported with SIGTTIN is made up to show that the server leaves such a stop alone.
  int status;
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  server_child_status(pid, (SIGTTIN << 8) | 0x7f);
  EXPECT_EQ(process_state(pid), 'T');
  server_child_status(pid, status);
  ASSERT_TRUE(run_until([&] { return process_state(pid) != 'T'; }));
  kill(pid, SIGKILL);
}

}  // namespace

namespace {

TEST_F(Panes, RespawningNeedsKillWhileTheProgramRuns) {
  struct session *s = new_session("respawn");
  struct winlink *wl = spawn(s, {"printf first; sleep 30"});
  struct window_pane *wp = pane_of(wl);
  ASSERT_TRUE(run_until([&] { return row(wp, 0) == "first"; }));
  pid_t old = wp->pid;

  struct spawn_context sc = {};
  sc.s = s;
  sc.wl = wl;
  sc.wp0 = wp;
  sc.idx = -1;
  sc.flags = SPAWN_RESPAWN;
  char *cause = nullptr;
  EXPECT_EQ(spawn_pane(&sc, &cause), nullptr);
  EXPECT_EQ(std::string(cause), "pane respawn:" + std::to_string(wl->idx) + ".0 still active");
  free(cause);

  sc.flags = SPAWN_RESPAWN | SPAWN_KILL;
  ASSERT_EQ(spawn_pane(&sc, &cause), wp);
  EXPECT_NE(wp->pid, old);
  EXPECT_EQ(row(wp, 0), "");  // the screen starts over
  ASSERT_TRUE(run_until([&] { return row(wp, 0) == "first"; }));  // the same command again
  EXPECT_EQ(window_pane_find_by_id(wp->id), wp);
}

// respawn-window -k on a zoomed window kept it zoomed with a saved layout naming the freed
// panes: the next layout change freed those cells again.
TEST_F(Panes, RespawningAZoomedWindowLeavesNoSavedLayout) {
  for (const char *next : {"kill-pane", "select-layout"}) {
    SCOPED_TRACE(next);
    struct session *s = new_session(next);
    struct winlink *wl = spawn(s, {"sleep 30"});
    struct window *w = wl->window;
    struct window_pane *first = pane_of(wl);
    ASSERT_NE(split_pane(first, LAYOUT_LEFTRIGHT), nullptr);
    ASSERT_EQ(window_zoom(first), 0);
    ASSERT_TRUE(w->flags & WINDOW_ZOOMED);

    struct spawn_context sc = {};
    sc.s = s;
    sc.wl = wl;
    sc.idx = -1;
    sc.flags = SPAWN_RESPAWN | SPAWN_KILL;
    char *cause = nullptr;
    ASSERT_EQ(spawn_window(&sc, &cause), wl) << cause;
    EXPECT_EQ(w->panes.size(), 1u);
    EXPECT_FALSE(w->flags & WINDOW_ZOOMED);
    EXPECT_EQ(w->saved_layout_root, nullptr);
    if (std::string(next) == "kill-pane") {
      ASSERT_NE(split_pane(w->active, LAYOUT_TOPBOTTOM), nullptr);
      server_kill_pane(w->panes.back());
    } else {
      layout_set_select(w, 0);
    }
    EXPECT_EQ(w->panes.size(), 1u);
    EXPECT_EQ(w->active->layout_cell, w->layout_root);
  }
}

TEST_F(Panes, ACommandFromAClientWithoutSessionTakesItsPathAndDirectory) {
  TempDir dir("/tmp/vesk-pane-client-");
  ASSERT_EQ(mkdir((dir.path() + "/sub").c_str(), 0700), 0);
  std::string out = dir.path() + "/out";
  struct client *c = static_cast<struct client *>(calloc(1, sizeof(struct client)));
  c->environ = environ_create();
  environ_set(c->environ, "PATH", 0, "%s", "/opt/custom/bin:/usr/bin:/bin");
  c->cwd = xstrdup(dir.path().c_str());

  struct session *s = new_session("client");
  std::string word = "echo $PATH > " + out + "; pwd >> " + out;
  char *argv[] = {word.data()};
  struct spawn_context sc = {};
  sc.s = s;
  sc.tc = c;
  sc.idx = -1;
  sc.argc = 1;
  sc.argv = argv;
  sc.cwd = "sub";
  char *cause = nullptr;
  ASSERT_NE(spawn_window(&sc, &cause), nullptr) << cause;
  ASSERT_TRUE(run_until([&] {
    std::string text = slurp(out);
    return std::count(text.begin(), text.end(), '\n') == 2;
  }));
  EXPECT_EQ(slurp(out), "/opt/custom/bin:/usr/bin:/bin\n" + dir.path() + "/sub\n");

  environ_free(c->environ);
  free((void *)c->cwd);
  free(c);
}

TEST_F(Panes, AModalPaneOwnsTheWindowUntilItGoes) {
  struct session *s = new_session("modal");
  struct winlink *wl = spawn(s, {}, SPAWN_EMPTY);
  struct window *w = wl->window;
  struct window_pane *tiled = w->active;

  char *cause = nullptr;
  struct layout_cell *lc =
      layout_get_floating_cell(nullptr, nullptr, 0, w, tiled, SPAWN_FLOATING, &cause);
  ASSERT_NE(lc, nullptr);
  struct spawn_context sc = {};
  sc.s = s;
  sc.wl = wl;
  sc.wp0 = tiled;
  sc.lc = lc;
  sc.idx = -1;
  sc.flags = SPAWN_EMPTY | SPAWN_FLOATING | SPAWN_MODAL;
  struct window_pane *modal = spawn_pane(&sc, &cause);
  ASSERT_NE(modal, nullptr) << cause;
  EXPECT_EQ(w->modal, modal);
  EXPECT_EQ(w->active, modal);
  EXPECT_EQ(window_set_active_pane(w, tiled, 1), 0);  // refused while the modal pane exists
  EXPECT_EQ(window_get_active_at(w, 0, 20), nullptr);
  EXPECT_STREQ(window_printable_flags(wl, 0), "*O");

  sc.lc = nullptr;
  EXPECT_EQ(spawn_pane(&sc, &cause), nullptr);
  EXPECT_STREQ(cause, "window already has a modal pane");
  free(cause);

  server_kill_pane(modal);
  EXPECT_EQ(w->modal, nullptr);
  EXPECT_EQ(w->active, tiled);  // the pane that was active before it
}

}  // namespace

namespace {

struct EditorResult {
  bool called = false;
  std::string data;
  size_t size = 99;
  bool terminated = false;  // a zero byte follows the data, for callers that take it as text
};

void editor_done(char *data, size_t size, void *arg) {
  auto *r = static_cast<EditorResult *>(arg);
  r->called = true;
  r->size = size;
  if (data != nullptr) {
    r->data.assign(data, size);
    r->terminated = data[size] == '\0';
  }
  free(data);
}

TEST_F(Panes, AnEditorRunsInACentredModalPaneAndHandsBackTheFile) {
  struct session *s = new_session("edit");
  spawn(s, {"sleep 30"});
  struct client *c = static_cast<struct client *>(calloc(1, sizeof(struct client)));
  c->session = s;

  // A file past what the server reads back (sparse, so made at once) is refused whole.
  struct {
    const char *editor;
    bool success;
  } cases[] = {{"printf edited >", true}, {"false", false}, {"truncate -s 65M", false}};
  for (auto &e : cases) {
    options_set_string(global_options, "editor", 0, "%s", e.editor);
    EditorResult result;
    struct spawn_editor_state *state = spawn_editor(c, "original", 8, editor_done, &result);
    ASSERT_NE(state, nullptr) << e.editor;
    struct window *w = s->curw->window;
    ASSERT_NE(w->modal, nullptr);
    EXPECT_EQ(rect_of(w->modal), std::make_tuple(4, 2, 72u, 21u));
    EXPECT_TRUE(window_pane_is_floating(w->modal));
    EXPECT_EQ(spawn_get_editor_pid(state), w->modal->pid);
    EXPECT_EQ(spawn_editor(c, "again", 5, editor_done, &result), nullptr);  // one modal pane
    ASSERT_TRUE(run_until([&] { return result.called; })) << e.editor;
    if (e.success) {
      EXPECT_EQ(result.data, "edited");
      EXPECT_EQ(result.size, 6u);
      EXPECT_TRUE(result.terminated);
    } else {
      EXPECT_EQ(result.data, "");
      EXPECT_EQ(result.size, 0u);
    }
    ASSERT_TRUE(run_until([&] { return w->modal == nullptr; }));  // the pane goes, dead or not
  }
  free(c);
}

}  // namespace
