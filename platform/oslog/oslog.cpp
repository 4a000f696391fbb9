/*
 * Passes finished messages to a replaceable sink, which is syslog unless another has been set.
 * Each message asks the current sink whether its type is enabled before writing, and both calls
 * use the sink pointer loaded once at the start.
 */
#include "platform/oslog/oslog.h"

#include <syslog.h>

#include <atomic>
#include <mutex>

namespace platform::oslog {
namespace {

class SyslogSink final : public Sink {
 public:
  bool typeEnabled(const Log&, uint8_t type) override {
    // setlogmask(0) reads the mask without changing it.
    return (setlogmask(0) & LOG_MASK(syslogPriority(type))) != 0;
  }

  void write(const Log& log, uint8_t type, const char* message) override {
    // The first log object to write names the identifier for the process; later subsystems do not
    // change it.
    std::call_once(opened_, [&] {
      // syslog keeps the identifier pointer, so it must live for the whole process.
      ident_ = log.subsystem;
      openlog(ident_.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    });
    syslog(syslogPriority(type), "%s", message);
  }

 private:
  std::once_flag opened_;
  std::string ident_;
};

SyslogSink& syslogSink() {
  static SyslogSink* sink = new SyslogSink;  // never destroyed: logging may run during exit
  return *sink;
}

// Null stands for the syslog sink, so that sink is built only when first needed.
std::atomic<Sink*> g_sink{nullptr};

Sink& currentSink() {
  Sink* s = g_sink.load(std::memory_order_acquire);
  return s ? *s : syslogSink();
}

}  // namespace

Log* create(const char* subsystem, const char* category) {
  return new Log{subsystem ? subsystem : "", category ? category : ""};
}

void release(Log* log) { delete log; }

int syslogPriority(uint8_t type) {
  switch (type) {
    case kTypeFault:
      return LOG_CRIT;
    case kTypeError:
      return LOG_ERR;
    case kTypeInfo:
      return LOG_INFO;
    case kTypeDebug:
      return LOG_DEBUG;
    default:
      return LOG_NOTICE;
  }
}

// Ownership does not move: a replaced sink is not deleted, and it must outlive calls that already
// loaded it.
Sink* setSink(Sink* sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

}  // namespace platform::oslog

void os_log_with_type_message(platform::oslog::Log* log, uint8_t type, const char* message) {
  if (log == nullptr || message == nullptr) return;
  auto& sink = platform::oslog::currentSink();
  if (!sink.typeEnabled(*log, type)) return;
  sink.write(*log, type, message);
}
