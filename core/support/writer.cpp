/*
 * Copies bytes into a fixed buffer and latches the first failure.
 */
#include "core/support/writer.h"

#include <cstring>

namespace corvath {

bool FixedBufferWriter::write(std::string_view bytes) {
  if (error_ != Error::none) return false;
  // len_ never exceeds the buffer's size, so this subtraction cannot wrap.
  if (bytes.size() > buf_.size() - len_) {
    error_ = Error::NoSpaceLeft;
    return false;
  }
  if (!bytes.empty()) std::memcpy(buf_.data() + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
  return true;
}

}  // namespace corvath
