#pragma once
// Byte writers for the encoders of the VT stream (sequence writers, log forms of sequences).
//
// A write either takes every byte or fails; after a failure the writer keeps its error and the
// caller stops. Writers are not shared between threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvath {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes`, or nothing more once it has failed. Returns false on failure.
  [[nodiscard]] virtual bool write(std::string_view bytes) = 0;
};

// Appends to a string; never fails.
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  bool write(std::string_view bytes) override {
    out_.append(bytes);
    return true;
  }

 private:
  std::string& out_;
};

// Writes into a caller's fixed buffer; a write that does not fit whole fails with NoSpaceLeft and
// leaves the bytes written before it.
class FixedBufferWriter final : public Writer {
 public:
  enum class Error : uint8_t { none, NoSpaceLeft };

  explicit FixedBufferWriter(std::span<char> buffer) : buf_(buffer) {}
  bool write(std::string_view bytes) override;

  std::string_view written() const { return {buf_.data(), len_}; }
  Error error() const { return error_; }

 private:
  std::span<char> buf_;
  size_t len_ = 0;
  Error error_ = Error::none;
};

}  // namespace corvath
