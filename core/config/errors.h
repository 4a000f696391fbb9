#pragma once
// The named errors of the configuration and key-binding parsers. They travel unchanged into
// diagnostics and log lines, where they are written "error." + name.

#include <cstdint>
#include <string_view>

namespace corvath::config {

enum class Error : uint8_t {
  None = 0,
  OutOfMemory,
  ValueRequired,
  InvalidField,
  InvalidValue,
  NotImplemented,
  InvalidFormat,
  InvalidAction,
  InvalidMod,
  InvalidCharacter,
  Overflow,
  MissingUnit,
  TooManyArguments,
  InvalidString,
  Utf8CannotEncodeSurrogateHalf,
  UnclosedQuote,
  UnfinishedEscape,
  IllegalEscape,
  BufferTooSmall,
  NoHomeDir,
  HomeDetectionFailed,
  FileNotFound,
  FileOpenFailed,
  NotAFile,
  FileIsEmpty,
  AccessDenied,
  NameTooLong,
  SymLinkLoop,
  NotDir,
  IsDir,
  InputOutput,
  EnvironmentVariableMissing,
  Unexpected,
};

std::string_view errorName(Error e);

// The error for an errno value of a file-system call (open, stat, realpath).
Error errorFromErrno(int err);

}  // namespace corvath::config
