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
// An errno value's name as log lines and the child's failure text write it after "E": "ACCES"
// for EACCES. Plain and async-signal-safe.
const char* errnoSuffix(int e);

}  // namespace corvath::termio
