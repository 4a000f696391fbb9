#include "core/terminal/osc/osc_parser.h"

#include <algorithm>
#include <cstring>

namespace corvath {

void OscParser::reset() noexcept {
  command_ = OscCommand{};
  len_ = 0;
  truncated_ = false;
}

void OscParser::next(uint8_t byte) noexcept {
  if (len_ == buf_.size()) {
    truncated_ = true;
    return;
  }
  buf_[len_++] = byte;
}

void OscParser::nextSlice(std::string_view bytes) noexcept {
  const size_t n = std::min(bytes.size(), buf_.size() - len_);
  if (n != 0) std::memcpy(buf_.data() + len_, bytes.data(), n);
  len_ += n;
  if (n < bytes.size()) truncated_ = true;
}

OscCommand* OscParser::end(std::optional<uint8_t> terminator) noexcept {
  (void)terminator;
  // No command number is recognised yet, so every string is of an unknown number: nothing.
  return nullptr;
}

}  // namespace corvath
