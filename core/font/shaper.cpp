/*
 * Lays out the text left in the run state and assigns the resulting glyphs to cells. shape() gets
 * the run's font from runFont(), lets the shaping buffer fill line_, then walks the glyphs with a
 * running pen to find where a cell starts. Its results live in buffers that the next call
 * overwrites. runFont() keeps the fonts of one grid at a time, so switching grids empties that
 * cache.
 */
#include "core/font/shaper.h"

#include <algorithm>
#include <cmath>

#include "core/font/shared_grid.h"

namespace corvath::font {

namespace text = platform::text;

namespace {
// Clamped before the cast, since converting a double outside the range of int16_t is undefined:
// 40000.0 gives 32767.
int16_t roundI16(double v) {
  const double r = std::round(v);  // halves away from zero
  return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}
}  // namespace

// buffer_ is built from features_, which works because features_ is declared first in the class.
Shaper::Shaper(std::span<const std::string> feature_values)
    : features_(gatherFeatures(feature_values)), buffer_(featureSettings(features_)) {}

Error Shaper::runFont(const TextRun& run, const text::Font*& out) {
  SharedGrid& grid = *run.grid;
  if (cached_grid_id_ != grid.id()) {
    cached_fonts_.clear();
    cached_grid_id_ = grid.id();
  }
  if (cached_fonts_.size() <= run.font_index.value) cached_fonts_.resize(size_t{run.font_index.value} + 1, nullptr);
  if (const text::Font* f = cached_fonts_[run.font_index.value]) {
    out = f;
    return Error::None;
  }
  Collection& c = grid.resolver().collection();
  const FontIndex index = run.font_index;
  const text::Font* font = nullptr;
  {
    // Faces of runs were loaded when the grid resolved them; reading one takes the shared side.
    grid.lock().lockShared();
    if (index.position() < c.count(index.style())) {
      const Collection::Entry& e = c.entry(index.style(), index.position());
      const Collection::Entry& target = e.alias ? *e.alias : e;
      if (target.loaded()) font = std::get<Face>(target.state).font.get();
    }
    grid.lock().unlock();
  }
  if (!font) {
    // Loading changes the collection: that needs the exclusive side.
    grid.lock().lock();
    Face* face = nullptr;
    const Error e = c.getFaceByIndex(index, face);
    grid.lock().unlock();
    if (e != Error::None) return e;
    font = face->font.get();
  }
  cached_fonts_[index.value] = font;
  out = font;
  return Error::None;
}

Error Shaper::shape(const TextRun& run, std::span<const ShapedCell>& out) {
  cell_buf_.clear();
  advances_.clear();
  out = {};
  if (run.font_index.special()) {
    for (const auto& [cp, cluster] : run_state_.codepoints)
      if (cp != 0) cell_buf_.push_back({cp, static_cast<uint16_t>(cluster), 0, 0});
    out = cell_buf_;
    return Error::None;
  }

  const text::Font* font = nullptr;
  if (Error e = runFont(run, font); e != Error::None) return e;
  if (!buffer_.shape(*font, run_state_.text, line_)) return Error::ShapingFailed;

  const auto& cps = run_state_.codepoints;
  cell_buf_.reserve(line_.glyphs.size());
  advances_.reserve(line_.glyphs.size());
  double pen = 0;
  uint32_t cell_cluster = 0;
  double cell_x = 0;
  uint32_t max_cluster = 0;
  for (const text::ShapedGlyph& g : line_.glyphs) {
    const size_t si = std::min<size_t>(g.string_index, cps.empty() ? 0 : cps.size() - 1);
    const uint32_t k = cps.empty() ? 0 : cps[si].second;
    if (k != cell_cluster) {
      // A glyph from the middle of a cluster (its codepoint follows another of the same cell)
      // stays with the current cell.
      std::optional<uint32_t> before;
      for (size_t b = si; b-- > 0;)
        if (cps[b].first != 0) {
          before = cps[b].second;
          break;
        }
      // For f, i, x with an fi ligature, the x glyph has k = 2, the unit before it is in cluster 1
      // and the greatest cluster so far is 0, so cell 2 starts at the pen, after the ligature's
      // advance.
      if ((!before || *before != k) && k > max_cluster) {
        cell_cluster = k;
        cell_x = pen;
      }
    }
    // g.x counts from the run's start: a mark at 18 in a cell that began at 10 gets offset 8.
    cell_buf_.push_back({g.glyph, static_cast<uint16_t>(cell_cluster), roundI16(g.x - cell_x), roundI16(g.y)});
    advances_.push_back(g.advance);
    pen += g.advance;
    max_cluster = std::max(max_cluster, k);
  }
  if (line_.unordered) {
    // Glyph order within one cell is kept; advances follow their glyphs.
    std::vector<size_t> order(cell_buf_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cell_buf_[a].x < cell_buf_[b].x; });
    std::vector<ShapedCell> cells(order.size());
    std::vector<double> advances(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      cells[i] = cell_buf_[order[i]];
      advances[i] = advances_[order[i]];
    }
    cell_buf_.swap(cells);
    advances_.swap(advances);
  }
  out = cell_buf_;
  return Error::None;
}

}  // namespace corvath::font
