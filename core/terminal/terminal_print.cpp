// Printing text into the active screen and the index (line feed) operation with the scrolls it
// performs at the bottom margin.

#include <algorithm>
#include <array>

#include "core/support/log.h"
#include "core/terminal/page_grapheme.h"
#include "core/terminal/terminal.h"
#include "core/terminal/unicode.h"

namespace corvath {
namespace {

using Table = std::array<uint16_t, 256>;

constexpr Table identityTable() {
  Table t{};
  for (unsigned i = 0; i < 256; i++) t[i] = static_cast<uint16_t>(i);
  return t;
}

constexpr Table britishTable() {
  Table t = identityTable();
  t[0x23] = 0x00A3;
  return t;
}

constexpr Table decSpecialTable() {
  Table t = identityTable();
  constexpr uint16_t graphics[] = {
      0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
      0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
      0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
  };
  for (unsigned i = 0; i < sizeof graphics / sizeof graphics[0]; i++) t[0x60 + i] = graphics[i];
  return t;
}

constexpr Table british_table = britishTable();
constexpr Table dec_special_table = decSpecialTable();

const uint16_t* translationFor(uint8_t set) {
  if (set == CharsetState::british) return british_table.data();
  if (set == CharsetState::dec_special) return dec_special_table.data();
  return nullptr;
}

bool backgroundOnly(const Cell& c) {
  return c.tag() == Cell::Tag::bg_color_palette || c.tag() == Cell::Tag::bg_color_rgb;
}

log::Err errOf(PageError e) { return log::Err{errorName(e)}; }

}  // namespace

uint16_t Terminal::rightLimit() const {
  const uint16_t x = screen().cursor.x;
  return x <= scrolling_region.right ? static_cast<uint16_t>(scrolling_region.right + 1) : cols;
}

void Terminal::moveToColumn(uint16_t x) { screen().cursorHorizontal(x); }

void Terminal::writeCell(uint32_t cp, Cell::Wide wide) {
  Screen& s = screen();
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  Cell* cells = page.cells(row);
  const uint16_t x = s.cursor.x;
  Cell& c = cells[x];
  row.setDirty(true);
  row.setBlank(false);

  // A wide character loses both halves when either is overwritten.
  bool cleared = false;
  if (c.wide() == Cell::Wide::spacer_tail && wide != Cell::Wide::spacer_tail && x > 0) {
    s.clearCells(page, row, &cells[x - 1], 1);
    cleared = true;
  }
  if (c.wide() == Cell::Wide::wide && wide != Cell::Wide::wide && x + 1 < cols) {
    s.clearCells(page, row, &cells[x + 1], 1);
    cleared = true;
  }
  if (cleared && s.cursor.y > 0 && x <= 1) {
    if (std::optional<Pin> up = s.cursor.page_pin->up(1)) {
      Page& up_page = up->node->data;
      Cell& last = up_page.cells(up->rowRef())[up_page.cols - 1];
      if (last.wide() == Cell::Wide::spacer_head) last.setWide(Cell::Wide::narrow);
    }
  }
  if (c.tag() == Cell::Tag::codepoint_grapheme) {
    page.clearGrapheme(c);
    if (!rowHasGrapheme(page, row)) row.setGrapheme(false);
  }
  const uint16_t old_style = c.styleId();
  const uint16_t style_id = s.cursor.style_id;
  if (old_style != style_id && old_style != 0) page.styles.release(page.memory, old_style);
  const bool had_link = c.hyperlink();

  Cell n;
  n.setCodepoint(cp);
  n.setStyleId(style_id);
  n.setWide(wide);
  n.setProtected(s.cursor.protected_);
  n.setSemanticContent(s.cursor.semantic_content);
  if (had_link) n.setHyperlink(true);  // dropped below with its map entry
  c = n;
  if (old_style != style_id && style_id != 0) {
    page.styles.use(page.memory, style_id);
    row.setStyled(true);
  }
  if (cp == kitty_placeholder) row.setKittyVirtualPlaceholder(true);
  if (s.cursor.hyperlink_id != 0) {
    if (PageError e = s.cursorSetCellHyperlink(); e != PageError::none) {
      log::warn("terminal", "error reallocating for more hyperlink space, ignoring hyperlink err=", errOf(e));
      Cell& again = s.cursor.cell();
      s.cursor.page().clearHyperlink(again);
      again.setHyperlink(false);
    }
  } else if (had_link) {
    page.clearHyperlink(c);
    c.setHyperlink(false);
    if (!rowHasHyperlink(page, row)) row.setHyperlink(false);
  }
}

void Terminal::printCell(uint32_t cp, Cell::Wide wide) { writeCell(cp, wide); }

PageError Terminal::printWrap() {
  Screen& s = screen();
  const bool soft = s.cursor.x == cols - 1;
  if (soft) s.cursor.row().setWrap(true);
  const uint8_t content = s.cursor.semantic_content;
  const bool flag = s.cursor.semantic_flag;
  if (PageError e = index(); e != PageError::none) return e;
  moveToColumn(scrolling_region.left);
  s.cursor.semantic_content = content;
  s.cursor.semantic_flag = flag;
  if (content == 2) s.cursor.row().setSemanticPrompt(2);
  if (soft) s.cursor.row().setWrapContinuation(true);
  return PageError::none;
}

// Grapheme joining (clustering on, cursor not in column 0). `done` tells whether c was consumed.
bool Terminal::clusterJoin(uint32_t c, PageError& result, bool& done) {
  Screen& s = screen();
  Cell* cells = s.cursor.rowCells();
  const uint16_t x = s.cursor.x;
  uint16_t r_limit = rightLimit();
  int prev;
  if (modes.get(Mode::wraparound)) {
    prev = s.cursor.pending_wrap ? x : x - 1;
  } else {
    prev = (x == r_limit - 1 && cells[x].hasText()) ? x : x - 1;
  }
  if (prev >= 0 && cells[prev].wide() == Cell::Wide::spacer_tail) prev--;
  if (prev < 0) return false;
  const Cell& base = cells[prev];
  if (backgroundOnly(base) || base.codepoint() == 0) return false;

  uint32_t cluster[1 + max_grapheme_extra];
  unsigned n = 0;
  cluster[n++] = base.codepoint();
  if (auto extra = s.cursor.page().lookupGrapheme(base)) {
    for (uint32_t cp : *extra) cluster[n++] = cp;
  }
  if (!unicode::continuesCluster(cluster, n, c)) return false;
  done = true;
  result = PageError::none;
  if ((c == 0xFE0E || c == 0xFE0F) && !unicode::properties(cluster[n - 1]).emojiPresentationBase()) {
    return true;
  }

  uint16_t base_x = static_cast<uint16_t>(prev);
  const unicode::Properties props = unicode::properties(c);
  if (c == 0xFE0F || !props.zeroWidthInCluster()) {
    if (base.wide() != Cell::Wide::wide) {
      s.cursor.pending_wrap = false;
      moveToColumn(base_x);
      if (base_x == r_limit - 1) {
        if (!modes.get(Mode::wraparound)) return true;
        if (r_limit == cols) s.cursor.row().setWrap(true);
        std::vector<uint32_t> extra(cluster + 1, cluster + n);
        const uint32_t base_cp = cluster[0];
        printCell(0, r_limit == cols ? Cell::Wide::spacer_head : Cell::Wide::narrow);
        if (PageError e = printWrap(); e != PageError::none) {
          result = e;
          return true;
        }
        r_limit = static_cast<uint16_t>(scrolling_region.right + 1);
        printCell(base_cp, Cell::Wide::wide);
        base_x = s.cursor.x;
        if (!extra.empty()) {
          if (PageError e = s.setGraphemes(s.cursor.cell(), extra); e != PageError::none) {
            result = e;
            return true;
          }
        }
      } else {
        s.cursor.cell().setWide(Cell::Wide::wide);
      }
      moveToColumn(static_cast<uint16_t>(s.cursor.x + 1));
      printCell(0, Cell::Wide::spacer_tail);
      if (s.cursor.x == r_limit - 1) {
        s.cursor.pending_wrap = true;
      } else {
        moveToColumn(static_cast<uint16_t>(s.cursor.x + 1));
      }
    }
  } else if (c == 0xFE0E) {
    Cell* row_cells = s.cursor.rowCells();
    if (row_cells[base_x].wide() == Cell::Wide::wide) {
      row_cells[base_x].setWide(Cell::Wide::narrow);
      if (base_x + 1 < cols) row_cells[base_x + 1].setWide(Cell::Wide::narrow);
      s.cursor.pending_wrap = false;
      moveToColumn(std::min<uint16_t>(static_cast<uint16_t>(base_x + 1), static_cast<uint16_t>(r_limit - 1)));
    }
  }
  s.cursor.row().setDirty(true);
  result = s.appendGrapheme(s.cursor.rowCells()[base_x], c);
  return true;
}

PageError Terminal::zeroWidth(uint32_t c) {
  if (modes.get(Mode::grapheme_clustering)) return PageError::none;
  Screen& s = screen();
  const bool left_of_cursor = !modes.get(Mode::wraparound) || !s.cursor.pending_wrap;
  const uint16_t x = s.cursor.x;
  if (left_of_cursor && x == 0) {
    log::warn("terminal", "zero-width character with no prior character, ignoring");
    return PageError::none;
  }
  Cell* cells = s.cursor.rowCells();
  int at = left_of_cursor ? x - 1 : x;
  if (cells[at].wide() == Cell::Wide::spacer_tail && at > 0) at--;
  Cell& cell = cells[at];
  if (backgroundOnly(cell) || cell.codepoint() == 0) {
    log::warn("terminal", "zero-width character with no prior character, ignoring");
    return PageError::none;
  }
  if ((c == 0xFE0E || c == 0xFE0F) &&
      unicode::properties(cell.codepoint()).graphemeClass() != unicode::gc_extended_pictographic) {
    return PageError::none;
  }
  return s.appendGrapheme(cell, c);
}

PageError Terminal::print(uint32_t c) {
  if (status_display != 0) return PageError::none;
  Screen& s = screen();
  const uint8_t slot = s.charset.single_shift.value_or(s.charset.gl) & 3;
  s.charset.single_shift.reset();
  const uint8_t set = s.charset.charsets[slot];
  uint16_t r_limit = rightLimit();

  unsigned width = 1;
  if (c > 0xFF) {
    if (s.cursor.x != 0 && modes.get(Mode::grapheme_clustering)) {
      PageError result = PageError::none;
      bool done = false;
      if (clusterJoin(c, result, done) && done) return result;
    }
    width = unicode::properties(c).width();
    if (width == 0) return zeroWidth(c);
  }
  previous_char = c;

  if (s.cursor.pending_wrap) {
    if (!modes.get(Mode::wraparound)) {
      s.cursor.pending_wrap = false;
    } else {
      if (PageError e = printWrap(); e != PageError::none) return e;
      r_limit = static_cast<uint16_t>(scrolling_region.right + 1);
    }
  }
  if (modes.get(Mode::insert) && width + s.cursor.x < cols) insertBlanks(static_cast<uint16_t>(width));

  auto finish = [&] {
    if (s.cursor.x == r_limit - 1) {
      s.cursor.pending_wrap = true;
    } else {
      moveToColumn(static_cast<uint16_t>(s.cursor.x + 1));
    }
  };

  if (width == 1) {
    uint32_t cp = c;
    if (c <= 0xFF) {
      if (const uint16_t* t = translationFor(set)) cp = t[c];
    }
    writeCell(cp, Cell::Wide::narrow);
    finish();
    return PageError::none;
  }

  if (r_limit - scrolling_region.left <= 1) {
    printCell(0, Cell::Wide::narrow);
    finish();
    return PageError::none;
  }
  if (s.cursor.x == r_limit - 1) {
    if (!modes.get(Mode::wraparound)) return PageError::none;
    if (r_limit == cols) {
      s.cursor.row().setWrap(true);
      printCell(0, Cell::Wide::spacer_head);
    } else {
      printCell(0, Cell::Wide::narrow);
    }
    if (PageError e = printWrap(); e != PageError::none) return e;
    r_limit = static_cast<uint16_t>(scrolling_region.right + 1);
  }
  writeCell(c, Cell::Wide::wide);
  moveToColumn(static_cast<uint16_t>(s.cursor.x + 1));
  printCell(0, Cell::Wide::spacer_tail);
  finish();
  return PageError::none;
}

namespace {

// Cells the fast writers may link to the cursor's hyperlink: the free room of the page's
// hyperlink map (a full map needs the page grown, which the per-character path does).
size_t linkRoom(Screen& s) {
  if (s.cursor.hyperlink_id == 0) return SIZE_MAX;
  const Page& page = s.cursor.page();
  const auto& map = page.hyperlink_map;
  if (map.capacity <= 1) return 0;
  const uint32_t used = map.count(page.memory);
  return used >= map.limit80() ? 0 : map.limit80() - used;
}

// Gives a freshly written cell the cursor's hyperlink, within the room `linkRoom` allowed.
void link(Screen& s, Page& page, Row& row, Cell& cell) {
  const uint16_t id = s.cursor.hyperlink_id;
  if (id == 0) return;
  page.hyperlink_set.use(page.memory, id);
  if (page.setHyperlink(row, cell, id) != PageError::none) page.hyperlink_set.release(page.memory, id);
}

// Writes narrow cells for the code points of `data` from the cursor, as many as fit before
// `r_limit` and land on cells that can be overwritten directly; returns the cells written.
template <typename T>
uint32_t writeNarrow(Screen& s, const T* data, size_t n, const uint16_t* table, uint16_t r_limit) {
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  Cell* cells = page.cells(row);
  const uint16_t x = s.cursor.x;
  const size_t room = r_limit > x ? size_t{r_limit} - x : 0;
  const size_t take = std::min(n, std::min(room, linkRoom(s)));
  const bool blank = row.blank();
  const uint16_t sid = s.cursor.style_id;
  Cell proto;
  proto.setStyleId(sid);
  proto.setProtected(s.cursor.protected_);
  proto.setSemanticContent(s.cursor.semantic_content);
  size_t k = 0;
  if (s.cursor.hyperlink_id == 0) {
    // Without a link to give, cells that hold no style, link, cluster or wide half (all of a fresh
    // row, most of any other) need nothing released or checked: a straight fill, with one pen
    // reference per cell.
    constexpr uint64_t kNeedsCare = Cell::style_mask | Cell::hyperlink_bit | uint64_t{3} << 42;
    size_t fill = take;
    if (!blank) {
      fill = 0;
      while (fill < take && (cells[x + fill].raw & kNeedsCare) == 0 &&
             cells[x + fill].tag() != Cell::Tag::codepoint_grapheme) {
        ++fill;
      }
      if (fill != 0 && sid != 0) page.styles.use(page.memory, sid, static_cast<uint16_t>(fill));
    }
    Cell* out = cells + x;
    if (table == nullptr) {
      // The pen's code point field is zero, so or-ing the code point in equals setCodepoint, and
      // the loop stays a widening copy.
      for (; k < fill; ++k)
        out[k].raw = proto.raw | uint64_t{static_cast<uint32_t>(data[k]) & 0x1FFFFFu} << 2;
    } else {
      for (; k < fill; ++k) {
        const uint32_t v = static_cast<uint32_t>(data[k]);
        Cell c = proto;
        c.setCodepoint(v <= 0xFF ? table[v] : v);
        out[k] = c;
      }
    }
  }
  for (; k < take; ++k) {
    Cell& c = cells[x + k];
    if (!blank) {
      // Text and background-only cells are overwritten in place; a cluster or a wide half needs
      // the full path.
      if (c.tag() == Cell::Tag::codepoint_grapheme || c.wide() != Cell::Wide::narrow || c.hyperlink()) break;
      const uint16_t old = c.styleId();
      if (old != sid) {
        if (old != 0) page.styles.release(page.memory, old);
        if (sid != 0) page.styles.use(page.memory, sid);
      }
    }
    const uint32_t v = static_cast<uint32_t>(data[k]);
    Cell out = proto;
    out.setCodepoint(table != nullptr && v <= 0xFF ? table[v] : v);
    c = out;
    link(s, page, row, c);
  }
  if (k == 0) return 0;
  if (blank && sid != 0) page.styles.use(page.memory, sid, static_cast<uint16_t>(k));
  row.setDirty(true);
  row.setBlank(false);
  if (sid != 0) row.setStyled(true);
  return static_cast<uint32_t>(k);
}

// Writes (wide, spacer tail) pairs for the code points of `data` from the cursor, as many as fit
// before `r_limit` and land on cells that can be overwritten directly; returns the pairs written.
uint32_t writeWide(Screen& s, const uint32_t* data, size_t n, uint16_t r_limit) {
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  Cell* cells = page.cells(row);
  const uint16_t x = s.cursor.x;
  const size_t take = std::min(n, std::min(r_limit > x ? (size_t{r_limit} - x) / 2 : 0, linkRoom(s) / 2));
  const bool blank = row.blank();
  const uint16_t sid = s.cursor.style_id;
  Cell proto;
  proto.setStyleId(sid);
  proto.setProtected(s.cursor.protected_);
  proto.setSemanticContent(s.cursor.semantic_content);
  size_t k = 0;
  for (; k < take; ++k) {
    Cell* pair = &cells[x + 2 * k];
    if (!blank) {
      bool ok = true;
      for (int i = 0; i < 2; i++) {
        ok = ok && pair[i].tag() != Cell::Tag::codepoint_grapheme && pair[i].wide() == Cell::Wide::narrow &&
             !pair[i].hyperlink();
      }
      if (!ok) break;
      for (int i = 0; i < 2; i++) {
        const uint16_t old = pair[i].styleId();
        if (old != sid) {
          if (old != 0) page.styles.release(page.memory, old);
          if (sid != 0) page.styles.use(page.memory, sid);
        }
      }
    }
    Cell head = proto;
    head.setCodepoint(data[k]);
    head.setWide(Cell::Wide::wide);
    Cell tail = proto;
    tail.setWide(Cell::Wide::spacer_tail);
    pair[0] = head;
    pair[1] = tail;
    link(s, page, row, pair[0]);
    link(s, page, row, pair[1]);
  }
  if (k == 0) return 0;
  if (blank && sid != 0) page.styles.use(page.memory, sid, static_cast<uint16_t>(2 * k));
  row.setDirty(true);
  row.setBlank(false);
  if (sid != 0) row.setStyled(true);
  return static_cast<uint32_t>(k);
}

}  // namespace

void Terminal::advanceAfterRun(uint16_t columns, uint16_t r_limit) {
  Screen& s = screen();
  const uint16_t end = static_cast<uint16_t>(s.cursor.x + columns);
  if (end == r_limit) {
    // The run filled the line: the cursor stays on its last cell with a wrap pending.
    moveToColumn(static_cast<uint16_t>(end - 1));
    s.cursor.pending_wrap = true;
  } else {
    moveToColumn(end);
  }
}

uint32_t Terminal::printWideRun(std::span<const uint32_t> cps) {
  Screen& s = screen();
  const uint16_t r_limit = rightLimit();
  const uint32_t k = writeWide(s, cps.data(), cps.size(), r_limit);
  if (k == 0) return 0;
  previous_char = cps[k - 1];
  advanceAfterRun(static_cast<uint16_t>(2 * k), r_limit);
  return k;
}

uint32_t Terminal::printAsciiChunk(std::span<const uint8_t> bytes, const uint16_t* table) {
  Screen& s = screen();
  const uint16_t r_limit = rightLimit();
  const uint32_t k = writeNarrow(s, bytes.data(), bytes.size(), table, r_limit);
  if (k == 0) return 0;
  previous_char = bytes[k - 1];
  advanceAfterRun(static_cast<uint16_t>(k), r_limit);
  return k;
}

uint32_t Terminal::printNarrowRun(std::span<const uint32_t> cps) {
  Screen& s = screen();
  const uint16_t r_limit = rightLimit();
  const uint16_t* table = translationFor(s.charset.charsets[s.charset.gl & 3]);
  const uint32_t k = writeNarrow(s, cps.data(), cps.size(), table, r_limit);
  if (k == 0) return 0;
  previous_char = cps[k - 1];
  advanceAfterRun(static_cast<uint16_t>(k), r_limit);
  return k;
}

PageError Terminal::printAsciiSlice(std::span<const uint8_t> bytes) {
  Screen& s = screen();
  if (status_display != 0 || modes.get(Mode::insert) || !modes.get(Mode::wraparound) ||
      s.charset.single_shift) {
    for (uint8_t b : bytes) {
      if (PageError e = print(b); e != PageError::none) return e;
    }
    return PageError::none;
  }
  const uint16_t* table = translationFor(s.charset.charsets[s.charset.gl & 3]);
  size_t i = 0;
  while (i < bytes.size()) {
    if (s.cursor.pending_wrap) {
      if (PageError e = printWrap(); e != PageError::none) return e;
    }
    const uint32_t k = printAsciiChunk(bytes.subspan(i), table);
    if (k == 0) {
      if (PageError e = print(bytes[i]); e != PageError::none) return e;
      i++;
    } else {
      i += k;
    }
  }
  return PageError::none;
}

PageError Terminal::printSlice(std::span<const uint32_t> cps) {
  Screen& s = screen();
  if (status_display != 0 || modes.get(Mode::insert) || !modes.get(Mode::wraparound) ||
      s.charset.single_shift) {
    for (uint32_t c : cps) {
      if (PageError e = print(c); e != PageError::none) return e;
    }
    return PageError::none;
  }
  const bool clustering = modes.get(Mode::grapheme_clustering);
  const uint8_t set = s.charset.charsets[s.charset.gl & 3];
  const bool fast = (set == CharsetState::utf8 || set == CharsetState::ascii) &&
                    (!clustering || scrolling_region.left == 0);
  // Whether the code point at j, with properties `p`, would join the one before it (a cluster of
  // one code point followed by it).
  auto joins = [&](size_t j, unicode::Properties p) {
    if (!clustering || j == 0) return false;
    const unicode::GraphemeClass before = unicode::properties(cps[j - 1]).graphemeClass();
    return !unicode::graphemeBreak(before, 0, p.graphemeClass()).breaks;
  };
  // Elements that the narrow writer takes: bytes from 0x10 up, and, on the fast path, single
  // code points of width 1 that start a new cluster.
  auto narrow = [&](size_t j) {
    const uint32_t c = cps[j];
    if (c >= 0x10 && c <= 0xFF) return true;
    if (c <= 0xFF || !fast || c == kitty_placeholder || c > 0x10FFFF) return false;
    const unicode::Properties p = unicode::properties(c);
    return p.width() == 1 && !joins(j, p);
  };
  // Elements that the wide writer takes: single code points of width 2 that start a new cluster.
  auto wide = [&](size_t j) {
    const uint32_t c = cps[j];
    if (c <= 0xFF || !fast || c == kitty_placeholder || c > 0x10FFFF) return false;
    const unicode::Properties p = unicode::properties(c);
    return p.width() == 2 && !joins(j, p);
  };
  size_t i = 0;
  while (i < cps.size()) {
    const uint32_t c = cps[i];
    // The first code point of a run may join the cell before the cursor: the per-character path
    // decides that.
    const bool may_join = c > 0xFF && clustering && (s.cursor.x != 0 || s.cursor.pending_wrap);
    const bool is_narrow = !may_join && narrow(i);
    const bool is_wide = !may_join && !is_narrow && wide(i);
    if (!is_narrow && !is_wide) {
      if (PageError e = print(c); e != PageError::none) return e;
      i++;
      continue;
    }
    size_t end = i + 1;
    while (end < cps.size() && (is_narrow ? narrow(end) : wide(end))) end++;
    while (i < end) {
      if (s.cursor.pending_wrap) {
        // A code point after a pending wrap may still join the last cell.
        if (cps[i] > 0xFF && clustering) break;
        if (PageError e = printWrap(); e != PageError::none) return e;
      }
      uint32_t k = 0;
      if (is_narrow) {
        k = printNarrowRun(cps.subspan(i, end - i));
      } else if (rightLimit() - s.cursor.x >= 2) {
        k = printWideRun(cps.subspan(i, end - i));
      }
      if (k == 0) {
        // The edge of the row or a cell that needs the full path.
        if (PageError e = print(cps[i]); e != PageError::none) return e;
        i++;
      } else {
        i += k;
      }
    }
  }
  return PageError::none;
}

void Terminal::scrollWithPlacements(int32_t delta, bool region_only, const std::function<void()>& scroll) {
  Screen& s = screen();
  if (s.images.placements.empty()) {
    scroll();
    return;
  }
  auto list = s.images.adjustForScroll(s.pages, imageGrid(), delta, region_only);
  scroll();
  if (list) applyRepins(s.pages, *list);
}

PageError Terminal::index() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const uint16_t y = s.cursor.y, x = s.cursor.x;
  const ScrollingRegion& r = scrolling_region;
  PageError result = PageError::none;
  if (y < r.top || y > r.bottom) {
    if (y + 1 < rows) s.cursorDown(1);
  } else if (y == r.bottom && x >= r.left && x <= r.right) {
    s.images.change_counter++;
    const bool full_width = r.left == 0 && r.right == cols - 1;
    if (r.top == 0 && full_width && (!s.no_scrollback || r.bottom == 0)) {
      scrollWithPlacements(-1, false, [&] { result = s.cursorScrollAbove(); });
    } else if (full_width) {
      scrollWithPlacements(-1, true, [&] { s.scrollRegionUpOne(static_cast<uint16_t>(r.bottom - r.top)); });
    } else {
      result = scrollUp(1);
    }
  } else if (y < r.bottom) {
    s.cursorDown(1);
  }
  if (s.cursor.semantic_content != 0) {
    if (s.cursor.semantic_flag) {
      s.cursor.semantic_content = 0;
      s.cursor.semantic_flag = false;
    } else {
      s.cursor.row().setSemanticPrompt(2);
    }
  }
  return result;
}

}  // namespace corvath
