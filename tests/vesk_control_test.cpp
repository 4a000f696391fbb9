// Control mode end to end: the built kavro-vesk started with -C (pipes) or -CC (a pty) on a
// private socket, command lines written to its standard input as a controlling program would,
// and the protocol lines read back from its standard output with bounded waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using namespace std::chrono_literals;
using vesk_test::baseEnv;

// A control client's two ends: what the test writes is its standard input, what it reads its
// standard output.
struct ControlPeer {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string buffered;

  void send(const std::string &text) const {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(in, text.data() + done, text.size() - done);
      ASSERT_GT(n, 0) << strerror(errno);
      done += (size_t)n;
    }
  }

  // The next line without its newline; false when none came within the time-out.
  bool line(std::string *line, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t nl = buffered.find('\n');
      if (nl != std::string::npos) {
        *line = buffered.substr(0, nl);
        if (!line->empty() && line->back() == '\r')
          line->pop_back();
        buffered.erase(0, nl + 1);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !fill(left))
        return false;
    }
  }

  // Reads lines until one satisfies want; every line read on the way is kept in seen.
  bool until(const std::function<bool(const std::string &)> &want,
             std::vector<std::string> *seen = nullptr) {
    std::string l;
    while (line(&l)) {
      if (seen != nullptr)
        seen->push_back(l);
      if (want(l))
        return true;
    }
    return false;
  }

  bool fill(std::chrono::milliseconds timeout) {
    struct pollfd pfd = {out, POLLIN, 0};
    if (poll(&pfd, 1, (int)timeout.count()) <= 0)
      return false;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0)
      return false;
    buffered.append(buf, (size_t)n);
    return true;
  }

  // Waits for the process; its exit status, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > end)
        return -1;
      std::this_thread::sleep_for(10ms);
    }
  }
};

bool startsWith(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// A client process written out by hand, so that it can claim any terminal name: the framing
// and message numbers of the protocol as a peer sends them.
class RawPeer {
 public:
  explicit RawPeer(const std::string &path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    EXPECT_EQ(connect(fd_, (struct sockaddr *)&sa, sizeof sa), 0) << strerror(errno);
  }
  ~RawPeer() { close(fd_); }

  void message(uint32_t type, const std::string &payload, int fd = -1) {
    uint32_t header[4] = {type, (uint32_t)(16 + payload.size()), 8, 0xffffffffU};
    if (fd != -1)
      header[1] |= 0x80000000U;
    std::string frame(reinterpret_cast<char *>(header), sizeof header);
    frame += payload;
    struct iovec iov = {frame.data(), frame.size()};
    union {
      struct cmsghdr hdr;
      char buf[CMSG_SPACE(sizeof(int))];
    } cmsgbuf;
    memset(&cmsgbuf, 0, sizeof cmsgbuf);
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd != -1) {
      msg.msg_control = cmsgbuf.buf;
      msg.msg_controllen = sizeof cmsgbuf.buf;
      struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
      cmsg->cmsg_len = CMSG_LEN(sizeof(int));
      cmsg->cmsg_level = SOL_SOCKET;
      cmsg->cmsg_type = SCM_RIGHTS;
      memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
    }
    ASSERT_EQ(sendmsg(fd_, &msg, MSG_NOSIGNAL), (ssize_t)frame.size());
  }

  // Identifies as a control client with the given terminal name and descriptors.
  void identifyControl(const std::string &ttyname, int in, int out) {
    uint64_t flags = 0x2000;  // control mode
    int pid = (int)getpid();
    message(111, std::string(reinterpret_cast<char *>(&flags), sizeof flags));
    message(101, std::string("dumb", 5));
    message(102, ttyname + '\0');
    message(104, "", in);
    message(110, "", out);
    message(107, std::string(reinterpret_cast<char *>(&pid), sizeof pid));
    message(106, "");
  }

  void command(const std::vector<std::string> &argv) {
    int argc = (int)argv.size();
    std::string payload(reinterpret_cast<char *>(&argc), sizeof argc);
    for (const auto &a : argv)
      payload += a + '\0';
    message(200, payload);
  }

 private:
  int fd_ = -1;
};

class VeskControl : public testing::Test {
 protected:
  void SetUp() override {
    sock_ = dir_.path() + "/s";
    peers_.reserve(8);  // control() hands out references into it
  }

  void TearDown() override {
    std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "kill-server"};
    vesk_test::Child k = vesk_test::spawnHelper(args, baseEnv(dir_.path()));
    int status;
    waitpid(k.pid, &status, 0);
    close(k.out);
    close(k.err);
    for (ControlPeer &p : peers_) {
      if (p.pid != -1 && p.wait(5s) == -1) {
        kill(p.pid, SIGKILL);
        p.wait(5s);
      }
      close(p.in);
      close(p.out);
    }
  }

  // kavro-vesk -C with its standard input and output on pipes.
  ControlPeer &control(const std::vector<std::string> &words) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ControlPeer p;
    spawn(words, &fa, &p);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    p.in = in[1];
    p.out = out[0];
    peers_.push_back(p);
    return peers_.back();
  }

  void spawn(const std::vector<std::string> &words, posix_spawn_file_actions_t *fa,
             ControlPeer *p) {
    std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", "/dev/null"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<std::string> env = baseEnv(dir_.path());
    env.push_back("SHELL=/bin/sh");
    std::vector<char *> argv = vesk_test::execArray(args), envp = vesk_test::execArray(env);
    ASSERT_EQ(posix_spawn(&p->pid, VESK_BINARY, fa, nullptr, argv.data(), envp.data()), 0);
  }

  vesk_test::TempDir dir_{"/tmp/vesk-ctl-"};
  std::string sock_;
  std::vector<ControlPeer> peers_;
};

TEST_F(VeskControl, CommandsGetGuardedBlocksAndNotificationsComeAfterThem) {
  ControlPeer &p = control({"-C", "new-session", "-x", "80", "-y", "24", "sleep 60"});
  std::vector<std::string> seen;

  // The command on the command line: a block with flag 0, its notifications only after it.
  std::string l;
  ASSERT_TRUE(p.line(&l));
  ASSERT_TRUE(startsWith(l, "%begin ")) << l;
  std::string numbers = l.substr(7, l.rfind(' ') - 7);
  EXPECT_EQ(l.substr(l.rfind(' ')), " 0");
  ASSERT_TRUE(p.line(&l));
  EXPECT_EQ(l, "%end " + numbers + " 0");
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%session-changed $"); },
                      &seen));

  // Lines read from the client: flag 1; a parse error is a block of its own.
  p.send("list-sessions -F '#{session_name}:#{session_windows}'\nno-such-command\n");
  seen.clear();
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%error "); }, &seen));
  std::vector<std::string> blocks;
  for (const std::string &s : seen) {
    if (startsWith(s, "%begin") || startsWith(s, "%end") || startsWith(s, "%error"))
      blocks.push_back(s.substr(0, s.find(' ')) + s.substr(s.rfind(' ')));
    else if (!startsWith(s, "%output") && !startsWith(s, "%window") &&
             !startsWith(s, "%session"))
      blocks.push_back(s);
  }
  EXPECT_EQ(blocks, (std::vector<std::string>{"%begin 1", "0:1", "%end 1", "%begin 1",
                                              "parse error: unknown command: no-such-command",
                                              "%error 1"}));

  // An empty line ends the client.
  p.send("\n");
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%exit"); }));
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(VeskControl, OtherControlClientsHearOfAClientLeaving) {
  ControlPeer &a = control({"-C", "new-session", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(a.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  ControlPeer &b = control({"-C", "attach-session", "-t", "0"});
  std::string name = "client-" + std::to_string(b.pid);
  ASSERT_TRUE(a.until([&](const std::string &s) {
    return s == "%client-session-changed " + name + " $0 0";
  }));
  b.send("\n");
  EXPECT_EQ(b.wait(), 0);
  EXPECT_TRUE(a.until([&](const std::string &s) { return s == "%client-detached " + name; }));
  a.send("\n");
  EXPECT_EQ(a.wait(), 0);
}

// Fault: set-hook took client-created and client-closed, but nothing ever fired them.
TEST_F(VeskControl, AControlClientIsAnnouncedCreatedAttachedDetachedAndClosedInThatOrder) {
  ControlPeer &a = control({"-C", "new-session", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(a.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  for (const char *hook : {"client-created", "client-attached", "client-detached", "client-closed"})
    a.send(std::string("set-hook -g ") + hook + " 'set -gaF @events \"" + hook +
           " #{hook_client};\"'\n");
  // A plain command client is nobody's client: it is not announced.
  a.send("display-message -p done\n");
  ASSERT_TRUE(a.until([](const std::string &s) { return s == "done"; }));
  vesk_test::Child plain = vesk_test::spawnHelper({"kavro-vesk", "-S", sock_, "list-sessions"},
                                                  baseEnv(dir_.path()));
  int status = 0;
  waitpid(plain.pid, &status, 0);
  close(plain.out);
  close(plain.err);

  ControlPeer &b = control({"-C", "attach-session", "-t", "0"});
  std::string name = "client-" + std::to_string(b.pid);
  ASSERT_TRUE(a.until([&](const std::string &s) {
    return s == "%client-session-changed " + name + " $0 0";
  }));
  b.send("\n");
  EXPECT_EQ(b.wait(), 0);
  std::string want = "client-created " + name + ";client-attached " + name + ";client-detached " +
                     name + ";client-closed " + name + ";";
  // The hooks run after the client has gone: asked for until they all ran.
  std::string last;
  for (int i = 0; i < 500 && last != want; i++) {
    a.send("show -gv @events\n");
    ASSERT_TRUE(a.until([](const std::string &s) { return startsWith(s, "%begin"); }));
    std::string l;
    ASSERT_TRUE(a.line(&l));
    last = startsWith(l, "%end") ? "" : l;
    if (last != want)
      std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(last, want);
  a.send("\n");
  EXPECT_EQ(a.wait(), 0);
}

TEST_F(VeskControl, PaneOutputArrivesEscaped) {
  ControlPeer &p = control(
      {"-C", "new-session", "-x", "80", "-y", "24", "printf 'a\\tb\\\\c\\n'; sleep 60"});
  std::string output;
  ASSERT_TRUE(p.until([&](const std::string &s) {
    if (startsWith(s, "%output %0 "))
      output += s.substr(11);
    return output.find("a\\011b\\134c\\015\\012") != std::string::npos;
  })) << output;
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

// Turns the escaped payload of output lines back into bytes.
std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      out += (char)((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else
      out += s[i];
  }
  return out;
}

TEST_F(VeskControl, AClientThatFallsBehindLosesNothing) {
  ControlPeer &p =
      control({"-C", "new-session", "-x", "80", "-y", "24", "seq 1 100000; sleep 60"});
  // Not reading for a while fills the pipe and the server's buffer: the pane stops being read
  // until the client catches up, and then its output arrives whole and in order.
  std::this_thread::sleep_for(500ms);
  std::string bytes;
  ASSERT_TRUE(p.until([&](const std::string &s) {
    if (startsWith(s, "%output %0 "))
      bytes += unescape(s.substr(11));
    return bytes.find("\n100000\r\n") != std::string::npos;
  }));
  std::string want;
  for (int i = 1; i <= 100000; i++)
    want += std::to_string(i) + "\r\n";
  EXPECT_TRUE(bytes == want) << bytes.size() << " bytes, want " << want.size();
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(VeskControl, PauseAfterGivesExtendedOutputWithItsAge) {
  ControlPeer &p = control({"-C", "new-session", "-x", "80", "-y", "24", "-f", "pause-after=5",
                            "sleep 0.5; echo late; sleep 60"});
  std::vector<std::string> seen;
  ASSERT_TRUE(
      p.until([](const std::string &s) { return startsWith(s, "%extended-output %0 "); }, &seen));
  const std::string &l = seen.back();
  size_t colon = l.find(" : ");
  ASSERT_NE(colon, std::string::npos) << l;
  // The age in milliseconds before the colon; the program's bytes after it.
  EXPECT_NE(l.substr(20, colon - 20).find_first_of("0123456789"), std::string::npos) << l;
  EXPECT_EQ(l.substr(colon + 3), "late\\015\\012");
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(VeskControl, ProgramTextCannotCloseTheBlockAndLongLinesAreRefused) {
  ControlPeer &p = control({"-C", "new-session", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));

  std::vector<std::string> seen;
  p.send("list-sessions -F '%end 1 2 3'\n");
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%end "); }, &seen));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], "\\045end 1 2 3");

  // A line past the cap is dropped as a whole; the next one runs.
  seen.clear();
  p.send(std::string(1100 * 1024, 'x') + "\nlist-sessions -F ok\n");
  ASSERT_TRUE(p.until([](const std::string &s) { return s == "ok"; }, &seen));
  std::vector<std::string> texts;
  for (const std::string &s : seen) {
    if (!startsWith(s, "%"))
      texts.push_back(s);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"parse error: command too long", "ok"}));
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(VeskControl, WaitExitHoldsTheClientUntilAnEmptyLine) {
  ControlPeer &p =
      control({"-C", "new-session", "-x", "80", "-y", "24", "-f", "wait-exit", "sleep 60"});
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  p.send("\n");
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%exit"); }));
  EXPECT_EQ(p.wait(300ms), -1);
  p.send("not empty\n\n");
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(VeskControl, ControlOverTheTerminalIsWrappedInADcs) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, slave, 0);
  posix_spawn_file_actions_adddup2(&fa, slave, 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  ControlPeer p;
  spawn({"-CC", "new-session", "-x", "80", "-y", "24", "sleep 60"}, &fa, &p);
  posix_spawn_file_actions_destroy(&fa);
  close(slave);
  p.in = master;
  p.out = dup(master);
  peers_.push_back(p);
  ControlPeer &cc = peers_.back();

  while (cc.buffered.size() < 7 && cc.fill(10s)) {
  }
  ASSERT_GE(cc.buffered.size(), 7u);
  EXPECT_EQ(cc.buffered.substr(0, 7), "\033P1000p");
  cc.buffered.erase(0, 7);
  std::string l;
  ASSERT_TRUE(cc.line(&l));
  EXPECT_TRUE(startsWith(l, "%begin ")) << l;

  cc.send("\n");
  ASSERT_TRUE(cc.until([](const std::string &s) { return startsWith(s, "%exit"); }));
  // The string terminator closes the wrapper.
  while (cc.buffered.find("\033\\") == std::string::npos && cc.fill(10s)) {
  }
  EXPECT_NE(cc.buffered.find("\033\\"), std::string::npos);
  EXPECT_EQ(cc.wait(), 0);
}

TEST_F(VeskControl, APeersTerminalNameCannotForgeNotificationLines) {
  ControlPeer &p = control({"-C", "new-session", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));

  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  {
    RawPeer raw(sock_);
    raw.identifyControl("/dev/pts/x\n%exit\tnow", in[0], out[1]);
    raw.command({"attach-session", "-t", "0"});
    std::vector<std::string> seen;
    EXPECT_TRUE(p.until(
        [](const std::string &s) { return startsWith(s, "%client-session-changed "); }, &seen));
    // A name that is not printable text is not kept: the client is known by its process id.
    EXPECT_EQ(seen.back(),
              "%client-session-changed client-" + std::to_string(getpid()) + " $0 0");
  }
  for (int fd : {in[0], in[1], out[0], out[1]})
    close(fd);
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace

// refresh-client from a control client: its sizes (terminal and per window) with their bounds, and
// subscriptions and pane states that are taken or skipped without error.
TEST_F(VeskControl, RefreshClientTakesSizesWithinBoundsAndSubscriptions) {
  ControlPeer &p = control({"-C", "new-session", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  p.send("refresh-client -C 0x5\n"
         "refresh-client -C 10001x5\n"
         "refresh-client -C 20x10001\n"
         "refresh-client -C abc\n"
         "refresh-client -C 100x30junk\n"
         "refresh-client -C 100x30\n"
         "list-windows -F 'a #{window_width}x#{window_height}'\n"
         "refresh-client -C @0:0x4\n"
         "refresh-client -C @0:50x20\n"
         "list-windows -F 'b #{window_width}x#{window_height}'\n"
         "refresh-client -C @0:\n"
         "list-windows -F 'c #{window_width}x#{window_height}'\n"
         "refresh-client -B 'sub:@0:#{window_name}'\n"
         "refresh-client -B nosuch\n"
         "refresh-client -A '%0:off' -A nonsense -A '%999:on'\n"
         "refresh-client -L 0\n"
         "list-windows -F end\n");
  std::vector<std::string> seen;
  ASSERT_TRUE(p.until([](const std::string &s) { return s == "end"; }, &seen));
  std::vector<std::string> text;
  for (const std::string &s : seen) {
    if (!startsWith(s, "%"))
      text.push_back(s);
  }
  EXPECT_EQ(text, (std::vector<std::string>{
                      "size too small or too big", "size too small or too big",
                      "size too small or too big", "bad size argument", "bad size argument",
                      "a 100x30", "size too small or too big", "b 50x20", "c 100x30",
                      "adjustment too small", "end"}));
  // Errors leave their mark on the exit status; the client still ends.
  p.send("\n");
  EXPECT_NE(p.wait(), -1);
}

// switch-client moves a control client between sessions: by name, to a pane's session, to the
// next, previous and last one, with the failures of an unknown key table or no last session.
TEST_F(VeskControl, SwitchClientMovesBetweenSessions) {
  ControlPeer &p = control({"-C", "new-session", "-s", "a", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(p.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  p.send("switch-client -l\n"
         "new-session -d -s b 'sleep 60'\n"
         "switch-client -t b\n"
         "switch-client -l\n"
         "switch-client -n\n"
         "switch-client -T nosuch\n"
         "switch-client -n -O nosuch\n"
         "switch-client -t a:0.0\n"
         "list-windows -F end\n");
  std::vector<std::string> seen;
  ASSERT_TRUE(p.until([](const std::string &s) { return s == "end"; }, &seen));
  std::vector<std::string> text;
  for (const std::string &s : seen) {
    if (startsWith(s, "%session-changed"))
      text.push_back(s.substr(s.rfind(' ') + 1));
    else if (!startsWith(s, "%"))
      text.push_back(s);
  }
  EXPECT_EQ(text, (std::vector<std::string>{"can't find last session", "b", "a", "b",
                                            "table nosuch doesn't exist", "invalid sort order", "a",
                                            "end"}));
  p.send("\n");
  EXPECT_NE(p.wait(), -1);
}

// detach-client: a read-only client may detach only itself; -a detaches every other client and
// -s every client of a session.
TEST_F(VeskControl, DetachClientLeavesTheTargetOrChecksReadOnly) {
  ControlPeer &a = control({"-C", "new-session", "-s", "s", "-x", "80", "-y", "24", "sleep 60"});
  ASSERT_TRUE(a.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  ControlPeer &b = control({"-C", "attach-session", "-t", "s"});
  ASSERT_TRUE(b.until([](const std::string &s) { return startsWith(s, "%session-changed"); }));
  b.send("switch-client -r\ndetach-client -a\nlist-windows -F end\n");
  std::vector<std::string> seen;
  ASSERT_TRUE(b.until([](const std::string &s) { return s == "end"; }, &seen));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "client is read-only"), seen.end());

  // From the writable client: every other client goes, and it stays.
  a.send("detach-client -a\n");
  EXPECT_TRUE(b.until([](const std::string &s) { return startsWith(s, "%exit"); }));
  EXPECT_NE(b.wait(), -1);
  a.send("list-windows -F still-here\n");
  EXPECT_TRUE(a.until([](const std::string &s) { return s == "still-here"; }));
  a.send("detach-client -s s\n");
  EXPECT_TRUE(a.until([](const std::string &s) { return startsWith(s, "%exit"); }));
  EXPECT_NE(a.wait(), -1);
}
