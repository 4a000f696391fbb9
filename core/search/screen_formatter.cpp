/*
 * Turns a range of screen pages into bytes and, on request, keeps one cell coordinate per byte
 * written. The public entry turns allocation failure into false and hands over to formatScreen,
 * which writes the content first and the VT extras second, because the cursor sequences have to
 * act after the text has been replayed. State that crosses a page boundary travels in the carry
 * that one PageFormatter call returns and the next receives. In the cell map, coordinates grow per
 * byte and node starts per run of bytes from one page, so a node must be noted before its
 * coordinates are appended.
 */
#include "core/search/screen_formatter.h"

#include <new>
#include <string>

#include "core/terminal/vt/encode.h"

namespace corvath::search {

std::optional<Pin> CellMap::pin(uint64_t i) const {
  if (i >= coordinates.size() || node_starts.empty() || node_starts.front().first_index > i)
    return std::nullopt;
  size_t lo = 0, hi = node_starts.size();
  // Keeps node_starts[lo].first_index <= i, with hi past the last candidate. When a page wrote no
  // bytes, two entries share an index, and <= picks the later one: with starts {0, A} and {0, B},
  // i = 0 gives B.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (node_starts[mid].first_index <= i)
      lo = mid;
    else
      hi = mid;
  }
  const CellCoordinate& c = coordinates[i];
  return Pin{node_starts[lo].node, static_cast<uint16_t>(c.row), c.column, false};
}

namespace {

void noteNode(CellMap& map, PageList::Node* node) {
  if (map.node_starts.empty() || map.node_starts.back().node != node)
    map.node_starts.push_back({map.coordinates.size(), node});
}

// The end pin moved past a spacer head onto the wide character it stands for.
Pin pastSpacerHead(const Pin& end) {
  const Page& page = end.node->data;
  // A spacer head normally sits in the last column, so with 5 columns and x = 4 this fails and the
  // next row's column 0 is taken, or the first row of the next page that has rows.
  if (end.x + 1 < page.cols) return Pin{end.node, end.y, static_cast<uint16_t>(end.x + 1), false};
  if (end.y + 1 < page.rows) return Pin{end.node, static_cast<uint16_t>(end.y + 1), 0, false};
  for (PageList::Node* n = end.node->next; n != nullptr; n = n->next)
    if (n->data.rows > 0) return Pin{n, 0, 0, false};
  return end;
}

bool writeContent(const ScreenFormatter::Options& o, Writer& sink) {
  Screen& screen = *o.screen;
  PageList& pages = screen.pages;
  Pin start, end;
  bool rect = false;
  if (o.selection) {
    start = o.selection->topLeft(pages);
    end = o.selection->bottomRight(pages);
    rect = o.selection->rectangle;
  } else {
    start = Pin{pages.first(), 0, 0, false};
    PageList::Node* last = pages.last();
    end = Pin{last, static_cast<uint16_t>(last->data.rows ? last->data.rows - 1 : 0),
              static_cast<uint16_t>(last->data.cols ? last->data.cols - 1 : 0), false};
  }
  if (start.node == nullptr || end.node == nullptr) return true;
  // The bounds are tested before cellRef() because it reads the cell. Rectangles keep their end,
  // as moving it would change the right edge of each row.
  if (o.unwrap && !rect && end.y < end.node->data.rows && end.x < end.node->data.cols &&
      end.cellRef().wide() == Cell::Wide::spacer_head)
    end = pastSpacerHead(end);

  PageIterator it;
  // Iteration starts at column 0; the real start column is applied below, on the first page only
  // unless the selection is a rectangle.
  it.row = Pin{start.node, start.y, 0, false};
  it.limit_pin = end;
  std::optional<PageFormatter::Carry> carry;
  while (std::optional<PageIterator::Chunk> chunk = it.next()) {
    // Chunk ends are exclusive and end_row is inclusive, so an empty chunk would make end - 1
    // wrong.
    if (chunk->end <= chunk->start) continue;
    const Page& page = chunk->node->restorePage();
    if (o.cell_map) noteNode(*o.cell_map, chunk->node);
    PageFormatter::Options po;
    po.page = &page;
    po.codepoint_map = o.codepoint_map;
    po.palette = o.palette;
    po.background = o.background;
    po.foreground = o.foreground;
    po.format = o.format;
    po.unwrap = o.unwrap;
    po.trim = o.trim;
    po.cell_map = o.cell_map ? &o.cell_map->coordinates : nullptr;
    po.map_base = o.cell_map ? o.cell_map->coordinates.size() : 0;
    po.carry_in = carry;
    po.start_column = (chunk->node == start.node || rect) ? start.x : 0;
    po.start_row = chunk->start;
    if (chunk->node == end.node || rect) po.end_column = end.x;
    po.end_row = static_cast<uint16_t>(chunk->end - 1);
    po.rectangle = rect;
    carry = PageFormatter::format(po, sink);
    if (!carry) return false;
  }

  // Blank rows owed at the end are kept in VT output only, so that the text keeps its height.
  const uint64_t pending = carry ? carry->pending_newlines : 0;
  if (o.format == Format::vt && !o.trim && pending >= 2) {
    // One pending newline closes the last written row and is dropped. Five pending newlines thus
    // give four "\r\n" pairs.
    const uint64_t n = pending - 1;
    std::string pairs;
    for (uint64_t k = 0; k < n; ++k) pairs += "\r\n";
    if (o.cell_map) {
      CellMap& map = *o.cell_map;
      for (uint64_t k = 0; k < n; ++k) {
        // The first pair ends the row of the last written cell, so both its bytes map there.
        if (k == 0 && !map.coordinates.empty()) {
          map.coordinates.insert(map.coordinates.end(), 2, map.coordinates.back());
          continue;
        }
        // The row n - k rows above the end row.
        Pin p = end;
        // Walks up across pages. With end.y = 1 and up = 3, two steps are used reaching the last
        // row of the previous page, and the remaining one goes to the row above it.
        uint64_t up = n - k;
        bool found = true;
        while (up > 0) {
          if (p.y >= up) {
            p.y = static_cast<uint16_t>(p.y - up);
            up = 0;
          } else {
            up -= uint64_t{p.y} + 1;
            PageList::Node* prev = p.node->prev;
            while (prev != nullptr && prev->data.rows == 0) prev = prev->prev;
            if (prev == nullptr) {
              found = false;
              break;
            }
            p = Pin{prev, static_cast<uint16_t>(prev->data.rows - 1), p.x, false};
          }
        }
        if (!found) p = start;
        // k is 0 here only when nothing was mapped before; the end column is then clamped to the
        // width of the page found.
        const uint16_t col =
            k == 0 ? std::min<uint16_t>(end.x, static_cast<uint16_t>(p.node->data.cols - 1)) : 0;
        noteNode(map, p.node);
        map.coordinates.insert(map.coordinates.end(), 2, CellCoordinate{col, p.y});
      }
    }
    if (!sink.write(pairs)) return false;
  }
  return true;
}

bool writeExtras(const ScreenFormatter::Options& o, Writer& sink) {
  const Screen& screen = *o.screen;
  const Cursor& cursor = screen.cursor;
  const VtExtras& ex = o.extras;
  std::string out;
  StringWriter w(out);
  if (ex.flags & VtExtras::cursor_position) {
    const uint16_t edge = ex.last_column ? *ex.last_column
                                         : static_cast<uint16_t>(screen.pages.cols() - 1);
    // Makes a coordinate relative to the origin and 1-based, clamped at 1: row 2 with origin 1
    // gives 2, with origin 9 gives 1.
    auto rel = [](uint16_t v, uint16_t origin) {
      return static_cast<uint16_t>((v > origin ? v - origin : 0) + 1);
    };
    // Moving the cursor cannot set a pending wrap; printing in the last column does. The cell
    // under the cursor is therefore written again, starting one column earlier for a wide
    // character.
    if (cursor.pending_wrap && cursor.x == edge && cursor.page_pin != nullptr) {
      const Cell& under = cursor.cell();
      const bool tail = under.wide() == Cell::Wide::spacer_tail;
      const uint16_t col = tail && edge > 0 ? static_cast<uint16_t>(edge - 1) : edge;
      if (!encodeCursorPosition(w, rel(cursor.y, ex.origin_y), rel(col, ex.origin_x)))
        return false;
      if (tail || under.hasText()) {
        PageFormatter::Options po;
        po.page = &cursor.page();
        po.format = o.format;
        po.unwrap = o.unwrap;
        po.trim = o.trim;
        po.start_column = cursor.page_pin->x;
        po.end_column = cursor.page_pin->x;
        po.start_row = cursor.page_pin->y;
        po.end_row = cursor.page_pin->y;
        if (!PageFormatter::format(po, w)) return false;
      } else {
        // The space triggers the pending wrap, ESC 7 saves it, CSI X erases the space and ESC 8
        // restores the wrap. The literal is split because "\x1b7" would be read as one longer hex
        // escape.
        out += " \x1b" "7\x1b[X\x1b" "8";
      }
    } else {
      if (!encodeCursorPosition(w, rel(cursor.y, ex.origin_y), rel(cursor.x, ex.origin_x)))
        return false;
    }
  }
  // Pen, link and protection come after the cell rewrite above, so that they do not apply to that
  // cell.
  if (ex.flags & VtExtras::cursor_style) (void)writeVtStyle(cursor.style, nullptr, w);
  if ((ex.flags & VtExtras::cursor_hyperlink) && cursor.hyperlink) {
    const Hyperlink& h = *cursor.hyperlink;
    out += "\x1b]8;";
    if (!h.implicit) out += "id=" + h.explicit_id;
    out += ";" + h.uri + "\x1b\\";
  }
  if ((ex.flags & VtExtras::protection) && cursor.protected_) out += "\x1b[1\"q";
  if (ex.flags & VtExtras::kitty_keyboard) {
    const uint8_t flags = screen.kitty_keyboard[screen.kitty_keyboard_index & 7] & 0x1F;
    if (flags != 0) out += "\x1b[=" + std::to_string(flags) + ";1u";
  }
  if (ex.flags & VtExtras::charsets) {
    static constexpr char kSlot[] = {'(', ')', '*', '+'};
    static constexpr char kFinal[] = {0, 'B', 'A', '0'};
    // Slots 0 to 3 are G0 to G3; slot 1 with set 3 gives ESC ) 0. Sets above 3 would index past
    // kFinal.
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t set = screen.charset.charsets[i];
      if (set == CharsetState::utf8 || set > 3) continue;
      out += '\x1b';
      out += kSlot[i];
      out += kFinal[set];
    }
    switch (screen.charset.gl) {
      case 1: out += '\x0e'; break;
      case 2: out += "\x1bn"; break;
      case 3: out += "\x1bo"; break;
      default: break;
    }
    switch (screen.charset.gr) {
      case 1: out += "\x1b~"; break;
      case 3: out += "\x1b|"; break;
      default: break;
    }
  }
  return out.empty() || sink.write(out);
}

bool formatScreen(const ScreenFormatter::Options& o, Writer& sink) {
  if (o.content && !writeContent(o, sink)) return false;
  if (o.format != Format::vt || o.extras.flags == 0) return true;
  if (!writeExtras(o, sink)) return false;
  if (o.cell_map) {
    // A second pass into a counter finds how many bytes the extras took. Clearing content leaves
    // only the extras, and clearing cell_map stops the recursion.
    ScreenFormatter::Options again = o;
    again.content = false;
    again.cell_map = nullptr;
    CountingWriter counter;
    if (!ScreenFormatter::format(again, counter)) return false;
    CellMap& map = *o.cell_map;
    // With no content there is no last cell to point at, so the extras map to the first page's top
    // left cell.
    if (map.coordinates.empty()) {
      noteNode(map, o.screen->pages.first());
      map.coordinates.insert(map.coordinates.end(), counter.count, CellCoordinate{});
    } else {
      map.coordinates.insert(map.coordinates.end(), counter.count, map.coordinates.back());
    }
  }
  return true;
}

}  // namespace

bool ScreenFormatter::format(const Options& options, Writer& sink) {
  try {
    return formatScreen(options, sink);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace corvath::search
