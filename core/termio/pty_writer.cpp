#include "core/termio/pty_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/support/log.h"
#include "platform/oslog/key_trace.h"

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

namespace {
// The requests `bytes` becomes, and their bytes after translation.
struct Cut {
  size_t requests = 0, bytes = 0;
};
Cut cutOf(std::span<const uint8_t> bytes, bool translate) {
  if (!translate) return {(bytes.size() + PtyWriter::kChunk - 1) / PtyWriter::kChunk, bytes.size()};
  Cut c;
  size_t in_request = 0;
  for (const uint8_t b : bytes) {
    if (in_request == 0) ++c.requests;
    const size_t n = b == '\r' ? 2 : 1;
    c.bytes += n;
    in_request += n;
    // Stop at 63 bytes so that a carriage return always has room for its line feed.
    if (in_request >= PtyWriter::kChunk - 1) in_request = 0;
  }
  return c;
}
}  // namespace

IoError PtyWriter::queue(std::span<const uint8_t> bytes, bool translate) {
  if (exited_ || bytes.empty()) return IoError::none;
  const Cut cut = cutOf(bytes, translate);
  full_ = heldBytes() + cut.bytes + cut.requests > max_bytes_;
  if (full_) return IoError::OutOfMemory;
  const size_t bytes_before = bytes_.size(), lengths_before = lengths_.size();
  try {
    if (!translate) {
      for (size_t i = 0; i < bytes.size(); i += kChunk)
        lengths_.push_back(static_cast<uint8_t>(std::min(kChunk, bytes.size() - i)));
      bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    } else {
      size_t in_request = 0;
      for (const uint8_t b : bytes) {
        bytes_.push_back(b);
        ++in_request;
        if (b == '\r') {
          bytes_.push_back('\n');
          ++in_request;
        }
        if (in_request >= kChunk - 1) {
          lengths_.push_back(static_cast<uint8_t>(in_request));
          in_request = 0;
        }
      }
      if (in_request != 0) lengths_.push_back(static_cast<uint8_t>(in_request));
    }
  } catch (const std::bad_alloc&) {
    bytes_.resize(bytes_before);
    lengths_.resize(lengths_before);
    return IoError::OutOfMemory;
  }
  if (lengths_before == 0) submitHead();
  return IoError::none;
}

void PtyWriter::submitHead() {
  const size_t len = lengths_.front();
  std::copy_n(bytes_.begin(), len, head_);
  head_offset_ = 0;
  const platform::evloop::Errno e = op_.submit(
      loop_, fd_, {head_, len}, [this](size_t written, platform::evloop::Errno err) { completed(written, err); });
  if (e != 0) completed(0, e);
}

void PtyWriter::completed(size_t written, platform::evloop::Errno e) {
  const size_t len = lengths_.front();
  if (written > 0) platform::oslog::traceKey("io-input-written");
  if (written > 0 && observer) observer({head_ + head_offset_, written});
  if (e == 0 && head_offset_ + written < len) {
    head_offset_ += written;
    const platform::evloop::Errno again =
        op_.submit(loop_, fd_, {head_ + head_offset_, len - head_offset_},
                   [this](size_t w, platform::evloop::Errno err) { completed(w, err); });
    if (again != 0) completed(0, again);
    return;
  }
  if (e != 0) log::err("io_exec", "write error: ", log::Err{strerrorname_np(e)});
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(len));
  lengths_.pop_front();
  if (!lengths_.empty()) submitHead();
}

void PtyWriter::release() {
  op_.cancel();
  bytes_.clear();
  lengths_.clear();
  bytes_.shrink_to_fit();
  lengths_.shrink_to_fit();
}

}  // namespace corvath::termio
