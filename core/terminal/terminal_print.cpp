// Printing text into the active screen and the index (line feed) operation with the scrolls it
// performs at the bottom margin.

#include <algorithm>
#include <array>

#include "core/support/log.h"
#include "core/terminal/page/page_error_log.h"
#include "core/terminal/page/cell_fill.h"
#include "core/terminal/page/page_grapheme.h"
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

// The code points of the cluster in the cell at `prev` of the cursor's row (`prev` stepped back to
// a wide cell's start), into `cluster`: how many, 0 when there is no cell or it holds no text to join.
inline unsigned clusterAt(Screen& s, const Cell* cells, int& prev, uint32_t (&cluster)[1 + max_grapheme_extra]) {
  if (prev >= 0 && cells[prev].wide() == Cell::Wide::spacer_tail) prev--;
  if (prev < 0) return 0;
  const Cell& base = cells[prev];
  if (backgroundOnly(base) || base.codepoint() == 0) return 0;
  unsigned n = 0;
  cluster[n++] = base.codepoint();
  if (auto extra = s.cursor.page().lookupGrapheme(base)) {
    for (uint32_t cp : *extra) cluster[n++] = cp;
  }
  return n;
}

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

PageError Terminal::wrapBeforeWide(uint16_t r_limit) {
  Screen& s = screen();
  if (r_limit == cols) {
    s.cursor.row().setWrap(true);
    printCell(0, Cell::Wide::spacer_head);
  } else {
    printCell(0, Cell::Wide::narrow);
  }
  return printWrap();
}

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
  uint32_t cluster[1 + max_grapheme_extra];
  const unsigned n = clusterAt(s, cells, prev, cluster);
  if (n == 0 || !unicode::continuesCluster(cluster, n, c)) return false;
  const Cell& base = cells[prev];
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

// Whether print, with clustering, joins `c` to the cell before the cursor (past column 0, no wrap
// pending, wraparound on): the test clusterJoin makes.
bool Terminal::joinsCellBefore(uint32_t c) {
  Screen& s = screen();
  const Cell* cells = s.cursor.rowCells();
  int prev = s.cursor.x - 1;
  uint32_t cluster[1 + max_grapheme_extra];
  const unsigned n = clusterAt(s, cells, prev, cluster);
  return n != 0 && unicode::continuesCluster(cluster, n, c);
}

namespace {

// A code point that, with clustering, print either joins to the cluster before the cursor without
// moving the cursor or drops: a mark that keeps no width inside a cluster (not a variation
// selector, which may change the cluster's width).
bool plainMark(uint32_t c) {
  if (c <= 0xFF || c == 0xFE0E || c == 0xFE0F) return false;
  const unicode::Properties p = unicode::properties(c);
  return p.width() == 0 && p.zeroWidthInCluster();
}

}  // namespace

// A run of plain marks with clustering, where the run writer has no character of its own to join
// them to (at the start of a slice, or after a pending wrap): print would rebuild the cluster
// before the cursor and replay the break machine over it for each mark. They join the same cell,
// so the cell and the machine's state are found once and the marks appended together, exactly as
// print stores them one at a time. Returns the code points taken; none leaves the first to print.
uint32_t Terminal::joinMarks(std::span<const uint32_t> cps, PageError& err) {
  if (cps.size() < 2 || !plainMark(cps[0]) || !plainMark(cps[1])) return 0;
  Screen& s = screen();
  const uint16_t x = s.cursor.x;
  if (x == 0) return 0;
  Cell* cells = s.cursor.rowCells();
  // The cell clusterJoin joins, wraparound being on (printSlice runs only with it).
  int prev = s.cursor.pending_wrap ? x : x - 1;
  if (prev >= 0 && cells[prev].wide() == Cell::Wide::spacer_tail) prev--;
  if (prev < 0) return 0;
  Cell& base = cells[prev];
  if (backgroundOnly(base) || base.codepoint() == 0) return 0;
  unicode::GraphemeClass last = unicode::properties(base.codepoint()).graphemeClass();
  uint8_t state = 0;
  size_t stored = 0;
  if (auto extra = s.cursor.page().lookupGrapheme(base)) {
    for (uint32_t cp : *extra) {
      const unicode::GraphemeClass gc = unicode::properties(cp).graphemeClass();
      state = unicode::graphemeBreak(last, state, gc).state;
      last = gc;
    }
    stored = extra->size();
  }
  uint32_t add[max_grapheme_extra];
  unsigned n_add = 0;
  uint32_t taken = 0;
  for (; taken < cps.size() && plainMark(cps[taken]); ++taken) {
    const unicode::GraphemeClass gc = unicode::properties(cps[taken]).graphemeClass();
    const unicode::BreakStep step = unicode::graphemeBreak(last, state, gc);
    if (step.breaks) break;
    // A full cluster drops the mark, and the machine goes on from what it stored.
    if (stored + n_add < max_grapheme_extra) {
      add[n_add++] = cps[taken];
      last = gc;
      state = step.state;
    }
  }
  if (taken == 0) return 0;
  s.cursor.row().setDirty(true);
  if (n_add != 0) err = s.appendGraphemes(base, {add, n_add});
  return taken;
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
    if (PageError e = wrapBeforeWide(r_limit); e != PageError::none) return e;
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

// A cell holding the cursor's pen, ready for a code point.
Cell penCell(const Screen& s) {
  Cell c;
  c.setStyleId(s.cursor.style_id);
  c.setProtected(s.cursor.protected_);
  c.setSemanticContent(s.cursor.semantic_content);
  return c;
}

// Whether the run writers may overwrite a cell in place: text and background-only cells can be; a
// cluster, a wide half or a link needs the full path.
bool canTake(const Cell& c) {
  return c.tag() != Cell::Tag::codepoint_grapheme && c.wide() == Cell::Wide::narrow && !c.hyperlink();
}

// Moves a cell about to be overwritten from its pen reference to the cursor pen's.
void swapStyle(Page& page, const Cell& c, uint16_t sid) {
  const uint16_t old = c.styleId();
  if (old == sid) return;
  if (old != 0) page.styles.release(page.memory, old);
  if (sid != 0) page.styles.use(page.memory, sid);
}

bool takeCell(Page& page, const Cell& c, uint16_t sid) {
  if (!canTake(c)) return false;
  swapStyle(page, c, sid);
  return true;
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
  const Cell proto = penCell(s);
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
    if (table == nullptr && sizeof(T) == 1) {
      fillAsciiCells(out, reinterpret_cast<const uint8_t*>(data), fill, proto);
      k = fill;
    } else if (table == nullptr) {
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
    if (!blank && !takeCell(page, c, sid)) break;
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

// Inlined into its one caller, the printing of every line of plain text.
[[gnu::always_inline]] inline uint32_t Terminal::printAsciiChunk(std::span<const uint8_t> bytes,
                                                                 const uint16_t* table) {
  Screen& s = screen();
  const uint16_t r_limit = rightLimit();
  const uint32_t k = writeNarrow(s, bytes.data(), bytes.size(), table, r_limit);
  if (k == 0) return 0;
  previous_char = bytes[k - 1];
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

namespace {

// One run of text along the cursor's row (see Terminal::printTextRun).
struct TextRun {
  TextRun(Screen& screen, const uint16_t* table, uint16_t r_limit, bool wide_text)
      : s(screen),
        page(screen.cursor.page()),
        row(screen.cursor.row()),
        cells(page.cells(row)),
        table(table),
        r_limit(r_limit),
        sid(screen.cursor.style_id),
        wide_end(wide_text ? kitty_placeholder : 0x100),
        link_room(linkRoom(screen)),
        proto(penCell(screen)),
        x(screen.cursor.x) {
    // storeNewCluster reads four: the rest stays unset.
    std::fill_n(extra, 4, 0u);
  }

  Screen& s;
  Page& page;
  Row& row;
  Cell* cells;
  const uint16_t* table;
  uint16_t r_limit;
  uint16_t sid;
  // Code points from here up are left to print: all above Latin-1 outside Unicode sets, else the
  // kitty placeholder and what lies beyond it (private use, rare).
  uint32_t wide_end;
  size_t link_room;
  Cell proto;
  unsigned x;

  // The last character written: its column, its index in the run's code points (kept with a
  // table only: without one its cell holds the same code point), and the code points its cluster
  // is to get, appended when the next character starts (one store per
  // cluster).
  int base_x = -1;
  size_t last_base = 0;
  // Set when the run stopped at a wide character (one that joins nothing) with only the last
  // column left.
  bool wide_at_edge = false;
  // With clustering, set when the first code point (above Latin-1, past column 0) joins nothing
  // before the cursor: the run may start with it, as print writes it as a character of its own.
  bool first_alone = false;
  uint32_t extra[max_grapheme_extra];
  unsigned n_extra = 0;

  // Stores what the page has room for of the `pending` code points of the cluster at column
  // `base`, keeping the rest; true when all of it is stored.
  bool flush(int base, unsigned& pending) {
    if (pending <= 4 && page.storeNewCluster(row, cells[base], extra, pending)) {
      pending = 0;
      return true;
    }
    const size_t done = page.appendGraphemes(row, cells[base], {extra, pending});
    std::copy(extra + done, extra + pending, extra);
    pending -= static_cast<unsigned>(done);
    return pending == 0;
  }

  // Writes a cell of the run: in a blank row without a link to give (kPlain) straight, otherwise
  // taking over the cell's pen reference and giving it the link.
  template <bool kPlain>
  void put(Cell& at, Cell value) {
    if constexpr (!kPlain) {
      if (!row.blank()) swapStyle(page, at, sid);
    }
    at = value;
    if constexpr (!kPlain) {
      if (s.cursor.hyperlink_id != 0) {
        link(s, page, row, at);
        link_room--;
      }
    }
  }

  // Whether `n` cells from `at` can be written: unless kPlain, the link map has room and the
  // cells can be overwritten in place.
  template <bool kPlain>
  bool takes(unsigned at, unsigned n) const {
    if constexpr (!kPlain) {
      if (s.cursor.hyperlink_id != 0 && link_room < n) return false;
      if (!row.blank()) {
        for (unsigned k = 0; k < n; k++) {
          if (!canTake(cells[at + k])) return false;
        }
      }
    }
    return true;
  }

  // Takes code points while they are characters that fit or extend the cluster of the last one;
  // returns how many. Instantiated per mode (clustering, a blank row without a link to give, a
  // translation table) so that the loop carries only what the mode needs; the hot state lives in
  // locals, written back at the end.
  template <bool kClustering, bool kPlain, bool kTable>
  [[gnu::noinline]] size_t write(std::span<const uint32_t> cps) {
    const uint32_t* const in = cps.data();
    const uint32_t* const in_end = in + cps.size();
    Cell* const row_cells = cells;
    const unsigned limit = r_limit;
    // Members read once: the cell and cluster stores below could otherwise alias them.
    // Without clustering or a table the set is a Unicode one, so wide text is always taken (see
    // printSlice): a constant the loop compares with directly.
    const uint32_t end = !kClustering && !kTable ? kitty_placeholder : wide_end;
    const uint16_t* const tbl = table;
    const bool alone = first_alone && limit != 1;
    const uint64_t pen = proto.raw;
    const uint64_t tail = pen | uint64_t{static_cast<uint8_t>(Cell::Wide::spacer_tail)} << 42;
    unsigned at = x;
    int base = base_x;
    size_t last = last_base;
    unsigned pending = n_extra;
    // The cluster state of the last character, worked out when a code point may join it: with
    // clustering the break machine's class and state after what it stored and the properties of
    // its last stored code point; without, its grapheme class (variation selectors apply to
    // pictographs only).
    bool known = false;
    unicode::GraphemeClass gc_last = unicode::gc_other;
    uint8_t gc_state = 0;
    unicode::Properties last_props;
    auto learn = [&] {
      last_props = unicode::properties(row_cells[base].codepoint());
      gc_last = last_props.graphemeClass();
      gc_state = 0;
      known = true;
    };
    const uint32_t* p = in;
    for (; p != in_end; ++p) {
      const uint32_t c = *p;
      // Below U+0010 and from wide_end up: left to print.
      if (c - 0x10 >= end - 0x10) break;
      // A table only translates sets without code points above Latin-1.
      const uint32_t v = kTable && c <= 0xFF ? tbl[c] : c;
      unsigned width = 1;
      if constexpr (!kClustering) {
        // Latin-1 is one cell wide (print looks nothing up for it): it is looked up 0x100 higher,
        // in Latin Extended-A and -B, all one cell wide, which keeps the kind of text off the
        // branches, where mixed text mispredicts them. Widths are 0, 1 or 2 (unicode_test checks
        // both).
        width = unicode::properties(c + (static_cast<uint32_t>(c <= 0xFF) << 8)).width();
        if (width == 0) {
          // Without clustering a zero-width code point joins the character before it; without
          // one of this run before it, the cell before the cursor, which print finds.
          if (base < 0) break;
          // (Rare enough to look the character up each time: the loop keeps no state for it.)
          if ((c == 0xFE0E || c == 0xFE0F) && unicode::properties(row_cells[base].codepoint()).graphemeClass() !=
                                                   unicode::gc_extended_pictographic) {
            continue;
          }
          if (pending < max_grapheme_extra) extra[pending++] = c;
          continue;
        }
      } else if (c <= 0xFF) {
        // Latin-1 is one cell wide and never joins (print looks nothing up for it).
      } else {
        const unicode::Properties p = unicode::properties(c);
        width = std::min<unsigned>(p.width(), 2);
        if (base < 0 || limit == 1) {
          // Without a character of this run before it, it may join the cell before the cursor,
          // unless printTextRun found it does not. (Print only joins with the cursor past column
          // 0: in a single column, never.)
          // (Without one of this run before it, a code point is the run's first.)
          if (width == 0 || (at != 0 && !alone)) break;
        } else {
          if (!known) learn();
          const unicode::BreakStep step = unicode::graphemeBreak(gc_last, gc_state, p.graphemeClass());
          if (!step.breaks) {
            // Joins the cluster, with the width changes print makes.
            if ((c == 0xFE0E || c == 0xFE0F) && !last_props.emojiPresentationBase()) continue;
            Cell& b = row_cells[base];
            if (c == 0xFE0F || !p.zeroWidthInCluster()) {
              if (b.wide() != Cell::Wide::wide) {
                // A narrow character turns wide: its spacer tail goes where the cursor is. At the
                // edge of the row print moves it to the next row.
                if (at == limit || !takes<kPlain>(at, 1)) break;
                b.setWide(Cell::Wide::wide);
                put<kPlain>(row_cells[at], Cell{tail});
                at++;
              }
            } else if (c == 0xFE0E && b.wide() == Cell::Wide::wide) {
              break;  // turns narrow: the cursor moves back, left to print
            }
            // A full cluster keeps what it has, and the machine goes on from what it stored.
            if (pending < max_grapheme_extra) {
              extra[pending++] = c;
              gc_last = p.graphemeClass();
              gc_state = step.state;
              last_props = p;
            }
            continue;
          }
          if (width == 0) continue;  // a zero-width code point that joins nothing is dropped
        }
      }
      // A new character of `width` cells.
      if (at + width > limit) {
        wide_at_edge = at + 1 == limit;
        break;
      }
      if (!takes<kPlain>(at, width)) break;
      if (pending != 0 && !flush(base, pending)) break;
      // The pen's cell holds no code point: or-ing one in sets it.
      const uint64_t head = pen | uint64_t{v} << 2 | uint64_t{width - 1} << 42;
      put<kPlain>(row_cells[at], Cell{head});
      if constexpr (kPlain) {
        // The last cell of the character gets its tail, or the head again: no branch on width.
        row_cells[at + width - 1] = Cell{width == 2 ? tail : head};
      } else if (width == 2) {
        put<kPlain>(row_cells[at + 1], Cell{tail});
      }
      base = static_cast<int>(at);
      // The last character's index only differs from its cell's code point with a table.
      if constexpr (kTable) last = static_cast<size_t>(p - in);
      if constexpr (kClustering) known = false;
      at += width;
    }
    x = at;
    base_x = base;
    last_base = last;
    n_extra = pending;
    return static_cast<size_t>(p - in);
  }
};

}  // namespace

uint32_t Terminal::printTextRun(std::span<const uint32_t> cps, const uint16_t* table, bool wide_text,
                                PageError& err, bool& wide_at_edge) {
  Screen& s = screen();
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  const uint16_t x0 = s.cursor.x;
  const bool blank = row.blank();
  TextRun run(s, table, rightLimit(), wide_text);
  // A row already written to is often empty from the cursor on (a line being written in slices):
  // cells that hold nothing at all, as far as the run can reach (two per code point at most), are
  // written as a blank row's are, their pen references taken in one go.
  bool empty_ahead = false;
  if (!blank && table == nullptr && s.cursor.hyperlink_id == 0) {
    const size_t reach = std::min<size_t>(run.r_limit > x0 ? run.r_limit - x0 : 0, 2 * cps.size());
    uint64_t any = 0;
    for (size_t k = 0; k < reach; ++k) any |= run.cells[x0 + k].raw;
    empty_ahead = any == 0;
  }
  const bool fresh = blank || empty_ahead;
  const bool plain = fresh && s.cursor.hyperlink_id == 0;
  size_t i;
  const bool clustering = modes.get(Mode::grapheme_clustering);
  // Text that does not start with ASCII (which the stream prints from its bytes) starts a run past
  // column 0: unless its first character joins the cell before, the run takes it, and the rest.
  if (clustering && x0 != 0 && !cps.empty() && cps[0] > 0xFF && !s.cursor.pending_wrap) {
    run.first_alone = !joinsCellBefore(cps[0]);
  }
  if (table != nullptr) {
    // Translated sets are rare: the general writer, which also serves blank rows.
    i = clustering ? run.write<true, false, true>(cps) : run.write<false, false, true>(cps);
  } else if (clustering) {
    i = plain ? run.write<true, true, false>(cps) : run.write<true, false, false>(cps);
  } else {
    i = plain ? run.write<false, true, false>(cps) : run.write<false, false, false>(cps);
  }
  const uint16_t sid = s.cursor.style_id;
  if (run.x != x0) {
    if (fresh && sid != 0) page.styles.use(page.memory, sid, static_cast<uint16_t>(run.x - x0));
    row.setDirty(true);
    row.setBlank(false);
    if (sid != 0) row.setStyled(true);
    previous_char = table != nullptr ? cps[run.last_base] : run.cells[run.base_x].codepoint();
    advanceAfterRun(static_cast<uint16_t>(run.x - x0), run.r_limit);
  }
  // What the page had no room for goes through the screen, which grows the page.
  if (run.n_extra != 0 && !run.flush(run.base_x, run.n_extra)) {
    err = s.appendGraphemes(s.cursor.rowCells()[run.base_x], {run.extra, run.n_extra});
  }
  wide_at_edge = run.wide_at_edge;
  return static_cast<uint32_t>(i);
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
  const uint8_t set = s.charset.charsets[s.charset.gl & 3];
  const uint16_t* table = translationFor(set);
  // Runs take code points above U+00FF only in Unicode sets, and, with clustering, not beside a
  // left margin (which the cell before it could join across).
  const bool wide_text = (set == CharsetState::utf8 || set == CharsetState::ascii) &&
                         (!modes.get(Mode::grapheme_clustering) || scrolling_region.left == 0);
  const bool clustering = modes.get(Mode::grapheme_clustering);
  size_t i = 0;
  while (i < cps.size()) {
    const uint32_t c = cps[i];
    if (s.cursor.pending_wrap) {
      // After a pending wrap a code point may still join the last cell (any above Latin-1 with
      // clustering, a zero-width one without): print decides. Any other wraps first, as print
      // would, and the run goes on in the next row.
      if (c > 0xFF && (clustering || unicode::properties(c).width() == 0)) {
        if (clustering) {
          PageError err = PageError::none;
          if (const uint32_t n = joinMarks(cps.subspan(i), err); n != 0) {
            if (err != PageError::none) return err;
            i += n;
            continue;
          }
        }
        if (PageError e = print(c); e != PageError::none) return e;
        i++;
        continue;
      }
      if (PageError e = printWrap(); e != PageError::none) return e;
    }
    PageError err = PageError::none;
    bool wide_at_edge = false;
    const uint32_t k = printTextRun(cps.subspan(i), table, wide_text, err, wide_at_edge);
    if (err != PageError::none) return err;
    i += k;
    // A wide character in the last column goes to the next row, leaving a spacer head behind as
    // print does, and the run goes on there.
    const uint16_t r_limit = rightLimit();
    if (wide_at_edge && !s.cursor.pending_wrap && r_limit - scrolling_region.left > 1) {
      if (PageError e = wrapBeforeWide(r_limit); e != PageError::none) return e;
      continue;
    }
    if (k == 0) {
      if (clustering) {
        if (const uint32_t n = joinMarks(cps.subspan(i), err); n != 0) {
          if (err != PageError::none) return err;
          i += n;
          continue;
        }
      }
      // A cell that needs the full path.
      if (PageError e = print(c); e != PageError::none) return e;
      i++;
    }
  }
  return PageError::none;
}

std::optional<std::vector<ImageStorage::Repin>> Terminal::placementsBeforeScroll(
    int32_t delta, bool region_only) {
  Screen& s = screen();
  return s.images.adjustForScroll(s.pages, imageGrid(), delta, region_only);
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
