#pragma once
// The platform's unified log, stood in for by syslog(3).
//
// A log object names a subsystem and a category; messages are finished strings handed over with a
// type byte. Thread-safety: every function may be called from any thread.

#include <cstdint>
#include <string>

namespace platform::oslog {

// Type bytes of the unified log.
inline constexpr uint8_t kTypeDefault = 0x00;
inline constexpr uint8_t kTypeInfo = 0x01;
inline constexpr uint8_t kTypeDebug = 0x02;
inline constexpr uint8_t kTypeError = 0x10;
inline constexpr uint8_t kTypeFault = 0x11;

struct Log {
  std::string subsystem;
  std::string category;
};

// Creates a log object; never fails (syslog needs no resources per object).
Log* create(const char* subsystem, const char* category);
void release(Log* log);

// The syslog priority a type byte is written with.
int syslogPriority(uint8_t type);

// Where finished messages go. The default writes to syslog; tests put a recorder in its place.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool typeEnabled(const Log& log, uint8_t type) = 0;
  virtual void write(const Log& log, uint8_t type, const char* message) = 0;
};

// Replaces the sink (nullptr restores syslog). Returns the previous one.
Sink* setSink(Sink* sink);

}  // namespace platform::oslog

// Writes one finished message when the log object has the type enabled; otherwise does nothing.
void os_log_with_type_message(platform::oslog::Log* log, uint8_t type, const char* message);
