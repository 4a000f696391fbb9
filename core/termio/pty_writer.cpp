/*
 * Keeps the bytes bound for the pty in order and writes them one request at a time. `bytes_` holds
 * all requests end to end and `lengths_` says where each one stops, so the two must change
 * together under `mutex_`. `queue` adds requests and starts the head; `completed` removes it and
 * starts the next until none is left. `writeNow` lets another thread write directly, but only
 * while the queue is empty, and leaves what the pty did not take for `resume` or the next `queue`
 * to start.
 */
#include "core/termio/pty_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Drops the leading E, so EPIPE gives `PIPE`; a number without a name gives `UNKNOWN`.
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
// Sizes the input before the queue is touched, and must cut exactly as `queue` does or the limit
// check would be wrong. With translation, 62 plain bytes and a carriage return make one request of
// 64.
Cut cutOf(std::span<const uint8_t> bytes, bool translate) {
  // Rounds up: 130 bytes in chunks of 64 give (130 + 63) / 64 = 3 requests.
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

// Takes all of the input or nothing. After the child's exit the bytes are dropped and `none` is
// still returned.
IoError PtyWriter::queue(std::span<const uint8_t> bytes, bool translate) {
  if (exited_ || bytes.empty()) return IoError::none;
  std::unique_lock lock(mutex_);
  const Cut cut = cutOf(bytes, translate);
  // Each request's length counts as one more byte, so 130 untranslated bytes need 133 of the
  // limit.
  full_ = bytes_.size() + lengths_.size() + cut.bytes + cut.requests > max_bytes_;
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
    // Allocation can fail halfway, so both containers go back to their old sizes; otherwise
    // lengths and bytes would no longer match.
    bytes_.resize(bytes_before);
    lengths_.resize(lengths_before);
    return IoError::OutOfMemory;
  }
  // `submitHead` locks `mutex_` itself, and a `std::mutex` must not be locked twice by one thread.
  lock.unlock();
  // What another thread's writeNow left queued has not started yet either.
  if (!writing_) submitHead();
  return IoError::none;
}

PtyWriter::Now PtyWriter::writeNow(std::span<const uint8_t> bytes) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !lengths_.empty() || fd_ < 0 || observer || bytes.empty()) return Now::declined;
  const Cut cut = cutOf(bytes, false);
  if (cut.bytes + cut.requests > max_bytes_) return Now::declined;
  // Room for all of it first: once the pty took a part, the rest can no longer fail to queue.
  try {
    for (size_t i = 0; i < bytes.size(); i += kChunk)
      lengths_.push_back(static_cast<uint8_t>(std::min(kChunk, bytes.size() - i)));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    // The queue was empty on entry, so clearing it removes just what this call added.
    bytes_.clear();
    lengths_.clear();
    return Now::declined;
  }
  ssize_t n;
  do {
    n = write(fd_, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  // An error other than a full pty is the io thread's to meet and log, as for any request.
  size_t done = n > 0 ? static_cast<size_t>(n) : 0;
  if (done > 0) platform::oslog::traceKey("io-input-written");
  if (done == bytes.size()) {
    bytes_.clear();
    lengths_.clear();
    return Now::written;
  }
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(done));
  // Takes the written bytes off the front requests. With lengths 64, 64, 2 and 100 written, the
  // first goes, the second shrinks to 28, and 28 + 2 matches the 30 bytes left.
  while (done > 0) {
    if (done >= lengths_.front()) {
      done -= lengths_.front();
      lengths_.pop_front();
    } else {
      lengths_.front() = static_cast<uint8_t>(lengths_.front() - done);
      done = 0;
    }
  }
  return Now::queued;
}

void PtyWriter::resume() {
  if (!writing_ && pending() > 0) submitHead();
}

// Needs a non-empty queue and no write in flight. The request is copied to `head_` because `queue`
// may add to `bytes_` while the write is still running.
void PtyWriter::submitHead() {
  // Once queued the head is the io thread's alone: writeNow only ever adds to an empty queue.
  size_t len;
  {
    std::lock_guard lock(mutex_);
    len = lengths_.front();
    std::copy_n(bytes_.begin(), len, head_);
  }
  writing_ = true;
  head_offset_ = 0;
  const platform::evloop::Errno e = op_.submit(
      loop_, fd_, {head_, len}, [this](size_t written, platform::evloop::Errno err) { completed(written, err); });
  if (e != 0) completed(0, e);
}

void PtyWriter::completed(size_t written, platform::evloop::Errno e) {
  size_t len;
  {
    std::lock_guard lock(mutex_);
    len = lengths_.front();
  }
  if (written > 0) platform::oslog::traceKey("io-input-written");
  if (written > 0 && observer) observer({head_ + head_offset_, written});
  // A short write sends the rest of the same request: 40 of 64 written leaves 24 to submit from
  // offset 40.
  if (e == 0 && head_offset_ + written < len) {
    head_offset_ += written;
    const platform::evloop::Errno again =
        op_.submit(loop_, fd_, {head_ + head_offset_, len - head_offset_},
                   [this](size_t w, platform::evloop::Errno err) { completed(w, err); });
    if (again != 0) completed(0, again);
    return;
  }
  // An error gives up the whole head request, including any part not yet written; the requests
  // behind it are still tried.
  if (e != 0) log::err("io_exec", "write error: ", log::Err{strerrorname_np(e)});
  bool more;
  {
    std::lock_guard lock(mutex_);
    // The head stays queued until it is finished, which is what makes `writeNow` decline during a
    // write.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(len));
    lengths_.pop_front();
    more = !lengths_.empty();
  }
  writing_ = false;
  if (more) submitHead();
}

void PtyWriter::release() {
  // Cancelled before the queue is emptied, because `completed` reads `lengths_.front()`, which
  // must not be called on an empty container.
  op_.cancel();
  writing_ = false;
  std::lock_guard lock(mutex_);
  bytes_.clear();
  lengths_.clear();
  bytes_.shrink_to_fit();
  lengths_.shrink_to_fit();
}

}  // namespace corvath::termio
