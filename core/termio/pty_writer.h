#pragma once
// The pty writer: bytes for the program are cut into requests of at most 64 bytes, queued in
// order and written one at a time through the io loop; a request written only in part goes on
// before the next one starts. Io thread only: no locks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/termio/termio_error.h"
#include "platform/evloop/loop.h"

namespace corvath::termio {

class PtyWriter {
 public:
  static constexpr size_t kChunk = 64;
  // The most requests queued at once: 64 MiB for a program that does not read its input. Every
  // reply to a query is a request, so a program that floods queries without reading would
  // otherwise grow the queue without bound; past the cap, writes fail as when memory runs out.
  static constexpr size_t kMaxQueued = (64u << 20) / kChunk;

  PtyWriter(platform::evloop::Loop& loop, const bool& exited, size_t max_queued = kMaxQueued)
      : loop_(loop), exited_(exited), max_queued_(max_queued) {}
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;

  void setFd(int fd) { fd_ = fd; }
  // Queues the bytes; with `translate`, a carriage return becomes carriage return and line feed.
  // Dropped (success) once the child has exited. OutOfMemory leaves earlier chunks queued.
  [[nodiscard]] IoError queue(std::span<const uint8_t> bytes, bool translate);
  // Called with every part the pty took, in order (tools and tests look at what was sent).
  std::function<void(std::span<const uint8_t>)> observer;
  // Requests queued and not finished.
  size_t pending() const { return pending_; }
  // Releases every node; queued requests are abandoned.
  void release();

 private:
  struct Node {
    PtyWriter* writer = nullptr;
    platform::evloop::WriteOp op;
    Node* next = nullptr;
    size_t len = 0;
    size_t offset = 0;
    uint8_t buf[kChunk];
  };
  Node* take();
  void submit(Node* n);
  void completed(Node* n, size_t written, platform::evloop::Errno e);

  platform::evloop::Loop& loop_;
  const bool& exited_;
  int fd_ = -1;
  size_t max_queued_;
  std::vector<std::unique_ptr<Node>> arena_;
  Node* free_ = nullptr;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  size_t pending_ = 0;
};

}  // namespace corvath::termio
