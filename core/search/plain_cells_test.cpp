#include "core/search/plain_cells.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/search/format_test_terminal.h"
#include "core/search/page_formatter.h"

namespace corvath::search {
namespace {

// Pieces of a row: text of every UTF-8 length, wide characters, graphemes of two to five code
// points, blank cells and cells of background colour only.
const char* const kPieces[] = {
    "q",  "~",  " ",  "\xc3\xa9",  "\xe4\xb8\xad",  "\xf0\x9f\x98\x80",  "e\xcc\x81",
    "a\xcc\x81\xcc\x82\xcc\x83",  "o\xcc\x81\xcc\x82\xcc\x83\xcc\x84",  "\x1b[2C",
    "\x1b[41m\x1b[2X\x1b[2C\x1b[0m",  "\x1b[1;4;38;2;1;2;3mS\x1b]8;;x\x1b\\L\x1b]8;;\x1b\\\x1b[0m",
};
// Code points no terminal writes but a cell can hold, put straight into text cells.
const uint32_t kOddCodepoints[] = {0x1F, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF,
                                   0xD800, 0xDFFF, 0x110000, 0x1FFFFF};

// The bytes plain text writes for a cell the loop may take, or false for one it must leave.
bool reference(const Page& page, const Cell& c, uint32_t lowest, bool graphemes,
               std::string& out) {
  if (c.tag() == Cell::Tag::codepoint) {
    if (c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head) return true;
    if (c.codepoint() < lowest) return false;
    appendUtf8(out, c.codepoint());
    return true;
  }
  if (c.tag() != Cell::Tag::codepoint_grapheme || !graphemes || c.codepoint() == 0) return false;
  const auto extra = page.lookupGrapheme(c);
  if (extra && extra->size() > 3) return false;
  appendUtf8(out, c.codepoint());
  if (extra)
    for (const uint32_t cp : *extra) appendUtf8(out, cp);
  return true;
}

// Each implementation, on random rows of every kind of cell at every position, from every start
// and with rooms that stop it early: it takes only the cells plain text writes as they are,
// writes their bytes and each byte's coordinate, leaves no more than a step's worth that it could
// have taken, and writes nothing past its room and one step.
TEST(PlainCells, EveryImplementationWritesWhatTheCellByCellRulesWrite) {
  const auto impls = plain_cells::testing::implementations();
  ASSERT_FALSE(impls.empty());
  constexpr uint32_t kCols = 24;
  constexpr size_t kSlack = kPlainCellsSlack;
  constexpr char kUntouched = '\x5A';
  const CellCoordinate kNoCoordinate{0xFFFF, 0xFFFFFFFF};
  std::mt19937 rng(7);
  for (size_t k = 0; k < impls.size(); ++k) {
    const auto write = impls[k];
    // The compiler's baseline may have no vector unit and then writes nothing at all.
    const std::vector<Cell> ascii(16, Cell::init('q'));
    char probe[64];
    const bool writes =
        write(ascii.data(), 0, 16, 0x20, probe, 32, nullptr, 0, nullptr).x != 0;
    ASSERT_TRUE(writes || k + 1 == impls.size()) << "implementation " << k;
    for (int trial = 0; trial < 1500; ++trial) {
      testing::FedTerminal t(kCols, 2);
      std::string text;
      for (int i = 0; i < 16; ++i) text += kPieces[rng() % std::size(kPieces)];
      t.feed(text);
      const Page& page = t.firstPage();
      auto* row = const_cast<Cell*>(page.cells(page.row(0)));
      for (uint32_t i = 0; i < kCols; ++i)
        if (row[i].tag() == Cell::Tag::codepoint && row[i].wide() == Cell::Wide::narrow &&
            row[i].codepoint() != 0 && rng() % 5 == 0)
          row[i].setCodepoint(kOddCodepoints[rng() % std::size(kOddCodepoints)]);
      GraphemeIndex index(page);
      const uint32_t len = static_cast<uint32_t>(rng() % (kCols + 1));
      const uint32_t x = static_cast<uint32_t>(rng() % (len + 1));
      const uint32_t lowest = rng() % 2 != 0 ? 0x20 : 0x21;
      const size_t room = std::vector<size_t>{0, 1, 3, 9, 200}[rng() % 5];
      const auto y = static_cast<uint32_t>(rng() % 70000);
      const bool map = rng() % 2 != 0;
      const bool graphemes = rng() % 4 != 0;

      std::string want;
      std::vector<CellCoordinate> want_coords;
      std::vector<uint32_t> end_of_cell;  // bytes written once each taken cell is
      uint32_t stop = x;
      for (; stop < len; ++stop) {
        const size_t before = want.size();
        if (!reference(page, row[stop], lowest, graphemes, want)) break;
        want_coords.insert(want_coords.end(), want.size() - before,
                           CellCoordinate{static_cast<uint16_t>(stop), y});
        end_of_cell.push_back(static_cast<uint32_t>(want.size()));
      }

      std::vector<char> out(want.size() + room + 2 * kSlack, kUntouched);
      std::vector<CellCoordinate> coords(out.size(), kNoCoordinate);
      const PlainCells got = write(row, x, len, lowest, out.data(), room,
                                   map ? coords.data() : nullptr, y, graphemes ? &index : nullptr);
      SCOPED_TRACE(::testing::Message() << "implementation " << k << " trial " << trial
                                        << " length " << len << " from " << x << " room " << room);
      ASSERT_GE(got.x, x);
      ASSERT_LE(got.x, stop);
      ASSERT_EQ(got.bytes, got.x == x ? 0 : end_of_cell[got.x - x - 1]);
      EXPECT_EQ(std::string(out.data(), got.bytes), want.substr(0, got.bytes));
      if (map) {
        for (uint32_t i = 0; i < got.bytes; ++i) ASSERT_EQ(coords[i], want_coords[i]) << i;
      }
      for (size_t i = room + kSlack; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << i;
      for (size_t i = room + kSlack; i < coords.size(); ++i)
        ASSERT_EQ(coords[i], kNoCoordinate) << i;
      if (writes)
        EXPECT_TRUE(got.x == stop || got.x + 8 > len || got.bytes > room)
            << "stopped at " << got.x << " short of " << stop;
      else
        EXPECT_EQ(got.x, x);
    }
  }
}

}  // namespace
}  // namespace corvath::search
