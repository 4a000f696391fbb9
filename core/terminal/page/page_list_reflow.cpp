// Reflow: every row of the list, history included, rewritten into new pages of a new width.
// Soft-wrapped rows are joined into one logical line and split again; trailing empty cells of a
// line are dropped so they do not wrap; cells keep their styles, graphemes and hyperlinks; tracked
// pins follow the cell they stood on.
//
// The old nodes are consumed in order: at every moment the list holds the destination pages
// written so far, and the old nodes not yet read hang off the local chain being walked.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/support/log.h"
#include "core/terminal/page/page_list.h"
#include "core/support/panic.h"

namespace corvath {

namespace {

std::optional<PageList::Adjustment> adjustmentFor(PageError e) {
  switch (e) {
    case PageError::StyleSetOutOfMemory: return PageList::Adjustment::styles;
    case PageError::GraphemeMapOutOfMemory:
    case PageError::GraphemeAllocOutOfMemory: return PageList::Adjustment::grapheme_bytes;
    case PageError::StringAllocOutOfMemory:
    case PageError::StringsOutOfMemory: return PageList::Adjustment::string_bytes;
    case PageError::HyperlinkSetOutOfMemory: return PageList::Adjustment::hyperlink_bytes;
    case PageError::HyperlinkMapOutOfMemory: return PageList::Adjustment::hyperlink_cells;
    default: return std::nullopt;
  }
}

bool holdsSomething(const Cell& c) {
  return c.codepoint() != 0 || c.tag() == Cell::Tag::bg_color_palette ||
         c.tag() == Cell::Tag::bg_color_rgb || c.wide() != Cell::Wide::narrow;
}

// The capacity of destination pages for rows coming from `src`.
Page::Capacity destinationCapacity(const Page& src, uint16_t W, uint16_t fallback_rows) {
  if (auto c = Page::Capacity::adjust(src.capacity, W)) return *c;
  Page::Capacity c = src.capacity;
  c.cols = W;
  c.rows = std::min(src.rows, fallback_rows);
  if (c.rows == 0) c.rows = 1;
  return c;
}

}  // namespace

// The write position in the destination pages (always in the list's last node).
struct ReflowCursor {
  enum class Write : uint8_t { done, again, out_of_memory };

  ReflowCursor(PageList& l, uint16_t w) : list(l), W(w) {}

  PageList& list;
  PageList::Node* node = nullptr;
  uint16_t W;
  uint16_t x = 0;
  uint16_t y = 0;
  bool pending_wrap = false;
  uint64_t written_rows = 1;
  uint64_t blank_lines = 0;
  Page::Capacity cap;
  // One remembered style: (source page, source id) -> destination id; cleared with the page.
  const uint8_t* style_src = nullptr;
  uint16_t style_src_id = 0;
  uint16_t style_dst_id = 0;

  Page& page() { return node->data; }
  Row& row() { return node->data.row(y); }
  Cell& cell() { return node->data.cells(row())[x]; }

  [[nodiscard]] bool newPage() {
    PageList::Node* n = list.makeNode(cap, 1);
    if (n == nullptr) return false;
    list.appendNode(n);
    node = n;
    x = 0;
    y = 0;
    pending_wrap = false;
    style_src = nullptr;
    return true;
  }

  [[nodiscard]] bool nextRow() {
    if (y + 1 >= page().capacity.rows) {
      if (!newPage()) return false;
    } else {
      ++page().rows;
      ++y;
    }
    x = 0;
    pending_wrap = false;
    ++written_rows;
    return true;
  }

  [[nodiscard]] bool writeOwedLines() {
    for (; blank_lines > 0; --blank_lines)
      if (!nextRow()) return false;
    return true;
  }

  // Replaces the destination page by a larger copy; the position stays on the same row and column.
  PageError grow(std::optional<PageList::Adjustment> adj) {
    PageList::NodeResult r = list.increaseCapacity(node, adj);
    if (r.error != PageError::none) return r.error;
    node = r.node;
    style_src = nullptr;
    return PageError::none;
  }

  // The row being written goes to a fresh page of its own, where its stores have room again.
  [[nodiscard]] bool moveRowToNewPage() {
    PageList::Node* old = node;
    const uint16_t oy = y, ox = x;
    const bool pw = pending_wrap;
    if (!newPage()) return false;
    node = list.cloneRowWithCapacity(node, 0, old->data, oy);
    for (Pin* p : list.tracked_) {
      if (p->node != old || p->y != oy) continue;
      p->node = node;
      p->y = 0;
    }
    Page& op = old->data;
    Row& r = op.row(oy);
    Cell* cells = op.cells(r);
    if (r.managedMemory()) op.clearManagedMemory(r, cells, op.cols, true);
    r.setKittyVirtualPlaceholder(false);
    std::memset(static_cast<void*>(cells), 0, size_t{op.cols} * 8);
    r.setDirty(true);
    r.setBlank(true);
    --op.rows;  // oy > 0, so the old page keeps rows
    x = ox;
    pending_wrap = pw;
    return true;
  }

  // The page cannot grow: move the row and write the cell again, or, on a page's first row, keep
  // the cell without the data that did not fit.
  Write outOfSpace() {
    if (y > 0) {
      // Whatever this cell already stored goes with the partial write; it is written again.
      Cell& c = cell();
      page().clearManagedMemory(row(), &c, 1, false);
      c.setStyleId(0);
      c.setHyperlink(false);
      if (c.tag() == Cell::Tag::codepoint_grapheme) c.setTag(Cell::Tag::codepoint);
      return moveRowToNewPage() ? Write::again : Write::out_of_memory;
    }
    log::warn("page_list", "reflowRow OutOfSpace on first row, discarding cell managed memory");
    return Write::done;
  }

  // Writes a cell that fits at the position, with its managed memory copied into this page.
  Write writeCell(const Page& src, const Cell& s) {
    Cell d = s;
    d.setStyleId(0);
    d.setHyperlink(false);
    if (d.tag() == Cell::Tag::codepoint_grapheme) d.setTag(Cell::Tag::codepoint);
    cell() = d;
    if (d.tag() == Cell::Tag::codepoint && d.codepoint() == kitty_placeholder)
      row().setKittyVirtualPlaceholder(true);

    if (s.tag() == Cell::Tag::codepoint_grapheme) {
      if (auto cps = src.lookupGrapheme(s)) {
        for (int attempt = 0;; ++attempt) {
          PageError e = page().setGraphemes(row(), cell(), *cps);
          if (e == PageError::none) break;
          if (attempt > 0) {
            log::err("page_list", "setGraphemes failed after capacity increase err=",
                     log::Err{errorName(e)});
            cell().setCodepoint(0xFFFD);
            break;
          }
          PageError g = grow(PageList::Adjustment::grapheme_bytes);
          if (g == PageError::OutOfSpace) return outOfSpace();
          if (g != PageError::none) return Write::out_of_memory;
        }
      }
    }

    if (s.hyperlink()) {
      if (auto sid = src.lookupHyperlink(s)) {
        // Each failing store (map, strings, set) may need its own increase.
        for (int attempt = 0;; ++attempt) {
          PageError e = page().copyHyperlink(src, *sid, row(), cell(), false);
          if (e == PageError::none) break;
          if (attempt >= 3) {
            const char* what = "setHyperlink failed after capacity increase err=";
            if (e == PageError::StringAllocOutOfMemory) what = "link dupe failed with capacity check err=";
            if (e == PageError::HyperlinkSetOutOfMemory || e == PageError::HyperlinkSetNeedsRehash)
              what = "addWithIdContext failed after capacity increase err=";
            log::err("page_list", what, log::Err{errorName(e)});
            break;
          }
          PageError g = grow(adjustmentFor(e));
          if (g == PageError::OutOfSpace) return outOfSpace();
          if (g != PageError::none) return Write::out_of_memory;
        }
      }
    }

    if (const uint16_t sid = s.styleId(); sid != 0) {
      if (style_src == src.memory && style_src_id == sid) {
        page().styles.use(page().memory, style_dst_id);
        cell().setStyleId(style_dst_id);
        row().setStyled(true);
      } else {
        for (int attempt = 0;; ++attempt) {
          Page& p = page();
          auto r = p.styles.addWithId(p.memory, src.styles.get(src.memory, sid), sid, p.ctx());
          if (!r.error) {
            const uint16_t id = r.id != 0 ? r.id : sid;
            cell().setStyleId(id);
            row().setStyled(true);
            style_src = src.memory;
            style_src_id = sid;
            style_dst_id = id;
            break;
          }
          const bool oom = *r.error == SetError::OutOfMemory;
          if (attempt > 0) {
            log::err("page_list", "addWithId failed after capacity increase err=",
                     log::Err{oom ? "StyleSetOutOfMemory" : "StyleSetNeedsRehash"});
            break;
          }
          PageError g = grow(oom ? std::optional{PageList::Adjustment::styles} : std::nullopt);
          if (g == PageError::OutOfSpace) return outOfSpace();
          if (g != PageError::none) return Write::out_of_memory;
        }
      }
    }
    return Write::done;
  }

  void advance() {
    if (x == W - 1) pending_wrap = true;
    else ++x;
  }
};

PageError PageList::resizeWithReflow(uint16_t W, const ResizeOptions& o) {
  // Setup: pins that must outlive the rewrite.
  Pin* old_top = nullptr;
  if (!o.reclaimHistory) {
    auto [n, y] = activeTop();
    old_top = trackPin(Pin{n, static_cast<uint16_t>(y), 0, false});
    if (old_top == nullptr) return PageError::OutOfMemory;
  }
  // Wrap-continuation rows from the cursor's row up to the active area's top, both included.
  auto wrapsAboveCursor = [&](const Pin& c) -> uint64_t {
    if (!pinInActive(c)) return 0;
    auto [tn, ty] = activeTop();
    uint64_t count = 0;
    Pin p{c.node, c.y, 0, false};
    for (;;) {
      if (p.rowRef().wrapContinuation()) ++count;
      if (p.node == tn && p.y == ty) break;
      auto up = rowAbove(p);
      if (!up) break;
      p = *up;
    }
    return count;
  };
  Pin* cursor = nullptr;
  bool own_cursor = false;
  uint64_t wraps_before = 0, rows_below_cursor = 0;
  if (o.cursor) {
    cursor = o.cursor->pin;
    if (cursor == nullptr) {
      if (auto p = pin(Point{Point::active, o.cursor->x, o.cursor->y})) {
        cursor = trackPin(*p);
        if (cursor == nullptr) {
          if (old_top != nullptr) untrackPin(old_top);
          return PageError::OutOfMemory;
        }
        own_cursor = true;
      }
    }
    if (cursor != nullptr) wraps_before = wrapsAboveCursor(*cursor);
    rows_below_cursor = rows_ > o.cursor->y + 1u ? rows_ - (o.cursor->y + 1u) : 0;
  }
  auto untrackOwn = [&] {
    if (own_cursor) untrackPin(cursor);
    if (old_top != nullptr) untrackPin(old_top);
  };

  const uint16_t old_cols = cols_;
  Node* const old_first = first_;
  Page& first_page = old_first->restorePage();
  ReflowCursor rc(*this, W);
  rc.cap = destinationCapacity(first_page, W, first_page.capacity.rows);
  cols_ = W;
  Node* start = makeNode(rc.cap, 1);
  if (start == nullptr) {
    cols_ = old_cols;
    untrackOwn();
    return PageError::OutOfMemory;
  }
  first_ = last_ = start;
  rc.node = start;

  Pin* prompt = o.prompt ? o.prompt->pin : nullptr;
  bool clearing = false;
  bool failed = false;
  std::vector<Pin*> node_pins;

  Node* src = old_first;
  while (src != nullptr && !failed) {
    Node* const next_src = src->next;
    Page& sp = src->restorePage();
    rc.cap = destinationCapacity(sp, W, 215);
    node_pins.clear();
    for (Pin* p : tracked_)
      if (p->node == src) node_pins.push_back(p);

    for (uint16_t sy = 0; sy < sp.rows && !failed; ++sy) {
      const Row& sr = sp.row(sy);
      const Cell* scells = sp.cells(sr);
      bool row_pins = false;
      for (Pin* p : node_pins)
        if (p->node == src && p->y == sy) row_pins = true;

      bool clear = clearing;
      if (prompt != nullptr && prompt->node == src && prompt->y == sy) {
        prompt = nullptr;
        clear = true;
      }
      if (clear) {
        // A row the shell draws again: only its prompt kind and its pins survive, on an empty row.
        if (rc.blank_lines == 0 && (rc.x != 0 || rc.pending_wrap)) rc.blank_lines = 1;
        if (sr.semanticPrompt() != 0 || row_pins) {
          if (!rc.writeOwedLines()) {
            failed = true;
            break;
          }
          rc.row().setSemanticPrompt(sr.semanticPrompt());
          for (Pin* p : node_pins) {
            if (p->node != src || p->y != sy) continue;
            p->node = rc.node;
            p->y = rc.y;
            p->x = std::min<uint16_t>(p->x, static_cast<uint16_t>(W - 1));
          }
        }
        ++rc.blank_lines;
        clearing = o.prompt && o.prompt->clearToEnd;
        continue;
      }
      clearing = false;

      size_t len = 0;
      if (sr.wrap()) {
        len = sp.cols;
      } else {
        for (size_t c = sp.cols; c > 0; --c)
          if (holdsSomething(scells[c - 1])) {
            len = c;
            break;
          }
        if (len == 0 && sr.semanticPrompt() != 0) len = 1;
      }
      if (row_pins) {
        const uint16_t room =
            static_cast<uint16_t>(rc.blank_lines == 0 && !rc.pending_wrap ? W - 1 - rc.x : W - 1);
        for (Pin* p : node_pins) {
          if (p->node != src || p->y != sy) continue;
          if (p == cursor) {
            len = std::max<size_t>(len, size_t{p->x} + 1);
          } else if (p->x >= len) {
            p->x = std::min(p->x, room);
            len = std::max<size_t>(len, size_t{p->x} + 1);
          }
        }
      }

      if (len == 0) {
        // An empty row owes its line; an empty wrap continuation that does not wrap on ends the
        // logical line it continues, so the next line does not join it.
        ++rc.blank_lines;
        continue;
      }
      if (!rc.writeOwedLines()) {
        failed = true;
        break;
      }
      const bool appending = sr.wrapContinuation() &&
                             (rc.pending_wrap || (rc.x > 0 && rc.row().semanticPrompt() != 0));
      if (!appending) rc.row().setSemanticPrompt(sr.semanticPrompt());

      for (size_t c = 0; c < len && !failed;) {
        if (rc.pending_wrap) {
          rc.row().setWrap(true);
          if (!rc.nextRow()) {
            failed = true;
            break;
          }
          const uint8_t kind = sr.semanticPrompt();
          rc.row().setSemanticPrompt(kind == 1 ? 2 : kind);
          rc.row().setWrapContinuation(true);
        }
        if (row_pins) {
          for (Pin* p : node_pins) {
            if (p->node != src || p->y != sy || p->x != c) continue;
            p->node = rc.node;
            p->y = rc.y;
            p->x = rc.x;
          }
        }
        const Cell& s = scells[c];
        const bool bg = s.tag() == Cell::Tag::bg_color_palette || s.tag() == Cell::Tag::bg_color_rgb;
        switch (s.wide()) {
          case Cell::Wide::spacer_head:
            ++c;
            continue;
          case Cell::Wide::spacer_tail:
            if (W == 1) {
              ++c;
              continue;
            }
            break;
          case Cell::Wide::wide:
            if (W == 1) {
              rc.cell() = Cell{};
              if (c + 1 < len && scells[c + 1].wide() == Cell::Wide::spacer_tail) {
                for (Pin* p : node_pins) {
                  if (p->node != src || p->y != sy || p->x != c + 1) continue;
                  p->node = rc.node;
                  p->y = rc.y;
                  p->x = rc.x;
                }
                ++c;
              }
              rc.advance();
              ++c;
              continue;
            }
            if (rc.x == W - 1) {
              Cell head;
              head.setWide(Cell::Wide::spacer_head);
              rc.cell() = head;
              rc.pending_wrap = true;
              continue;  // the same wide character again, at the start of the next row
            }
            break;
          case Cell::Wide::narrow:
            break;
        }
        if (bg && s.styleId() == 0 && !s.hyperlink()) {
          rc.cell() = s;
        } else if (s.styleId() == 0 && !s.hyperlink() && s.tag() == Cell::Tag::codepoint &&
                   s.codepoint() != kitty_placeholder) {
          rc.cell() = s;
        } else {
          ReflowCursor::Write w = rc.writeCell(sp, s);
          if (w == ReflowCursor::Write::again) w = rc.writeCell(sp, s);
          if (w == ReflowCursor::Write::out_of_memory) {
            failed = true;
            break;
          }
          if (w == ReflowCursor::Write::again) {
            // Even a page of its own had no room: keep the reduced cell.
            log::warn("page_list", "reflowRow OutOfSpace on first row, discarding cell managed memory");
          }
        }
        rc.advance();
        ++c;
      }
      if (!failed && !sr.wrap()) ++rc.blank_lines;
    }

    // Every pin of this node has moved by now; any left over (rows past the end) go to the
    // write position rather than into a released node.
    for (Pin* p : node_pins) {
      if (p->node != src) continue;
      p->node = rc.node;
      p->y = rc.y;
      p->x = std::min<uint16_t>(p->x, static_cast<uint16_t>(W - 1));
      if (failed) p->garbage = true;
    }
    if (!failed && spare_node_ == nullptr && !src->nonstandard && !src->compressed) {
      spare_node_ = src;
      spare_node_->prev = spare_node_->next = nullptr;
    } else {
      destroyNode(src, &page_size_, false);
    }
    src = next_src;
  }
  // After a failure the rows not yet read are given up; their pins move to the last written row.
  for (; src != nullptr;) {
    Node* const next_src = src->next;
    for (Pin* p : tracked_) {
      if (p->node != src) continue;
      p->node = rc.node;
      p->y = rc.y;
      p->x = 0;
      p->garbage = true;
    }
    destroyNode(src, &page_size_, false);
    src = next_src;
  }

  // Finish: the rows written make the list; the active area is placed so that nothing jumps.
  total_rows_ = rc.written_rows;
  PageError result = failed ? PageError::OutOfMemory : PageError::none;
  auto growBy = [&](uint64_t n) {
    for (uint64_t i = 0; i < n && result == PageError::none; ++i)
      result = grow().error;
  };
  while (total_rows_ < rows_ && result == PageError::none) result = grow().error;
  viewport_pin_->garbage = false;
  followActiveIfViewportInside();
  auto activeRow = [&](const Pin& p) -> std::optional<uint64_t> {
    if (!pinInActive(p)) return std::nullopt;
    auto [n, y] = activeTop();
    uint64_t r = 0;
    for (Node* m = n; m != nullptr; m = m->next) {
      const uint64_t first = m == n ? y : 0;
      if (m == p.node) return r + p.y - first;
      r += m->data.rows - first;
    }
    return std::nullopt;
  };
  if (!failed) {
    if (old_top != nullptr) {
      if (auto r = activeRow(*old_top)) growBy(*r);
    } else if (cursor != nullptr) {
      if (auto r = activeRow(*cursor)) {
        const uint64_t after = wrapsAboveCursor(*cursor);
        const uint64_t growth = after > wraps_before ? after - wraps_before : 0;
        const uint64_t wanted = rows_below_cursor > growth ? rows_below_cursor - growth : 0;
        const uint64_t now = rows_ > *r + 1 ? rows_ - (*r + 1) : 0;
        if (wanted > now) growBy(wanted - now);
      }
    }
  }
  if (spare_node_ != nullptr) {
    destroyNode(spare_node_, &page_size_, false);
    spare_node_ = nullptr;
  }
  untrackOwn();
  viewport_pin_->garbage = false;
  return result;
}

}  // namespace corvath
