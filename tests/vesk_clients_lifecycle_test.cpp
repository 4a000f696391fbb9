// Clients coming and going through a real server: terminal clients on ptys, control clients on
// pipes and one-shot command clients, and what the server's sessions, windows, panes, formats and
// notifications say about them afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "helper/ipc/proc.h"
#include "tests/vesk_test_util.h"

namespace {

using namespace std::chrono_literals;
using vesk_test::Child;
using vesk_test::collect;
using vesk_test::execArray;

// A client process the test keeps: a terminal client reads and writes its pty master, a control
// client its two pipes.
struct Peer {
  pid_t pid = -1;
  int in = -1;   // pty master or the control client's standard input
  int out = -1;  // pty master or the control client's standard output
  int err = -1;  // the control client's errors, never read
  std::string seen;

  void send(const std::string &text) const {
    ASSERT_EQ(write(in, text.data(), text.size()), (ssize_t)text.size());
  }
  // Reads whatever arrives within ms (so that a terminal client never blocks on a full pty).
  void drain(int ms) {
    struct pollfd pfd = {out, POLLIN, 0};
    while (out != -1 && poll(&pfd, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0)
        break;
      seen.append(buf, (size_t)n);
      ms = 0;
    }
  }
  bool ended() {
    int status;
    if (pid != -1 && waitpid(pid, &status, WNOHANG) == pid)
      pid = -1;
    return pid == -1;
  }
};

class VeskClients : public testing::Test {
 protected:
  void SetUp() override {
    peers_.reserve(8);  // terminal() and control() hand out references into it
    env_ = vesk_test::baseEnv(dir_.path());
    env_.push_back("TERM=xterm-256color");
    env_.push_back("SHELL=/bin/sh");
  }
  void TearDown() override {
    command({"kill-server"});
    for (Peer &p : peers_) {
      auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!p.ended() && std::chrono::steady_clock::now() < deadline)
        p.drain(50);
      if (!p.ended()) {
        ADD_FAILURE() << "client " << p.pid << " did not end with the server";
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
      }
      if (p.in != -1)
        close(p.in);
      if (p.out != -1 && p.out != p.in)
        close(p.out);
      if (p.err != -1)
        close(p.err);
    }
  }

  std::vector<std::string> args(const std::vector<std::string> &words) const {
    std::vector<std::string> a = {"kavro-vesk", "-S", sock_, "-f", conf_};
    a.insert(a.end(), words.begin(), words.end());
    return a;
  }

  vesk_test::Result run(const std::vector<std::string> &words) const {
    Child c = vesk_test::spawnHelper(args(words), env_);
    return collect(c);
  }
  std::string command(const std::vector<std::string> &words) const { return run(words).out; }

  // Runs the words until they answer want, for at most thirty seconds, reading every kept
  // client meanwhile; returns the last answer.
  std::string becomes(const std::vector<std::string> &words, const std::string &want) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = command(words);
      if (last == want)
        break;
      for (Peer &p : peers_)
        p.drain(0);
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  // A client on a new pty of the given size (cells of 10x20 pixels), started by the command words, run in cwd.
  Peer &terminal(const std::vector<std::string> &words, unsigned short cols = 80,
                 unsigned short rows = 24, const std::string &cwd = "/") {
    struct winsize ws = {};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ws.ws_xpixel = (unsigned short)(cols * 10);
    ws.ws_ypixel = (unsigned short)(rows * 20);
    Peer p;
    int master;
    std::vector<std::string> a = args(words);
    p.pid = forkpty(&master, nullptr, nullptr, &ws);
    if (p.pid == 0) {
      std::vector<char *> argv = execArray(a), envp = execArray(env_);
      if (chdir(cwd.c_str()) != 0)
        _exit(126);
      execve(VESK_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    EXPECT_GT(p.pid, 0);
    p.in = p.out = master;
    peers_.push_back(p);
    return peers_.back();
  }

  // kavro-vesk -C with its standard input and output on pipes.
  Peer &control(const std::vector<std::string> &words) {
    std::vector<std::string> a = args(words);
    a.insert(a.begin() + 5, "-C");
    Peer p;
    Child c = vesk_test::spawnHelper(a, env_, &p.in);
    p.pid = c.pid;
    p.err = c.err;
    p.out = c.out;
    peers_.push_back(p);
    return peers_.back();
  }

  // Reads the peer until its output holds text, for at most thirty seconds.
  bool shows(Peer &p, const std::string &text) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (p.seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      p.drain(50);
    return p.seen.find(text) != std::string::npos;
  }

  vesk_test::TempDir dir_{"/tmp/vesk-clients-"};
  std::string sock_ = dir_.path() + "/s";
  std::string conf_ = "/dev/null";
  std::vector<std::string> env_;
  std::vector<Peer> peers_;
};

// Clients that went away used to stay counted as attached to their session, and kept a window
// at their size under window-size smallest.
TEST_F(VeskClients, AClientThatLeavesNoLongerCountsForItsSession) {
  struct Case {
    const char *name;
    std::function<void(VeskClients *, Peer &)> leave;
  };
  const Case cases[] = {
      {"control client sends an empty line", [](VeskClients *, Peer &p) { p.send("\n"); }},
      {"control client's input ends",
       [](VeskClients *, Peer &p) {
         close(p.in);
         p.in = -1;
       }},
      {"terminal client's pty is closed",
       [](VeskClients *, Peer &p) {
         close(p.in);
         p.in = p.out = -1;
       }},
  };
  command({"new-session", "-d", "-s", "main"});
  command({"set", "-g", "window-size", "smallest"});
  command({"set", "-g", "status", "off"});
  terminal({"attach", "-t", "main"}, 80, 24);
  const std::vector<std::string> state = {
      "display", "-p", "-t", "main", "#{session_attached} #{window_width}x#{window_height}"};
  ASSERT_EQ(becomes(state, "1 80x24\n"), "1 80x24\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool is_control = strncmp(c.name, "control", 7) == 0;
    Peer &p = is_control ? control({"attach", "-t", "main"})
                         : terminal({"attach", "-t", "main"}, 60, 20);
    if (is_control)
      p.send("refresh-client -C 60x20\n");
    EXPECT_EQ(becomes(state, "2 60x20\n"), "2 60x20\n");
    c.leave(this, p);
    EXPECT_EQ(becomes(state, "1 80x24\n"), "1 80x24\n");
    EXPECT_EQ(command({"list-clients", "-F", "#{client_control_mode}"}), "0\n");
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!p.ended() && std::chrono::steady_clock::now() < deadline)
      p.drain(50);
    EXPECT_TRUE(p.ended());
  }
}

// Changing window-size took effect only when some client's terminal was next resized.
TEST_F(VeskClients, WindowSizeActsWhenSet) {
  command({"new-session", "-d", "-s", "main"});
  command({"set", "-g", "status", "off"});
  terminal({"attach", "-t", "main"}, 80, 24);
  Peer &big = control({"attach", "-t", "main"});
  big.send("refresh-client -C 100x30\n");
  const std::vector<std::string> size = {"display", "-p", "-t", "main",
                                         "#{window_width}x#{window_height}"};
  struct Case {
    const char *value;
    const char *size;
  } cases[] = {{"largest", "100x30\n"}, {"smallest", "80x24\n"}, {"largest", "100x30\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    command({"set", "-g", "window-size", c.value});
    EXPECT_EQ(becomes(size, c.size), c.size);
  }
}

// Panes and windows made by key bindings started in the home directory, not the session's.
TEST_F(VeskClients, NewPanesAndWindowsStartInTheSessionsDirectory) {
  vesk_test::TempDir work("/tmp/vesk-clients-cwd-");
  std::string d = std::filesystem::canonical(work.path()).string();
  Peer &t = terminal({"new-session", "-s", "main"}, 80, 24, d);
  ASSERT_EQ(becomes({"display", "-p", "-t", "main", "#{session_path}"}, d + "\n"), d + "\n");
  const std::vector<std::string> paths = {"list-panes", "-s", "-t", "main", "-F",
                                          "#{pane_current_path}"};
  std::string want = d + "\n";
  ASSERT_EQ(becomes(paths, want), want);
  for (const char *key : {"%", "\"", "c"}) {
    SCOPED_TRACE(key);
    t.send(std::string("\x02") + key);
    want += d + "\n";
    EXPECT_EQ(becomes(paths, want), want);
  }
}

// A session with destroy-unattached on stayed after its last client detached.
TEST_F(VeskClients, DestroyUnattachedActsWhenTheLastClientDetaches) {
  command({"new-session", "-d", "-s", "keep"});
  struct Case {
    const char *value;
    const char *sessions;
  } cases[] = {{"on", "keep\n"}, {"off", "keep\nmain\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Peer &t = terminal({"new-session", "-s", "main"});
    ASSERT_EQ(becomes({"list-clients", "-F", "#{session_name}"}, "main\n"), "main\n");
    command({"set", "-t", "main", "destroy-unattached", c.value});
    command({"detach-client", "-s", "main"});
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!t.ended() && std::chrono::steady_clock::now() < deadline)
      t.drain(50);
    EXPECT_TRUE(t.ended());
    EXPECT_EQ(becomes({"list-sessions", "-F", "#{session_name}"}, c.sessions), c.sessions);
    command({"kill-session", "-t", "main"});
  }
}

// These formats had no value, so list-clients showed "[x xterm-256color]".
TEST_F(VeskClients, ClientWindowAndPaneFormatsHaveValues) {
  terminal({"new-session", "-s", "main"}, 80, 24);
  ASSERT_EQ(becomes({"list-clients", "-F", "#{session_name}"}, "main\n"), "main\n");
  command({"split-window", "-h", "-t", "main"});
  command({"resize-pane", "-Z", "-t", "main:0.0"});
  std::string name = command({"list-clients", "-F", "#{client_name}"});
  name.pop_back();
  struct Case {
    const char *format;
    const char *want;  // a regular expression
  } cases[] = {
      {"#{client_width}x#{client_height} #{client_termname}", "80x24 xterm-256color"},
      {"#{client_cell_width}x#{client_cell_height}", "10x20"},
      {"#{client_colours}", "256"},
      {"#{client_written}", "[1-9][0-9]*"},
      {"#{client_discarded}", "[0-9]+"},
      {"#{t/p:window_activity}", ".+"},
      {"#{e|>=:#{window_activity},#{start_time}}", "1"},
      // The zoomed pane fills the window, but both panes report the size they have unzoomed.
      {"#{window_zoomed_flag} #{pane_width} #{pane_unzoomed_width}x#{pane_unzoomed_height}",
       "1 80 40x23"},
      {"#{P:#{pane_index}=#{pane_unzoomed_width}x#{pane_unzoomed_height} }",
       "0=40x23 1=39x23 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    std::string out = command({"display", "-p", "-c", name, "-t", "main", c.format});
    EXPECT_TRUE(std::regex_match(out, std::regex(std::string(c.want) + "\n"))) << out;
  }
  std::string line = command({"list-clients"});
  EXPECT_NE(line.find(": main [80x24 xterm-256color] "), std::string::npos) << line;
}

// With -q unbind-key reported nothing but also exited 0, so a script could not tell.
TEST_F(VeskClients, QuietUnbindKeyStillFails) {
  command({"new-session", "-d", "-s", "main"});
  struct Case {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"unbind-key", "-q", "NoSuchKey"}, 1},
      {{"unbind-key", "-q"}, 1},
      {{"unbind-key", "-q", "-T", "no-such-table", "F5"}, 1},
      {{"unbind-key", "-q", "-a", "F5"}, 1},
      {{"unbind-key", "-q", "F5"}, 0},  // a real key, bound or not
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[c.words.size() - 1]);
    vesk_test::Result r = run(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // Without -q the same failure is reported.
  vesk_test::Result r = run({"unbind-key", "NoSuchKey"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unknown key: NoSuchKey\n");
}

// With another session present, a new session's first pane took that session's environment.
TEST_F(VeskClients, NewSessionEnvironmentReachesItsPaneWhenOtherSessionsExist) {
  std::string out = dir_.path() + "/env";
  command({"new-session", "-d", "-s", "first", "-e", "VESK_VALUE=first"});
  command({"set", "-t", "first", "default-shell", "/bin/false"});
  command({"new-session", "-d", "-s", "second", "-e", "VESK_VALUE=second",
           "echo \"$VESK_VALUE\" > " + out + "; sleep 30"});
  EXPECT_EQ(vesk_test::waitFile(out, [](const std::string &t) { return !t.empty(); }),
            "second\n");
  EXPECT_EQ(command({"show-environment", "-t", "second", "VESK_VALUE"}), "VESK_VALUE=second\n");
}

// A control client heard a new window's name before it heard of the window.
TEST_F(VeskClients, ControlClientHearsOfAWindowBeforeItsName) {
  Peer &p = control({"new-session", "-s", "main"});
  ASSERT_TRUE(shows(p, "%session-changed"));
  p.send("new-window -n ctl\n");
  ASSERT_TRUE(shows(p, "%window-renamed"));
  p.drain(200);
  size_t add = p.seen.find("%window-add @1\n");
  size_t renamed = p.seen.find("%window-renamed @1 ctl\n");
  ASSERT_NE(add, std::string::npos) << p.seen;
  EXPECT_NE(renamed, std::string::npos) << p.seen;
  EXPECT_LT(add, renamed) << p.seen;
  p.send("\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define VESK_LIFECYCLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_LIFECYCLE_ASAN 1
#endif
#endif
#ifdef VESK_LIFECYCLE_ASAN
// The server left paste buffers, and the record and commands of a client that was killed while
// it waited on a popup or fed its standard input into a pane, allocated at exit, so the leak
// checker could not guard it.
TEST_F(VeskClients, TheServerFreesWhatItHoldsWhenItEnds) {
  env_.push_back("ASAN_OPTIONS=detect_leaks=1:log_path=" + dir_.path() + "/asan");
  terminal({"new-session", "-s", "main"});
  ASSERT_EQ(becomes({"list-clients", "-F", "#{session_name}"}, "main\n"), "main\n");
  command({"set-buffer", "-b", "named", "kept"});
  command({"set-buffer", "automatic"});
  std::string shown = dir_.path() + "/popup";
  Child waiting = vesk_test::spawnHelper(
      args({"display-popup", "-E", "touch " + shown + "; sleep 60"}), env_);
  vesk_test::waitFile(shown, [&](const std::string &) { return std::filesystem::exists(shown); });
  ASSERT_TRUE(std::filesystem::exists(shown));
  kill(waiting.pid, SIGKILL);
  collect(waiting);

  // A client feeding its standard input into a pane, killed while the read is still open.
  int feed = -1;
  Child feeding = vesk_test::spawnHelper(args({"split-window", "-t", "main", "-I"}), env_, &feed);
  ASSERT_EQ(write(feed, "fed-from-stdin\n", 15), 15);
  std::string panes;
  auto fedBy = std::chrono::steady_clock::now() + 30s;
  while (panes.find("fed-from-stdin") == std::string::npos && std::chrono::steady_clock::now() < fedBy) {
    std::this_thread::sleep_for(50ms);
    panes = command({"capture-pane", "-p", "-t", "main:0.1"});
  }
  ASSERT_NE(panes.find("fed-from-stdin"), std::string::npos) << panes;
  kill(feeding.pid, SIGKILL);
  collect(feeding);
  close(feed);

  std::string pid = command({"display", "-p", "#{pid}"});
  ASSERT_FALSE(pid.empty());
  command({"kill-server"});
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (kill((pid_t)std::stol(pid), 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(kill((pid_t)std::stol(pid), 0), 0) << "the server did not end";
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
    if (entry.path().filename().string().rfind("asan.", 0) != 0)
      continue;
    std::string report = vesk_test::readFile(entry.path().string());
    EXPECT_EQ(report.find("LeakSanitizer"), std::string::npos) << report;
  }
}
#endif

}  // namespace

namespace {

// Fault: a hung-up client told the server it was exiting again for every SIGHUP it got.
TEST_F(VeskClients, AHungUpClientTellsTheServerOnceThatItIsExiting) {
  Peer &p = terminal({"-v", "new-session", "-s", "hup"}, 80, 24, dir_.path());
  ASSERT_EQ(becomes({"list-clients", "-F", "#{client_session}"}, "hup\n"), "hup\n");
  pid_t server = (pid_t)std::stol(command({"display-message", "-p", "#{pid}"}));
  ASSERT_GT(server, 0);
  const std::string log = dir_.path() + "/vesk-client-" + std::to_string(p.pid) + ".log";
  auto count = [&](const std::string &what) {
    std::string text = vesk_test::readFile(log);
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      n++;
    return n;
  };
  // With the server stopped no answer reaches the client, which sees every hang-up.
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  for (size_t i = 1; i <= 3; i++) {
    ASSERT_EQ(kill(p.pid, SIGHUP), 0);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (count("client_signal: Hangup") < i && std::chrono::steady_clock::now() < deadline)
      p.drain(20);
    ASSERT_EQ(count("client_signal: Hangup"), i);
  }
  ASSERT_EQ(kill(server, SIGCONT), 0);
  EXPECT_TRUE(shows(p, "[lost tty]"));
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!p.ended() && std::chrono::steady_clock::now() < deadline)
    p.drain(20);
  ASSERT_TRUE(p.ended());
  EXPECT_EQ(count("sending message " + std::to_string(MSG_EXITING) + " to peer"), 1u);
}

}  // namespace
