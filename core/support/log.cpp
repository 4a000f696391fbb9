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

platform::oslog::Log* unifiedLog(std::string_view scope) {
  platform::oslog::Log* log = g_unified_log.load(std::memory_order_acquire);
  if (log != nullptr) return log;
  std::string category = scope.empty() ? std::string("default") : std::string(scope);
  platform::oslog::Log* fresh = platform::oslog::create(kSubsystem, category.c_str());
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
      if (w < 0 && errno == EINTR) continue;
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
  Switches out = defaults;
  while (true) {
    size_t comma = v.find(',');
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
  detail::g_stderr.store(s.to_stderr, std::memory_order_relaxed);
  detail::g_unified.store(s.to_unified, std::memory_order_relaxed);
}

Switches switches() {
  return {detail::g_stderr.load(std::memory_order_relaxed),
          detail::g_unified.load(std::memory_order_relaxed)};
}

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
    w.flush();
  }
}

}  // namespace detail
}  // namespace corvath::log
