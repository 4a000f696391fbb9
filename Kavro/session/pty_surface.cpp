#include "Kavro/session/pty_surface.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavro {

PtySurface::PtySurface() = default;

PtySurface::~PtySurface() { endProgram(); }

void PtySurface::endProgram() {
  stop();
  // Not yet reaped, so the pid is still ours: make sure nothing outlives the program's turn.
  if (childSource_) {
    g_source_remove(childSource_);
    childSource_ = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void PtySurface::start(const std::vector<std::string>& arguments, const Environment& environment) {
  start(arguments, environment, std::nullopt);
}

void PtySurface::start(const std::vector<std::string>& arguments, const Environment& environment,
                       const std::optional<std::string>& workingDirectory) {
  // A start replaces what ran before, as the window's surface does: the former program's pty and
  // watches hold this surface and would otherwise outlive it (a program that exited while a job
  // of its still holds the pty open, or one stopped but not yet reaped).
  endProgram();
  if (arguments.empty()) return;
  // Everything the child needs is built before the fork: only async-signal-safe calls after it.
  std::vector<std::string> env;
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  std::vector<std::string> args = arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = workingDirectory.value_or("");

  struct winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  pid_t pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    return;
  }
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(slave);
  master_ = master;
  pid_ = pid;
  running_ = true;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  readSource_ = g_unix_fd_add(
      master_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<PtySurface*>(data);
        char buffer[4096];
        for (;;) {
          ssize_t n = read(fd, buffer, sizeof buffer);
          if (n > 0) {
            self->output_.append(buffer, static_cast<size_t>(n));
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
          self->readSource_ = 0;
          return G_SOURCE_REMOVE;  // end of file, or EIO once the program has gone
        }
      },
      this);
  childSource_ = g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        auto* self = static_cast<PtySurface*>(data);
        self->childSource_ = 0;
        if (!self->running_) return;  // stopped: nobody is told
        self->running_ = false;
        std::optional<int32_t> code;
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        if (self->onExit_) self->onExit_(code);
      },
      this);
}

void PtySurface::closePty() {
  if (readSource_) {
    g_source_remove(readSource_);
    readSource_ = 0;
  }
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
  }
}

void PtySurface::stop() {
  if (running_) {
    workingDirectory();
    running_ = false;
    kill(pid_, SIGHUP);
  }
  closePty();
}

std::optional<std::string> PtySurface::workingDirectory() {
  if (running_) {
    gchar* link = g_file_read_link(("/proc/" + std::to_string(pid_) + "/cwd").c_str(), nullptr);
    if (link) {
      lastWorkingDirectory_ = link;
      g_free(link);
    }
  }
  return lastWorkingDirectory_;
}

void PtySurface::send(const std::string& text) {
  if (master_ < 0 || text.empty()) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(master_, text.data() + done, text.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool PtySurface::hasSelection() const { return selection_ && selection_->hasSelection && selection_->hasSelection(); }

void PtySurface::paste() {
  if (prepareForPaste_ && !prepareForPaste_([this] { paste(); })) return;
  ++pastes;
}

void PtySurface::changeFontSize(terminalkit::TerminalFontSize change) {
  switch (change) {
    case terminalkit::TerminalFontSize::bigger: fontSize_ = std::min(255.0, fontSize_ + 1); break;
    case terminalkit::TerminalFontSize::smaller: fontSize_ = std::max(1.0, fontSize_ - 1); break;
    case terminalkit::TerminalFontSize::actual: fontSize_ = configuredFontSize_; break;
  }
}

}  // namespace kavro
