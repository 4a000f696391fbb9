#pragma once
// Error values of the rasteriser and the stop for internal consistency failures.

#include <cstdint>
#include <string_view>

namespace corvath::raster {

enum class Error : uint8_t {
  None = 0,
  OutOfMemory,
  InvalidWidth,
  InvalidHeight,
  NoCurrentPoint,
  PixelSourceNotPreMultiplied,
  PathNotClosed,
  InvalidState,
  InvalidMatrix,
};

// The error's name as it is logged after "error.".
std::string_view errorName(Error e);

// Stops the process on an internal consistency failure; the message names the broken invariant
// and ends with ". this is a bug, please report it".
[[noreturn]] void fatal(std::string_view message);

}  // namespace corvath::raster
