// Runs the built kavro-vesk as client and server against sockets in private temporary
// directories: server start under the lock, concurrent starts, kill-server, the texts of a client
// that finds no server, socket modes, SIGUSR1, malformed peers written raw to the socket, and the
// access list. Every server a test starts is ended in its teardown, with bounded waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using namespace std::chrono_literals;
using vesk_test::baseEnv;
using vesk_test::Child;
using vesk_test::spawnHelper;
using vesk_test::uid;

// The framing and message numbers of the protocol, written out here so that the test checks the
// wire format rather than trusting the code under test.
constexpr uint32_t kVersion = 8;
constexpr uint32_t kMsgVersion = 12;
constexpr uint32_t kIdentifyTerm = 101;
constexpr uint32_t kIdentifyStdin = 104;
constexpr uint32_t kIdentifyDone = 106;
constexpr uint32_t kIdentifyClientPid = 107;
constexpr uint32_t kIdentifyLongFlags = 111;
constexpr uint32_t kCommand = 200;
constexpr uint32_t kExit = 203;
constexpr uint32_t kShutdown = 210;
constexpr uint32_t kWriteOpen = 303;
constexpr uint32_t kWrite = 304;
constexpr uint32_t kWriteReady = 305;

struct Header {
  uint32_t type, len, peerid, pid;
};

// Waits at most timeout for the child; its exit status, 128 + signal, or -1 while it runs.
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r == -1)
      return -2;
    if (std::chrono::steady_clock::now() > end)
      return -1;
    std::this_thread::sleep_for(5ms);
  }
}

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  fcntl(fd, F_SETFL, O_NONBLOCK);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    s.append(buf, (size_t)n);
  return s;
}

using RunResult = vesk_test::Result;

// Runs a client to its end (at most 10 seconds, then it is killed).
RunResult runClient(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  Child c = spawnHelper(args, env);
  RunResult r;
  r.status = waitFor(c.pid, 10s);
  if (r.status == -1) {
    kill(c.pid, SIGKILL);
    waitFor(c.pid, 30s);
  }
  r.out = drain(c.out);
  r.err = drain(c.err);
  close(c.out);
  close(c.err);
  return r;
}

int connectTo(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un sa;
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The process id of whatever serves the socket, or -1.
pid_t serverPid(const std::string &path) {
  int fd = connectTo(path);
  if (fd == -1)
    return -1;
  struct ucred cred;
  socklen_t len = sizeof cred;
  pid_t pid = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : -1;
  close(fd);
  return pid;
}

bool waitUntil(const std::function<bool()> &cond, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Ends a process that is not our child (a daemonised server): SIGTERM, then SIGKILL.
void endProcess(pid_t pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  if (!waitUntil([pid] { return kill(pid, 0) != 0; }, 30s))
    kill(pid, SIGKILL);
}

// A raw peer speaking the framing by hand.
class Raw {
 public:
  explicit Raw(const std::string &path) : fd_(connectTo(path)) {}
  ~Raw() {
    if (fd_ != -1)
      close(fd_);
  }
  bool ok() const { return fd_ != -1; }
  int fd() const { return fd_; }

  void bytes(const std::string &data) {
    ASSERT_EQ(send(fd_, data.data(), data.size(), MSG_NOSIGNAL), (ssize_t)data.size());
  }
  static std::string frame(uint32_t type, const std::string &payload, uint32_t peerid = kVersion,
                           uint32_t len = 0) {
    Header h = {type, len != 0 ? len : (uint32_t)(16 + payload.size()), peerid, 0xffffffffU};
    return std::string(reinterpret_cast<char *>(&h), sizeof h) + payload;
  }
  void message(uint32_t type, const std::string &payload = "") { bytes(frame(type, payload)); }
  // Sends a message with a descriptor attached.
  void messageWithFd(uint32_t type, int fd, const std::string &payload = "") {
    std::string f = frame(type, payload);
    Header h;
    memcpy(&h, f.data(), sizeof h);
    h.len |= 0x80000000U;
    memcpy(f.data(), &h, sizeof h);
    struct iovec iov = {f.data(), f.size()};
    union {
      struct cmsghdr hdr;
      char buf[CMSG_SPACE(sizeof(int))];
    } cmsgbuf;
    memset(&cmsgbuf, 0, sizeof cmsgbuf);
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cmsgbuf.buf;
    msg.msg_controllen = sizeof cmsgbuf.buf;
    struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
    ASSERT_EQ(sendmsg(fd_, &msg, MSG_NOSIGNAL), (ssize_t)f.size());
  }
  void command(const std::vector<std::string> &argv) {
    int argc = (int)argv.size();
    std::string payload(reinterpret_cast<char *>(&argc), sizeof argc);
    for (const auto &a : argv)
      payload += a + '\0';
    message(kCommand, payload);
  }
  // The identification of a command client, with the flag word it claims.
  static std::string identification(uint64_t flags = 0) {
    int pid = (int)getpid();
    return frame(kIdentifyLongFlags, std::string(reinterpret_cast<char *>(&flags), sizeof flags)) +
           frame(kIdentifyTerm, std::string("dumb", 5)) +
           frame(kIdentifyClientPid, std::string(reinterpret_cast<char *>(&pid), sizeof pid)) +
           frame(kIdentifyDone, "");
  }
  void identify() { bytes(identification()); }

  // Reads one message: 1, 0 at end of file, -1 on time-out.
  int read(uint32_t *type, std::string *payload, std::chrono::milliseconds timeout = 30s) {
    Header h;
    int rv = readFull(&h, sizeof h, timeout);
    if (rv != 1)
      return rv;
    *type = h.type;
    uint32_t len = h.len & 0x7fffffffU;
    if (len < 16 || len > 16384)
      return 0;
    payload->assign(len - 16, '\0');
    if (len > 16 && readFull(payload->data(), len - 16, timeout) != 1)
      return 0;
    return 1;
  }

  // Reads until end of file; true when it came within the time-out.
  bool closedByServer(std::chrono::milliseconds timeout = 30s) {
    uint32_t type;
    std::string payload;
    for (;;) {
      int rv = read(&type, &payload, timeout);
      if (rv == 0)
        return true;
      if (rv == -1)
        return false;
    }
  }

  // Plays a command client until the server's MSG_EXIT: answers stream opens and collects what
  // is written to standard error. Returns the exit value, or -100 when the server went away.
  int runToExit(std::string *err, std::string *exit_message = nullptr) {
    uint32_t type;
    std::string payload;
    while (read(&type, &payload) == 1) {
      if (type == kWriteOpen && payload.size() >= 12) {
        int stream;
        memcpy(&stream, payload.data(), sizeof stream);
        int reply[2] = {stream, 0};
        message(kWriteReady, std::string(reinterpret_cast<char *>(reply), sizeof reply));
      } else if (type == kWrite && payload.size() >= 4) {
        int stream;
        memcpy(&stream, payload.data(), sizeof stream);
        if (stream == 2)
          err->append(payload.substr(4));
      } else if (type == kExit) {
        int value = 0;
        if (payload.size() >= 4)
          memcpy(&value, payload.data(), sizeof value);
        if (exit_message != nullptr && payload.size() > 4)
          *exit_message = payload.substr(4, payload.size() - 5);
        return value;
      }
    }
    return -100;
  }

 private:
  int readFull(void *data, size_t len, std::chrono::milliseconds timeout) {
    char *p = static_cast<char *>(data);
    while (len > 0) {
      struct pollfd pfd = {fd_, POLLIN, 0};
      int n = poll(&pfd, 1, (int)timeout.count());
      if (n == 0)
        return -1;
      ssize_t got = ::read(fd_, p, len);
      if (got <= 0)
        return 0;
      p += got;
      len -= (size_t)got;
    }
    return 1;
  }

  int fd_;
};

class VeskServer : public testing::Test {
 protected:
  void SetUp() override { sock_ = dir_.path() + "/s"; }

  void TearDown() override {
    for (Child &c : children_) {
      if (waitFor(c.pid, 0ms) == -1) {
        kill(c.pid, SIGTERM);
        if (waitFor(c.pid, 30s) == -1) {
          kill(c.pid, SIGKILL);
          waitFor(c.pid, 30s);
        }
      }
      close(c.out);
      close(c.err);
    }
    for (const std::string &path : sockets_)
      endProcess(serverPid(path));
    endProcess(serverPid(sock_));
  }

  std::vector<std::string> env() const { return baseEnv(dir_.path()); }

  // A server in the foreground (-D) on the path; waits until it answers.
  Child foreground(const std::string &path) {
    Child c = spawnHelper({"kavro-vesk", "-D", "-S", path}, env());
    children_.push_back(c);
    EXPECT_TRUE(waitUntil([&] { return serverPid(path) == c.pid; }, 30s));
    return c;
  }

  RunResult client(const std::vector<std::string> &words, const std::string &path = "") {
    std::vector<std::string> args = {"kavro-vesk", "-S", path.empty() ? sock_ : path};
    args.insert(args.end(), words.begin(), words.end());
    return runClient(args, env());
  }

  // Ends a foreground server with kill-server and returns its exit status.
  int killServer(Child &c) {
    RunResult r = client({"kill-server"});
    EXPECT_EQ(r.status, 0) << r.err;
    return waitFor(c.pid, 30s);
  }

  void makeStaleSocket(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(bind(fd, (struct sockaddr *)&sa, sizeof sa), 0);
    close(fd);
  }

  vesk_test::TempDir dir_{"/tmp/vesk-srv-"};
  std::string sock_;
  std::vector<Child> children_;
  std::vector<std::string> sockets_;
};

TEST_F(VeskServer, StartServerDaemonisesUnderTheLockAndEndsWhenNothingKeepsIt) {
  RunResult r = client({"start-server"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat sb;
  ASSERT_EQ(lstat(sock_.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISSOCK(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  // The lock is released by removing its file once the socket exists.
  EXPECT_FALSE(std::filesystem::exists(sock_ + ".lock"));

  // With no session and no client the server ends by itself; its socket file stays.
  EXPECT_TRUE(waitUntil([&] { return serverPid(sock_) == -1; }, 30s));
  r = client({"kill-server"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "no server running on " + sock_ + "\n");
}

// A client started from a terminal leaves a server that has let go of it: the server leads a
// session and process group of its own without a controlling terminal, and its standard streams
// are /dev/null.
TEST_F(VeskServer, TheServerLeavesTheStartingClientsTerminalAndSession) {
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "new-session", "-d", "sleep 30"};
  std::vector<std::string> environment = env();
  std::vector<char *> argv = vesk_test::execArray(args), envp = vesk_test::execArray(environment);
  int master;
  pid_t client = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_NE(client, -1);
  if (client == 0) {
    execve(VESK_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  EXPECT_EQ(waitFor(client, 30s), 0);
  close(master);

  pid_t server = serverPid(sock_);
  ASSERT_GT(server, 0);
  EXPECT_NE(server, client);
  EXPECT_EQ(getsid(server), server);
  std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  ASSERT_NE(paren, std::string::npos);
  // After the name: state, parent, group, session, terminal.
  int group, session, terminal;
  ASSERT_EQ(std::sscanf(text.c_str() + paren + 2, "%*c %*d %d %d %d", &group, &session,
                        &terminal),
            3);
  EXPECT_EQ(group, server);
  EXPECT_EQ(session, server);
  EXPECT_EQ(terminal, 0);
  for (int fd = 0; fd <= 2; fd++) {
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(server) + "/fd/" +
                                                std::to_string(fd),
                                            ec),
              "/dev/null")
        << fd;
  }
}

TEST_F(VeskServer, ConcurrentStartsShareOneServer) {
  // Two foreground starts race for the lock: one becomes the server, the other finds it and runs
  // the default command there.
  Child a = spawnHelper({"kavro-vesk", "-D", "-S", sock_}, env());
  Child b = spawnHelper({"kavro-vesk", "-D", "-S", sock_}, env());
  children_.push_back(a);
  children_.push_back(b);

  int sa = -1, sb = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        sa = waitFor(a.pid, 0ms);
        sb = waitFor(b.pid, 0ms);
        return sa >= 0 || sb >= 0;
      },
      10s));
  ASSERT_TRUE(sa == -1 || sb == -1) << "both ended: " << sa << " " << sb;
  Child &exited = sa >= 0 ? a : b;
  Child &server = sa >= 0 ? b : a;
  EXPECT_EQ(sa >= 0 ? sa : sb, 1);
  EXPECT_EQ(drain(exited.err), "open terminal failed: not a terminal\n");
  EXPECT_EQ(serverPid(sock_), server.pid);

  EXPECT_EQ(killServer(server), 0);
  EXPECT_EQ(serverPid(sock_), -1);
}

TEST_F(VeskServer, ConcurrentDaemonStartsAllSucceed) {
  std::vector<Child> clients;
  for (int i = 0; i < 4; i++)
    clients.push_back(spawnHelper({"kavro-vesk", "-S", sock_, "start-server"}, env()));
  for (Child &c : clients) {
    EXPECT_EQ(waitFor(c.pid, 10s), 0) << drain(c.err);
    close(c.out);
    close(c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(sock_ + ".lock"));
}

TEST_F(VeskServer, ClientWithoutServerSaysWhyAndStartsNothing) {
  std::string stale = dir_.path() + "/stale";
  makeStaleSocket(stale);
  std::string missing = dir_.path() + "/missing";
  struct {
    std::string path;
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {missing, {"kill-server"}, "error connecting to " + missing + " (No such file or directory)\n"},
      {stale, {"kill-server"}, "no server running on " + stale + "\n"},
      {missing, {"has-session"}, "error connecting to " + missing + " (No such file or directory)\n"},
      {stale, {"list-sessions"}, "no server running on " + stale + "\n"},
      {missing, {"bogus-command"}, "error connecting to " + missing + " (No such file or directory)\n"},
      {missing, {"-N", "start-server"}, ""},
      {stale, {"-N", "new-session"}, ""},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = {"kavro-vesk", "-S", c.path};
    std::string trace = c.path;
    if (c.words[0] == "-N") {
      // -N is an option of the program, before the command.
      args = {"kavro-vesk", "-N", "-S", c.path, c.words[1]};
      c.err = c.path == missing
                  ? "error connecting to " + missing + " (No such file or directory)\n"
                  : "no server running on " + stale + "\n";
    } else {
      args.insert(args.end(), c.words.begin(), c.words.end());
    }
    for (const auto &w : c.words)
      trace += " " + w;
    SCOPED_TRACE(trace);
    RunResult r = runClient(args, env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(serverPid(c.path), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  struct stat sb;
  ASSERT_EQ(lstat(stale.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISSOCK(sb.st_mode));
}

TEST_F(VeskServer, StaleSocketIsReplacedByANewServer) {
  makeStaleSocket(sock_);
  Child server = foreground(sock_);
  RunResult r = client({"bogus-command"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unknown command: bogus-command\n");
  EXPECT_EQ(killServer(server), 0);
}

// Fault fixed: a -S path holding a file, a fifo or a symbolic link was unlinked and a socket bound
// in its place, losing the file.
TEST_F(VeskServer, SocketPathThatIsNotASocketIsLeftAlone) {
  std::string file = dir_.path() + "/file";
  std::string fifo = dir_.path() + "/fifo";
  std::string link = dir_.path() + "/link";
  {
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("precious", f);
    fclose(f);
  }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  for (const std::string &path : {file, fifo, link}) {
    for (const char *how : {"start-server", "-D"}) {
      SCOPED_TRACE(path + " " + how);
      std::vector<std::string> args = {"kavro-vesk", "-S", path};
      if (std::string(how) == "-D")
        args.insert(args.begin() + 1, "-D");
      else
        args.push_back(how);
      RunResult r = runClient(args, env());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "error creating " + path + " (not a socket)\n");
      EXPECT_EQ(serverPid(path), -1);
    }
  }
  struct stat sb;
  ASSERT_EQ(lstat(file.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_size, 8);
  ASSERT_EQ(lstat(fifo.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISFIFO(sb.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISLNK(sb.st_mode));

  // An empty path is refused before anything is bound.
  RunResult r = runClient({"kavro-vesk", "-S", "", "start-server"}, env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "empty socket path\n");
}

TEST_F(VeskServer, SocketModesFollowWhereThePathCameFrom) {
  // A path given with -S is private to the user.
  Child explicit_server = foreground(sock_);
  struct stat sb;
  ASSERT_EQ(lstat(sock_.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  EXPECT_EQ(killServer(explicit_server), 0);

  // A socket in the default directory is open to the group as well.
  std::string dir = dir_.path() + "/vesk-" + uid();
  std::string path = dir + "/lbl";
  sockets_.push_back(path);
  Child labelled = spawnHelper({"kavro-vesk", "-D", "-L", "lbl"}, env());
  children_.push_back(labelled);
  ASSERT_TRUE(waitUntil([&] { return serverPid(path) == labelled.pid; }, 30s));
  ASSERT_EQ(lstat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0660u);
  RunResult r = runClient({"kavro-vesk", "-L", "lbl", "kill-server"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(waitFor(labelled.pid, 30s), 0);
}

TEST_F(VeskServer, UnsafeSocketDirectoryStartsNothing) {
  std::string dir = dir_.path() + "/vesk-" + uid();
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  RunResult r = runClient({"kavro-vesk", "start-server"}, env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "directory " + dir + " has unsafe permissions\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(VeskServer, Sigusr1RecreatesADeletedSocket) {
  Child server = foreground(sock_);
  ASSERT_EQ(unlink(sock_.c_str()), 0);
  EXPECT_EQ(serverPid(sock_), -1);
  kill(server.pid, SIGUSR1);
  EXPECT_TRUE(waitUntil([&] { return serverPid(sock_) == server.pid; }, 30s));
  struct stat sb;
  ASSERT_EQ(lstat(sock_.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  EXPECT_EQ(killServer(server), 0);
}

TEST_F(VeskServer, MalformedPeersAreDroppedAndOthersKeepBeingServed) {
  Child server = foreground(sock_);
  {
  // A peer that sent half a header and waits stays connected without holding anyone up.
  Raw partial(sock_);
  ASSERT_TRUE(partial.ok());
  partial.bytes(Raw::frame(kIdentifyTerm, "x").substr(0, 10));

  // A well-behaved peer identifies now and sends its command at the end.
  Raw good(sock_);
  ASSERT_TRUE(good.ok());
  good.identify();

  int devnull = open("/dev/null", O_RDONLY);
  int badpid = 1;
  struct Case {
    const char *what;
    std::string bytes;
    bool with_fd;
  } cases[] = {
      {"length beyond the maximum", Raw::frame(kIdentifyTerm, "", kVersion, 16385), false},
      {"length below the header", Raw::frame(kIdentifyTerm, "", kVersion, 15), false},
      {"garbage", std::string("\xff\xff\xff\xff\xfe\xff\xff\x7f garbage garbage", 24), false},
      {"command payload of three bytes", Raw::identification() + Raw::frame(kCommand, "abc"),
       false},
      {"command without its terminator",
       Raw::identification() + Raw::frame(kCommand, std::string("\1\0\0\0kill-server", 15)),
       false},
      {"command before identification ended",
       Raw::frame(kCommand, std::string("\1\0\0\0start-server\0", 17)), false},
      {"process id of three bytes",
       Raw::frame(kIdentifyClientPid, std::string(reinterpret_cast<char *>(&badpid), 3)), false},
      {"string without its terminator", Raw::frame(kIdentifyTerm, "abc"), false},
      {"empty string message", Raw::frame(kIdentifyTerm, ""), false},
      {"identification after it ended",
       Raw::frame(kIdentifyDone, "") + Raw::frame(kIdentifyTerm, std::string("x", 2)), false},
      {"descriptor message with a payload", "xyz", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Raw bad(sock_);
    ASSERT_TRUE(bad.ok());
    if (c.with_fd)
      bad.messageWithFd(kIdentifyStdin, devnull, c.bytes);
    else
      bad.bytes(c.bytes);
    EXPECT_TRUE(bad.closedByServer());
  }
  close(devnull);

  // Another protocol version is answered with the version message alone, then the peer goes.
  {
    Raw old(sock_);
    ASSERT_TRUE(old.ok());
    old.bytes(Raw::frame(kIdentifyTerm, std::string("x", 2), 7));
    uint32_t type = 0;
    std::string payload;
    ASSERT_EQ(old.read(&type, &payload), 1);
    EXPECT_EQ(type, kMsgVersion);
    EXPECT_EQ(payload, "");
    EXPECT_TRUE(old.closedByServer());
  }
  // The low 8 bits carry the version: 0x108 passes.
  {
    Raw odd(sock_);
    ASSERT_TRUE(odd.ok());
    odd.bytes(Raw::frame(kIdentifyDone, "", 0x108));
    uint32_t type = 0;
    std::string payload;
    EXPECT_EQ(odd.read(&type, &payload, 300ms), -1);  // nothing comes back, nothing is closed
  }

  std::string err;
  good.command({"bogus-command"});
  EXPECT_EQ(good.runToExit(&err), 1);
  EXPECT_EQ(err, "unknown command: bogus-command\n");

  // Fault fixed: option letters after the command word were taken as the program's own options.
  RunResult r = client({"has-session", "-t", "nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "no current target\n");  // a server without sessions has no current target
  EXPECT_EQ(serverPid(sock_), server.pid);
  }
  // With every peer gone the server ends promptly.
  EXPECT_EQ(killServer(server), 0);
}

// This process's soft limit on descriptors raised (or lowered) to n while it lives; what it
// starts meanwhile inherits the limit. ok() is false when the hard limit does not allow n.
class FileLimit {
 public:
  explicit FileLimit(rlim_t n) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit wanted = saved_;
    wanted.rlim_cur = n;
    ok_ = (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max >= n) &&
          setrlimit(RLIMIT_NOFILE, &wanted) == 0;
  }
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_;
  bool ok_ = false;
};

size_t openDescriptors(pid_t pid) {
  std::error_code ec;
  auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
  return ec ? 0 : (size_t)std::distance(it, std::filesystem::directory_iterator());
}

// The server's loop ran on select, which ends the process once it holds descriptor 1024: about a
// thousand idle connections from any process of the user, or a thousand panes, lost every session.
TEST_F(VeskServer, ThousandsOfIdleConnectionsKeepTheServer) {
  FileLimit limit(4096);
  if (!limit.ok())
    GTEST_SKIP() << "the hard limit on descriptors is below 4096";
  Child server = foreground(sock_);
  {
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 1100; i++) {
      idle.push_back(std::make_unique<Raw>(sock_));
      ASSERT_TRUE(idle.back()->ok()) << "connection " << i;
    }
    size_t held = 0;
    EXPECT_TRUE(waitUntil([&] { return (held = openDescriptors(server.pid)) > 1100; }, 30s))
        << "the server holds " << held << " descriptors";
    RunResult r = client({"display-message", "-p", "up"});
    EXPECT_EQ(r.out, "up\n") << r.err;
  }
  EXPECT_EQ(killServer(server), 0);
}

// Connections that come and go by the thousand (at once, after half a message, after a whole
// identification) leave nothing behind: the server answers throughout and ends up holding the
// descriptors it held before.
TEST_F(VeskServer, TenThousandConnectionsOpenedAndClosedLeaveNothingBehind) {
  Child server = foreground(sock_);
  ASSERT_EQ(client({"display-message", "-p", "up"}).out, "up\n");
  size_t before = openDescriptors(server.pid);
  ASSERT_GT(before, 0u);
  std::string half = Raw::frame(kIdentifyTerm, "x").substr(0, 10);
  for (int i = 0; i < 10000; i++) {
    Raw peer(sock_);
    ASSERT_TRUE(peer.ok()) << "connection " << i;
    if (i % 3 == 1)
      peer.bytes(half);
    else if (i % 3 == 2)
      peer.identify();
    if (i % 2000 == 1999) {
      RunResult r = client({"display-message", "-p", "up"});
      ASSERT_EQ(r.out, "up\n") << "after " << i + 1 << " connections: " << r.err;
    }
  }
  size_t held = 0;
  EXPECT_TRUE(waitUntil([&] { return (held = openDescriptors(server.pid)) <= before; }, 30s))
      << "the server held " << before << " descriptors before and " << held << " after";
  RunResult r = client({"display-message", "-p", "up"});
  EXPECT_EQ(r.out, "up\n") << r.err;
  EXPECT_EQ(killServer(server), 0);
}

TEST_F(VeskServer, ThousandsOfPanesKeepTheServer) {
  FileLimit limit(4096);
  if (!limit.ok())
    GTEST_SKIP() << "the hard limit on descriptors is below 4096";
  Child server = foreground(sock_);
  std::string conf = dir_.path() + "/panes.conf", text = "new-session -d -s p sleep 600\n";
  for (int i = 0; i < 1100; i++)
    text += "new-window -d -t p: sleep 600\n";
  vesk_test::writeFile(conf, text);
  Child source = spawnHelper({"kavro-vesk", "-S", sock_, "source-file", conf}, env());
  children_.push_back(source);
  EXPECT_EQ(waitFor(source.pid, 120s), 0) << drain(source.err);
  RunResult r = client({"display-message", "-p", "-t", "p:", "#{session_windows}"});
  EXPECT_EQ(r.out, "1101\n") << r.err;
  EXPECT_GT(openDescriptors(server.pid), 1100u);
  r = client({"display-message", "-p", "up"});
  EXPECT_EQ(r.out, "up\n") << r.err;
  EXPECT_EQ(killServer(server), 0);
}

// At the real limit on descriptors the server stops accepting for a while and then goes on: the
// connections beyond it wait, and a client is answered once others have gone.
TEST_F(VeskServer, AtItsDescriptorLimitTheServerWaitsAndGoesOn) {
  FileLimit wide(4096);
  if (!wide.ok())
    GTEST_SKIP() << "the hard limit on descriptors is below 4096";
  const size_t kServerLimit = 1200;
  Child server;
  {
    FileLimit narrow(kServerLimit);
    server = foreground(sock_);
  }
  std::vector<std::unique_ptr<Raw>> idle;
  for (size_t i = 0; i < kServerLimit + 100; i++) {
    idle.push_back(std::make_unique<Raw>(sock_));
    ASSERT_TRUE(idle.back()->ok()) << "connection " << i;
  }
  size_t held = 0;
  ASSERT_TRUE(waitUntil([&] { return (held = openDescriptors(server.pid)) == kServerLimit; }, 30s))
      << "the server holds " << held << " descriptors";
  // The first connections were accepted first: hanging them up frees the server's descriptors.
  idle.erase(idle.begin(), idle.begin() + 300);
  RunResult r = client({"display-message", "-p", "up"});
  EXPECT_EQ(r.out, "up\n") << r.err;
  EXPECT_EQ(waitFor(server.pid, 0ms), -1);
  idle.clear();
  EXPECT_EQ(killServer(server), 0);
}

// Fault fixed: while a connection that never said anything kept the ending server alive, the server
// still accepted new clients only to close them, so they reported "server exited unexpectedly".
TEST_F(VeskServer, KillServerWithASilentConnectionOpen) {
  Child server = foreground(sock_);
  Raw silent(sock_);
  ASSERT_TRUE(silent.ok());
  Raw identified(sock_);
  ASSERT_TRUE(identified.ok());
  identified.identify();
  ASSERT_TRUE(waitUntil([&] { return serverPid(sock_) == server.pid; }, 30s));

  RunResult r = client({"kill-server"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 3; i++) {
    r = client({"has-session"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "no server running on " + sock_ + "\n");
  }
  // Both connections are told the server is shutting down; the silent one never answers and is
  // dropped once its time to read that is up, and the server ends.
  uint32_t type = 0;
  std::string payload;
  ASSERT_EQ(identified.read(&type, &payload), 1);
  EXPECT_EQ(type, kShutdown);
  EXPECT_EQ(waitFor(server.pid, 30s), 0);
}

// Fault fixed: the flag words of identification were ORed whole into the client's flags, so a peer
// could call itself attached (never told to exit), identified (its real identification then
// refused) or dead (never lost, keeping the server alive for good).
TEST_F(VeskServer, IdentificationCannotSetTheServersOwnFlags) {
  Child server = foreground(sock_);
  constexpr uint32_t kIdentifyFlags = 100;
  struct {
    const char *what;
    uint64_t flags;
    bool short_word;
  } cases[] = {
      {"attached", 0x80, false},
      {"identified", 0x40000, true},
      {"dead", 0x200, false},
      {"exit, exited and every other server bit", ~0x4000000000ULL & ~0x2000ULL, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Raw peer(sock_);
    ASSERT_TRUE(peer.ok());
    if (c.short_word) {
      int32_t word = (int32_t)c.flags;
      peer.message(kIdentifyFlags, std::string(reinterpret_cast<char *>(&word), sizeof word));
    }
    peer.bytes(Raw::identification(c.short_word ? 0 : c.flags));
    peer.command({"start-server"});
    std::string err;
    EXPECT_EQ(peer.runToExit(&err), 0);
    EXPECT_EQ(err, "");
  }
  EXPECT_EQ(killServer(server), 0);
}

// Fault fixed: commands sent before identification were queued without bound on a queue that only
// runs once identification ends, and dropping them afterwards took time growing with the square
// of their number, answering nobody meanwhile.
TEST_F(VeskServer, UnidentifiedCommandFloodDoesNotStallTheServer) {
  Child server = foreground(sock_);
  {
    Raw flood(sock_);
    ASSERT_TRUE(flood.ok());
    int argc = 1;
    std::string one = Raw::frame(
        kCommand, std::string(reinterpret_cast<char *>(&argc), sizeof argc) + "start-server" + '\0');
    std::string burst;
    for (int i = 0; i < 40000; i++)
      burst += one;
    // The server hangs up at the first command, so most of this may never be sent.
    size_t sent = 0;
    while (sent < burst.size()) {
      ssize_t n = send(flood.fd(), burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += (size_t)n;
    }
    EXPECT_TRUE(flood.closedByServer());
  }
  RunResult r = client({"start-server"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(serverPid(sock_), server.pid);
  EXPECT_EQ(killServer(server), 0);
}

// A client that could not take its standard output (it answered the stream's opening with an
// error) was told its command had succeeded: it exited 0 and printed nothing.
TEST_F(VeskServer, OutputTheClientCannotTakeIsAFailure) {
  Child server = foreground(sock_);
  Raw peer(sock_);
  ASSERT_TRUE(peer.ok());
  peer.identify();
  peer.command({"display-message", "-p", "lost"});
  uint32_t type;
  std::string payload;
  int exit_value = -100;
  while (peer.read(&type, &payload) == 1) {
    if (type == kWriteOpen && payload.size() >= 12) {
      int stream;
      memcpy(&stream, payload.data(), sizeof stream);
      int reply[2] = {stream, EBADF};
      peer.message(kWriteReady, std::string(reinterpret_cast<char *>(reply), sizeof reply));
    } else if (type == kExit) {
      exit_value = 0;
      if (payload.size() >= 4)
        memcpy(&exit_value, payload.data(), sizeof exit_value);
      break;
    }
  }
  EXPECT_EQ(exit_value, 1);

  // The client itself: standard output closed, so the text cannot be written.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "display-message", "-p", "lost"};
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    dup2(fds[1], STDOUT_FILENO);
    std::vector<std::string> environment = env();
    std::vector<char *> argv = vesk_test::execArray(args), envp = vesk_test::execArray(environment);
    execve(VESK_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  EXPECT_EQ(waitFor(pid, 30s), 1);
  EXPECT_EQ(killServer(server), 0);
}

TEST_F(VeskServer, CommandErrorsReachTheClientWithStatusOne) {
  Child server = foreground(sock_);
  struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"delete-buffer"}, "no buffer\n"},
      {{"sel"}, "ambiguous command: sel, could be: select-layout, select-pane, select-window\n"},
      {{"display-message", "-q"}, "command display-message: unknown flag -q\n"},
      // Fault fixed: quoted names and flags reached the terminal raw, so an error could set its
      // title; and the empty name was ambiguous with every command.
      {{"\033]0;x\a"}, "unknown command: \\033]0;x\\a\n"},
      {{"\xc2\x9b" "2J\x7f"}, "unknown command: \\302\\2332J\\177\n"},
      {{"display-message", "-\033"}, "command display-message: invalid flag -\\033\n"},
      {{"unbind-key", "-T", "a\nb\\c", "x"}, "table a\\nb\\c doesn't exist\n"},
      {{""}, "unknown command: \n"},
      {{"start-server", ";", "bogus"}, "unknown command: bogus\n"},
      // The first command fails, so the rest of its group is dropped: kill-server never runs.
      {{"delete-buffer", ";", "kill-server"}, "no buffer\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0]);
    RunResult r = client(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Words and their terminators of 16381 bytes or more are refused before sending; a little
  // less still overflows the frame once the argument count is added.
  struct {
    size_t total;
    std::string err;
  } sizes[] = {{16381, "command too long\n"}, {16370, "failed to send command\n"}};
  for (const auto &c : sizes) {
    SCOPED_TRACE(c.total);
    std::string word(c.total - sizeof "display-message" - 1, 'x');
    RunResult r = client({"display-message", word});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }

  RunResult r = client({"start-server"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(serverPid(sock_), server.pid);
  EXPECT_EQ(killServer(server), 0);
}

TEST_F(VeskServer, ShellCommandRunsInTheDefaultShell) {
  RunResult r = client({"-c", "echo from $0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("from ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(VeskServer, AccessListRefusesOtherUsersAndNothingElse) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to connect as another user";
  Child server = foreground(sock_);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(sock_.c_str(), 0666), 0);

  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    close(result[0]);
    std::string report;
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      report = "setuid failed";
    } else {
      Raw raw(sock_);
      if (!raw.ok()) {
        report = "connect failed";
      } else {
        raw.identify();
        raw.command({"kill-server"});
        uint32_t type;
        std::string payload;
        while (raw.read(&type, &payload, 10s) == 1) {
          report += std::to_string(type);
          if (type == kExit && payload.size() > 4) {
            int value;
            memcpy(&value, payload.data(), sizeof value);
            report += "(" + std::to_string(value) + "," + payload.substr(4) + ")";
          }
          report += ";";
          // The exit message is the last thing a refused peer is told.
          if (type == kExit)
            break;
        }
        // Nothing may follow it.
        if (raw.read(&type, &payload, 300ms) == 1)
          report += "then " + std::to_string(type) + ";";
      }
    }
    ssize_t n = write(result[1], report.data(), report.size());
    _exit(n < 0 ? 1 : 0);
  }
  close(result[1]);
  EXPECT_EQ(waitFor(pid, 10s), 0);
  std::string report = drain(result[0]);
  close(result[0]);
  EXPECT_EQ(report, std::string("203(1,access not allowed") + '\0' + ");");

  // The refused peer ran nothing: the server is still there for its own user.
  EXPECT_EQ(serverPid(sock_), server.pid);
  EXPECT_EQ(killServer(server), 0);
}

}  // namespace
