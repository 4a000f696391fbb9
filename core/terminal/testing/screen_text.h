#pragma once
// Test helper: a terminal's active area as text, one line per row, so that cases read like
// screens. Empty cells print as spaces, trailing spaces are trimmed, a wide character prints
// once (its spacer cells print nothing), extra code points of a cluster follow their base.

#include <optional>
#include <string>

#include "core/support/utf8.h"
#include "core/terminal/terminal.h"

namespace corvath::testing {

// One row of the active area.
inline std::string rowText(const Screen& s, uint32_t y) {
  std::optional<Pin> p = s.activePin(0, y);
  if (!p) return "?";
  const Page& page = p->node->data;
  const Cell* cells = page.cells(p->rowRef());
  std::string line;
  for (size_t x = 0; x < page.cols; ++x) {
    const Cell& c = cells[x];
    if (c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head) {
      if (c.wide() == Cell::Wide::spacer_head) line.push_back(' ');
      continue;
    }
    if (!c.hasText()) {
      line.push_back(' ');
      continue;
    }
    utf8::append(line, c.codepoint());
    if (auto extra = page.lookupGrapheme(c)) {
      for (uint32_t cp : *extra) utf8::append(line, cp);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The whole active area, rows joined by newlines.
inline std::string screenText(const Terminal& t) {
  std::string out;
  for (uint32_t y = 0; y < t.rows; ++y) {
    if (y > 0) out.push_back('\n');
    out += rowText(t.screen(), y);
  }
  return out;
}

// Decodes UTF-8 test input into code points (input is trusted test text).
inline std::u32string codepoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      n = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      n = 3;
    } else {
      cp = b & 0x07;
      n = 4;
    }
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace corvath::testing
