/*
 * Pins down which code points become cells, which are flagged wide, and that malformed UTF-8 gives
 * no result at all, unlike empty text, which gives an empty list.
 */
#include "core/app/input/preedit.h"

#include <gtest/gtest.h>

namespace corvath::app {
namespace {

TEST(Preedit, CellsLeaveOutZeroWidthAndFlagWide) {
  struct Case {
    const char* what;
    std::string_view text;
    std::vector<PreeditCell> want;
  };
  const Case cases[] = {
      {"e and a combining acute", "e\xcc\x81", {{'e', false}}},
      {"two CJK ideographs", "\xe6\x97\xa5\xe6\x9c\xac", {{0x65E5, true}, {0x672C, true}}},
      {"zero-width only", "\xe2\x80\x8b\xe2\x80\x8d\xef\xb8\x8f", {}},
      {"a wide emoji then a variation selector", "\xf0\x9f\x98\x80\xef\xb8\x8f", {{0x1F600, true}}},
      {"hangul jamo: the vowel joins", "\xe1\x84\x80\xe1\x85\xa1", {{0x1100, true}}},
      {"plain", "ab", {{'a', false}, {'b', false}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    const auto got = preeditCells(c.text);
    // Stops here on a missing result, because the next line dereferences it.
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(Preedit, InvalidUtf8IsRefused) {
  // In turn: a byte UTF-8 never uses, a two-byte sequence cut short, the surrogate U+D800, and
  // U+110000, one past the last code point.
  for (std::string_view bad : {std::string_view("\xff"), std::string_view("a\xc3"), std::string_view("\xed\xa0\x80"),
                               std::string_view("\xf4\x90\x80\x80")})
    EXPECT_FALSE(preeditCells(bad));
}

}  // namespace
}  // namespace corvath::app
