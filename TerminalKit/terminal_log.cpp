#include "TerminalKit/terminal_log.h"

#include "Kavro/support/bundle.h"
#include "platform/oslog/oslog.h"

namespace terminalkit {

void logError(const std::string& message) {
  // Made once and kept: log objects are cheap and the module logs for the life of the process.
  static platform::oslog::Log* const log = platform::oslog::create(kavro::kBundleIdentifier, "Terminal");
  os_log_with_type_message(log, platform::oslog::kTypeError, message.c_str());
}

}  // namespace terminalkit
