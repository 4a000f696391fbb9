#include "Kavro/session/session_host.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Kavro/session/helper_configuration.h"
#include "Kavro/support/bundle.h"
#include "platform/ui/main_queue.h"

extern char** environ;

namespace kavro {

namespace {

HostError posixError(int code, std::string folder = {}) {
  return HostError{HostError::Kind::posix, {}, code ? code : EIO, std::move(folder)};
}

// The folder a path lies in.
std::string folderOf(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string out = dir;
  g_free(dir);
  return out;
}

// The helper reads these to find the pane it runs in; the application's requests are not made
// from inside a pane, even when the application itself was started in one.
bool isHelperPaneVariable(const std::string& name) { return name == "VESK" || name == "VESK_PANE"; }

// Decodes UTF-8, putting one U+FFFD for each maximal invalid subsequence.
std::string decodeReplacingInvalid(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
      unsigned char c = p[i + k];
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
    }
    if (k == need + 1) {
      out.append(bytes, i, need + 1);
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

int32_t terminationStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return status;
}

}  // namespace

std::string HostError::description() const {
  switch (kind) {
    case Kind::commandFailed: return "The session helper failed: " + output;
    case Kind::unavailable: return "The session helper is missing. Rebuild or reinstall Kavro.";
    case Kind::unsafeDirectory: return "Kavro could not open its private session directory.";
    case Kind::posix:
      if ((code == ENOSPC || code == EDQUOT) && !folder.empty()) return "No space left in " + folder + ".";
      return output.empty() ? g_strerror(code) : output;
  }
  return {};
}

std::string HostError::advice() const {
  if (kind == Kind::unsafeDirectory && !folder.empty())
    return "The folder \"" + folder + "\" " + (output.empty() ? "is not yours alone" : output) +
           ", and Kavro keeps its sessions only in a folder that is. Set XDG_RUNTIME_DIR to a folder of "
           "your own, or remove that folder, then start Kavro again.";
  if (kind == Kind::posix && (code == ENOSPC || code == EDQUOT) && !folder.empty())
    return "Kavro keeps its sessions' files there. Free some space in it, then try again.";
  return {};
}

TerminalSessionHost::TerminalSessionHost(std::string executablePath, std::string directory)
    : executablePath_(std::move(executablePath)), directory_(std::move(directory)) {}

TerminalSessionHost::~TerminalSessionHost() {
  awaitStart();
  if (applicationLock_) close(*applicationLock_);
}

void TerminalSessionHost::startServerInBackground(const TerminalCommand::Environment& environment,
                                                  std::function<void()> started) {
  awaitStart();
  std::lock_guard<std::mutex> g(startMutex_);
  starting_ = std::thread([this, environment, started = std::move(started)] {
    startingId_ = std::this_thread::get_id();
    (void)startServer(environment);
    if (started) started();
  });
}

void TerminalSessionHost::askInBackground(std::shared_ptr<TerminalSessionHost> host,
                                          std::function<std::function<void()>(TerminalSessionHost&)> request) {
  std::thread([host = std::move(host), request = std::move(request)] {
    std::function<void()> answered = request(*host);
    if (answered) platform::ui::postToMainQueue(std::move(answered));
  }).detach();
}

void TerminalSessionHost::abandonRuns() {
  std::lock_guard<std::mutex> g(runningMutex_);
  for (pid_t pid : running_) ::kill(pid, SIGKILL);
}

void TerminalSessionHost::awaitStart() {
  if (startingId_.load() == std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> g(startMutex_);
  if (starting_.joinable()) starting_.join();
}

std::string TerminalSessionHost::defaultExecutablePath() {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = "/";
  if (self) {
    gchar* d = g_path_get_dirname(self);
    dir = d;
    g_free(d);
    g_free(self);
  }
  gchar* path = g_build_filename(dir.c_str(), "kavro-vesk", nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

std::string TerminalSessionHost::directoryFor(const char* runtimeDirectory, const char* temporaryDirectory) {
  // The runtime directory is the login's own: a folder there needs no owner check of its own, but
  // one that is not the user's alone (a stale or mistyped variable) is not used.
  if (runtimeDirectory && runtimeDirectory[0] == '/') {
    struct stat st;
    if (lstat(runtimeDirectory, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
      return std::string(runtimeDirectory) + "/" + kBundleIdentifier;
  }
  std::string temporary = temporaryDirectory && temporaryDirectory[0] == '/' ? temporaryDirectory : "/tmp";
  while (temporary.size() > 1 && temporary.back() == '/') temporary.pop_back();
  if (temporary == "/") temporary.clear();
  return temporary + "/" + kBundleIdentifier + "-" + std::to_string(getuid());
}

std::string TerminalSessionHost::defaultDirectory() {
  return directoryFor(g_getenv("XDG_RUNTIME_DIR"), g_getenv("TMPDIR"));
}

const std::shared_ptr<TerminalSessionHost>& TerminalSessionHost::shared() {
  static auto* host = new std::shared_ptr<TerminalSessionHost>(
      std::make_shared<TerminalSessionHost>(defaultExecutablePath(), defaultDirectory()));
  return *host;
}

std::string TerminalSessionHost::configurationPath() const { return directory_ + "/vesk.conf"; }

std::vector<std::string> TerminalSessionHost::baseArguments() const {
  return {"-u", "-S", directory_ + "/server.sock", "-f", configurationPath()};
}

HostResult<Done> TerminalSessionHost::prepare() {
  awaitStart();
  if (!isExecutableFile(executablePath_)) return HostError::of(HostError::Kind::unavailable);
  if (mkdir(directory_.c_str(), 0700) == 0) {
    // A restrictive umask may have taken bits away; the directory we just made is ours to set.
    chmod(directory_.c_str(), 0700);
  } else {
    int made = errno;
    struct stat st;
    if (lstat(directory_.c_str(), &st) != 0 && errno == ENOENT) return posixError(made, folderOf(directory_));
  }
  struct stat st;
  if (lstat(directory_.c_str(), &st) != 0) return posixError(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 07777) != 0700) {
    HostError unsafe = HostError::of(HostError::Kind::unsafeDirectory, !S_ISDIR(st.st_mode) ? "is not a folder"
                                                                      : st.st_uid != getuid()
                                                                          ? "belongs to another user"
                                                                          : "can be opened by other users");
    unsafe.folder = directory_;
    return unsafe;
  }

  // Every attach prepares again: a file that already holds the configuration as it would be
  // written is left as it is, which spares the disk a flush each time.
  if (configurationIsCurrent()) return Done{};
  // A file written where there was none is not flushed to the disk: the first start in a fresh
  // directory writes it on the way to the first window, where a flush waited for a loaded disk for
  // up to hundreds of milliseconds. A crash can then leave it empty or gone, which is not current
  // and is written again by the next start. One that replaces an older file is flushed first, so
  // that the old one is kept until the new one is whole.
  GError* error = nullptr;
  if (!g_file_set_contents_full(configurationPath().c_str(), kHelperConfigurationText.data(),
                                static_cast<gssize>(kHelperConfigurationText.size()),
                                GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_ONLY_EXISTING),
                                0600, &error)) {
    // The file error's own text says more than any errno it could be mapped back to, but for a
    // full folder, which is said in the user's words.
    HostError failure = posixError(error->code == G_FILE_ERROR_NOSPC ? ENOSPC : EIO, directory_);
    failure.output = error->message;
    g_error_free(error);
    return failure;
  }
  if (chmod(configurationPath().c_str(), 0600) != 0) return posixError(errno);
  return Done{};
}

bool TerminalSessionHost::configurationIsCurrent() const {
  // Not blocking: a named pipe in its place is refused below as not a regular file.
  int fd = open(configurationPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool current = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
                 (st.st_mode & 07777) == 0600 && st.st_size == static_cast<off_t>(kHelperConfigurationText.size());
  if (current) {
    std::string text(kHelperConfigurationText.size(), '\0');
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    current = got == text.size() && text == kHelperConfigurationText;
  }
  close(fd);
  return current;
}

HostResult<bool> TerminalSessionHost::acquireApplicationLock() {
  if (applicationLock_) return true;
  HostResult<Done> prepared = prepare();
  if (!prepared.ok()) return prepared.error;
  std::string path = directory_ + "/app.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return posixError(errno, directory_);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    applicationLock_ = fd;
    return true;
  }
  int code = errno;
  close(fd);
  if (code == EWOULDBLOCK) return false;
  return posixError(code);
}

HostResult<TerminalSessionHost::RunResult> TerminalSessionHost::run(
    const std::vector<std::string>& words, const std::optional<TerminalCommand::Environment>& environment) {
  awaitStart();
  if (!isExecutableFile(executablePath_)) return HostError::of(HostError::Kind::unavailable);

  std::vector<std::string> argv{executablePath_};
  for (const std::string& a : baseArguments()) argv.push_back(a);
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env;
  if (environment) {
    for (const auto& [name, value] : *environment)
      if (!isHelperPaneVariable(name)) env.push_back(name + "=" + value);
  } else {
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      if (!isHelperPaneVariable(entry.substr(0, entry.find('=')))) env.push_back(std::move(entry));
    }
  }
  std::vector<char*> argvp, envp;
  for (std::string& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe pipe;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return posixError(errno);
  pipe.read = fds[0];
  pipe.write = fds[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe.write, STDERR_FILENO);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, executablePath_.c_str(), &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return posixError(spawned);
  {
    std::lock_guard<std::mutex> g(runningMutex_);
    running_.insert(pid);
  }
  int closed = close(pipe.write);
  pipe.write = -1;

  // From here the child must be reaped on every path.
  std::optional<int> waitStatus;
  bool lostChild = false;  // reaped elsewhere: its status is unknown, which is no answer
  auto reap = [&](bool block) {
    if (waitStatus) return;
    int status = 0;
    pid_t r;
    // Reaped and unlisted at once, so that abandonRuns never signals a pid that was reused.
    std::lock_guard<std::mutex> g(runningMutex_);
    do r = waitpid(pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != 0) running_.erase(pid);
    if (r == pid) waitStatus = status;
    if (r < 0) {
      waitStatus = 0;
      lostChild = true;
    }
  };
  auto abandon = [&](int code) -> HostResult<RunResult> {
    if (!waitStatus) ::kill(pid, SIGKILL);
    reap(true);
    return posixError(code);
  };
  if (closed != 0) return abandon(errno);

  int flags = fcntl(pipe.read, F_GETFL);
  if (flags < 0 || fcntl(pipe.read, F_SETFL, flags | O_NONBLOCK) != 0) return abandon(errno);

  const auto deadline = std::chrono::steady_clock::now() + runTimeout_;
  std::string output;
  bool tooLarge = false;
  char buffer[16384];
  for (;;) {
    reap(false);
    bool runningAtStart = !waitStatus;
    bool ended = false;
    for (;;) {
      ssize_t n = read(pipe.read, buffer, sizeof buffer);
      if (n > 0) {
        // Past the cap the output is drained but no longer kept.
        if (output.size() + static_cast<size_t>(n) > kMaxOutputBytes) tooLarge = true;
        if (!tooLarge) output.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        ended = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return abandon(errno);
    }
    // A grandchild may keep the pipe open after the helper exits: once the helper is gone and the
    // pipe is empty, the answer is complete.
    if (ended || !runningAtStart) break;
    if (std::chrono::steady_clock::now() >= deadline) return abandon(ETIMEDOUT);
    struct pollfd pfd{pipe.read, POLLIN, 0};
    if (::poll(&pfd, 1, 50) < 0 && errno != EINTR) return abandon(errno);
  }
  // After end of file the helper may still be running; it gets the rest of the limit to exit.
  reap(false);
  if (!waitStatus) {
    int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    while (!waitStatus) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        if (exitFd >= 0) close(exitFd);
        return abandon(ETIMEDOUT);
      }
      if (exitFd >= 0) {
        struct pollfd pfd{exitFd, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
      } else {
        g_usleep(1000);
      }
      reap(false);
    }
    if (exitFd >= 0) close(exitFd);
  }
  if (tooLarge) return posixError(EFBIG);
  if (lostChild) return posixError(ECHILD);
  return RunResult{terminationStatus(*waitStatus), decodeReplacingInvalid(output)};
}

}  // namespace kavro
