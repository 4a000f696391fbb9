#include "core/search/page_formatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

using testing::FedTerminal;

#define CSI "\x1b["
const std::string kHtmlOpen = "<div style=\"font-family: monospace; white-space: pre;\">";

// Marks row 0 as soft-wrapped into row 1, as if the text had run past the edge.
void softWrapFirstRow(FedTerminal& t) {
  Page& page = t.terminal.screen().pages.first()->data;
  page.row(0).setWrap(true);
  page.row(1).setWrapContinuation(true);
}

TEST(PageFormatter, PlainBlanksAndWraps) {
  FedTerminal t(5, 3);
  t.feed("ab\r\nc");
  PageFormatter::Carry carry;
  EXPECT_EQ(t.page(Format::plain, {}, &carry), "ab\nc");
  EXPECT_EQ(carry, (PageFormatter::Carry{2, 4}));
  softWrapFirstRow(t);
  PageFormatter::Options o;
  o.unwrap = true;
  EXPECT_EQ(t.page(Format::plain, o), "ab   c");
  EXPECT_EQ(t.page(Format::plain), "ab\nc");
}

TEST(PageFormatter, PlainTrimDropsOwedSpaces) {
  FedTerminal t(6, 2);
  t.feed("a  \r\nb c");
  EXPECT_EQ(t.page(Format::plain), "a  \nb c");
  PageFormatter::Options o;
  o.trim = true;
  EXPECT_EQ(t.page(Format::plain, o), "a\nb c");
}

TEST(PageFormatter, WideCharactersAndRanges) {
  FedTerminal t(6, 2);
  t.feed("\xe4\xb8\xadx\r\nyz");
  EXPECT_EQ(t.page(Format::plain), "\xe4\xb8\xadx\nyz");
  PageFormatter::Options o;
  o.start_column = 1;  // the spacer tail: the row starts at the wide character
  o.end_row = 0;
  EXPECT_EQ(t.page(Format::plain, o), "\xe4\xb8\xadx");
  o.start_column = 2;
  EXPECT_EQ(t.page(Format::plain, o), "x");
  // A rectangle applies its columns to every row.
  o.start_column = 1;
  o.end_column = 2;
  o.end_row = 1;
  o.rectangle = true;
  EXPECT_EQ(t.page(Format::plain, o), "\xe4\xb8\xadx\nz");
}

TEST(PageFormatter, SpacerHeadSkipsTheRow) {
  FedTerminal t(5, 3);
  t.feed("abcd\xe4\xb8\xad");  // the wide character wraps, leaving a spacer head at column 4
  ASSERT_EQ(t.firstPage().cell(4, 0).wide(), Cell::Wide::spacer_head);
  PageFormatter::Options o;
  o.start_column = 4;
  o.end_row = 1;
  o.unwrap = true;
  EXPECT_EQ(t.page(Format::plain, o), "\xe4\xb8\xad");
  o.start_column = 0;
  EXPECT_EQ(t.page(Format::plain, o), "abcd\xe4\xb8\xad");
}

TEST(PageFormatter, GraphemesAndCodepointMap) {
  FedTerminal t(5, 1);
  t.feed("A\xcc\x81");
  ASSERT_EQ(t.firstPage().cell(0, 0).tag(), Cell::Tag::codepoint_grapheme);
  EXPECT_EQ(t.page(Format::plain), "A\xcc\x81");
  CodepointMap map;
  map.entries.push_back({'A', 'A', uint32_t{'q'}});
  map.entries.push_back({'A', 'A', std::string("xy")});  // the later entry wins
  PageFormatter::Options o;
  o.codepoint_map = &map;
  EXPECT_EQ(t.page(Format::plain, o), "xy\xcc\x81");
  EXPECT_EQ(t.page(Format::html, o), kHtmlOpen + "xy&#769;</div>");
}

TEST(PageFormatter, VtCursorMovesRunsAndStyles) {
  struct Case {
    const char* input;
    std::string want;
  } cases[] = {
      {"a" CSI "2Cb", "a" CSI "2Cb"},
      {CSI "41m" CSI "3X" CSI "0m", CSI "0m" CSI "48;5;1m" CSI "3X" CSI "3C" CSI "0m"},
      {CSI "1ma" CSI "0mb", CSI "0m" CSI "1ma" CSI "0mb"},
      {CSI "1ma\r\nb", CSI "0m" CSI "1ma" CSI "0m\r\n" CSI "0m" CSI "1mb" CSI "0m"},
      // A styled empty cell is a space.
      {CSI "4m " CSI "0mx", CSI "0m" CSI "4m " CSI "0mx"},
  };
  for (const Case& c : cases) {
    FedTerminal t(8, 2);
    t.feed(c.input);
    EXPECT_EQ(t.page(Format::vt), c.want) << c.input;
  }
}

TEST(PageFormatter, VtPreambleAndOwedBlanksOfAWrappedRow) {
  FedTerminal t(4, 2);
  t.feed("ab\r\n" CSI "1mc");
  softWrapFirstRow(t);
  PageFormatter::Options o;
  o.unwrap = true;
  o.foreground = Rgb{1, 2, 3};
  o.background = Rgb{0xaa, 0xbb, 0xcc};
  EXPECT_EQ(t.page(Format::vt, o),
            "\x1b]10;rgb:01/02/03\x1b\\\x1b]11;rgb:aa/bb/cc\x1b\\ab  " CSI "0m" CSI "1mc" CSI "0m");
}

TEST(PageFormatter, HtmlEscapesAndBackground) {
  FedTerminal t(8, 3);
  t.feed("a<b\xc3\xa9\"'&>\r\n" CSI "44m" CSI "1X" CSI "0m" CSI "1Cz");
  PageFormatter::Carry carry;
  EXPECT_EQ(t.page(Format::html, {}, &carry),
            kHtmlOpen + "a&lt;b&#233;&quot;&#39;&amp;&gt;\n"
                        "<div style=\"display: inline;background-color: var(--vt-palette-4);\"> "
                        "</div>z</div>");
  EXPECT_EQ(carry.pending_newlines, 1u);  // one blank row after the text
}

// Text is written a run of cells at a time: a row longer than the staging buffer, runs ended by
// markup characters, spaces (owed under trim) and a style change, with one map entry per byte.
TEST(PageFormatter, LongRowsOfTextKeepEveryByteAndItsCell) {
  std::string text;
  for (int i = 0; i < 699; ++i) text.push_back("ab<&\"'>x y"[i % 10]);
  text.push_back('z');
  FedTerminal t(700, 2);
  t.feed(text);
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped.push_back(c);
    }
  }
  for (const bool trim : {false, true}) {
    PageFormatter::Options o;
    o.trim = trim;
    o.page = &t.firstPage();
    std::vector<CellCoordinate> map;
    o.cell_map = &map;
    std::string out;
    StringWriter w(out);
    ASSERT_TRUE(PageFormatter::format(o, w));
    EXPECT_EQ(out, text);
    ASSERT_EQ(map.size(), text.size());
    for (size_t i = 0; i < map.size(); ++i)
      ASSERT_EQ(map[i], (CellCoordinate{static_cast<uint16_t>(i), 0})) << trim << " " << i;
  }
  EXPECT_EQ(t.page(Format::vt), text);
  EXPECT_EQ(t.page(Format::html), kHtmlOpen + escaped + "</div>");

  FedTerminal styled(700, 2);
  styled.feed(text.substr(0, 300) + CSI "1m" + text.substr(300));
  const std::string vt = styled.page(Format::vt);
  EXPECT_EQ(vt.substr(0, 300), text.substr(0, 300));
  ASSERT_GT(vt.size(), text.size() + 4);
  EXPECT_EQ(vt.substr(300, 2), CSI);
  EXPECT_EQ(vt.substr(vt.size() - 400 - 4), text.substr(300) + CSI "0m");
}

TEST(PageFormatter, HtmlEmptyRangeAndTrailingRows) {
  FedTerminal t(4, 3);
  PageFormatter::Carry carry;
  EXPECT_EQ(t.page(Format::html, {}, &carry), kHtmlOpen + "</div>");
  t.feed("x");
  EXPECT_EQ(t.page(Format::html, {}, &carry), kHtmlOpen + "x</div>");
  EXPECT_EQ(carry.pending_newlines, 2u);
  FedTerminal one(4, 1);
  one.feed("x");
  EXPECT_EQ(one.page(Format::html, {}, &carry), kHtmlOpen + "x</div>");
  EXPECT_EQ(carry.pending_newlines, 0u);
}

TEST(PageFormatter, Hyperlinks) {
  FedTerminal t(12, 1);
  t.feed("\x1b]8;id=k;http://a/\x1b\\ab\x1b]8;;\x1b\\c\x1b]8;;x\xff<\x1b\\d\x1b]8;;\x1b\\");
  EXPECT_EQ(t.page(Format::vt), "\x1b]8;id=k;http://a/\x1b\\ab\x1b]8;;\x1b\\c\x1b]8;;x\xff<\x1b\\d"
                                "\x1b]8;;\x1b\\");
  // A URI that is not UTF-8 is escaped with U+FFFD, never passed through.
  EXPECT_EQ(t.page(Format::html),
            kHtmlOpen + "<a href=\"http://a/\">ab</a>c<a href=\"x&#65533;&lt;\">d</a></div>");
  EXPECT_EQ(t.page(Format::plain), "abcd");
}

TEST(PageFormatter, CellMapPointsAtCells) {
  FedTerminal t(6, 2);
  t.feed("a" CSI "1Cb\r\n" CSI "1mc");
  std::vector<CellCoordinate> map;
  PageFormatter::Options o;
  o.page = &t.firstPage();
  o.format = Format::vt;
  o.cell_map = &map;
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(PageFormatter::format(o, w));
  // a, ESC [ 1 C (to the passed cell), b, CR LF (to b), the bold style and c, the reset.
  const std::string want = "a" CSI "1Cb\r\n" CSI "0m" CSI "1mc" CSI "0m";
  ASSERT_EQ(out, want);
  ASSERT_EQ(map.size(), out.size());
  EXPECT_EQ(map[0], (CellCoordinate{0, 0}));
  EXPECT_EQ(map[1], (CellCoordinate{1, 0}));
  EXPECT_EQ(map[5], (CellCoordinate{2, 0}));
  EXPECT_EQ(map[6], (CellCoordinate{2, 0}));
  EXPECT_EQ(map[7], (CellCoordinate{2, 0}));
  EXPECT_EQ(map[8], (CellCoordinate{0, 1}));
  EXPECT_EQ(map[out.size() - 5], (CellCoordinate{0, 1}));
  EXPECT_EQ(map.back(), (CellCoordinate{0, 1}));
}

// Without code-point replacements the formatter takes paths that write whole runs of cells at a
// time; with a replacement that matches nothing it goes cell by cell, as the rules are written.
// Both must give the same bytes and the same cell map, for every kind of cell.
TEST(PageFormatter, RunsWriteWhatCellByCellWrites) {
  const char* inputs[] = {
      "ab  cd\r\n\r\n  e",
      "\xe4\xb8\xad\xe6\x96\x87 caf\xc3\xa9 e\xcc\x81 x\xcc\x81\xcc\x82\xcc\x83 \xf0\x9f\x98\x80!",
      // A wide character that does not fit the row leaves a spacer head and wraps.
      "abcdefg\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 \xe2\x9d\xa4\xef\xb8\x8f a\x01b",
      CSI "1mx\xcc\x81y" CSI "0m z" CSI "44m" CSI "3X" CSI "3C\xe4\xb8\xad" CSI "0m  <&>",
      "\x1b]8;;http://a/\x1b\\li\xcc\x81nk\x1b]8;;\x1b\\ \xc3\xa9\xc3\xa9 " CSI "41m" CSI "K",
      "a b  c   d    e     f      g       h        i         j          k           l",
  };
  CodepointMap identity;
  identity.entries.push_back({0x10FFFF, 0x10FFFF, uint32_t{0x10FFFF}});
  // Narrow rows end the vector steps early; wide ones run them over whole words.
  for (const auto& [input, cols] : [&] {
         std::vector<std::pair<const char*, uint16_t>> cases;
         for (const char* input : inputs)
           for (const uint16_t cols : {9, 37}) cases.emplace_back(input, cols);
         return cases;
       }()) {
    FedTerminal t(cols, 12);
    t.feed(input);
    // Every cell a grapheme cell, more than a page pass looks up before it builds its index.
    for (int i = 0; i < 30; ++i) t.feed("e\xcc\x81");
    for (const Format format : {Format::plain, Format::vt, Format::html}) {
      for (int flags = 0; flags < 4; ++flags) {
        struct Output {
          std::string bytes;
          std::vector<CellCoordinate> map;
          std::optional<PageFormatter::Carry> carry;
        };
        const auto run = [&](const CodepointMap* replacements, bool mapped) {
          PageFormatter::Options o;
          o.page = &t.firstPage();
          o.format = format;
          o.unwrap = flags & 1;
          o.trim = flags & 2;
          o.codepoint_map = replacements;
          Output out;
          if (mapped) o.cell_map = &out.map;
          StringWriter w(out.bytes);
          out.carry = PageFormatter::format(o, w);
          return out;
        };
        const Output fast = run(nullptr, true);
        const Output slow = run(&identity, true);
        const std::string context = std::string(input) + " cols " + std::to_string(cols) +
                                    " format " +
                                    std::to_string(static_cast<int>(format)) + " flags " +
                                    std::to_string(flags);
        ASSERT_TRUE(fast.carry.has_value()) << context;
        EXPECT_EQ(fast.bytes, slow.bytes) << context;
        EXPECT_EQ(fast.map, slow.map) << context;
        EXPECT_EQ(fast.carry, slow.carry) << context;
        EXPECT_EQ(run(nullptr, false).bytes, fast.bytes) << context;
      }
    }
  }
}

// The screens below use one wide character, U+4E2D; every other code point is one cell.
size_t cellsOf(uint32_t cp) { return cp == 0x4E2D ? 2 : 1; }

uint32_t decodeUtf8(std::string_view s, size_t& i) {
  const auto b = static_cast<uint8_t>(s[i++]);
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i++]) & 0x3F);
  return cp;
}

std::vector<std::string> linesOf(const std::string& s, std::string_view br) {
  std::vector<std::string> out;
  size_t start = 0, at;
  while ((at = s.find(br, start)) != std::string::npos) {
    out.push_back(s.substr(start, at - start));
    start = at + br.size();
  }
  out.push_back(s.substr(start));
  return out;
}

// The cells a line of each format stands for, read the way a terminal or a browser shows it.
size_t plainCells(std::string_view line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size();) n += cellsOf(decodeUtf8(line, i));
  return n;
}

size_t vtCells(std::string_view line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t j = i + 2, count = 0;
      bool digits = false;
      while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7E)) {
        if (line[j] >= '0' && line[j] <= '9') count = count * 10 + size_t(line[j] - '0'), digits = true;
        ++j;
      }
      if (j < line.size() && line[j] == 'C') n += digits ? count : 1;  // moving past cells
      i = j + 1;
    } else if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == ']') {
      const size_t end = line.find("\x1b\\", i);
      i = end == std::string_view::npos ? line.size() : end + 2;
    } else {
      n += cellsOf(decodeUtf8(line, i));
    }
  }
  return n;
}

size_t htmlCells(std::string_view line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '<') {
      i = line.find('>', i) + 1;
    } else if (line[i] == '&') {
      const size_t end = line.find(';', i);
      const std::string_view entity = line.substr(i + 1, end - i - 1);
      n += entity.size() > 1 && entity[0] == '#' ? cellsOf(std::stoul(std::string(entity.substr(1)))) : 1;
      i = end + 1;
    } else {
      n += cellsOf(decodeUtf8(line, i));
    }
  }
  return n;
}

// A cell holding only a background colour (after an erase in a coloured background) was dropped
// by HTML on a row without text, and the rows below moved up.
TEST(PageFormatter, EveryFormatKeepsTheCellsItOwesOnRandomScreens) {
  const char* pieces[] = {"a",     "<",       "&",         "\xc3\xa9",     "\xe4\xb8\xad", " ",
                          CSI "0m", CSI "1m", CSI "4m",    CSI "31m",      CSI "44m",      CSI "48;2;10;20;30m",
                          CSI "2X", CSI "K",  CSI "3C",    "\r\n",         CSI "7m",       CSI "1;5H"};
  std::mt19937 rng(48);
  for (int screen = 0; screen < 300; ++screen) {
    FedTerminal t(9, 4);
    std::string input;
    const int n = std::uniform_int_distribution<int>(1, 40)(rng);
    for (int k = 0; k < n; ++k) input += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
    t.feed(input);
    SCOPED_TRACE(::testing::PrintToString(input));
    const Page& page = t.firstPage();
    const std::vector<std::string> plain = linesOf(t.page(Format::plain), "\n");
    const std::vector<std::string> vt = linesOf(t.page(Format::vt), "\r\n");
    const std::vector<std::string> html = linesOf(t.page(Format::html), "\n");
    for (uint16_t y = 0; y < page.rows; ++y) {
      // What each format owes of the row: up to its last text cell in plain, up to its last
      // cell with text, a background, a style or a wide character in VT and HTML.
      size_t text_end = 0, styled_end = 0;
      const Cell* cells = page.cells(page.row(y));
      for (uint16_t x = 0; x < page.cols; ++x) {
        const Cell& c = cells[x];
        if (c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head) continue;
        const size_t end = x + (c.wide() == Cell::Wide::wide ? 2u : 1u);
        if (c.hasText()) text_end = end;
        if (c.hasText() || c.tag() == Cell::Tag::bg_color_palette || c.tag() == Cell::Tag::bg_color_rgb ||
            c.styleId() != 0 || c.wide() == Cell::Wide::wide)
          styled_end = end;
      }
      SCOPED_TRACE(y);
      EXPECT_EQ(y < plain.size() ? plainCells(plain[y]) : 0, text_end);
      EXPECT_EQ(y < vt.size() ? vtCells(vt[y]) : 0, styled_end);
      EXPECT_EQ(y < html.size() ? htmlCells(html[y]) : 0, styled_end);
    }
  }
}

class FailingWriter final : public Writer {
 public:
  bool write(std::string_view) override { return false; }
};

TEST(PageFormatter, SinkFailureIsReturned) {
  FedTerminal t(4, 1);
  t.feed("abc");
  PageFormatter::Options o;
  o.page = &t.firstPage();
  FailingWriter w;
  EXPECT_FALSE(PageFormatter::format(o, w).has_value());
}

}  // namespace
}  // namespace corvath::search

#undef CSI
