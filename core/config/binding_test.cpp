/*
 * Checks the key binding and command palette parsers with GoogleTest, mainly by feeding them the
 * text a config line would hold. Small helpers turn text into triggers and actions or build
 * triggers directly, and the cases compare these with what a parse or a lookup returns. The set
 * cases run several lines through one object, so a step can depend on the bindings, chain position
 * and reverse map left by the steps before it. Pointers taken from a set are useful only until
 * that entry is changed, so the order of lookups and edits matters.
 */
#include "core/config/binding.h"

#include <gtest/gtest.h>

#include "core/config/compound.h"
#include "core/support/testing/log_capture.h"

namespace corvath::config {
namespace {

// EXPECT_EQ is used since the ASSERT macros need a function returning void. After a failed parse
// the helper still returns t, and the message shows the text.
Binding::Trigger trig(std::string_view text) {
  Binding::Trigger t;
  EXPECT_EQ(parseTriggerElement(text, t), Error::None) << text;
  return t;
}
// Builds the trigger without the trigger parser, so expected values do not rest on the code under
// test. The name must be one keyFromExactName knows, since its result is dereferenced;
// unidentified is mapped to key 0 by hand.
Binding::Trigger phys(std::string_view key, uint16_t m = 0) {
  return {Binding::Trigger::Kind::physical, key == "unidentified" ? 0 : *keyFromExactName(key), m};
}
Binding::Trigger uni(uint32_t cp, uint16_t m = 0) { return {Binding::Trigger::Kind::unicode, cp, m}; }
Binding::Action act(std::string_view text) {
  Binding::Action a;
  EXPECT_EQ(Binding::Action::parse(text, a), Error::None) << text;
  return a;
}

TEST(TriggerParsing, ModifiersKeysAndNames) {
  struct Case {
    const char* text;
    Binding::Trigger want;
  };
  using namespace mods;
  // A plus sign is both separator and key, so ctrl++ is ctrl with '+', while the trailing one in
  // a+ adds nothing. A lone modifier yields key 0 of the physical kind. Spelling picks the meaning
  // too: caps_lock is the modifier and CapsLock the key, and one is the character '1' while
  // physical:one is the digit_1 key.
  const Case cases[] = {
      {"ctrl+shift+a", uni('a', ctrl | shift)},
      {"a+ctrl", uni('a', ctrl)},
      {"ctrl++", uni('+', ctrl)},
      {"+", uni('+')},
      {"+ctrl", uni('+', ctrl)},
      {"a+", uni('a')},
      {"ctrl", phys("unidentified", ctrl)},
      {"caps_lock", phys("unidentified", caps_lock)},
      {"CapsLock", phys("caps_lock")},
      {"enter", phys("enter")},
      {"Enter", phys("enter")},
      {"ENTER", phys("enter")},
      {"KeyA", phys("key_a")},
      {"ArrowUp", phys("arrow_up")},
      {"Digit1", phys("digit_1")},
      {"f12", phys("f12")},
      {"F12", phys("f12")},
      {"up", phys("arrow_up")},
      {"one", uni('1')},
      {"physical:one", phys("digit_1")},
      {"physical:apostrophe", phys("quote")},
      {"left_alt", phys("alt_left")},
      {"cmd+opt+control+a", uni('a', super_ | alt | ctrl)},
      {"catch_all", {Binding::Trigger::Kind::catch_all, 0, 0}},
      {"ctrl+catch_all", {Binding::Trigger::Kind::catch_all, 0, ctrl}},
      {"\xC3\xA9", uni(0xE9)},
  };
  // Fields are compared one by one because eql folds case and could hide a wrong codepoint.
  for (const auto& c : cases) {
    Binding::Trigger t = trig(c.text);
    EXPECT_EQ(t.kind, c.want.kind) << c.text;
    EXPECT_EQ(t.key, c.want.key) << c.text;
    EXPECT_EQ(t.mods, c.want.mods) << c.text;
  }
  for (const char* bad : {"ctrl+control+a", "cmd+super+a", "a+b", "a++", "++", "physical:plus", "", "nosuchkey"}) {
    Binding::Trigger t;
    EXPECT_EQ(parseTriggerElement(bad, t), Error::InvalidFormat) << bad;
  }
}

// A set lookup compares hashes before it calls eql, so triggers that are eql must hash alike, or a
// binding made as ctrl+A would not be found through ctrl+a.
TEST(TriggerIdentity, CaseInsensitiveCodepointsHashEqually) {
  EXPECT_TRUE(trig("ctrl+A").eql(trig("ctrl+a")));
  EXPECT_EQ(trig("ctrl+A").hash(), trig("ctrl+a").hash());
  EXPECT_TRUE(trig("\xC3\x89").eql(trig("\xC3\xA9")));  // É and é
  EXPECT_FALSE(trig("ctrl+a").eql(trig("a")));
  EXPECT_FALSE(trig("a").eql(trig("KeyA")));
  // One codepoint can lower to several: U+0130 becomes U+0069 and U+0307, and unused slots hold 0.
  EXPECT_EQ(unicodeToLower(0x130), (std::array<uint32_t, 3>{0x69, 0x307, 0}));
  EXPECT_EQ(unicodeToLower(0x3A3), (std::array<uint32_t, 3>{0x3C3, 0, 0}));
  EXPECT_EQ(unicodeToLower('Z'), (std::array<uint32_t, 3>{'z', 0, 0}));
}

TEST(TriggerFormat, RoundTripsThroughTheParser) {
  for (const char* text : {"ctrl+shift+a", "super+arrow_left", "alt+,", "ctrl++", "catch_all", "shift+f12", "\xC3\xA9"}) {
    Binding::Trigger t = trig(text);
    Binding::Trigger back;
    ASSERT_EQ(parseTriggerElement(t.format(), back), Error::None) << t.format();
    EXPECT_TRUE(back.eql(t)) << text << " -> " << t.format();
  }
}

// Formatting the parsed action shows defaults filled in and aliases settled, as top becomes up.
// The first colon alone splits name from parameter, so text:a:b carries a:b.
TEST(ActionParsing, ParametersDefaultsAndErrors) {
  EXPECT_EQ(act("copy_to_clipboard").format(), "copy_to_clipboard:mixed");
  EXPECT_EQ(act("copy_to_clipboard:vt").format(), "copy_to_clipboard:vt");
  EXPECT_EQ(act("new_split").format(), "new_split:auto");
  EXPECT_EQ(act("close_tab").format(), "close_tab:this");
  EXPECT_EQ(act("open_config").format(), "open_config:os_open");
  EXPECT_EQ(act("goto_split:top"), act("goto_split:up"));
  EXPECT_EQ(act("goto_split:top").format(), "goto_split:up");
  EXPECT_EQ(act("text:a:b").bytes, "a:b");
  EXPECT_EQ(act("text:").bytes, "");
  EXPECT_EQ(act("resize_split:left,10").format(), "resize_split:left,10");
  EXPECT_EQ(act("write_screen_file:open").format(), "write_screen_file:open,plain");
  EXPECT_EQ(act("write_screen_file:open,html").format(), "write_screen_file:open,html");
  // 13.5 has an exact binary form, so comparing the floats for equality holds.
  EXPECT_EQ(act("set_font_size:13.5").number, 13.5f);
  EXPECT_EQ(act("increase_font_size:1").format(), "increase_font_size:1");
  EXPECT_EQ(act("scroll_page_lines:-3").integer, -3);
  EXPECT_EQ(act("move_tab:-1").format(), "move_tab:-1");
  struct Bad {
    const char* text;
    Error err;
  };
  // An unknown name, which includes a known one in the wrong case, gives InvalidAction. A bad,
  // missing or surplus parameter gives InvalidFormat, and so does an empty name.
  const Bad bad[] = {
      {"copy_to_clipboard:VT", Error::InvalidFormat}, {"goto_split", Error::InvalidFormat},
      {"text", Error::InvalidFormat}, {"reset:x", Error::InvalidFormat}, {"reset:", Error::InvalidFormat},
      {"RESET", Error::InvalidAction}, {"no_such_action", Error::InvalidAction},
      {"cursor_key:x", Error::InvalidAction}, {"resize_split:left", Error::InvalidFormat},
      {"resize_split:left,", Error::InvalidFormat}, {"resize_split:left,10,2", Error::InvalidFormat},
      {"resize_split:left,70000", Error::InvalidFormat}, {"set_font_size:big", Error::InvalidFormat},
      {"goto_tab:-1", Error::InvalidFormat}, {"", Error::InvalidFormat}, {":x", Error::InvalidFormat},
      {"write_screen_file:open,html,x", Error::InvalidFormat},
  };
  for (const auto& b : bad) {
    Binding::Action a;
    EXPECT_EQ(Binding::Action::parse(b.text, a), b.err) << b.text;
  }
}

TEST(BindingSet, ReplaceChainAndReverseMap) {
  Binding::Set s;
  ASSERT_EQ(s.parseAndPut("ctrl+a=new_tab"), Error::None);
  ASSERT_EQ(s.parseAndPut("ctrl+a=close_tab"), Error::None);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.getReverse(act("close_tab"))->eql(trig("ctrl+a")));
  EXPECT_FALSE(s.getReverse(act("new_tab")));

  Binding::Set c;
  ASSERT_EQ(c.parseAndPut("ctrl+a=new_tab"), Error::None);
  ASSERT_EQ(c.parseAndPut("chain=close_tab"), Error::None);
  ASSERT_EQ(c.parseAndPut("chain=reset"), Error::None);
  const auto* chain = std::get_if<Binding::LeafChained>(&c.get(trig("ctrl+a"))->value);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->actions.size(), 3u);
  EXPECT_EQ(chain->actions[2].tag, Binding::ActionTag::reset);
  EXPECT_FALSE(c.getReverse(act("new_tab")));

  Binding::Set e;
  EXPECT_EQ(e.parseAndPut("chain=reset"), Error::InvalidFormat);
  ASSERT_EQ(e.parseAndPut("ctrl+a=unbind"), Error::None);
  EXPECT_EQ(e.parseAndPut("chain=reset"), Error::InvalidFormat);
  EXPECT_EQ(e.parseAndPut("all:chain=reset"), Error::InvalidFormat);
  // Gives the chain a valid parent, so that the refusal of chain=unbind comes from the action
  // itself and not from a missing parent.
  ASSERT_EQ(e.parseAndPut("x=reset"), Error::None);
  EXPECT_EQ(e.parseAndPut("chain=unbind"), Error::InvalidFormat);
}

TEST(BindingSet, SequencesBuildAndUnbindNestedSets) {
  Binding::Set s;
  ASSERT_EQ(s.parseAndPut("ctrl+a>b=new_tab"), Error::None);
  ASSERT_EQ(s.parseAndPut("ctrl+a>c=close_tab"), Error::None);
  // The pointer stays good while only the nested set changes. Unbinding ctrl+a>c empties that set
  // and removes the leader with it, so it must not be read after that.
  const auto* leader = std::get_if<Binding::Leader>(&s.get(trig("ctrl+a"))->value);
  ASSERT_TRUE(leader);
  EXPECT_EQ(leader->set->size(), 2u);
  ASSERT_EQ(s.parseAndPut("ctrl+a>b=unbind"), Error::None);
  EXPECT_EQ(leader->set->size(), 1u);
  ASSERT_EQ(s.parseAndPut("ctrl+a>c=unbind"), Error::None);
  EXPECT_EQ(s.get(trig("ctrl+a")), nullptr);

  Binding::Set r;
  ASSERT_EQ(r.parseAndPut("ctrl+a=reset"), Error::None);
  // No sequence exists under ctrl+a here. The putter removes the leaf, adds a level, finds it
  // empty and puts the leaf back, together with its reverse entry.
  ASSERT_EQ(r.parseAndPut("ctrl+a>b=unbind"), Error::None);
  const auto* leaf = std::get_if<Binding::Leaf>(&r.get(trig("ctrl+a"))->value);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->action.tag, Binding::ActionTag::reset);
  EXPECT_TRUE(r.getReverse(act("reset")));
  ASSERT_EQ(r.parseAndPut("ctrl+a>b=new_tab"), Error::None);
  EXPECT_TRUE(std::holds_alternative<Binding::Leader>(r.get(trig("ctrl+a"))->value));
  EXPECT_FALSE(r.getReverse(act("reset")));
  // A chain after a sequence extends the sequence's leaf.
  ASSERT_EQ(r.parseAndPut("chain=close_tab"), Error::None);
  const auto* nested = std::get_if<Binding::Leader>(&r.get(trig("ctrl+a"))->value)->set.get();
  EXPECT_TRUE(std::holds_alternative<Binding::LeafChained>(nested->get(trig("b"))->value));

  Binding::Set x;
  ASSERT_EQ(x.parseAndPut("x=unbind"), Error::None);
  EXPECT_EQ(x.size(), 0u);
}

TEST(BindingSet, FlagPrefixesAndSeparators) {
  Binding::Set s;
  EXPECT_EQ(s.parseAndPut("all:a>b=reset"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("global:a>b=reset"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("unconsumed:a>b=reset"), Error::None);
  EXPECT_EQ(s.parseAndPut("all:all:a=reset"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("unconsumed:unconsumed:a=reset"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("all:"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("ctrl+a="), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("ctrl+a"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut(">a=reset"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("a>=reset"), Error::InvalidFormat);
  EXPECT_EQ(s.parseAndPut("a>>b=reset"), Error::InvalidFormat);
  ASSERT_EQ(s.parseAndPut("ctrl+==new_tab"), Error::None);
  EXPECT_TRUE(s.get(uni('=', mods::ctrl)));
  ASSERT_EQ(s.parseAndPut("global:performable:ctrl+c=copy_to_clipboard"), Error::None);
  const auto* leaf = std::get_if<Binding::Leaf>(&s.get(trig("ctrl+c"))->value);
  // The false field is all, which was not given; consumed stays true because no unconsumed prefix
  // turned it off.
  EXPECT_EQ(leaf->flags, (Binding::Flags{true, false, true, true}));
  EXPECT_FALSE(s.getReverse(act("copy_to_clipboard")));

  // A performable put over a plain leaf leaves the old reverse entry in place.
  ASSERT_EQ(s.parseAndPut("ctrl+x=reset"), Error::None);
  ASSERT_EQ(s.parseAndPut("performable:ctrl+x=new_tab"), Error::None);
  EXPECT_TRUE(s.getReverse(act("reset")));
}

// A reverse entry was chosen by action hash alone, so a different action with an equal hash
// could take over another action's trigger; equality decides now.
TEST(BindingSet, ReverseFixupPicksAnotherBindingOfTheSameAction) {
  // text:x is bound twice, so its reverse entry first names ctrl+c, the later put. Removing that
  // one falls back to ctrl+a, and removing ctrl+a drops the entry, while text:y keeps ctrl+b
  // throughout.
  Binding::Set s;
  ASSERT_EQ(s.parseAndPut("ctrl+a=text:x"), Error::None);
  ASSERT_EQ(s.parseAndPut("ctrl+b=text:y"), Error::None);
  ASSERT_EQ(s.parseAndPut("ctrl+c=text:x"), Error::None);
  ASSERT_EQ(s.parseAndPut("ctrl+c=unbind"), Error::None);
  EXPECT_TRUE(s.getReverse(act("text:x"))->eql(trig("ctrl+a")));
  ASSERT_EQ(s.parseAndPut("ctrl+a=unbind"), Error::None);
  EXPECT_FALSE(s.getReverse(act("text:x")));
  EXPECT_TRUE(s.getReverse(act("text:y"))->eql(trig("ctrl+b")));
}

TEST(Keybinds, DefaultsClearTablesAndChains) {
  Keybinds k;
  k.setDefaults();
  EXPECT_EQ(k.root.size(), kDefaultBindingCount);
  const auto* copy = k.root.get(trig("super+c"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::get<Binding::Leaf>(copy->value).flags.performable);
  // The digit is bound both as a physical key and as a character, so both lookups must lead to the
  // same action.
  EXPECT_EQ(std::get<Binding::Leaf>(k.root.get(phys("digit_3", mods::super_))->value).action.format(), "goto_tab:3");
  EXPECT_EQ(std::get<Binding::Leaf>(k.root.get(trig("super+3"))->value).action.format(), "goto_tab:3");
  // The parameter keeps its escape as four characters, a backslash, x, 0 and 5; parsing does not
  // decode it.
  EXPECT_EQ(std::get<Binding::Leaf>(k.root.get(trig("super+arrow_right"))->value).action.bytes, "\\x05");
  EXPECT_EQ(std::get<Binding::Leaf>(k.root.get(trig("super+shift+,"))->value).action.tag, Binding::ActionTag::reload_config);
  EXPECT_TRUE(k.root.getReverse(act("reload_config"))->eql(trig("super+shift+,")));

  {
    testing::LogCapture cap({true, false});
    ASSERT_EQ(k.parseCLI("clear"), Error::None);
    ASSERT_EQ(k.parseCLI("super+c=copy_to_clipboard"), Error::None);
    EXPECT_EQ(k.root.size(), 1u);
    size_t clears = 0;
    for (const auto& l : cap.stderrLines())
      if (l.find("config has 'keybind = clear', all keybinds cleared") != std::string::npos) ++clears;
    EXPECT_EQ(clears, 1u);
  }

  // A name with a slash and nothing after it creates an empty table.
  ASSERT_EQ(k.parseCLI("nav/"), Error::None);
  ASSERT_NE(k.getTable("nav"), nullptr);
  EXPECT_EQ(k.getTable("nav")->size(), 0u);
  ASSERT_EQ(k.parseCLI("nav/j=scroll_page_down"), Error::None);
  // A chain line without a table prefix extends the last binding wherever it went, here j in nav.
  // The root binding below moves that target back to the root set.
  ASSERT_EQ(k.parseCLI("chain=scroll_to_bottom"), Error::None);
  EXPECT_TRUE(std::holds_alternative<Binding::LeafChained>(k.getTable("nav")->get(trig("j"))->value));
  ASSERT_EQ(k.parseCLI("ctrl+x=reset"), Error::None);
  EXPECT_FALSE(k.chain_target);
  ASSERT_EQ(k.parseCLI("chain=new_tab"), Error::None);
  EXPECT_TRUE(std::holds_alternative<Binding::LeafChained>(k.root.get(trig("ctrl+x"))->value));
  EXPECT_EQ(k.parseCLI("nav/chain=quit"), Error::InvalidFormat);
  // The slash here is the bound key, not the end of a table name.
  ASSERT_EQ(k.parseCLI("ctrl+/=text:x"), Error::None);
  EXPECT_TRUE(k.root.get(uni('/', mods::ctrl)));
  EXPECT_EQ(k.parseCLI(std::nullopt), Error::ValueRequired);

  Keybinds copy2 = k;
  EXPECT_EQ(copy2, k);
  // ChainParent holds a pointer to the set it was made in. The copy does not take over the chain
  // position, though the two compare equal.
  EXPECT_EQ(copy2.root.parseAndPut("chain=reset"), Error::InvalidFormat);
}

TEST(CommandPalette, EntriesParseAndFormat) {
  CommandPaletteEntries p;
  p.setDefaults();
  ASSERT_EQ(p.entries.size(), kDefaultPaletteEntryCount);
  EXPECT_EQ(p.entries.front().title, "Change Tab Title…");
  EXPECT_EQ(p.cforms[6], (CommandPaletteEntry::CForm{"close_tab", "close_tab:other", "Close Other Tabs",
                                              "Close all tabs in this window except the current one."}));
  struct Bad {
    const char* text;
    Error err;
  };
  // An entry needs both title and action, its keys must be known, and the action must parse in
  // full. A refused line leaves the list at its default size.
  const Bad bad[] = {
      {"description:x,title:y", Error::InvalidValue}, {"action:quit", Error::InvalidValue},
      {"title:a,action:resize_split:left", Error::InvalidValue}, {"title:a,action:ignore:x", Error::InvalidValue},
      {"title:a,action:increase_font_size", Error::InvalidValue}, {"label:a,title:b,action:quit", Error::InvalidValue},
      {"title:\"a,action:quit", Error::UnclosedQuote},
  };
  for (const auto& b : bad) EXPECT_EQ(p.parseCLI(b.text), b.err) << b.text;
  EXPECT_EQ(p.entries.size(), kDefaultPaletteEntryCount);

  {
    testing::LogCapture cap({true, false});
    ASSERT_EQ(p.parseCLI("clear"), Error::None);
  }
  ASSERT_EQ(p.parseCLI("title:Hi,action:text:hello"), Error::None);
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.cforms[0], (CommandPaletteEntry::CForm{"text", "text:hello", "Hi", ""}));
  ASSERT_EQ(p.parseCLI("title:\"a, b\",action:quit"), Error::None);
  EXPECT_EQ(p.entries[1].title, "a, b");
  // An action can also give its parameters by position or by field name inside quotes; the stored
  // text is normalised to the usual form.
  ASSERT_EQ(p.parseCLI("title:R,action:\"resize_split:0:left,1:20\""), Error::None);
  EXPECT_EQ(p.cforms[2].action, "resize_split:left,20");
  ASSERT_EQ(p.parseCLI("title:W,action:\"write_screen_file:emit:html,action:copy\""), Error::None);
  EXPECT_EQ(p.cforms[3].action, "write_screen_file:copy,html");
}

}  // namespace
}  // namespace corvath::config
