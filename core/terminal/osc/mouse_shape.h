#pragma once
// The pointer shapes a program can ask for with OSC 22, and the names it may use for them (the
// CSS cursor names and the X11 cursor-font names).

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvath {

enum class MouseShape : uint8_t {
  default_,
  context_menu,
  help,
  pointer,
  progress,
  wait,
  cell,
  crosshair,
  text,
  vertical_text,
  alias,
  copy,
  move,
  no_drop,
  not_allowed,
  grab,
  grabbing,
  all_scroll,
  col_resize,
  row_resize,
  n_resize,
  e_resize,
  s_resize,
  w_resize,
  ne_resize,
  nw_resize,
  se_resize,
  sw_resize,
  ew_resize,
  ns_resize,
  nesw_resize,
  nwse_resize,
  zoom_in,
  zoom_out,
};

// Exact, case-sensitive; none for an unknown name.
std::optional<MouseShape> mouseShapeFromName(std::string_view name) noexcept;
// The enumeration's own name ("default", "context_menu", ...), for tools and logs.
std::string_view mouseShapeName(MouseShape shape) noexcept;

}  // namespace corvath
