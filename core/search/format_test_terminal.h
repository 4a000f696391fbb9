#pragma once
// Test helper: a terminal fed with VT bytes whose pages the formatters read.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/search/page_formatter.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::search::testing {

struct FedTerminal {
  explicit FedTerminal(uint16_t cols = 10, uint16_t rows = 3, Terminal::Options o = {}) {
    o.cols = cols;
    o.rows = rows;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
  }
  FedTerminal& feed(std::string_view bytes) {
    stream.nextSlice(bytes);
    return *this;
  }
  const Page& firstPage() { return terminal.screen().pages.first()->data; }

  // The first page formatted whole; checks that the map has one entry per byte.
  std::string page(Format format, PageFormatter::Options o = {},
                   PageFormatter::Carry* carry = nullptr) {
    o.page = &firstPage();
    o.format = format;
    std::vector<CellCoordinate> map;
    o.cell_map = &map;
    std::string out;
    StringWriter w(out);
    const std::optional<PageFormatter::Carry> c = PageFormatter::format(o, w);
    EXPECT_TRUE(c.has_value());
    EXPECT_EQ(map.size(), out.size());
    if (carry && c) *carry = *c;
    return out;
  }

  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
};

}  // namespace corvath::search::testing
