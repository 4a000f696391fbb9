#pragma once
// Loading configuration text into a `Config`: files, the argument loop with its diagnostics and
// compatibility handlers, the replay of recorded steps, and relative-path expansion.
//
// Configuration problems never fail a load: each becomes one diagnostic and loading goes on.

#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"

namespace corvath::config {

// A source of arguments for the argument loop ("--key=value", "--key", "-e", ...).
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  virtual std::optional<std::string> next() = 0;
  // Where the last argument came from, for diagnostics.
  virtual std::variant<Diagnostic::None, Diagnostic::Cli, Diagnostic::File> location() const {
    return Diagnostic::None{};
  }
};

// Reads a configuration file as arguments: one per non-empty, non-comment line, "--" + key
// [+ "=" + value], trimmed, with one pair of quotes around the value removed.
class LineIterator : public ArgSource {
 public:
  static constexpr size_t kReadBufferSize = 2048;
  static constexpr size_t kLineBufferSize = 4096;  // "--" and at most 4094 bytes of line

  LineIterator(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  std::optional<std::string> next() override;
  std::variant<Diagnostic::None, Diagnostic::Cli, Diagnostic::File> location() const override {
    return Diagnostic::File{path_, line_};
  }
  // Drops a leading UTF-8 byte-order mark; true when there was one.
  bool skipByteOrderMark();
  uint64_t line() const { return line_; }

 private:
  bool fill();  // false at the end or on a read error (failed_ set)

  int fd_;
  std::string path_;
  uint64_t line_ = 0;
  char buf_[kReadBufferSize];
  size_t start_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

// Plays back recorded steps: arguments, conditional arguments whose conditions hold for the
// target's state, expansion points and diagnostics.
class ReplayIterator : public ArgSource {
 public:
  ReplayIterator(Config& target, const std::vector<ReplayStep>& steps) : target_(target), steps_(steps) {}
  std::optional<std::string> next() override;

 private:
  Config& target_;
  const std::vector<ReplayStep>& steps_;
  size_t pos_ = 0;
};

// FileNotFound, FileOpenFailed, NotAFile or FileIsEmpty; otherwise an open descriptor.
[[nodiscard]] Error openConfigFile(std::string_view path, int& fd);

// Whether a theme file may set the key.
bool isThemeKey(std::string_view key);

}  // namespace corvath::config
