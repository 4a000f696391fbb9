/*
 * Turns message text into lines on the two outputs and holds the process-wide state behind them:
 * two switches, the unified-log handle and the standard-error descriptor. The append functions
 * build the text, escaping program bytes where asked. Then `emit` reads each switch again, hands
 * the unified log one string, and writes the standard-error line in pieces under a lock.
 */
#include "core/support/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/oslog/oslog.h"

namespace corvath::log {
namespace detail {
std::atomic<bool> g_stderr{false};
std::atomic<bool> g_unified{true};

namespace {

// The length of the well-formed UTF-8 character at s[i] (lead byte from 0x80 up), or 0.
size_t wellFormedLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  size_t n;
  // These bounds apply to the second byte only. Narrowing them rules out overlong forms (E0 80 to
  // E0 9F, F0 80 to F0 8F), surrogates (ED A0 to ED BF) and values above U+10FFFF (F4 90 and up).
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as malformed. This has to come before the
  // reads of the following bytes.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

void appendHexByte(std::string& out, uint8_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.append("\\x");
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

void append(std::string& out, Escaped e) {
  const std::string_view s = e.text;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F)
        appendHexByte(out, c);
      else
        out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const size_t n = wellFormedLength(s, i);
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<uint8_t>(s[i + 1]) < 0xA0;
    if (n == 0 || c1) {
      // A malformed lead byte is escaped alone and the scan resumes at the next byte: ED A0 80
      // becomes three escapes, since A0 and 80 are refused as lead bytes in turn. A C1 control is
      // escaped whole.
      const size_t k = n == 0 ? 1 : n;
      for (size_t j = 0; j < k; ++j) appendHexByte(out, static_cast<uint8_t>(s[i + j]));
      i += k;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
}

}  // namespace detail

namespace {

std::atomic<platform::oslog::Log*> g_unified_log{nullptr};
std::atomic<int> g_stderr_fd{STDERR_FILENO};

// Recursive so that a thread that logs while writing a line (a signal, a nested call) cannot
// deadlock itself.
std::recursive_mutex& stderrLock() {
  static auto* m = new std::recursive_mutex;  // never destroyed: threads may log during exit
  return *m;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view levelText(Level level) {
  switch (level) {
    case Level::err:
      return "error";
    case Level::warning:
      return "warning";
    case Level::info:
      return "info";
  }
  return "info";
}

// The first call creates the handle with its scope as the category. Later calls reuse it whatever
// their scope, so the prefix that `emit` adds is what tells the messages apart.
platform::oslog::Log* unifiedLog(std::string_view scope) {
  platform::oslog::Log* log = g_unified_log.load(std::memory_order_acquire);
  if (log != nullptr) return log;
  std::string category = scope.empty() ? std::string("default") : std::string(scope);
  platform::oslog::Log* fresh = platform::oslog::create(kSubsystem, category.c_str());
  // Several threads may get here at once. A failed exchange loads the winner's handle into `log`,
  // so the loser releases its own and returns the shared one.
  if (g_unified_log.compare_exchange_strong(log, fresh, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
    return fresh;
  }
  platform::oslog::release(fresh);
  return log;
}

// Writes through a 64-byte buffer; after a failed write the rest of the line is dropped.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  void put(std::string_view s) {
    while (!s.empty() && ok_) {
      // A full buffer is flushed at once, so there is room here on each pass and the loop
      // advances. After a 12-byte prefix, a 150-byte text goes in as 52, 64 and 34 bytes, with a
      // flush after each of the first two.
      size_t n = std::min(s.size(), sizeof(buf_) - len_);
      std::memcpy(buf_ + len_, s.data(), n);
      len_ += n;
      s.remove_prefix(n);
      if (len_ == sizeof(buf_)) flush();
    }
  }
  void flush() {
    size_t off = 0;
    while (ok_ && off < len_) {
      ssize_t w = ::write(fd_, buf_ + off, len_ - off);
      // An interrupted call wrote nothing and is repeated; a short write instead moves `off`
      // forward and the loop sends the rest.
      if (w < 0 && errno == EINTR) continue;
      // Zero counts as failure too, as repeating a write that makes no progress could loop
      // forever.
      if (w <= 0) {
        ok_ = false;
        break;
      }
      off += static_cast<size_t>(w);
    }
    len_ = 0;
  }

 private:
  int fd_;
  char buf_[64];
  size_t len_ = 0;
  bool ok_ = true;
};

}  // namespace

Switches parseSwitches(const char* value, Switches current) {
  if (value == nullptr) return current;
  std::string_view v(value);
  if (v == "1" || v == "t" || v == "T" || v == "true") return {true, true};
  if (v == "0" || v == "f" || v == "F" || v == "false") return {false, false};

  const Switches defaults{};
  // Items apply from left to right, so the last one wins: "stderr,no-stderr" ends with standard
  // error off.
  Switches out = defaults;
  while (true) {
    size_t comma = v.find(',');
    // On the last item `comma` is npos, which takes the rest of the text. An empty value or a
    // trailing comma yields an empty item, which is refused below.
    std::string_view item = trimBlanks(v.substr(0, comma));
    if (item == "macos") {
      out.to_unified = true;
    } else if (item == "no-macos") {
      out.to_unified = false;
    } else if (item == "stderr") {
      out.to_stderr = true;
    } else if (item == "no-stderr") {
      out.to_stderr = false;
    } else {
      return defaults;
    }
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return out;
}

void setSwitches(Switches s) {
  // Two separate stores: a thread that logs in between can see one new switch and one old one.
  detail::g_stderr.store(s.to_stderr, std::memory_order_relaxed);
  detail::g_unified.store(s.to_unified, std::memory_order_relaxed);
}

Switches switches() {
  return {detail::g_stderr.load(std::memory_order_relaxed),
          detail::g_unified.load(std::memory_order_relaxed)};
}

// Each of the two upper levels maps one step higher than its name: errors go out as faults and
// warnings as errors.
uint8_t unifiedType(Level level) {
  switch (level) {
    case Level::err:
      return platform::oslog::kTypeFault;
    case Level::warning:
      return platform::oslog::kTypeError;
    case Level::info:
      return platform::oslog::kTypeInfo;
  }
  return platform::oslog::kTypeInfo;
}

void setStderrFd(int fd) { g_stderr_fd.store(fd, std::memory_order_relaxed); }

namespace detail {

void appendUnsigned(std::string& out, unsigned long long v) {
  // Digits come out last first, so they fill the buffer from its end; the largest 64-bit value
  // needs 20 of them. The loop body runs at least once, so zero gives "0".
  char buf[24];
  char* p = buf + sizeof(buf);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, static_cast<size_t>(buf + sizeof(buf) - p));
}

void appendSigned(std::string& out, long long v) {
  if (v < 0) {
    out.push_back('-');
    // Subtracting in unsigned arithmetic gives the magnitude even of the most negative value,
    // where `-v` would overflow.
    appendUnsigned(out, 0ULL - static_cast<unsigned long long>(v));
  } else {
    appendUnsigned(out, static_cast<unsigned long long>(v));
  }
}

void emit(Level level, std::string_view scope, std::string_view text) {
  // The unified-log copy is written first.
  if (g_unified.load(std::memory_order_relaxed)) {
    platform::oslog::Log* log = unifiedLog(scope);
    std::string line;
    line.reserve(scope.size() + 2 + text.size());
    if (!scope.empty()) {
      line.append(scope);
      line.append(": ");
    }
    line.append(text);
    os_log_with_type_message(log, unifiedType(level), line.c_str());
  }
  if (g_stderr.load(std::memory_order_relaxed)) {
    // Held from the level to the newline: a line may take several writes, and another thread's
    // bytes could otherwise land between them.
    std::lock_guard<std::recursive_mutex> lock(stderrLock());
    LineWriter w(g_stderr_fd.load(std::memory_order_relaxed));
    w.put(levelText(level));
    if (scope.empty()) {
      w.put(": ");
    } else {
      w.put("(");
      w.put(scope);
      w.put("): ");
    }
    w.put(text);
    w.put("\n");
    // The writer does not flush on destruction, so without this the tail of the line would be
    // lost.
    w.flush();
  }
}

}  // namespace detail
}  // namespace corvath::log
