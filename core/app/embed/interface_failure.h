#pragma once
// What an entry point of the embedding interface does with an exception that reaches it. Its
// callers are C frames (and, above them, the toolkit's main loop), which cannot unwind C++
// frames: an exception through them ends the process. So every entry point that runs code which
// can throw ends in a handler that logs the failure in the core's words and answers its neutral
// result (null, false, 0 or nothing).

#include <new>
#include <stdexcept>
#include <string_view>

#include "core/support/log.h"

namespace corvath::app {

// The error name of the exception being handled: OutOfMemory for a failed allocation (or a
// container asked to grow past its limit), Unexpected for anything else. Only inside a handler.
inline std::string_view currentErrorName() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "OutOfMemory";
  } catch (const std::length_error&) {
    return "OutOfMemory";
  } catch (...) {
    return "Unexpected";
  }
}

// Logs `parts` followed by the handled exception's error ("error." + name). Never throws: with no
// memory left even for the line, the failure goes unlogged.
template <typename... Parts>
void logInterfaceFailure(log::Level level, std::string_view scope, const Parts&... parts) noexcept {
  const log::Err e{currentErrorName()};
  try {
    log::message(level, scope, parts..., e);
  } catch (...) {
  }
}

// The usual form: error level, scope `embedded_window`.
inline void interfaceError(std::string_view message) noexcept {
  logInterfaceFailure(log::Level::err, "embedded_window", message);
}

}  // namespace corvath::app
