/*
 * Turns a configuration into terminal defaults, and one frame update into a text dump on standard
 * output. applyTerminalConfig writes cursor, palette and colours straight into the Terminal.
 * printCells gives the terminal to a FrameSetup, runs it with a back end whose calls do nothing,
 * and reads the result from the renderer inside the callback. The overlay parsers touch no
 * terminal state, and parseOverlay is a stricter check built on parseOverlayFeatures.
 */
#include "tests/tools/vtreplay_cells.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "core/config/derived.h"
#include "core/renderer/frame_update.h"
#include "tests/tools/vtreplay_frame.h"

namespace vtreplay {

namespace {

using namespace corvath;

CursorShape shapeOf(config::CursorStyle s) {
  switch (s) {
    case config::CursorStyle::bar: return CursorShape::bar;
    case config::CursorStyle::underline: return CursorShape::underline;
    case config::CursorStyle::block_hollow: return CursorShape::block_hollow;
    default: return CursorShape::block;
  }
}

// Keeps the last frame's inputs; draws nothing.
class HeadlessBackend : public renderer::FrameBackend {
 public:
  uint32_t maxTextureSize() const override { return 16384; }
  void frameInputs(const renderer::FrameInputs&) override {}
  void drawFrame(bool) override {}
};

void printRgba(const uint8_t* c) { std::printf("%02x%02x%02x%02x", c[0], c[1], c[2], c[3]); }

}  // namespace

// Appends to `out` without clearing it, so names read before an unknown one stay there when the
// result is false. A null or empty text succeeds and adds nothing.
bool parseOverlayFeatures(const char* text, std::vector<renderer::OverlayFeature>& out) {
  std::string_view rest = text ? text : "";
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (item == "hyperlinks")
      out.push_back(renderer::OverlayFeature::hyperlinks);
    else if (item == "prompts")
      out.push_back(renderer::OverlayFeature::semantic_prompts);
    else
      return false;
    // A trailing comma leaves an empty rest and is accepted, while ",prompts" yields an empty item
    // and fails.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return true;
}

bool parseOverlay(const char* text) {
  std::vector<renderer::OverlayFeature> f;
  // Unlike parseOverlayFeatures, this refuses a null or empty value, as at least one feature must
  // be named.
  return parseOverlayFeatures(text, f) && !f.empty();
}

bool applyTerminalConfig(Terminal& t, const config::Config& cfg) {
  config::TermioDerivedConfig d;
  // Deriving comes before any write to the terminal, so a failure leaves it unchanged.
  if (config::TermioDerivedConfig::init(cfg, d) != config::Error::None) {
    std::fprintf(stderr, "vtreplay: cannot derive the terminal configuration\n");
    return false;
  }
  t.default_cursor_shape = shapeOf(d.cursor_style);
  t.default_cursor_blink = d.cursor_style_blink;
  // The live cursor follows the new defaults only while this flag is set; otherwise just the
  // stored defaults change.
  if (t.cursor_style_default) {
    t.screen().cursor.shape = t.default_cursor_shape;
    // An unset blink setting counts as on: only an explicit false turns the mode off.
    t.modes.set(Mode::cursor_blinking, !(d.cursor_style_blink.has_value() && !*d.cursor_style_blink));
  }
  PaletteTable table;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t v = d.palette[i];
    // The lowest byte goes first and the top byte is dropped: 0x00332211 becomes {0x11, 0x22,
    // 0x33}.
    table[i] = Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  t.palette.changeDefault(table);
  t.flags |= Terminal::dirty_palette;
  t.colors[0].default_value = d.foreground;
  t.colors[1].default_value = d.background;
  // A cursor colour of another kind has no fixed RGB here, so slot 2 keeps its default.
  if (d.cursor_color && d.cursor_color->kind == config::TerminalColor::Kind::color)
    t.colors[2].default_value = d.cursor_color->rgb;
  return true;
}

int printCells(Terminal& terminal, const config::Config& cfg, const char* overlay) {
  FrameSetup frame;
  if (!frame.init(terminal, cfg)) return 1;
  const font::Metrics m = frame.grid().metrics();
  HeadlessBackend backend;
  return frame.run(terminal, backend, overlay, [&](renderer::Renderer& r) {
    // Held for the whole dump, so cells, uniforms and overlay are read under one lock.
    std::lock_guard<std::mutex> draw(r.drawMutex());
    const renderer::CellContents& c = r.cells();
    std::printf("cells %ux%u cell %ux%u\n", c.columns, c.rows, m.cell_width, m.cell_height);
    for (uint16_t y = 0; y < c.rows; ++y)
      for (uint16_t x = 0; x < c.columns; ++x) {
        // Rows lie one after another: with 80 columns, x=3, y=2 is entry 163.
        const renderer::CellBg& bg = c.bg[size_t{y} * c.columns + x];
        // Backgrounds with zero alpha are left out, so a cell without a "bg" line has one.
        if (bg.rgba[3] == 0) continue;
        std::printf("bg %u %u ", x, y);
        printRgba(bg.rgba);
        std::printf("\n");
      }
    for (size_t list = 0; list < c.lists.size(); ++list)
      for (const renderer::CellText& t : c.lists[list]) {
        std::printf("text %zu %u %u ", list, t.grid_pos[0], t.grid_pos[1]);
        printRgba(t.color);
        std::printf(" atlas=%u bools=%u size=%ux%u bearing=%d,%d\n", t.atlas, t.bools, t.glyph_size[0],
                    t.glyph_size[1], t.bearings[0], t.bearings[1]);
      }
    const renderer::Uniforms& u = r.uniforms();
    // A column of 0xFFFF marks the absence of a block cursor.
    if (u.cursor_pos[0] == 0xFFFF) {
      std::printf("cursor none\n");
    } else {
      std::printf("cursor %u %u ", u.cursor_pos[0], u.cursor_pos[1]);
      printRgba(u.cursor_color);
      std::printf(" wide=%d\n", u.cursor_wide ? 1 : 0);
    }
    if (r.overlay().present()) std::printf("overlay %ux%u\n", r.overlay().width(), r.overlay().height());
    return 0;
  });
}

}  // namespace vtreplay
