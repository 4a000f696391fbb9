// The view's keys and input method against the recording core: the modifier tables, and key and
// input-method sequences with a stand-in input method, on a private display's real keyboard map.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/key_remaps.h"
#include "TerminalKit/key_translation.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "TerminalKit/testing/fake_core_test.h"
#include "platform/testing/needs.h"

namespace terminalkit {
namespace {

using testing::fake;

TEST(KeyTranslationTest, ModifierBitsCarryTheirSidesOnlyWhileTheModifierIsOn) {
  struct Case {
    int state;
    int32_t held;
    int32_t mods;
  } cases[] = {
      {0, 0, 0},
      {GDK_SHIFT_MASK, 0, CORVATH_MODS_SHIFT},
      {GDK_CONTROL_MASK, 0, CORVATH_MODS_CTRL},
      {GDK_ALT_MASK, 0, CORVATH_MODS_ALT},
      {GDK_SUPER_MASK, 0, CORVATH_MODS_SUPER},
      {GDK_LOCK_MASK, 0, CORVATH_MODS_CAPS},
      {GDK_SHIFT_MASK, CORVATH_MODS_SHIFT_RIGHT, CORVATH_MODS_SHIFT | CORVATH_MODS_SHIFT_RIGHT},
      {GDK_CONTROL_MASK | GDK_ALT_MASK, CORVATH_MODS_ALT_RIGHT,
       CORVATH_MODS_CTRL | CORVATH_MODS_ALT | CORVATH_MODS_ALT_RIGHT},
      {GDK_SUPER_MASK, CORVATH_MODS_SUPER_RIGHT | CORVATH_MODS_CTRL_RIGHT,
       CORVATH_MODS_SUPER | CORVATH_MODS_SUPER_RIGHT},
      // A right-hand key held while its modifier is off (GDK's state lags the key) adds nothing.
      {0, CORVATH_MODS_SHIFT_RIGHT, 0},
      // Num lock and the mouse buttons never reach the core.
      {GDK_BUTTON1_MASK | GDK_META_MASK, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(coreMods(static_cast<GdkModifierType>(c.state), c.held), c.mods) << c.state << " " << c.held;
  EXPECT_EQ(withoutControlAndSuper(0x3FF & ~CORVATH_MODS_NUM),
            CORVATH_MODS_SHIFT | CORVATH_MODS_ALT | CORVATH_MODS_CAPS | CORVATH_MODS_SHIFT_RIGHT |
                CORVATH_MODS_ALT_RIGHT);
}

TEST(KeyTranslationTest, ModifierKeysLayoutKeysAndText) {
  struct Case {
    guint keyval;
    int32_t bit, right;
  } modifiers[] = {
      {GDK_KEY_Shift_L, CORVATH_MODS_SHIFT, 0},        {GDK_KEY_Shift_R, CORVATH_MODS_SHIFT, CORVATH_MODS_SHIFT_RIGHT},
      {GDK_KEY_Control_L, CORVATH_MODS_CTRL, 0},       {GDK_KEY_Control_R, CORVATH_MODS_CTRL, CORVATH_MODS_CTRL_RIGHT},
      {GDK_KEY_Alt_L, CORVATH_MODS_ALT, 0},            {GDK_KEY_Alt_R, CORVATH_MODS_ALT, CORVATH_MODS_ALT_RIGHT},
      {GDK_KEY_Super_L, CORVATH_MODS_SUPER, 0},        {GDK_KEY_Super_R, CORVATH_MODS_SUPER, CORVATH_MODS_SUPER_RIGHT},
      {GDK_KEY_Caps_Lock, CORVATH_MODS_CAPS, 0},
  };
  for (const Case& c : modifiers) {
    const auto m = modifierKey(c.keyval);
    ASSERT_TRUE(m) << c.keyval;
    EXPECT_EQ(m->bit, c.bit);
    EXPECT_EQ(m->right, c.right);
  }
  EXPECT_FALSE(modifierKey(GDK_KEY_a));
  EXPECT_FALSE(modifierKey(GDK_KEY_ISO_Level3_Shift));
  for (guint k : {GDK_KEY_ISO_Next_Group, GDK_KEY_ISO_Prev_Group, GDK_KEY_ISO_First_Group, GDK_KEY_ISO_Last_Group})
    EXPECT_TRUE(switchesLayout(k));
  EXPECT_FALSE(switchesLayout(GDK_KEY_Mode_switch));

  EXPECT_EQ(keyvalText(GDK_KEY_a), "a");
  EXPECT_EQ(keyvalText(GDK_KEY_eacute), "\xc3\xa9");
  EXPECT_EQ(keyvalText(GDK_KEY_F1), "");
  EXPECT_EQ(keyvalText(GDK_KEY_Shift_L), "");
  EXPECT_TRUE(printableText("a"));
  EXPECT_TRUE(printableText(" "));
  EXPECT_FALSE(printableText(keyvalText(GDK_KEY_Return)));
  EXPECT_FALSE(printableText(keyvalText(GDK_KEY_Delete)));
  EXPECT_FALSE(printableText(keyvalText(GDK_KEY_Escape)));
  EXPECT_FALSE(printableText(""));
  EXPECT_FALSE(printableText("\xff"));
}

class ViewKeysTest : public testing::StartedViewTest {
 protected:
  void SetUp() override {
    StartedViewTest::SetUp();
    if (!ready()) return;
    // The stand-in input method: what the test says it does with the next key.
    view->keys().inputMethodFilter = [this](const KeyInput::KeyEvent&) {
      if (!ime) return false;
      auto f = std::move(ime);
      ime = nullptr;
      f();
      return true;
    };
  }
  // The key of the display's keyboard map that gives `keyval`.
  KeyInput::KeyEvent key(guint keyval, int state = 0) {
    KeyInput::KeyEvent k;
    k.keyval = keyval;
    k.state = static_cast<GdkModifierType>(state);
    GdkKeymapKey* keys = nullptr;
    int n = 0;
    if (gdk_display_map_keyval(gdk_display_get_default(), keyval, &keys, &n) && n > 0) {
      k.keycode = keys[0].keycode;
      k.layout = static_cast<uint32_t>(keys[0].group);
    }
    g_free(keys);
    return k;
  }
  // Shows the view focused in a window of its own whose key bindings are `bindings`, with no
  // application shortcut; false when the focus did not come.
  bool showFocusedAsking(KeyBindingsRef bindings) {
    bool focused = false;
    window = testing::showFocused(*view, focused);
    view->keys().setKeyBindings(std::move(bindings));
    view->keys().hasAccelerator = [](const std::string&) { return false; };
    return focused;
  }
  std::vector<std::string> keyCalls(bool releases = true) const {
    std::vector<std::string> out;
    for (const std::string& c : fake().calls)
      if (!releases && c.rfind("key 0 ", 0) == 0) continue;
      else if (c.rfind("key ", 0) == 0 || c.rfind("preedit", 0) == 0 || c.rfind("app_reload", 0) == 0) out.push_back(c);
    return out;
  }
  std::string code(guint keyval) { return std::to_string(key(keyval).keycode); }

  std::function<void()> ime;
};

TEST_F(ViewKeysTest, CommittedAndOwnTextWithModifiers) {
  // The input method commits the plain letter.
  ime = [&] { view->keys().insertText("a"); };
  EXPECT_TRUE(view->keys().keyDown(key(GDK_KEY_a)));
  // Control-C: the input method takes nothing; the key's text without control goes along.
  EXPECT_TRUE(view->keys().keyDown(key(GDK_KEY_c, GDK_CONTROL_MASK)));
  // The input method commits a control character itself: no text, the core encodes the key.
  ime = [&] { view->keys().insertText("\x03"); };
  view->keys().keyDown(key(GDK_KEY_c, GDK_CONTROL_MASK));
  // Return and F1 carry no text.
  view->keys().keyDown(key(GDK_KEY_Return));
  view->keys().keyDown(key(GDK_KEY_F1));
  const std::string a = code(GDK_KEY_a), c = code(GDK_KEY_c), ret = code(GDK_KEY_Return), f1 = code(GDK_KEY_F1);
  EXPECT_EQ(keyCalls(), (std::vector<std::string>{
                            "key 1 mods=0 consumed=0 code=" + a + " text=a unshifted=97",
                            "key 1 mods=2 consumed=0 code=" + c + " text=c unshifted=99",
                            "key 2 mods=2 consumed=0 code=" + c + " text=- unshifted=99",
                            "key 1 mods=0 consumed=0 code=" + ret + " text=- unshifted=13",
                            "key 1 mods=0 consumed=0 code=" + f1 + " text=- unshifted=0",
                        }));
}

TEST_F(ViewKeysTest, AltAsAltTranslatesTheKeyWithoutAlt) {
  fake().translation_mods = [](int32_t m) { return m & ~CORVATH_MODS_ALT; };
  view->keys().keyDown(key(GDK_KEY_f, GDK_ALT_MASK | GDK_SHIFT_MASK));
  EXPECT_EQ(keyCalls(), (std::vector<std::string>{"key 1 mods=5 consumed=1 code=" + code(GDK_KEY_f) +
                                                  " text=F unshifted=102"}));
}

TEST_F(ViewKeysTest, RepeatReleaseAndRightHandModifiers) {
  const auto left = key(GDK_KEY_Left);
  view->keys().keyDown(left);
  view->keys().keyDown(left);
  view->keys().keyUp(left);
  view->keys().keyDown(left);
  auto shiftR = key(GDK_KEY_Shift_R);
  EXPECT_FALSE(view->keys().keyDown(shiftR));
  shiftR.state = GDK_SHIFT_MASK;
  view->keys().keyUp(shiftR);
  const std::string l = code(GDK_KEY_Left), s = code(GDK_KEY_Shift_R);
  EXPECT_EQ(keyCalls(), (std::vector<std::string>{
                            "key 1 mods=0 consumed=0 code=" + l + " text=- unshifted=0",
                            "key 2 mods=0 consumed=0 code=" + l + " text=- unshifted=0",
                            "key 0 mods=0 consumed=0 code=" + l + " text=- unshifted=0",
                            "key 1 mods=0 consumed=0 code=" + l + " text=- unshifted=0",
                            "key 1 mods=65 consumed=65 code=" + s + " text=- unshifted=0",
                            "key 0 mods=0 consumed=0 code=" + s + " text=- unshifted=0",
                        }));
}

// With num lock off the keypad's keys went to the core as their digits: the core knows a key by
// its position alone, and the keypad's position is its digit's.
TEST_F(ViewKeysTest, KeypadKeysWithNumLockOffGoAsTheMainKeysOfTheirNames) {
  struct Case {
    guint keypad, main;
  } cases[] = {
      {GDK_KEY_KP_Up, GDK_KEY_Up},          {GDK_KEY_KP_Down, GDK_KEY_Down},
      {GDK_KEY_KP_Left, GDK_KEY_Left},      {GDK_KEY_KP_Right, GDK_KEY_Right},
      {GDK_KEY_KP_Home, GDK_KEY_Home},      {GDK_KEY_KP_End, GDK_KEY_End},
      {GDK_KEY_KP_Page_Up, GDK_KEY_Page_Up}, {GDK_KEY_KP_Page_Down, GDK_KEY_Page_Down},
      {GDK_KEY_KP_Insert, GDK_KEY_Insert},  {GDK_KEY_KP_Delete, GDK_KEY_Delete},
  };
  const int every = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK;
  for (const Case& c : cases) {
    SCOPED_TRACE(gdk_keyval_name(c.keypad));
    // The keypad key as the display's map has it: its own key, not the main one.
    const auto pressed = key(c.keypad, every);
    ASSERT_NE(pressed.keycode, key(c.main).keycode);
    fake().calls.clear();
    view->keys().keyDown(pressed);
    view->keys().keyUp(pressed);
    // Press and release go as the main key, with every modifier kept.
    const std::string main = " mods=15 consumed=5 code=" + code(c.main) + " text=- unshifted=0";
    EXPECT_EQ(keyCalls(), (std::vector<std::string>{"key 1" + main, "key 0" + main}));
  }
  // With num lock on the same keys are the keypad's digits, and stay its own keys.
  fake().calls.clear();
  KeyInput::KeyEvent seven = key(GDK_KEY_KP_Home);
  seven.keyval = GDK_KEY_KP_7;
  view->keys().keyDown(seven);
  auto plain = key(GDK_KEY_KP_Enter);
  view->keys().keyDown(plain);
  EXPECT_EQ(keyCalls(false), (std::vector<std::string>{
                                 "key 1 mods=0 consumed=0 code=" + std::to_string(seven.keycode) +
                                     " text=7 unshifted=0",
                                 "key 1 mods=0 consumed=0 code=" + code(GDK_KEY_KP_Enter) + " text=- unshifted=0",
                             }));
}

TEST_F(ViewKeysTest, LayoutKeysAreDroppedAndALayoutChangeReloadsTheKeymap) {
  auto next = key(GDK_KEY_a);
  view->keys().keyDown(next);
  next.keyval = GDK_KEY_ISO_Next_Group;
  EXPECT_TRUE(view->keys().keyDown(next));
  auto other = key(GDK_KEY_b);
  other.layout = 1;
  view->keys().keyDown(other);
  const auto calls = keyCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "app_reload_keymap");
  EXPECT_EQ(calls[2].rfind("key 1 mods=0 consumed=0 code=" + code(GDK_KEY_b) + " text=b", 0), 0u) << calls[2];
}

// A typing tool maps a character onto a spare key, presses it and maps the key back at once; the
// press is decoded after the key went back to nothing. It types the character it was mapped to.
TEST_F(ViewKeysTest, APressOnAKeyMappedForAMomentTypesItsCharacter) {
  KAVRO_NEEDS(platform::testing::onPath("xmodmap"), "xmodmap (not found on PATH)");
  KeyRemaps* remaps = KeyRemaps::shared();
  ASSERT_TRUE(remaps && remaps->watching());
  // The watch reads a changed key's symbols when the server announces the change, so the test
  // lets it read the mapping before mapping the key back: on a loaded machine two changes in a
  // row can both be read after the second, and the watch then only ever sees the key empty.
  const uint32_t before = remaps->lastChangeTime();
  ASSERT_EQ(std::system("xmodmap -e 'keycode 8 = udiaeresis Udiaeresis'"), 0);
  ASSERT_TRUE(testing::spinUntil([&] {
    const uint32_t last = remaps->lastChangeTime();
    return last != before && remaps->keysymAt(8, last, false) == GDK_KEY_udiaeresis;
  }));
  const uint32_t mapped = remaps->lastChangeTime();
  ASSERT_EQ(std::system("xmodmap -e 'keycode 8 ='"), 0);
  // The watch saw the key mapped back; the character stays the key's at the moment it went back.
  ASSERT_TRUE(testing::spinUntil([&] { return remaps->lastChangeTime() != mapped; }));
  EXPECT_EQ(remaps->keysymAt(8, remaps->lastChangeTime(), false), uint32_t(GDK_KEY_udiaeresis));
  EXPECT_EQ(remaps->keysymAt(8, remaps->lastChangeTime(), true), uint32_t(GDK_KEY_Udiaeresis));
  EXPECT_EQ(remaps->keysymAt(8, remaps->lastChangeTime() + 5000, false), 0u) << "too long after the change";

  KeyInput::KeyEvent pressed;
  pressed.keycode = 8;
  pressed.time = remaps->lastChangeTime();
  view->keys().keyDown(pressed);
  view->keys().keyUp(pressed);
  // The toolkit decoded the press with a keymap newer than the press: the tool had already mapped
  // its next character onto the key. The press still types the character of its own moment.
  KeyInput::KeyEvent stale = pressed;
  stale.keyval = GDK_KEY_adiaeresis;
  view->keys().keyDown(stale);
  view->keys().keyUp(stale);
  // Long after the change, a press that decodes to nothing stays nothing.
  pressed.time += 5000;
  view->keys().keyDown(pressed);
  EXPECT_EQ(keyCalls(false), (std::vector<std::string>{"key 1 mods=0 consumed=0 code=8 text=\xc3\xbc unshifted=0",
                                                       "key 1 mods=0 consumed=0 code=8 text=\xc3\xbc unshifted=0",
                                                       "key 1 mods=0 consumed=0 code=8 text=- unshifted=0"}));
}

TEST_F(ViewKeysTest, ComposingTwoLettersThenCommitting) {
  auto tap = [&](guint keyval) {
    view->keys().keyDown(key(keyval));
    view->keys().keyUp(key(keyval));
  };
  ime = [&] { view->keys().setMarkedText("k"); };
  tap(GDK_KEY_k);
  ime = [&] { view->keys().setMarkedText("ka"); };
  tap(GDK_KEY_a);
  ime = [&] { view->keys().insertText("\xe3\x81\x8b"); };
  tap(GDK_KEY_space);
  EXPECT_TRUE(view->keys().markedText().empty());
  // Committed by the right arrow: the arrow follows the text.
  ime = [&] { view->keys().setMarkedText("a"); };
  tap(GDK_KEY_a);
  ime = [&] { view->keys().insertText("a"); };
  tap(GDK_KEY_Right);
  // By the left arrow with no modifier: the arrow is the input method's alone.
  ime = [&] { view->keys().setMarkedText("a"); };
  tap(GDK_KEY_a);
  ime = [&] { view->keys().insertText("a"); };
  tap(GDK_KEY_Left);
  const std::string k = code(GDK_KEY_k), a = code(GDK_KEY_a), r = code(GDK_KEY_Right);
  // The commit clears the preedit, and so does the key that ended with nothing marked.
  EXPECT_EQ(keyCalls(false), (std::vector<std::string>{
                            "preedit k",
                            "key 1 mods=0 consumed=0 code=" + k + " text=k unshifted=107 composing",
                            "preedit ka",
                            "key 1 mods=0 consumed=0 code=" + a + " text=a unshifted=97 composing",
                            "preedit none",
                            "preedit none",
                            "key 1 mods=0 consumed=0 code=0 text=\xe3\x81\x8b unshifted=0",
                            "preedit a",
                            "key 1 mods=0 consumed=0 code=" + a + " text=a unshifted=97 composing",
                            "preedit none",
                            "preedit none",
                            "key 1 mods=0 consumed=0 code=0 text=a unshifted=0",
                            "key 1 mods=0 consumed=0 code=" + r + " text=- unshifted=0",
                            "preedit a",
                            "key 1 mods=0 consumed=0 code=" + a + " text=a unshifted=97 composing",
                            "preedit none",
                            "preedit none",
                            "key 1 mods=0 consumed=0 code=0 text=a unshifted=0",
                        }));
}

TEST_F(ViewKeysTest, TextOutsideAKeyIsSentAtOnceAndModifiersWaitWhileComposing) {
  view->keys().insertText("\xc3\xa9");
  view->keys().insertText("");
  view->keys().setMarkedText("x");
  view->keys().keyDown(key(GDK_KEY_Shift_L));
  view->keys().unmarkText();
  view->keys().unmarkText();
  EXPECT_EQ(keyCalls(), (std::vector<std::string>{"key 1 mods=0 consumed=0 code=0 text=\xc3\xa9 unshifted=0",
                                                  "preedit x", "preedit none"}));
}

// Control-Return goes to the program, but Control-Shift-Return is the window's Zoom Pane: the view
// sent it to the program as a Return before it asked whether the application had the shortcut.
TEST_F(ViewKeysTest, ControlReturnReachesTheProgramUnlessTheApplicationHasItsShortcut) {
  bool focused = false;
  window = testing::showFocused(*view, focused);
  ASSERT_TRUE(focused);
  std::vector<std::string> asked;
  view->keys().hasAccelerator = [&](const std::string& accel) {
    asked.push_back(accel);
    return accel == "<Shift><Control>Return";
  };
  fake().calls.clear();
  EXPECT_FALSE(view->keys().keyEquivalent(key(GDK_KEY_Return, GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_EQ(keyCalls(), std::vector<std::string>{}) << "the shortcut's key reached the program";
  EXPECT_FALSE(asked.empty());
  EXPECT_TRUE(view->keys().keyEquivalent(key(GDK_KEY_Return, GDK_CONTROL_MASK)));
  EXPECT_EQ(keyCalls().size(), 1u);
}

// The window's bindings as a view sees them: counted, and taking a key when `take` says so.
struct CountingBindings : KeyBindings {
  bool windowKey(const PressedKey&) override {
    ++asked;
    return take ? take() : false;
  }
  int asked = 0;
  std::function<bool()> take;
  platform::ui::WeakSelf<KeyBindings> self{this};
};

// A key went twice through the window's bindings (its controller, then the view's look at the
// window's handler): a press now asks them once and reaches the core once.
TEST_F(ViewKeysTest, AKeyAsksTheWindowsBindingsOnceThenReachesTheCoreOnce) {
  CountingBindings bindings;
  ASSERT_TRUE(showFocusedAsking(bindings.self.ref()));
  struct Case {
    guint keyval;
    int state;
  };
  for (Case c : {Case{GDK_KEY_a, 0}, Case{GDK_KEY_c, GDK_CONTROL_MASK}, Case{GDK_KEY_x, GDK_ALT_MASK},
                 Case{GDK_KEY_F10, 0}, Case{GDK_KEY_Left, GDK_SHIFT_MASK}}) {
    fake().calls.clear();
    bindings.asked = 0;
    EXPECT_TRUE(view->keys().keyPressed(key(c.keyval, c.state))) << gdk_keyval_name(c.keyval);
    EXPECT_EQ(bindings.asked, 1) << gdk_keyval_name(c.keyval);
    EXPECT_EQ(keyCalls(false).size(), 1u) << gdk_keyval_name(c.keyval);
    view->keys().keyReleased(key(c.keyval, c.state));
  }
  // A key the window takes goes no further; a modifier key is never the window's.
  bindings.take = [] { return true; };
  fake().calls.clear();
  bindings.asked = 0;
  EXPECT_TRUE(view->keys().keyPressed(key(GDK_KEY_a)));
  EXPECT_FALSE(view->keys().keyPressed(key(GDK_KEY_Shift_L)));
  EXPECT_EQ(bindings.asked, 1);
  EXPECT_EQ(keyCalls(false).size(), 1u) << "only the modifier key's own report";
  // A view that has not the focus takes no key and asks nothing.
  gtk_window_set_child(GTK_WINDOW(window), nullptr);
  ASSERT_TRUE(testing::spinUntil([&] { return !view->platformView().hasFocus(); }));
  bindings.asked = 0;
  EXPECT_FALSE(view->keys().keyPressed(key(GDK_KEY_b)));
  EXPECT_EQ(bindings.asked, 0);
}

// A key release whose press the view never saw (made in a pane that closed under it) reached the program.
TEST_F(ViewKeysTest, OnlyReleasesOfPressesTheViewSawReachTheProgram) {
  CountingBindings bindings;
  ASSERT_TRUE(showFocusedAsking(bindings.self.ref()));
  // Keys pressed while another pane had the focus, let go after this one took it.
  view->keys().keyReleased(key(GDK_KEY_w, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  view->keys().keyReleased(key(GDK_KEY_Control_L, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  view->keys().keyReleased(key(GDK_KEY_Shift_L, GDK_SHIFT_MASK));
  // A press the window's bindings took never reached the program: nor does its release.
  bindings.take = [] { return true; };
  EXPECT_TRUE(view->keys().keyPressed(key(GDK_KEY_t, GDK_CONTROL_MASK)));
  bindings.take = nullptr;
  view->keys().keyReleased(key(GDK_KEY_t, GDK_CONTROL_MASK));
  // Held while the focus went away and came back: the release happened elsewhere as far as the
  // view knows.
  EXPECT_TRUE(view->keys().keyPressed(key(GDK_KEY_a)));
  view->keys().focusChanged(false);
  view->keys().focusChanged(true);
  view->keys().keyReleased(key(GDK_KEY_a));
  // What was pressed here is released here, modifier keys too.
  view->keys().keyPressed(key(GDK_KEY_Shift_L));
  view->keys().keyReleased(key(GDK_KEY_Shift_L, GDK_SHIFT_MASK));
  view->keys().keyPressed(key(GDK_KEY_b));
  view->keys().keyReleased(key(GDK_KEY_b));
  const std::string a = code(GDK_KEY_a), b = code(GDK_KEY_b), shift = code(GDK_KEY_Shift_L);
  EXPECT_EQ(keyCalls(), (std::vector<std::string>{
                            "key 1 mods=0 consumed=0 code=" + a + " text=a unshifted=97",
                            "key 1 mods=1 consumed=1 code=" + shift + " text=- unshifted=0",
                            "key 0 mods=0 consumed=0 code=" + shift + " text=- unshifted=0",
                            "key 1 mods=0 consumed=0 code=" + b + " text=b unshifted=98",
                            "key 0 mods=0 consumed=0 code=" + b + " text=- unshifted=98",
                        }));
}

// A binding of the window that closes the very pane the key came from (taking the key or not): the
// view is gone when the binding returns, and nothing of it may be read after; the key reaches the
// core not at all.
TEST_F(ViewKeysTest, ABindingThatClosesTheViewItsKeyCameFrom) {
  for (bool taken : {true, false}) {
    auto closing = std::make_unique<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
    ASSERT_TRUE(closing->start({"/bin/true"}, {}, std::nullopt));
    bool focused = false;
    GtkWidget* own = testing::showFocused(*closing, focused);
    ASSERT_TRUE(focused);
    CountingBindings bindings;
    bindings.take = [&] {
      closing.reset();
      return taken;
    };
    CorvathSurfaceView* raw = closing.get();
    raw->keys().setKeyBindings(bindings.self.ref());
    fake().calls.clear();
    EXPECT_TRUE(raw->keys().keyPressed(key(GDK_KEY_q)));
    EXPECT_EQ(closing, nullptr);
    EXPECT_EQ(bindings.asked, 1);
    EXPECT_EQ(keyCalls(false), std::vector<std::string>{}) << "taken: " << taken;
    gtk_window_destroy(GTK_WINDOW(own));
    testing::drainMainLoop();
  }
}

// The window goes before the view it handed its bindings to: the view's next key asks nothing.
TEST_F(ViewKeysTest, BindingsThatWentFirstAreNotAsked) {
  bool focused = false;
  window = testing::showFocused(*view, focused);
  ASSERT_TRUE(focused);
  auto bindings = std::make_unique<CountingBindings>();
  view->keys().setKeyBindings(bindings->self.ref());
  bindings.reset();
  fake().calls.clear();
  EXPECT_TRUE(view->keys().keyPressed(key(GDK_KEY_a)));
  EXPECT_EQ(keyCalls(false).size(), 1u);
}

// A view closed with its timers due (the hosted selection's notice, the look for the drawing
// context), a key's fast repeat armed and its child's exit queued: none of them may reach it after.
TEST_F(ViewKeysTest, AViewClosedWithItsTimersAndWorkInFlightHearsNothingAfter) {
  struct Restore {
    bool (*real)() = SurfaceState::drawingContextLoads;
    ~Restore() { SurfaceState::drawingContextLoads = real; }
  } restore;
  SurfaceState::drawingContextLoads = [] { return true; };
  auto closing = std::make_unique<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
  bool focused = false;
  GtkWidget* own = testing::showFocused(*closing, focused);
  ASSERT_TRUE(focused);
  ASSERT_TRUE(closing->start({"/bin/true"}, {}, std::nullopt));
  int exits = 0;
  closing->state().onExit = [&](uint32_t) { ++exits; };
  closing->state().setSelectionHandler(TerminalSelectionHandler{});
  closing->pointer().scrollWheel(0, 1, false, static_cast<GdkModifierType>(0));
  closing->keys().setUsesFastCursorRepeat(true);
  EXPECT_TRUE(closing->keys().keyPressed(key(GDK_KEY_Left)));
  corvath_action_s exited{};
  exited.tag = CORVATH_ACTION_SHOW_CHILD_EXITED;
  closing->state().handleAction(exited);
  closing.reset();
  gtk_window_destroy(GTK_WINDOW(own));
  // Past the notice's 50 ms, the look's 4 ms and a repeat's interval, by a source of the test's own.
  bool passed = false;
  g_timeout_add_once(200, [](gpointer p) { *static_cast<bool*>(p) = true; }, &passed);
  ASSERT_TRUE(testing::spinUntil([&] { return passed; }));
  EXPECT_EQ(exits, 0);
}

}  // namespace
}  // namespace terminalkit
