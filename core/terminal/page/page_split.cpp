// Splitting a page in two when the cursor's pen cannot be added to its style set and the page
// cannot grow: measuring the exact capacity a range of rows needs and moving rows to a new node.

#include <bitset>
#include <cstring>

#include "core/support/log.h"
#include "core/terminal/page/page_list.h"

namespace corvath {
namespace {

// `to` need not be a power of two; 20 rounded to 16 gives 32, and 0 stays 0.
uint64_t roundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// Entries a set needs so that `n` items fit under its 13/16 load limit.
uint64_t setSlots(uint64_t n) { return n == 0 ? 0 : ((n + 1) * 16 + 12) / 13; }

}  // namespace

// Measures rows [first, end) as if they were alone in a page. Styles and links count once per
// distinct id, graphemes and linked cells once per cell.
Page::Capacity Page::exactRowCapacity(size_t first, size_t end) const {
  Capacity c;
  c.cols = cols;
  c.rows = static_cast<uint16_t>(end - first);
  if (cols == 0) return c;
  // Two fixed bit sets (8 KiB each) mark distinct ids without allocating.
  std::bitset<65536> styles_seen;
  std::bitset<65536> links_seen;
  uint64_t distinct_styles = 0, distinct_links = 0, grapheme = 0, strings = 0, linked_cells = 0;
  for (size_t y = first; y < end; ++y) {
    const Cell* row_cells = cells(row(y));
    for (size_t x = 0; x < cols; ++x) {
      const Cell& cell = row_cells[x];
      const uint16_t sid = cell.styleId();
      if (sid != 0 && !styles_seen[sid]) {
        styles_seen.set(sid);
        distinct_styles++;
      }
      if (cell.tag() == Cell::Tag::codepoint_grapheme) {
        // Each cluster is rounded by itself: five extra code points are 20 bytes and take two
        // 16-byte chunks.
        if (auto extra = lookupGrapheme(cell)) grapheme += roundUp(extra->size() * 4, 16);
      }
      if (cell.hyperlink()) {
        linked_cells++;
        std::optional<uint16_t> id = lookupHyperlink(cell);
        if (id && !links_seen[*id]) {
          links_seen.set(*id);
          distinct_links++;
          const HyperlinkEntry& e = hyperlink_set.get(memory, *id);
          strings += roundUp(e.uri_len, 32);
          // An implicit link has a number in this field instead of a length, so it adds no id
          // string.
          if (!e.implicit) strings += roundUp(e.id_len_or_number, 32);
        }
      }
    }
  }
  // The fields are narrower than the counters, so large values saturate instead of wrapping to
  // small ones. Two distinct styles give (3 * 16 + 12) / 13 = 4.
  c.styles = static_cast<uint16_t>(std::min<uint64_t>(setSlots(distinct_styles), 0xFFFF));
  c.grapheme_bytes = static_cast<uint32_t>(std::min<uint64_t>(grapheme, UINT32_MAX));
  c.string_bytes = static_cast<uint32_t>(std::min<uint64_t>(strings, UINT32_MAX));
  c.hyperlink_cells = static_cast<uint16_t>(std::min<uint64_t>(linked_cells, 0xFFFF));
  c.hyperlink_bytes = static_cast<uint16_t>(std::min<uint64_t>(setSlots(distinct_links) * 48, 0xFFFF));
  return c;
}

PageError PageList::split(const Pin& at) {
  Node* old = at.node;
  const uint16_t total = old->data.rows;
  // Checked before the row, so a one-row page reports OutOfSpace even for row 0, where a larger
  // page succeeds unchanged.
  if (total < 2) return PageError::OutOfSpace;
  if (at.y == 0) return PageError::none;
  const auto moved = static_cast<uint16_t>(total - at.y);
  Node* fresh = makeNode(old->data.capacity, moved);
  if (fresh == nullptr) return PageError::OutOfMemory;
  // All rows are copied before the old page, the pins or the links change, so a failure only has
  // to discard the new node.
  for (uint16_t k = 0; k < moved; ++k) {
    PageError e = fresh->data.cloneRowFrom(old->data, k, at.y + k);
    if (e != PageError::none) {
      log::err("page_list", "error cloning rows for split err=", log::Err{errorName(e)});
      destroyNode(fresh, &page_size_, false);
      return PageError::OutOfSpace;
    }
  }
  old->serial = page_serial_++;
  bumpGeneration();
  for (Pin* p : tracked_) {
    // Pins follow their rows: after a split at row 3, a pin on row 4 is on row 1 of the new node.
    if (p->node == old && p->y >= at.y) {
      p->node = fresh;
      p->y = static_cast<uint16_t>(p->y - at.y);
    }
  }
  Page& page = old->data;
  for (uint16_t y = at.y; y < total; ++y) {
    Row& r = page.row(y);
    if (!r.blank()) {
      Cell* row_cells = page.cells(r);
      // The copies hold their own references in the new page, so the old page's styles, graphemes
      // and links for these rows are released before the cells are zeroed.
      page.clearManagedMemory(r, row_cells, page.cols, true);
      r.setKittyVirtualPlaceholder(false);
      std::memset(static_cast<void*>(row_cells), 0, size_t{page.cols} * sizeof(Cell));
    }
    // The low 32 bits hold the offset of the row's cells and must survive; the flags above are
    // replaced by dirty and blank.
    r.raw = (r.raw & 0xFFFFFFFFull) | (uint64_t{1} << Row::dirty_bit) | (uint64_t{1} << Row::blank_bit);
  }
  page.rows = at.y;
  fresh->prev = old;
  fresh->next = old->next;
  // The new node goes directly after the old one and becomes the last when nothing followed. Rows
  // only change nodes, so the total stays as it was.
  if (old->next != nullptr) {
    old->next->prev = fresh;
  } else {
    last_ = fresh;
  }
  old->next = fresh;
  return PageError::none;
}

}  // namespace corvath
