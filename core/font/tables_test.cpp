/*
 * Checks the table readers against tables built byte by byte in memory. Bytes appends or patches
 * big-endian values, and headBytes and svgTable use it to make whole tables with chosen fields.
 * The tests compare the decoded values with those written, then shorten or damage the same bytes
 * and expect the matching error.
 */
#include "core/font/tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvath::font {
namespace {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u16(uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  Bytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // Overwrites two bytes that must already exist, so zeros() comes first in a chain.
  Bytes& at16(size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
    return *this;
  }
};

// All other fields stay zero, the magic number included, which the reader accepts.
std::vector<uint8_t> headBytes(uint16_t upem, uint16_t mac_style) {
  Bytes h;
  h.zeros(54).at16(18, upem).at16(44, mac_style);
  return h.b;
}

TEST(FontTables, HeadNeedsItsWholeLayoutAndAnEm) {
  auto bytes = headBytes(2048, 3);
  HeadTable h;
  ASSERT_EQ(readHeadTable(bytes, h), Error::None);
  EXPECT_EQ(h.units_per_em, 2048);
  EXPECT_EQ(h.mac_style, 3);
  // Tries every shorter length, from no bytes to one byte short.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_EQ(readHeadTable({bytes.data(), n}, h), Error::EndOfStream) << n;
  // An em of no units would make every size infinite.
  auto zero = headBytes(0, 0);
  EXPECT_EQ(readHeadTable(zero, h), Error::InvalidUnitsPerEm);
}

TEST(FontTables, Os2LengthFollowsItsVersion) {
  struct Case {
    uint16_t version;
    size_t size;
    bool heights;
  } cases[] = {{0, 78, false}, {1, 86, false}, {2, 96, true}, {3, 96, true}, {4, 96, true}, {5, 100, true}};
  for (const auto& c : cases) {
    Bytes t;
    t.zeros(c.size).at16(0, c.version).at16(26, 50).at16(28, 300).at16(62, 0x80).at16(74, 900);
    // The heights end at byte 90, so patching them into the 78 and 86 byte tables would write past
    // the vector.
    if (c.size >= 90) t.at16(86, 500).at16(88, 700);
    Os2Table o;
    ASSERT_EQ(readOs2Table(t.b, o), Error::None) << c.version;
    EXPECT_EQ(o.y_strikeout_size, 50);
    EXPECT_EQ(o.y_strikeout_position, 300);
    EXPECT_EQ(o.fs_selection, 0x80);
    EXPECT_EQ(o.us_win_ascent, 900);
    EXPECT_EQ(o.sx_height.has_value(), c.heights);
    if (c.heights) {
      EXPECT_EQ(*o.sx_height, 500);
      EXPECT_EQ(*o.s_cap_height, 700);
    }
    // Lengths 0 and 1 fail on the version itself, the longer ones on the length that version asks
    // for.
    for (size_t n = 0; n < c.size; ++n)
      EXPECT_EQ(readOs2Table({t.b.data(), n}, o), Error::EndOfStream) << c.version << " " << n;
  }
  Bytes v6;
  // 120 bytes are more than any accepted version needs, so only the version number can be the
  // cause.
  v6.zeros(120).at16(0, 6);
  Os2Table o;
  EXPECT_EQ(readOs2Table(v6.b, o), Error::OS2VersionNotSupported);
}

TEST(FontTables, HheaAndPostReadSignedFields) {
  Bytes hh;
  // -483 is stored as 65053 and comes back negative only if the field is read as signed.
  hh.zeros(36).at16(4, 1901).at16(6, uint16_t(-483)).at16(8, 67);
  HheaTable h;
  ASSERT_EQ(readHheaTable(hh.b, h), Error::None);
  EXPECT_EQ(h.ascender, 1901);
  EXPECT_EQ(h.descender, -483);
  EXPECT_EQ(h.line_gap, 67);
  EXPECT_EQ(readHheaTable({hh.b.data(), 35}, h), Error::EndOfStream);

  Bytes p;
  p.zeros(32).at16(8, uint16_t(-130)).at16(10, 90);
  PostTable post;
  ASSERT_EQ(readPostTable(p.b, post), Error::None);
  EXPECT_EQ(post.underline_position, -130);
  EXPECT_EQ(post.underline_thickness, 90);
  EXPECT_EQ(readPostTable({p.b.data(), 31}, post), Error::EndOfStream);
}

// The header takes 10 bytes, so list_offset must be at least 10 for the list to lie where the
// header says. drop_tail cuts bytes off the end while the count still announces every record.
std::vector<uint8_t> svgTable(uint16_t version, uint32_t list_offset, std::vector<std::pair<uint16_t, uint16_t>> records,
                              size_t drop_tail = 0) {
  Bytes t;
  t.u16(version).u32(list_offset).u32(0);
  t.zeros(list_offset > t.b.size() ? list_offset - t.b.size() : 0);
  t.u16(uint16_t(records.size()));
  for (auto [s, e] : records) t.u16(s).u16(e).u32(0).u32(0);
  t.b.resize(t.b.size() - drop_tail);
  return t.b;
}

TEST(FontTables, SvgIndexCoversFirstStartToLastEnd) {
  std::optional<SvgIndex> idx;
  auto one = svgTable(0, 10, {{5, 9}});
  ASSERT_EQ(readSvgIndex(one, idx), Error::None);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->start_glyph, 5);
  EXPECT_EQ(idx->end_glyph, 9);
  EXPECT_EQ(idx->count, 1u);
  // The list starts at 10 and its two-byte count comes before the first record.
  EXPECT_EQ(idx->records_offset, 12u);

  auto three = svgTable(0, 10, {{5, 9}, {20, 30}, {40, 44}});
  ASSERT_EQ(readSvgIndex(three, idx), Error::None);
  EXPECT_EQ(idx->start_glyph, 5);
  EXPECT_EQ(idx->end_glyph, 44);
}

TEST(FontTables, SvgIndexFaults) {
  std::optional<SvgIndex> idx;
  EXPECT_EQ(readSvgIndex(svgTable(1, 10, {{5, 9}}), idx), Error::InvalidSVGTable);
  auto far = svgTable(0, 10, {{5, 9}});
  // Byte 5 is the low byte of the offset, which turns 10 into 200 in a table of 24 bytes.
  far[5] = 200;  // list offset past the table
  EXPECT_EQ(readSvgIndex(far, idx), Error::InvalidSVGTable);
  auto full = svgTable(0, 10, {{5, 9}});
  // 0 and 1 cut the version, 3 cuts the list offset, and 11 leaves one byte of the count.
  for (size_t n : {0u, 1u, 3u, 11u})
    EXPECT_EQ(readSvgIndex({full.data(), n}, idx), Error::InvalidSVGTable) << n;
  // No records, or records cut off by the table's end, cover nothing instead of reading past it.
  idx = SvgIndex{};
  EXPECT_EQ(readSvgIndex(svgTable(0, 10, {}), idx), Error::None);
  EXPECT_FALSE(idx);
  // Filled beforehand, so that an empty result shows the reader cleared it.
  idx = SvgIndex{};
  // Two records need bytes 12 to 35 and the last one is gone; the intact first record does not
  // count on its own.
  EXPECT_EQ(readSvgIndex(svgTable(0, 10, {{5, 9}, {20, 30}}, 1), idx), Error::None);
  EXPECT_FALSE(idx);
}

}  // namespace
}  // namespace corvath::font
