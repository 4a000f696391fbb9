/*
 * Maps error values to their names for logging and ends the process on a broken invariant.
 */
#include "core/raster/error.h"

#include <cstdio>
#include <cstdlib>

#include "core/support/log.h"

namespace corvath::raster {

std::string_view errorName(Error e) {
  // Without a default label, a compiler can warn about an unnamed enumerator; values outside the
  // enum fall through to "Unknown".
  switch (e) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::InvalidWidth: return "InvalidWidth";
    case Error::InvalidHeight: return "InvalidHeight";
    case Error::NoCurrentPoint: return "NoCurrentPoint";
    case Error::PixelSourceNotPreMultiplied: return "PixelSourceNotPreMultiplied";
    case Error::PathNotClosed: return "PathNotClosed";
    case Error::InvalidState: return "InvalidState";
    case Error::InvalidMatrix: return "InvalidMatrix";
  }
  return "Unknown";
}

void fatal(std::string_view message) {
  log::err("raster", message);
  // A string_view need not end in a zero byte, so the length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::abort();
}

}  // namespace corvath::raster
