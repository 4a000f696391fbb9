#pragma once
// Turns the text of one run into positioned glyphs with the run's font and the configured
// OpenType features, attributing every glyph to a cell: a ligature lands on the first cell of
// the letters it replaces, combining marks on their base's cell, and offsets are measured from
// the start of the glyph's cell. Sprite runs skip shaping: their glyphs are the codepoints.
//
// Thread-safety: one shaper per renderer, used on that renderer's thread only. The grid's shared
// lock is taken while the run's font is looked up; fonts are immutable and shared.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/font/collection.h"
#include "core/font/errors.h"
#include "core/font/font_feature.h"
#include "platform/text/shaping.h"

namespace corvath::font {

class SharedGrid;

// What the run iterator leaves for the shaper: the run's text as UTF-16 units, and for each
// unit its codepoint (0 for the second unit of a surrogate pair) and its cluster, the cell's
// index within the run. Cleared, never freed, between runs.
struct RunState {
  std::vector<std::pair<uint32_t, uint32_t>> codepoints;
  std::vector<uint16_t> text;
  std::vector<uint8_t> hash_input;

  void clear() {
    codepoints.clear();
    text.clear();
    hash_input.clear();
  }
};

struct TextRun {
  uint64_t hash = 0;
  SharedGrid* grid = nullptr;
  uint16_t offset = 0;  // first cell in the row
  uint16_t cells = 0;   // spacer cells included
  FontIndex font_index;
};

struct ShapedCell {
  uint32_t glyph_index = 0;  // the codepoint itself for sprite runs
  uint16_t x = 0;            // the glyph's cell, from the run's first cell
  int16_t x_offset = 0;      // pixels from the start of that cell
  int16_t y_offset = 0;      // pixels up from the baseline
  bool operator==(const ShapedCell&) const = default;
};
static_assert(sizeof(ShapedCell) == 12);

class Shaper {
 public:
  // The "font-feature" values in configuration order; invalid settings are logged and skipped.
  explicit Shaper(std::span<const std::string> feature_values = {});

  RunState& runState() { return run_state_; }
  std::span<const FontFeature> features() const { return features_; }

  // The run's glyphs, valid until the next call. Errors: those of loading the run's face,
  // ShapingFailed when the text cannot be laid out.
  [[nodiscard]] Error shape(const TextRun& run, std::span<const ShapedCell>& out);
  // The advance of each glyph of the last font run, in pixels (empty after a sprite run).
  std::span<const double> advances() const { return advances_; }

 private:
  [[nodiscard]] Error runFont(const TextRun& run, const platform::text::Font*& out);

  std::vector<FontFeature> features_;
  platform::text::ShapingBuffer buffer_;
  RunState run_state_;
  std::vector<ShapedCell> cell_buf_;
  std::vector<double> advances_;
  platform::text::ShapedLine line_;
  // Fonts by font index, for the grid they came from (by its id: a grid freed and another made
  // at the same address must not find the old fonts).
  std::vector<const platform::text::Font*> cached_fonts_;
  uint64_t cached_grid_id_ = 0;
};

}  // namespace corvath::font
