#include "core/termio/pty_writer.h"

#include <cstring>
#include <new>

#include "core/support/log.h"

namespace corvath::termio {

std::string_view errorName(IoError e) {
  switch (e) {
    case IoError::none: return "none";
    case IoError::OutOfMemory: return "OutOfMemory";
    case IoError::InputNotFound: return "InputNotFound";
    case IoError::OpenptyFailed: return "OpenptyFailed";
    case IoError::SystemResources: return "SystemResources";
    case IoError::Unexpected: return "Unexpected";
    case IoError::InputFailed: return "InputFailed";
    case IoError::IoctlFailed: return "IoctlFailed";
    case IoError::GetModeFailed: return "GetModeFailed";
    case IoError::NoSpaceLeft: return "NoSpaceLeft";
    case IoError::InvalidUtf8: return "InvalidUtf8";
  }
  return "Unexpected";
}

const char* errnoSuffix(int e) {
  const char* name = strerrorname_np(e);
  if (name == nullptr) return "UNKNOWN";
  return name[0] == 'E' ? name + 1 : name;
}

PtyWriter::Node* PtyWriter::take() {
  if (free_ != nullptr) {
    Node* n = free_;
    free_ = n->next;
    n->next = nullptr;
    return n;
  }
  try {
    arena_.push_back(std::make_unique<Node>());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Node* n = arena_.back().get();
  n->writer = this;
  return n;
}

IoError PtyWriter::queue(std::span<const uint8_t> bytes, bool translate) {
  if (exited_) return IoError::none;
  size_t i = 0;
  while (i < bytes.size()) {
    if (pending_ >= max_queued_) return IoError::OutOfMemory;
    Node* n = take();
    if (n == nullptr) return IoError::OutOfMemory;
    n->offset = 0;
    if (!translate) {
      n->len = std::min(kChunk, bytes.size() - i);
      std::memcpy(n->buf, bytes.data() + i, n->len);
      i += n->len;
    } else {
      // Stop at 63 bytes so that a carriage return always has room for its line feed.
      n->len = 0;
      while (i < bytes.size() && n->len < kChunk - 1) {
        const uint8_t c = bytes[i++];
        n->buf[n->len++] = c;
        if (c == '\r') n->buf[n->len++] = '\n';
      }
    }
    n->next = nullptr;
    ++pending_;
    if (tail_ == nullptr) {
      head_ = tail_ = n;
      submit(n);
    } else {
      tail_->next = n;
      tail_ = n;
    }
  }
  return IoError::none;
}

void PtyWriter::submit(Node* n) {
  const platform::evloop::Errno e =
      n->op.submit(loop_, fd_, {n->buf + n->offset, n->len - n->offset},
                   [n](size_t written, platform::evloop::Errno err) {
                     n->writer->completed(n, written, err);
                   });
  if (e != 0) completed(n, 0, e);
}

void PtyWriter::completed(Node* n, size_t written, platform::evloop::Errno e) {
  if (written > 0 && observer) observer({n->buf + n->offset, written});
  if (e == 0 && n->offset + written < n->len) {
    n->offset += written;
    submit(n);
    return;
  }
  if (e != 0) log::err("io_exec", "write error: ", log::Err{strerrorname_np(e)});
  head_ = n->next;
  if (head_ == nullptr) tail_ = nullptr;
  n->next = free_;
  free_ = n;
  --pending_;
  if (head_ != nullptr) submit(head_);
}

void PtyWriter::release() {
  for (auto& n : arena_) n->op.cancel();
  head_ = tail_ = free_ = nullptr;
  pending_ = 0;
  arena_.clear();
}

}  // namespace corvath::termio
