// Random rows through the run iterator and the shaper on the installed fonts: any 21-bit
// codepoint, graphemes up to the terminal's limit, wide and spacer cells, styles, a cursor and a
// selection. Every run must cover cells inside the row, runs must not overlap, and shaping must
// attribute every glyph to a cell of its run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/font/run_iterator.h"
#include "core/font/shaper.h"
#include "core/font/shared_grid.h"
#include "core/font/shared_grid_set.h"
#include "core/support/log.h"

namespace {

using namespace corvath;
using namespace corvath::font;

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  uint32_t u8() { return p < end ? *p++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
  bool more() const { return p < end; }
};

SharedGrid* grid() {
  static SharedGridSet set;
  static SharedGrid* g = [] {
    log::setSwitches({false, false});
    config::FontDerivedConfig c;
    c.family.list = c.family_bold.list = c.family_italic.list = c.family_bold_italic.list = {"DejaVu Sans Mono"};
    const SharedGridSet::Key* key = nullptr;
    SharedGrid* out = nullptr;
    if (set.ref(c, {13, 72, 72}, key, out) != Error::None) std::abort();
    return out;
  }();
  return g;
}

// Mostly printable and nearby codepoints (cheap), sometimes any 21-bit value.
uint32_t codepoint(Reader& r) {
  const uint32_t raw = r.u32();
  switch (raw >> 30) {
    case 0: return 0x20 + (raw & 0x5F);
    case 1: return 0x2500 + (raw & 0xFF);
    case 2: return 0x1F300 + (raw & 0x3FF);
    default: return raw & 0x1FFFFF;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, data + size};
  const uint32_t head = r.u32();
  RenderState::Row row;
  constexpr size_t kMaxCells = 256;
  while (r.more() && row.cells.size() < kMaxCells) {
    const uint32_t kind = r.u8();
    RenderState::Cell c;
    c.raw = Cell::init(codepoint(r));
    c.raw.setWide(static_cast<Cell::Wide>(kind & 3));
    if (kind & 4) c.raw.setTag(Cell::Tag::bg_color_palette);
    if (kind & 8) {
      c.raw.setStyleId(static_cast<uint16_t>(1 + (kind >> 6)));
      c.style.flags = static_cast<uint16_t>(r.u8() | r.u8() << 8);
      c.style.fg = corvath::Style::Color::palette(static_cast<uint8_t>(kind >> 6));
    }
    if (kind & 16) {
      c.raw.setTag(Cell::Tag::codepoint_grapheme);
      const uint32_t n = 1 + r.u8() % max_grapheme_extra;
      c.grapheme_offset = static_cast<uint32_t>(row.arena.size());
      c.grapheme_len = n;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t sel = r.u8();
        row.arena.push_back(sel < 64 ? 0xFE00 + (sel & 0xF) : sel < 128 ? 0x200D : codepoint(r));
      }
    }
    row.cells.push_back(c);
  }
  std::optional<uint16_t> cursor;
  if (head & 1) cursor = static_cast<uint16_t>((head >> 8) % (row.cells.size() + 1));
  std::optional<RunIterator::Selection> selection;
  if (head & 2) selection = RunIterator::Selection{static_cast<uint16_t>((head >> 16) & 0xFF), static_cast<uint16_t>(head >> 24)};

  static Shaper shaper;
  RunIterator it(shaper, *grid(), RowCells::of(row), cursor, selection);
  size_t next_free = 0;
  for (size_t guard = 0; guard <= row.cells.size(); ++guard) {
    std::optional<TextRun> run;
    if (it.next(run) != Error::None) std::abort();
    if (!run) break;
    if (run->offset < next_free || run->cells == 0 || size_t{run->offset} + run->cells > row.cells.size()) std::abort();
    next_free = size_t{run->offset} + run->cells;
    std::span<const ShapedCell> cells;
    if (shaper.shape(*run, cells) != Error::None) std::abort();
    for (const ShapedCell& sc : cells)
      if (sc.x >= run->cells) std::abort();
  }
  return 0;
}
