/*
 * Logs each message at the default level through one handle kept between calls.
 */
#include "Kavro/support/session_log.h"

#include "Kavro/support/bundle.h"
#include "platform/oslog/oslog.h"

namespace kavro {

void sessionLog(const std::string& message) {
  // Created once, even if first calls race.
  static platform::oslog::Log* log = platform::oslog::create(kBundleIdentifier, "session");
  os_log_with_type_message(log, platform::oslog::kTypeDefault, message.c_str());
}

}  // namespace kavro
