#include "core/terminal/page_grapheme.h"

#include <algorithm>
#include <cstring>

namespace corvath {

size_t Page::appendGraphemes(Row& row, Cell& cell, std::span<const uint32_t> cps) {
  if (cps.empty()) return 0;
  Page& page = *this;
  GraphemeValue* v = nullptr;
  size_t i = 0;
  if (cell.tag() == Cell::Tag::codepoint_grapheme) {
    std::optional<uint32_t> b = page.grapheme_map.find(page.memory, page.offsetOf(&cell));
    if (!b) return 0;
    v = &page.grapheme_map.values(page.memory)[*b];
  } else {
    std::optional<uint32_t> off = page.grapheme_alloc.alloc(page.memory, 4);
    if (!off) return 0;
    auto slot = page.grapheme_map.getOrPut(page.memory, page.offsetOf(&cell));
    if (!slot) {
      page.grapheme_alloc.free(page.memory, *off, 4);
      return 0;
    }
    // Up to four code points fill the chunk in place, as one at a time would.
    i = std::min<size_t>(cps.size(), 4);
    std::memcpy(page.memory + *off, cps.data(), i * 4);
    v = &page.grapheme_map.values(page.memory)[slot->bucket];
    *v = GraphemeValue{i, *off, 0};
    cell.setTag(Cell::Tag::codepoint_grapheme);
    row.setGrapheme(true);
  }
  for (; i < cps.size(); i++) {
    // A full cluster drops what comes after.
    if (v->len >= max_grapheme_extra) return cps.size();
    // Storage comes in chunks of four code points: a partly used chunk has room. A full one moves
    // to a run one chunk longer, allocated before the old one is freed, exactly as one code point
    // at a time would, so the store ends up laid out the same.
    if (v->len % 4 == 0) {
      std::optional<uint32_t> off = page.grapheme_alloc.alloc(page.memory, (v->len + 1) * 4);
      if (!off) return i;
      std::memcpy(page.memory + *off, page.memory + v->offset, v->len * 4);
      page.grapheme_alloc.free(page.memory, v->offset, v->len * 4);
      v->offset = *off;
    }
    std::memcpy(page.memory + v->offset + v->len * 4, &cps[i], 4);
    v->len++;
  }
  return cps.size();
}

PageError Page::appendGrapheme(Row& row, Cell& cell, uint32_t cp) {
  return appendGraphemes(row, cell, {&cp, 1}) == 1 ? PageError::none : PageError::OutOfMemory;
}

void Page::clearGrapheme(Cell& cell) {
  Page& page = *this;
  std::optional<uint32_t> b = page.grapheme_map.find(page.memory, page.offsetOf(&cell));
  if (b) {
    const GraphemeValue v = page.grapheme_map.values(page.memory)[*b];
    page.grapheme_alloc.free(page.memory, v.offset, v.len * 4);
    page.grapheme_map.removeAt(page.memory, *b);
  }
  cell.setTag(Cell::Tag::codepoint);
}

void Page::clearHyperlink(Cell& cell) {
  Page& page = *this;
  std::optional<uint32_t> b = page.hyperlink_map.find(page.memory, page.offsetOf(&cell));
  if (!b) return;
  page.hyperlink_set.release(page.memory, page.hyperlink_map.values(page.memory)[*b]);
  page.hyperlink_map.removeAt(page.memory, *b);
  cell.setHyperlink(false);
}

bool rowHasGrapheme(const Page& page, const Row& row) {
  const Cell* cells = page.cells(row);
  for (size_t x = 0; x < page.cols; ++x) {
    if (cells[x].tag() == Cell::Tag::codepoint_grapheme) return true;
  }
  return false;
}

bool rowHasHyperlink(const Page& page, const Row& row) {
  const Cell* cells = page.cells(row);
  for (size_t x = 0; x < page.cols; ++x) {
    if (cells[x].hyperlink()) return true;
  }
  return false;
}

}  // namespace corvath
