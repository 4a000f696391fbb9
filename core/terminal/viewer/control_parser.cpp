// Control-mode lines: notifications checked by hand or by a regular expression, and blocks ended
// by a guard line.

#include "core/terminal/viewer/control_parser.h"

#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>

#include "core/support/log.h"

namespace corvath::control {
namespace {

constexpr std::string_view kParserScope = "terminal_vesk";

// Takes digits only. An empty string, a sign, a space or a value above 64 bits gives no result, so
// callers need a single check for all of these.
std::optional<uint64_t> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since the unsigned product would wrap unnoticed. With v =
    // 1844674407370955161, a digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// A guard's number: decimal, a leading "+" allowed, underscores between digits skipped.
bool guardNumber(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Checked after the "+" is removed, so "+", "+_1" and "1_" all fail, while "1_000" passes.
  if (s.empty() || s.front() == '_' || s.back() == '_') return false;
  // The value is built only to refuse numbers that don't fit 64 bits; the caller learns just
  // whether the word is a number.
  uint64_t v = 0;
  for (char c : s) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  return true;
}

// Whether the line is "%end" or "%error" and three numbers; which one in `error`.
bool isGuard(std::string_view line, bool& error) {
  std::array<std::string_view, 5> words;
  size_t n = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    // A sixth word ends the scan before it could be written past the array; a fifth still fits and
    // is refused by the count below.
    if (n == words.size()) return false;
    words[n++] = line.substr(i, j - i);
    i = j;
  }
  if (n != 4) return false;
  if (words[0] != "%end" && words[0] != "%error") return false;
  // Set before the numbers are checked, so `error` means something only when the function returns
  // true.
  error = words[0] == "%error";
  return guardNumber(words[1]) && guardNumber(words[2]) && guardNumber(words[3]);
}

// Program output in a log line: cut at a bound and escaped.
log::Escaped logged(std::string_view s) { return log::Escaped{s.substr(0, kLoggedTextMax)}; }

void logFailedMatch(std::string_view cmd, std::string_view line) {
  log::warn(kParserScope, "failed to match notification cmd=", log::Escaped{cmd}, " line=\"", logged(line), "\"");
}

std::string_view onigErrorName(int code) {
  switch (code) {
    case ONIG_MISMATCH:
      return "Mismatch";
    case ONIGERR_MEMORY:
      return "OutOfMemory";
    default:
      return "RegexError";
  }
}

// The library has to be set up before the first pattern is compiled. Parsers on several threads
// may arrive together; `call_once` lets one do the work and holds the others until it is done.
void initOnig() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

// Matches `pattern` against the whole line; the captures, or none after logging why.
template <size_t N>
std::optional<std::array<std::string_view, N>> match(std::string_view pattern, std::string_view cmd,
                                                     std::string_view line) {
  initOnig();
  OnigRegex re = nullptr;
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  // The pattern is compiled anew on each call and released at the end, so nothing is cached
  // between lines.
  int rc = onig_new(&re, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_DEFAULT, &info);
  if (rc != ONIG_NORMAL) {
    log::warn(kParserScope, "regex init failed error=", log::Err{onigErrorName(rc)});
    return std::nullopt;
  }
  OnigRegion* region = onig_region_new();
  std::optional<std::array<std::string_view, N>> out;
  const auto* s = reinterpret_cast<const OnigUChar*>(line.data());
  // A failed region allocation becomes a negative code here, which keeps the condition below from
  // touching the null region.
  rc = region ? onig_search(re, s, s + line.size(), s, s + line.size(), region, ONIG_OPTION_NONE)
              : ONIGERR_MEMORY;
  // Group 0 is the whole match, so N captures need N + 1 registers. A pattern whose number of
  // groups differs from N is reported as a mismatch, so change both together.
  if (rc >= 0 && region->num_regs == static_cast<int>(N) + 1) {
    out.emplace();
    for (size_t k = 0; k < N; ++k) {
      // Offsets are in bytes, and a group that took no part has -1, which becomes an empty view.
      // The captures point into `line` and last no longer than its text.
      const int b = region->beg[k + 1], e = region->end[k + 1];
      (*out)[k] = b < 0 ? std::string_view{} : line.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
    }
  } else {
    log::warn(kParserScope, "failed to match notification cmd=", log::Escaped{cmd}, " line=\"", logged(line),
              "\" err=", log::Err{onigErrorName(rc >= 0 ? ONIG_MISMATCH : rc)});
  }
  if (region) onig_region_free(region, 1);
  onig_free(re);
  return out;
}

}  // namespace

// Names are looked up by the tag's numeric value, so their order has to follow the enumerators; a
// value past the end gives "?".
std::string_view tagName(Notification::Tag t) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "enter",          "exit",           "block_end",   "block_err",
      "output",         "session_changed", "sessions_changed", "layout_change",
      "window_add",     "window_close",   "window_renamed", "window_pane_changed",
      "session_window_changed", "client_detached", "client_session_changed"};
  const auto i = static_cast<size_t>(t);
  return i < kNames.size() ? kNames[i] : "?";
}

Parser::Parser(size_t limit) : limit_(limit) { buf_.reserve(128); }

// Swapping with a temporary gives the memory back, which `clear` would not do. After this, `put`
// and `putSlice` ignore further input.
void Parser::drop() {
  std::string().swap(buf_);
  state_ = State::broken;
}

// The limit is tested before growing, so the buffer never exceeds it. Running out of memory is
// reported the same way as reaching the limit.
bool Parser::append(uint8_t byte) {
  if (buf_.size() >= limit_) return false;
  try {
    buf_.push_back(static_cast<char>(byte));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Parser::appendRun(const uint8_t* run, size_t n) {
  // All or nothing: with a limit of 10 and 8 bytes held, a run of 2 fits and a run of 3 adds
  // nothing. The `min` keeps the subtraction from wrapping.
  if (n > limit_ - std::min(buf_.size(), limit_)) return false;
  try {
    buf_.append(reinterpret_cast<const char*>(run), n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Gives the same results as calling `put` for each byte, but copies the inside of a line in one
// go. It stops at the first notification or error, with `used` telling how much was taken, so the
// caller must come back with the rest: "%exit\n%exit\n" returns after 6 bytes.
std::optional<Notification> Parser::putSlice(std::span<const uint8_t> bytes, size_t& used,
                                             Error& error) {
  error = Error::none;
  const uint8_t* b = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Input after a broken state is thrown away, and `used` still reports the whole slice as
    // taken.
    if (state_ == State::broken) break;
    if (state_ == State::notification || state_ == State::block) {
      // Everything up to the line end is appended as it is; the line end goes through `put`.
      const void* nl = std::memchr(b + i, '\n', n - i);
      const size_t end = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - b) : n;
      if (!appendRun(b + i, end - i)) {
        // Byte by byte, the first byte past the limit would have failed.
        used = i + (limit_ - std::min(buf_.size(), limit_)) + 1;
        drop();
        error = Error::OutOfMemory;
        return std::nullopt;
      }
      i = end;
      if (i == n) break;
    }
    std::optional<Notification> r = put(b[i++], error);
    // A line can also end with neither result, such as "%begin" or an unknown notification; the
    // loop then carries on within the same slice.
    if (r || error != Error::none) {
      used = i;
      return r;
    }
  }
  used = n;
  return std::nullopt;
}

std::optional<Notification> Parser::put(uint8_t byte, Error& error) {
  error = Error::none;
  switch (state_) {
    case State::broken:
      return std::nullopt;
    case State::line_start:
      // Outside a block, a line must start with '%'. Any other byte, even an empty line's newline,
      // is reported as one exit and ends parsing for good.
      if (byte != '%') {
        drop();
        return Notification{Notification::Tag::exit};
      }
      // The old line is cleared only now, not when it ended, so views cut from the buffer for the
      // last notification hold until more input is put. The '%' itself is appended below.
      buf_.clear();
      state_ = State::notification;
      break;
    case State::notification:
      if (byte == '\n') return line();
      break;
    case State::block:
      if (byte == '\n') {
        if (std::optional<Notification> n = blockLine()) return n;
        if (state_ == State::line_start) return std::nullopt;
        // The newline is appended only after the switch, hence the + 1: with "a" in the buffer the
        // next line starts at offset 2.
        last_line_ = buf_.size() + 1;
      }
      break;
  }
  if (!append(byte)) {
    drop();
    error = Error::OutOfMemory;
  }
  return std::nullopt;
}

// Looks at the line that just ended, from `last_line_` to the end of the buffer, and closes the
// block if it is a guard. For "a\nb\n%end 1 2 3" the line starts at 4 and the text becomes "a\nb".
// Otherwise the state is left alone and the line stays part of the text.
std::optional<Notification> Parser::blockLine() {
  std::string_view last = std::string_view(buf_).substr(std::min(last_line_, buf_.size()));
  if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
  bool error = false;
  if (!isGuard(last, error)) return std::nullopt;
  std::string_view text = std::string_view(buf_).substr(0, std::min(last_line_, buf_.size()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  state_ = State::line_start;
  Notification n{error ? Notification::Tag::block_err : Notification::Tag::block_end};
  n.text = text;
  if (error) log::warn(kParserScope, "vesk control mode error=", logged(text));
  return n;
}

std::optional<Notification> Parser::line() {
  using T = Notification::Tag;
  std::string_view l = buf_;
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  const std::string_view cmd = l.substr(0, l.find(' '));
  // Set before any parsing, so each early return below costs only this line and leaves the parser
  // ready for the next one. "%begin" alone overrides it.
  state_ = State::line_start;
  Notification n;
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (l.substr(0, prefix.size()) != prefix) return std::nullopt;
    return l.substr(prefix.size());
  };
  // Offset 0 for the last line lets a guard directly after "%begin" close the block with empty
  // text.
  if (cmd == "%begin") {
    buf_.clear();
    last_line_ = 0;
    state_ = State::block;
    return std::nullopt;
  }
  // Parsed by hand: "%output %12 abc" gives pane 12 and the data "abc". Only one space is taken as
  // the separator, so further leading spaces belong to the data, which may also be empty.
  if (cmd == "%output") {
    const std::optional<std::string_view> r = rest("%output %");
    size_t digits = 0;
    while (r && digits < r->size() && (*r)[digits] >= '0' && (*r)[digits] <= '9') ++digits;
    const std::optional<uint64_t> id = r ? decimal(r->substr(0, digits)) : std::nullopt;
    if (!id || digits >= r->size() || (*r)[digits] != ' ') {
      logFailedMatch(cmd, l);
      return std::nullopt;
    }
    n.tag = T::output;
    n.pane_id = *id;
    n.data = r->substr(digits + 1);
    return n;
  }
  if (cmd == "%session-changed") {
    auto m = match<2>("^%session-changed \\$([0-9]+) (.+)$", cmd, l);
    if (!m) return std::nullopt;
    const auto id = decimal((*m)[0]);
    // The pattern guarantees digits but not their size, so a number above 64 bits is caught here.
    // The other matched ids are checked for the same reason.
    if (!id) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::session_changed;
    n.id = *id;
    n.name = (*m)[1];
    return n;
  }
  if (cmd == "%sessions-changed") {
    // The line must be the bare command; anything after it, even a space, is logged and skipped.
    if (l != "%sessions-changed") return logFailedMatch(cmd, l), std::nullopt;
    return Notification{T::sessions_changed};
  }
  if (cmd == "%layout-change") {
    // The last group may be empty, but the space before it is required.
    auto m = match<4>("^%layout-change @([0-9]+) (.+) (.+) (.*)$", cmd, l);
    if (!m) return std::nullopt;
    const auto id = decimal((*m)[0]);
    if (!id) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::layout_change;
    n.window_id = *id;
    n.layout = (*m)[1];
    n.visible_layout = (*m)[2];
    n.raw_flags = (*m)[3];
    return n;
  }
  if (cmd == "%window-add") {
    auto m = match<1>("^%window-add @([0-9]+)$", cmd, l);
    if (!m) return std::nullopt;
    const auto id = decimal((*m)[0]);
    if (!id) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::window_add;
    n.id = *id;
    return n;
  }
  if (cmd == "%window-close" || cmd == "%unlinked-window-close") {
    // The prefix is built from the command, so one branch serves both spellings. The view returned
    // points into the line, not into this temporary string.
    const std::optional<std::string_view> r = rest(std::string(cmd) + " @");
    const std::optional<uint64_t> id = r ? decimal(*r) : std::nullopt;
    if (!id) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::window_close;
    n.id = *id;
    return n;
  }
  if (cmd == "%window-renamed") {
    auto m = match<2>("^%window-renamed @([0-9]+) (.+)$", cmd, l);
    if (!m) return std::nullopt;
    const auto id = decimal((*m)[0]);
    if (!id) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::window_renamed;
    n.id = *id;
    n.name = (*m)[1];
    return n;
  }
  if (cmd == "%window-pane-changed") {
    auto m = match<2>("^%window-pane-changed @([0-9]+) %([0-9]+)$", cmd, l);
    if (!m) return std::nullopt;
    const auto w = decimal((*m)[0]), p = decimal((*m)[1]);
    if (!w || !p) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::window_pane_changed;
    n.window_id = *w;
    n.pane_id = *p;
    return n;
  }
  if (cmd == "%session-window-changed") {
    const std::optional<std::string_view> r = rest("%session-window-changed $");
    // Each step runs only if the one before succeeded, so testing `w` alone covers them all. For
    // "$3 @7" the remainder is "3 @7", `at` is 1, and the ids are 3 and 7.
    const size_t at = r ? r->find(" @") : std::string_view::npos;
    const std::optional<uint64_t> s = at != std::string_view::npos ? decimal(r->substr(0, at)) : std::nullopt;
    const std::optional<uint64_t> w = s ? decimal(r->substr(at + 2)) : std::nullopt;
    if (!w) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::session_window_changed;
    n.session_id = *s;
    n.window_id = *w;
    return n;
  }
  if (cmd == "%client-detached") {
    auto m = match<1>("^%client-detached (.+)$", cmd, l);
    if (!m) return std::nullopt;
    n.tag = T::client_detached;
    n.client = (*m)[0];
    return n;
  }
  // Only the first word was compared, so text after "%exit" is ignored. Unlike the exit for a
  // stray byte in `put`, this one leaves the parser usable.
  if (cmd == "%exit") return Notification{T::exit};
  if (cmd == "%client-session-changed") {
    // The first group takes as much as it can: "a $1 b $2 c" gives the client "a $1 b", session 2
    // and the name "c".
    auto m = match<3>("^%client-session-changed (.+) \\$([0-9]+) (.+)$", cmd, l);
    if (!m) return std::nullopt;
    const auto id = decimal((*m)[1]);
    if (!id) return logFailedMatch(cmd, l), std::nullopt;
    n.tag = T::client_session_changed;
    n.client = (*m)[0];
    n.session_id = *id;
    n.name = (*m)[2];
    return n;
  }
  // An unknown notification is logged and dropped without an error, so new ones don't stop the
  // stream.
  log::warn(kParserScope, "unknown vesk control mode notification=", log::Escaped{cmd.substr(0, kLoggedTextMax)});
  return std::nullopt;
}

}  // namespace corvath::control
