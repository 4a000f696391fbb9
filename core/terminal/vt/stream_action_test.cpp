/*
 * Pins the numbering and spelling of the stream action tags as literal values. The first test
 * casts fixed numbers to tags and compares the dotted text written through StringWriter, then
 * checks two enumerators in the other direction. The second walks the whole tag range and checks
 * the bare names for shape and uniqueness. Inserting or reordering a tag therefore fails here.
 */
#include "core/terminal/vt/stream_action.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvath {
namespace {

using StreamTag = StreamAction::Tag;

std::string tagName(StreamTag tag) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(StreamAction::tagName(tag, w));
  return out;
}

TEST(StreamAction, TagNamesInTheirFixedOrder) {
  struct {
    int tag;
    const char* want;
  } cases[] = {
      {0, ".print"},
      {1, ".print_slice"},
      {10, ".invoke_charset"},
      {29, ".erase_line_right_unless_pending_wrap"},
      {41, ".index"},
      {53, ".left_and_right_margin_ambiguous"},
      {73, ".dcs_hook"},
      {77, ".apc_end"},
      {78, ".apc_put"},
      {91, ".set_attributes"},
      {98, ".osc_unknown"},
      {102, ".program_status"},
      {107, ".delete_columns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tagName(static_cast<StreamTag>(c.tag)), c.want) << c.tag;
  }
  EXPECT_EQ(static_cast<int>(StreamTag::delete_columns), 107);
  EXPECT_EQ(static_cast<int>(StreamTag::set_attributes), 91);
}

TEST(StreamAction, EveryTagHasItsOwnName) {
  // A name shared by two tags would be stored once, leaving fewer than 109 entries at the end.
  std::set<std::string_view> names;
  for (size_t i = 0; i < StreamAction::kTagCount; ++i) {
    auto n = StreamAction::name(static_cast<StreamTag>(i));
    EXPECT_FALSE(n.empty()) << i;
    EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << n;
    names.insert(n);
  }
  EXPECT_EQ(names.size(), 109u);
  // 109 is one past the last tag, and must give an empty name.
  EXPECT_TRUE(StreamAction::name(static_cast<StreamTag>(109)).empty());
}

}  // namespace
}  // namespace corvath
