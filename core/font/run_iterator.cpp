/*
 * Walks a row from the saved position and hands out one run per call. next() skips what is not
 * drawn, then takes cells until a break rule fires, asking fontOf() for a cell's font and writing
 * its text through addCodepoint(). Text, clusters and hash input collect in the RunState that the
 * shaper owns, and next() clears it once it finds the start of another run. The caller therefore
 * has to shape or copy a run before asking for the next one.
 */
#include "core/font/run_iterator.h"

#include "core/support/wyhash.h"

namespace corvath::font {

namespace {
// A kitty image placeholder holds a place in the text but draws as a space.
constexpr uint32_t kNoTextMarker = kitty_placeholder;

bool backgroundOnly(const Cell& c) {
  return c.tag() == Cell::Tag::bg_color_palette || c.tag() == Cell::Tag::bg_color_rgb;
}
bool spacer(const Cell& c) { return c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head; }
bool plainLetter(const Cell& c, char letter) { return c.tag() == Cell::Tag::codepoint && c.codepoint() == uint32_t(letter); }

Style fontStyle(const corvath::Style& s) {
  const bool bold = s.flags & corvath::Style::bold, italic = s.flags & corvath::Style::italic;
  if (bold && italic) return Style::bold_italic;
  if (bold) return Style::bold;
  if (italic) return Style::italic;
  return Style::regular;
}

// The background colour is left out because it does not change glyphs: cells that differ only in
// it can share a run.
bool sameVisibleStyle(const corvath::Style& a, const corvath::Style& b) {
  return a.fg == b.fg && a.underline_color == b.underline_color && a.flags == b.flags;
}

// Least significant byte first, whatever the host's byte order. The shift goes through uint64_t,
// which limits T to eight bytes.
template <typename T>
void appendLe(std::vector<uint8_t>& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(uint64_t(v) >> (8 * i)));
}
}  // namespace

const corvath::Style& RunIterator::styleOf(const RenderState::Cell& c) const {
  static const corvath::Style kDefault{};
  return c.raw.styleId() == 0 ? kDefault : c.style;
}

// Keeps codepoints and text the same length, one entry per UTF-16 unit, because the shaper looks
// up a glyph's cell by unit index. U+1F600 in cluster 2 adds D83D DE00 to the text and (1F600, 2),
// (0, 2) to the codepoints, but only one pair to the hash input.
Error RunIterator::addCodepoint(uint32_t cp, uint32_t cluster) {
  RunState& s = shaper_.runState();
  appendLe(s.hash_input, cp);
  appendLe(s.hash_input, cluster);
  uint16_t units[2];
  if (codepointToUtf16(cp, units)) {
    s.text.insert(s.text.end(), units, units + 2);
    s.codepoints.emplace_back(cp, cluster);
    s.codepoints.emplace_back(0, cluster);
  } else {
    s.text.push_back(units[0]);
    s.codepoints.emplace_back(cp, cluster);
  }
  return Error::None;
}

Error RunIterator::fontOf(const RenderState::Cell& cell, Style style, std::optional<Presentation> p, FontIndex& font,
                          std::optional<uint32_t>& substitute) {
  substitute.reset();
  std::optional<FontIndex> f;
  const Cell& c = cell.raw;
  const bool no_text = backgroundOnly(c) || c.codepoint() == 0 || c.codepoint() == kNoTextMarker;
  bool found = false;
  if (no_text) {
    if (Error e = getIndex(' ', style, p, f); e != Error::None) return e;
    found = f.has_value();
  } else {
    if (Error e = getIndex(c.codepoint(), style, p, f); e != Error::None) return e;
    if (f && c.tag() != Cell::Tag::codepoint_grapheme) {
      found = true;
    } else if (f) {
      // The cell's font must have every codepoint of the grapheme: try the base's font, then
      // the font of each further codepoint, computing each only when reached.
      const auto rest = row_.grapheme(cell);
      const auto skipped = [](uint32_t x) { return x == 0xFE0E || x == 0xFE0F || x == 0x200D; };
      const auto accepts = [&](FontIndex candidate) {
        if (!grid_.hasCodepoint(candidate, c.codepoint(), p)) return false;
        for (uint32_t x : rest)
          if (!skipped(x) && !grid_.hasCodepoint(candidate, x, std::nullopt)) return false;
        return true;
      };
      if (accepts(*f)) {
        found = true;
      } else {
        for (uint32_t x : rest) {
          if (skipped(x)) continue;
          std::optional<FontIndex> candidate;
          if (Error e = getIndex(x, style, std::nullopt, candidate); e != Error::None) return e;
          // getIndex() found no font for this codepoint, so trying the rest could not be expected
          // to cover the whole grapheme.
          if (!candidate) break;
          if (accepts(*candidate)) {
            f = candidate;
            found = true;
            break;
          }
        }
      }
    }
  }
  if (found) {
    font = *f;
    return Error::None;
  }
  // The substitute replaces the whole cell's text, so next() shapes one codepoint even where the
  // cell held several.
  if (Error e = getIndex(0xFFFD, style, p, f); e != Error::None) return e;
  if (f) {
    font = *f;
    substitute = 0xFFFD;
    return Error::None;
  }
  if (Error e = getIndex(' ', style, p, f); e != Error::None) return e;
  // Not even a space: the primary face, which every grid has, draws the space.
  font = f.value_or(FontIndex::make(Style::regular, 0));
  substitute = ' ';
  return Error::None;
}

Error RunIterator::next(std::optional<TextRun>& out) {
  out.reset();
  const auto cells = row_.cells;
  size_t end = cells.size();
  while (end > 0) {
    const Cell& c = cells[end - 1].raw;
    if (c.codepoint() != 0 || backgroundOnly(c) || c.wide() != Cell::Wide::narrow) break;
    --end;
  }
  // Only the local position moves here; position_ is written once the run is complete, which is
  // what lets an error leave the iterator in place.
  size_t position = position_;
  while (position < end) {
    const RenderState::Cell& c = cells[position];
    if (c.raw.styleId() == 0 || !(c.style.flags & corvath::Style::invisible)) break;
    ++position;
  }
  if (position >= end) return Error::None;

  const size_t i = position;
  RunState& state = shaper_.runState();
  state.clear();
  FontIndex run_font{0};
  const corvath::Style run_style = styleOf(cells[i]);
  const Style font_style = fontStyle(run_style);

  size_t j = i;
  for (; j < end; ++j) {
    const RenderState::Cell& cell = cells[j];
    if (selection_ && j > i && (j == selection_->first || (selection_->last != 0 && j == size_t{selection_->last} + 1)))
      break;
    if (spacer(cell.raw)) continue;
    if (j > i) {
      const Cell& prev = cells[j - 1].raw;
      if ((plainLetter(prev, 's') && plainLetter(cell.raw, 't')) ||
          (plainLetter(prev, 'f') && (plainLetter(cell.raw, 'i') || plainLetter(cell.raw, 'l'))))
        break;
      if (prev.styleId() != cell.raw.styleId() && !sameVisibleStyle(styleOf(cell), run_style)) break;
    }
    std::optional<Presentation> p;
    if (cell.raw.tag() == Cell::Tag::codepoint_grapheme) {
      const auto rest = row_.grapheme(cell);
      if (!rest.empty() && rest[0] == 0xFE0E) p = Presentation::text;
      if (!rest.empty() && rest[0] == 0xFE0F) p = Presentation::emoji;
    } else if (cursor_) {
      const size_t x = *cursor_;
      // With the cursor at 5 in ten narrow cells, the run from 0 stops at 5, the run from 5 stops
      // at 6, and the one from 6 is not affected.
      if ((i == x && j == i + 1) || (i < x && j == x)) break;
    }
    FontIndex font;
    std::optional<uint32_t> substitute;
    if (Error e = fontOf(cell, font_style, p, font, substitute); e != Error::None) return e;
    // The font is checked before any text is added, so the cell that ends a run leaves nothing in
    // the run state; the next call looks it up again.
    if (j == i)
      run_font = font;
    else if (font != run_font)
      break;

    const uint32_t cluster = static_cast<uint32_t>(j - i);
    const Cell& c = cell.raw;
    if (substitute) {
      if (Error e = addCodepoint(*substitute, cluster); e != Error::None) return e;
    } else if (!backgroundOnly(c) && c.codepoint() == kNoTextMarker) {
      if (Error e = addCodepoint(' ', cluster); e != Error::None) return e;
    } else {
      const uint32_t cp = backgroundOnly(c) || c.codepoint() == 0 ? ' ' : c.codepoint();
      if (Error e = addCodepoint(cp, cluster); e != Error::None) return e;
      // Variation selectors have done their work in choosing the font and are dropped; U+200D
      // stays because fonts use it to join emoji.
      for (uint32_t x : row_.grapheme(cell))
        if (x != 0xFE0E && x != 0xFE0F)
          if (Error e = addCodepoint(x, cluster); e != Error::None) return e;
    }
  }

  // Spacers add cells without text, so the length goes into the hash as well as the font. Clusters
  // count from the run's start and the column is left out, so equal text hashes equally anywhere
  // in a row. Three plain letters make 3 * 8 + 8 + 2 = 34 bytes.
  appendLe<uint64_t>(state.hash_input, j - i);
  appendLe<uint16_t>(state.hash_input, run_font.value);
  out = TextRun{wyhash(state.hash_input.data(), state.hash_input.size(), 0), &grid_, static_cast<uint16_t>(i),
                static_cast<uint16_t>(j - i), run_font};
  position_ = j;
  return Error::None;
}

}  // namespace corvath::font
