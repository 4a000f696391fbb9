// The child start: the pty, the start of the child and its set-up before exec, the read pair, the
// watches, the configured input; and the end of the child.

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

// g++ says it checks addresses with __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KAVRO_EXEC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRO_EXEC_ASAN 1
#endif
#endif
#ifdef KAVRO_EXEC_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "core/support/log.h"
#include "core/termio/io_thread.h"
#include "core/termio/read_thread.h"
#include "core/termio/thread_util.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kStartScope = "io_exec";
// The largest `input` file read whole into the pty.
constexpr size_t kMaxInputFile = 10 * 1024 * 1024;
// PATH entry plus name, as the exec search builds them in its stack buffer.
constexpr size_t kMaxSearchPath = 1022;
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/bin/:/usr/bin";
constexpr int64_t kKillPollNs = 10'000'000;

// The open-file limit in force before process set-up raised it, restored in the child.
std::optional<rlimit> g_saved_nofile;

uint16_t narrow(uint32_t v) { return v > 65535 ? 65535 : static_cast<uint16_t>(v); }

// Everything the forked child reads, prepared in the parent.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  const char* search_path = nullptr;
  int slave = -1;
  int master = -1;
  int log_fd = -1;  // a copy of the parent's standard error when the core logs there
};

void childWrite(int fd, const char* text) {
  if (fd < 0) return;
  size_t len = strlen(text);
  while (len > 0) {
    const ssize_t n = write(fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

[[noreturn]] void exitChild() { _exit(1); }

void childLog(int fd, const char* scope, const char* text, const char* name) {
  childWrite(fd, "error(");
  childWrite(fd, scope);
  childWrite(fd, "): ");
  childWrite(fd, text);
  childWrite(fd, name);
  childWrite(fd, "\n");
}

void childSetup(const ChildPlan& p) {
  static constexpr int kSignals[] = {SIGABRT, SIGALRM, SIGBUS,  SIGCHLD, SIGFPE,  SIGHUP, SIGILL,
                                     SIGINT,  SIGPIPE, SIGSEGV, SIGTRAP, SIGTERM, SIGQUIT};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kSignals) sigaction(s, &dfl, nullptr);
  // Ignored signals survive exec: every other one goes back to its default as well, and the
  // mask the forking thread had is not the program's.
  for (int s = 1; s < NSIG; ++s) {
    if (sigaction(s, &dfl, nullptr) == 0) continue;
    // The C library keeps a few real-time signals for itself and refuses to change them, yet one
    // ignored by whoever started us would stay ignored in the program: ask the kernel directly.
    struct {
      void (*handler)(int);
      unsigned long flags;
      void (*restorer)();
      uint64_t mask;
    } kernel_dfl{SIG_DFL, 0, nullptr, 0};
    syscall(SYS_rt_sigaction, s, &kernel_dfl, nullptr, sizeof kernel_dfl.mask);
  }
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  if (setsid() < 0) {
    childLog(p.log_fd, "io_exec", "error initializing child: ", "error.ProcessGroupFailed");
  } else if (ioctl(p.slave, TIOCSCTTY, 0) < 0 && errno != 0) {
    childWrite(p.log_fd, "error(pty): error setting controlling terminal errno=.");
    childWrite(p.log_fd, errnoSuffix(errno));
    childWrite(p.log_fd, "\n");
    childLog(p.log_fd, "io_exec", "error initializing child: ", "error.SetControllingTerminalFailed");
  }
  if (p.slave > 2) close(p.slave);
  if (p.master > 2) close(p.master);
}

[[noreturn]] void childMain(const ChildPlan& p) {
  const int log_fd = p.log_fd >= 0 ? fcntl(p.log_fd, F_DUPFD_CLOEXEC, 3) : -1;
  for (int target = 0; target < 3; ++target) {
    const int flags = fcntl(p.slave, F_GETFD);
    if (flags < 0) exitChild();
    if ((flags & FD_CLOEXEC) && fcntl(p.slave, F_SETFD, flags & ~FD_CLOEXEC) < 0) exitChild();
    int r;
    do {
      r = dup2(p.slave, target);
    } while (r < 0 && errno == EINTR);
    if (r < 0) exitChild();
  }
  // No descriptor of the core reaches the program, whoever opened it without close-on-exec.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (p.cwd != nullptr) (void)!chdir(p.cwd);
  if (g_saved_nofile) setrlimit(RLIMIT_NOFILE, &*g_saved_nofile);
  ChildPlan plan = p;
  plan.log_fd = log_fd;
  childSetup(plan);

  int err = ENOENT;
  if (p.path[0] != '\0' && strchr(p.path, '/') != nullptr) {
    execve(p.path, p.argv, p.envp);
    err = errno;
  } else {
    const char* search = p.search_path ? p.search_path : kDefaultSearchPath;
    const size_t name_len = strlen(p.path);
    bool saw_eacces = false;
    err = 0;
    for (const char* s = search; err == 0;) {
      const char* colon = strchr(s, ':');
      const size_t len = colon ? static_cast<size_t>(colon - s) : strlen(s);
      if (len > 0) {
        if (len + name_len > kMaxSearchPath) {
          err = ENAMETOOLONG;
          break;
        }
        char buf[kMaxSearchPath + 2];
        memcpy(buf, s, len);
        buf[len] = '/';
        memcpy(buf + len + 1, p.path, name_len + 1);
        execve(buf, p.argv, p.envp);
        if (errno == EACCES) {
          saw_eacces = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
          err = errno;
          break;
        }
      }
      if (!colon) break;
      s = colon + 1;
    }
    if (err == 0) err = saw_eacces ? EACCES : ENOENT;
  }
  // The program never started: say why on the pty.
  char buf[1024];
  size_t n = 0;
  auto put = [&](const char* t) {
    const size_t l = strlen(t);
    const size_t k = l < sizeof buf - n ? l : sizeof buf - n;
    memcpy(buf + n, t, k);
    n += k;
  };
  if (err == ENOENT) {
    put("Requested executable not found. Please verify the command is on\nthe PATH and try again.\n");
  } else {
    put("exec syscall failed with unexpected error: E");
    put(errnoSuffix(err));
    put("\n");
  }
  buf[n < sizeof buf ? n : sizeof buf - 1] = '\0';
  childWrite(2, buf);
  exitChild();
}

int childEntry(void* plan) { childMain(*static_cast<const ChildPlan*>(plan)); }

// The child shares this process's memory until it execs, as after a vfork: copying the page
// tables of a process that holds a GL driver, and the copy-on-write faults that every thread of
// the core takes afterwards, cost tens of milliseconds per child. The child runs on a stack of
// its own and only makes system calls before exec; this thread waits meanwhile. No handler of
// the core may run in the child while the memory is shared: every signal is blocked across the
// start, and the child sets its handlers to the defaults before it empties its mask.
pid_t startChild(const ChildPlan& plan) {
  constexpr size_t kChildStack = 256 * 1024;
  void* stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = clone(childEntry, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                          const_cast<ChildPlan*>(&plan));
  const int err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
#ifdef KAVRO_EXEC_ASAN
  // The child's frames never returned, so the address checker still marks their guard zones in
  // the memory it shared with us; a later mapping at the same place must not inherit them.
  __asan_unpoison_memory_region(stack, kChildStack);
#endif
  munmap(stack, kChildStack);
  errno = err;
  return pid;
}

IoError openPty(Exec& exec) {
  winsize ws{};
  ws.ws_row = exec.grid_rows;
  ws.ws_col = exec.grid_columns;
  ws.ws_xpixel = narrow(exec.screen_width);
  ws.ws_ypixel = narrow(exec.screen_height);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return IoError::OpenptyFailed;
  const int flags = fcntl(master, F_GETFD);
  if (flags < 0) {
    log::warn("pty", "error getting flags for master fd err=E.", errnoSuffix(errno));
  } else if (fcntl(master, F_SETFD, flags | FD_CLOEXEC) < 0) {
    log::warn("pty", "error setting CLOEXEC on master fd err=E.", errnoSuffix(errno));
  }
  termios attrs{};
  if (tcgetattr(master, &attrs) != 0 || ((attrs.c_iflag |= IUTF8), tcsetattr(master, TCSANOW, &attrs) != 0)) {
    close(master);
    close(slave);
    return IoError::OpenptyFailed;
  }
  exec.pty = Pty{master, slave};
  exec.master_for_queries.store(master, std::memory_order_release);
  return IoError::none;
}

void closePty(Exec& exec) {
  if (!exec.pty) return;
  exec.master_for_queries.store(-1, std::memory_order_release);
  if (exec.pty->master >= 0) close(exec.pty->master);
  if (exec.pty->slave >= 0) close(exec.pty->slave);
  exec.pty.reset();
}

std::optional<std::string> readInputFile(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<size_t>(n) > kMaxInputFile) return std::nullopt;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

void setSavedOpenFileLimit(const rlimit& limit) { g_saved_nofile = limit; }

IoError execStart(Termio& termio, IoThreadData& data) {
  Exec& exec = termio.exec;
  std::vector<PendingInput> input = std::move(termio.pending_input);
  termio.pending_input.clear();
  std::vector<int> files(input.size(), -1);
  auto close_files = [&] {
    for (int& fd : files)
      if (fd >= 0) close(std::exchange(fd, -1));
  };
  // 1. Input files.
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i].kind != PendingInput::Kind::path) continue;
    files[i] = open(input[i].data.c_str(), O_RDONLY | O_CLOEXEC);
    if (files[i] < 0) {
      log::warn(kStartScope, "failed to open input file=", input[i].data, " err=", log::Err{strerrorname_np(errno)});
      close_files();
      return IoError::InputNotFound;
    }
  }
  // 2-5. The pty.
  if (const IoError e = openPty(exec); e != IoError::none) {
    close_files();
    return e;
  }
  // 6. Working directory.
  const char* cwd = nullptr;
  if (exec.working_directory) {
    if (access(exec.working_directory->c_str(), F_OK) != 0) {
      log::warn(kStartScope, "cannot access cwd, ignoring: ", log::Err{strerrorname_np(errno)});
    } else {
      cwd = exec.working_directory->c_str();
    }
  }
  // 7. The child command.
  ChildCommand cmd;
  cmd.path = exec.argv.empty() ? std::string() : exec.argv.front();
  for (std::string& a : exec.argv) cmd.argv.push_back(a.data());
  cmd.argv.push_back(nullptr);
  if (exec.env) {
    for (const auto& [k, v] : exec.env->entries) cmd.env.push_back(k + "=" + v);
    for (std::string& e : cmd.env) cmd.envp.push_back(e.data());
    cmd.envp.push_back(nullptr);
  }
  ChildPlan plan;
  plan.path = cmd.path.c_str();
  plan.argv = cmd.argv.data();
  plan.envp = exec.env ? cmd.envp.data() : environ;
  plan.cwd = cwd;
  plan.search_path = getenv("PATH");
  plan.slave = exec.pty->slave;
  plan.master = exec.pty->master;
  plan.log_fd = log::switches().to_stderr ? 2 : -1;
  // 8. The child. Its runtime counts from before the fork: this thread may be held up after it
  // on a loaded machine while the child runs, even to its end, and a clock read afterwards would
  // make a long run look like a failed start.
  const int64_t started_ns = platform::evloop::nowNs();
  const pid_t pid = startChild(plan);
  if (pid < 0) {
    const int err = errno;
    closePty(exec);
    close_files();
    return err == ENOMEM || err == EAGAIN ? IoError::SystemResources : IoError::Unexpected;
  }
  // 10. The parent.
  cmd.pid = pid;
  exec.child = std::move(cmd);
  log::info(kStartScope, "started subcommand path=", exec.child->path, " pid=", static_cast<long long>(pid));
  close(exec.pty->slave);
  exec.pty->slave = -1;
  exec.env.reset();
  data.master = exec.pty->master;
  data.writer.setFd(data.master);
  // 11.
  data.start_time_ns = started_ns;
  // 12. The read pair.
  int quit[2];
  if (pipe2(quit, O_CLOEXEC) != 0) {
    exec.killCommand();
    close_files();
    return IoError::SystemResources;
  }
  auto* start = new (std::nothrow) ReadThreadStart{data.master, &termio, quit[0]};
  IoError spawned = start == nullptr ? IoError::OutOfMemory : spawnThread(data.reader, readThreadMain, start);
  if (spawned != IoError::none) {
    delete start;
    close(quit[0]);
    close(quit[1]);
    exec.killCommand();
    close_files();
    return spawned;
  }
  data.reader_started = true;
  data.quit_write = quit[1];
  // 13. Child exit.
  IoThread& thread = data.thread;
  if (data.child_watch.init(pid) == 0)
    (void)data.child_watch.wait(data.loop, [&thread](int status, platform::evloop::Errno e) {
      thread.childExitCallback(status, e);
    });
  // 14. The attribute poll.
  (void)data.termios_timer.runAfter(data.loop, IoThread::kTermiosPollNs,
                                      [&thread](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                        thread.termiosTimerCallback();
                                      });
  // 15. The configured input, as it stands.
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i].kind == PendingInput::Kind::raw) {
      const std::string& t = input[i].data;
      if (const IoError e = data.writer.queue({reinterpret_cast<const uint8_t*>(t.data()), t.size()}, false);
          e != IoError::none) {
        log::warn(kStartScope, "failed to queue input string err=", log::Err{errorName(e)});
        thread.threadExit(data);
        close_files();
        return IoError::InputFailed;
      }
      continue;
    }
    const std::optional<std::string> bytes = readInputFile(files[i]);
    if (!bytes) {
      log::warn(kStartScope, "failed to read input file err=", log::Err{"FileTooBig"});
      thread.threadExit(data);
      close_files();
      return IoError::InputFailed;
    }
    if (const IoError e = data.writer.queue({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, false);
        e != IoError::none) {
      log::warn(kStartScope, "failed to queue input file err=", log::Err{errorName(e)});
      thread.threadExit(data);
      close_files();
      return IoError::InputFailed;
    }
  }
  // 16.
  close_files();
  return IoError::none;
}

void Exec::killCommand() {
  if (!child || child->reaped || child->pid <= 0) return;
  const pid_t pid = child->pid;
  const int64_t start = platform::evloop::nowNs();
  auto sleep10 = [] { usleep(static_cast<useconds_t>(kKillPollNs / 1000)); };
  // Between hangups the wait ends as soon as the child does, not a whole poll interval later.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  auto wait_exit = [&] {
    pollfd p{pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&p, 1, static_cast<int>(kKillPollNs / 1'000'000)) < 0) sleep10();
  };
  // The child makes its own session right after the fork; until then its group is ours, and
  // signalling that group would signal the core itself.
  pid_t group = getpgid(pid);
  while (group == getpgrp() && platform::evloop::nowNs() - start < kKillGraceNs) {
    log::warn(kStartScope, "pgid is our own, retrying");
    sleep10();
    group = getpgid(pid);
  }
  const bool own_group = group > 0 && group != getpgrp();
  auto signal_child = [&](int sig) {
    const int r = own_group ? kill(-group, sig) : kill(pid, sig);
    if (r != 0 && errno != EPERM && errno != ESRCH)
      log::err(kStartScope, "error killing process group pgid=", static_cast<long long>(group));
  };
  auto reaped = [&](int options) {
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, options);
      if (r < 0 && errno == EINTR) continue;
      return r == pid || (r < 0 && errno == ECHILD);
    }
  };
  const int64_t hup_start = platform::evloop::nowNs();
  for (;;) {
    signal_child(SIGHUP);
    if (reaped(WNOHANG)) break;
    if (platform::evloop::nowNs() - hup_start >= kKillGraceNs) {
      signal_child(SIGKILL);
      reaped(0);
      break;
    }
    wait_exit();
  }
  if (pidfd >= 0) close(pidfd);
  child->reaped = true;
}

}  // namespace corvath::termio

namespace corvath::termio {

Exec::~Exec() {
  killCommand();
  if (pty) {
    if (pty->master >= 0) close(pty->master);
    if (pty->slave >= 0) close(pty->slave);
  }
}

}  // namespace corvath::termio
