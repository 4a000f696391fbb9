#pragma once
// Select Graphic Rendition: the parameters of one CSI ... m sequence applied to a pen.
//
// Pure: reads the parameters and changes a `Style`; committing the pen into a page is the
// screen's business.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/terminal/page/style.h"

namespace corvath {

struct SgrParams {
  std::span<const uint16_t> params;  // at most 24
  size_t first = 0;                  // index of the first parameter to read
  uint32_t sep = 0;                  // bit k: parameter k was followed by ':'
};

// Applies every attribute of `params` to `pen` in order. Unknown codes and malformed extended
// colours are consumed without effect; nothing fails.
void applySgr(Style& pen, const SgrParams& params);

}  // namespace corvath
