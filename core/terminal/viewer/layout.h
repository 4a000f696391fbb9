#pragma once
// A multiplexer window's layout string parsed into a tree: a rectangle of cells that is either
// one pane or a row ("{...}") or column ("[...]") of smaller rectangles. The text comes from a
// program in a pane, so the parser bounds its nesting and never trusts a number; sizes are
// stored as written and checked by whoever makes terminals from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvath::viewer {

enum class LayoutError : uint8_t { none, SyntaxError, ChecksumMismatch, OutOfMemory };
std::string_view errorName(LayoutError e);

// An unsigned 64-bit decimal number: an optional "+" (a "-" only before zero), "_" allowed
// between digits; none when empty, malformed or too large.
std::optional<uint64_t> parseNumber(std::string_view text);

struct Layout {
  enum class Kind : uint8_t { pane, horizontal, vertical };

  // Lists nested deeper than this fail with SyntaxError: each level is a call on the stack, and
  // no real window is split anywhere near this often.
  static constexpr size_t kMaxDepth = 32;

  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t x = 0;
  uint64_t y = 0;
  Kind kind = Kind::pane;
  uint64_t pane_id = 0;          // pane
  std::vector<Layout> children;  // horizontal (left to right), vertical (top to bottom)

  // A whole "window_layout" field: four hexadecimal digits, ",", one node and nothing after it.
  [[nodiscard]] static LayoutError parseWithChecksum(std::string_view text, Layout& out);
  // One node starting at `pos`; leaves `pos` on the first byte after it. `depth` counts the
  // lists around the node.
  [[nodiscard]] static LayoutError parse(std::string_view text, size_t& pos, Layout& out,
                                         size_t depth = 0);
};

// The 16-bit checksum printed in front of a layout, over the text after the digits and comma.
uint16_t layoutChecksum(std::string_view body);

}  // namespace corvath::viewer
