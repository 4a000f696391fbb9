// fontquery: loads the font collection a configuration gives and prints its cell metrics and
// faces, the way a new font grid would see them; or writes a text into a one-row terminal and
// prints its runs and shaped glyphs, the way a renderer would see them.
//
//   fontquery [--config FILE] [--family NAME]... [--style regular|bold|italic|bold_italic]
//             [--size PT] [--dpi N] [--log] [--faces | [--render] TEXT]
//
// Each --family acts as a font-family line after the file; then the configuration is finalised.
// --faces lists the entries of every style in turn, or of the --style alone. TEXT is written with
// the --style as SGR bold and italic; each run of the row prints a "run" line and a line per
// shaped glyph, and --render has each glyph drawn into the grid's atlas as the renderer would.
// A failure prints "fontquery: error.NAME" and exits 1.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/config/derived.h"
#include "core/config/loader.h"
#include "core/font/collection.h"
#include "core/font/metrics.h"
#include "core/font/run_iterator.h"
#include "core/font/shaper.h"
#include "core/font/shared_grid.h"
#include "core/font/shared_grid_set.h"
#include "core/support/log.h"
#include "core/terminal/render/render_state.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

using namespace corvath;

// Returns 2, so a script can tell a bad command line from a failure reported by fail(), which
// returns 1.
int usage() {
  std::fprintf(stderr,
               "usage: fontquery [--config FILE] [--family NAME]... [--style regular|bold|italic|bold_italic]\n"
               "                 [--size PT] [--dpi N] [--log] [--faces | [--render] TEXT]\n");
  return 2;
}

// Prints to standard output, where the results go too, so whoever reads the results sees the error
// in the same stream. The length is passed with the text because a string_view need not end in a
// zero byte.
int fail(std::string_view name) {
  std::printf("fontquery: error.%.*s\n", int(name.size()), name.data());
  return 1;
}

// The largest resolution a surface can ask for (a content scale of 64).
constexpr unsigned long kMaxDpi = 72 * 64;

// The face's family, style name, file and synthetic style, as " family=... synthetic=S".
void printFaceFields(const font::Collection::Entry& e) {
  const platform::text::Font* f = e.font();
  const char* synthetic = "none";
  // For an alias entry the synthetic style is read from the entry it points to, while the family
  // and file come from the entry's own font().
  const font::Collection::Entry& target = e.alias ? *e.alias : e;
  // An entry whose state does not hold a Face keeps "none".
  if (const font::Face* face = std::get_if<font::Face>(&target.state)) {
    // Synthetic bold is tested first, so a face that has both the bold flag and a matrix prints
    // "bold".
    if (face->synthetic_bold)
      synthetic = "bold";
    else if (face->font->matrix())
      synthetic = "italic";
  }
  std::printf(" family=\"%s\" style_name=\"%s\" file=%s synthetic=%s",
              f->copyFamilyName().value_or("").c_str(), f->copyFontDescriptor().styleName().value_or("").c_str(),
              f->path().c_str(), synthetic);
}

void printFace(font::Collection& c, font::Style style, size_t position) {
  const font::Collection::Entry& e = c.entry(style, position);
  std::printf("face style=%s index=%zu", font::styleName(style), position);
  // An alias prints only the style and index of its target. The target is found by comparing
  // addresses over all styles, which relies on entry() returning a reference to the stored entry
  // and not to a copy.
  if (e.alias) {
    for (font::Style s : font::kStyles)
      for (size_t i = 0; i < c.count(s); ++i)
        if (&c.entry(s, i) == e.alias) std::printf(" alias=%s:%zu\n", font::styleName(s), i);
    return;
  }
  printFaceFields(e);
  std::printf(" fallback=%d\n", e.fallback ? 1 : 0);
}

void printMetrics(const font::Metrics& m) {
  std::printf(
      "metrics cell_width=%u cell_height=%u cell_baseline=%u underline_position=%u underline_thickness=%u "
      "strikethrough_position=%u strikethrough_thickness=%u overline_position=%d overline_thickness=%u "
      "box_thickness=%u cursor_thickness=%u cursor_height=%u\n",
      m.cell_width, m.cell_height, m.cell_baseline, m.underline_position, m.underline_thickness,
      m.strikethrough_position, m.strikethrough_thickness, m.overline_position, m.overline_thickness,
      m.box_thickness, m.cursor_thickness, m.cursor_height);
}

// The widest row a text is written into: past it the text wraps out of the one row.
constexpr uint16_t kMaxTextColumns = 4096;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For the two bytes C3 A9, C3 &
// C0 is C0 and counts, A9 & C0 is 80 and does not, so the result is 1.
size_t codepointCount(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Takes the text through the whole chain: a grid from the set, a one-row terminal fed through its
// stream, a render state taken from that terminal, then runs and shaped glyphs of row 0. The
// metrics are printed before the text is touched, so they appear even when a later step fails.
int showText(const config::Config& cfg, const config::SurfaceDerivedConfig& derived, font::DesiredSize desired,
             std::optional<font::Style> style, const std::string& text, bool render) {
  font::SharedGridSet set;
  const font::SharedGridSet::Key* key = nullptr;
  font::SharedGrid* grid = nullptr;
  if (font::Error e = set.ref(derived.font, desired, key, grid); e != font::Error::None)
    return fail(font::errorName(e));
  printMetrics(grid->metrics());

  Terminal terminal;
  Terminal::Options o;
  // Two columns per codepoint leave room for wide characters, and the extra one keeps the count
  // above zero for an empty text. Two codepoints give 5 columns; 3000 would give 6001 and are held
  // to 4096, which also fits the 16-bit field.
  o.cols = static_cast<uint16_t>(std::min<size_t>(codepointCount(text) * 2 + 1, kMaxTextColumns));
  o.rows = 1;
  if (terminal.init(o) != Terminal::InitError::none) return fail("OutOfMemory");
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  const font::Style s = style.value_or(font::Style::regular);
  // The style has to reach the terminal before the text, because SGR attributes apply to the
  // characters written after them. bold_italic passes both tests and sends both sequences.
  if (s == font::Style::bold || s == font::Style::bold_italic) stream.nextSlice("\x1b[1m");
  if (s == font::Style::italic || s == font::Style::bold_italic) stream.nextSlice("\x1b[3m");
  stream.nextSlice(text);
  RenderState state;
  if (state.update(terminal) != RenderState::Error::none) return fail("OutOfMemory");
  state.applyPendingRanges();
  if (state.row_list.empty()) return 0;
  const RenderState::Row& row = state.row_list[0];

  font::Shaper shaper(cfg.font_feature.list);
  // The iterator works on the cells of `row`, which belongs to `state`, and resolves fonts through
  // `grid`, so both must outlive the loop.
  font::RunIterator it(shaper, *grid, font::RowCells::of(row));
  font::Collection& c = grid->resolver().collection();
  for (;;) {
    std::optional<font::TextRun> run;
    // An empty `run` without an error marks the end of the row; an error ends the program with
    // status 1 after the lines already printed.
    if (font::Error e = it.next(run); e != font::Error::None) return fail(font::errorName(e));
    if (!run) break;
    std::printf("run offset=%u cells=%u font_index=0x%04X", run->offset, run->cells, run->font_index.value);
    // A special index is not looked up in the collection: its style and position are used only in
    // the other branch. Its glyph lines carry no advance either.
    if (run->font_index.special())
      std::printf(" sprite");
    else
      printFaceFields(c.entry(run->font_index.style(), run->font_index.position()));
    std::printf("\n");
    std::span<const font::ShapedCell> cells;
    if (font::Error e = shaper.shape(*run, cells); e != font::Error::None) return fail(font::errorName(e));
    for (size_t i = 0; i < cells.size(); ++i) {
      const font::ShapedCell& sc = cells[i];
      std::printf("  glyph=%u cluster=%u x_offset=%d y_offset=%d", sc.glyph_index, sc.x, sc.x_offset, sc.y_offset);
      // advances() is indexed in step with `cells`, so it has to be read before the next shape()
      // call.
      if (!run->font_index.special()) std::printf(" advance=%.2f", shaper.advances()[i]);
      if (render) {
        // The options a renderer's cell rebuild gives the glyph's cell.
        const size_t col = size_t{run->offset} + sc.x;
        const bool wide = col < row.cells.size() && row.cells[col].raw.wide() == Cell::Wide::wide;
        font::RenderOptions ro;
        ro.grid_metrics = grid->metrics();
        ro.cell_width = wide ? 2 : 1;
        ro.constraint_width = wide ? 2 : 1;
        ro.thicken = cfg.font_thicken;
        ro.thicken_strength = cfg.font_thicken_strength;
        font::SharedGrid::RenderedGlyph g;
        // A glyph that fails to render is noted on its own line and the loop goes on, so the exit
        // status stays 0 and the other glyphs are still shown.
        if (font::Error e = grid->renderGlyph(run->font_index, sc.glyph_index, ro, g); e != font::Error::None) {
          const auto name = font::errorName(e);
          std::printf(" render=error.%.*s", int(name.size()), name.data());
        } else {
          std::printf(" render=%ux%u offset=%d,%d atlas=%s@%u,%u", g.glyph.width, g.glyph.height, g.glyph.offset_x,
                      g.glyph.offset_y, g.color ? "color" : "grayscale", g.glyph.atlas_x, g.glyph.atlas_y);
        }
      }
      std::printf("\n");
    }
  }
  // Gives back the reference taken by set.ref, under the key that call handed out.
  set.deref(*key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* config_path = nullptr;
  std::vector<std::string> families;
  std::optional<font::Style> only_style;
  std::optional<float> size;
  // At 72 dpi a point is one pixel, so --size 12 without --dpi means 12 pixels.
  unsigned long dpi = 72;
  bool with_log = false, faces = false, render = false;
  std::optional<std::string> text;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An option that needs a value but comes last matches none of the value branches and ends in
    // usage().
    const bool has_value = i + 1 < argc;
    if (std::strcmp(a, "--config") == 0 && has_value) {
      config_path = argv[++i];
    } else if (std::strcmp(a, "--family") == 0 && has_value) {
      families.emplace_back(argv[++i]);
    } else if (std::strcmp(a, "--style") == 0 && has_value) {
      const std::string s = argv[++i];
      for (font::Style style : font::kStyles)
        if (s == font::styleName(style)) only_style = style;
      if (!only_style) return usage();
    } else if (std::strcmp(a, "--size") == 0 && has_value) {
      char* end = nullptr;
      const float v = std::strtof(argv[++i], &end);
      // The test on `end` refuses trailing characters such as "12pt". Writing !(v > 0) instead of
      // v <= 0 also refuses NaN, and an empty argument parses as 0 and is refused too.
      if (*end != '\0' || !(v > 0) || v > 1000) return usage();
      size = v;
    } else if (std::strcmp(a, "--dpi") == 0 && has_value) {
      char* end = nullptr;
      dpi = std::strtoul(argv[++i], &end, 10);
      // The upper bound, 4608, keeps the later casts to uint16_t from losing bits.
      if (*end != '\0' || dpi == 0 || dpi > kMaxDpi) return usage();
    } else if (std::strcmp(a, "--log") == 0) {
      with_log = true;
    } else if (std::strcmp(a, "--faces") == 0) {
      faces = true;
    } else if (std::strcmp(a, "--render") == 0) {
      render = true;
    } else if (a[0] != '-' && !text && i + 1 == argc) {
      text = a;
    } else {
      return usage();
    }
  }
  if ((faces && text) || (render && !text)) return usage();
  // Set before the configuration and fonts are loaded, so that --log already applies to those
  // steps.
  log::setSwitches({with_log, false});

  config::Config cfg = config::Config::makeDefault();
  if (config_path) {
    int fd = -1;
    if (config::Error e = config::openConfigFile(config_path, fd); e != config::Error::None)
      return fail(config::errorName(e));
    config::Error e = cfg.loadFile(fd, config_path);
    ::close(fd);
    // Tested only after the close, so the descriptor is released whether or not loading succeeded.
    if (e != config::Error::None) return fail(config::errorName(e));
  }
  // Must stay between loading the file and finalize(): the families then follow those of the file,
  // and finalize() sees the complete list.
  for (const std::string& f : families)
    if (config::Error e = config::parseIntoField(cfg, "font-family", f); e != config::Error::None)
      return fail(config::errorName(e));
  if (config::Error e = cfg.finalize(); e != config::Error::None) return fail(config::errorName(e));
  config::SurfaceDerivedConfig derived;
  if (config::Error e = config::SurfaceDerivedConfig::init(cfg, derived); e != config::Error::None)
    return fail(config::errorName(e));

  // --size takes precedence over the configured font size, and the one --dpi value serves both
  // axes.
  const font::DesiredSize desired{size.value_or(cfg.font_size), static_cast<uint16_t>(dpi),
                                  static_cast<uint16_t>(dpi)};
  if (text) return showText(cfg, derived, desired, only_style, *text, render);
  // Without a text no grid is needed: the collection is loaded directly and the metrics are
  // calculated here, where showText reads them from the grid.
  const auto key = font::SharedGridSet::Key::init(derived.font, desired);
  font::SharedGridSet set;
  font::Collection collection;
  if (font::Error e = set.loadCollection(key, desired, derived.font, collection); e != font::Error::None)
    return fail(font::errorName(e));
  // Index 0 of the regular style is the primary face, from which the cell metrics come, so an
  // empty regular list has to be caught before that index is used.
  if (collection.count(font::Style::regular) == 0) return fail(font::errorName(font::Error::CannotLoadPrimaryFont));
  font::Face* primary = nullptr;
  if (font::Error e = collection.getFaceByIndex(font::FontIndex::make(font::Style::regular, 0), primary);
      e != font::Error::None)
    return fail(font::errorName(e));
  const font::Metrics m = font::Metrics::calc(font::getMetrics(*primary), key.metricModifiers());

  printMetrics(m);
  if (faces)
    for (font::Style s : font::kStyles)
      if (!only_style || *only_style == s)
        for (size_t i = 0; i < collection.count(s); ++i) printFace(collection, s, i);
  return 0;
}
