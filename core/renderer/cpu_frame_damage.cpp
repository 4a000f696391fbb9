/*
 * Compares the inputs kept from an earlier frame with the present draw state and turns the
 * differences into pixel rows. Inputs that can change pixels anywhere are checked first and end
 * the comparison with nullopt. Past that point the grid is walked row by row, then the cursor's
 * lists and the cursor uniforms; each difference adds spans to one collector, which clips them to
 * the frame and merges them at the end. The kept copy must hold what was last drawn, or changes in
 * between go unnoticed.
 */
#include "core/renderer/cpu_frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvath::renderer {

namespace {

// The uniforms with the cursor's own left out: the cursor damages only the rows it leaves and
// enters.
Uniforms withoutCursor(Uniforms u) {
  u.cursor_pos[0] = u.cursor_pos[1] = 0;
  std::memset(u.cursor_color, 0, sizeof u.cursor_color);
  u.cursor_wide = false;
  return u;
}

// Compares bytes, so equal values stored differently count as a change, which costs only extra
// drawing. Empty lists skip memcmp, as their data pointer may be null.
bool sameList(const std::vector<CellText>& a, const std::vector<CellText>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(CellText)) == 0);
}

class Collector {
 public:
  Collector(const Uniforms& u, uint32_t height)
      : top_(u.grid_padding[0]), ch_(u.cell_size[1]), rows_(u.grid_size[1]), height_(height) {}

  // Pixels [lo, hi), widened by a pixel on each side so that the fill rule's rounding never
  // leaves a touched row out.
  void add(float lo, float hi) {
    // Signed arithmetic lets a glyph reaching above the frame clamp to 0 instead of wrapping; a
    // span wholly outside ends with a >= b and is dropped.
    const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(std::floor(lo)) - 1);
    const int64_t b = std::min<int64_t>(height_, static_cast<int64_t>(std::ceil(hi)) + 1);
    if (a < b) spans_.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
  }
  void row(uint32_t y) {
    if (y >= rows_) return;
    const float lo = y == 0 ? 0.0f : top_ + static_cast<float>(y) * ch_;
    const float hi = y + 1 == rows_ ? static_cast<float>(height_) : top_ + static_cast<float>(y + 1) * ch_;
    add(lo, hi);
  }
  void glyphs(const std::vector<CellText>& list) {
    for (const CellText& g : list) {
      // With 8-pixel cells and a top padding of 2, a glyph 14 high with bearing 14 on row 2 starts
      // at 16 + 8 - 14 + 2 = 12, inside row 1, and adds [11, 27).
      const float gy = static_cast<float>(g.grid_pos[1]) * ch_ + ch_ - g.bearings[1] + top_;
      add(gy, gy + static_cast<float>(g.glyph_size[1]));
    }
  }
  std::vector<RowSpan> take() { return mergeRowSpans(std::move(spans_)); }

 private:
  float top_, ch_;
  uint32_t rows_, height_;
  std::vector<RowSpan> spans_;
};

}  // namespace

std::vector<RowSpan> mergeRowSpans(std::vector<RowSpan> spans) {
  std::erase_if(spans, [](const RowSpan& s) { return s.top >= s.bottom; });
  std::sort(spans.begin(), spans.end(), [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
  std::vector<RowSpan> out;
  for (const RowSpan& s : spans) {
    // Touching spans join too: {0, 4} and {4, 6} become {0, 6}. The max keeps the longer end when
    // a later span lies inside the last one.
    if (!out.empty() && s.top <= out.back().bottom) out.back().bottom = std::max(out.back().bottom, s.bottom);
    else out.push_back(s);
  }
  return out;
}

void CpuDrawnInputs::keep(const DrawState& s, uint32_t w, uint32_t h) {
  valid = true;
  width = w, height = h;
  uniforms = s.uniforms;
  backdrop = s.backdrop;
  cells_bg = s.cells_bg;
  text_lists.resize(s.text_lists.size());
  for (size_t i = 0; i < s.text_lists.size(); ++i) text_lists[i].assign(s.text_lists[i].begin(), s.text_lists[i].end());
}

std::optional<std::vector<RowSpan>> cpuFrameDamage(const CpuDrawnInputs& before, const DrawState& s, uint32_t width,
                                                   uint32_t height) {
  const Uniforms& u = s.uniforms;
  const uint32_t cols = u.grid_size[0], rows = u.grid_size[1];
  const Uniforms a = withoutCursor(before.uniforms), b = withoutCursor(u);
  // The size checks also guard the indexing below: 4 rows need 6 lists, 0 and 5 for the cursor and
  // 1 to 4 for the rows.
  if (!before.valid || before.width != width || before.height != height || std::memcmp(&a, &b, sizeof a) != 0 ||
      before.backdrop != s.backdrop || s.bg_image || !s.images.empty() || !s.placements.kitty.empty() ||
      !s.placements.overlay.empty() || s.overlay || s.animation_running || s.cells_bg.size() != before.cells_bg.size() ||
      s.cells_bg.size() != size_t{cols} * rows || s.text_lists.size() != before.text_lists.size() ||
      s.text_lists.size() != size_t{rows} + 2 || u.cell_size[1] <= 0)
    return std::nullopt;

  Collector damage(u, height);
  // A row of cells: its pixel rows and wherever its glyphs reach, before and after (its glyphs'
  // colours follow its backgrounds under a minimum contrast).
  auto dirtyRow = [&](uint32_t y) {
    // The cursor's row comes straight from the uniforms and may lie outside the grid, where y + 1
    // would pick a wrong list or none.
    if (y >= rows) return;
    damage.row(y);
    damage.glyphs(before.text_lists[y + 1]);
    damage.glyphs(s.text_lists[y + 1]);
  };
  for (uint32_t y = 0; y < rows; ++y) {
    const size_t at = size_t{y} * cols;
    if (std::memcmp(before.cells_bg.data() + at, s.cells_bg.data() + at, cols * sizeof(CellBg)) != 0 ||
        !sameList(before.text_lists[y + 1], s.text_lists[y + 1]))
      dirtyRow(y);
  }
  // The cursor's lists under and over the text.
  for (size_t i : {size_t{0}, s.text_lists.size() - 1}) {
    if (sameList(before.text_lists[i], s.text_lists[i])) continue;
    damage.glyphs(before.text_lists[i]);
    damage.glyphs(s.text_lists[i]);
  }
  // The cursor colours the glyphs under it.
  const Uniforms& o = before.uniforms;
  if (std::memcmp(o.cursor_pos, u.cursor_pos, sizeof u.cursor_pos) != 0 ||
      std::memcmp(o.cursor_color, u.cursor_color, sizeof u.cursor_color) != 0 || o.cursor_wide != u.cursor_wide) {
    dirtyRow(o.cursor_pos[1]);
    dirtyRow(u.cursor_pos[1]);
  }
  return damage.take();
}

}  // namespace corvath::renderer
