#pragma once
// Logging of the core.
//
// Every message has a level and a scope and goes to up to two outputs: the unified log (on by
// default) and standard error (off by default). The switches are set once at start-up from
// "CORVATH_LOG" and only read afterwards. A message whose outputs are both off costs two loads
// and nothing else. Any thread may log; standard-error lines never interleave.
//
// Call sites are the per-message routines:
//   log::warn("stream", "invalid CUP command: ", csiText);
//   log::err("page_list", "failed to clone compressed page err=", log::Err{"OutOfMemory"});
// The default scope is the empty string.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvath::log {

enum class Level : uint8_t { err, warning, info };

// The subsystem under which the core writes to the unified log.
inline constexpr const char* kSubsystem = "org.kavro.corvath";

struct Switches {
  bool to_stderr = false;
  bool to_unified = true;
  bool operator==(const Switches&) const = default;
};

// "CORVATH_LOG" applied to the given switches: nullptr (unset) keeps them; a boolean sets both; a
// comma list of "macos", "stderr", "no-macos", "no-stderr" applies to the defaults, and any bad
// item leaves the defaults.
Switches parseSwitches(const char* value, Switches current = {});

void setSwitches(Switches s);
Switches switches();

// The unified-log type byte for a level.
uint8_t unifiedType(Level level);

// An error value, written "error." + name.
struct Err {
  std::string_view name;
};
// An enumeration value, written "." + tag name.
struct Tag {
  std::string_view name;
};
// Bytes that come from a program (titles, names, keys). Logs are read in terminals, so C0
// controls, DEL, C1 controls and bytes that are not well-formed UTF-8 are written as \xNN
// (upper-case hexadecimal, each byte of the character): a program cannot drive the reader's
// terminal through a log line.
struct Escaped {
  std::string_view text;
};

namespace detail {
extern std::atomic<bool> g_stderr;
extern std::atomic<bool> g_unified;

inline void append(std::string& out, std::string_view s) { out.append(s); }
inline void append(std::string& out, const char* s) { out.append(s); }
inline void append(std::string& out, const std::string& s) { out.append(s); }
inline void append(std::string& out, char c) { out.push_back(c); }
inline void append(std::string& out, Err e) {
  out.append("error.");
  out.append(e.name);
}
inline void append(std::string& out, Tag t) {
  out.push_back('.');
  out.append(t.name);
}
void append(std::string& out, Escaped e);
void appendUnsigned(std::string& out, unsigned long long v);
void appendSigned(std::string& out, long long v);
template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append(std::string& out, T v) {
  if constexpr (std::is_signed_v<T>)
    appendSigned(out, v);
  else
    appendUnsigned(out, v);
}
inline void append(std::string& out, bool b) { out.append(b ? "true" : "false"); }

// Writes a finished message text (scope not included) to the enabled outputs.
void emit(Level level, std::string_view scope, std::string_view text);
}  // namespace detail

inline bool enabled() {
  return detail::g_stderr.load(std::memory_order_relaxed) ||
         detail::g_unified.load(std::memory_order_relaxed);
}

template <typename... Parts>
void message(Level level, std::string_view scope, const Parts&... parts) {
  if (!enabled()) return;
  std::string text;
  (detail::append(text, parts), ...);
  detail::emit(level, scope, text);
}

template <typename... Parts>
void err(std::string_view scope, const Parts&... parts) {
  message(Level::err, scope, parts...);
}
template <typename... Parts>
void warn(std::string_view scope, const Parts&... parts) {
  message(Level::warning, scope, parts...);
}
template <typename... Parts>
void info(std::string_view scope, const Parts&... parts) {
  message(Level::info, scope, parts...);
}

// Where standard-error lines go; tests redirect it to a pipe or file descriptor of their own.
void setStderrFd(int fd);

}  // namespace corvath::log
