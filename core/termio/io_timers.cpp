// The io thread's timers and watches: resize coalescing, the synchronized-output reset, selection
// scrolling, the terminal-attribute poll and the child's exit.

#include <cerrno>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include "core/support/log.h"
#include "core/termio/io_thread.h"

namespace corvath::termio {
namespace {

// The pixel fields of `winsize` are 16 bits wide. A bare cast would wrap 65546 to 10.
uint16_t clampToU16(uint32_t v) { return v > 65535 ? 65535 : static_cast<uint16_t>(v); }

}  // namespace

// Applies the latest size in a fixed order: pty, terminal, in-band report, then renderer. The
// pending size is cleared first, so a call with nothing pending returns at once, and a size that
// fails is not tried again.
void IoThread::coalesceCallback() {
  if (!resize_pending || !pending_resize) return;
  const SizeRecord size = *pending_resize;
  pending_resize.reset();
  resize_pending = false;
  const uint16_t cols = size.columns();
  const uint16_t rows = size.rows();
  IoError failure = IoError::none;
  {
    FutexLock lock(termio_.renderer_state.mutex);
    // io-reader reads the size record (size reports) under the terminal mutex.
    termio_.size = size;
    Exec& exec = termio_.exec;
    exec.grid_columns = cols;
    exec.grid_rows = rows;
    exec.screen_width = size.usableWidth();
    exec.screen_height = size.usableHeight();
    // Without a pty, as after a failed start, only the terminal is resized. If the ioctl fails,
    // the terminal keeps its old grid.
    if (exec.pty && exec.pty->master >= 0) {
      winsize ws{};
      ws.ws_row = rows;
      ws.ws_col = cols;
      ws.ws_xpixel = clampToU16(size.usableWidth());
      ws.ws_ypixel = clampToU16(size.usableHeight());
      if (ioctl(exec.pty->master, TIOCSWINSZ, &ws) != 0) failure = IoError::IoctlFailed;
    }
    if (failure == IoError::none) {
      Terminal::ResizeRequest request;
      request.cols = cols;
      request.rows = rows;
      request.cell_size = Terminal::ResizeRequest::CellSize{size.cell_width, size.cell_height};
      const Terminal::ResizeError e = termio_.terminal.resize(request);
      if (e == Terminal::ResizeError::OutOfMemory) failure = IoError::OutOfMemory;
      else if (e != Terminal::ResizeError::none) failure = IoError::Unexpected;
    }
    if (failure == IoError::none && termio_.terminal.modes.get(Mode::in_band_size_reports))
      failure = reportSize(0);
  }
  if (failure != IoError::none) {
    log::warn("io_thread", "error during resize err=", log::Err{errorName(failure)});
    return;
  }
  // The mutex is already released: this push may wait without limit for room, and the terminal
  // must not stay locked meanwhile. The wake-up follows, so the message is there when the renderer
  // looks.
  if (RendererMailbox* mailbox = termio_.renderer_mailbox.load(std::memory_order_acquire)) {
    RendererMessage m{RendererMessage::Kind::resize, size};
    (void)mailbox->push(m, Timeout::forever());
  }
  if (platform::evloop::Async* wakeup = termio_.renderer_wakeup.load(std::memory_order_acquire)) (void)wakeup->notify();
}

// Turning the mode off is harmless if the program has already done so.
void IoThread::syncResetCallback() {
  FutexLock lock(termio_.renderer_state.mutex);
  termio_.terminal.modes.set(Mode::synchronized_output, false);
  if (platform::evloop::Async* wakeup = termio_.renderer_wakeup.load(std::memory_order_acquire)) (void)wakeup->notify();
}

// Each run arms the next one. When `selection_scroll_active` turns false, the timer already armed
// fires once more, sends false and is not armed again, so the surface gets one closing tick.
void IoThread::selectionScrollCallback() {
  SurfaceMessage m;
  m.payload = SurfaceMessage::SelectionScrollTick{selection_scroll_active};
  (void)termio_.surface_mailbox.pushInstant(std::move(m));
  if (selection_scroll_active)
    (void)selection_scroll_timer.runAfter(loop, kSelectionScrollNs,
                                          [this](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                            selectionScrollCallback();
                                          });
}

void IoThread::termiosTimerCallback() {
  if (data_ == nullptr) return;
  checkTerminalAttributes();
  // Clearing `attribute_poll_wanted` ends the poll at the next run, after one last check.
  if (data_->attribute_poll_wanted)
    (void)data_->termios_timer.runAfter(loop, kTermiosPollNs,
                                        [this](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                          termiosTimerCallback();
                                        });
}

void IoThread::checkTerminalAttributes() {
  if (data_ == nullptr) return;
  termios attrs{};
  // Attributes that cannot be read keep this 3, which counts as no password input.
  uint8_t mode = 3;
  bool password = false;
  if (tcgetattr(data_->master, &attrs) != 0) {
    log::warn("io_exec", "error getting termios mode err=", log::Err{"GetModeFailed"});
  } else {
    mode = static_cast<uint8_t>(((attrs.c_lflag & ICANON) ? 1 : 0) | ((attrs.c_lflag & ECHO) ? 2 : 0));
    password = mode == 1;
  }
  // An unchanged mode ends the poll here, without taking the terminal mutex.
  if (mode == data_->last_mode) return;
  data_->last_mode = mode;
  bool differs;
  {
    FutexLock lock(termio_.renderer_state.mutex);
    // The mode can change while the answer does not: from 3 to 2 neither is password input, so
    // nothing is sent.
    differs = ((termio_.terminal.flags & Terminal::flag_password_input) != 0) != password;
  }
  if (!differs) return;
  SurfaceMessage m;
  m.payload = SurfaceMessage::PasswordInput{password};
  (void)termio_.surface_mailbox.push(std::move(m), nullptr);
}

void IoThread::childExitCallback(int status, platform::evloop::Errno e) {
  if (data_ == nullptr) return;
  if (e != 0) {
    // No status to report: the exit work still ends and reaps the child.
    log::warn("io_exec", "error waiting for child exit err=", log::Err{strerrorname_np(e)});
    return;
  }
  if (termio_.exec.child) {
    // The wait only reaps the child; the surface is told the `status` that the watch delivered. A
    // signal may interrupt the wait, hence the loop.
    const pid_t pid = termio_.exec.child->pid;
    int reaped_status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &reaped_status, 0);
    } while (r < 0 && errno == EINTR);
    // Once reaped, the pid may be reused by the system, so later code must not signal or wait for
    // it.
    termio_.exec.child->reaped = true;
  }
  // Writes are dropped from here on: none may reach the pty past the writer.
  termio_.pty_gate.close();
  // The writer was built with a reference to this flag, so it sees the change without a call.
  data_->exited = true;
  const int64_t now = platform::evloop::nowNs();
  // Nanoseconds to whole milliseconds: 1,500,000,000 gives 1500. A negative result is sent as 0,
  // since the unsigned cast would make it huge.
  const int64_t runtime = (now - data_->start_time_ns) / 1000000;
  SurfaceMessage m;
  m.payload = SurfaceMessage::ChildExited{static_cast<uint32_t>(status),
                                          static_cast<uint64_t>(runtime < 0 ? 0 : runtime)};
  (void)termio_.surface_mailbox.push(std::move(m), nullptr);
}

}  // namespace corvath::termio
