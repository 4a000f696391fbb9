#pragma once
// The renderer's private snapshot of one terminal: the viewport's rows with their cells, styles
// and grapheme code points, the selection as column ranges per row, the cursor, the colours and
// palette, the kitty image placements to draw, and a dirty level saying how much changed since
// the renderer last drew.
//
// Threads: only the renderer touches its snapshot. `update` runs with the terminal mutex held and
// copies only what changed; `applyPendingRanges`, reading and drawing happen after the mutex is
// released. The pins stored in the snapshot must not be followed without the mutex.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/terminal/kitty/image_storage.h"
#include "core/terminal/page/page_list.h"
#include "core/terminal/screen.h"
#include "core/terminal/page/style.h"
#include "core/terminal/terminal.h"

namespace corvath {

struct PlacementDrawInfo {
  uint64_t image_generation = 0;
  uint32_t placement_id = 0;  // 0 when the terminal assigned the id
  uint8_t kind = 0;           // 2 pin placement, 1 relative placement
  uint32_t image_id = 0;
  int32_t z = 0;
  int32_t column = 0;        // grid position, set in draws only (may be negative)
  int32_t viewport_row = 0;
  uint32_t grid_columns = 0, grid_rows = 0;
  uint32_t x_offset = 0, y_offset = 0;
  uint32_t pixel_width = 0, pixel_height = 0;
  uint32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  uint8_t layer = 0;  // 0 below cell backgrounds, 1 below text, 2 above text
  bool operator==(const PlacementDrawInfo&) const = default;
};
using PlacementDraw = PlacementDrawInfo;

struct ResolvedPlacement {
  Pin anchor_pin;
  PlacementKey anchor_key;
  bool pin_anchored = false;
  PlacementDrawInfo info;
  int32_t column_offset = 0, row_offset = 0;
};

// One run of consecutive placeholder cells of one row.
struct VirtualRun {
  PlacementKey resolved_key;
  bool resolved = false;
  uint64_t image_generation = 0;
  uint32_t dest_x = 0, dest_y = 0, dest_width = 0, dest_height = 0;
  uint32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  uint32_t image_id = 0;
  uint32_t placement_id = 0;
  uint32_t grid_row = 0, grid_column = 0;
  uint16_t start = 0, width = 0;
  uint8_t state = 0;  // 0 not resolved, 1 nothing to draw, 2 ready
  // Pending-run bookkeeping while a row is decoded: the high byte when one was given.
  std::optional<uint8_t> high;
};

// The number (0-296) of a kitty placeholder row/column diacritic, or none.
std::optional<uint16_t> placeholderDiacritic(uint32_t cp);

// A highlighted column range of one row (inclusive): kind 0 a search match, 1 the selected one.
struct RowHighlight {
  uint16_t start = 0, end = 0;
  uint8_t kind = 0;
  bool operator==(const RowHighlight&) const = default;
};

struct RenderState {
  enum class Dirty : uint8_t { none = 0, partial = 1, full = 2 };

  struct Cursor {
    Style style;
    ::corvath::Cell cell;  // raw word; managed data must not be read through it
    uint16_t x = 0;
    uint32_t y = 0;
    struct Viewport {
      uint16_t x = 0, y = 0;
      bool wide_tail = false;
    };
    std::optional<Viewport> viewport;
    uint8_t visual_style = 1;
    bool password_input = false;
    bool visible = true;
    bool blinking = false;
  };

  struct Cell {
    ::corvath::Cell raw;
    uint32_t grapheme_offset = 0;  // into the row's arena
    uint32_t grapheme_len = 0;
    Style style;  // written by applyPendingRanges; meaningful when raw has a style id
  };

  struct StyleRun {
    Style style;
    uint16_t row = 0;
    uint16_t start = 0;
    uint16_t end = 0;
    bool operator==(const StyleRun& o) const {
      return row == o.row && start == o.start && end == o.end && style == o.style;
    }
  };

  struct Row {
    std::vector<uint32_t> arena;  // grapheme copies; kept allocated between copies
    Pin pin;
    uint64_t node_serial = 0;
    ::corvath::Row raw;
    std::vector<Cell> cells;
    bool dirty = true;
    std::optional<std::pair<uint16_t, uint16_t>> selection;
    std::vector<RowHighlight> highlights;
    std::vector<VirtualRun> virtual_runs;
    std::vector<StyleRun> style_runs;

    std::span<const uint32_t> grapheme(const Cell& c) const {
      return {arena.data() + c.grapheme_offset, c.grapheme_len};
    }
  };

  struct SelectionCache {
    Selection selection;  // start = top-left, end = bottom-right, untracked
    Pin top_left, bottom_right;
  };

  uint16_t rows = 0;
  uint16_t cols = 0;
  std::vector<Row> row_list;
  std::optional<Pin> last_viewport_pin;
  Cursor cursor;
  Rgb background{0, 0, 0};
  Rgb foreground{255, 255, 255};
  // The screen is in reverse video: `background` and `foreground` above are already swapped.
  bool reverse_video = false;
  std::optional<Rgb> cursor_color;
  PaletteTable palette = builtinPalette();
  std::optional<SelectionCache> selection_cache;
  std::vector<StyleRun> pending_style_runs;
  Dirty dirty = Dirty::none;
  uint8_t screen_key = 0;

  // Kitty placements (render_state_kitty.cpp).
  std::vector<ResolvedPlacement> resolved_placements;
  uint32_t virtual_anchored_count = 0;
  struct NodeIndexEntry {
    const PageList::Node* node;
    uint32_t index;
    uint16_t row_in_node;
  };
  std::vector<NodeIndexEntry> node_index;
  std::vector<PlacementDraw> placement_draws;
  std::vector<PlacementDraw> previous_placement_draws;
  uint64_t placement_draws_version = 0;
  uint64_t gathered_generation = 0;
  uint32_t gathered_width_px = 0, gathered_height_px = 0;
  uint16_t gathered_rows = 0, gathered_cols = 0;
  uint64_t gathered_change_counter = 0;
  bool gathered_once = false;
  bool virtual_placements_stale = false;

  enum class Error : uint8_t { none, OutOfMemory };

  // Refreshes the snapshot from the terminal's active screen; the caller holds the terminal mutex.
  // Consumes the terminal's, the screen's, the pages' and the copied rows' dirty flags.
  [[nodiscard]] Error update(Terminal& terminal);
  // Writes the pending style runs into the rows' cells; called after update, without the mutex.
  void applyPendingRanges() noexcept;
  // Frees everything; the caller starts again from an empty snapshot.
  void deinit() noexcept;
  static void resetRow(std::vector<Row>& list, size_t index);

 private:
  struct CopyContext;
  [[nodiscard]] bool copyRow(CopyContext& ctx, const Page& page, const ::corvath::Row& prow,
                             uint16_t index);
  [[nodiscard]] bool gatherPlacements(Terminal& terminal, bool full_update, bool rows_copied);
  void decodePlaceholders(Row& row, const Page& page);
};

}  // namespace corvath
