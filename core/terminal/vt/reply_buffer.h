#pragma once
// The buffer the replies of one sequence are collected in: 1024 bytes on the stack, continued on
// the heap past that, so that every reply of a sequence reaches the program in one write and the
// usual ones cost no allocation. A failed allocation makes writes fail; the caller drops the
// replies.

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/support/writer.h"

namespace corvath {

class ReplyBuffer final : public Writer {
 public:
  static constexpr size_t kStackBytes = 1024;

  bool write(std::string_view bytes) override {
    if (failed_) return false;
    // One byte is kept free for the terminating zero that view() adds.
    if (heap_.empty() && len_ + bytes.size() < kStackBytes) {
      if (!bytes.empty()) std::memcpy(stack_.data() + len_, bytes.data(), bytes.size());
      len_ += bytes.size();
      return true;
    }
    try {
      if (heap_.empty()) heap_.assign(stack_.data(), len_);
      heap_.append(bytes);
    } catch (const std::bad_alloc&) {
      failed_ = true;
      return false;
    }
    return true;
  }

  bool empty() const { return heap_.empty() && len_ == 0; }
  bool failed() const { return failed_; }
  // The replies, followed by a zero byte that the view does not count.
  std::string_view view() {
    if (!heap_.empty()) return {heap_.c_str(), heap_.size()};
    stack_[len_] = '\0';
    return {stack_.data(), len_};
  }

 private:
  std::array<char, kStackBytes> stack_;
  size_t len_ = 0;
  std::string heap_;
  bool failed_ = false;
};

}  // namespace corvath
