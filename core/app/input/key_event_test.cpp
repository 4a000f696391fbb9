/*
 * Checks which binding a key event finds in a set, what its identity and effective modifiers
 * depend on, and how native key codes and US characters map to keys. The lookup tests fill a set
 * with bindings whose action text names the stage that should match; `press` builds the event and
 * `found` returns the text of the entry hit, so the order of the stages shows in plain strings.
 * The table tests walk the whole keycode table as well as single codes.
 */
#include "core/app/input/key_event.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/app/input/keycode_table.h"

namespace corvath::app {
namespace {

namespace m = config::mods;
using config::Binding::Set;

// The event views `text`, so callers pass literals. An `unshifted` of 0 is not replaced by the
// key's US character; the lookup then has no unshifted trigger.
KeyEvent press(Key key, std::string_view text, uint16_t mods = 0, uint32_t unshifted = 0) {
  KeyEvent e;
  e.key = key;
  e.text = text;
  e.mods = mods;
  e.unshifted_codepoint = unshifted;
  return e;
}

// The action text of the entry the event finds.
std::string found(const Set& s, const KeyEvent& e) {
  const Set::Entry* hit = getEvent(s, e);
  if (hit == nullptr) return "none";
  // `std::get` throws when the entry holds something other than a leaf, so this helper suits sets
  // of single-key bindings.
  return std::get<config::Binding::Leaf>(hit->value).action.format();
}

// The expectations take away one match at a time: the first event matches the physical key, é, q
// and both catch-alls, and each of the next ones loses the stage that won before.
TEST(GetEvent, LooksUpInOrder) {
  Set s;
  for (const char* b : {"ctrl+key_a=text:physical", "ctrl+é=text:text", "ctrl+q=text:unshifted",
                        "ctrl+catch_all=text:catch_mods", "catch_all=text:catch_none"})
    ASSERT_EQ(s.parseAndPut(b), config::Error::None) << b;
  EXPECT_EQ(found(s, press(keys::key_a, "é", m::ctrl, 'q')), "text:physical");
  EXPECT_EQ(found(s, press(keys::key_z, "é", m::ctrl, 'q')), "text:text");
  EXPECT_EQ(found(s, press(keys::key_z, "z", m::ctrl, 'q')), "text:unshifted");
  EXPECT_EQ(found(s, press(keys::key_z, "z", m::ctrl, 'z')), "text:catch_mods");
  // No binding has alt, so the catch-all with the event's modifiers misses and the one without
  // modifiers answers.
  EXPECT_EQ(found(s, press(keys::key_z, "z", m::alt, 'z')), "text:catch_none");
  EXPECT_EQ(found(s, press(keys::key_z, "z", 0, 'z')), "text:catch_none");
  // Two code points try no text trigger; locks and sides are not binding modifiers.
  EXPECT_EQ(found(s, press(keys::key_z, "éé", m::ctrl | m::caps_lock | m::ctrl_right, 'z')), "text:catch_mods");
  // Invalid UTF-8 is never a code-point trigger.
  EXPECT_EQ(found(s, press(keys::key_z, "\xc3", m::ctrl, 'q')), "text:unshifted");
}

TEST(GetEvent, CatchAllWithoutModifiersOnlyAfterTheModified) {
  Set s;
  ASSERT_EQ(s.parseAndPut("shift+catch_all=text:shift"), config::Error::None);
  EXPECT_EQ(found(s, press(keys::key_a, "a", m::shift, 'a')), "text:shift");
  EXPECT_EQ(found(s, press(keys::key_a, "a", 0, 'a')), "none");
  // The fallback drops the modifiers altogether; it does not try other ones, so a binding for
  // shift is out of reach for ctrl.
  EXPECT_EQ(found(s, press(keys::key_a, "a", m::ctrl, 'a')), "none");
}

TEST(KeyEvent, BindingIdentityIgnoresTextActionLocksAndSides) {
  KeyEvent a = press(keys::named("key_k"), "k", m::ctrl | m::shift, 'k');
  KeyEvent b = a;
  b.text = "K";
  b.action = KeyAction::release;
  // Both bits lie outside the low four that `bindingMods` keeps, so the hashed bytes stay the
  // same. A release must find its press even if a lock or the text changed in between.
  b.mods |= m::caps_lock | m::shift_right;
  EXPECT_EQ(a.bindingIdentity(), b.bindingIdentity());
  KeyEvent c = a;
  c.mods = m::ctrl;
  EXPECT_NE(a.bindingIdentity(), c.bindingIdentity());
  KeyEvent d = a;
  // The unshifted code point is hashed, unlike the text: "K" as text made no difference above, but
  // 'K' here does.
  d.unshifted_codepoint = 'K';
  EXPECT_NE(a.bindingIdentity(), d.bindingIdentity());
  KeyEvent f = a;
  f.key = keys::key_a;
  EXPECT_NE(a.bindingIdentity(), f.bindingIdentity());
}

TEST(KeyEvent, EffectiveModifiersDropConsumedOnlyWithText) {
  KeyEvent e = press(keys::key_a, "A", m::shift | m::ctrl);
  e.consumed_mods = m::shift;
  EXPECT_EQ(e.effectiveMods(), m::ctrl);
  // Without text the layout has used nothing up, so the consumed shift counts again.
  e.text = "";
  EXPECT_EQ(e.effectiveMods(), m::shift | m::ctrl);
}

// The codes are X keycodes, which are the Linux key codes plus 8: the a key is 30 there and 38
// here. The digit row starts at 1 with code 10 and ends at 0 with 19.
TEST(KeycodeTable, LinuxKeycodesFindKeys) {
  struct Row {
    uint32_t xkb;
    Key key;
  };
  const Row rows[] = {
      {38, keys::key_a},        {10, keys::digit_0 + 1}, {19, keys::digit_0},    {9, keys::escape},
      {36, keys::enter},        {22, keys::backspace},   {23, keys::tab},        {65, keys::space},
      {111, keys::arrow_up},    {113, keys::arrow_left}, {67, keys::f1},         {96, keys::f12},
      {191, keys::f13},         {84, keys::numpad_0 + 5}, {104, keys::numpad_enter}, {50, keys::shift_left},
      {62, keys::shift_right},  {37, keys::control_left}, {105, keys::control_right}, {64, keys::alt_left},
      {108, keys::alt_right},   {133, keys::meta_left},  {134, keys::meta_right}, {119, keys::del},
      {49, keys::backquote},    {51, keys::backslash},   {135, keys::context_menu}, {77, keys::num_lock},
  };
  for (const Row& r : rows) EXPECT_EQ(keyFromNativeCode(r.xkb), r.key) << r.xkb;
  // The nine positions that stay unidentified, unknown codes and 0.
  for (uint32_t code : {94u, 97u, 132u, 129u, 130u, 131u, 121u, 122u, 123u, 0u, 7u, 1000u, 0xFFFFFFFFu})
    EXPECT_EQ(keyFromNativeCode(code), keys::unidentified) << code;
  EXPECT_EQ(nativeCodeForKey(keys::key_a), 38u);
  // A key without a code gives 0, which is also a code that finds no key.
  EXPECT_EQ(nativeCodeForKey(keys::numpad_up), 0u);
}

TEST(KeycodeTable, RowsNameTheirKeysAndCodesAreUnique) {
  const std::set<std::string_view> unidentified_nine = {"IntlBackslash", "IntlRo",          "IntlYen",
                                                         "NumpadComma",   "Lang1",           "Lang2",
                                                         "AudioVolumeMute", "AudioVolumeUp", "AudioVolumeDown"};
  // One set per platform, because the same number may stand for different keys on each.
  std::set<uint16_t> xkb, mac;
  std::set<std::string_view> codes;
  size_t nine = 0;
  for (const KeycodeEntry& e : keycodeTable()) {
    EXPECT_TRUE(codes.insert(e.code).second) << e.code;
    if (e.xkb) {
      EXPECT_TRUE(xkb.insert(e.xkb).second) << e.code;
    }
    // The missing code needs its own constant, as 0 is a real key code on macOS, the a key.
    if (e.mac != kNoMacCode) {
      EXPECT_TRUE(mac.insert(e.mac).second) << e.code;
    }
    if (unidentified_nine.count(e.code)) {
      ++nine;
      EXPECT_EQ(e.key, keys::unidentified) << e.code;
      EXPECT_NE(e.mac, kNoMacCode) << e.code;
      // These rows skip the name check: the core does have a name such as `intl_backslash`, yet
      // the table must leave the key unidentified.
      continue;
    }
    // Every other row's key is the one its W3C name spells, when the core has it.
    const std::optional<Key> named = config::physicalKeyFromName(e.code);
    EXPECT_EQ(e.key, named.value_or(keys::unidentified)) << e.code;
  }
  // Since the codes are unique, an equal count means that each of the listed names has its row.
  EXPECT_EQ(nine, unidentified_nine.size());
}

// Tab has a character but enter has none, and a number beyond the known keys must give none as
// well.
TEST(KeyCodepoint, UsLayout) {
  EXPECT_EQ(keyCodepoint(keys::key_a), 'a');
  EXPECT_EQ(keyCodepoint(keys::backquote), '`');
  EXPECT_EQ(keyCodepoint(keys::quote), '\'');
  EXPECT_EQ(keyCodepoint(keys::numpad_multiply), '*');
  EXPECT_EQ(keyCodepoint(keys::tab), '\t');
  EXPECT_EQ(keyCodepoint(keys::enter), std::nullopt);
  EXPECT_EQ(keyCodepoint(keys::named("intl_backslash")), std::nullopt);
  EXPECT_EQ(keyCodepoint(100000), std::nullopt);
}

}  // namespace
}  // namespace corvath::app
