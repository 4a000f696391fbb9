/*
 * Moves terminal output from the pty to the parser with two threads that share one heap-allocated
 * ring. `readThreadMain` makes the pty non-blocking, creates the ring and an idle pipe, and starts
 * the gatherer, which reads into the slot at `write_index` and publishes it by raising `count`.
 * The reader parses the slot at `read_index` and lowers `count` only afterwards, so slot bytes
 * need no lock. Shutdown runs one way: the gatherer sets `gather_done`, the reader empties the
 * ring, joins the gatherer, closes its pipes and sets `reader_done` last.
 */
#include "core/termio/read_thread.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/support/log.h"
#include "core/termio/termio.h"
#include "core/termio/thread_util.h"
#include "platform/oslog/key_trace.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kReadScope = "io_exec";
// A slot holding less than this is handed over at the first read that would block.
constexpr size_t kSmallOutput = 1024;
// Reads tried again at once before a fuller slot waits for more output.
constexpr int kImmediateRetries = 16;
// How long a slot that keeps getting output may wait for more: the short poll, and the whole wait
// since the first read that would block.
constexpr int kShortPollMs = 1;
constexpr int64_t kGatherWindowNs = 3'000'000;
// The longest io-reader lets a renderer that waits for the terminal mutex go first.
constexpr int64_t kRendererPriorityNs = 1'000'000;

// `mutex` guards the lengths, indices, `count` and both flags, but not the slot bytes. Equal
// indices mean either empty or full, so `count` tells the two apart. The idle descriptors are set
// before the gatherer starts and stay fixed until it is joined.
struct ReadRing {
  std::array<uint64_t, kReadSlots> lengths{};
  uint64_t write_index = 0;
  uint64_t read_index = 0;
  uint64_t count = 0;
  std::mutex mutex;
  std::condition_variable slot_filled;
  std::condition_variable slot_free;
  int idle_read = -1, idle_write = -1;
  bool gather_waiting = false;
  bool gather_done = false;
  std::array<std::array<uint8_t, kReadSlotSize>, kReadSlots> slots;
};

// Freed by the gather thread; the ring stays owned by io-reader, which must join that thread
// before letting the ring go.
struct GatherStart {
  int pty_fd = -1;
  int quit_fd = -1;
  ReadRing* ring = nullptr;
};

class Gatherer {
 public:
  explicit Gatherer(const GatherStart& s) : pty_(s.pty_fd), quit_(s.quit_fd), ring_(*s.ring) {}

  void run() {
    // Once the child side hangs up, what the pty still holds is read to its end before ending.
    bool hung_up = false;
    for (;;) {
      // Next slot.
      uint64_t w;
      {
        std::unique_lock lock(ring_.mutex);
        // With all slots filled no read is made, so further output stays in the pty instead of
        // growing memory here.
        ring_.slot_free.wait(lock, [&] { return ring_.count < kReadSlots; });
        w = ring_.write_index;
      }
      uint8_t* slot = ring_.slots[w].data();
      size_t filled = 0;
      int retries = 0;
      std::optional<int64_t> first_miss;
      enum class Next { slot, wait, end } next = Next::wait;
      for (;;) {
        ssize_t n;
        do {
          n = read(pty_, slot + filled, kReadSlotSize - filled);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
          filled += static_cast<size_t>(n);
          // Only the retry count starts afresh; `first_miss` stays, so a steady trickle cannot
          // extend the gather window.
          retries = 0;
          if (filled == kReadSlotSize) {
            next = Next::slot;
            break;
          }
          continue;
        }
        const int err = n < 0 ? errno : 0;
        // After a hang-up any read without bytes, even one that would block, means the pty is
        // drained. EIO is what a Linux pty master reports once the other side is closed, so it is
        // logged as a normal end.
        if (hung_up || err == EIO || err == EBADF || (n < 0 && err != EAGAIN)) {
          if (hung_up)
            log::info(kReadScope, "pty fd closed, read thread exiting");
          else if (err == EIO || err == EBADF)
            log::info(kReadScope, "io gather exiting");
          else
            log::err(kReadScope, "io gather error err=", log::Err{strerrorname_np(err)});
          next = Next::end;
          break;
        }
        if (n == 0) {  // end of file
          next = Next::wait;
          break;
        }
        // Would block.
        if (filled < kSmallOutput) {
          // Also taken with nothing read at all. A 5-byte echo is handed over here without delay,
          // while 1024 bytes or more go on to the retries below.
          next = Next::wait;
          break;
        }
        if (retries < kImmediateRetries) {
          ++retries;
          continue;
        }
        const int64_t now = platform::evloop::nowNs();
        // Leaves `next` at `wait`, so the slot is handed over as it is. With misses at 0, 1.2 and
        // 3.1 ms, the third ends the gathering although each single poll was short.
        if (first_miss && now - *first_miss >= kGatherWindowNs) break;
        if (!first_miss) first_miss = now;
        {
          std::unique_lock lock(ring_.mutex);
          // The test and the flag share one lock with the reader's decrement. Either `count` is
          // already seen as 0 here, or the reader sees `gather_waiting` and writes to the idle
          // pipe; apart, the wake-up could be missed.
          if (ring_.count == 0) break;  // io-reader is idle: give it this at once
          ring_.gather_waiting = true;
        }
        pollfd fds[3] = {{pty_, POLLIN, 0}, {quit_, POLLIN, 0}, {ring_.idle_read, POLLIN, 0}};
        const int r = poll(fds, ring_.idle_read >= 0 ? 3 : 2, kShortPollMs);
        // Saved at once, since the locking below may change errno.
        const int poll_errno = errno;
        {
          std::unique_lock lock(ring_.mutex);
          ring_.gather_waiting = false;
        }
        // An interrupted poll (EINTR) lands here too: the slot is handed over early and nothing is
        // lost.
        if (r < 0) {
          log::warn(kReadScope, "bridge poll failed err=", log::Err{strerrorname_np(poll_errno)});
          break;
        }
        if (r == 0) break;
        if (fds[1].revents & POLLIN) {
          log::info(kReadScope, "read thread got quit signal");
          next = Next::end;
          break;
        }
        if (ring_.idle_read >= 0 && (fds[2].revents & POLLIN)) {
          // Empties the pipe so that old bytes do not cut later waits short. After a read of
          // exactly 16 bytes the loop goes round again, which cannot hang because the pipe is
          // non-blocking.
          char buf[16];
          while (read(ring_.idle_read, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
          }
          break;
        }
        if (!(fds[0].revents & POLLIN)) break;
        // More output: read again, the first miss staying as recorded.
      }
      // Comes before the test for the end, so bytes read ahead of a quit or an error still reach
      // the terminal.
      if (filled > 0) handOver(filled);
      if (next == Next::end) break;
      if (filled == kReadSlotSize) continue;
      if (next == Next::slot) continue;
      if (hung_up) break;
      // Wait for output.
      pollfd fds[2] = {{pty_, POLLIN, 0}, {quit_, POLLIN, 0}};
      int r;
      do {
        r = poll(fds, 2, -1);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        log::warn(kReadScope, "poll failed on read thread, exiting early err=",
                  log::Err{errno == ENOMEM ? "SystemResources" : "Unexpected"});
        break;
      }
      if (fds[1].revents & POLLIN) {
        log::info(kReadScope, "read thread got quit signal");
        break;
      }
      // poll reports these two without being asked. The loop goes back to reading first, because
      // the last output and the hang-up can arrive together.
      if (fds[0].revents & (POLLHUP | POLLERR)) hung_up = true;
    }
    {
      std::unique_lock lock(ring_.mutex);
      // Set under the lock, or the reader could test its condition, miss the change and sleep
      // through the notification.
      ring_.gather_done = true;
    }
    ring_.slot_filled.notify_one();
  }

 private:
  void handOver(size_t filled) {
    {
      std::unique_lock lock(ring_.mutex);
      ring_.lengths[ring_.write_index] = filled;
      ring_.write_index = (ring_.write_index + 1) % kReadSlots;
      ++ring_.count;
    }
    ring_.slot_filled.notify_one();
  }

  int pty_;
  int quit_;
  ReadRing& ring_;
};

void* gatherThreadMain(void* p) {
  std::unique_ptr<GatherStart> start(static_cast<GatherStart*>(p));
  AltSignalStack alt;
  setThreadName("io-gather");
  setUserInitiatedQos();
  Gatherer(*start).run();
  return nullptr;
}

}  // namespace

void* readThreadMain(void* p) {
  std::unique_ptr<ReadThreadStart> start(static_cast<ReadThreadStart*>(p));
  AltSignalStack alt;
  setThreadName("io-reader");
  setUserInitiatedQos();
  Termio& termio = *start->termio;
  // Every way out runs this exactly once. The quit descriptor is closed here, so after a
  // successful spawn it must follow the join: the gatherer still polls it.
  auto finish = [&] {
    if (start->quit_fd >= 0) close(start->quit_fd);
    termio.reader_done.store(true, std::memory_order_release);
  };

  const int flags = fcntl(start->pty_fd, F_GETFL);
  if (flags < 0) {
    log::warn(kReadScope, "read thread failed to get flags err=E", errnoSuffix(errno));
    log::err(kReadScope, "read thread exiting, pty fd must be non-blocking");
    finish();
    return nullptr;
  }
  if (fcntl(start->pty_fd, F_SETFL, flags | O_NONBLOCK) != 0 && errno != 0) {
    log::warn(kReadScope, "read thread failed to set flags err=E", errnoSuffix(errno));
    log::err(kReadScope, "read thread exiting, pty fd must be non-blocking");
    finish();
    return nullptr;
  }

  auto ring = std::make_unique<ReadRing>();
  int idle[2];
  if (pipe2(idle, O_CLOEXEC | O_NONBLOCK) == 0) {
    ring->idle_read = idle[0];
    ring->idle_write = idle[1];
  } else {
    // Not fatal: with `idle_read` at -1 the short poll watches two descriptors and ends by its
    // timeout instead.
    log::warn(kReadScope, "read thread failed to create idle pipe err=", log::Err{strerrorname_np(errno)});
  }
  auto close_idle = [&] {
    if (ring->idle_read >= 0) close(ring->idle_read);
    if (ring->idle_write >= 0) close(ring->idle_write);
  };

  pthread_t gather;
  auto* gstart = new (std::nothrow) GatherStart{start->pty_fd, start->quit_fd, ring.get()};
  const IoError spawn = gstart == nullptr ? IoError::OutOfMemory : spawnThread(gather, gatherThreadMain, gstart);
  if (spawn != IoError::none) {
    // The gather thread takes ownership only when the spawn succeeds; deleting null is harmless.
    delete gstart;
    log::err(kReadScope, "read thread exiting, failed to spawn gather thread err=", log::Err{errorName(spawn)});
    close_idle();
    finish();
    return nullptr;
  }

  RendererState& rs = termio.renderer_state;
  for (;;) {
    uint64_t r;
    size_t len;
    {
      std::unique_lock lock(ring->mutex);
      ring->slot_filled.wait(lock, [&] { return ring->count > 0 || ring->gather_done; });
      // An empty ring here means `gather_done` is set; slots still filled at that time are parsed
      // first.
      if (ring->count == 0) break;
      r = ring->read_index;
      len = ring->lengths[r];
    }
    platform::oslog::traceKey("io-output-read");
    // Held for one slot at a time, so at most 64 KiB are parsed before others can take the mutex.
    rs.mutex.lock();
    termio.processOutput({ring->slots[r].data(), len});
    rs.mutex.unlock();
    platform::oslog::traceKey("io-output-parsed");
    bool wake_idle = false;
    {
      std::unique_lock lock(ring->mutex);
      // Released only after parsing: lowering `count` earlier would let the gatherer overwrite
      // bytes still being read.
      ring->read_index = (ring->read_index + 1) % kReadSlots;
      --ring->count;
      wake_idle = ring->count == 0 && ring->gather_waiting;
    }
    ring->slot_free.notify_one();
    // The result can be ignored: if the pipe is full, unread bytes in it already wake the poll.
    if (wake_idle && ring->idle_write >= 0) (void)!write(ring->idle_write, "i", 1);
    if (rs.renderer_waiting.load(std::memory_order_acquire) != 0) {
      // `seen` is read before the second look at `renderer_waiting`, so a release in between
      // differs from `seen` and the wait does not sleep on a stale value.
      const uint32_t seen = rs.renderer_released.load(std::memory_order_acquire);
      if (rs.renderer_waiting.load(std::memory_order_acquire) != 0)
        futexWait(rs.renderer_released, seen, kRendererPriorityNs);
    }
  }
  pthread_join(gather, nullptr);
  close_idle();
  finish();
  return nullptr;
}

}  // namespace corvath::termio
