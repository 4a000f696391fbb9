/*
 * Keeps the unfinished end of the stream by looking for its start in the newest slice. A start
 * found there replaces the held bytes; otherwise the slice is appended to them. Exceeding the
 * limit or failing to allocate empties the tail and sets overflow_, which lasts until a later
 * start fits or clear() is called.
 */
#include "core/terminal/vt/stream_tail.h"

#include <cstring>
#include <new>

namespace corvath {
namespace {

constexpr uint8_t kEscape = 0x1B;

// The position of the last ESC in `s`, or s.size() when there is none.
size_t lastEsc(std::span<const uint8_t> s) {
  const void* base = s.data();
  const void* hit = memrchr(base, kEscape, s.size());
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - s.data()) : s.size();
}

}  // namespace

bool StreamTail::append(std::span<const uint8_t> bytes) {
  const size_t needed = bytes_.size() + bytes.size();
  if (needed > bytes_.capacity()) {
    try {
      bytes_.reserve(needed + needed / 2 + 128);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

void StreamTail::update(bool utf8_mode, std::span<const uint8_t> slice) {
  size_t start = slice.size();
  if (utf8_mode) {
    // An unfinished UTF-8 character has at most 3 bytes. For 61 E2 82 the scan skips 82, stops at
    // E2 and keeps E2 82.
    const size_t floor = slice.size() > 3 ? slice.size() - 3 : 0;
    for (size_t i = slice.size(); i > floor;) {
      --i;
      if (slice[i] >= 0xC0) {
        start = i;
        break;
      }
    }
  } else {
    start = lastEsc(slice);
  }

  if (start != slice.size()) {
    bytes_.clear();
    const auto unfinished = slice.subspan(start);
    if (unfinished.size() > limit_ || !append(unfinished)) {
      bytes_.clear();
      overflow_ = true;
      return;
    }
    overflow_ = false;
    return;
  }

  if (overflow_) return;
  // setLimit() may have lowered the limit below what is held; a plain subtraction would then wrap
  // around.
  const size_t room = limit_ > bytes_.size() ? limit_ - bytes_.size() : 0;
  if (slice.size() > room || !append(slice)) {
    bytes_.clear();
    overflow_ = true;
  }
}

}  // namespace corvath
