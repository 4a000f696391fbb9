#pragma once
// What a core surface shows in its viewport, as text; empty when it cannot be read.

#include <string>

#include "core/include/corvath.h"

namespace kavro::testing {

inline std::string surfaceText(corvath_surface_t surface) {
  corvath_selection_s all{};
  all.top_left = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
  all.bottom_right = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
  corvath_text_s text{};
  if (!corvath_surface_read_text(surface, all, &text)) return {};
  std::string out(text.text ? text.text : "", text.text_len);
  corvath_surface_free_text(surface, &text);
  return out;
}

}  // namespace kavro::testing
