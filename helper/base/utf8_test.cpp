#include "helper/base/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "helper/base/compat.h"
#include "helper/format/options.h"
#include "helper/screen/screen_test_util.h"
#include "helper/vesk.h"

namespace {

struct utf8_data collect(const std::string &bytes, enum utf8_result *last = nullptr) {
  struct utf8_data ud;
  enum utf8_result r = utf8_open(&ud, (unsigned char)bytes[0]);
  for (size_t i = 1; i < bytes.size() && r == UTF8_RESULT_MORE; i++)
    r = utf8_append(&ud, (unsigned char)bytes[i]);
  if (last != nullptr)
    *last = r;
  return ud;
}

// Packs the bytes of one character one column wide; the result, or nothing when it did not pack.
std::optional<utf8_char> pack_text(const std::string &text) {
  struct utf8_data ud {};
  memcpy(ud.data, text.data(), text.size());
  ud.size = ud.have = (unsigned char)text.size();
  ud.width = 1;
  utf8_char uc;
  if (utf8_from_data(&ud, &uc) != UTF8_RESULT_DONE)
    return std::nullopt;
  return uc;
}

// The bytes a packed character reads back as.
std::string unpack_text(utf8_char uc) {
  struct utf8_data back;
  utf8_to_data(uc, &back);
  return std::string((char *)back.data, back.size);
}

std::string cstr(char *s) {
  std::string out(s);
  free(s);
  return out;
}

TEST(Utf8, CollectsCharactersAndRefusesBadLeadAndContinuationBytes) {
  enum utf8_result r;
  struct utf8_data ud = collect("\xc3\xa9", &r);
  EXPECT_EQ(r, UTF8_RESULT_DONE);
  EXPECT_EQ(ud.size, 2);
  EXPECT_EQ(ud.width, 1);

  ud = collect("\xe4\xb8\xad", &r);  // a CJK character
  EXPECT_EQ(r, UTF8_RESULT_DONE);
  EXPECT_EQ(ud.width, 2);

  for (unsigned char lead : {0x80, 0xc1, 0xf5, 0xff})
    EXPECT_EQ(utf8_open(&ud, lead), UTF8_RESULT_ERROR) << (int)lead;

  collect("\xe2\x41\x82", &r);
  EXPECT_EQ(r, UTF8_RESULT_ERROR);
}

TEST(Utf8, PacksShortCharactersInlineAndLongOnesOnceInTheTable) {
  struct utf8_data ud = collect("\xc3\xa9"), back;
  utf8_char uc, again;
  ASSERT_EQ(utf8_from_data(&ud, &uc), UTF8_RESULT_DONE);
  EXPECT_EQ(uc >> 24 & 0x1f, 2u);
  utf8_to_data(uc, &back);
  EXPECT_EQ(back.size, 2);
  EXPECT_EQ(back.width, 1);
  EXPECT_EQ(memcmp(back.data, "\xc3\xa9", 2), 0);
  utf8_from_data(&ud, &again);
  EXPECT_EQ(uc, again);

  EXPECT_EQ(utf8_build_one('a'), 0x41000061u);

  struct utf8_data emoji = collect("\xf0\x9f\x98\x80");
  unsigned int before = utf8_table_size();
  utf8_char e1, e2;
  ASSERT_EQ(utf8_from_data(&emoji, &e1), UTF8_RESULT_DONE);
  ASSERT_EQ(utf8_from_data(&emoji, &e2), UTF8_RESULT_DONE);
  EXPECT_EQ(e1, e2);
  EXPECT_LE(utf8_table_size(), before + 1);
  utf8_to_data(e1, &back);
  EXPECT_EQ(std::string((char *)back.data, back.size), "\xf0\x9f\x98\x80");
  EXPECT_EQ(back.width, 2);

  // An index never given out unpacks to spaces.
  utf8_to_data((5u << 24) | (2u << 29) | 0xfffff0u, &back);
  EXPECT_EQ(std::string((char *)back.data, back.size), "     ");

  // More long characters than the memo has slots, twice: the second time most are found in the
  // table, not the memo, and each must pack as it did the first time, adding nothing.
  std::vector<struct utf8_data> many;
  for (uint32_t c = 0x2a700; c < 0x2a700 + 3000; c++) {
    const char bytes[] = {(char)(0xf0 | c >> 18), (char)(0x80 | (c >> 12 & 0x3f)),
                          (char)(0x80 | (c >> 6 & 0x3f)), (char)(0x80 | (c & 0x3f)), 0};
    many.push_back(collect(bytes));
  }
  std::vector<utf8_char> first;
  for (const struct utf8_data &one : many) {
    ASSERT_EQ(utf8_from_data(&one, &uc), UTF8_RESULT_DONE);
    first.push_back(uc);
  }
  unsigned int filled = utf8_table_size();
  for (size_t i = 0; i < many.size(); i++) {
    ASSERT_EQ(utf8_from_data(&many[i], &uc), UTF8_RESULT_DONE);
    ASSERT_EQ(uc, first[i]) << i;
    utf8_to_data(uc, &back);
    ASSERT_EQ(memcmp(back.data, many[i].data, 4), 0) << i;
  }
  EXPECT_EQ(utf8_table_size(), filled);
}

// A flood of combining marks makes a long character for nearly every mark: letters with one to
// fifteen marks, each stack differing from the one before only in its last bytes, tens of thousands
// of them over many blocks of the table, each pack to one index of their own, unpack to their bytes,
// and pack again to the same index adding nothing.
TEST(Utf8, StacksOfMarksEachKeepAnIndexOfTheirOwn) {
  std::vector<std::string> stacks;
  for (unsigned int n = 1; n <= 15; n++) {
    for (unsigned int last = 0; last < 0x70 && stacks.size() < 40000; last++) {
      for (char letter = 'a'; letter <= 'z'; letter++) {
        std::string text(1, letter);
        for (unsigned int m = 1; m < n; m++)
          text += "\xcc\x81";  // U+0301
        const unsigned int mark = 0x300 + last;
        text += (char)(0xc0 | mark >> 6);
        text += (char)(0x80 | (mark & 0x3f));
        if (text.size() <= UTF8_SIZE)
          stacks.push_back(text);
      }
    }
  }
  ASSERT_GT(stacks.size(), 3u * 4096);
  std::vector<utf8_char> first;
  for (const std::string &text : stacks) {
    std::optional<utf8_char> uc = pack_text(text);
    ASSERT_TRUE(uc) << text;
    first.push_back(*uc);
  }
  const unsigned int filled = utf8_table_size();
  for (size_t i = 0; i < stacks.size(); i++) {
    ASSERT_EQ(pack_text(stacks[i]), first[i]) << i;
    ASSERT_EQ(unpack_text(first[i]), stacks[i]) << i;
  }
  EXPECT_EQ(utf8_table_size(), filled);
  // Distinct stacks never share an index.
  std::vector<utf8_char> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// Past a hundred thousand entries the table's index by content is several megabytes, held apart
// from smaller ones: letters with two marks, looked up ahead of packing (which adds nothing),
// each pack to an index of their own and are found again as they were, across every growth of
// the index.
TEST(Utf8, ALargeTableKeepsEveryEntryAndLookingAheadAddsNone) {
  auto stack = [](unsigned int n) {
    std::string text(1, (char)('a' + n % 26));
    for (unsigned int mark : {0x300 + n / 26 % 0x70, 0x300 + n / (26 * 0x70) % 0x70}) {
      text += (char)(0xc0 | mark >> 6);
      text += (char)(0x80 | (mark & 0x3f));
    }
    return text;
  };
  constexpr unsigned int kCount = 150000;
  const unsigned int before = utf8_table_size();
  std::vector<utf8_char> first;
  for (unsigned int n = 0; n < kCount; n++) {
    const std::string text = stack(n);
    const unsigned int had = utf8_table_size();
    utf8_prefetch((const unsigned char *)text.data(), (unsigned int)text.size());
    ASSERT_EQ(utf8_table_size(), had) << n;
    std::optional<utf8_char> uc = pack_text(text);
    ASSERT_TRUE(uc) << n;
    first.push_back(*uc);
  }
  // Some stacks may be in the table from other tests; the rest were added one after another.
  const unsigned int added = utf8_table_size() - before;
  EXPECT_GT(added, kCount / 2);
  EXPECT_LE(added, kCount);
  for (unsigned int n = 0; n < kCount; n++) {
    const std::string text = stack(n);
    ASSERT_EQ(pack_text(text), first[n]) << n;
    ASSERT_EQ(unpack_text(first[n]), text) << n;
  }
  EXPECT_EQ(utf8_table_size(), before + added);
}

// The writer packs a long cell with the key its look-ahead gave: that finds or adds the entry that
// packing the same bytes without a key does, whichever comes first, for every length a cell
// holds, and a character too long for a cell is the replacement either way.
TEST(Utf8, PackingWithTheLookAheadsKeyMatchesPackingWithout) {
  for (unsigned int size = 4; size <= UTF8_SIZE + 1; size++) {
    for (bool keyed_first : {true, false}) {
      // A letter, a mark of three bytes where the length is even, then marks of two bytes from
      // U+0340 on, told apart by which way is packed first.
      std::string text = "q";
      if (size % 2 == 0)
        text += "\xe2\x83\x9b";
      for (unsigned int i = 0; text.size() < size; i++) {
        const unsigned int mark = 0x340 + (keyed_first ? 0 : 0x10) + i % 16;
        text += (char)(0xc0 | mark >> 6);
        text += (char)(0x80 | (mark & 0x3f));
      }
      ASSERT_EQ(text.size(), size);
      struct utf8_data ud {};
      memcpy(ud.data, text.data(), std::min<size_t>(text.size(), sizeof ud.data));
      ud.size = ud.have = (unsigned char)size;
      ud.width = 1;
      const uint32_t key = utf8_prefetch(ud.data, ud.size);
      utf8_char keyed = 0, plain = 0;
      enum utf8_result rk, rp;
      if (keyed_first) {
        rk = utf8_from_data_keyed(&ud, key, &keyed);
        rp = utf8_from_data(&ud, &plain);
      } else {
        rp = utf8_from_data(&ud, &plain);
        rk = utf8_from_data_keyed(&ud, key, &keyed);
      }
      const std::string where = std::to_string(size) + (keyed_first ? " keyed first" : "");
      EXPECT_EQ(rk, size <= UTF8_SIZE ? UTF8_RESULT_DONE : UTF8_RESULT_ERROR) << where;
      EXPECT_EQ(rp, rk) << where;
      EXPECT_EQ(keyed, plain) << where;
      if (size <= UTF8_SIZE)
        EXPECT_EQ(unpack_text(keyed), text) << where;
    }
  }
}

// Characters of up to three bytes are packed by the same layout wherever they are packed, and
// unpack to what was packed: every size, width and byte value at the edges.
TEST(Utf8, ShortCharactersPackTheSameEverywhere) {
  for (unsigned int size = 0; size <= 3; size++) {
    for (unsigned int width = 0; width <= 2; width++) {
      for (unsigned char fill : {0x00, 0x41, 0x80, 0xbf, 0xff}) {
        struct utf8_data ud = {};
        for (unsigned int i = 0; i < size; i++)
          ud.data[i] = (unsigned char)(fill + i);
        ud.data[size] = 0xee;  // past the end: not part of the character
        if (size < 2)
          ud.data[2] = 0xdd;
        ud.size = ud.have = (unsigned char)size;
        ud.width = (unsigned char)width;
        utf8_char uc;
        ASSERT_EQ(utf8_from_data(&ud, &uc), UTF8_RESULT_DONE);
        EXPECT_EQ(uc, utf8_pack_small(ud.data, size, width)) << size << " " << width;
        struct utf8_data back;
        utf8_to_data(uc, &back);
        EXPECT_EQ(back.size, size);
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(memcmp(back.data, ud.data, size), 0) << size << " " << width << " " << (int)fill;
        EXPECT_EQ(back.data[size], 0) << size;
      }
    }
  }
}

TEST(Utf8, PacksACharacterOfThirtyTwoBytesAndUnpacksItWhole) {
  struct utf8_data ud = {};
  for (int i = 0; i < 8; i++)
    memcpy(ud.data + 4 * i, "\xf0\x9f\x98\x80", 4);
  ud.size = ud.have = 32;
  ud.width = 2;
  utf8_char uc;
  ASSERT_EQ(utf8_from_data(&ud, &uc), UTF8_RESULT_DONE);
  struct utf8_data back;
  utf8_to_data(uc, &back);
  EXPECT_EQ(back.size, 32);
  EXPECT_EQ(back.width, 2);
  EXPECT_EQ(memcmp(back.data, ud.data, 32), 0);

  ud.size = 33;  // too long for a cell: a replacement of the same width
  EXPECT_EQ(utf8_from_data(&ud, &uc), UTF8_RESULT_ERROR);
  utf8_to_data(uc, &back);
  EXPECT_EQ(std::string((char *)back.data, back.size), "  ");
  EXPECT_EQ(back.width, 2);
}

class Utf8Widths : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = global_options;
    global_options = options_create(nullptr);
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
      if (oe->scope & OPTIONS_TABLE_SERVER)
        options_default(global_options, oe);
    }
  }
  void TearDown() override {
    options_free(global_options);
    global_options = saved_;
    utf8_update_width_cache();  // back to the built-in table only
  }
  unsigned int width_of(const std::string &bytes) {
    struct utf8_data ud = collect(bytes);
    return ud.width;
  }
  struct options *saved_ = nullptr;
};

TEST_F(Utf8Widths, OptionItemsOverrideTheBuiltInTableAndBadItemsAreSkipped) {
  struct options_entry *o = options_get(global_options, "codepoint-widths");
  const char *items[] = {
      "U+1F600=1", "U+E000-U+E0FF=2", "\xc3\xa9=2", "U+0=1",    "U+10-U+5=1",
      "U+1F601",   "ab=2",            "U+41=3",     "U+42-43=2", "U+1F1E6=2",
  };
  for (size_t i = 0; i < sizeof items / sizeof items[0]; i++) {
    char *cause = nullptr;
    ASSERT_EQ(options_array_set(o, std::to_string(i).c_str(), items[i], 0, &cause), 0) << cause;
  }
  utf8_update_width_cache();

  EXPECT_EQ(width_of("\xf0\x9f\x98\x80"), 1u);   // U+1F600
  EXPECT_EQ(width_of("\xee\x80\x80"), 2u);       // U+E000
  EXPECT_EQ(width_of("\xee\x83\xbf"), 2u);       // U+E0FF
  EXPECT_EQ(width_of("\xc3\xa9"), 2u);           // a single character key
  EXPECT_EQ(width_of("\xf0\x9f\x87\xa6"), 2u);   // U+1F1E6 replaces its built-in 1
  EXPECT_EQ(width_of("\xf0\x9f\x87\xa7"), 1u);   // U+1F1E7 keeps the built-in 1
  EXPECT_EQ(width_of("\xf0\x9f\x98\x81"), 2u);   // U+1F601 had no width
}

// Widths come from a table by code point once a character has been looked up: every character
// it covers must read the same from it as from the lookup, malformed bytes must still be refused,
// and a change of the option must reach characters the table already holds.
TEST_F(Utf8Widths, TableByCodePointAgreesWithTheLookupAndFollowsTheOption) {
  for (int pass = 0; pass < 2; pass++) {
    for (uint32_t cp = 0x80; cp < 0x30000; cp++) {
      if (cp >= 0xd800 && cp <= 0xdfff)
        continue;
      wchar_t wc = (wchar_t)cp;
      struct utf8_data ud;
      ASSERT_EQ(utf8_fromwc(wc, &ud), UTF8_RESULT_DONE) << cp;
      unsigned int expected, got = 99;
      ASSERT_EQ(utf8_lookup_width(&ud, &expected), UTF8_RESULT_DONE);
      ASSERT_EQ(utf8_width_of(ud.data, ud.size, &got), UTF8_RESULT_DONE) << cp;
      ASSERT_EQ(got, expected) << "U+" << std::hex << cp << " pass " << pass;
    }
  }
  // Bytes the table does not decode are answered as the lookup answers them; an overlong form and
  // a broken one are refused.
  unsigned int width;
  const char *odd[] = {"\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf",
                       "\xe4\x41\xad", "\xf0\x9f\x98\x80"};
  for (const char *b : odd) {
    struct utf8_data ud = {};
    memcpy(ud.data, b, strlen(b));
    ud.size = ud.have = (unsigned char)strlen(b);
    unsigned int expected = 99, got = 99;
    enum utf8_result r = utf8_lookup_width(&ud, &expected);
    EXPECT_EQ(utf8_width_of(ud.data, ud.size, &got), r) << b;
    if (r == UTF8_RESULT_DONE) {
      EXPECT_EQ(got, expected) << b;
    }
  }
  EXPECT_EQ(utf8_width_of((const unsigned char *)"\xe0\x80\x80", 3, &width), UTF8_RESULT_ERROR);
  EXPECT_EQ(utf8_width_of((const unsigned char *)"\xe4\x41\xad", 3, &width), UTF8_RESULT_ERROR);
  ASSERT_EQ(utf8_width_of((const unsigned char *)"\xe4\xb8\xad", 3, &width), UTF8_RESULT_DONE);
  EXPECT_EQ(width, 2u);
  char *cause = nullptr;
  ASSERT_EQ(options_array_set(options_get(global_options, "codepoint-widths"), "0", "U+4E2D=1", 0,
                              &cause),
            0)
      << cause;
  utf8_update_width_cache();
  ASSERT_EQ(utf8_width_of((const unsigned char *)"\xe4\xb8\xad", 3, &width), UTF8_RESULT_DONE);
  EXPECT_EQ(width, 1u);
}

TEST(Utf8, MeasuresSanitizesAndPadsStrings) {
  EXPECT_EQ(utf8_cstrwidth("a\tb"), 2u);
  EXPECT_EQ(utf8_cstrwidth("\xe4\xb8\xadx"), 3u);
  EXPECT_EQ(cstr(utf8_sanitize("\xe4\xb8\xadx\x01")), "__x_");
  EXPECT_EQ(utf8_isvalid("a\tb"), 0);
  EXPECT_EQ(utf8_isvalid(""), 1);
  EXPECT_EQ(utf8_isvalid("caf\xc3\xa9"), 1);
  EXPECT_EQ(utf8_isvalid("caf\xc3"), 0);
  EXPECT_EQ(cstr(utf8_padcstr("ab", 5)), "ab   ");
  EXPECT_EQ(cstr(utf8_rpadcstr("ab", 5)), "   ab");
  EXPECT_EQ(cstr(utf8_padcstr("ab", 1)), "ab");
  EXPECT_EQ(cstr(utf8_rpadcstr("ab", 1)), "ab");

  struct utf8_data *ud = utf8_fromcstr("a\xe4\xb8\xad\xc3z");
  EXPECT_EQ(utf8_strlen(ud), 4u);  // the cut-off lead byte is an element of its own
  EXPECT_EQ(utf8_strwidth(ud, -1), 5u);
  EXPECT_EQ(utf8_strwidth(ud, 2), 3u);
  EXPECT_EQ(utf8_strwidth(ud, 0), 0u);
  EXPECT_EQ(cstr(utf8_tocstr(ud)), "a\xe4\xb8\xad\xc3z");
  free(ud);

  struct utf8_data x = collect("\xe4\xb8\xad");
  EXPECT_EQ(utf8_cstrhas("ab\xe4\xb8\xad", &x), 1);
  EXPECT_EQ(utf8_cstrhas("abc", &x), 0);
}

TEST(Utf8, VisibleEncodingKeepsCharactersAndEscapesTheRest) {
  const struct {
    const char *in;
    int flags;
    const char *out;
  } cases[] = {
      {"$HOME $1 a$", VIS_OCTAL | VIS_CSTYLE | VIS_DQ, "\\$HOME $1 a$"},
      {"${x} $_y", VIS_OCTAL | VIS_DQ, "\\${x} \\$_y"},
      {"\xe4\xb8\xad\xe6\x96\x87", VIS_OCTAL, "\xe4\xb8\xad\xe6\x96\x87"},
      {"a\nb", VIS_OCTAL | VIS_CSTYLE | VIS_NL, "a\\nb"},
      {"\xe4\xb8x", VIS_OCTAL, "\\344\\270x"},
  };
  for (const auto &c : cases) {
    char *out;
    utf8_stravis(&out, c.in, c.flags);
    EXPECT_EQ(cstr(out), c.out) << c.in;
  }
}

TEST(Utf8, FindsWhitespaceInsideCombinedCharacters) {
  struct utf8_data ud = collect("\xe3\x80\x80");  // U+3000
  EXPECT_EQ(utf8_has_whitespace(&ud), 1);
  ud = collect("\xe4\xb8\xad");
  EXPECT_EQ(utf8_has_whitespace(&ud), 0);
  utf8_set(&ud, ' ');
  EXPECT_EQ(utf8_has_whitespace(&ud), 1);
}

TEST(Utf8Combining, JoinerSelectorAndFillerAreRecognisedByTheirBytes) {
  struct utf8_data zwj = collect("\xe2\x80\x8d");
  EXPECT_EQ(utf8_is_zwj(&zwj), 1);
  EXPECT_EQ(utf8_has_zwj(&zwj), 1);
  struct utf8_data joined = collect("\xe2\x80\x8d");
  memcpy(joined.data + 3, "\xf0\x9f\x98\x80", 4);  // joiner first, then more
  joined.size = 7;
  EXPECT_EQ(utf8_is_zwj(&joined), 0);
  EXPECT_EQ(utf8_has_zwj(&joined), 0);
  memcpy(joined.data, "\xf0\x9f\x98\x80\xe2\x80\x8d", 7);
  EXPECT_EQ(utf8_has_zwj(&joined), 1);

  struct utf8_data vs = collect("\xef\xb8\x8f");
  EXPECT_EQ(utf8_is_vs(&vs), 1);
  struct utf8_data filler = collect("\xe3\x85\xa4");
  EXPECT_EQ(utf8_is_hangul_filler(&filler), 1);
}

TEST(Utf8Combining, FlagsPairOnceAndModifiersJoinTheirBases) {
  struct utf8_data us_u = collect("\xf0\x9f\x87\xba"), us_s = collect("\xf0\x9f\x87\xb8");
  EXPECT_EQ(utf8_should_combine(&us_u, &us_s), 1);
  EXPECT_EQ(utf8_should_combine(&us_s, &us_u), 1);
  struct utf8_data pair = us_u;
  memcpy(pair.data + 4, us_s.data, 4);
  pair.size = 8;
  EXPECT_EQ(utf8_should_combine(&pair, &us_u), 0);

  struct utf8_data thumbs = collect("\xf0\x9f\x91\x8d"), tone = collect("\xf0\x9f\x8f\xbd");
  struct utf8_data grin = collect("\xf0\x9f\x98\x80"), merperson = collect("\xf0\x9f\xa7\x9e");
  EXPECT_EQ(utf8_should_combine(&thumbs, &tone), 0);
  EXPECT_EQ(utf8_should_combine(&tone, &thumbs), 1);
  EXPECT_EQ(utf8_should_combine(&tone, &grin), 0);
  EXPECT_EQ(utf8_should_combine(&tone, &merperson), 1);
}

// The writer asks utf8_may_pair before utf8_should_combine: it must never say no to a pair that
// combines, either way round, for any character of the emoji planes (alone or leading a joined
// cell) against any other, nor for characters outside them.
TEST(Utf8Combining, APairThatMayNotPairNeverCombines) {
  auto encode = [](uint32_t cp) {
    std::string s;
    if (cp < 0x800) {
      s += (char)(0xc0 | cp >> 6);
    } else if (cp < 0x10000) {
      s += (char)(0xe0 | cp >> 12);
      s += (char)(0x80 | (cp >> 6 & 0x3f));
    } else {
      s += (char)(0xf0 | cp >> 18);
      s += (char)(0x80 | (cp >> 12 & 0x3f));
      s += (char)(0x80 | (cp >> 6 & 0x3f));
    }
    s += (char)(0x80 | (cp & 0x3f));
    return s;
  };
  std::vector<struct utf8_data> all;
  for (uint32_t cp = 0x1f000; cp < 0x1fb00; cp += cp < 0x1f1e0 || cp > 0x1fa00 ? 7 : 1) {
    struct utf8_data ud = {};
    std::string bytes = encode(cp);
    memcpy(ud.data, bytes.data(), bytes.size());
    ud.size = ud.have = (unsigned char)bytes.size();
    ud.width = 2;
    all.push_back(ud);
    if (cp % 5 == 0) {
      // The same leading a cell something joined.
      memcpy(ud.data + ud.size, "\xe2\x80\x8d\xf0\x9f\x91\xa9", 7);
      ud.size = ud.have = (unsigned char)(ud.size + 7);
      all.push_back(ud);
    }
  }
  for (const char *other : {"\xc3\xa9", "\xe4\xb8\xad", "\xe2\x80\x8d", "\xf0\x90\x80\x80"})
    all.push_back(collect(other));
  unsigned int combining = 0;
  for (const struct utf8_data &a : all) {
    for (const struct utf8_data &b : all) {
      if (utf8_should_combine(&a, &b)) {
        combining++;
        ASSERT_TRUE(utf8_may_pair(&a, &b)) << std::string((const char *)a.data, a.size) << " "
                                           << std::string((const char *)b.data, b.size);
        ASSERT_TRUE(utf8_may_pair(&b, &a));
      }
    }
  }
  EXPECT_GT(combining, 100u);  // flags and skin tones were among them
}

TEST(Utf8Combining, HangulJamoFollowInitialMedialFinalOrder) {
  struct utf8_data initial = collect("\xe1\x84\x80");  // U+1100
  struct utf8_data medial = collect("\xe1\x85\xa1");   // U+1161
  struct utf8_data final = collect("\xe1\x86\xa8");    // U+11A8
  struct utf8_data letter;
  utf8_set(&letter, 'a');

  EXPECT_EQ(hanguljamo_check_state(&letter, &initial), HANGULJAMO_STATE_INITIAL);
  EXPECT_EQ(hanguljamo_check_state(&initial, &medial), HANGULJAMO_STATE_COMBINE);
  struct utf8_data syllable = initial;
  memcpy(syllable.data + 3, medial.data, 3);
  syllable.size = 6;
  EXPECT_EQ(hanguljamo_check_state(&syllable, &final), HANGULJAMO_STATE_COMBINE);
  EXPECT_EQ(hanguljamo_check_state(&initial, &final), HANGULJAMO_STATE_INVALID);
  EXPECT_EQ(hanguljamo_check_state(&letter, &medial), HANGULJAMO_STATE_INVALID);
  struct utf8_data emoji = collect("\xf0\x9f\x98\x80");
  EXPECT_EQ(hanguljamo_check_state(&syllable, &emoji), HANGULJAMO_STATE_NOT_JAMO);
}

}  // namespace
