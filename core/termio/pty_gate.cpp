#include "core/termio/pty_gate.h"

#include <fcntl.h>

#include <algorithm>

namespace corvath::termio {

bool PtyGate::write(std::span<const uint8_t> bytes) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || writer_ == nullptr) return false;
  // A carriage return would need the translation the io thread applies in line-feed mode.
  if (linefeed_.load() && std::find(bytes.begin(), bytes.end(), uint8_t{'\r'}) != bytes.end()) return false;
  // The mailbox first, then the message in hand: the io thread raises the flag before it takes a
  // message out, so a message no longer in the mailbox is seen in its hands.
  if (mailbox_.size() != 0 || in_hand_.load()) return false;
  switch (writer_->writeNow(bytes)) {
    case PtyWriter::Now::declined: return false;
    case PtyWriter::Now::written: return true;
    case PtyWriter::Now::queued: break;
  }
  mailbox_.notify();
  return true;
}

void PtyGate::open(PtyWriter& writer, int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) return;
  std::lock_guard lock(mutex_);
  writer_ = &writer;
}

void PtyGate::close() {
  std::lock_guard lock(mutex_);
  writer_ = nullptr;
}

}  // namespace corvath::termio
