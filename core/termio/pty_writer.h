#pragma once
// The pty writer: bytes for the program are cut into requests of at most 64 bytes, queued in
// order and written one at a time through the io loop; a request written only in part goes on
// before the next one starts. Io thread only: no locks.
//
// Queued requests are held compactly, their bytes back to back and one length byte each, so
// that the cap counts the memory a flood of small replies really takes; only the request being
// written has a write operation of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
  // Called with every part the pty took, in order (tools and tests look at what was sent).
  std::function<void(std::span<const uint8_t>)> observer;
  // Requests queued and not finished.
  size_t pending() const { return lengths_.size(); }
  // Bytes held against the cap.
  size_t heldBytes() const { return bytes_.size() + lengths_.size(); }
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
  std::deque<uint8_t> bytes_;    // every queued request's bytes, in order
  std::deque<uint8_t> lengths_;  // one length (1..64) per queued request
  // The head request while it is written: its bytes and how many of them the pty took.
  platform::evloop::WriteOp op_;
  uint8_t head_[kChunk] = {};
  size_t head_offset_ = 0;
};

}  // namespace corvath::termio
