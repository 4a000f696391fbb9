#include "TerminalKit/terminal_log.h"

#include <gio/gio.h>

#include <string>

#include "platform/oslog/oslog.h"

namespace terminalkit {

namespace {

// The running application's identifier, read at the first message: the module serves whatever
// application embeds it. Without a registered application (a tool such as termview), the program
// name stands in.
std::string applicationIdentifier() {
  if (GApplication* app = g_application_get_default()) {
    if (const char* id = g_application_get_application_id(app)) return id;
  }
  const char* name = g_get_prgname();
  return name ? name : "TerminalKit";
}

}  // namespace

void logError(const std::string& message) {
  // Made once and kept: log objects are cheap and the module logs for the life of the process.
  static platform::oslog::Log* const log = platform::oslog::create(applicationIdentifier().c_str(), "Terminal");
  os_log_with_type_message(log, platform::oslog::kTypeError, message.c_str());
}

}  // namespace terminalkit
