// The kitty-graphics half of the render-state refresh: pin and relative placements turned into a
// per-frame draw list with grid positions in the viewport, and virtual placements found through
// the placeholder cells of copied rows, each run resolved to the slice of the image it shows.
//
// The storage is walked only when it changed (a full gathering); positions are recomputed when
// the screen moved; runs are decoded only for rows that were copied.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/support/log.h"
#include "core/terminal/render/render_state.h"

namespace corvath {

namespace {

// The row/column diacritics of kitty's Unicode placeholders, numbered by position: the combining
// marks (category Mn) of combining class 230 from Unicode 6.0 that neither have a canonical
// decomposition nor appear in one, in code-point order (scripts/gen-placeholder-diacritics.py).
constexpr uint32_t diacritics[] = {
    0x0305, 0x030D, 0x030E, 0x0310, 0x0312, 0x033D, 0x033E, 0x033F, 0x0346, 0x034A,
    0x034B, 0x034C, 0x0350, 0x0351, 0x0352, 0x0357, 0x035B, 0x0363, 0x0364, 0x0365,
    0x0366, 0x0367, 0x0368, 0x0369, 0x036A, 0x036B, 0x036C, 0x036D, 0x036E, 0x036F,
    0x0483, 0x0484, 0x0485, 0x0486, 0x0487, 0x0592, 0x0593, 0x0594, 0x0595, 0x0597,
    0x0598, 0x0599, 0x059C, 0x059D, 0x059E, 0x059F, 0x05A0, 0x05A1, 0x05A8, 0x05A9,
    0x05AB, 0x05AC, 0x05AF, 0x05C4, 0x0610, 0x0611, 0x0612, 0x0613, 0x0614, 0x0615,
    0x0616, 0x0617, 0x0657, 0x0658, 0x0659, 0x065A, 0x065B, 0x065D, 0x065E, 0x06D6,
    0x06D7, 0x06D8, 0x06D9, 0x06DA, 0x06DB, 0x06DC, 0x06DF, 0x06E0, 0x06E1, 0x06E2,
    0x06E4, 0x06E7, 0x06E8, 0x06EB, 0x06EC, 0x0730, 0x0732, 0x0733, 0x0735, 0x0736,
    0x073A, 0x073D, 0x073F, 0x0740, 0x0741, 0x0743, 0x0745, 0x0747, 0x0749, 0x074A,
    0x07EB, 0x07EC, 0x07ED, 0x07EE, 0x07EF, 0x07F0, 0x07F1, 0x07F3, 0x0816, 0x0817,
    0x0818, 0x0819, 0x081B, 0x081C, 0x081D, 0x081E, 0x081F, 0x0820, 0x0821, 0x0822,
    0x0823, 0x0825, 0x0826, 0x0827, 0x0829, 0x082A, 0x082B, 0x082C, 0x082D, 0x0951,
    0x0953, 0x0954, 0x0F82, 0x0F83, 0x0F86, 0x0F87, 0x135D, 0x135E, 0x135F, 0x17DD,
    0x193A, 0x1A17, 0x1A75, 0x1A76, 0x1A77, 0x1A78, 0x1A79, 0x1A7A, 0x1A7B, 0x1A7C,
    0x1B6B, 0x1B6D, 0x1B6E, 0x1B6F, 0x1B70, 0x1B71, 0x1B72, 0x1B73, 0x1CD0, 0x1CD1,
    0x1CD2, 0x1CDA, 0x1CDB, 0x1CE0, 0x1DC0, 0x1DC1, 0x1DC3, 0x1DC4, 0x1DC5, 0x1DC6,
    0x1DC7, 0x1DC8, 0x1DC9, 0x1DCB, 0x1DCC, 0x1DD1, 0x1DD2, 0x1DD3, 0x1DD4, 0x1DD5,
    0x1DD6, 0x1DD7, 0x1DD8, 0x1DD9, 0x1DDA, 0x1DDB, 0x1DDC, 0x1DDD, 0x1DDE, 0x1DDF,
    0x1DE0, 0x1DE1, 0x1DE2, 0x1DE3, 0x1DE4, 0x1DE5, 0x1DE6, 0x1DFE, 0x20D0, 0x20D1,
    0x20D4, 0x20D5, 0x20D6, 0x20D7, 0x20DB, 0x20DC, 0x20E1, 0x20E7, 0x20E9, 0x20F0,
    0x2CEF, 0x2CF0, 0x2CF1, 0x2DE0, 0x2DE1, 0x2DE2, 0x2DE3, 0x2DE4, 0x2DE5, 0x2DE6,
    0x2DE7, 0x2DE8, 0x2DE9, 0x2DEA, 0x2DEB, 0x2DEC, 0x2DED, 0x2DEE, 0x2DEF, 0x2DF0,
    0x2DF1, 0x2DF2, 0x2DF3, 0x2DF4, 0x2DF5, 0x2DF6, 0x2DF7, 0x2DF8, 0x2DF9, 0x2DFA,
    0x2DFB, 0x2DFC, 0x2DFD, 0x2DFE, 0x2DFF, 0xA66F, 0xA67C, 0xA67D, 0xA6F0, 0xA6F1,
    0xA8E0, 0xA8E1, 0xA8E2, 0xA8E3, 0xA8E4, 0xA8E5, 0xA8E6, 0xA8E7, 0xA8E8, 0xA8E9,
    0xA8EA, 0xA8EB, 0xA8EC, 0xA8ED, 0xA8EE, 0xA8EF, 0xA8F0, 0xA8F1, 0xAAB0, 0xAAB2,
    0xAAB3, 0xAAB7, 0xAAB8, 0xAABE, 0xAABF, 0xAAC1, 0xFE20, 0xFE21, 0xFE22, 0xFE23,
    0xFE24, 0xFE25, 0xFE26, 0x10A0F, 0x10A38, 0x1D185, 0x1D186, 0x1D187, 0x1D188, 0x1D189,
    0x1D1AA, 0x1D1AB, 0x1D1AC, 0x1D1AD, 0x1D242, 0x1D243, 0x1D244,
};
// An entry's index is the number it encodes: U+0305 is 0 and U+030D is 1. A lost or extra entry
// would shift the ones after it, and the binary search in placeholderDiacritic needs ascending
// order.
static_assert(sizeof(diacritics) / sizeof(diacritics[0]) == 297);

// Turns a colour into the number it carries for a placeholder: RGB 1, 2, 3 gives 0x010203, palette
// entry 42 gives 42, and no colour gives 0.
uint32_t colorValue(const Style::Color& c) {
  if (c.tag == 2) return (uint32_t{c.a} << 16) | (uint32_t{c.b} << 8) | c.c;
  if (c.tag == 1) return c.a;
  return 0;
}

// Adds in 64 bits and clamps, so summing the offsets of a chain of relative placements stops at
// the 32-bit limits instead of overflowing.
int32_t addSat(int32_t a, int32_t b) {
  const int64_t v = int64_t{a} + b;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Halves round up here, so 2.5 becomes 3. The negated test sends NaN to 0 along with negative
// values, and the upper limit matters because converting an out-of-range double to an integer is
// undefined.
uint32_t roundAway(double v) {
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  return r >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(r);
}

// The lower threshold is half of INT32_MIN. A z of exactly -1073741824 still belongs to layer 1;
// one less falls to layer 0.
uint8_t layerOf(int32_t z) {
  if (z < -1073741824) return 0;
  if (z < 0) return 1;
  return 2;
}

// Works out what a draw needs apart from its position: column and viewport_row stay 0 until
// gatherPlacements builds the draw list. Gives nothing when the image is absent or not drawable,
// or when its size is zero in cells or in pixels.
std::optional<PlacementDrawInfo> preparePlacement(const ImageStorage& st, const ImageGrid& grid,
                                                  const PlacementKey& key, const Placement& pl,
                                                  uint8_t kind) {
  auto it = st.images.find(key.image_id);
  if (it == st.images.end() || !it->second.drawable()) return std::nullopt;
  const Image& img = it->second;
  const Placement::Size gs = pl.gridSize(img, grid);
  if (gs.width == 0 || gs.height == 0) return std::nullopt;
  const Placement::Size ps = pl.pixelSize(img.width, img.height, grid);
  if (ps.width == 0 || ps.height == 0) return std::nullopt;
  const uint32_t cw = grid.cellWidth(), ch = grid.cellHeight();
  PlacementDrawInfo info;
  info.image_generation = img.image_generation;
  info.placement_id = key.internal ? 0 : key.placement_id;
  info.kind = kind;
  info.image_id = key.image_id;
  info.z = pl.z;
  info.grid_columns = gs.width;
  info.grid_rows = gs.height;
  // Keeps the offset inside one cell: with cells 10 pixels wide, 25 becomes 9. A zero cell width
  // is handled first because subtracting one from it would wrap.
  info.x_offset = cw == 0 ? 0 : std::min(pl.x_offset, cw - 1);
  info.y_offset = ch == 0 ? 0 : std::min(pl.y_offset, ch - 1);
  info.pixel_width = ps.width;
  info.pixel_height = ps.height;
  // The source origin is clamped before the size, so that the subtractions below cannot wrap. For
  // an image 100 pixels wide, source_x 30 with source_width 0, which stands for the full width,
  // leaves 70.
  info.source_x = std::min(pl.source_x, img.width);
  info.source_y = std::min(pl.source_y, img.height);
  info.source_width = std::min(pl.source_width == 0 ? img.width : pl.source_width, img.width - info.source_x);
  info.source_height =
      std::min(pl.source_height == 0 ? img.height : pl.source_height, img.height - info.source_y);
  info.layer = layerOf(pl.z);
  return info;
}

// The virtual placement a run shows: by its placement id, or the image's program-given virtual
// placement with the lowest id (terminal-assigned ones last).
std::optional<PlacementKey> findVirtual(const ImageStorage& st, const VirtualRun& run) {
  if (run.placement_id != 0) {
    const PlacementKey key{run.placement_id, false, run.image_id};
    auto it = st.placements.find(key);
    if (it == st.placements.end() || it->second.location != Placement::Location::virtual_)
      return std::nullopt;
    return key;
  }
  std::optional<PlacementKey> best;
  for (const auto& [key, pl] : st.placements) {
    if (key.image_id != run.image_id || pl.location != Placement::Location::virtual_) continue;
    // The result does not depend on the map's iteration order: from program-given ids 7 and 3 and
    // an internal id 1, the choice is 3.
    if (!best || (best->internal && !key.internal) ||
        (best->internal == key.internal && key.placement_id < best->placement_id))
      best = key;
  }
  return best;
}

// Resolves one run to the slice of the image it shows; the state says whether it draws.
void resolveRun(const ImageStorage& st, const ImageGrid& grid, VirtualRun& run) {
  // Set first, so that an early return leaves the run as having nothing to draw. Such a run is not
  // tried again until a full gathering or until its row is copied anew.
  run.state = 1;
  run.resolved = false;
  run.resolved_key = {};
  const std::optional<PlacementKey> key = findVirtual(st, run);
  if (!key) return;
  run.resolved_key = *key;
  // Set before the image is checked, because relative placements can be anchored to a run that
  // itself draws nothing.
  run.resolved = true;
  auto img_it = st.images.find(key->image_id);
  const uint32_t cw = grid.cellWidth(), ch = grid.cellHeight();
  if (img_it == st.images.end() || !img_it->second.drawable() || cw == 0 || ch == 0) return;
  const Image& img = img_it->second;
  const Placement& pl = st.placements.at(*key);
  // An unset size is derived from the image, rounding up: 95 pixels over cells 10 wide take 10
  // columns.
  const uint64_t columns = pl.columns != 0 ? pl.columns : (uint64_t{img.width} + cw - 1) / cw;
  const uint64_t rows = pl.rows != 0 ? pl.rows : (uint64_t{img.height} + ch - 1) / ch;
  if (columns > 65535 || rows > 65535) {
    log::warn("render_state", "error resolving virtual placement err=", log::Err{"PlacementGridOutOfBounds"});
    return;
  }
  // An image without width or height ends here, since both counts are divisors below.
  if (columns == 0 || rows == 0) return;

  const double iw = img.width, ih = img.height;
  const double gw = static_cast<double>(columns) * cw, gh = static_cast<double>(rows) * ch;
  double scale, hinset = 0, vinset = 0;
  // Fits the whole image into the grid, keeping its proportions and centring it; the
  // cross-multiplication compares the two aspect ratios. A 200x100 image on 10 by 10 cells of
  // 10x20 pixels has a grid of 100x200, so the scale is 0.5 and 75 pixels stay free above and
  // below.
  if (iw * gh > ih * gw) {
    scale = gw / std::max(iw, 1.0);
    vinset = (gh - scale * ih) / 2;
  } else {
    scale = gh / std::max(ih, 1.0);
    hinset = (gw - scale * iw) / 2;
  }
  // From here on the margins are measured in image pixels, so cells and image share one scale. In
  // the same example the vertical margin is 150 and the padded height 400, which makes a cell row
  // 40 image pixels high.
  const double ix = hinset / scale, iy = vinset / scale;
  const double Wp = iw + 2 * ix, Hp = ih + 2 * iy;

  const double y0 = run.grid_row * Hp / static_cast<double>(rows);
  const double rh = Hp / static_cast<double>(rows);
  const double x0 = run.grid_column * Wp / static_cast<double>(columns);
  const double rw = run.width * Wp / static_cast<double>(columns);
  double sy, sh, dy, dh;
  // The cell row begins in the top margin. Row 3 of the example starts at 120, 30 short of the
  // image, so it shows the first 10 image pixels in 5 screen pixels, placed 15 down.
  if (y0 < iy) {
    const double d = iy - y0;
    sy = 0;
    dy = d * scale;
    // The image ends within this same cell row, as when the whole grid is one row high.
    if (rh - d > ih) {
      sh = ih;
      dh = scale * ih;
    } else {
      sh = rh - d;
      dh = ch - scale * d;
    }
  } else {
    sy = y0 - iy;
    dy = 0;
    // The cell row reaches into the bottom margin and is cut at the image's end. Example row 6
    // starts at 240, so it shows the last 10 image pixels in 5 screen pixels.
    if (y0 + rh > iy + ih) {
      sh = ih - sy;
      dh = scale * sh;
    } else {
      sh = rh;
      dh = ch;
    }
  }
  double sx, sw, dx, dw;
  // The same cut horizontally, except that the slice spans all the run's cells at once. A run of 4
  // cells at column 2 of the example takes 80 image pixels from 40 onwards and fills 40 on screen.
  if (x0 < ix) {
    const double d = ix - x0;
    sx = 0;
    dx = d * scale;
    sw = rw - d;
    if (sw > iw) {
      sw = iw;
      dw = scale * iw;
    } else {
      dw = static_cast<double>(cw) * run.width - scale * d;
    }
  } else {
    sx = x0 - ix;
    dx = 0;
    if (x0 + rw > ix + iw) {
      sw = iw - sx;
      dw = scale * sw;
    } else {
      sw = rw;
      dw = static_cast<double>(cw) * run.width;
    }
  }
  // A run lying wholly in a margin comes out with a negative size and stops here. The negated
  // comparisons also catch NaN, and a slice that rounds to no pixels is dropped.
  if (!(sw > 0) || !(sh > 0) || roundAway(dw) == 0 || roundAway(dh) == 0) return;
  run.source_x = roundAway(sx);
  run.source_y = roundAway(sy);
  run.source_width = roundAway(sw);
  run.source_height = roundAway(sh);
  run.dest_width = roundAway(dw);
  run.dest_height = roundAway(dh);
  run.dest_x = roundAway(dx);
  run.dest_y = roundAway(dy);
  run.image_generation = img.image_generation;
  run.state = 2;
}

}  // namespace

// Finds the exact code point or gives nothing; lower_bound alone would return the next larger
// entry.
std::optional<uint16_t> placeholderDiacritic(uint32_t cp) {
  const uint32_t* end = std::end(diacritics);
  const uint32_t* it = std::lower_bound(std::begin(diacritics), end, cp);
  if (it == end || *it != cp) return std::nullopt;
  return static_cast<uint16_t>(it - std::begin(diacritics));
}

// Joins neighbouring placeholder cells into runs, holding one open run at a time. The foreground
// colour supplies the low 24 bits of the image id, the underline colour the placement id, and the
// diacritics the position. The row's cells and arena must already be filled.
void RenderState::decodePlaceholders(Row& row, const Page& page) {
  std::optional<VirtualRun> pending;
  auto flush = [&] {
    if (!pending) return;
    VirtualRun run = *pending;
    // The high byte goes above the 24 bits taken from the colour: high 1 with low 0x00002A makes
    // 0x0100002A.
    run.image_id = (uint32_t{run.high.value_or(0)} << 24) | (run.image_id & 0xFFFFFF);
    run.state = 0;
    row.virtual_runs.push_back(run);
    // Makes gatherPlacements, which update calls after copying the rows, resolve the new run.
    virtual_placements_stale = true;
    pending.reset();
  };
  for (size_t x = 0; x < row.cells.size(); ++x) {
    const ::corvath::Cell c = row.cells[x].raw;
    const bool text = c.tag() == ::corvath::Cell::Tag::codepoint ||
                      c.tag() == ::corvath::Cell::Tag::codepoint_grapheme;
    if (!text || c.codepoint() != kitty_placeholder) {
      flush();
      continue;
    }
    Style style;
    if (c.styleId() != 0) style = page.styles.get(page.memory, c.styleId());
    const uint32_t image_low = colorValue(style.fg) & 0xFFFFFF;
    const uint32_t placement = colorValue(style.underline_color) & 0xFFFFFF;
    std::optional<uint16_t> drow, dcol, dhigh;
    const std::span<const uint32_t> extra = row.grapheme(row.cells[x]);
    const char* const names[3] = {"virtual placement with invalid row diacritic cp=",
                                  "virtual placement with invalid col diacritic cp=",
                                  "virtual placement with invalid high diacritic cp="};
    std::optional<uint16_t>* slots[3] = {&drow, &dcol, &dhigh};
    // Meaning goes by position: row, column, then high byte, with later code points ignored. An
    // invalid one leaves its slot empty but does not shift the others.
    for (size_t k = 0; k < 3 && k < extra.size(); ++k) {
      const std::optional<uint16_t> v = placeholderDiacritic(extra[k]);
      if (!v) {
        log::warn("kitty_gfx", names[k], static_cast<unsigned long long>(extra[k]));
        continue;
      }
      // The table runs up to 296, but this value has to fit in one byte.
      if (k == 2 && *v > 255) {
        log::warn("kitty_gfx", names[2], static_cast<unsigned long long>(extra[k]), " value=",
                  static_cast<unsigned long long>(*v));
        continue;
      }
      *slots[k] = v;
    }
    if (pending) {
      // A missing diacritic counts as agreeing with the open run. A cell marked row 0, column 0
      // followed by two bare cells of the same colours therefore becomes one run of width 3. A
      // given high byte must equal the run's own, so it cannot join a run that has none.
      const bool continues =
          pending->start + pending->width == x && (pending->image_id & 0xFFFFFF) == image_low &&
          pending->placement_id == placement && (!drow || *drow == pending->grid_row) &&
          (!dcol || *dcol == pending->grid_column + pending->width) &&
          (!dhigh || (pending->high && *pending->high == *dhigh));
      if (continues) {
        ++pending->width;
        continue;
      }
      flush();
    }
    VirtualRun run;
    run.image_id = image_low;
    run.placement_id = placement;
    // A bare cell with no run to continue starts at row 0, column 0 of the image's grid.
    run.grid_row = drow.value_or(0);
    run.grid_column = dcol.value_or(0);
    run.start = static_cast<uint16_t>(x);
    run.width = 1;
    if (dhigh) run.high = static_cast<uint8_t>(*dhigh);
    pending = run;
  }
  flush();
}

// Works in three passes: storage into resolved placements, placeholder runs into image slices, and
// both into the draw list. A full gathering does them all, an incremental one keeps the resolved
// placements, and otherwise the previous draw list stands untouched.
bool RenderState::gatherPlacements(Terminal& terminal, bool full_update, bool rows_copied) {
  ImageStorage& st = terminal.screen().images;
  const bool full = st.generation != gathered_generation || terminal.width_px != gathered_width_px ||
                    terminal.height_px != gathered_height_px ||
                    (full_update && (rows != gathered_rows || cols != gathered_cols));
  // Positions can change while the storage does not: the view moved, the change counter advanced,
  // or copied rows may have shifted the runs that placements are anchored to.
  const bool incremental =
      !full && (virtual_placements_stale ||
                (!resolved_placements.empty() &&
                 (full_update || st.change_counter != gathered_change_counter ||
                  (rows_copied && virtual_anchored_count > 0))));
  if (!full && !incremental) return true;

  ImageGrid grid = terminal.imageGrid();
  grid.cols = cols;
  grid.rows = rows;
  if (full) {
    gathered_generation = st.generation;
    gathered_width_px = terminal.width_px;
    gathered_height_px = terminal.height_px;
    gathered_rows = rows;
    gathered_cols = cols;
    resolved_placements.clear();
    virtual_anchored_count = 0;
    for (const auto& [key, pl] : st.placements) {
      if (pl.location == Placement::Location::pin) {
        if (pl.pin == nullptr) continue;
        if (auto info = preparePlacement(st, grid, key, pl, 2)) {
          ResolvedPlacement rp;
          rp.anchor_pin = *pl.pin;
          rp.pin_anchored = true;
          rp.info = *info;
          resolved_placements.push_back(rp);
        }
      } else if (pl.location == Placement::Location::relative) {
        // Offsets add up along the chain of parents: a child at 2, 1 on a parent at 3, 0 ends up 5
        // columns and 1 row from the root.
        int32_t dc = pl.parent_x, dr = pl.parent_y;
        PlacementKey parent = pl.parent;
        const Placement* root = nullptr;
        PlacementKey root_key;
        // The limit also ends a chain that loops back on itself. A root not reached within eight
        // lookups leaves the placement out.
        for (int lookups = 0; lookups < 8; ++lookups) {
          auto it = st.placements.find(parent);
          if (it == st.placements.end()) break;
          if (it->second.location == Placement::Location::relative) {
            dc = addSat(dc, it->second.parent_x);
            dr = addSat(dr, it->second.parent_y);
            parent = it->second.parent;
            continue;
          }
          root = &it->second;
          root_key = it->first;
          break;
        }
        if (root == nullptr) continue;
        if (root->location == Placement::Location::pin && root->pin == nullptr) continue;
        if (auto info = preparePlacement(st, grid, key, pl, 1)) {
          ResolvedPlacement rp;
          rp.info = *info;
          rp.column_offset = dc;
          rp.row_offset = dr;
          if (root->location == Placement::Location::pin) {
            rp.anchor_pin = *root->pin;
            rp.pin_anchored = true;
          } else {
            // A virtual root has no pin, so its key is kept and matched against the visible runs
            // in the draw pass. The count tells later calls whether copied rows can move anything.
            rp.anchor_key = root_key;
            ++virtual_anchored_count;
          }
          resolved_placements.push_back(rp);
        }
      }
    }
  }

  // Run pass.
  bool resolved_any = false;
  // Saved before the flag is cleared, because runs that vanished change the picture without any
  // run being resolved.
  const bool was_stale = virtual_placements_stale;
  if (full || virtual_placements_stale) {
    virtual_placements_stale = false;
    for (Row& row : row_list) {
      for (VirtualRun& run : row.virtual_runs) {
        // Runs resolved earlier stay as they are unless the storage or the sizes changed.
        if (!full && run.state != 0) continue;
        resolveRun(st, grid, run);
        resolved_any = true;
      }
    }
  }

  // Draw-list pass.
  std::swap(placement_draws, previous_placement_draws);
  // The swap above kept the last list for the comparison at the end, and clearing reuses the older
  // one's storage.
  placement_draws.clear();
  // Counts the leading rows that hold a copy; the pins of emptied rows point to no node and must
  // stay out of the index.
  size_t filled = 0;
  while (filled < row_list.size() && !row_list[filled].cells.empty()) ++filled;
  if (!resolved_placements.empty() && filled > 0) {
    const bool any_pin = std::any_of(resolved_placements.begin(), resolved_placements.end(),
                                     [](const ResolvedPlacement& r) { return r.pin_anchored; });
    if (any_pin) {
      node_index.clear();
      // One entry for each stretch of rows from the same node. If rows 0 to 9 come from node A
      // starting at its row 40 and the rest from the top of node B, the entries are A, 0, 40 and
      // B, 10, 0.
      for (size_t k = 0; k < filled; ++k)
        if (k == 0 || row_list[k].pin.node != row_list[k - 1].pin.node)
          node_index.push_back({row_list[k].pin.node, static_cast<uint32_t>(k), row_list[k].pin.y});
    }
    for (const ResolvedPlacement& rp : resolved_placements) {
      int64_t row = 0, col = 0;
      if (!rp.pin_anchored) {
        // The anchor is the corner of the box around all matching runs, so its top and left may
        // come from different runs. With none in view, the placement is not drawn.
        std::optional<int64_t> top, left;
        for (size_t k = 0; k < filled; ++k)
          for (const VirtualRun& run : row_list[k].virtual_runs) {
            if (!run.resolved || !(run.resolved_key == rp.anchor_key)) continue;
            top = std::min<int64_t>(top.value_or(INT64_MAX), static_cast<int64_t>(k));
            left = std::min<int64_t>(left.value_or(INT64_MAX), run.start);
          }
        if (!top) continue;
        row = *top;
        col = *left;
      } else {
        const Pin& pin = rp.anchor_pin;
        if (pin.garbage) continue;
        std::optional<int64_t> found;
        // With the entry A, 0, 40, a pin on row 42 of A gives viewport row 2. Row 38 gives -2,
        // which is above the view but may still reach into it.
        for (const NodeIndexEntry& e : node_index)
          if (e.node == pin.node) found = int64_t{e.index} + pin.y - e.row_in_node;
        if (!found) {
          const NodeIndexEntry& first = node_index.front();
          // How far above the view an anchor can lie with its image still reaching in: 5 rows high
          // and 2 rows further down makes 7. The limit keeps the walk from covering the whole
          // scrollback.
          const int64_t reach = int64_t{rp.info.grid_rows} + std::max<int32_t>(rp.row_offset, 0);
          int64_t dist = first.row_in_node;
          for (const PageList::Node* m = first.node->prev; m != nullptr && dist < reach; m = m->prev) {
            if (m == pin.node) {
              // With 3 rows of the first node above the view and the pin on row 48 of a 50-row
              // node before it, the result is -5.
              found = -(dist + (int64_t{m->data.rows} - pin.y));
              break;
            }
            dist += m->data.rows;
          }
          // An anchor below the view matters only when a negative offset pulls the image up.
          if (!found && rp.row_offset < 0) {
            const NodeIndexEntry& last = node_index.back();
            const int64_t last_row = static_cast<int64_t>(filled) - 1;
            const int64_t last_in_node = last.row_in_node + (last_row - last.index);
            // For a 24-row view ending on row 13 of a 50-row node, 36 rows remain below. A pin on
            // row 2 of the next node then lies at viewport row 62.
            int64_t after = last.node->data.rows - 1 - last_in_node;  // rows below, same node
            const int64_t bound = static_cast<int64_t>(filled) - rp.row_offset;
            for (const PageList::Node* m = last.node->next; m != nullptr && after < bound; m = m->next) {
              if (m == pin.node) {
                found = last_row + after + 1 + pin.y;
                break;
              }
              after += m->data.rows;
            }
          }
        }
        if (!found) continue;
        row = *found;
        col = pin.x;
      }
      row += rp.row_offset;
      col += rp.column_offset;
      // Checked in 64 bits before the narrowing casts below, which would otherwise change the
      // position.
      if (row < INT32_MIN || row > INT32_MAX || col < INT32_MIN || col > INT32_MAX) continue;
      // Drops what lies wholly outside the view. An image 5 rows high at row -5 ends just above
      // it, while at row -4 its last row still shows.
      if (row >= static_cast<int64_t>(filled) || row + rp.info.grid_rows <= 0 ||
          col + rp.info.grid_columns <= 0 || col >= cols)
        continue;
      PlacementDraw d = rp.info;
      d.column = static_cast<int32_t>(col);
      d.viewport_row = static_cast<int32_t>(row);
      placement_draws.push_back(d);
    }
  }
  gathered_change_counter = st.change_counter;
  // Comparing lists is not enough, since virtual runs are drawn from the rows and do not appear in
  // placement_draws; a change to them has to move the version too.
  if (resolved_any || was_stale || placement_draws != previous_placement_draws) ++placement_draws_version;
  return true;
}

}  // namespace corvath
