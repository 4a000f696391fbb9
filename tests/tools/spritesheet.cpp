// spritesheet --cell WxH [--cells N] [--metrics NAME=V,...] --dump CODEPOINT
// spritesheet --cell WxH [--cells N] [--metrics NAME=V,...] OUT.png
//
// Looks at the sprite face from the outside. --dump prints one glyph's canvas as the draw
// function left it, before trimming: a line "canvas WxH padding PX,PY clip T,L,R,B", then one line
// per canvas row with each pixel's coverage as two lower-case hex digits; "none" for a codepoint
// the face does not draw, "error.NAME" (exit 1) when drawing fails. With OUT.png it draws every
// sprite in codepoint order (the decoration and cursor sprites last) onto a contact sheet of 32
// tiles a row, each tile the untrimmed canvas in black on white with the cell box tinted, one grey
// pixel between tiles, and prints "U+XXXX COL ROW" for each tile. --metrics sets cell metrics by
// name; unset ones get every thickness 1, underline at cell height - 2, strikethrough at half the
// cell height, overline at 0 and a cursor as high as the cell.

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/font/metrics.h"
#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/sprite_glyph.h"

namespace {

using corvath::font::Metrics;
namespace sprite = corvath::font::sprite;

int usage() {
  std::fprintf(stderr,
               "usage: spritesheet --cell WxH [--cells N] [--metrics NAME=V,...] "
               "(--dump CODEPOINT | OUT.png)\n");
  return 2;
}

// Parses a whole decimal number within lo and hi, both included, and leaves `out` untouched on
// failure. errno is cleared first because strtoll sets it on overflow but does not reset it on
// success.
bool parseInt(const std::string& text, long long lo, long long hi, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Going through a signed 64-bit value lets the range check refuse "-1" and "4294967296" instead of
// wrapping them into 32 bits.
bool parseU32(const std::string& text, uint32_t& out) {
  long long v = 0;
  if (!parseInt(text, 0, UINT32_MAX, v)) return false;
  out = uint32_t(v);
  return true;
}

// Splits at the first 'x': "9x18" gives 9 and 18, while "9x18x2" fails because "18x2" is not a
// number.
bool parseCell(const char* text, uint32_t& w, uint32_t& h) {
  const char* x = std::strchr(text, 'x');
  if (x == nullptr) return false;
  return parseU32(std::string(text, x), w) && parseU32(x + 1, h);
}

// U+XXXX or 0xXXXXXX.
bool parseCodepoint(const char* text, uint32_t& out) {
  // The prefix is required, so a plain "41" is refused rather than read as either decimal or
  // hexadecimal.
  if (!(std::strncmp(text, "U+", 2) == 0 || std::strncmp(text, "u+", 2) == 0 ||
        std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0)) {
    return false;
  }
  const char* digits = text + 2;
  if (*digits == '\0' || std::strlen(digits) > 8) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits, &end, 16);
  if (*end != '\0' || v > UINT32_MAX) return false;
  out = uint32_t(v);
  return true;
}

// Metrics named as the record names them; the set ones are recorded so defaults fill the rest.
bool applyMetric(Metrics& m, const std::string& name, const std::string& value,
                 std::map<std::string, bool>& set) {
  // The tables pair each name with a pointer to the member it sets, so a new metric of these types
  // needs only a new row. overline_position is handled on its own because it is signed.
  struct U32Field {
    const char* name;
    uint32_t Metrics::*field;
  };
  static const U32Field kU32[] = {
      {"cell_width", &Metrics::cell_width},
      {"cell_height", &Metrics::cell_height},
      {"cell_baseline", &Metrics::cell_baseline},
      {"underline_position", &Metrics::underline_position},
      {"underline_thickness", &Metrics::underline_thickness},
      {"strikethrough_position", &Metrics::strikethrough_position},
      {"strikethrough_thickness", &Metrics::strikethrough_thickness},
      {"overline_thickness", &Metrics::overline_thickness},
      {"box_thickness", &Metrics::box_thickness},
      {"cursor_thickness", &Metrics::cursor_thickness},
      {"cursor_height", &Metrics::cursor_height},
  };
  struct F64Field {
    const char* name;
    double Metrics::*field;
  };
  static const F64Field kF64[] = {
      {"icon_height", &Metrics::icon_height}, {"icon_height_single", &Metrics::icon_height_single},
      {"face_width", &Metrics::face_width},   {"face_height", &Metrics::face_height},
      {"face_y", &Metrics::face_y},
  };
  // Recorded before the value is checked. That has no effect on a bad item, because a false result
  // ends the run before the defaults are filled in.
  set[name] = true;
  for (const U32Field& f : kU32) {
    if (name == f.name) return parseU32(value, m.*f.field);
  }
  if (name == "overline_position") {
    long long v = 0;
    if (!parseInt(value, INT32_MIN, INT32_MAX, v)) return false;
    m.overline_position = int32_t(v);
    return true;
  }
  for (const F64Field& f : kF64) {
    if (name != f.name) continue;
    char* end = nullptr;
    m.*f.field = std::strtod(value.c_str(), &end);
    // strtod has already written the field when the text is checked, so after a false result `m`
    // must not be used.
    return !value.empty() && *end == '\0';
  }
  return false;
}

bool parseMetrics(const char* text, Metrics& m, std::map<std::string, bool>& set) {
  std::string all(text);
  size_t start = 0;
  // The loop also runs when start equals the size, so that an empty last item is seen:
  // "box_thickness=2," leaves "" after the comma, which has no '=' and is refused. Without a
  // trailing comma, start ends one past the size and the loop stops.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    const std::string item = all.substr(start, comma - start);
    const size_t eq = item.find('=');
    if (eq == std::string::npos || !applyMetric(m, item.substr(0, eq), item.substr(eq + 1), set)) {
      std::fprintf(stderr, "spritesheet: bad metric \"%s\"\n", item.c_str());
      return false;
    }
    start = comma + 1;
  }
  return true;
}

// Needs the final cell_height, since several defaults come from it: a height of 20 gives underline
// 18, strikethrough 10 and cursor height 20. Names found in `set` keep the given value, even when
// it is 0.
void fillDefaults(Metrics& m, const std::map<std::string, bool>& set) {
  auto unset = [&](const char* name) { return set.find(name) == set.end(); };
  const uint32_t h = m.cell_height;
  for (auto [name, field] : {std::pair{"underline_thickness", &Metrics::underline_thickness},
                             {"strikethrough_thickness", &Metrics::strikethrough_thickness},
                             {"overline_thickness", &Metrics::overline_thickness},
                             {"box_thickness", &Metrics::box_thickness},
                             {"cursor_thickness", &Metrics::cursor_thickness}}) {
    if (unset(name)) m.*field = 1;
  }
  // The position is unsigned, so a height of 0 or 1 gets 0 here instead of wrapping to a huge
  // number.
  if (unset("underline_position")) m.underline_position = h >= 2 ? h - 2 : 0;
  if (unset("strikethrough_position")) m.strikethrough_position = h / 2;
  if (unset("overline_position")) m.overline_position = 0;
  if (unset("cursor_height")) m.cursor_height = h;
}

int dump(uint32_t cp, const Metrics& m, uint32_t cells) {
  const sprite::DrawFn fn = sprite::SpriteFace::drawFnFor(cp);
  // A codepoint without a draw function is an answer, not an error, hence status 0.
  if (fn == nullptr) {
    std::printf("none\n");
    return 0;
  }
  sprite::Canvas c;
  if (const auto e = sprite::drawSpriteCanvas(fn, cp, m, cells, c); e != sprite::Error::None) {
    std::printf("error.%.*s\n", int(corvath::raster::errorName(e).size()),
                corvath::raster::errorName(e).data());
    return 1;
  }
  std::printf("canvas %dx%d padding %u,%u clip %u,%u,%u,%u\n", c.surface.width(),
              c.surface.height(), c.padding_x, c.padding_y, c.clip_top, c.clip_left, c.clip_right,
              c.clip_bottom);
  std::string line;
  for (int32_t y = 0; y < c.surface.height(); ++y) {
    line.clear();
    for (int32_t x = 0; x < c.surface.width(); ++x) {
      // Two digits and the terminating zero.
      char hex[3];
      // The surface holds one coverage byte per pixel, with rows packed at exactly the surface
      // width. The index is widened to size_t before the multiplication.
      std::snprintf(hex, sizeof hex, "%02x", c.surface.bytes()[size_t(y) * c.surface.width() + x]);
      line += hex;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // An error inside libpng jumps back here with a non-zero value, which skips the block and leaves
  // `ok` false; the structures and the file are still released below.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, rgb.data() + size_t(y) * w * 3);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the condition so that it runs even when writing failed; its own result
  // counts because buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

// A sheet larger than this is refused rather than allocated (1096 tiles of the largest canvas
// would be tens of gigabytes).
constexpr uint64_t kMaxSheetPixels = 1ull << 28;

// Works in two passes. The first draws every sprite and finds the largest canvas, which sets the
// size of all tiles; the second copies the canvases into the sheet. All canvases are therefore
// kept in memory until the end.
int sheet(const std::string& out, const Metrics& m, uint32_t cells) {
  std::vector<uint32_t> cps;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (sprite::SpriteFace::drawFnFor(cp) != nullptr) cps.push_back(cp);
  }
  for (uint32_t cp = sprite::kFirstSprite; cp <= sprite::kLastSprite; ++cp) cps.push_back(cp);

  std::vector<sprite::Canvas> canvases(cps.size());
  // Starting at 1 keeps the tile size above zero even if every canvas is empty.
  uint32_t tw = 1, th = 1;
  int status = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    const auto e = sprite::drawSpriteCanvas(sprite::SpriteFace::drawFnFor(cps[i]), cps[i], m,
                                            cells, canvases[i]);
    if (e != sprite::Error::None) {
      std::fprintf(stderr, "spritesheet: U+%04X: error.%.*s\n", cps[i],
                   int(corvath::raster::errorName(e).size()), corvath::raster::errorName(e).data());
      // A fresh canvas replaces whatever the failed draw left. The sprite keeps its tile, so the
      // positions of the others do not shift, and the sheet is still written, but the exit status
      // becomes 1.
      canvases[i] = sprite::Canvas{};
      status = 1;
      continue;
    }
    tw = std::max<uint32_t>(tw, uint32_t(canvases[i].surface.width()));
    th = std::max<uint32_t>(th, uint32_t(canvases[i].surface.height()));
  }
  constexpr uint32_t kPerRow = 32;
  // Rounds up: 33 sprites give (33 + 31) / 32 = 2 rows.
  const uint32_t rows = uint32_t((cps.size() + kPerRow - 1) / kPerRow);
  // One separator pixel stands between neighbours and none at the edges: tiles 10 wide give 32 *
  // 10 + 31 = 351. The sums are 64-bit so that the size check below sees the true product.
  const uint64_t sw = uint64_t(kPerRow) * tw + kPerRow - 1, sh = uint64_t(rows) * th + rows - 1;
  if (sw * sh > kMaxSheetPixels) {
    std::fprintf(stderr, "spritesheet: sheet of %" PRIu64 "x%" PRIu64 " is too large\n", sw, sh);
    return 1;
  }
  // The tiles overwrite all but the separators, so this fill remains visible there and in the
  // unused places of the last row.
  std::vector<uint8_t> rgb(size_t(sw * sh * 3), 160);  // grey between tiles
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t col = uint32_t(i % kPerRow), row = uint32_t(i / kPerRow);
    if (cps[i] >= sprite::kFirstSprite) {
      std::printf("0x%06X %u %u\n", cps[i], col, row);
    } else {
      std::printf("U+%04X %u %u\n", cps[i], col, row);
    }
    const sprite::Canvas& c = canvases[i];
    const sprite::SpriteSize size = sprite::spriteSize(cps[i], m, cells);
    // The step is the tile plus its separator: with tiles 10 wide, column 2 starts at x = 22.
    const uint64_t x0 = uint64_t(col) * (tw + 1), y0 = uint64_t(row) * (th + 1);
    for (uint32_t y = 0; y < th; ++y) {
      for (uint32_t x = 0; x < tw; ++x) {
        // Canvases may be smaller than the tile. Pixels beyond the canvas count as coverage 0 and
        // are not in the cell box, so they come out white.
        const bool on_canvas = x < uint32_t(c.surface.width()) && y < uint32_t(c.surface.height());
        const uint8_t a = on_canvas ? c.surface.bytes()[size_t(y) * c.surface.width() + x] : 0;
        // The glyph's cell box starts after the canvas padding; ink outside the box is drawn over
        // plain white instead of the tint.
        const bool in_cell = on_canvas && x >= c.padding_x && x < c.padding_x + size.width &&
                             y >= c.padding_y && y < c.padding_y + size.height;
        // White paper, the cell box a pale blue, ink black by coverage.
        const uint8_t bg[3] = {uint8_t(in_cell ? 225 : 255), uint8_t(in_cell ? 235 : 255), 255};
        uint8_t* px = rgb.data() + ((y0 + y) * sw + x0 + x) * 3;
        // Scales the background by the uncovered part: coverage 0 keeps it, 255 gives black, and
        // 128 over 225 gives 225 * 127 / 255 = 112.
        for (int k = 0; k < 3; ++k) px[k] = uint8_t(bg[k] * (255 - a) / 255);
      }
    }
  }
  if (!writePng(out, rgb, uint32_t(sw), uint32_t(sh))) {
    std::fprintf(stderr, "spritesheet: cannot write %s\n", out.c_str());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Metrics m;
  std::map<std::string, bool> set;
  uint32_t w = 0, h = 0, cells = 1, cp = 0;
  bool have_cell = false, have_dump = false;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--cell" && has_value) {
      if (!parseCell(argv[++i], w, h)) return usage();
      have_cell = true;
    } else if (arg == "--cells" && has_value) {
      if (!parseU32(argv[++i], cells)) return usage();
    } else if (arg == "--metrics" && has_value) {
      if (!parseMetrics(argv[++i], m, set)) return usage();
    } else if (arg == "--dump" && has_value) {
      if (!parseCodepoint(argv[++i], cp)) return usage();
      have_dump = true;
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      return usage();
    }
  }
  // Exactly one of --dump and OUT.png must be given: the two sides are equal when both or neither
  // are present.
  if (!have_cell || have_dump == !out.empty()) return usage();
  // --cell is required, but a cell_width or cell_height given in --metrics takes precedence over
  // it. Both must be settled before fillDefaults, which reads cell_height.
  if (set.find("cell_width") == set.end()) m.cell_width = w;
  if (set.find("cell_height") == set.end()) m.cell_height = h;
  fillDefaults(m, set);
  return have_dump ? dump(cp, m, cells) : sheet(out, m, cells);
}
