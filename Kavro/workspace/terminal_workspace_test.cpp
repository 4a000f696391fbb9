/*
 * Checks the workspace's JSON reader, writer, validity rules and pinned reduction. Small helpers
 * splice pieces of JSON into a one-tab file, so a test can break one piece, such as a session
 * record or the version, and leave the rest valid. The rejection cases compare exact error texts,
 * which also fixes the order in which the reader applies its rules. Other tests build a workspace
 * through the tab list's own methods and follow it through the writer and back to an equal value.
 */
#include "Kavro/workspace/terminal_workspace.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

constexpr const char* kTab = "11111111-1111-4111-8111-111111111111";
constexpr const char* kPane = "22222222-2222-4222-8222-222222222222";
constexpr const char* kPane2 = "33333333-3333-4333-8333-333333333333";

// The slot is spliced in without quotes, so a test can pass a number text that no int could hold,
// such as 99999999999999999999.
std::string leaf(const std::string& pane, const std::string& slot = "1") {
  return R"({"kind":"pane","pane":{"id":")" + pane + R"(","slot":)" + slot + "}}";
}

// A one-tab file; the pieces default to a valid file with one local pane.
std::string file(const std::string& sessions = std::string(R"({")") + kPane + R"(":{"kind":"local"}})",
                 const std::string& layout = leaf(kPane), const std::string& version = "1",
                 const std::string& tabExtra = "") {
  // tabExtra lands inside the tab object after the layout and has to bring its own leading comma.
  // The focused pane is kPane whatever the layout holds, so a layout without kPane needs this text
  // patched as well.
  return R"({"version":)" + version + R"(,"list":{"selectedID":")" + kTab + R"(","tabs":[{"id":")" + kTab +
         R"(","focused":")" + kPane + R"(","layout":)" + layout + tabExtra + R"(}]},"sessions":)" + sessions + "}";
}

std::string oneSession(const std::string& record) { return std::string(R"({")") + kPane + R"(":)" + record + "}"; }

// A file whose one tab is a chain of splits with its deepest pane `depth` levels below the root.
std::string chainFile(int depth) {
  // Starts at the deepest pane and wraps outward: each round makes the layout so far the second
  // half of a new split. Depth 2 gives split(slot 3, split(slot 2, kPane in slot 1)), so kPane,
  // the pane file() focuses, stays at the bottom. The sessions object stays open until the last
  // line closes it.
  std::string layout = leaf(kPane);
  std::string sessions = std::string(R"({")") + kPane + R"(":{"kind":"local"})";
  for (int i = 0; i < depth; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "44444444-4444-4444-8444-%012d", i);
    layout = R"({"kind":"split","direction":"down","ratio":0.5,"first":)" + leaf(id, std::to_string(i + 2)) +
             R"(,"second":)" + layout + "}";
    sessions += std::string(R"(,")") + id + R"(":{"kind":"local"})";
  }
  return file(sessions + "}", layout);
}

TerminalWorkspace sample() {
  TerminalWorkspace w;
  Uuid tab = *Uuid::parse(kTab), pane = *Uuid::parse(kPane);
  w.list.appendTab(tab, pane);
  w.list.splitPane(pane, tabs::Direction::right, *Uuid::parse(kPane2));
  // The empty path addresses the root split. 0.1 has no exact binary form, so it also shows that a
  // ratio's text reads back as the same double.
  w.list.setRatio({}, tab, 0.1);
  w.list.renameTab(tab, "a/b \"c\"");
  w.sessions[pane] = {TerminalWorkspace::Session::Kind::local, std::nullopt, "/home/u/dir with/\"q\""};
  w.sessions[*Uuid::parse(kPane2)] = {TerminalWorkspace::Session::Kind::ssh, "me@example.org", std::nullopt};
  return w;
}

TEST(TerminalWorkspace, WritesTheCompactSortedFormAndReadsItBack) {
  EXPECT_EQ(encodeWorkspace(TerminalWorkspace{}), R"({"list":{"tabs":[]},"sessions":{},"version":1})");
  Decoded<TerminalWorkspace> empty = decodeWorkspace(encodeWorkspace(TerminalWorkspace{}));
  ASSERT_TRUE(empty.value) << empty.error.description;
  EXPECT_EQ(*empty.value, TerminalWorkspace{});

  TerminalWorkspace w = sample();
  std::string text = encodeWorkspace(w);
  // The split left the focus on the new pane, hence kPane2 as focused. Slashes are escaped,
  // isPinned is written even when false, and absent optionals are left out instead of written as
  // null.
  EXPECT_EQ(text,
            std::string(R"({"list":{"selectedID":")") + kTab + R"(","tabs":[{"customTitle":"a\/b \"c\"","focused":")" +
                kPane2 + R"(","id":")" + kTab +
                R"(","isPinned":false,"layout":{"direction":"right","first":{"kind":"pane","pane":{"id":")" + kPane +
                R"(","slot":1}},"kind":"split","ratio":0.1,"second":{"kind":"pane","pane":{"id":")" + kPane2 +
                R"(","slot":2}}}}]},"sessions":{")" + kPane +
                R"(":{"kind":"local","workingDirectory":"\/home\/u\/dir with\/\"q\""},")" + kPane2 +
                R"(":{"destination":"me@example.org","kind":"ssh"}},"version":1})");
  Decoded<TerminalWorkspace> back = decodeWorkspace(text);
  ASSERT_TRUE(back.value) << back.error.description;
  EXPECT_EQ(*back.value, w);
}

TEST(TerminalWorkspace, LowerCaseKeysReadAndAreWrittenUpperCase) {
  std::string lower = R"({"22222222-2222-4222-8222-22222222222a":{"kind":"local"}})";
  // The layout spells the pane in upper case, the sessions and the focus in lower case. The
  // replacement below covers the 11 characters up to the UUID and its 36, and leaves the closing
  // quote in place.
  std::string text = file(lower, leaf("22222222-2222-4222-8222-22222222222A"));
  // The focused pane must name the same pane.
  text.replace(text.find(std::string("\"focused\":\"") + kPane), 11 + 36,
               "\"focused\":\"22222222-2222-4222-8222-22222222222a");
  Decoded<TerminalWorkspace> w = decodeWorkspace(text);
  ASSERT_TRUE(w.value) << w.error.description;
  // The trailing :{ matches a key of the sessions object, not the same UUID as a value in the
  // layout or the focus.
  EXPECT_NE(encodeWorkspace(*w.value).find("\"22222222-2222-4222-8222-22222222222A\":{"), std::string::npos);
}

TEST(TerminalWorkspace, RejectsEveryMalformedFileWithItsReason) {
  // A slash plus 16384 letters is 16385 bytes, one over the bound.
  std::string longDir = "/" + std::string(TerminalWorkspace::kMaxDirectoryBytes, 'd');
  // The reasons tell apart failures that look alike. The same key twice is refused as JSON, while
  // two keys that differ only in case pass the parser and are caught as a duplicate pane ID.
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", kNotJSONText},
      {"{\"version\":1", kNotJSONText},
      {std::string(100000, '['), kTooDeepJSONText},
      {"[]", "Expected to decode Dictionary."},
      {file().replace(1, 0, "\"version\":1,"), kNotJSONText},  // a repeated key
      {file(oneSession(R"({"kind":"local","workingDirectory":"\udc00"})")), kNotJSONText},
      {file(oneSession(R"({"kind":"local"})"), leaf(kPane), "2"), kUnknownVersionText},
      {file(oneSession(R"({"kind":"local"})"), leaf(kPane), "\"1\""), "Expected to decode Int."},
      // A number beyond a double's range is refused by the reader, before the version is read.
      {file(oneSession(R"({"kind":"local"})"), leaf(kPane), "1e999"), kNotJSONText},
      {R"({"version":1,"sessions":{}})", "No value associated with key \"list\"."},
      {file("[]"), "Expected to decode Dictionary."},
      {file(oneSession(R"({"kind":"mosh"})")), "Cannot initialize Kind from invalid String value mosh"},
      {file(oneSession(R"({"kind":"local","workingDirectory":7})")), "Expected to decode String."},
      {chainFile(33), kTreeTooDeepText},
      {file(oneSession(R"({"kind":"local"})"), leaf(kPane, "99999999999999999999")), "Parsed JSON number does not fit in Int."},
      {file(oneSession(R"({"kind":"local"})"), leaf(kPane, "0")), kInvalidLayoutText},
      {file(oneSession(R"({"kind":"local"})"), leaf(kPane), "1", R"(,"isPinned":null)"), "Expected Bool but found null."},
      {file(R"({"nope":{"kind":"local"}})"), kInvalidPaneIDText},
      {file(std::string(R"({"22222222-2222-4222-8222-222222222222":{"kind":"local"},)") +
            R"("22222222-2222-4222-8222-222222222222":{"kind":"local"}})"),
       kNotJSONText},
      {file(R"({"aaaaaaaa-2222-4222-8222-222222222222":{"kind":"local"},)"
            R"("AAAAAAAA-2222-4222-8222-222222222222":{"kind":"local"}})"),
       kInvalidPaneIDText},
      {file("{}"), kInvalidSessionsText},
      {file(std::string(R"({")") + kPane + R"(":{"kind":"local"},")" + kPane2 + R"(":{"kind":"local"}})"),
       kInvalidSessionsText},
      {file(oneSession(R"({"kind":"local","destination":"h"})")), kInvalidSessionsText},
      {file(oneSession(R"({"kind":"ssh"})")), kInvalidSessionsText},
      {file(oneSession(R"({"kind":"ssh","destination":"-oProxyCommand=x"})")), kInvalidSessionsText},
      {file(oneSession(R"({"kind":"local","workingDirectory":"relative"})")), kInvalidSessionsText},
      {file(oneSession(R"({"kind":"local","workingDirectory":"\/a\u0000b"})")), kInvalidSessionsText},
      {file(oneSession(R"({"kind":"local","workingDirectory":")" + longDir + "\"}")), kInvalidSessionsText},
  };
  for (const Case& c : cases) {
    Decoded<TerminalWorkspace> w = decodeWorkspace(c.text);
    EXPECT_FALSE(w.value) << c.text.substr(0, 300);
    EXPECT_EQ(w.error.description, c.reason) << c.text.substr(0, 300);
  }
}

TEST(TerminalWorkspace, AcceptsEachRuleAtItsBoundary) {
  // One letter fewer than the rejected path: 1 + 16383 = 16384 bytes, the bound itself.
  std::string maxDir = "/" + std::string(TerminalWorkspace::kMaxDirectoryBytes - 1, 'd');
  // Besides the limits, the third text shows what the reader tolerates: a version written 1.0
  // counts as 1, a null destination counts as absent, which a local session needs, and an unknown
  // key is ignored.
  for (const std::string& text : {
           file(oneSession(R"({"kind":"local","workingDirectory":")" + maxDir + "\"}")),
           chainFile(32),
           file(oneSession(R"({"kind":"local","destination":null,"extra":[1]})"), leaf(kPane), "1.0"),
           file(oneSession(R"({"kind":"ssh","destination":"user@host"})")),
       }) {
    Decoded<TerminalWorkspace> w = decodeWorkspace(text);
    EXPECT_TRUE(w.value) << w.error.description << " " << text.substr(0, 200);
  }
  for (double ratio : {0.0, 1.0}) {
    TerminalWorkspace w = sample();
    w.list.setRatio({}, w.list.tabs[0].id, ratio);
    Decoded<TerminalWorkspace> back = decodeWorkspace(encodeWorkspace(w));
    ASSERT_TRUE(back.value) << ratio;
    EXPECT_EQ(*back.value, w);
  }
}

TEST(TerminalWorkspace, ValidityCoversWhatTheWriterCannotRoundTrip) {
  TerminalWorkspace w = sample();
  // Without this check, a sample that was invalid from the start would let the cases below pass
  // for the wrong reason.
  ASSERT_TRUE(w.isValid());
  Uuid pane = *Uuid::parse(kPane);
  auto broken = [&](auto change) {
    TerminalWorkspace copy = w;
    change(copy);
    return !copy.isValid();
  };
  EXPECT_TRUE(broken([&](TerminalWorkspace& c) { c.sessions.erase(pane); }));
  EXPECT_TRUE(broken([&](TerminalWorkspace& c) { c.sessions[Uuid::random()] = {}; }));
  // The byte 0xFF occurs nowhere in UTF-8.
  EXPECT_TRUE(broken([&](TerminalWorkspace& c) { c.sessions[pane].workingDirectory = "/bad\xff"; }));
  // The length 4 keeps the NUL and the b; built from the bare literal, the string would end at
  // "/a", a valid directory.
  EXPECT_TRUE(broken([&](TerminalWorkspace& c) { c.sessions[pane].workingDirectory = std::string("/a\0b", 4); }));
  // A lead byte without its continuation byte: the UTF-8 rule covers titles too.
  EXPECT_TRUE(broken([&](TerminalWorkspace& c) { c.list.tabs[0].customTitle = "\xc3"; }));
  EXPECT_TRUE(broken([&](TerminalWorkspace& c) { c.list.selectedID.reset(); }));
}

TEST(TerminalWorkspace, PinnedOnlyKeepsPinnedTabsTheirSessionsAndANearbySelection) {
  TerminalWorkspace w;
  std::vector<Uuid> tabIDs, paneIDs;
  for (int i = 0; i < 4; ++i) {
    tabIDs.push_back(Uuid::random());
    paneIDs.push_back(Uuid::random());
    w.list.appendTab(tabIDs[i], paneIDs[i]);
    w.sessions[paneIDs[i]] = {};
  }
  w.list.setPinned(tabIDs[0], true);
  w.list.setPinned(tabIDs[2], true);
  // Tab 1 sits between the pinned tabs 0 and 2, equally near to both, so the result shows that the
  // later one wins.
  w.list.select(tabIDs[1]);
  TerminalWorkspace pinned = w.pinnedOnly();
  ASSERT_EQ(pinned.list.tabs.size(), 2u);
  EXPECT_EQ(pinned.list.selectedID, tabIDs[2]);  // the next remaining after the selection
  EXPECT_EQ(pinned.sessions.size(), 2u);
  EXPECT_TRUE(pinned.sessions.count(paneIDs[2]));
  EXPECT_TRUE(pinned.isValid());

  w.list.select(tabIDs[3]);
  EXPECT_EQ(w.pinnedOnly().list.selectedID, tabIDs[2]);  // else the nearest before it
  w.list.setPinned(tabIDs[0], false);
  w.list.setPinned(tabIDs[2], false);
  // With nothing pinned the result equals an empty workspace, so the selection is cleared too.
  EXPECT_EQ(w.pinnedOnly(), TerminalWorkspace{});
}

}  // namespace
}  // namespace kavro
