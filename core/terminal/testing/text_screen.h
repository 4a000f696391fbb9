#pragma once
// Test helper: a page list with a printing cursor, and the list's rows read back as text.
//
// The text language of `print`: ASCII prints itself, '#' prints a wide character (U+FF03), '\n'
// ends the line. Rows read back with `lines` show a spacer head as '>', drop spacer tails and
// trailing blanks, and end a soft-wrapped row with '\'.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/terminal/page/page_list.h"

namespace corvath::testing {

inline constexpr uint32_t wide_char = 0xFF03;

class TextScreen {
 public:
  TextScreen(uint16_t cols, uint16_t rows, std::optional<uint64_t> max_lines = {}) {
    PageList::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_lines = max_lines;
    EXPECT_EQ(list.init(o), PageError::none);
    cursor = list.trackPin(Pin{list.activeTop().first, static_cast<uint16_t>(list.activeTop().second), 0});
  }

  PageList list;
  Pin* cursor = nullptr;
  bool pending_wrap = false;

  // The cursor's row in the active area.
  uint32_t cursorY() const { return activeRowOf(*cursor).value_or(UINT32_MAX); }

  std::optional<uint32_t> activeRowOf(const Pin& p) const {
    auto [n, y] = list.activeTop();
    uint32_t r = 0;
    for (const PageList::Node* m = n; m != nullptr; m = m->next) {
      const uint32_t first = m == n ? static_cast<uint32_t>(y) : 0;
      if (m == p.node) {
        if (p.y < first) return std::nullopt;
        return r + p.y - first;
      }
      r += m->data.rows - first;
    }
    return std::nullopt;
  }

  void lineDown() {
    auto below = rowBelow(*cursor);
    if (!below) {
      EXPECT_EQ(list.grow().error, PageError::none);
      below = rowBelow(*cursor);
    }
    cursor->node = below->node;
    cursor->y = below->y;
    cursor->x = 0;
    cursor->garbage = false;
    pending_wrap = false;
  }

  void softWrap() {
    cursor->rowRef().setWrap(true);
    lineDown();
    cursor->rowRef().setWrapContinuation(true);
  }

  void put(Cell c) {
    cursor->cellRef() = c;
    cursor->rowRef().setBlank(false);
  }

  void print(std::string_view text) {
    const uint16_t cols = list.cols();
    for (char ch : text) {
      if (ch == '\n') {
        lineDown();
        continue;
      }
      const bool wide = ch == '#';
      if (pending_wrap) softWrap();
      if (wide && cols == 1) continue;
      if (wide && cursor->x == cols - 1) {
        Cell head;
        head.setWide(Cell::Wide::spacer_head);
        put(head);
        softWrap();
      }
      Cell c = Cell::init(wide ? wide_char : static_cast<uint32_t>(ch));
      if (wide) c.setWide(Cell::Wide::wide);
      put(c);
      if (wide) {
        ++cursor->x;
        Cell tail;
        tail.setWide(Cell::Wide::spacer_tail);
        put(tail);
      }
      if (cursor->x + 1 >= cols) pending_wrap = true;
      else ++cursor->x;
    }
  }

  PageList::ResizeOptions options(uint16_t cols, uint16_t rows, bool reflow) const {
    PageList::ResizeOptions o;
    o.cols = cols;
    o.rows = rows;
    o.reflow = reflow;
    o.cursor = PageList::ResizeOptions::Cursor{cursor, cursor->x, static_cast<uint16_t>(cursorY())};
    return o;
  }

  [[nodiscard]] PageError resize(uint16_t cols, uint16_t rows, bool reflow = true) {
    PageError e = list.resize(options(cols, rows, reflow));
    pending_wrap = false;
    return e;
  }
};

inline std::string rowText(const Page& p, size_t y, bool trim = true) {
  const Row& r = p.row(y);
  const Cell* cells = p.cells(r);
  size_t end = p.cols;
  if (trim) {
    // Trailing cells without text, other than spacer heads, read as trimmed blanks.
    while (end > 0 && !cells[end - 1].hasText() && cells[end - 1].wide() != Cell::Wide::spacer_head) --end;
  }
  std::string s;
  s.reserve(end + 1);
  for (size_t x = 0; x < end; ++x) {
    const Cell& c = cells[x];
    if (c.wide() == Cell::Wide::spacer_tail) continue;
    if (c.wide() == Cell::Wide::spacer_head) {
      s += '>';
      continue;
    }
    const uint32_t cp = c.hasText() ? c.codepoint() : 0;
    if (cp == 0) s += ' ';
    else if (cp == wide_char) s += '#';
    else if (cp < 0x80) s += static_cast<char>(cp);
    else s += '?';
  }
  if (r.wrap()) s += '\\';
  return s;
}

// Every row of the list, history first.
inline std::vector<std::string> lines(const PageList& list) {
  std::vector<std::string> out;
  for (const PageList::Node* n = list.first(); n != nullptr; n = n->next)
    for (size_t y = 0; y < n->data.rows; ++y) out.push_back(rowText(n->data, y));
  return out;
}

// The logical lines: soft-wrapped rows joined (blanks inside a line kept, a spacer head at a
// wrap point dropped), trailing blanks and trailing empty lines dropped.
inline std::vector<std::string> logicalLines(const PageList& list) {
  std::vector<std::string> out;
  std::string cur;
  for (const PageList::Node* n = list.first(); n != nullptr; n = n->next) {
    for (size_t y = 0; y < n->data.rows; ++y) {
      const bool wrapped = n->data.row(y).wrap();
      std::string l = rowText(n->data, y, !wrapped);
      if (wrapped) l.pop_back();
      if (wrapped && !l.empty() && l.back() == '>') l.pop_back();
      cur += l;
      if (wrapped) continue;
      while (!cur.empty() && cur.back() == ' ') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace corvath::testing
