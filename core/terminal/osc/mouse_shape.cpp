/*
 * Converts between cursor names and MouseShape values through two constant tables. kNames is
 * searched by text and maps several names to one shape, while kShapeNames is indexed by the
 * enumerator's value and gives one name per shape. The two directions use different spellings and
 * need not round-trip: "context-menu" is accepted and gives context_menu, whose own name
 * "context_menu" is not accepted as input. Neither function allocates, and the returned names view
 * string literals, so they stay valid for the whole run.
 */
#include "core/terminal/osc/mouse_shape.h"

#include <array>

namespace corvath {
namespace {

struct ShapeName {
  std::string_view name;
  MouseShape shape;
};

using S = MouseShape;
// Aliases sit next to the main name of their shape, as "left_ptr" does after "default". The lookup
// scans from the top and takes the first match, so a name should appear only once.
constexpr ShapeName kNames[] = {
    {"default", S::default_},         {"left_ptr", S::default_},
    {"context-menu", S::context_menu}, {"help", S::help},
    {"question_arrow", S::help},       {"pointer", S::pointer},
    {"hand", S::pointer},              {"progress", S::progress},
    {"left_ptr_watch", S::progress},   {"wait", S::wait},
    {"watch", S::wait},                {"cell", S::cell},
    {"crosshair", S::crosshair},       {"cross", S::crosshair},
    {"text", S::text},                 {"xterm", S::text},
    {"vertical-text", S::vertical_text}, {"alias", S::alias},
    {"dnd-link", S::alias},            {"copy", S::copy},
    {"dnd-copy", S::copy},             {"move", S::move},
    {"dnd-move", S::move},             {"no-drop", S::no_drop},
    {"dnd-no-drop", S::no_drop},       {"not-allowed", S::not_allowed},
    {"crossed_circle", S::not_allowed}, {"grab", S::grab},
    {"hand1", S::grab},                {"grabbing", S::grabbing},
    {"all-scroll", S::all_scroll},     {"fleur", S::all_scroll},
    {"col-resize", S::col_resize},     {"row-resize", S::row_resize},
    {"n-resize", S::n_resize},         {"top_side", S::n_resize},
    {"e-resize", S::e_resize},         {"right_side", S::e_resize},
    {"s-resize", S::s_resize},         {"bottom_side", S::s_resize},
    {"w-resize", S::w_resize},         {"left_side", S::w_resize},
    {"ne-resize", S::ne_resize},       {"top_right_corner", S::ne_resize},
    {"nw-resize", S::nw_resize},       {"top_left_corner", S::nw_resize},
    {"se-resize", S::se_resize},       {"bottom_right_corner", S::se_resize},
    {"sw-resize", S::sw_resize},       {"bottom_left_corner", S::sw_resize},
    {"ew-resize", S::ew_resize},       {"ns-resize", S::ns_resize},
    {"nesw-resize", S::nesw_resize},   {"nwse-resize", S::nwse_resize},
    {"zoom-in", S::zoom_in},           {"zoom-out", S::zoom_out},
};
// The shortest and longest accepted names: other lengths are unknown without comparing.
constexpr size_t kMinName = 4;
// Set by "bottom_right_corner" with 19 characters. A longer name added to kNames is not found
// until this grows too.
constexpr size_t kMaxName = 19;

// Must follow the order of the MouseShape enumerators, since the value is the index: pointer is 3
// and selects the fourth entry. A new enumerator needs its name at the same position.
constexpr std::array<std::string_view, 34> kShapeNames = {
    "default",     "context_menu", "help",        "pointer",     "progress",    "wait",
    "cell",        "crosshair",    "text",        "vertical_text", "alias",     "copy",
    "move",        "no_drop",      "not_allowed", "grab",        "grabbing",    "all_scroll",
    "col_resize",  "row_resize",   "n_resize",    "e_resize",    "s_resize",    "w_resize",
    "ne_resize",   "nw_resize",    "se_resize",   "sw_resize",   "ew_resize",   "ns_resize",
    "nesw_resize", "nwse_resize",  "zoom_in",     "zoom_out",
};

}  // namespace

std::optional<MouseShape> mouseShapeFromName(std::string_view name) noexcept {
  // Also turns away the empty name and long input before the scan.
  if (name.size() < kMinName || name.size() > kMaxName) return std::nullopt;
  for (const ShapeName& n : kNames)
    if (n.name == name) return n.shape;
  return std::nullopt;
}

std::string_view mouseShapeName(MouseShape shape) noexcept {
  const auto i = static_cast<size_t>(shape);
  // The bounds test covers a value cast from an integer outside the enumeration, which gives "?"
  // instead of a read past the array.
  return i < kShapeNames.size() ? kShapeNames[i] : std::string_view("?");
}

}  // namespace corvath
