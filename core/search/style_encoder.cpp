#include "core/search/style_encoder.h"

#include <cstdio>
#include <string>

namespace corvath::search {
namespace {

Rgb resolve(const Style::Color& c, const Palette* palette) {
  if (c.tag == 1) return palette ? (*palette)[c.a] : Rgb{};
  return Rgb{c.a, c.b, c.c};
}

// A byte in decimal, without snprintf: styles change on almost every cell of styled output.
void appendByte(std::string& out, unsigned v) {
  if (v >= 100) out.push_back(static_cast<char>('0' + v / 100));
  if (v >= 10) out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void appendVtColor(std::string& out, const Style::Color& c, const Palette* palette, int code) {
  if (c.tag == 0) return;
  out += "\x1b[";
  appendByte(out, static_cast<unsigned>(code));
  if (c.tag == 1 && palette == nullptr) {
    out += ";5;";
    appendByte(out, c.a);
  } else {
    const Rgb rgb = resolve(c, palette);
    out += ";2;";
    appendByte(out, rgb.r);
    out += ';';
    appendByte(out, rgb.g);
    out += ';';
    appendByte(out, rgb.b);
  }
  out += 'm';
}

void appendCssColor(std::string& out, const Style::Color& c, const Palette* palette,
                    const char* property) {
  if (c.tag == 0) return;
  out += property;
  if (c.tag == 1 && palette == nullptr) {
    out += ": var(--vt-palette-";
    appendByte(out, c.a);
    out += ");";
  } else {
    const Rgb rgb = resolve(c, palette);
    out += ": rgb(";
    appendByte(out, rgb.r);
    out += ", ";
    appendByte(out, rgb.g);
    out += ", ";
    appendByte(out, rgb.b);
    out += ");";
  }
}

bool writeHex(const char* prefix, Rgb color, Writer& sink) {
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, "%s#%02x%02x%02x;", prefix, unsigned{color.r},
                              unsigned{color.g}, unsigned{color.b});
  return sink.write(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace

bool writeVtStyle(const Style& style, const Palette* palette, Writer& sink) {
  thread_local std::string out;
  out = "\x1b[0m";
  const uint16_t f = style.flags;
  if (f & Style::bold) out += "\x1b[1m";
  if (f & Style::faint) out += "\x1b[2m";
  if (f & Style::italic) out += "\x1b[3m";
  if (f & Style::blink) out += "\x1b[5m";
  if (f & Style::inverse) out += "\x1b[7m";
  if (f & Style::invisible) out += "\x1b[8m";
  if (f & Style::strikethrough) out += "\x1b[9m";
  if (f & Style::overline) out += "\x1b[53m";
  switch (style.underline()) {
    case 0: break;
    case 1: out += "\x1b[4m"; break;
    case 2: out += "\x1b[4:2m"; break;
    case 3: out += "\x1b[4:3m"; break;
    case 4: out += "\x1b[4:4m"; break;
    default: out += "\x1b[4:5m"; break;
  }
  appendVtColor(out, style.fg, palette, 38);
  appendVtColor(out, style.bg, palette, 48);
  appendVtColor(out, style.underline_color, palette, 58);
  return sink.write(out);
}

bool writeHtmlStyle(const Palette* palette, Writer& sink, const Style& style) {
  thread_local std::string out;
  out = "<div style=\"display: inline;";
  appendCssColor(out, style.fg, palette, "color");
  appendCssColor(out, style.bg, palette, "background-color");
  appendCssColor(out, style.underline_color, palette, "text-decoration-color");
  const uint16_t f = style.flags;
  const uint8_t ul = style.underline();
  if (ul != 0 || (f & (Style::strikethrough | Style::overline | Style::blink))) {
    out += "text-decoration-line:";
    if (ul != 0) out += " underline";
    if (f & Style::strikethrough) out += " line-through";
    if (f & Style::overline) out += " overline";
    if (f & Style::blink) out += " blink";
    out += ";";
  }
  switch (ul) {
    case 0: break;
    case 1: out += "text-decoration-style: solid;"; break;
    case 2: out += "text-decoration-style: double;"; break;
    case 3: out += "text-decoration-style: wavy;"; break;
    case 4: out += "text-decoration-style: dotted;"; break;
    default: out += "text-decoration-style: dashed;"; break;
  }
  if (f & Style::bold) out += "font-weight: bold;";
  if (f & Style::italic) out += "font-style: italic;";
  if (f & Style::faint) out += "opacity: 0.5;";
  if (f & Style::invisible) out += "visibility: hidden;";
  if (f & Style::inverse) out += "filter: invert(100%);";
  out += "\">";
  return sink.write(out);
}

bool writeHtmlForeground(Rgb color, Writer& sink) { return writeHex("color: ", color, sink); }
bool writeHtmlBackground(Rgb color, Writer& sink) {
  return writeHex("background-color: ", color, sink);
}

}  // namespace corvath::search
