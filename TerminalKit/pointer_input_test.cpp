// The view's pointer against the recording core: the button table, button, drag, crossing and
// wheel sequences, the window's look at a focusing click, middle-click paste and drops.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "TerminalKit/testing/fake_core_test.h"
#include "platform/testing/needs.h"

namespace terminalkit {
namespace {

using testing::fake;
using Calls = std::vector<std::string>;

TEST(MouseButtonsTest, GdkButtonsBecomePlatformThenCoreButtons) {
  struct Case {
    guint gdk;
    int platform;
    int32_t core;
  } cases[] = {
      {1, 0, 1}, {3, 1, 2}, {2, 2, 3}, {8, 3, 8}, {9, 4, 9}, {10, 5, 6},
      {11, 6, 7}, {12, 7, 4}, {13, 8, 5}, {14, 9, 10}, {15, 10, 11}, {16, 11, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointerInput::platformButton(c.gdk), c.platform) << c.gdk;
    EXPECT_EQ(PointerInput::coreButton(c.platform), c.core) << c.platform;
  }
  // X's wheel buttons are scrolling, never buttons.
  for (guint wheel : {4u, 5u, 6u, 7u, 0u}) EXPECT_EQ(PointerInput::platformButton(wheel), -1) << wheel;
  EXPECT_EQ(PointerInput::coreButton(-1), 0);
}

class ViewMouseTest : public testing::StartedViewTest {
 protected:
  static PointerInput::MouseEvent at(double x, double y, guint button = 0, int state = 0) {
    return {x, y, button, static_cast<GdkModifierType>(state)};
  }
  // The calls of the pointer's functions, binding actions and typed text.
  static Calls pointerCalls() {
    Calls out;
    for (const std::string& c : fake().calls)
      if (c.rfind("mouse_", 0) == 0 || c.rfind("binding_action", 0) == 0 || c.rfind("text ", 0) == 0)
        out.push_back(c);
    return out;
  }
  void show() {
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window), view->widget());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(testing::spinUntil([&] { return gtk_widget_get_width(view->widget()) == 400; }));
  }
};

TEST_F(ViewMouseTest, LeftClickDragAndReleaseSendThePositionFirst) {
  view->pointer().mouseDown(at(10, 20, 1, GDK_SHIFT_MASK));
  view->pointer().mouseMoved(at(30.5, 40, 0, GDK_BUTTON1_MASK));
  view->pointer().mouseUp(at(31, 41, 1, GDK_BUTTON1_MASK));
  EXPECT_EQ(pointerCalls(), (Calls{
                                "mouse_pos 10 20 mods=1",
                                "mouse_button press 1 mods=1",
                                "mouse_pos 30.5 40 mods=0",
                                "mouse_pos 31 41 mods=0",
                                "mouse_button release 1 mods=0",
                                "mouse_pressure 0 0",
                            }));
  EXPECT_TRUE(view->pointer().pressedButtons().empty());
}

TEST_F(ViewMouseTest, ALeftGestureSwitchesTheProgramsReportingOffUnlessTheSelectionIsHosted) {
  fake().mouse_captured = true;
  view->pointer().mouseDown(at(1, 1, 1));
  EXPECT_TRUE(view->state().reportingSuspended());
  view->pointer().mouseUp(at(1, 1, 1, GDK_BUTTON1_MASK));
  EXPECT_FALSE(view->state().reportingSuspended());
  EXPECT_EQ(pointerCalls(), (Calls{
                                "binding_action toggle_mouse_reporting",
                                "mouse_pos 1 1 mods=0",
                                "mouse_button press 1 mods=0",
                                "mouse_pos 1 1 mods=0",
                                "mouse_button release 1 mods=0",
                                "binding_action toggle_mouse_reporting",
                                "mouse_pressure 0 0",
                            }));

  // The press is the program's when the session helper owns the selection.
  view->state().setSelectionHandler(TerminalSelectionHandler{});
  fake().calls.clear();
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(1, 1, 1, GDK_BUTTON1_MASK));
  EXPECT_EQ(fake().callsStartingWith("binding_action"), Calls{});

  // A core that refuses the switch leaves nothing to switch back.
  view->state().setSelectionHandler(std::nullopt);
  fake().binding_action_result = false;
  fake().calls.clear();
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(1, 1, 1, GDK_BUTTON1_MASK));
  EXPECT_EQ(fake().callsStartingWith("binding_action"), Calls{"binding_action toggle_mouse_reporting"});
}

TEST_F(ViewMouseTest, ACommandClickIsMarkedOnlyWhileItsUndraggedEventsAreDelivered) {
  // What the view says while the core handles each button (when the core would open a link).
  std::vector<bool> during;
  fake().on_mouse_button = [&] { during.push_back(view->state().isCommandClicking()); };
  view->pointer().mouseDown(at(1, 1, 1, GDK_SUPER_MASK));
  view->pointer().mouseUp(at(1, 1, 1, GDK_SUPER_MASK | GDK_BUTTON1_MASK));
  view->pointer().mouseDown(at(1, 1, 1, GDK_SUPER_MASK));
  view->pointer().mouseMoved(at(5, 5, 0, GDK_SUPER_MASK | GDK_BUTTON1_MASK));
  view->pointer().mouseUp(at(5, 5, 1, GDK_SUPER_MASK | GDK_BUTTON1_MASK));
  view->pointer().mouseDown(at(1, 1, 1));
  EXPECT_EQ(during, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_FALSE(view->state().isCommandClicking());
}

TEST_F(ViewMouseTest, ACtrlClickIsACommandClickAndTheRightButtonShowsTheMenu) {
  show();
  std::vector<bool> during;
  fake().on_mouse_button = [&] { during.push_back(view->state().isCommandClicking()); };
  view->pointer().mouseDown(at(5, 5, 1, GDK_CONTROL_MASK));
  view->pointer().mouseUp(at(5, 5, 1, GDK_CONTROL_MASK | GDK_BUTTON1_MASK));
  EXPECT_EQ(view->edit().contextMenu(), nullptr);
  EXPECT_EQ(during, (std::vector<bool>{true, true}));
  fake().calls.clear();
  view->pointer().mouseDown(at(6, 6, 3));
  view->pointer().mouseMoved(at(7, 7, 0, GDK_BUTTON3_MASK));
  view->pointer().mouseUp(at(7, 7, 3, GDK_BUTTON3_MASK));
  EXPECT_TRUE(gtk_widget_get_visible(view->edit().contextMenu()));
  EXPECT_EQ(pointerCalls(), Calls{});
}

// The click that closed the context menu reached a program with mouse reporting on as a lone
// left-button release: its press went to the menu.
TEST_F(ViewMouseTest, AReleaseWhosePressTheViewNeverSawIsNotReported) {
  show();
  fake().mouse_captured = true;
  view->pointer().mouseDown(at(6, 6, 3));
  ASSERT_NE(view->edit().contextMenu(), nullptr);
  gtk_popover_popdown(GTK_POPOVER(view->edit().contextMenu()));
  view->pointer().mouseUp(at(24, 13, 1, GDK_BUTTON1_MASK));
  view->pointer().mouseUp(at(24, 13, 8));
  EXPECT_EQ(pointerCalls(), Calls{});
  // A click of its own is still reported whole.
  view->pointer().mouseDown(at(2, 3, 8));
  view->pointer().mouseUp(at(2, 3, 8));
  EXPECT_EQ(pointerCalls(), (Calls{"mouse_pos 2 3 mods=0", "mouse_button press 8 mods=0", "mouse_pos 2 3 mods=0",
                                   "mouse_button release 8 mods=0"}));
}

TEST_F(ViewMouseTest, OtherButtonsAreReportedWithTheirCoreNumbers) {
  view->pointer().mouseDown(at(1, 2, 8));
  view->pointer().mouseMoved(at(3, 4));
  view->pointer().mouseUp(at(3, 4, 8));
  view->pointer().mouseDown(at(1, 2, 16));
  view->pointer().mouseUp(at(1, 2, 16));
  EXPECT_EQ(pointerCalls(), (Calls{
                                "mouse_pos 1 2 mods=0",
                                "mouse_button press 8 mods=0",
                                // Button 8 is still held (GDK's state does not say): a drag.
                                "mouse_pos 3 4 mods=0",
                                "mouse_pos 3 4 mods=0",
                                "mouse_button release 8 mods=0",
                                "mouse_pos 1 2 mods=0",
                                "mouse_button press 0 mods=0",
                                "mouse_pos 1 2 mods=0",
                                "mouse_button release 0 mods=0",
                            }));
}

TEST_F(ViewMouseTest, LeavingSendsMinusOneOnlyWithNoButtonHeldAndStuckButtonsAreReleased) {
  fake().mouse_captured = true;
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseDown(at(1, 1, 9));
  view->pointer().mouseUp(at(1, 1, 9));
  view->pointer().mouseExited(at(-1, -1, 0, GDK_BUTTON1_MASK));
  // The left release happened outside the window: the next motion without buttons makes it up.
  view->pointer().mouseEntered(at(2, 2, 0, GDK_BUTTON1_MASK));
  fake().calls.clear();
  view->pointer().mouseMoved(at(3, 3, 0, GDK_SHIFT_MASK));
  view->pointer().mouseExited(at(-1, -1));
  EXPECT_EQ(pointerCalls(), (Calls{
                                "mouse_button release 1 mods=1",
                                "binding_action toggle_mouse_reporting",
                                "mouse_pos 3 3 mods=1",
                                "mouse_pos -1 -1 mods=0",
                            }));
  EXPECT_FALSE(view->state().reportingSuspended());
  EXPECT_TRUE(view->pointer().pressedButtons().empty());
}

TEST_F(ViewMouseTest, WheelStepsAndPreciseDeltas) {
  view->pointer().scrollWheel(0, 1, false, static_cast<GdkModifierType>(0));
  view->pointer().scrollWheel(-1, 0, false, static_cast<GdkModifierType>(0));
  view->pointer().scrollWheel(0.5, -1.5, true, static_cast<GdkModifierType>(0));
  EXPECT_EQ(pointerCalls(), (Calls{
                                "mouse_scroll 0 -1 mods=0",
                                "mouse_scroll 1 0 mods=0",
                                "mouse_scroll -1 3 mods=1",
                            }));
}

// The middle button typed the view's own selection and nothing when it had none: PRIMARY held by
// another program was never pasted.
TEST_F(ViewMouseTest, MiddleClickPastesThePrimarySelectionWhenInputAndThePasteCheckAllow) {
  fake().selection = "picked";
  view->pointer().mouseDown(at(1, 1, 2));
  view->pointer().mouseUp(at(1, 1, 2, GDK_BUTTON2_MASK));
  int asked = 0;
  view->state().prepareForPaste = [&](const std::function<void()>&) { return ++asked > 1; };
  view->pointer().mouseDown(at(1, 1, 2));  // declined
  view->pointer().mouseDown(at(1, 1, 2));  // allowed
  // A check that restarts the terminal meanwhile: the new one gets nothing.
  view->state().prepareForPaste = [&](const std::function<void()>&) { return view->start({"/bin/true"}, {}, std::nullopt); };
  view->pointer().mouseDown(at(1, 1, 2));
  view->state().prepareForPaste = nullptr;
  view->setInputEnabled(false);
  view->pointer().mouseDown(at(1, 1, 2));
  view->setInputEnabled(true);
  // With no selection of its own, PRIMARY may still be another program's.
  fake().selection = "";
  view->pointer().mouseDown(at(1, 1, 2));
  // The core reads PRIMARY and pastes it; the view types nothing itself.
  const Calls paste(3, "binding_action paste_from_selection");
  EXPECT_EQ(fake().callsStartingWith("binding_action paste"), paste);
  EXPECT_EQ(fake().callsStartingWith("text "), Calls{});
  EXPECT_EQ(fake().callsStartingWith("mouse_button"), Calls{});
  // A hosted selection is not PRIMARY's: its own text is typed.
  TerminalSelectionHandler hosted;
  hosted.selectedText = [] { return std::optional<std::string>("hosted text"); };
  view->state().setSelectionHandler(hosted);
  view->pointer().mouseDown(at(1, 1, 2));
  EXPECT_EQ(fake().callsStartingWith("text "), Calls{"text hosted text"});
  EXPECT_EQ(fake().callsStartingWith("binding_action paste"), paste);
}

// What this process holds as the PRIMARY selection; none when it holds none.
std::optional<std::string> ownPrimary(GtkWidget* widget) {
  GdkContentProvider* content = gdk_clipboard_get_content(gtk_widget_get_primary_clipboard(widget));
  if (content == nullptr) return std::nullopt;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::optional<std::string> text;
  if (gdk_content_provider_get_value(content, &value, nullptr) && g_value_get_string(&value))
    text = g_value_get_string(&value);
  g_value_unset(&value);
  return text;
}

// A selection made with the mouse in a pane (the helper's) never reached the PRIMARY selection.
TEST_F(ViewMouseTest, AHostedSelectionGoesToPrimaryWhenTheButtonIsReleased) {
  std::vector<std::function<void(std::optional<std::string>)>> asked;
  TerminalSelectionHandler hosted;
  hosted.selectedText = [] { return std::optional<std::string>("never typed"); };
  hosted.readSelectedText = [&](std::function<void(std::optional<std::string>)> done) { asked.push_back(done); };
  hosted.selectAll = [] {};
  view->state().setSelectionHandler(hosted);
  gdk_clipboard_set_text(gtk_widget_get_primary_clipboard(view->widget()), "before");
  // The press asks nothing; the release asks for the selection's text.
  view->pointer().mouseDown(at(1, 1, 1));
  EXPECT_TRUE(asked.empty());
  view->pointer().mouseUp(at(9, 1, 1, GDK_BUTTON1_MASK));
  ASSERT_EQ(asked.size(), 1u);
  asked[0](std::string("first selection"));
  EXPECT_EQ(ownPrimary(view->widget()), "first selection");
  // Two selections in a row: the first answer, come late, is stale; no selection at all (an
  // empty answer, a plain click) leaves PRIMARY as it was.
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(9, 1, 1, GDK_BUTTON1_MASK));
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(19, 1, 1, GDK_BUTTON1_MASK));
  ASSERT_EQ(asked.size(), 3u);
  asked[2](std::string("latest"));
  asked[1](std::string("stale"));
  EXPECT_EQ(ownPrimary(view->widget()), "latest");
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(1, 1, 1, GDK_BUTTON1_MASK));
  ASSERT_EQ(asked.size(), 4u);
  asked[3](std::nullopt);
  EXPECT_EQ(ownPrimary(view->widget()), "latest");
  // Select All is a selection made too.
  view->edit().selectAll();
  ASSERT_EQ(asked.size(), 5u);
  asked[4](std::string("everything"));
  EXPECT_EQ(ownPrimary(view->widget()), "everything");
  // An answer for a terminal started again since is dropped.
  view->edit().selectAll();
  ASSERT_TRUE(view->start({"/bin/true"}, {}, std::nullopt));
  asked.back()(std::string("from before the restart"));
  EXPECT_EQ(ownPrimary(view->widget()), "everything");
  // The middle button pastes PRIMARY through the core; the hosted text is not typed.
  fake().calls.clear();
  view->pointer().mouseDown(at(1, 1, 2));
  EXPECT_EQ(fake().callsStartingWith("binding_action paste"), Calls{"binding_action paste_from_selection"});
  EXPECT_EQ(fake().callsStartingWith("text "), Calls{});
}

// A word selected by a double click in a pane never reached PRIMARY: the helper selects it only
// when its own click timer runs out, after the release had already read the selection.
TEST_F(ViewMouseTest, AWordADoubleClickSelectsIsReadAgainOnceTheOwnersClickTimeHasPassed) {
  std::vector<std::function<void(std::optional<std::string>)>> asked;
  TerminalSelectionHandler hosted;
  hosted.readSelectedText = [&](std::function<void(std::optional<std::string>)> done) { asked.push_back(done); };
  hosted.clickTimeMs = 50;
  view->state().setSelectionHandler(hosted);
  gdk_clipboard_set_text(gtk_widget_get_primary_clipboard(view->widget()), "before");
  view->pointer().mouseDown(at(5, 1, 1));
  view->pointer().mouseUp(at(5, 1, 1, GDK_BUTTON1_MASK));
  view->pointer().mouseDown(at(5, 1, 1));
  view->pointer().mouseUp(at(5, 1, 1, GDK_BUTTON1_MASK));
  // Each release asks at once; the owner has selected nothing yet.
  ASSERT_EQ(asked.size(), 2u);
  asked[0](std::nullopt);
  asked[1](std::nullopt);
  EXPECT_EQ(ownPrimary(view->widget()), "before");
  // The second press followed the first: the selection is asked for again once the time is up.
  const bool askedAgain = testing::spinUntil([&] { return asked.size() >= 3; });
  ASSERT_TRUE(askedAgain) << "waited for a third ask of the selection, saw " << asked.size();
  asked[2](std::string("word"));
  EXPECT_EQ(ownPrimary(view->widget()), "word");
}

// Bad input: a selection of 50 MB is offered as PRIMARY and another program reads all of it while
// the main loop goes on serving it piece by piece.
TEST_F(ViewMouseTest, AFiftyMegabyteSelectionIsReadWholeByAnotherProgram) {
  KAVRO_NEEDS(platform::testing::onPath("xclip"), "xclip (not found on PATH)");
  std::string big(50u << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  big.replace(big.size() - 4, 4, "end!");
  TerminalSelectionHandler hosted;
  hosted.readSelectedText = [&](std::function<void(std::optional<std::string>)> done) { done(big); };
  view->state().setSelectionHandler(hosted);
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(9, 1, 1, GDK_BUTTON1_MASK));
  const std::optional<std::string> read = testing::otherProgramReads("primary", "UTF8_STRING");
  ASSERT_TRUE(read) << "xclip failed or was still reading";
  EXPECT_EQ(read->size(), big.size());
  EXPECT_TRUE(*read == big);
}

TEST_F(ViewMouseTest, AFocusingClickIntoAKeyWindowIsSwallowedWithItsRelease) {
  show();
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  bool key = true;
  view->pointer().windowIsKey = [&] { return key; };
  // Outside the view: passes, the focus stays.
  EXPECT_FALSE(view->pointer().windowButtonPressed(-50, -50, 1, static_cast<GdkModifierType>(0)));
  // The first click into the view focuses it and goes no further; its release is dropped.
  EXPECT_TRUE(view->pointer().windowButtonPressed(10, 10, 1, static_cast<GdkModifierType>(0)));
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), view->widget());
  view->pointer().mouseUp(at(10, 10, 1, GDK_BUTTON1_MASK));
  // Now focused: clicks pass.
  EXPECT_FALSE(view->pointer().windowButtonPressed(10, 10, 1, static_cast<GdkModifierType>(0)));
  EXPECT_FALSE(view->pointer().suppressNextLeftMouseUp());
  // Unfocused with control held, or in a window that is not key: focused, then passed on.
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  EXPECT_FALSE(view->pointer().windowButtonPressed(10, 10, 1, GDK_CONTROL_MASK));
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), view->widget());
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  key = false;
  EXPECT_FALSE(view->pointer().windowButtonPressed(10, 10, 1, static_cast<GdkModifierType>(0)));
  EXPECT_FALSE(view->pointer().windowButtonPressed(10, 10, 3, static_cast<GdkModifierType>(0)));
  EXPECT_EQ(pointerCalls(), Calls{});
}

TEST_F(ViewMouseTest, DropsOfLocalFilesAreTypedAndAnythingElseIsRefused) {
  const std::vector<std::string> files{"file:///tmp/a%20b", "file://localhost/tmp/it's"};
  EXPECT_EQ(view->pointer().dragAction(std::nullopt, GDK_ACTION_COPY), GDK_ACTION_COPY);
  EXPECT_EQ(view->pointer().dragAction(files, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE)), GDK_ACTION_COPY);
  EXPECT_EQ(view->pointer().dragAction(files, GDK_ACTION_MOVE), 0);
  const std::vector<std::string> mixed{"file:///tmp/a", "https://example.com/b"};
  EXPECT_EQ(view->pointer().dragAction(mixed, GDK_ACTION_COPY), 0);
  EXPECT_FALSE(view->pointer().performDrop(mixed, GDK_ACTION_COPY));
  EXPECT_FALSE(view->pointer().performDrop({"file://elsewhere/tmp/a"}, GDK_ACTION_COPY));
  EXPECT_FALSE(view->pointer().performDrop(files, GDK_ACTION_MOVE));
  view->state().prepareForPaste = [](const std::function<void()>&) { return false; };
  EXPECT_FALSE(view->pointer().performDrop(files, GDK_ACTION_COPY));
  view->state().prepareForPaste = nullptr;
  view->setInputEnabled(false);
  EXPECT_EQ(view->pointer().dragAction(files, GDK_ACTION_COPY), 0);
  EXPECT_FALSE(view->pointer().performDrop(files, GDK_ACTION_COPY));
  view->setInputEnabled(true);
  EXPECT_TRUE(view->pointer().performDrop(files, GDK_ACTION_COPY));
  EXPECT_EQ(fake().callsStartingWith("text "), Calls{"text '/tmp/a b' '/tmp/it'\\''s'"});
}

TEST_F(ViewMouseTest, WithoutASurfaceNothingReachesTheCore) {
  view->stop();
  fake().calls.clear();
  view->pointer().mouseDown(at(1, 1, 1));
  view->pointer().mouseUp(at(1, 1, 1));
  view->pointer().mouseDown(at(1, 1, 8));
  view->pointer().mouseMoved(at(2, 2));
  view->pointer().mouseExited(at(-1, -1));
  view->pointer().scrollWheel(0, 1, false, static_cast<GdkModifierType>(0));
  EXPECT_FALSE(view->pointer().performDrop({"file:///tmp/a"}, GDK_ACTION_COPY));
  EXPECT_EQ(pointerCalls(), Calls{});
}

}  // namespace
}  // namespace terminalkit
