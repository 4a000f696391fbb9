#pragma once
// Test helper: a small terminal fed with text, read back as text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/terminal/terminal.h"
#include "core/terminal/testing/screen_text.h"

namespace corvath::testing {

class TestTerminal {
 public:
  explicit TestTerminal(uint16_t cols = 10, uint16_t rows = 3,
                        Terminal::Options options = Terminal::Options{}) {
    options.cols = cols;
    options.rows = rows;
    EXPECT_EQ(t.init(options), Terminal::InitError::none);
  }

  // Prints UTF-8 text; "\r" returns the carriage and "\n" is a line feed (index).
  void put(std::string_view text) {
    for (char32_t cp : codepoints(text)) {
      if (cp == '\r') {
        t.carriageReturn();
      } else if (cp == '\n') {
        EXPECT_EQ(t.index(), PageError::none);
      } else {
        EXPECT_EQ(t.print(cp), PageError::none);
      }
    }
  }

  std::string text() const { return screenText(t); }
  uint16_t x() const { return t.screen().cursor.x; }
  uint16_t y() const { return t.screen().cursor.y; }
  Cursor& cursor() { return t.screen().cursor; }
  Cell cell(uint16_t col, uint32_t row) const {
    std::optional<Pin> p = t.screen().activePin(col, row);
    return p ? p->cellRef() : Cell{};
  }
  Row rowWord(uint32_t row) const {
    std::optional<Pin> p = t.screen().activePin(0, row);
    return p ? p->rowRef() : Row{};
  }

  Terminal t;
};

}  // namespace corvath::testing
