// What the kavro-vesk end-to-end tests share: private temporary directories, the environment a
// run gets, and starting the built program with its output and errors on pipes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vesk_test {

// A directory made under /tmp with the given name prefix, removed with all it holds at the end.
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

inline std::string uid() {
  return std::to_string((long)getuid());
}

inline std::vector<std::string> baseEnv(const std::string &tmpdir) {
  return {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LANG=C.UTF-8", "VESK_TMPDIR=" + tmpdir};
}

// The strings as exec and spawn take them: their C forms, then a null pointer; valid while the
// strings are.
inline std::vector<char *> execArray(const std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (const auto &s : strings)
    out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts the helper with argv (argv[0] included) and exactly the environment given, and the read
// ends of its output and error pipes in the result. Standard input is /dev/null, or with `in` a
// pipe whose write end is returned there.
inline Child spawnHelper(const std::vector<std::string> &args, const std::vector<std::string> &env,
                         int *in = nullptr) {
  int out[2], err[2], input[2] = {-1, -1};
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (in != nullptr) {
    EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  std::vector<char *> argv = execArray(args), envp = execArray(env);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, VESK_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (in != nullptr) {
    close(input[0]);
    *in = input[1];
  }
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Ends the server on a socket when the test process ends without a word, killed from outside (a
// timeout, an interrupted run) before its own clean-up ran: the server left its parent's session
// when it started, so nothing else would end it, and a pane flooding there would go on for good.
// A watcher started here reads a pipe only this process holds; a line on it means the test ended
// well, the pipe closing without one sends kill-server. The watcher leaves this process's session
// and process tree at once, so that what ends the test (a signal to its process group, a kill of
// its children) leaves it be.
class ServerReaper {
 public:
  explicit ServerReaper(const std::string &sock) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The shell puts the watcher in the background and ends, so the watcher is nobody's child.
    const char *script =
        "exec 3<&0 </dev/null; "
        "(read -r _ <&3 || { exec 3<&-; exec \"$1\" -S \"$2\" kill-server; }) &";
    std::vector<std::string> args = {"/bin/sh", "-c", script, "sh", VESK_BINARY, sock};
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char *> argv = execArray(args), envp = execArray(env);
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      ADD_FAILURE() << "could not start the server's watcher";
      return;
    }
    int status;
    waitpid(pid, &status, 0);
    fd_ = fds[1];
  }
  ~ServerReaper() {
    if (fd_ >= 0) {
      (void)!write(fd_, "\n", 1);
      close(fd_);
    }
  }
  ServerReaper(const ServerReaper &) = delete;
  ServerReaper &operator=(const ServerReaper &) = delete;

 private:
  int fd_ = -1;
};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the child's output and errors until both close (or nothing comes for timeout_ms), then
// reaps it; its status is the exit code, or 128 plus the signal that ended it.
inline Result collect(Child &c, int timeout_ms = 30000) {
  Result r;
  struct pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0 && poll(fds, 2, timeout_ms) > 0) {
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        sinks[i]->append(buf, (size_t)n);
      }
    }
  }
  // A client still holding its output open after the wait is stuck: it is killed and the test
  // sees a failure naming it, rather than waiting on it until the test's own time runs out.
  bool stuck = open_fds > 0;
  for (int i = 0; i < 2; i++) {
    if (fds[i].fd >= 0)
      close(fds[i].fd);
  }
  c.out = c.err = -1;
  if (stuck) {
    kill(c.pid, SIGKILL);
    r.err += "\n[the client was killed: " + std::to_string(timeout_ms) + " ms without output or exit]\n";
  }
  int status;
  waitpid(c.pid, &status, 0);
  c.pid = -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads path until pred holds for its contents or 30 seconds pass (a job or a pane writes it
// in the background); returns what it read last.
template <typename F>
std::string waitFile(const std::string &path, F pred) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string text;
  for (;;) {
    text = readFile(path);
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (pred(text) || now.tv_sec - start.tv_sec > 30)
      return text;
    usleep(20000);
  }
}

// A private server for each test: its own directory, socket and configuration file, command lines
// run against it one client at a time, and the server killed at the end.
class ServerTest : public testing::Test {
 protected:
  explicit ServerTest(const std::string &prefix, const std::string &config = "")
      : dir_(prefix), sock_(dir_.path() + "/s"), conf_(dir_.path() + "/vesk.conf"), reaper_(sock_) {
    writeFile(conf_, config);
  }
  void TearDown() override { run({"kill-server"}); }

  std::vector<std::string> env() const { return baseEnv(dir_.path()); }

  // The client's arguments for one command line against the private server.
  std::vector<std::string> args(const std::vector<std::string> &words) const {
    std::vector<std::string> a = {"kavro-vesk", "-S", sock_, "-f", conf_};
    a.insert(a.end(), words.begin(), words.end());
    return a;
  }

  // Runs one command line (the server is started with the configuration when none runs yet).
  Result run(const std::vector<std::string> &words) const {
    Child c = spawnHelper(args(words), env());
    return collect(c);
  }

  struct Step {
    std::vector<std::string> words;
    int status;
    std::string out, err;
  };
  // Runs each command line and checks its status, output and errors exactly.
  void steps(const std::vector<Step> &list) const {
    for (const auto &s : list) {
      std::string line;
      for (const auto &w : s.words)
        line += w + " ";
      SCOPED_TRACE(line);
      Result r = run(s.words);
      EXPECT_EQ(r.status, s.status);
      EXPECT_EQ(r.out, s.out);
      EXPECT_EQ(r.err, s.err);
    }
  }

  // Runs the words until their output is the wanted text, for at most 30 seconds (the server
  // learns of programs' and other clients' changes asynchronously); returns the last output, which
  // a caller compares with the wanted text to say what it saw on a timeout.
  std::string runUntil(const std::vector<std::string> &words, const std::string &want) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string last;
    for (;;) {
      last = run(words).out;
      if (last == want || std::chrono::steady_clock::now() > end)
        return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TempDir dir_;
  std::string sock_, conf_;
  ServerReaper reaper_;
};

}  // namespace vesk_test
