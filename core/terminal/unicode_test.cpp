/*
 * Checks the property tables and the break state machine against fixed answers. Some tests sample
 * single code points for width, class and flags, while others sweep the whole code space for a
 * limit or a total. Clustering is tested from two sides: `clusters` sends whole sequences through
 * `continuesCluster`, and direct calls to `graphemeBreak` look at single table entries. The tests
 * share no state, but their expected values belong to one set of table data, so regenerating the
 * tables from other data can change them.
 */
#include "core/terminal/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace corvath::unicode {
namespace {

TEST(Unicode, WidthsFollowTheCharacterDatabase) {
  struct Case {
    uint32_t cp;
    unsigned width;
  };
  // Several entries sit on both sides of a border: U+115E is the wide neighbour of the zero-width
  // U+115F, and U+2764 is a pictograph that is still only one cell wide.
  const Case cases[] = {
      {'A', 1},       {0x00, 0},      {0x7F, 0},      {0x9B, 0},      {0x0301, 0},  // combining acute
      {0x20DD, 0},                                                                   // enclosing circle
      {0x200B, 0},    {0x2060, 0},    {0xFEFF, 0},    {0xD800, 0},    {0xFE0F, 0},
      {0xE0041, 0},   {0xE0100, 0},                                                  // tag, variation selector
      {0x1100, 2},    {0x115E, 2},    {0x115F, 0},    {0x1160, 0},    {0x11A8, 0},  {0xD7B0, 0},
      {0xAC00, 2},                                                                   // Hangul syllable
      {0x4E00, 2},    {0xFF21, 2},    {0x3000, 2},                                   // wide, fullwidth
      {0x20000, 2},   {0x2FFFD, 2},   {0x3134A, 2},   {0x3FFFD, 2},                  // planes 2 and 3
      {0x231A, 2},    {0x2764, 1},    {0x1F600, 2},   {0x1F1E6, 2},  {0x1F3FB, 2},
      {0x2630, 2},    {0x2637, 2},                                                   // wide since 16.0
      {0xE000, 1},    {0x10FFFD, 1},  {0x0378, 1},                                   // private use, unassigned
      {0x0903, 1},                                                                   // spacing mark
  };
  for (const Case& c : cases) {
    // The code point is streamed in hex so that a failure names the entry and not just two unequal
    // widths.
    EXPECT_EQ(properties(c.cp).width(), c.width) << std::hex << "U+" << c.cp;
  }
}

// The run writer relies on both: it looks Latin-1 up 0x100 higher, and takes widths as they are.
TEST(Unicode, LatinExtendedIsOneCellWideAndNoWidthExceedsTwo) {
  // With that shift, 'A' (0x41) is looked up as U+0141, so this whole block has to answer 1.
  for (uint32_t cp = 0x100; cp < 0x200; cp++) EXPECT_EQ(properties(cp).width(), 1) << std::hex << "U+" << cp;
  unsigned widest = 0;
  // The width field has two bits and could hold 3, so the full range is scanned. Comparing for
  // equality also fails if the tables lose their wide characters.
  for (uint32_t cp = 0; cp < 0x110000; cp++) widest = std::max<unsigned>(widest, properties(cp).width());
  EXPECT_EQ(widest, 2u);
}

TEST(Unicode, ZeroWidthInClusterCoversZeroWidthPrependAndModifiers) {
  EXPECT_TRUE(properties(0x0301).zeroWidthInCluster());
  EXPECT_TRUE(properties(0x0600).zeroWidthInCluster());  // Prepend, itself width 1
  EXPECT_EQ(properties(0x0600).graphemeClass(), gc_prepend);
  // The five modifiers are two cells wide alone but add no width inside a cluster, which is why
  // this flag is separate from the width.
  for (uint32_t cp = 0x1F3FB; cp <= 0x1F3FF; cp++) {
    EXPECT_TRUE(properties(cp).zeroWidthInCluster());
    EXPECT_EQ(properties(cp).graphemeClass(), gc_emoji_modifier);
  }
  EXPECT_FALSE(properties('A').zeroWidthInCluster());
  EXPECT_FALSE(properties(0x4E00).zeroWidthInCluster());
}

TEST(Unicode, GraphemeClasses) {
  struct Case {
    uint32_t cp;
    GraphemeClass cls;
  };
  // U+2764 and U+1F44D are both pictographs, but only the second is a modifier base. The
  // clustering cases rely on that difference, since a skin tone joins the base and breaks after
  // the other.
  const Case cases[] = {
      {'a', gc_other},
      {0x0A, gc_other},  // controls never reach printing
      {0x1F1E6, gc_regional_indicator},
      {0x0903, gc_spacing_mark},
      {0x1100, gc_l},
      {0x1161, gc_v},
      {0x11A8, gc_t},
      {0xAC00, gc_lv},
      {0xAC01, gc_lvt},
      {0x200D, gc_zwj},
      {0x200C, gc_zwnj},
      {0x2764, gc_extended_pictographic},
      {0x1F44D, gc_extended_pictographic_base},
      {0x1F3FD, gc_emoji_modifier},
      {0x0301, gc_extend},
      {0xFE0F, gc_extend},
      {0x094D, gc_indic_conjunct_linker},
      {0x1CF5, gc_indic_conjunct_special},
      {0x1CF6, gc_indic_conjunct_special},
      {0x11A3A, gc_indic_conjunct_special},
      {0x0915, gc_indic_conjunct_consonant},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(properties(c.cp).graphemeClass(), c.cls) << std::hex << "U+" << c.cp;
  }
}

TEST(Unicode, EmojiPresentationBases) {
  for (uint32_t cp : {0x23u, 0x30u, 0x39u, 0xA9u, 0x231Au, 0x2764u}) {
    EXPECT_TRUE(properties(cp).emojiPresentationBase()) << std::hex << cp;
  }
  // U+1F600 shows that being an emoji is not enough to carry this flag.
  for (uint32_t cp : {0x41u, 0x4E00u, 0x1F600u}) {
    EXPECT_FALSE(properties(cp).emojiPresentationBase()) << std::hex << cp;
  }
  unsigned count = 0;
  // Each flag adds 0 or 1, so the total catches a base gained or lost anywhere, including code
  // points the samples above don't touch.
  for (uint32_t cp = 0; cp < 0x110000; cp++) count += properties(cp).emojiPresentationBase();
  EXPECT_EQ(count, 371u);
}

// The symbol flag came from a hand-kept list of ranges, which took box drawing and U+2B50 for
// symbols; it now comes from the character database with the other properties.
TEST(Unicode, SymbolFlag) {
  // Private use in the BMP and both supplementary planes; arrows, miscellaneous symbols, a
  // dingbat, pictographs and emoticons.
  for (uint32_t cp : {0xE000u, 0xF8FFu, 0xF0000u, 0x10FFFDu, 0x2190u, 0x2318u, 0x2600u, 0x2764u,
                      0x1F300u, 0x1F600u, 0x1F680u}) {
    EXPECT_TRUE(properties(cp).symbol()) << std::hex << cp;
  }
  // Letters, digits, CJK, box drawing and blocks, geometric shapes, the arrows-and-symbols block,
  // a bracket inside the technical block, and unassigned code points of symbol blocks.
  for (uint32_t cp : {0x41u, 0x31u, 0x4E00u, 0x2500u, 0x2588u, 0x25B6u, 0x2B50u, 0x2308u,
                      0x1F6D8u, 0xFFFFEu, 0x110000u}) {
    // U+110000 lies past the last code point, so it takes the range check in `properties` and
    // never indexes the tables; the word it gets back is 1, with the symbol bit clear.
    EXPECT_FALSE(properties(cp).symbol()) << std::hex << cp;
  }
}

// Splits a sequence of code points into clusters the way printing joins them.
std::vector<std::vector<uint32_t>> clusters(const std::vector<uint32_t>& cps) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t cp : cps) {
    // The emptiness test must come first, because `out.back()` needs an element. The whole last
    // cluster is passed each time, as `continuesCluster` keeps no state between calls and replays
    // it from state 0.
    if (!out.empty() &&
        continuesCluster(out.back().data(), static_cast<unsigned>(out.back().size()), cp)) {
      out.back().push_back(cp);
    } else {
      out.push_back({cp});
    }
  }
  return out;
}

// Each sequence must split exactly as listed. In the conjunct case with ZWJ, the virama followed
// by ZWJ gives state 1, and that state lets the next consonant join. In 'a' ZWJ U+1F600 the state
// stays 0, so the pictograph starts a new cluster.
TEST(Unicode, GraphemeClustering) {
  using V = std::vector<uint32_t>;
  struct Case {
    const char* name;
    V input;
    std::vector<V> want;
  };
  const Case cases[] = {
      {"plain letters break", {'a', 'b'}, {{'a'}, {'b'}}},
      {"combining mark joins", {'e', 0x301, 0x302}, {{'e', 0x301, 0x302}}},
      {"two regional indicators pair, the third starts anew",
       {0x1F1E9, 0x1F1EA, 0x1F1EB},
       {{0x1F1E9, 0x1F1EA}, {0x1F1EB}}},
      {"four regional indicators make two flags",
       {0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1F7},
       {{0x1F1E9, 0x1F1EA}, {0x1F1EB, 0x1F1F7}}},
      {"modifier after a modifier base joins", {0x1F44D, 0x1F3FD}, {{0x1F44D, 0x1F3FD}}},
      {"modifier after a plain letter starts anew", {'a', 0x1F3FD}, {{'a'}, {0x1F3FD}}},
      {"modifier after a pictograph that is no base starts anew",
       {0x2764, 0x1F3FD},
       {{0x2764}, {0x1F3FD}}},
      {"ZWJ sequence of pictographs joins",
       {0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467},
       {{0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}}},
      {"ZWJ then pictograph outside an emoji sequence breaks",
       {'a', 0x200D, 0x1F600},
       {{'a', 0x200D}, {0x1F600}}},
      {"emoji with variation selector and ZWJ",
       {0x2764, 0xFE0F, 0x200D, 0x1F525},
       {{0x2764, 0xFE0F, 0x200D, 0x1F525}}},
      {"Hangul jamo compose", {0x1100, 0x1161, 0x11A8}, {{0x1100, 0x1161, 0x11A8}}},
      {"Hangul LV then T joins, LVT then V breaks",
       {0xAC00, 0x11A8, 0xAC01, 0x1161},
       {{0xAC00, 0x11A8}, {0xAC01}, {0x1161}}},
      {"prepend joins what follows", {0x0600, '1'}, {{0x0600, '1'}}},
      {"spacing mark joins", {0x0915, 0x093F}, {{0x0915, 0x093F}}},
      {"Devanagari conjunct through the virama joins",
       {0x0915, 0x094D, 0x0937},
       {{0x0915, 0x094D, 0x0937}}},
      {"conjunct through virama and ZWJ joins",
       {0x0915, 0x094D, 0x200D, 0x0937},
       {{0x0915, 0x094D, 0x200D, 0x0937}}},
      {"consonant after a plain extend breaks", {0x0915, 0x0941, 0x0937}, {{0x0915, 0x0941}, {0x0937}}},
  };
  // The case name is the only label a failure prints for the sequence, so keep the names distinct.
  for (const Case& c : cases) {
    EXPECT_EQ(clusters(c.input), c.want) << c.name;
  }
}

// Entries are read directly because some can't be reached through `continuesCluster`: a pictograph
// joined after ZWJ resets the state to 0, so a run from state 0 never arrives at a pictograph with
// state 2.
TEST(Unicode, BreakTableStates) {
  // Previous class 11 or 12 inside an emoji sequence followed by another pictograph breaks but
  // keeps the emoji state.
  BreakStep s = graphemeBreak(gc_extended_pictographic, 2, gc_extended_pictographic);
  EXPECT_TRUE(s.breaks);
  EXPECT_EQ(s.state, 2);
  s = graphemeBreak(gc_extended_pictographic, 0, gc_extended_pictographic);
  EXPECT_TRUE(s.breaks);
  EXPECT_EQ(s.state, 0);
  // State 4 means the previous indicator already closed a pair, so this one must not join it.
  s = graphemeBreak(gc_regional_indicator, 4, gc_regional_indicator);
  EXPECT_TRUE(s.breaks);
  // Inside an emoji sequence, a linker followed by ZWJ moves from 2 to 3. From 3, ZWJ followed by
  // an extend keeps only the conjunct half, which is state 1.
  s = graphemeBreak(gc_indic_conjunct_linker, 2, gc_zwj);
  EXPECT_FALSE(s.breaks);
  EXPECT_EQ(s.state, 3);
  s = graphemeBreak(gc_zwj, 3, gc_extend);
  EXPECT_EQ(s.state, 1);
  s = graphemeBreak(gc_indic_conjunct_special, 0, gc_extend);
  EXPECT_EQ(s.state, 1);
  // The same two classes give opposite answers depending on the state: only state 1 records that a
  // linker came before the ZWJ.
  EXPECT_FALSE(graphemeBreak(gc_zwj, 1, gc_indic_conjunct_consonant).breaks);
  EXPECT_TRUE(graphemeBreak(gc_zwj, 0, gc_indic_conjunct_consonant).breaks);
}

}  // namespace
}  // namespace corvath::unicode
