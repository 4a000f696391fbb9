/*
 * Tests the saved form in both directions. Lists built with the model's own edits are written and
 * must read back equal, while JSON text put together by the helpers shows what the reader accepts
 * and which error it gives otherwise. read() decodes under the path "list", so expected coding
 * paths begin with that entry.
 */
#include "Kavro/tabs/tab_list_form.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

using Direction = TerminalTabList::Direction;

const char* const kTab = "11111111-2222-3333-4444-555555555555";
// listText makes this the focused pane, so a layout spliced into it must contain this id to be
// valid. The letters are upper case because one test compares them with the writer's output.
const char* const kPane = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
const char* const kPane2 = "AAAAAAAA-BBBB-CCCC-DDDD-000000000002";

// Slots must differ within a tab, so a second pane needs a slot other than the default.
std::string paneLayout(const char* pane, int slot = 1) {
  return std::string(R"({"kind":"pane","pane":{"id":")") + pane + R"(","slot":)" + std::to_string(slot) + "}}";
}

// The ratio is passed as text so that a test controls its exact spelling, as with "1.0000001".
std::string splitLayout(const std::string& ratio, const std::string& first, const std::string& second) {
  return R"({"kind":"split","direction":"down","ratio":)" + ratio + R"(,"first":)" + first +
         R"(,"second":)" + second + "}";
}

// A list of one tab; `tabExtra` is spliced into the tab object, `listExtra` into the list.
std::string listText(const std::string& layout, const std::string& tabExtra = R"(,"isPinned":true)",
                     const std::string& listExtra = std::string(R"(,"selectedID":")") + kTab + "\"") {
  return std::string(R"({"tabs":[{"id":")") + kTab + R"(","layout":)" + layout + R"(,"focused":")" + kPane +
         "\"" + tabExtra + "}]" + listExtra + "}";
}

Decoded<TerminalTabList> read(const std::string& text) {
  json::ParseResult parsed = json::parse(text);
  // ASSERT_TRUE needs a function returning void, so this records the failure and the next line
  // returns a result without a value.
  EXPECT_TRUE(parsed.value) << text;
  if (!parsed.value) return {};
  return decodeTabList(*parsed.value, {"list"});
}

TEST(TabListForm, WrittenListsReadBackEqual) {
  TerminalTabList list;
  list.appendTab(Uuid::random(), Uuid::random());
  Uuid second = Uuid::random();
  Uuid pane = Uuid::random();
  list.appendTab(second, pane);
  list.splitPane(pane, Direction::right, Uuid::random());
  list.splitPane(pane, Direction::down, Uuid::random());
  // As a double the sum is 0.30000000000000004, so a writer that rounds to fewer digits would
  // break the equality below.
  list.setRatio({0}, second, 0.1 + 0.2);  // a ratio with no short decimal form
  list.setRatio({}, second, 1.0 / 3);
  // Quote, backslash, control character and a two-byte UTF-8 letter each test how strings are
  // escaped and restored.
  list.renameTab(second, "t\"itle \\ \x01 \xC3\xA9");
  list.setPinned(second, true);
  // The order matters: splitPane left the focus on the newest pane, toggleZoom zooms the focused
  // pane of the selected tab, and only then is the first tab selected. The saved list thus has a
  // zoom in a tab that is not selected.
  list.focusPane(pane);
  ASSERT_TRUE(list.toggleZoom());
  list.select(list.tabs[0].id);
  ASSERT_TRUE(list.isValid());

  std::string text = json::write(encodeTabList(list));
  Decoded<TerminalTabList> back = read(text);
  ASSERT_TRUE(back.value) << back.error.description;
  EXPECT_EQ(*back.value, list);
  EXPECT_EQ(json::write(encodeTabList(*back.value)), text);

  // With no tabs there is no selection either, so selectedID is left out and the list still reads
  // as valid.
  Decoded<TerminalTabList> empty = read(json::write(encodeTabList(TerminalTabList{})));
  ASSERT_TRUE(empty.value);
  EXPECT_TRUE(empty.value->tabs.empty());
}

TEST(TabListForm, EveryTruncatedDocumentFailsCleanly) {
  TerminalTabList list;
  Uuid pane = Uuid::random();
  list.appendTab(Uuid::random(), pane);
  list.splitPane(pane, Direction::down, Uuid::random());
  list.renameTab(list.tabs[0].id, "t");
  std::string text = json::write(encodeTabList(list));
  // Starts with the empty text and stops one byte short of the whole. The text is one object, so
  // each of these prefixes lacks the closing brace.
  for (size_t n = 0; n < text.size(); ++n) {
    json::ParseResult r = json::parse(std::string_view(text).substr(0, n));
    EXPECT_FALSE(r.value) << n;
  }
}

TEST(TabListForm, WriterEmitsOnlyTheKeysThatAreSet) {
  TerminalTabList list;
  list.appendTab(*Uuid::parse(kTab), *Uuid::parse(kPane));
  // customTitle and zoomed are unset and absent, while isPinned is written even when false. The
  // expected keys are in alphabetical order, although encodeTabList sets "tabs" before
  // "selectedID".
  EXPECT_EQ(json::write(encodeTabList(list)),
            std::string(R"({"selectedID":")") + kTab + R"(","tabs":[{"focused":")" + kPane +
                R"(","id":")" + kTab + R"(","isPinned":false,"layout":{"kind":"pane","pane":{"id":")" +
                kPane + R"(","slot":1}}}]})");
}

TEST(TabListForm, ReaderAcceptsOptionalKeysAbsentOrNull) {
  Decoded<TerminalTabList> plain = read(listText(paneLayout(kPane), ""));
  ASSERT_TRUE(plain.value) << plain.error.description;
  EXPECT_FALSE(plain.value->tabs[0].isPinned);
  // Null stands for none in both optional keys, and a key the reader does not know is ignored.
  Decoded<TerminalTabList> nulls =
      read(listText(paneLayout(kPane), R"(,"customTitle":null,"zoomed":null,"unknown":[1,2])"));
  ASSERT_TRUE(nulls.value) << nulls.error.description;
  EXPECT_FALSE(nulls.value->tabs[0].customTitle);
  // Lower-case UUID text reads too.
  std::string lower = listText(paneLayout("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
  // The focused id stays in upper case, so this passes only if both spellings parse to the same
  // id.
  EXPECT_TRUE(read(lower).value);
  std::string empty = R"({"tabs":[]})";
  ASSERT_TRUE(read(empty).value);
  EXPECT_EQ(*read(empty).value, TerminalTabList{});
}

TEST(TabListForm, ReaderRefusesWithTheRightError) {
  using Kind = DecodeError::Kind;
  struct Case {
    std::string text;
    Kind kind;
    std::string description;  // empty: any
  };
  // A valid tree with ratio 0 and distinct slots. Below it is refused only when a zoom on kPane2
  // is added, because the focus is on kPane, and it is accepted without that zoom.
  std::string zero = splitLayout("0", paneLayout(kPane), paneLayout(kPane2, 2));
  // Faults in one value give their own error, while a missing selection, a selection without tabs,
  // slot 0 and a zoom away from the focus reach isValid and share kInvalidLayoutText. The split
  // with direction "up" has no children, yet it fails as dataCorrupted, because the direction is
  // read before them.
  const Case cases[] = {
      {listText(paneLayout(kPane), R"(,"isPinned":null)"), Kind::valueNotFound, ""},
      {listText(paneLayout(kPane), R"(,"isPinned":"yes")"), Kind::typeMismatch, ""},
      {listText(paneLayout(kPane), "", ""), Kind::dataCorrupted, kInvalidLayoutText},
      {std::string(R"({"tabs":[],"selectedID":")") + kTab + "\"}", Kind::dataCorrupted, kInvalidLayoutText},
      {listText(splitLayout("1.0000001", paneLayout(kPane), paneLayout(kPane2, 2))), Kind::dataCorrupted,
       kInvalidRatioText},
      {listText(splitLayout("-0.5", paneLayout(kPane), paneLayout(kPane2, 2))), Kind::dataCorrupted,
       kInvalidRatioText},
      {listText(paneLayout(kPane, 0)), Kind::dataCorrupted, kInvalidLayoutText},
      {listText(zero, std::string(R"(,"zoomed":")") + kPane2 + "\""), Kind::dataCorrupted, kInvalidLayoutText},
      {listText(R"({"kind":"tree"})"), Kind::dataCorrupted, ""},
      {listText(R"({"kind":"split","direction":"up","ratio":0.5})"), Kind::dataCorrupted, ""},
      {listText(R"({"kind":"pane"})"), Kind::keyNotFound, ""},
      {listText(paneLayout("not-a-uuid")), Kind::dataCorrupted, ""},
      {listText(std::string(R"({"kind":"pane","pane":{"id":")") + kPane + R"(","slot":1.5}})"),
       Kind::dataCorrupted, ""},
      {R"({"selectedID":null})", Kind::keyNotFound, ""},
  };
  for (const Case& c : cases) {
    Decoded<TerminalTabList> r = read(c.text);
    // Stops the test here if a case is accepted, since the error has no meaning when there is a
    // value.
    ASSERT_FALSE(r.value) << c.text;
    EXPECT_EQ(r.error.kind, c.kind) << c.text;
    if (!c.description.empty()) {
      EXPECT_EQ(r.error.description, c.description) << c.text;
    }
  }
  // 0 and 1 are allowed ratios.
  EXPECT_TRUE(read(listText(zero)).value);
  EXPECT_TRUE(read(listText(splitLayout("1", paneLayout(kPane), paneLayout(kPane2, 2)))).value);
}

TEST(TabListForm, DepthIsCheckedWhileReadingWithThePathOfTheNode) {
  // Each round wraps the tree as the second child of a new split whose first child is a fresh
  // pane. kPane holds slot 1, so the others take i + 2: depth 3 gives four panes with slots 1 to
  // 4.
  auto chainOf = [](int depth) {
    // The deepest layout object lies `depth` levels below the tab's layout value.
    std::string tree = paneLayout(kPane);
    for (int i = 0; i < depth; ++i) {
      std::string other = Uuid::random().text();
      tree = splitLayout("0.5", paneLayout(other.c_str(), i + 2), tree);
    }
    return tree;
  };
  // A depth of 32 is the last one allowed; the pair of reads pins the limit from both sides.
  EXPECT_TRUE(read(listText(chainOf(32))).value);
  Decoded<TerminalTabList> deep = read(listText(chainOf(33)));
  ASSERT_FALSE(deep.value);
  EXPECT_EQ(deep.error.description, kTreeTooDeepText);
  ASSERT_GE(deep.error.codingPath.size(), 4u);
  EXPECT_EQ(deep.error.codingPath[0], "list");
  EXPECT_EQ(deep.error.codingPath[1], "tabs");
  EXPECT_EQ(deep.error.codingPath[3], "layout");
  // The first four entries are list, tabs, the tab's index and layout. Each level down then adds
  // one "second", and the check fails on entry to level 33, before any other key is pushed, which
  // makes 37.
  EXPECT_EQ(deep.error.codingPath.size(), 4u + 33u);
}

}  // namespace
}  // namespace kavro
