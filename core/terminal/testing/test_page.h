#pragma once
// Test helper: a page in a block of its own, freed with the object.

#include "core/terminal/page/page.h"
#include "core/support/page_allocator.h"

namespace corvath::testing {

class TestPage {
 public:
  explicit TestPage(Page::Capacity cap = Page::Capacity::standard(), uint16_t rows = 0) {
    size_t len = Page::blockSize(cap);
    auto* mem = static_cast<uint8_t*>(PageAllocator::alloc(len, page_unit));
    page_ = Page::init(mem, len, cap, rows == 0 ? cap.rows : rows);
  }
  ~TestPage() { PageAllocator::free(page_.memory, page_.memory_len); }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  Page& operator*() { return page_; }
  Page* operator->() { return &page_; }

 private:
  Page page_;
};

// Writes a plain code point into a cell and marks the row written.
inline void putChar(Page& p, size_t x, size_t y, uint32_t cp) {
  p.cell(x, y) = Cell::init(cp);
  p.row(y).setBlank(false);
}

// Gives a cell a style interned in its page (one reference for the cell).
inline uint16_t putStyle(Page& p, size_t x, size_t y, const Style& s) {
  auto r = p.styles.add(p.memory, s, p.ctx());
  if (r.error) return 0;
  p.cell(x, y).setStyleId(r.id);
  p.row(y).setStyled(true);
  return r.id;
}

}  // namespace corvath::testing
