#pragma once
// The io thread of one surface. It starts the child in a pty (exec_start.cpp), then runs an event
// loop that drains the `TermioMailbox`, writes to the pty, runs the timers (io_timers.cpp) and
// watches the child; when told to stop it ends the child and the read pair.
//
// The flags, the pending resize and the timers belong to the io thread alone. Other threads use
// only `notifyStop` and the `Termio`'s mailbox.

#include <atomic>
#include <cstdint>
#include <optional>

#include <pthread.h>

#include "core/termio/pty_writer.h"
#include "core/termio/termio.h"
#include "platform/evloop/loop.h"

namespace corvath::termio {

class IoThread;
struct IoThreadData;

// Opens the pty, starts the child, the read pair and the watches, and queues the configured input.
[[nodiscard]] IoError execStart(Termio& termio, IoThreadData& data);

// One run of the io thread: what the child start fills and the loop's watches use.
struct IoThreadData {
  IoThreadData(IoThread& thread, Termio& termio, platform::evloop::Loop& loop)
      : thread(thread), termio(termio), loop(loop), writer(loop, exited) {}

  IoThread& thread;
  Termio& termio;
  platform::evloop::Loop& loop;
  int64_t start_time_ns = 0;
  PtyWriter writer;
  platform::evloop::Timer termios_timer;
  platform::evloop::ProcessWatch child_watch;
  int master = -1;
  int quit_write = -1;
  pthread_t reader{};
  bool reader_started = false;
  bool exited = false;
  bool attribute_poll_wanted = false;
  bool write_cap_warned = false;  // the writer's cap refused a write since the queue last ran low
  uint8_t last_mode = 0;  // ICANON bit 0, ECHO bit 1; 3 also for unreadable attributes
};

class IoThread {
 public:
  enum class StartState : uint8_t { pending, started, failed };

  explicit IoThread(Termio& termio) : termio_(termio) {}
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Makes the loop and its watches; then `spawn` starts the thread.
  [[nodiscard]] platform::evloop::Errno init();
  [[nodiscard]] IoError spawn();
  // Any thread: ends the loop; the thread then ends the child and the read pair.
  void notifyStop();
  void join();
  // Whether the child start is done and how it went (any thread).
  StartState startState() const { return start_state_.load(std::memory_order_acquire); }

  // The thread body, also callable on a thread of the caller's own.
  void main();

  // Exit work: ends the child, stops the read pair and waits for it.
  void threadExit(IoThreadData& data);

  // The mailbox wake-up callback: handles queued messages in order.
  void drainMailbox(platform::evloop::Errno e);

  // Timer and watch callbacks (io_timers.cpp).
  void coalesceCallback();
  void syncResetCallback();
  void selectionScrollCallback();
  void termiosTimerCallback();
  void checkTerminalAttributes();
  void childExitCallback(int status, platform::evloop::Errno e);

  static constexpr int64_t kCoalesceNs = 25'000'000;
  static constexpr int64_t kSyncResetNs = 1'000'000'000;
  static constexpr int64_t kSelectionScrollNs = 15'000'000;
  static constexpr int64_t kTermiosPollNs = 200'000'000;

  // What starts the child (execStart); tests start a fake pty of their own instead.
  IoError (*starter)(Termio&, IoThreadData&) = execStart;

  platform::evloop::Loop loop;
  platform::evloop::Async stop;
  platform::evloop::Timer coalesce_timer;
  platform::evloop::Timer sync_reset_timer;
  platform::evloop::Timer selection_scroll_timer;
  std::optional<SizeRecord> pending_resize;
  bool resize_pending = false;
  bool selection_scroll_active = false;
  bool drain = false;
  bool linefeed_mode = false;
  bool inspector = false;

 private:
  [[nodiscard]] IoError handle(TermioMessage& m);
  [[nodiscard]] IoError queueWrite(std::span<const uint8_t> bytes, bool translate);
  [[nodiscard]] IoError queueWrite(std::string_view bytes) {
    return queueWrite({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, false);
  }
  [[nodiscard]] IoError reportColorScheme(bool force);
  [[nodiscard]] IoError reportSize(uint8_t style);
  void clearScreen(bool history);
  void startFailureDisplay(IoError e);
  void armStop();
  void armMailbox();

  Termio& termio_;
  IoThreadData* data_ = nullptr;
  pthread_t thread_{};
  bool spawned_ = false;
  std::atomic<StartState> start_state_{StartState::pending};
};

}  // namespace corvath::termio
