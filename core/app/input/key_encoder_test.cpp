/*
 * Feeds key events to `KeyEncoder::encode` and compares the bytes it writes with literal terminal
 * sequences, first for the legacy forms and then for the kitty flags. A table row holds an `Ev`,
 * the options and the wanted bytes; `check` sends it through `encode`, which builds a `KeyEvent`
 * with `event` and encodes it twice, into a growing string and into a small fixed buffer. The
 * event only views the text of its `Ev`, so the `Ev` has to outlive it. The last test leaves the
 * tables aside and asks just that encoding succeeds over a grid of flags, modes, keys and texts.
 */
#include "core/app/input/key_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvath::app {
namespace {

namespace m = config::mods;
using config::OptionAsAlt;
using Options = KeyEncoder::Options;

// One key event in positional shorthand. It owns its text, because `KeyEvent::text` is a view and
// needs storage that lives through the encoding.
struct Ev {
  // Not explicit, so a nested brace list in a table converts to an `Ev`. The arguments are
  // positional: a row that needs a release must fill the places before it, as in `0, 0, {},
  // KeyAction::release`.
  Ev(Key k, std::string t = "", uint16_t md = 0, uint16_t c = 0, std::optional<uint32_t> u = {},
     KeyAction a = KeyAction::press, bool comp = false)
      : key(k), text(std::move(t)), mods(md), consumed(c), unshifted(u), action(a), composing(comp) {}
  Key key;
  std::string text;
  uint16_t mods;
  uint16_t consumed;
  std::optional<uint32_t> unshifted;  // none: the key's US character
  KeyAction action;
  bool composing;
};

// The returned event points into `v.text`, so it must not be used after `v` is gone.
KeyEvent event(const Ev& v) {
  KeyEvent e;
  e.key = v.key;
  e.text = v.text;
  e.mods = v.mods;
  e.consumed_mods = v.consumed;
  // Three cases: no value takes the key's US character, so `key_a` gives 97; a key without one,
  // such as enter, gives 0; an explicit 0 stays 0 and means that the event has no unshifted code
  // point.
  e.unshifted_codepoint = v.unshifted ? *v.unshifted : keyCodepoint(v.key).value_or(0);
  e.action = v.action;
  e.composing = v.composing;
  return e;
}

// The bytes through the 38-byte buffer, or through the heap when they do not fit; both paths
// must agree on every prefix they share.
std::string encode(const Ev& v, const Options& o) {
  // `e` borrows the text of `v`, which the caller's full expression keeps alive until this
  // function has returned.
  const KeyEvent e = event(v);
  std::string heap;
  KeyWriter hw(heap);
  // The string grows as needed, so encoding into it has to succeed whatever the length; its bytes
  // are the reference for the fixed buffer.
  EXPECT_TRUE(KeyEncoder::encode(hw, e, o));
  char buf[38];
  KeyWriter fw(buf, sizeof buf);
  const bool fit = KeyEncoder::encode(fw, e, o);
  // The return value must tell exactly whether everything fitted: a result of 38 bytes still fits,
  // one of 39 does not.
  EXPECT_EQ(fit, heap.size() <= sizeof buf) << heap;
  // A buffer filled to its last byte must not count as full; `full()` has to agree with the
  // returned value.
  EXPECT_EQ(fit, !fw.full());
  // The bytes are compared just when all of them fitted. For a longer result the checks are the
  // return value and `full()`.
  if (fit) {
    EXPECT_EQ(std::string(fw.written()), heap);
  }
  return heap;
}

Options legacy() { return {}; }
// Takes a plain function pointer, so the lambdas passed in must not capture. They change default
// options, and what a lambda leaves alone keeps its default.
Options with(void (*f)(Options&)) {
  Options o;
  f(o);
  return o;
}
// `flags` is the sum of the kitty bits that the row labels list: "1|2" passes 3, "8|16" passes 24
// and "16|8|2" passes 26.
Options kitty(uint8_t flags, OptionAsAlt alt = OptionAsAlt::false_) {
  Options o;
  o.kitty_flags = flags;
  o.option_as_alt = alt;
  return o;
}

// `want` is a `std::string` so that it can hold a NUL byte. A row for NUL must build it as
// `std::string(1, '\0')`, since a literal converted from `const char*` would end at the NUL and
// come out empty.
struct Case {
  const char* what;
  Ev ev;
  Options opts;
  std::string want;
};

// Uses EXPECT, so a failing row does not hide those after it; `what` names the row in the failure
// output.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(encode(c.ev, c.opts), c.want) << c.what;
}

const Options kCkm = with([](Options& o) { o.cursor_key_application = true; });
const Options kKeypadApp = with([](Options& o) { o.keypad_key_application = true; });
// Adds the second switch to the application keypad: the same event for keypad 5 gives `ESC O u`
// under `kKeypadApp` and plain "5" here, even though its modifiers carry no num lock bit.
const Options kKeypadApp1035 = with([](Options& o) {
  o.keypad_key_application = true;
  o.ignore_keypad_with_numlock = true;
});
const Options kBkm = with([](Options& o) { o.backarrow_key_mode = true; });
const Options kMok2 = with([](Options& o) { o.modify_other_keys_state_2 = true; });
// Both switches are needed before alt turns into an ESC prefix on text; the alt prefix rows take
// away one at a time.
const Options kAltTrue1036 = with([](Options& o) {
  o.alt_esc_prefix = true;
  o.option_as_alt = OptionAsAlt::true_;
});
const Options kAltFalse1036 = with([](Options& o) { o.alt_esc_prefix = true; });

// Key numbers run on within the letters and within the digits, so `key_a + 2` is the c key and
// `digit_0 + 1` the 1 key.
TEST(KeyEncoderLegacy, ControlAndText) {
  // Ctrl keeps the low five bits of a letter: c is 0x63 and gives 0x03. By that rule i would give
  // 0x09, the byte of TAB, so it goes out as `ESC [105;5u` instead. The parameter is 1 plus shift
  // 1, alt 2 and ctrl 4, so ctrl+alt+shift gives 8. Super adds nothing in this form: ctrl+super+a
  // still has 5.
  check({
      {"ctrl+c", {keys::key_a + 2, "c", m::ctrl}, legacy(), "\x03"},
      {"ctrl+alt+c, alt unconsumed", {keys::key_a + 2, "c", m::ctrl | m::alt}, legacy(), "\x1b\x03"},
      {"ctrl+alt+c, 1036 plays no part", {keys::key_a + 2, "c", m::ctrl | m::alt}, kAltFalse1036, "\x1b\x03"},
      {"ctrl+i stays apart from TAB", {keys::key_a + 8, "i", m::ctrl}, legacy(), "\x1b[105;5u"},
      {"ctrl+m stays apart from CR", {keys::key_a + 12, "m", m::ctrl}, legacy(), "\x1b[109;5u"},
      {"tab key", {keys::tab, "\t"}, legacy(), "\t"},
      {"ctrl+shift+a", {keys::key_a, "A", m::ctrl | m::shift}, legacy(), "\x1b[97;6u"},
      {"ctrl+a under caps lock", {keys::key_a, "A", m::ctrl | m::caps_lock}, legacy(), "\x01"},
      {"ctrl+1 maps to itself", {keys::digit_0 + 1, "1", m::ctrl}, legacy(), "1"},
      {"ctrl+2 is NUL", {keys::digit_0 + 2, "2", m::ctrl}, legacy(), std::string(1, '\0')},
      {"ctrl+space is NUL", {keys::space, " ", m::ctrl}, legacy(), std::string(1, '\0')},
      {"ctrl+[ goes the CSI u way", {keys::bracket_left, "[", m::ctrl}, legacy(), "\x1b[91;5u"},
      {"ctrl+/ ", {keys::slash, "/", m::ctrl}, legacy(), "\x1f"},
      {"ctrl+a without text uses the key", {keys::key_a, "", m::ctrl}, legacy(), "\x01"},
      {"ctrl+shift+a without text: no character", {keys::key_a, "", m::ctrl | m::shift}, legacy(), ""},
      {"ctrl+super+a", {keys::key_a, "a", m::ctrl | m::super_}, legacy(), "\x1b[97;5u"},
      {"ctrl+alt+shift+a", {keys::key_a, "A", m::ctrl | m::alt | m::shift}, legacy(), "\x1b[97;8u"},
      {"ctrl+é on the a key: the key's US letter", {keys::key_a, "é", m::ctrl, 0, 0xE9}, legacy(), "\x01"},
      {"ctrl+é on an unknown key", {keys::unidentified, "é", m::ctrl, 0, 0xE9}, legacy(), "\x1b[233;5u"},
      {"plain text", {keys::key_a, "a"}, legacy(), "a"},
      {"super+a writes nothing", {keys::key_a, "a", m::super_}, legacy(), ""},
      {"release writes nothing", {keys::key_a, "a", 0, 0, {}, KeyAction::release}, legacy(), ""},
      {"composing writes nothing", {keys::key_a, "a", 0, 0, {}, KeyAction::press, true}, legacy(), ""},
      {"invalid UTF-8 is written as it is", {keys::key_a, "\xff\xfe"}, legacy(), "\xff\xfe"},
  });
}

// The wanted strings are split as `"\x1b" "b"` because a hex escape takes in as many hex digits as
// follow: written in one piece, the b would become part of the escape.
TEST(KeyEncoderLegacy, AltPrefix) {
  // Alt that the layout used for the text gives no prefix. Without text the unshifted code point
  // is written as UTF-8 after ESC, so 0xE9 becomes C3 A9; 0xD800 is a surrogate with no UTF-8
  // form, and then not even the ESC may be written.
  check({
      {"alt+b, option true", {keys::key_a + 1, "b", m::alt}, kAltTrue1036, "\x1b" "b"},
      {"alt+b, option false", {keys::key_a + 1, "b", m::alt}, kAltFalse1036, "b"},
      {"alt+b without 1036", {keys::key_a + 1, "b", m::alt}, with([](Options& o) { o.option_as_alt = OptionAsAlt::true_; }),
       "b"},
      {"alt consumed by the layout", {keys::key_a + 1, "∫", m::alt, m::alt, {}}, kAltTrue1036, "∫"},
      {"left option with the left alt", {keys::key_a + 1, "b", m::alt},
       with([](Options& o) {
         // `m::alt` without `m::alt_right` stands for the left alt, so this event meets the left
         // option and gets the prefix.
         o.alt_esc_prefix = true;
         o.option_as_alt = OptionAsAlt::left;
       }),
       "\x1b" "b"},
      {"left option with the right alt", {keys::key_a + 1, "b", m::alt | m::alt_right},
       with([](Options& o) {
         // The same option, but the event has the `alt_right` bit: the side does not match and the
         // text goes out alone.
         o.alt_esc_prefix = true;
         o.option_as_alt = OptionAsAlt::left;
       }),
       "b"},
      {"right option with the right alt", {keys::key_a + 1, "b", m::alt | m::alt_right},
       with([](Options& o) {
         // The mirror case: the side bit matches the right option, so the prefix is back.
         o.alt_esc_prefix = true;
         o.option_as_alt = OptionAsAlt::right;
       }),
       "\x1b" "b"},
      {"no text: the unshifted code point", {keys::key_a, "", m::alt}, kAltTrue1036, "\x1b" "a"},
      {"no text: a non-ASCII unshifted code point", {keys::key_a, "", m::alt, 0, 0xE9}, kAltTrue1036, "\x1b\xc3\xa9"},
      {"no text: a surrogate gives nothing", {keys::key_a, "", m::alt, 0, 0xD800}, kAltTrue1036, ""},
      {"longer text without unshifted", {keys::unidentified, "ab", m::alt, 0, 0}, kAltTrue1036, "\x1b" "ab"},
      {"longer text: the unshifted wins", {keys::key_a, "ab", m::alt}, kAltTrue1036, "\x1b" "a"},
  });
}

// DECCKM replaces `ESC [` by `ESC O` for an unmodified key only. With ctrl both modes give `ESC
// [1;5A`, since the parameter needs the CSI form. Locks do not count as modifiers here, and a side
// bit adds nothing to its modifier: the right shift still gives 2.
TEST(KeyEncoderLegacy, CursorKeys) {
  check({
      {"up", {keys::arrow_up}, legacy(), "\x1b[A"},
      {"up, DECCKM", {keys::arrow_up}, kCkm, "\x1bOA"},
      {"ctrl+up", {keys::arrow_up, "", m::ctrl}, legacy(), "\x1b[1;5A"},
      {"ctrl+up, DECCKM", {keys::arrow_up, "", m::ctrl}, kCkm, "\x1b[1;5A"},
      {"home, DECCKM", {keys::home}, kCkm, "\x1bOH"},
      {"end", {keys::end}, legacy(), "\x1b[F"},
      {"numpad begin", {keys::numpad_begin}, legacy(), "\x1b[E"},
      {"left with caps lock: no parameter", {keys::arrow_left, "", m::caps_lock}, legacy(), "\x1b[D"},
      {"right with the right shift", {keys::arrow_right, "", m::shift | m::shift_right}, legacy(), "\x1b[1;2C"},
      {"release", {keys::arrow_up, "", 0, 0, {}, KeyAction::release}, legacy(), ""},
  });
}

// F3 changes form when modified, because `ESC [1;2R` would read as a cursor position report; it
// sends `ESC [13;2~` instead. The numbers are not continuous: F20 is 34 and F21 is 42, so they
// cannot be computed by one offset from F13. The 0xF row sets shift, ctrl, alt and super together,
// 1 + 1 + 4 + 2 + 8 = 16.
TEST(KeyEncoderLegacy, FunctionAndEditingKeys) {
  check({
      {"F1", {keys::f1}, legacy(), "\x1bOP"},
      {"F3", {keys::f3}, legacy(), "\x1bOR"},
      {"shift+F3 is not a position report", {keys::f3, "", m::shift}, legacy(), "\x1b[13;2~"},
      {"ctrl+F1", {keys::f1, "", m::ctrl}, legacy(), "\x1b[1;5P"},
      {"F4 with all four", {keys::f4, "", 0xF}, legacy(), "\x1b[1;16S"},
      {"F5", {keys::f5}, legacy(), "\x1b[15~"},
      {"F12 super", {keys::f12, "", m::super_}, legacy(), "\x1b[24;9~"},
      {"F13", {keys::f13}, legacy(), "\x1b[25~"},
      {"F20", {keys::f13 + 7}, legacy(), "\x1b[34~"},
      {"F21", {keys::f13 + 8}, legacy(), "\x1b[42~"},
      {"F25", {keys::f25}, legacy(), "\x1b[46~"},
      {"insert", {keys::insert}, legacy(), "\x1b[2~"},
      {"ctrl+shift+page up", {keys::page_up, "", m::ctrl | m::shift}, legacy(), "\x1b[5;6~"},
      {"help", {keys::help}, legacy(), "\x1b[28~"},
      {"context menu", {keys::context_menu}, legacy(), "\x1b[29~"},
      {"numpad delete", {keys::numpad_delete}, legacy(), "\x1b[3~"},
      {"a function key with text still sends its sequence", {keys::f5, "x"}, legacy(), "\x1b[15~"},
  });
}

// In application mode the digits end in consecutive letters from p, so 5 gives u and 9 gives y. A
// modifier parameter goes between the O and that letter, as in `ESC O 5 u` for ctrl. Keys outside
// the table, like equal, fall back to their text in this mode too.
TEST(KeyEncoderLegacy, Keypad) {
  check({
      {"5, application keypad", {keys::numpad_0 + 5, "5"}, kKeypadApp, "\x1bOu"},
      {"5, application keypad under 1035", {keys::numpad_0 + 5, "5"}, kKeypadApp1035, "5"},
      {"5, numeric", {keys::numpad_0 + 5, "5"}, legacy(), "5"},
      {"ctrl+5, application keypad", {keys::numpad_0 + 5, "5", m::ctrl}, kKeypadApp, "\x1bO5u"},
      {"ctrl+5, numeric", {keys::numpad_0 + 5, "5", m::ctrl}, legacy(), "5"},
      {"enter, application keypad", {keys::numpad_enter, "\r"}, kKeypadApp, "\x1bOM"},
      {"enter, numeric", {keys::numpad_enter, "\r"}, legacy(), "\r"},
      {"divide", {keys::numpad_divide, "/"}, kKeypadApp, "\x1bOo"},
      {"multiply", {keys::numpad_multiply, "*"}, legacy(), "*"},
      {"subtract, shift", {keys::numpad_subtract, "-", m::shift}, kKeypadApp, "\x1bO2m"},
      {"add", {keys::numpad_add, "+"}, kKeypadApp, "\x1bOk"},
      {"decimal", {keys::numpad_decimal, "."}, kKeypadApp, "\x1bOn"},
      {"0 and 9", {keys::numpad_0, "0"}, kKeypadApp, "\x1bOp"},
      {"9", {keys::numpad_9, "9"}, kKeypadApp, "\x1bOy"},
      {"equal has no row", {keys::numpad_equal, "="}, kKeypadApp, "="},
  });
}

// Alt puts an ESC before these keys with no option set for it, unlike alt on text. In state 2 it
// becomes a parameter instead: `ESC [27;3;13~` is 1 plus alt 2, then the code of enter.
TEST(KeyEncoderLegacy, EscapeEnterTabBackspace) {
  // Text that is not the key's own comes from an input method. Enter and escape pass it on, but
  // backspace writes nothing, as the input method has already used the key. DECBKM swaps 0x7F and
  // 0x08, and ctrl swaps them once more, so both together give 0x7F again.
  check({
      {"escape", {keys::escape, "\x1b"}, legacy(), "\x1b"},
      {"alt+escape", {keys::escape, "\x1b", m::alt}, legacy(), "\x1b\x1b"},
      {"alt+escape, state 2", {keys::escape, "\x1b", m::alt}, kMok2, "\x1b[27;3;27~"},
      {"ctrl+escape", {keys::escape, "\x1b", m::ctrl}, legacy(), "\x1b[27;5;27~"},
      {"enter", {keys::enter, "\r"}, legacy(), "\r"},
      {"shift+enter", {keys::enter, "\r", m::shift}, legacy(), "\x1b[27;2;13~"},
      {"shift+enter, state 2", {keys::enter, "\r", m::shift}, kMok2, "\x1b[27;2;13~"},
      {"alt+enter", {keys::enter, "\r", m::alt}, legacy(), "\x1b\r"},
      {"alt+enter, state 2", {keys::enter, "\r", m::alt}, kMok2, "\x1b[27;3;13~"},
      {"enter confirming input-method text", {keys::enter, "日本"}, legacy(), "日本"},
      {"escape with other text", {keys::escape, "x"}, legacy(), "x"},
      {"tab", {keys::tab, "\t"}, legacy(), "\t"},
      {"shift+tab", {keys::tab, "", m::shift}, legacy(), "\x1b[Z"},
      {"shift+tab, state 2", {keys::tab, "", m::shift}, kMok2, "\x1b[27;2;9~"},
      {"alt+tab", {keys::tab, "\t", m::alt}, legacy(), "\x1b\t"},
      {"alt+tab, state 2", {keys::tab, "\t", m::alt}, kMok2, "\x1b[27;3;9~"},
      {"ctrl+tab", {keys::tab, "\t", m::ctrl}, legacy(), "\x1b[27;5;9~"},
      {"backspace", {keys::backspace, "\x7f"}, legacy(), "\x7f"},
      {"backspace, DECBKM", {keys::backspace, "\x7f"}, kBkm, "\x08"},
      {"ctrl+backspace", {keys::backspace, "\x08", m::ctrl}, legacy(), "\x08"},
      {"ctrl+backspace, DECBKM", {keys::backspace, "\x08", m::ctrl}, kBkm, "\x7f"},
      {"alt+backspace", {keys::backspace, "\x7f", m::alt}, legacy(), "\x1b\x7f"},
      {"ctrl+alt+backspace", {keys::backspace, "", m::alt | m::ctrl}, legacy(), "\x1b\x08"},
      {"shift+backspace", {keys::backspace, "", m::shift}, legacy(), "\x7f"},
      {"super+backspace", {keys::backspace, "", m::super_}, legacy(), "\x7f"},
      {"shift+backspace, state 2", {keys::backspace, "", m::shift}, kMok2, "\x1b[27;2;127~"},
      {"backspace eaten by the input method", {keys::backspace, "x"}, legacy(), ""},
  });
}

// State 2 reports the typed character with its modifiers, so shift+a carries 65, not 97. Shift+1
// stays plain text, while shift+space is reported.
TEST(KeyEncoderLegacy, ModifyOtherKeys) {
  // A copy, since `kMok2` is shared by the other tests.
  Options mok2_alt = kMok2;
  // With this option alt counts as a modifier and a becomes `ESC [27;3;97~`; under plain `kMok2`
  // alt is dropped, and with no modifier left the text is written.
  mok2_alt.option_as_alt = OptionAsAlt::true_;
  check({
      {"ctrl+a", {keys::key_a, "a", m::ctrl}, kMok2, "\x1b[27;5;97~"},
      {"shift+a", {keys::key_a, "A", m::shift}, kMok2, "\x1b[27;2;65~"},
      {"shift+1 is text", {keys::digit_0 + 1, "!", m::shift}, kMok2, "!"},
      {"shift+space", {keys::space, " ", m::shift}, kMok2, "\x1b[27;2;32~"},
      {"ctrl+1", {keys::digit_0 + 1, "1", m::ctrl}, kMok2, "\x1b[27;5;49~"},
      {"alt dropped unless option applies", {keys::key_a, "a", m::alt}, kMok2, "a"},
      {"alt kept when option applies", {keys::key_a, "a", m::alt}, mok2_alt, "\x1b[27;3;97~"},
      {"plain a", {keys::key_a, "a"}, kMok2, "a"},
      {"two code points go on", {keys::unidentified, "ab", m::ctrl, 0, 0}, kMok2, "ab"},
  });
}

// Each family's modified form for all fifteen combinations of shift, ctrl, alt and super.
TEST(KeyEncoderLegacy, ModifierParameterPerFamily) {
  // Indexed by the binding-modifier bits (shift 1, ctrl 2, alt 4, super 8).
  constexpr int param[16] = {0, 2, 5, 6, 3, 4, 7, 8, 9, 10, 13, 14, 11, 12, 15, 16};
  // Starts at 1, as an unmodified key has no parameter. The table is needed because the bit order
  // differs from the parameter's weights: mods 6 is ctrl and alt, which gives 1 + 4 + 2 = 7.
  for (uint16_t mods = 1; mods < 16; ++mods) {
    const std::string p = std::to_string(param[mods]);
    EXPECT_EQ(encode({keys::arrow_up, "", mods}, legacy()), "\x1b[1;" + p + "A") << mods;
    // DECCKM is on here to show that it has no effect under any modifier combination.
    EXPECT_EQ(encode({keys::numpad_home, "", mods}, kCkm), "\x1b[1;" + p + "H") << mods;
    EXPECT_EQ(encode({keys::del, "", mods}, legacy()), "\x1b[3;" + p + "~") << mods;
    EXPECT_EQ(encode({keys::f25, "", mods}, legacy()), "\x1b[46;" + p + "~") << mods;
    EXPECT_EQ(encode({keys::f2, "", mods}, legacy()), "\x1b[1;" + p + "Q") << mods;
    EXPECT_EQ(encode({keys::f3, "", mods}, legacy()), "\x1b[13;" + p + "~") << mods;
    // The letter w is p plus 7. The key has no text in this loop, so the sequence must come from
    // the key alone.
    EXPECT_EQ(encode({keys::numpad_0 + 7, "", mods}, kKeypadApp), "\x1bO" + p + "w") << mods;
    // Outside application mode a keypad digit without text still gives its character, and the
    // modifiers are lost, super included.
    EXPECT_EQ(encode({keys::numpad_0 + 7, "", mods}, legacy()), "7") << mods;
    // Alt alone is left out because it gives ESC ESC, not a parameter form.
    if (mods != m::alt) {
      EXPECT_EQ(encode({keys::escape, "", mods}, legacy()), "\x1b[27;" + p + ";27~") << mods;
    }
    // Alt alone gives ESC and CR here, again without a parameter.
    if (mods != m::alt) {
      EXPECT_EQ(encode({keys::enter, "", mods}, legacy()), "\x1b[27;" + p + ";13~") << mods;
    }
    // Tab has two short forms to leave out: ESC and TAB for alt, and `ESC [Z` for shift.
    if (mods != m::alt && mods != m::shift) {
      EXPECT_EQ(encode({keys::tab, "", mods}, legacy()), "\x1b[27;" + p + ";9~") << mods;
    }
    // Ctrl alone is left out. Joined with another modifier it is reported like the rest: mods 3,
    // shift and ctrl, gives `ESC [27;6;127~`.
    if (mods != m::ctrl) {
      EXPECT_EQ(encode({keys::backspace, "", mods}, kMok2), "\x1b[27;" + p + ";127~") << mods;
    }
    // The legacy forms of backspace keep only ctrl and alt.
    const std::string bs = std::string((mods & m::alt) ? "\x1b" : "") + ((mods & m::ctrl) ? "\x08" : "\x7f");
    // Shift and super leave no trace: mods 5, shift and alt, gives ESC 0x7F, and mods 15 gives ESC
    // 0x08.
    EXPECT_EQ(encode({keys::backspace, "", mods}, legacy()), bs) << mods;
  }
}

// Flag 1 leaves plain text alone and reports what would be ambiguous, 2 adds the event type, 4 the
// alternate keys, 8 reports text keys and modifier keys too, and 16 adds the text.
TEST(KeyEncoderKitty, PartCases) {
  // An event type follows the modifier field after a colon, so a release writes the default 1 as
  // well: `97;1:3u`. With text but no modifiers the field stays empty to keep its place, as in
  // `97;;97u`. Up under flags 3 spells out even the press, `1;1:1A`.
  check({
      {"1: a", {keys::key_a, "a"}, kitty(1), "a"},
      {"1: ctrl+a", {keys::key_a, "a", m::ctrl}, kitty(1), "\x1b[97;5u"},
      {"1: enter", {keys::enter, "\r"}, kitty(1), "\r"},
      {"1: shift+enter", {keys::enter, "\r", m::shift}, kitty(1), "\x1b[13;2u"},
      {"1|2: release of a", {keys::key_a, "a", 0, 0, {}, KeyAction::release}, kitty(3), "\x1b[97;1:3u"},
      {"1|2: press of a", {keys::key_a, "a"}, kitty(3), "a"},
      {"1|2: repeat of a", {keys::key_a, "a", 0, 0, {}, KeyAction::repeat}, kitty(3), "a"},
      {"8: a", {keys::key_a, "a"}, kitty(8), "\x1b[97u"},
      {"8: left shift alone", {keys::shift_left, "", m::shift}, kitty(8), "\x1b[57441;2u"},
      {"8|4: shift+a", {keys::key_a, "A", m::shift, m::shift}, kitty(12), "\x1b[97:65;2u"},
      {"8|16: a", {keys::key_a, "a"}, kitty(24), "\x1b[97;;97u"},
      {"1|2: up", {keys::arrow_up}, kitty(3), "\x1b[1;1:1A"},
      {"1: up", {keys::arrow_up}, kitty(1), "\x1b[A"},
  });
}

// Takes the flags apart and mixes them where one changes another: the release of enter is silent
// under 2 and reported under 2|8, and flag 16 has no effect on a plain a without 8.
TEST(KeyEncoderKitty, FlagsAloneAndCombined) {
  // Locks do count in the kitty field, caps lock 64 and num lock 128: ctrl with caps lock gives 1
  // + 4 + 64 = 69. In the key field an unused shifted key leaves a gap, so `113::97` is q with
  // base key a. Associated text is dropped under ctrl, on release and when alt acts as alt; its
  // control bytes are skipped, and when nothing is left the text field goes too.
  check({
      {"1: escape", {keys::escape, "\x1b"}, kitty(1), "\x1b[27u"},
      {"1: ctrl+up", {keys::arrow_up, "", m::ctrl}, kitty(1), "\x1b[1;5A"},
      {"1: F3", {keys::f3}, kitty(1), "\x1b[13~"},
      {"1: ctrl+F5", {keys::f5, "", m::ctrl}, kitty(1), "\x1b[15;5~"},
      {"1: F13", {keys::f13}, kitty(1), "\x1b[57376u"},
      {"1: numpad 5 with text", {keys::numpad_0 + 5, "5"}, kitty(1), "5"},
      {"1: ctrl+numpad 5", {keys::numpad_0 + 5, "5", m::ctrl}, kitty(1), "\x1b[57404;5u"},
      {"1: backspace", {keys::backspace, "\x7f"}, kitty(1), "\x7f"},
      {"1: alt+backspace", {keys::backspace, "", m::alt}, kitty(1), "\x1b[127;3u"},
      {"1: tab", {keys::tab, "\t"}, kitty(1), "\t"},
      {"1: shift+tab", {keys::tab, "", m::shift}, kitty(1), "\x1b[9;2u"},
      {"1: left shift alone", {keys::shift_left, "", m::shift}, kitty(1), ""},
      {"1: caps lock", {keys::caps_lock}, kitty(1), ""},
      {"1: a release", {keys::key_a, "a", 0, 0, {}, KeyAction::release}, kitty(1), ""},
      {"1: composing", {keys::key_a, "a", 0, 0, {}, KeyAction::press, true}, kitty(1), ""},
      {"1: shifted text consumed", {keys::key_a, "A", m::shift, m::shift}, kitty(1), "A"},
      {"1: shift unconsumed", {keys::key_a, "A", m::shift}, kitty(1), "\x1b[97;2u"},
      {"1: enter confirming text", {keys::enter, "日本"}, kitty(1), "日本"},
      {"1: backspace eaten", {keys::backspace, "x"}, kitty(1), ""},
      {"1: no entry, text", {keys::unidentified, "é", m::ctrl, 0, 0}, kitty(1), "é"},
      {"1: no entry, no text", {keys::unidentified, "", m::ctrl, 0, 0}, kitty(1), ""},
      {"1: caps lock in the field", {keys::key_a, "a", m::ctrl | m::caps_lock}, kitty(1), "\x1b[97;69u"},
      {"1: num lock in the field", {keys::key_a, "a", m::ctrl | m::num_lock}, kitty(1), "\x1b[97;133u"},
      {"2: release of enter", {keys::enter, "", 0, 0, {}, KeyAction::release}, kitty(2), ""},
      {"2|8: release of enter", {keys::enter, "", 0, 0, {}, KeyAction::release}, kitty(10), "\x1b[13;1:3u"},
      {"2: ctrl+a repeat", {keys::key_a, "a", m::ctrl, 0, {}, KeyAction::repeat}, kitty(3), "\x1b[97;5:2u"},
      {"2: release of up", {keys::arrow_up, "", m::shift, 0, {}, KeyAction::release}, kitty(2), "\x1b[1;2:3A"},
      {"8: enter", {keys::enter, "\r"}, kitty(8), "\x1b[13u"},
      {"8: backspace", {keys::backspace, "\x7f"}, kitty(8), "\x1b[127u"},
      {"8: composing left shift", {keys::shift_left, "", m::shift, 0, {}, KeyAction::press, true}, kitty(8),
       "\x1b[57441;2u"},
      {"8: composing a", {keys::key_a, "", 0, 0, {}, KeyAction::press, true}, kitty(8), ""},
      {"8: right alt", {keys::alt_right, "", m::alt | m::alt_right}, kitty(8), "\x1b[57449;3u"},
      {"4: base layout key", {keys::key_a, "q", 0, 0, 'q'}, kitty(12), "\x1b[113::97u"},
      {"4: shifted and base", {keys::key_a, "Q", m::shift, 0, 'q'}, kitty(12), "\x1b[113:81:97;2u"},
      {"4: alone, plain text stays text", {keys::key_a, "a"}, kitty(4), "a"},
      {"4: ctrl+shift+a", {keys::key_a, "A", m::ctrl | m::shift}, kitty(5), "\x1b[97:65;6u"},
      {"4: invalid text: no alternates", {keys::key_a, "\xff", m::ctrl | m::shift}, kitty(5), "\x1b[97;6u"},
      {"16 alone: a", {keys::key_a, "a"}, kitty(16), "a"},
      {"16|8: ctrl drops the text", {keys::key_a, "a", m::ctrl}, kitty(24), "\x1b[97;5u"},
      {"16|8: alt as option keeps the text", {keys::key_a, "a", m::alt}, kitty(24), "\x1b[97;3;97u"},
      {"16|8: alt as alt drops it", {keys::key_a, "a", m::alt}, kitty(24, OptionAsAlt::true_), "\x1b[97;3u"},
      {"16|8: control bytes skipped", {keys::key_a, "a\x01"}, kitty(24), "\x1b[97;;97u"},
      {"16|8: only control bytes", {keys::key_a, "\x01"}, kitty(24), "\x1b[97u"},
      {"16|8|2: release has no text", {keys::key_a, "a", 0, 0, {}, KeyAction::release}, kitty(26),
       "\x1b[97;1:3u"},
      {"16|8|2: repeat", {keys::key_a, "a", 0, 0, {}, KeyAction::repeat}, kitty(26), "\x1b[97;1:2;97u"},
      {"31: shift+a", {keys::key_a, "A", m::shift}, kitty(31), "\x1b[97:65;2;65u"},
      {"31: up has no text", {keys::arrow_up, "x"}, kitty(31), "\x1b[1;1:1A"},
  });
}

// The kitty result is 126 bytes: 6 up to the text, 3 for the first 233, 29 times 4 for the others
// and the final u. So it cannot fit the 38-byte buffer, and `encode` checks that the fixed writer
// reports this.
TEST(KeyEncoderKitty, LongTextTakesTheHeap) {
  std::string text;
  // Two bytes of UTF-8 per character, 60 in all, which is too long for the buffer in the legacy
  // form as well.
  for (int i = 0; i < 30; ++i) text += "é";
  // The first code point is written apart from the loop because colons stand only between code
  // points.
  std::string want = "\x1b[97;;233";
  for (int i = 1; i < 30; ++i) want += ":233";
  want += "u";
  EXPECT_EQ(encode({keys::key_a, text}, kitty(24)), want);
  // A long committed text in the legacy form too.
  EXPECT_EQ(encode({keys::unidentified, text, 0, 0, 0}, legacy()), text);
}

// Checks the return value and not the bytes, since no table could list the results: 32 flags, 64
// modes, 11 keys and 7 texts make 157696 calls.
TEST(KeyEncoderKitty, AnyFlagsAndModesNeverFail) {
  // Programs choose flags and modes freely; the application chooses modifiers and code points.
  const Key sample[] = {keys::key_a, keys::enter, keys::backspace, keys::tab, keys::escape, keys::arrow_up,
                        keys::f3, keys::numpad_0, keys::shift_left, keys::unidentified, keys::f25};
  // Includes the odd texts: empty, control bytes, and "\xc3", the first byte of a two-byte
  // sequence without its second.
  const char* texts[] = {"", "a", "A", "\x7f", "\r", "\xc3", "日本語"};
  // The flags cover the five kitty bits in all 32 combinations. Both counters stay well below 256,
  // so `uint8_t` does not wrap and the loops end.
  for (uint8_t flags = 0; flags < 32; ++flags)
    for (uint8_t modes = 0; modes < 64; ++modes)
      for (Key k : sample)
        for (const char* t : texts) {
          Options o;
          o.kitty_flags = flags;
          // The six low bits of `modes` each drive one switch, so the 64 values cover all their
          // combinations. `option_as_alt` stays at its default.
          o.cursor_key_application = modes & 1;
          o.keypad_key_application = modes & 2;
          o.backarrow_key_mode = modes & 4;
          o.ignore_keypad_with_numlock = modes & 8;
          o.alt_esc_prefix = modes & 16;
          o.modify_other_keys_state_2 = modes & 32;
          // Derives the modifiers from `modes` instead of adding another loop. 977 is odd, so the
          // low four bits go through all 16 combinations, and the higher bits bring in sides and
          // locks. The largest product, 63 * 977 = 61551, still fits 16 bits.
          const Ev v(k, t, static_cast<uint16_t>(modes * 977 & 0xFFFF));
          // `v` is a named variable because `e` views its text until the encoding is done.
          KeyEvent e = event(v);
          // Overrides the value from `event` with arbitrary ones, among them 0 for modes 0 and a
          // surrogate for modes 7: 7 * 7919 = 55433, which is 0xD889.
          e.unshifted_codepoint = (modes * 7919u) & 0x1FFFFF;
          std::string out;
          KeyWriter w(out);
          // ASSERT stops at the first failure, as one defect could otherwise be reported many
          // thousands of times.
          ASSERT_TRUE(KeyEncoder::encode(w, e, o));
        }
}

}  // namespace
}  // namespace corvath::app
