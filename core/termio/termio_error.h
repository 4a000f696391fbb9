#pragma once
// The error values of terminal I/O, written "error." + name in log lines.

#include <cstdint>
#include <string_view>

namespace corvath::termio {

enum class IoError : uint8_t {
  none,
  OutOfMemory,
  InputNotFound,
  OpenptyFailed,
  SystemResources,
  Unexpected,
  InputFailed,
  IoctlFailed,
  GetModeFailed,
  NoSpaceLeft,
  InvalidUtf8,
};

std::string_view errorName(IoError e);

}  // namespace corvath::termio
