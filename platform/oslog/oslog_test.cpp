/*
 * Checks the mapping of types to priorities, and which messages pass the sink's type check, by
 * putting an in-memory recorder in the global sink slot.
 */
#include "platform/oslog/oslog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

namespace {

using namespace platform::oslog;

struct Recorder : Sink {
  bool enabled = true;
  std::vector<std::pair<uint8_t, std::string>> lines;
  bool typeEnabled(const Log&, uint8_t) override { return enabled; }
  // Copies the text, so the lines can be compared after the call returns.
  void write(const Log&, uint8_t type, const char* m) override { lines.emplace_back(type, m); }
};

TEST(OsLog, TypesMapToSyslogPriorities) {
  EXPECT_EQ(syslogPriority(kTypeFault), LOG_CRIT);
  EXPECT_EQ(syslogPriority(kTypeError), LOG_ERR);
  EXPECT_EQ(syslogPriority(kTypeInfo), LOG_INFO);
  EXPECT_EQ(syslogPriority(kTypeDebug), LOG_DEBUG);
  EXPECT_EQ(syslogPriority(kTypeDefault), LOG_NOTICE);
}

TEST(OsLog, MessageReachesSinkOnlyWhenTypeEnabled) {
  Recorder rec;
  Sink* old = setSink(&rec);
  Log* log = create("org.example", "stream");
  os_log_with_type_message(log, kTypeError, "stream: hello");
  rec.enabled = false;
  os_log_with_type_message(log, kTypeError, "dropped");
  os_log_with_type_message(nullptr, kTypeError, "no object");
  // Restored before the assertions: a failing ASSERT returns at once and would leave the global
  // pointer on a destroyed local.
  setSink(old);
  release(log);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].first, kTypeError);
  EXPECT_EQ(rec.lines[0].second, "stream: hello");
}

}  // namespace
