#include "core/terminal/page_grapheme.h"

#include <cstring>

namespace corvath {

PageError Page::appendGrapheme(Row& row, Cell& cell, uint32_t cp) {
  Page& page = *this;
  const uint32_t key = page.offsetOf(&cell);
  if (cell.tag() == Cell::Tag::codepoint_grapheme) {
    std::optional<uint32_t> b = page.grapheme_map.find(page.memory, key);
    if (!b) return PageError::OutOfMemory;
    GraphemeValue& v = page.grapheme_map.values(page.memory)[*b];
    if (v.len >= max_grapheme_extra) return PageError::none;
    // Storage comes in chunks of four code points: a partly used chunk has room.
    if (v.len % 4 != 0) {
      std::memcpy(page.memory + v.offset + v.len * 4, &cp, 4);
      v.len++;
      return PageError::none;
    }
    std::optional<uint32_t> off = page.grapheme_alloc.alloc(page.memory, (v.len + 1) * 4);
    if (!off) return PageError::OutOfMemory;
    std::memcpy(page.memory + *off, page.memory + v.offset, v.len * 4);
    std::memcpy(page.memory + *off + v.len * 4, &cp, 4);
    page.grapheme_alloc.free(page.memory, v.offset, v.len * 4);
    v.offset = *off;
    v.len++;
    return PageError::none;
  }
  std::optional<uint32_t> off = page.grapheme_alloc.alloc(page.memory, 4);
  if (!off) return PageError::OutOfMemory;
  auto slot = page.grapheme_map.getOrPut(page.memory, key);
  if (!slot) {
    page.grapheme_alloc.free(page.memory, *off, 4);
    return PageError::OutOfMemory;
  }
  std::memcpy(page.memory + *off, &cp, 4);
  page.grapheme_map.values(page.memory)[slot->bucket] = GraphemeValue{1, *off, 0};
  cell.setTag(Cell::Tag::codepoint_grapheme);
  row.setGrapheme(true);
  return PageError::none;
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
