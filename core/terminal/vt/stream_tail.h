#pragma once
// The bytes of a still unfinished escape sequence or UTF-8 character at the end of what a stream
// was fed, possibly spanning several calls, kept for whoever needs them (the inspector shows
// them; a live terminal can replay them). Bounded by a limit its owner sets: past it the tail is
// dropped and marked as overflowed until the unfinished part is over.
//
// Belongs to one stream and runs on the thread that feeds it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvath {

class StreamTail {
 public:
  explicit StreamTail(size_t limit = 0) : limit_(limit) {}

  // Updates the tail after `slice` was consumed while something stayed unfinished: in `utf8_mode`
  // a UTF-8 character (its lead byte is among the last three bytes), otherwise an escape sequence
  // (it starts at the last ESC). Without a start in the slice, the slice continues what the tail
  // holds.
  void update(bool utf8_mode, std::span<const uint8_t> slice);
  // Nothing is unfinished: empty, overflow cleared.
  void clear() {
    bytes_.clear();
    overflow_ = false;
  }

  std::span<const uint8_t> bytes() const { return bytes_; }
  bool overflow() const { return overflow_; }
  size_t limit() const { return limit_; }
  void setLimit(size_t limit) { limit_ = limit; }

 private:
  bool append(std::span<const uint8_t> bytes);

  size_t limit_;
  std::vector<uint8_t> bytes_;
  bool overflow_ = false;
};

}  // namespace corvath
