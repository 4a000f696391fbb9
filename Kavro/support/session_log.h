#pragma once
// The application's lines in the system log (platform/oslog), under the bundle identifier.

#include <string>

namespace kavro {

void sessionLog(const std::string& message);

}  // namespace kavro
