/*
 * Turns a cell's style and content bits into the colours and alphas to draw. cellColors first gets
 * the foreground and background as they are without inverse from fgColor and bgColor, then lets
 * the highlight or inverse choose between them, with configured options going through
 * resolveColor. The background alpha comes last, as it depends on whether the cell had a
 * background of its own.
 */
#include "core/renderer/cell_colors.h"

namespace corvath::renderer {

namespace {
// Tag 0 has to be ruled out by the caller, as bgColor does: any tag but 1 is read as RGB here.
Rgb styleColor(const Style::Color& c, const PaletteTable& palette) {
  return c.tag == 1 ? palette[c.a] : Rgb{c.a, c.b, c.c};
}
}  // namespace

Rgb fgColor(const Style& style, const CellColorConfig& c) {
  const bool bold = style.flags & Style::bold;
  const bool bold_rgb = c.bold_color && c.bold_color->kind == config::BoldColor::Kind::color;
  switch (style.fg.tag) {
    case 1: {
      const uint8_t i = style.fg.a;
      // Either kind of bold_color brightens: entry 1 becomes 9, while 8 and up stay.
      if (bold && i < 8 && c.bold_color) return (*c.palette)[i + 8];
      return (*c.palette)[i];
    }
    case 2: {
      const Rgb rgb{style.fg.a, style.fg.b, style.fg.c};
      if (bold && bold_rgb && rgb == c.foreground) return c.bold_color->rgb;
      return rgb;
    }
    default: return bold && bold_rgb ? c.bold_color->rgb : c.foreground;
  }
}

std::optional<Rgb> bgColor(const Style& style, Cell cell, const PaletteTable& palette) {
  switch (cell.tag()) {
    case Cell::Tag::bg_color_palette: return palette[static_cast<uint8_t>(cell.raw >> 2)];
    case Cell::Tag::bg_color_rgb:
      return Rgb{static_cast<uint8_t>(cell.raw >> 2), static_cast<uint8_t>(cell.raw >> 10),
                 static_cast<uint8_t>(cell.raw >> 18)};
    default: break;
  }
  if (style.bg.tag == 0) return std::nullopt;
  return styleColor(style.bg, palette);
}

Rgb resolveColor(const config::TerminalColor& option, Rgb fg, Rgb bg, bool inverse) {
  switch (option.kind) {
    case config::TerminalColor::Kind::cell_foreground: return inverse ? bg : fg;
    case config::TerminalColor::Kind::cell_background: return inverse ? fg : bg;
    default: return option.rgb;
  }
}

CellColors cellColors(const Style& style, Cell cell, Highlight h, const CellColorConfig& c) {
  const bool inverse = style.flags & Style::inverse;
  const std::optional<Rgb> own_bg = bgColor(style, cell, *c.palette);
  const Rgb fg = fgColor(style, c);
  const Rgb bg = own_bg.value_or(c.background);
  CellColors out;
  switch (h) {
    case Highlight::none: {
      const bool full_block = cell.tag() == Cell::Tag::codepoint && cell.codepoint() == 0x2588;
      // Inverse and a full block cancel out. A plain U+2588 gets the foreground behind it, an
      // inverse one the background, so in both cases background and text are the same colour.
      out.background = inverse != full_block ? fg : bg;
      out.text = inverse ? bg : fg;
      break;
    }
    case Highlight::selected:
      out.background = c.selection_background ? resolveColor(*c.selection_background, fg, bg, inverse) : c.foreground;
      out.text = c.selection_foreground ? resolveColor(*c.selection_foreground, fg, bg, inverse) : c.background;
      break;
    case Highlight::search:
      out.background = resolveColor(c.search_background, fg, bg, inverse);
      out.text = resolveColor(c.search_foreground, fg, bg, inverse);
      break;
    case Highlight::search_selected:
      out.background = resolveColor(c.search_selected_background, fg, bg, inverse);
      out.text = resolveColor(c.search_selected_foreground, fg, bg, inverse);
      break;
  }
  out.text_alpha = (style.flags & Style::faint) ? c.faint_opacity : 255;
  if (h != Highlight::none || inverse) {
    out.background_alpha = 255;
  } else if (own_bg) {
    // The cast truncates: 0.5 * 255 = 127.5 gives 127. Without a background of its own the cell
    // keeps alpha 0.
    out.background_alpha =
        c.background_opacity_cells ? static_cast<uint8_t>(c.background_opacity * 255) : uint8_t{255};
  }
  return out;
}

}  // namespace corvath::renderer
