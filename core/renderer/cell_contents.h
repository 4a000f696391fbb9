#pragma once
// The renderer's cell buffers and the grid-level rebuild that fills them from its snapshot: one
// background per cell and, per row, the glyph instances (decorations and text) the text pipeline
// draws, with one list before the rows for a cursor beneath the text and one after them for a
// cursor over it; then the cursor and the input method's preedit.
//
// Threads: the renderer thread only, with its draw mutex held; the snapshot is its own. Glyph
// rendering takes the shared grid's lock per glyph.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/config/enums.h"
#include "core/font/grid_memo.h"
#include "core/font/shaper.h"
#include "core/font/shared_grid.h"
#include "core/renderer/cell_colors.h"
#include "core/renderer/gpu_types.h"
#include "core/terminal/render/render_state.h"

namespace corvath::renderer {

enum class CursorStyle : uint8_t { block = 0, block_hollow = 1, bar = 2, underline = 3, lock = 4 };

struct PreeditEntry {
  uint32_t codepoint = 0;
  bool wide = false;
};

// The cells of the hovered link, by (column, row).
class LinkCellSet {
 public:
  void clear() { cells_.clear(); }
  void insert(uint16_t x, uint32_t y) { cells_.insert(key(x, y)); }
  bool contains(uint16_t x, uint32_t y) const { return cells_.count(key(x, y)) != 0; }
  bool empty() const { return cells_.empty(); }
  bool operator==(const LinkCellSet&) const = default;

 private:
  static uint64_t key(uint16_t x, uint32_t y) { return uint64_t{x} << 32 | y; }
  std::unordered_set<uint64_t> cells_;
};

// What the rebuild reads of the renderer's configuration.
struct CellConfig {
  CellColorConfig colors;
  config::WindowPaddingColor padding_color = config::WindowPaddingColor::background;
  bool shaping_break_cursor = false;
  bool thicken = false;
  uint8_t thicken_strength = 255;
  std::optional<config::TerminalColor> cursor_color, cursor_text;
  double cursor_opacity = 1;
};

struct CellContents {
  uint16_t columns = 0, rows = 0;
  std::vector<CellBg> bg;                     // row-major
  std::vector<std::vector<CellText>> lists;   // rows + 2

  std::vector<CellText>& row(uint16_t y) { return lists[size_t{y} + 1]; }
  std::vector<CellText>& cursorBelow() { return lists.front(); }
  std::vector<CellText>& cursorAbove() { return lists.back(); }
};

struct FrameCursor {
  CursorStyle style = CursorStyle::block;
  bool draw = true;     // blink phase and visibility applied
  bool focused = true;  // the surface's focus (cursor opacity)
};

class CellBuilder {
 public:
  enum class Error : uint8_t { None, OutOfMemory };

  explicit CellBuilder(std::span<const std::string> font_features = {}) : shaper_(font_features) {}

  // Rebuilds the dirty rows (or all), then the cursor and preedit; writes the grid size, the
  // padding-extend bits and the cursor fields of the uniforms.
  [[nodiscard]] Error rebuildCells(RenderState& state, font::SharedGrid& grid, const CellConfig& config,
                                   std::span<const PreeditEntry> preedit, bool preedit_present,
                                   const FrameCursor& cursor, const LinkCellSet* links, Uniforms& uniforms);

  // A new font grid: cached shapes refer to the old one.
  void resetShapingCache();

  const CellContents& contents() const { return contents_; }
  // Counts the rebuilds that changed what is drawn: a row's backgrounds or glyphs, the cursor
  // lists, the preedit, the uniforms the rebuild writes, or the grid the glyphs' atlas places
  // refer to. A rebuild that arrives at the same cells (a key the program has not answered yet,
  // a row written again with what it held) is no new generation, so the back end has nothing to
  // upload and no frame to draw for it.
  uint64_t generation() const { return generation_; }

 private:
  struct PreeditRange {
    uint16_t row = 0, first = 0, last = 0;
    size_t shown_from = 0;  // first entry shown
  };
  struct CacheEntry {
    uint64_t hash = 0;
    std::vector<font::ShapedCell> cells;
  };
  struct Bucket {
    std::vector<CacheEntry> entries;  // oldest first
  };
  static constexpr size_t kBuckets = 256;
  static constexpr size_t kBucketEntries = 8;

  [[nodiscard]] font::Error rebuildRow(RenderState& state, uint16_t y, const std::optional<PreeditRange>& preedit,
                                       const LinkCellSet* links);
  [[nodiscard]] font::Error shapedCells(const font::TextRun& run, std::span<const font::ShapedCell>& out);
  [[nodiscard]] font::Error addSprite(uint16_t x, uint16_t y, uint32_t cp, Rgb color, uint8_t alpha);
  void buildCursor(const RenderState& state, const FrameCursor& cursor, Uniforms& u);
  void buildPreedit(const PreeditRange& range, std::span<const PreeditEntry> preedit);
  font::RenderOptions glyphOptions(const RenderState::Row& row, uint16_t x) const;
  // The grid's glyph, through the memo.
  [[nodiscard]] font::Error renderGlyph(font::FontIndex index, uint32_t glyph, const font::RenderOptions& options,
                                        font::SharedGrid::RenderedGlyph& out) {
    return memo_.renderGlyph(*grid_, index, glyph, options, out);
  }

  // What the lists and backgrounds being rebuilt held before, to tell whether the rebuild changed
  // them; kept between rebuilds so that their capacity is reused.
  void keepPrevious(size_t list);
  [[nodiscard]] bool listChanged(size_t list) const;
  [[nodiscard]] bool rowBackgroundChanged(uint16_t y) const;

  CellContents contents_;
  std::vector<std::vector<CellText>> previous_lists_;
  std::vector<CellBg> previous_bg_;
  std::vector<uint16_t> rebuilt_rows_;
  font::Shaper shaper_;
  std::array<Bucket, kBuckets> cache_;
  font::GridMemo memo_;
  font::SharedGrid* grid_ = nullptr;
  const CellConfig* config_ = nullptr;
  Uniforms* uniforms_ = nullptr;
  uint64_t generation_ = 0;
  friend struct CellBuilderTestAccess;
};

// The glyph of a code point in the regular style: none when no font has it; SpecialHasNoFace
// for a code point only the sprite face draws.
[[nodiscard]] font::Error renderCodepoint(font::SharedGrid& grid, uint32_t cp, const font::RenderOptions& options,
                                          std::optional<font::SharedGrid::RenderedGlyph>& out);

// Box drawing, blocks, legacy computing and powerline: drawn exactly, never recoloured for
// contrast.
bool isGridGlyph(uint32_t cp);

}  // namespace corvath::renderer
