// Key input and view state through surfacerun: the bytes the program receives for each key (the
// `write:` lines), bindings, sequences and tables, and what focus, visibility, scale and the
// colour scheme send.

#include <filesystem>
#include <regex>

#include "tests/surfacerun_util.h"

namespace {

namespace fs = std::filesystem;
using surfacerun_test::Outcome;
// Its own suite name: the fixture is shared with the other surfacerun tests.
class SurfaceRunKeys : public surfacerun_test::SurfaceRun {};

// One script line with the writes it must cause. The line is also the key that finds its output,
// so when a table repeats a key it spells it differently, such as `key arrow_up` then `key press
// arrow_up`, or adds a code. Two identical lines would share one lookup.
struct Step {
  std::string line;
  std::vector<std::string> want;  // the step's write lines, in order
};

// The step's lines that write to the pty (or drop a write).
std::vector<std::string> writes(const Outcome& r, const std::string& line) {
  // Results such as `-> true` and `action:` lines are left out, so a step that wants nothing only
  // claims that no bytes were sent. A test that cares about the result or the actions reads them
  // from after() itself.
  std::vector<std::string> out;
  // rfind with position 0 is a starts-with test; a line that merely contains the word further on
  // is not taken.
  for (const std::string& l : r.after(line))
    if (l.rfind("write: ", 0) == 0 || l.rfind("dropped: ", 0) == 0) out.push_back(l);
  return out;
}

// The comparison is exact in count and order, so a stray extra write fails a step. EXPECT rather
// than ASSERT lets the remaining steps report too, and the step's line in the message tells which
// one failed.
void checkSteps(const Outcome& r, const std::vector<Step>& steps) {
  for (const Step& s : steps) EXPECT_EQ(writes(r, s.line), s.want) << s.line << "\n" << r.out;
}

// The steps become one script for one surface, so terminal modes set by an `output` step stay in
// force for the steps after it. Moving or removing a step can change what later ones should want.
std::string script(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) out += s.line + "\n";
  return out;
}

TEST_F(SurfaceRunKeys, LegacyKeysReachTheProgramByteForByte) {
  // The modifier parameter is 1 plus shift 1, alt 2 and ctrl 4: ctrl gives 5, ctrl+alt gives 7.
  // Ctrl with a letter keeps the low five bits, so c (0x63) is \x03. Ctrl+i would become 0x09, the
  // same byte as tab, and is sent as `\e[105;5u` instead. The mode switches in between change the
  // form: `\e[?1h` turns the plain arrow into `\eOA` but leaves ctrl+arrow in its CSI form.
  const std::vector<Step> steps = {
      {R"(key key_a text="a")", {R"(write: s1 small "a")"}},
      {R"(key arrow_up)", {R"(write: s1 small "\e[A")"}},
      {R"(output "\e[?1h")", {}},
      {R"(key press arrow_up)", {R"(write: s1 small "\eOA")"}},
      {R"(key arrow_up mods=ctrl)", {R"(write: s1 small "\e[1;5A")"}},
      {R"(key f3)", {R"(write: s1 small "\eOR")"}},
      {R"(key f3 mods=shift)", {R"(write: s1 small "\e[13;2~")"}},
      {R"(key f12 mods=ctrl+alt)", {R"(write: s1 small "\e[24;7~")"}},
      {R"(output "\e[?1035l\e[?66h")", {}},
      {R"(key numpad_5 text="5")", {R"(write: s1 small "\eOu")"}},
      {R"(output "\e[?1035h")", {}},
      {R"(key press numpad_5 text="5")", {R"(write: s1 small "5")"}},
      {R"(key backspace text="\x7f")", {R"(write: s1 small "\x7F")"}},
      {R"(output "\e[?67h")", {}},
      {R"(key press backspace text="\x7f")", {R"(write: s1 small "\x08")"}},
      {R"(key backspace mods=ctrl)", {R"(write: s1 small "\x7F")"}},
      {R"(key escape text="\e")", {R"(write: s1 small "\e")"}},
      {R"(key enter mods=shift text="\r")", {R"(write: s1 small "\e[27;2;13~")"}},
      {R"(key tab mods=shift)", {R"(write: s1 small "\e[Z")"}},
      {R"(key key_c mods=ctrl text="c")", {R"(write: s1 small "\x03")"}},
      {R"(key key_i mods=ctrl text="i")", {R"(write: s1 small "\e[105;5u")"}},
      {R"(key key_a mods=ctrl+shift text="A")", {R"(write: s1 small "\e[97;6u")"}},
      {R"(key key_b mods=alt text="b")", {R"(write: s1 small "\eb")"}},
      {R"(key key_b mods=right_alt text="b")", {R"(write: s1 small "b")"}},
      {R"(key release key_a text="a")", {}},
      {R"(output "\e[>4;2m")", {}},
      {R"(key key_a mods=ctrl text="a" code=38)", {R"(write: s1 small "\e[27;5;97~")"}},
      {R"(key tab mods=shift code=23)", {R"(write: s1 small "\e[27;2;9~")"}},
      // An unknown key code: the text and unshifted code point still drive the encoding.
      {R"(key key_z text="z" code=7)", {R"(write: s1 small "z")"}},
  };
  // The setting makes the left Option key act as Alt and leaves the right one for typing
  // characters, which is why alt+b gains an escape prefix in the table while right_alt+b stays a
  // plain b.
  const Outcome r = run(script(steps), {"--config", file("c", "macos-option-as-alt = left\n")});
  // A run that ended badly has incomplete output, so the test stops here instead of listing a
  // mismatch for step after step.
  ASSERT_EQ(r.status, 0) << r.out;
  checkSteps(r, steps);
  // checkSteps only shows that the release wrote nothing. This also pins the result: a release
  // that has no legacy encoding is reported as not consumed.
  EXPECT_EQ(r.after(R"(key release key_a text="a")"), std::vector<std::string>{"-> false"}) << r.out;
}

TEST_F(SurfaceRunKeys, KittyKeysAndLongOutput) {
  // The expected report carries the text as code points, not bytes: é is two bytes in UTF-8 but
  // one number, 233. Thirty of them make a sequence of 126 bytes, which must go out as an `alloc`
  // write where the short sequences are `small`.
  std::string long_text, long_want = R"(write: s1 alloc "\e[97;;233)";
  for (int i = 0; i < 30; ++i) long_text += "é";
  // Starts at 1 because the initial value already holds the first 233; the later ones are joined
  // with colons.
  for (int i = 1; i < 30; ++i) long_want += ":233";
  long_want += R"(u")";
  // The keyboard flags are a sum: 1 disambiguates, 2 reports event types, 8 sends all keys as
  // escape codes and 16 adds the text. So 11 is 1+2+8, which makes releases (`:3`), repeats (`:2`)
  // and a lone shift visible, and 24 is 8+16, which adds the text field. The final `\e[<u` pops
  // the pushed entry, and ctrl+a is the legacy \x01 again.
  const std::vector<Step> steps = {
      {R"(output "\e[>1u")", {}},
      {R"(key key_a text="a")", {R"(write: s1 small "a")"}},
      {R"(key key_a mods=ctrl text="a")", {R"(write: s1 small "\e[97;5u")"}},
      {R"(key enter mods=shift text="\r")", {R"(write: s1 small "\e[13;2u")"}},
      {R"(output "\e[=11u")", {}},
      {R"(key release key_a text="a")", {R"(write: s1 small "\e[97;1:3u")"}},
      {R"(key shift_left mods=shift)", {R"(write: s1 small "\e[57441;2u")"}},
      {R"(key repeat arrow_up)", {R"(write: s1 small "\e[1;1:2A")"}},
      {R"(output "\e[=24u")", {}},
      {"key key_a text=\"" + long_text + "\"", {long_want}},
      {R"(output "\e[<u")", {}},
      {R"(key press key_a mods=ctrl text="a")", {R"(write: s1 small "\x01")"}},
  };
  const Outcome r = run(script(steps));
  ASSERT_EQ(r.status, 0) << r.out;
  checkSteps(r, steps);
}

TEST_F(SurfaceRunKeys, BindingsSequencesAndTables) {
  // One binding per behaviour under test: a plain one, a two-key sequence, one that also lets its
  // key through, one that gives way when it cannot act, a table used for one key, and a sequence
  // with a catch-all.
  const std::string config =
      "keybind = ctrl+k=text:K\n"
      "keybind = ctrl+a>b=text:SEQ\n"
      "keybind = unconsumed:ctrl+u=text:U\n"
      "keybind = performable:ctrl+c=copy_to_clipboard\n"
      "keybind = ctrl+t=activate_key_table_once:t\n"
      "keybind = t/x=text:T\n"
      "keybind = ctrl+g>catch_all=ignore\n";
  // The sequence state runs from step to step. After ctrl+a, b completes the sequence, but x does
  // not match, so the held-back ctrl+a is sent as \x01 before the x. Ctrl+c has nothing to copy
  // and reaches the program as \x03. The codes 53 and 0x35 are the same number in two spellings,
  // which keeps the two x presses apart: the first uses the table, the second finds it gone.
  const std::vector<Step> steps = {
      {R"(key key_k mods=ctrl text="k")", {R"(write: s1 small "K")"}},
      {R"(key release key_k mods=ctrl text="k")", {}},
      {R"(key release key_k mods=ctrl)", {}},
      {R"(key key_a mods=ctrl text="a")", {}},
      {R"(key shift_left mods=ctrl+shift)", {}},
      {R"(key key_b text="b")", {R"(write: s1 small "SEQ")"}},
      {R"(key key_a mods=ctrl text="a" code=38)", {}},
      {R"(key key_x text="x")", {R"(write: s1 small "\x01")", R"(write: s1 small "x")"}},
      {R"(key key_u mods=ctrl text="u")", {R"(write: s1 small "U")", R"(write: s1 small "\x15")"}},
      {R"(key key_c mods=ctrl text="c")", {R"(write: s1 small "\x03")"}},
      {R"(key key_t mods=ctrl text="t")", {}},
      {R"(key key_x text="x" code=53)", {R"(write: s1 small "T")"}},
      {R"(key key_x text="x" code=0x35)", {R"(write: s1 small "x")"}},
      {R"(key key_g mods=ctrl text="g")", {}},
      {R"(key key_y text="y")", {}},
      {R"(is-binding key_k mods=ctrl)", {}},
      {R"(is-binding key_z)", {}},
      {R"(is-binding release key_k mods=ctrl)", {}},
  };
  const Outcome r = run(script(steps), {"--config", file("c", config)});
  ASSERT_EQ(r.status, 0) << r.out;
  checkSteps(r, steps);
  using V = std::vector<std::string>;
  // The press was taken by a binding, so its release is consumed as well and does not reach the
  // program as half a key stroke. The second release, without text, gets the same answer.
  EXPECT_EQ(r.after(R"(key release key_k mods=ctrl text="k")"), V{"-> true"});
  EXPECT_EQ(r.after(R"(key release key_k mods=ctrl)"), V{"-> true"});
  // In the action, 97 is the code point of a and 2 is the ctrl bit.
  EXPECT_EQ(r.after(R"(key key_a mods=ctrl text="a")"), (V{"action: key_sequence s1 true 1 97 2", "-> true"}));
  // A modifier key neither ends nor breaks the sequence; its next key completes it.
  EXPECT_EQ(r.after(R"(key shift_left mods=ctrl+shift)").back(), "-> false");
  // The list is ordered: the bound text is written first, and the end of the sequence is announced
  // after it.
  EXPECT_EQ(r.after(R"(key key_b text="b")"),
            (V{"write: s1 small \"SEQ\"", "action: key_sequence s1 false", "-> true"}));
  EXPECT_EQ(r.after(R"(key key_t mods=ctrl text="t")"),
            (V{"action: key_table s1 0 \"t\"", "action: key_sequence s1 false", "-> true"}));
  // The once table goes before its binding acts.
  EXPECT_EQ(r.after(R"(key key_x text="x" code=53)"),
            (V{"action: key_table s1 1", "write: s1 small \"T\"", "action: key_sequence s1 false", "-> true"}));
  // The catch-all ignore ends the sequence, writes nothing and leaves the key to the window.
  EXPECT_EQ(r.after(R"(key key_y text="y")"), (V{"action: key_sequence s1 false", "-> false"}));
  // The query does not run the binding. Ctrl+k is bound to text, yet the step table wants no write
  // for this line.
  EXPECT_EQ(r.after(R"(is-binding key_k mods=ctrl)"), V{"-> true flags=0x01"});
  EXPECT_EQ(r.after(R"(is-binding key_z)"), V{"-> false"});
  // The same key and modifiers count as a binding when pressed but not when released.
  EXPECT_EQ(r.after(R"(is-binding release key_k mods=ctrl)"), V{"-> false"});
}

TEST_F(SurfaceRunKeys, KeysAndModesAfterTyping) {
  // The first setting lets a program lock the keyboard with `\e[2h`; without it the lock steps
  // below would have no effect to observe.
  const std::string config =
      "vt-kam-allowed = true\n"
      "mouse-hide-while-typing = true\n"
      "keybind = ctrl+r=toggle_readonly\n";
  // Each state is undone before the next begins, so each silent or dropped key has one cause: b
  // falls between the lock and unlock sequences, c between the two read-only toggles, and d comes
  // after the child's exit. The second toggle carries a code so that its line differs from the
  // first.
  const std::vector<Step> steps = {
      {R"(key shift_left mods=shift)", {}},
      {R"(key alt_left mods=alt)", {}},
      {R"(key key_a text="a")", {R"(write: s1 small "a")"}},
      {R"(output "\e[2h")", {}},
      {R"(key key_b text="b")", {}},
      {R"(output "\e[2l")", {}},
      {R"(key key_r mods=ctrl text="r")", {}},
      {R"(key key_c text="c")", {R"(dropped: s1 small "c")"}},
      {R"(key key_r mods=ctrl text="r" code=27)", {}},
      {R"(child-exit 0)", {}},
      {R"(key key_d text="d")", {}},
  };
  const Outcome r = run(script(steps), {"--config", file("c", config)});
  ASSERT_EQ(r.status, 0) << r.out;
  checkSteps(r, steps);
  using V = std::vector<std::string>;
  // The searched text starts with the echoed command, so the action must be the first thing the
  // key causes, not just appear somewhere in the output.
  EXPECT_TRUE(r.has("> key key_a text=\"a\"\naction: mouse_visibility s1 1\n")) << r.out;
  // Shift alone shows the text pointer, alt the crosshair.
  EXPECT_TRUE(r.has("> key shift_left mods=shift\naction: mouse_shape s1 8\n")) << r.out;
  EXPECT_TRUE(r.has("> key alt_left mods=alt\naction: mouse_shape s1 7\n")) << r.out;
  // Keyboard action mode swallows the key.
  EXPECT_EQ(r.after(R"(key key_b text="b")"), V{"-> true"});
  // Read-only mode drops the bytes, but the key still counts as consumed. The result is the last
  // line of a step, hence back().
  EXPECT_EQ(r.after(R"(key key_c text="c")").back(), "-> true");
  // A key that writes after the child exited closes the surface.
  EXPECT_EQ(r.after(R"(key key_d text="d")"), (V{"close: s1 confirm=false", "-> true"}));
}

TEST_F(SurfaceRunKeys, FocusLossReleasesTheHeldKeys) {
  // Flags 10 are 2+8, so releases and lone modifier keys are reported. Losing focus releases k
  // first, still with ctrl+shift (1+1+4 = 6), then both shift keys with ctrl left (5), then both
  // ctrl keys with nothing left (1). The modifier bits do not tell the side, so both sides are
  // released. When shift_left itself is the held key, it goes first and its right twin follows.
  // The trailing space gives the second loss its own lookup.
  const std::vector<Step> steps = {
      {R"(output "\e[=10u")", {}},
      {R"(key key_k mods=ctrl+shift text="K")", {R"(write: s1 small "\e[107;6u")"}},
      {R"(focus false)",
       {R"(write: s1 small "\e[107;6:3u")", R"(write: s1 small "\e[57447;5:3u")",
        R"(write: s1 small "\e[57441;5:3u")", R"(write: s1 small "\e[57448;1:3u")",
        R"(write: s1 small "\e[57442;1:3u")"}},
      {R"(focus true)", {}},
      {R"(key shift_left mods=shift)", {R"(write: s1 small "\e[57441;2u")"}},
      {R"(focus false )", {R"(write: s1 small "\e[57441;2:3u")", R"(write: s1 small "\e[57447;1:3u")"}},
  };
  const Outcome r = run(script(steps));
  ASSERT_EQ(r.status, 0) << r.out;
  checkSteps(r, steps);
  // Regaining focus is passed to the io thread, while the step table shows that it writes no key:
  // released keys are not pressed again.
  EXPECT_TRUE(r.has("> focus true\nio: s1 focused true\n")) << r.out;
}

TEST_F(SurfaceRunKeys, ViewState) {
  // A line repeated with a trailing space is the same command under another lookup name. For
  // `visible` and `scheme` it checks that an unchanged state is not sent twice; for `captured` it
  // asks again once mouse mode 1000 is on. The first `visible false` must stay ahead of the mode
  // 2033 line.
  const std::string s =
      "visible false\n"
      "output \"\\e[?2033h\"\n"
      "visible true\n"
      "visible true \n"
      "scheme dark\n"
      "scheme dark \n"
      "scheme light\n"
      "captured\n"
      "output \"\\e[?1000h\"\n"
      "captured \n"
      "pid\n"
      "scale nan nan\n"
      "scale 0.5 0.25\n"
      "scale 2 2\n"
      "translation-mods alt+ctrl\n"
      "preedit \"\xe6\x97\xa5\"\n"
      "preedit none\n"
      "screen\n";
  const Outcome r = run(s);
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  // Visibility reaches the program only under mode 2033.
  EXPECT_EQ(r.after("visible false"), V{});
  EXPECT_EQ(r.after("visible true"), V{"io: s1 visibility_report true false"});
  EXPECT_EQ(r.after("visible true "), V{});
  EXPECT_EQ(r.after("scheme dark"), (V{"action: reload_config s1 true", "io: s1 color_scheme_report false"}));
  EXPECT_EQ(r.after("scheme dark "), V{});
  EXPECT_EQ(r.after("captured"), V{"-> false"});
  EXPECT_EQ(r.after("captured "), V{"-> true"});
  const V pid = r.after("pid");
  // Guards the index below: reading the first element of an empty list would be undefined
  // behaviour.
  ASSERT_EQ(pid.size(), 1u);
  // The number differs from run to run, so the test asks only that it is not zero.
  EXPECT_NE(pid[0], "-> 0");
  // NaN and factors below 1 count as 1, the scale the surface had: nothing changes.
  EXPECT_EQ(r.after("scale nan nan"), V{});
  EXPECT_EQ(r.after("scale 0.5 0.25"), V{});
  // The sizes depend on the font, so the pattern accepts whatever a resize line holds and also its
  // absence, but the new cell size must follow directly.
  EXPECT_TRUE(std::regex_search(r.steps(), std::regex("> scale 2 2\n(io: s1 resize [^\n]*\n)?action: cell_size s1 "))) << r.out;
  // xkbcommon's layouts leave Alt to act as Alt: it is no translation modifier.
  EXPECT_EQ(r.after("translation-mods alt+ctrl"), V{"-> 0x002"});
  // The preedit is drawn, never written into the terminal.
  ASSERT_EQ(r.after("screen").size(), 1u);
  // The bytes are one character in UTF-8. The preedit has ended by the time the screen is read, so
  // finding them would mean they had been stored as terminal text.
  EXPECT_EQ(r.after("screen")[0].find("\xe6\x97\xa5"), std::string::npos);
}

TEST_F(SurfaceRunKeys, TypingClearsTheSelectionAndScrollsToTheBottom) {
  std::string lines;
  // The last line gets no line break, which keeps line20 on the bottom row and makes it a marker
  // for whether the view is at the bottom.
  for (int i = 1; i <= 20; ++i) lines += "line" + std::to_string(i) + (i < 20 ? "\\r\\n" : "");
  // Scrolling up and selecting come first, so there is something for the typed x to undo. The
  // shift press sits between them and the x to show that it leaves both alone.
  const std::string s =
      "output \"" + lines + "\"\n"
      "action \"scroll_page_up\"\n"
      // A round trip through the io thread: the scroll it was asked for has happened.
      "output \"\"\n"
      "screen\n"
      "select active:0,0 active:3,0\n"
      "key shift_left mods=shift\n"
      "has-selection\n"
      "key key_x text=\"x\"\n"
      "has-selection \n"
      "screen \n";
  // At 100 pixels high the twenty lines do not fit, so there is history to scroll into.
  const Outcome r = run(s, {"--size", "800x100"});
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  const V before = r.after("screen"), after = r.after("screen ");
  ASSERT_EQ(before.size(), 1u) << r.out;
  ASSERT_EQ(after.size(), 1u) << r.out;
  // Proves that the view had really left the bottom; otherwise the last check would hold even if
  // typing did not scroll.
  EXPECT_EQ(before[0].find("line20"), std::string::npos) << before[0];
  // A modifier key alone changes neither.
  EXPECT_EQ(r.after("has-selection"), V{"has-selection: true"});
  EXPECT_EQ(r.after("has-selection "), V{"has-selection: false"});
  EXPECT_NE(after[0].find("line20"), std::string::npos) << after[0];
}

TEST_F(SurfaceRunKeys, TextIsPastedWithConsentGiven) {
  // Without bracketed paste a newline becomes a carriage return, and the control bytes 0x03 and
  // escape each become a space, so `a\x03b\e` arrives as `a b `. With mode 2004 on, the newline
  // stays 0x0A and the text travels as three writes: opening marker, text, closing marker.
  const std::vector<Step> steps = {
      // Unsafe for a paste, but the text comes from the user's own typing.
      {R"(text "ls\n")", {R"(write: s1 small "ls\x0D")"}},
      {R"(text "a\x03b\e")", {R"(write: s1 small "a b ")"}},
      {R"(text "")", {}},
      {R"(output "\e[?2004h")", {}},
      {R"(text "one\ntwo")",
       {R"(write: s1 small "\e[200~")", R"(write: s1 small "one\x0Atwo")", R"(write: s1 small "\e[201~")"}},
  };
  // Paste protection is switched on explicitly so that the missing confirmation checked at the end
  // means something.
  const Outcome r = run(script(steps), {"--config", file("c", "clipboard-paste-protection = true\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  checkSteps(r, steps);
  EXPECT_FALSE(r.has("confirm: ")) << r.out;
}

TEST_F(SurfaceRunKeys, AFailedActionOfAnAllBindingIsLogged) {
  // No opener on the search path: opening the screen file fails on every surface.
  capture_stderr = true;
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  // This uses exec instead of run because the child needs its own PATH, and it passes --log so
  // that the failure shows up in the captured stderr.
  const Outcome r = exec({SURFACERUN_BINARY, "--timeout", "30", "--log", "--config",
                          file("c", "keybind = all:ctrl+o=write_screen_file:open,plain\n"),
                          file("script", "key key_o mods=ctrl text=\"o\"\n")},
                         {"PATH=" + empty.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The key is consumed even though its action failed, so the failure shows only in the log.
  EXPECT_EQ(r.after(R"(key key_o mods=ctrl text="o")").back(), "-> true") << r.out;
  // The surface id is a hexadecimal number that the test cannot know beforehand, hence a pattern
  // instead of a fixed string.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("error performing binding action on surface id=[0-9a-f]+ "
                                                  "err=error\\.FileNotFound")))
      << r.err;
}

// Fault: a binding action that failed was logged as the caller's text, not as the action the
// core understood.
TEST_F(SurfaceRunKeys, AFailedBindingActionIsLoggedInItsFormattedForm) {
  // Set before exec so that r.err holds the log the last check reads.
  capture_stderr = true;
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  // No opener on the search path; the format is left out, so the action's own form names it.
  const Outcome r = exec({SURFACERUN_BINARY, "--timeout", "30", "--log",
                          file("script", "action \"write_screen_file:open\"\n")},
                         {"PATH=" + empty.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Asked for directly, a failed action returns false, unlike the key press in the test before,
  // which stays consumed.
  EXPECT_EQ(r.after(R"(action "write_screen_file:open")").back(), "-> false") << r.out;
  // The script asks for `write_screen_file:open`; the log must show `open,plain`, with the default
  // format filled in.
  EXPECT_NE(r.err.find("error(embedded_window): error performing binding action "
                       "action=write_screen_file:open,plain err=error.FileNotFound"),
            std::string::npos)
      << r.err;
}

}  // namespace
