/*
 * Runs the terminal's I/O thread: main() starts the command through `starter`, then sits in an
 * event loop where mailbox wake-ups, timers and the stop signal arrive. Messages change the
 * terminal under renderer_state.mutex, because other threads use it too, or queue bytes for the
 * pty through the writer in `data_`. That object lives on main()'s stack, so `data_` is valid only
 * while main() runs. If the start or the loop fails, an explanation is printed into the terminal
 * and the thread stays to empty the mailbox until it is told to stop. The owner calls init(),
 * spawn(), notifyStop() and join(), in that order.
 */
#include "core/termio/io_thread.h"

#include <csignal>
#include <cstring>
#include <utility>
#include <ctime>

#include <unistd.h>

#include "core/support/log.h"
#include "core/support/panic.h"
#include "core/termio/thread_util.h"
#include "core/terminal/vt/stream_replies.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kThreadScope = "io_thread";

// strerrorname_np() returns null for a number it does not know, and a string_view must not be
// built from null.
std::string_view errnoName(platform::evloop::Errno e) {
  const char* n = strerrorname_np(e);
  return n ? n : "Unexpected";
}

// The thread works on the IoThread itself and not on a copy, so the object must stay in place
// until join() returns.
void* threadEntry(void* p) {
  static_cast<IoThread*>(p)->main();
  return nullptr;
}

}  // namespace

// The first failure ends the sequence and is returned; 0 means that the loop, the stop signal and
// the three timers are all ready.
platform::evloop::Errno IoThread::init() {
  if (platform::evloop::Errno e = loop.init(); e != 0) return e;
  if (platform::evloop::Errno e = stop.init(); e != 0) return e;
  if (platform::evloop::Errno e = coalesce_timer.init(); e != 0) return e;
  if (platform::evloop::Errno e = sync_reset_timer.init(); e != 0) return e;
  return selection_scroll_timer.init();
}

IoError IoThread::spawn() {
  const IoError e = spawnThread(thread_, threadEntry, this);
  // join() relies on this flag: after a failed spawn `thread_` is no valid handle, and joining it
  // would be undefined.
  spawned_ = e == IoError::none;
  return e;
}

// Only asks for the end and does not wait for it; join() does the waiting.
void IoThread::notifyStop() {
  if (stop.notify() != 0) log::err("surface", "error notifying io thread to stop, may stall");
}

void IoThread::join() {
  if (!spawned_) return;
  pthread_join(thread_, nullptr);
  spawned_ = false;
}

// The callback runs on the loop's own thread. It makes loop.stopped() true, which is how main()
// tells an ordered end from a failure that needs the drain phase.
void IoThread::armStop() {
  (void)stop.wait(loop, [this](platform::evloop::Errno) { loop.stop(); });
}

void IoThread::armMailbox() {
  (void)termio_.mailbox_wakeup.wait(loop, [this](platform::evloop::Errno e) { drainMailbox(e); });
}

void IoThread::main() {
  AltSignalStack alt;
  setThreadName("io");
  // A write to a pipe or pty whose reader is gone is an error value here, never the end of the
  // process. The read pair inherits the mask; the child empties it before exec.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  IoThreadData data(*this, termio_, loop);
  data.writer.observer = termio_.write_observer;
  // From here queueWrite() has a writer. main() clears the pointer before `data` goes out of
  // scope.
  data_ = &data;
  (void)data.termios_timer.init();
  const IoError started = starter(termio_, data);
  // The release store makes what `starter` wrote visible to a thread that reads the state with
  // acquire.
  start_state_.store(started == IoError::none ? StartState::started : StartState::failed,
                     std::memory_order_release);
  armMailbox();
  armStop();
  platform::evloop::Errno run_error = 0;
  if (started == IoError::none) {
    // The gate is open only while the loop runs. It closes before threadExit() ends the child and
    // before the writer is released, so neither happens with the gate open.
    if (data.master >= 0) termio_.pty_gate.open(data.writer, data.master);
    run_error = loop.run();
    termio_.pty_gate.close();
    threadExit(data);
  }
  // Also after a start that failed once the read pair was running.
  if (data.quit_write >= 0) close(std::exchange(data.quit_write, -1));
  data.termios_timer.cancel();
  data.child_watch.cancel();
  data.writer.release();
  if (started != IoError::none || run_error != 0) {
    const std::string_view name = started != IoError::none ? errorName(started) : errnoName(run_error);
    log::warn(kThreadScope, "error in io thread err=", log::Err{name});
    // A start error keeps its own text, while a loop error is shown under the general name
    // Unexpected.
    startFailureDisplay(started != IoError::none ? started : IoError::Unexpected);
  }
  // True after a failed start as well, since the loop never ran. If opening the pty fails, for
  // instance, the message is on screen but the surface still posts to the mailbox. Without this
  // second run a full mailbox would block its producers.
  if (!loop.stopped()) {
    log::warn(kThreadScope, "abrupt io thread exit detected, starting xev to drain mailbox");
    // Set before the loop runs again: from now on drainMailbox() frees messages instead of
    // handling them.
    drain = true;
    // A start that failed after the child was forked ended it through the exit work, which
    // closed the mailbox; the drain takes messages again until the stop signal.
    termio_.mailbox.reopen();
    coalesce_timer.cancel();
    sync_reset_timer.cancel();
    selection_scroll_timer.cancel();
    // A wait may still be pending from the first arming, for example when the loop never ran, so
    // it is armed only if it is not already waiting.
    if (!termio_.mailbox_wakeup.armed()) armMailbox();
    if (!stop.armed()) armStop();
    // Whatever was queued before the drain started is freed now.
    drainMailbox(0);
    if (const platform::evloop::Errno e = loop.run(); e != 0)
      log::err(kThreadScope, "failed to start xev loop for draining err=", log::Err{errnoName(e)});
  }
  // Nobody receives any more: producers still waiting give up, and what is queued is freed.
  termio_.mailbox.close();
  while (auto m = termio_.mailbox.pop()) m->deinit();
  coalesce_timer.cancel();
  sync_reset_timer.cancel();
  selection_scroll_timer.cancel();
  termio_.mailbox_wakeup.cancel();
  stop.cancel();
  // `data` is about to be destroyed, and a null pointer makes queueWrite() do nothing.
  data_ = nullptr;
}

// The order matters: close the mailbox so that the reader cannot stay blocked on it, end the
// child, wake the reader through its pipe, and only then join it. Joining first could wait for a
// thread that has no reason to end.
void IoThread::threadExit(IoThreadData& data) {
  // io-reader may be waiting for room in this thread's mailbox: nobody drains it from here on.
  termio_.mailbox.close();
  // Must come before killCommand(). Once a child has been waited for, the kernel may give its
  // process id to another process, and a signal sent to it would hit that one.
  if (data.exited && termio_.exec.child) termio_.exec.child->reaped = true;
  termio_.exec.killCommand();
  if (data.quit_write >= 0) {
    if (write(data.quit_write, "x", 1) < 0) {
      if (errno == EPIPE) {
        // io-reader ended first; the signal this thread holds blocked is taken back.
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        // A zero time-out only polls: a pending SIGPIPE is removed, and the call returns at once
        // if there is none.
        const timespec zero{};
        sigtimedwait(&pipe_set, nullptr, &zero);
      } else if (errno != 0) {
        log::warn("io_exec", "error writing to read thread quit pipe err=E", errnoSuffix(errno));
      }
    }
  }
  if (data.reader_started) {
    pthread_join(data.reader, nullptr);
    // Cleared after the join, because a thread may be joined only once.
    data.reader_started = false;
  }
}

// Puts the explanation where the program's output would have been, because a terminal without a
// command has no other way to tell the user what went wrong.
void IoThread::startFailureDisplay(IoError e) {
  std::string text;
  switch (e) {
    case IoError::InputNotFound:
    case IoError::InputFailed:
      text =
          "A configured `input` path was not found, was not readable,\nwas too large, or the "
          "underlying pty failed to accept\nthe write.\n\nCorvath can't continue since it can't "
          "guarantee that\ninitial terminal state will be as desired. Please review\nthe value of "
          "`input` in your configuration file and\nensure that all the path values exist and are "
          "readable.";
      break;
    case IoError::OpenptyFailed:
      text =
          "Your system cannot allocate any more pty devices.\n\nCorvath requires a pty device to "
          "launch a new terminal.\nThis error is usually due to having too many terminal\nwindows "
          "open or having another program that is using too\nmany pty devices.\n\nPlease free up "
          "some pty devices and try again.";
      break;
    default:
      try {
        text.reserve(255);
        text = "error starting IO thread: error.";
        text += errorName(e);
        text +=
            "\n\nThe underlying shell or command was unable to be started.\nThis error is usually "
            "due to exhausting a system resource.\nIf this looks like a bug, please report it.\n\n"
            "This terminal is non-functional. Please close it and try again.";
      } catch (const std::bad_alloc&) {
        text = "Out of memory. This terminal is non-functional. Please close it and try again.";
      }
      break;
  }
  // The text is complete before the lock is taken, so the mutex covers just the erase and the
  // print.
  FutexLock lock(termio_.renderer_state.mutex);
  Terminal& t = termio_.terminal;
  t.modes.set(Mode::cursor_visible, false);
  t.eraseDisplay(EraseDisplayMode::complete, false);
  (void)printMessageToTerminal(t, text);
}

// Without a writer the bytes are dropped and the call counts as a success, so callers need no
// check of their own.
IoError IoThread::queueWrite(std::span<const uint8_t> bytes, bool translate) {
  if (data_ == nullptr) return IoError::none;
  return data_->writer.queue(bytes, translate);
}

void IoThread::drainMailbox(platform::evloop::Errno e) {
  // Armed before the mailbox is read, so a message posted while the loop below is finishing can
  // still cause another wake-up.
  armMailbox();
  if (e != 0) {
    log::err(kThreadScope, "error in wakeup err=", log::Err{errnoName(e)});
    return;
  }
  if (drain) {
    while (auto m = termio_.mailbox.pop()) m->deinit();
    return;
  }
  // The rest of a write the pty did not take at once from another thread.
  if (data_) data_->writer.resume();
  for (;;) {
    // Told before the pop, so there is no moment at which a message has left the mailbox without
    // the gate knowing of it.
    termio_.pty_gate.takingMessage();
    auto m = termio_.mailbox.pop();
    if (!m) break;
    const IoError err = handle(*m);
    termio_.pty_gate.messageDone();
    if (err != IoError::none) {
      m->deinit();
      log::err(kThreadScope, "error draining mailbox err=", log::Err{errorName(err)});
      return;
    }
  }
  // Closes the last takingMessage(), whose pop found the mailbox empty.
  termio_.pty_gate.messageDone();
  // One wake-up covers the whole batch. The pointer is null while no renderer has registered one.
  if (platform::evloop::Async* wakeup = termio_.renderer_wakeup.load(std::memory_order_acquire)) {
    if (const platform::evloop::Errno w = wakeup->notify(); w != 0)
      log::err(kThreadScope, "error draining mailbox err=", log::Err{errnoName(w)});
  }
}

// Both callers hold renderer_state.mutex. `force` answers a direct question, while without it the
// program must have switched the reports on. Dark is sent as 1 and light as 2.
IoError IoThread::reportColorScheme(bool force) {
  Terminal& t = termio_.terminal;
  if (!force && !t.modes.get(Mode::color_scheme_reports)) return IoError::none;
  const bool dark = termio_.config.conditional_state.theme == config::ConditionalState::Theme::dark;
  return queueWrite(dark ? "\x1b[?997;1n" : "\x1b[?997;2n");
}

// The caller holds renderer_state.mutex, as the terminal's grid is read here.
IoError IoThread::reportSize(uint8_t style) {
  const SizeRecord& s = termio_.size;
  // The terminal's own grid, which the 80/132 column mode may have set apart from the window's:
  // a program is told the size it writes into.
  ReportedSize r;
  r.columns = termio_.terminal.cols;
  r.rows = termio_.terminal.rows;
  r.cell_width = s.cell_width;
  r.cell_height = s.cell_height;
  char buf[1024];
  FixedBufferWriter w({buf, sizeof buf});
  // Checked before the cast, so the encoder never sees a number past the last kind. It shares its
  // error with a report that does not fit the buffer.
  if (style > static_cast<uint8_t>(SizeReportKind::screen_cells)) return IoError::NoSpaceLeft;
  if (!encodeSizeReport(w, static_cast<SizeReportKind>(style), r)) return IoError::NoSpaceLeft;
  return queueWrite(w.written());
}

// At a prompt the whole display is erased and a form feed makes the shell draw its prompt again.
// Elsewhere the cursor's row may hold output still in progress, so only the rows above it go: with
// the cursor on row 5, rows 0 to 4. The alternate screen belongs to a full-screen program and is
// left alone.
void IoThread::clearScreen(bool history) {
  bool write_ff = false;
  {
    FutexLock lock(termio_.renderer_state.mutex);
    Terminal& t = termio_.terminal;
    if (t.activeKey() == Terminal::ScreenKey::alternate) return;
    Screen& s = t.screen();
    s.clearSelection();
    if (history) t.eraseDisplay(EraseDisplayMode::scrollback, false);
    const bool at_prompt = s.cursor.page_pin->rowRef().semanticPrompt() != 0 || s.cursor.semantic_content != 0;
    if (at_prompt) {
      t.eraseDisplay(EraseDisplayMode::complete, false);
      write_ff = true;
    } else {
      // On row 0 there is nothing above, and y - 1 would turn into 4294967295 as the last row to
      // erase.
      if (s.cursor.y > 0) {
        s.pages.eraseRows(Point{Point::active, 0, 0}, Point{Point::active, 0, static_cast<uint32_t>(s.cursor.y - 1)});
        // Erasing rows moves the remaining ones, so the cursor has to find its row again before it
        // is used.
        s.cursorReload();
        s.images.change_counter++;
      }
      s.images.deleteAllVisible(s.pages, t.imageGrid());
    }
  }
  // Sent after the block has released the mutex; the flag carries the decision out of it.
  if (write_ff) (void)queueWrite("\x0c");
}

IoError IoThread::handle(TermioMessage& m) {
  using K = TermioMessage::Kind;
  switch (m.kind()) {
    case K::color_scheme_report: {
      FutexLock lock(termio_.renderer_state.mutex);
      return reportColorScheme(m.flagValue());
    }
    case K::visibility_report: {
      FutexLock lock(termio_.renderer_state.mutex);
      if (!m.force() && !termio_.terminal.modes.get(Mode::visibility_reports)) return IoError::none;
      return queueWrite(m.visible() ? "\x1b[?999;1n" : "\x1b[?999;2n");
    }
    case K::crash:
      panic("crash request, crashing intentionally");
    case K::change_config: {
      // Takes over the record, which is thus freed when the case ends, whatever happens in
      // between.
      std::unique_ptr<config::TermioDerivedConfig> record(m.configRecord());
      {
        FutexLock lock(termio_.renderer_state.mutex);
        termio_.config = std::move(*record);
        termio_.applyConfig();
        // Comes after the new configuration is in place, so the report names the new theme. A
        // failure is only logged, because the configuration itself has been applied.
        if (const IoError e = reportColorScheme(false); e != IoError::none)
          log::warn("io_exec", "error sending color scheme report err=", log::Err{errorName(e)});
      }
      return IoError::none;
    }
    case K::inspector:
      inspector = m.flagValue();
      return IoError::none;
    case K::resize:
      // A newer size replaces the one still waiting, and a running timer is not restarted. Widths
      // of 80, 90 and 100 arriving within one period lead to a single resize to 100, and a long
      // drag cannot put the resize off for ever.
      pending_resize = m.size();
      resize_pending = true;
      if (!coalesce_timer.running())
        (void)coalesce_timer.runAfter(loop, kCoalesceNs, [this](platform::evloop::Timer::Result, platform::evloop::Errno) {
          coalesceCallback();
        });
      return IoError::none;
    case K::size_report: {
      FutexLock lock(termio_.renderer_state.mutex);
      return reportSize(m.sizeReportStyle());
    }
    case K::clear_screen:
      clearScreen(m.flagValue());
      return IoError::none;
    case K::scroll_viewport: {
      // The surface counted the scroll on the size it asked for last: a resize still held back
      // for coalescing comes first, or the scroll would move over the old grid.
      coalesceCallback();
      FutexLock lock(termio_.renderer_state.mutex);
      Screen& s = termio_.terminal.screen();
      const ScrollRequest r = m.scrollRequest();
      PageList::ScrollTarget target;
      // A request that is neither top nor bottom is a move by rows, and `amount` is then the
      // distance.
      target.kind = r.kind == ScrollRequest::Kind::top      ? PageList::ScrollTarget::top
                    : r.kind == ScrollRequest::Kind::bottom ? PageList::ScrollTarget::active
                                                            : PageList::ScrollTarget::delta_row;
      target.delta = r.amount;
      s.images.change_counter++;
      s.pages.scroll(target);
      return IoError::none;
    }
    case K::selection_scroll:
      if (m.flagValue()) {
        selection_scroll_active = true;
        if (!selection_scroll_timer.running())
          (void)selection_scroll_timer.runAfter(loop, kSelectionScrollNs,
                                                [this](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                                  selectionScrollCallback();
                                                });
      } else {
        // The timer is left running and only the flag changes. If scrolling starts again before it
        // fires, the running() check above keeps a second one from being started.
        selection_scroll_active = false;
      }
      return IoError::none;
    case K::jump_to_prompt: {
      coalesceCallback();  // as for a scroll: over the grid the surface last asked for
      {
        FutexLock lock(termio_.renderer_state.mutex);
        Screen& s = termio_.terminal.screen();
        s.images.change_counter++;
        PageList::ScrollTarget target;
        target.kind = PageList::ScrollTarget::delta_prompt;
        target.delta = m.promptDelta();
        s.pages.scroll(target);
      }
      // The renderer is woken here as well as at the end of the drain, and a failed wake-up is
      // reported as this message's error.
      if (platform::evloop::Async* wakeup = termio_.renderer_wakeup.load(std::memory_order_acquire);
          wakeup != nullptr && wakeup->notify() != 0)
        return IoError::Unexpected;
      return IoError::none;
    }
    case K::start_synchronized_output:
      (void)sync_reset_timer.runAfter(loop, kSyncResetNs, [this](platform::evloop::Timer::Result, platform::evloop::Errno) {
        syncResetCallback();
      });
      return IoError::none;
    case K::linefeed_mode:
      linefeed_mode = m.flagValue();
      // The mode is kept twice: this thread's copy applies to writes from the mailbox, the gate's
      // copy to writes that go through the gate. Both must change together, or line ends would
      // depend on the route taken.
      termio_.pty_gate.setLinefeedMode(linefeed_mode);
      return IoError::none;
    case K::focused: {
      bool report = false;
      {
        // The mode is copied under the lock and the report is queued after it is released.
        FutexLock lock(termio_.renderer_state.mutex);
        report = termio_.terminal.modes.get(Mode::focus_events);
      }
      const bool focused = m.flagValue();
      if (report) {
        if (const IoError e = queueWrite(focused ? "\x1b[I" : "\x1b[O"); e != IoError::none) {
          log::err("io_exec", "error encoding focus event err=", log::Err{errorName(e)});
          return IoError::none;
        }
      }
      if (data_ == nullptr) return IoError::none;
      if (focused) {
        data_->attribute_poll_wanted = true;
        // Losing the focus only clears the flag, so the timer may still be running when the focus
        // returns. A new one starts only if it is not, with one check made at once instead of
        // after the first period.
        if (!data_->termios_timer.running()) {
          checkTerminalAttributes();
          (void)data_->termios_timer.runAfter(loop, kTermiosPollNs,
                                              [this](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                                termiosTimerCallback();
                                              });
        }
      } else {
        data_->attribute_poll_wanted = false;
      }
      return IoError::none;
    }
    case K::clipboard_grant_read:
    case K::clipboard_grant_write: {
      {
        // The message owns the name, so it is freed only after the grant has been recorded.
        FutexLock lock(termio_.renderer_state.mutex);
        termio_.handler.clipboard_grants.put(m.grantName(), m.kind() == K::clipboard_grant_write, false);
      }
      m.deinit();
      return IoError::none;
    }
    case K::write_small:
    case K::write_stable:
    case K::write_alloc: {
      const IoError e = queueWrite(m.writeBytes(), linefeed_mode);
      m.deinit();
      // No writer exists, so the state of its queue below cannot be looked at.
      if (data_ == nullptr) return e;
      if (e == IoError::OutOfMemory && data_->writer.full()) {
        // The program is not reading what it asked for. Its replies past the cap are dropped and
        // the mailbox goes on draining: ending the drain here would leave the reader waiting on
        // a full mailbox for every later reply, and the program's output would crawl.
        if (!data_->write_cap_warned)
          log::warn(kThreadScope, "pty write queue full, dropping writes until the program reads its input");
        data_->write_cap_warned = true;
        return IoError::none;
      }
      // The warning is allowed again only when the queue has fallen to half its limit. A queue
      // that hovers just below the limit would otherwise log a line each time it filled up.
      if (e == IoError::none && data_->writer.heldBytes() <= PtyWriter::kMaxQueuedBytes / 2)
        data_->write_cap_warned = false;
      return e;
    }
  }
  return IoError::none;
}

}  // namespace corvath::termio
