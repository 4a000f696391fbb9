#pragma once
// The pty writer: bytes for the program are cut into requests of at most 64 bytes, queued in
// order and written one at a time through the io loop; a request written only in part goes on
// before the next one starts. Io thread, but for `writeNow`: another thread may write a key's
// bytes to the pty itself while nothing is queued, which saves the io thread's wake-up and a turn
// of its loop. The queue's own lock guards the queue against that; whoever finds the queue empty
// is the only one to write, so the bytes' order is the order of the calls.
//
// Queued requests are held compactly, their bytes back to back and one length byte each, so
// that the cap counts the memory a flood of small replies really takes; only the request being
// written has a write operation of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>

#include "core/termio/termio_error.h"
#include "platform/evloop/loop.h"

namespace corvath::termio {

class PtyWriter {
 public:
  static constexpr size_t kChunk = 64;
  // The most bytes held for a program that does not read its input (request bytes plus one
  // length byte per request): 64 MiB. Every reply to a query is queued here, so a program that
  // floods queries without reading would otherwise grow the queue without bound. Past the cap a
  // write is refused whole, never cut, and fails as when memory runs out.
  static constexpr size_t kMaxQueuedBytes = size_t{64} << 20;

  PtyWriter(platform::evloop::Loop& loop, const bool& exited, size_t max_queued_bytes = kMaxQueuedBytes)
      : loop_(loop), exited_(exited), max_bytes_(max_queued_bytes) {}
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;

  void setFd(int fd) { fd_ = fd; }
  // Queues the bytes; with `translate`, a carriage return becomes carriage return and line feed.
  // Dropped (success) once the child has exited. OutOfMemory queues nothing of these bytes; then
  // `full()` tells whether the cap refused them.
  [[nodiscard]] IoError queue(std::span<const uint8_t> bytes, bool translate);
  // Any thread: writes the bytes to the pty (non-blocking) at once, when nothing is queued or
  // being written ahead of them and no other thread is in the writer; `declined` takes nothing,
  // and the caller queues them as before. Of the bytes the pty does not take at once, the rest is
  // queued ahead of all that comes later (`queued`) and `resume` goes on with it on the io thread.
  // Never waits: not for the queue's lock, nor for room in the pty. Declined as well for bytes
  // the cap would refuse, while an observer watches (it runs on the io thread) and without a pty.
  // The caller makes sure the child has not exited.
  enum class Now : uint8_t { declined, written, queued };
  Now writeNow(std::span<const uint8_t> bytes);
  // Io thread: starts writing what `writeNow` queued, when nothing is being written.
  void resume();
  // Called with every part the pty took, in order (tools and tests look at what was sent).
  std::function<void(std::span<const uint8_t>)> observer;
  // Requests queued and not finished.
  size_t pending() const {
    std::lock_guard lock(mutex_);
    return lengths_.size();
  }
  // Bytes held against the cap.
  size_t heldBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_.size() + lengths_.size();
  }
  // The last refused write was refused for the cap (not for want of memory).
  bool full() const { return full_; }
  // Drops every queued request; the one being written is abandoned.
  void release();

 private:
  void submitHead();
  void completed(size_t written, platform::evloop::Errno e);

  platform::evloop::Loop& loop_;
  const bool& exited_;
  int fd_ = -1;
  size_t max_bytes_;
  bool full_ = false;
  // Guards the two queues below; the io thread alone writes the head once it is queued.
  mutable std::mutex mutex_;
  std::deque<uint8_t> bytes_;    // every queued request's bytes, in order
  std::deque<uint8_t> lengths_;  // one length (1..64) per queued request
  // The head request while it is written: its bytes and how many of them the pty took.
  platform::evloop::WriteOp op_;
  uint8_t head_[kChunk] = {};
  size_t head_offset_ = 0;
  bool writing_ = false;  // the head is submitted (io thread)
};

}  // namespace corvath::termio
