#pragma once
// One page's rows (a run of rows or a rectangle) written as plain text, VT sequences or HTML.
//
// Blank rows and blank cells are owed, not written, until text follows, and what is still owed at
// the end of the page is returned so that the next page of the same range continues as if the
// two were one. Callers hold the terminal mutex while it reads the page.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/search/cell_map.h"
#include "core/search/style_encoder.h"
#include "core/terminal/page/page.h"

namespace corvath::search {

struct PageFormatter {
  struct Carry {
    uint64_t pending_newlines = 0;
    uint64_t pending_blanks = 0;
    bool operator==(const Carry&) const = default;
  };

  struct Options {
    const Page* page = nullptr;
    const CodepointMap* codepoint_map = nullptr;
    const Palette* palette = nullptr;
    std::optional<Rgb> background;
    std::optional<Rgb> foreground;
    Format format = Format::plain;
    bool unwrap = false;
    bool trim = false;
    std::vector<CellCoordinate>* cell_map = nullptr;
    uint64_t map_base = 0;
    std::optional<Carry> carry_in;
    uint16_t start_column = 0;
    uint16_t start_row = 0;
    std::optional<uint16_t> end_column;
    std::optional<uint16_t> end_row;
    bool rectangle = false;
  };

  // The carry, or none when the sink failed (or the cell map could not grow).
  static std::optional<Carry> format(const Options& options, Writer& sink);
};

// Appends the UTF-8 of a code point; a surrogate or a value past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, uint32_t cp);
// Appends a code point as HTML text: the five markup characters as entities, everything from
// 0x80 on as a decimal character reference.
void appendHtmlEscaped(std::string& out, uint32_t cp);

}  // namespace corvath::search
