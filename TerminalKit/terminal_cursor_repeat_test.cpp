// The fast cursor repeat with a stand-in timer fired by the test, its GLib timer's grid, and the
// view's repeat of a held arrow against the recording core.
#include "TerminalKit/terminal_cursor_repeat.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "TerminalKit/testing/fake_core_test.h"
#include "platform/ui/testing/main_loop_watchdog.h"

namespace terminalkit {
namespace {

using Key = TerminalCursorRepeat::Key;

// Timers the test fires by hand.
struct FakeTimers {
  struct Timer : RepeatingTimer {
    Timer(FakeTimers& t, double interval, std::function<void()> fire) : timers(t) {
      timers.interval = interval;
      timers.fire = std::move(fire);
      ++timers.made;
    }
    ~Timer() override { timers.fire = nullptr; }
    FakeTimers& timers;
  };
  RepeatingTimerFactory factory() {
    return [this](double interval, std::function<void()> fire) {
      return std::make_unique<Timer>(*this, interval, std::move(fire));
    };
  }
  std::function<void()> fire;  // of the live timer, none when there is none
  double interval = 0;
  int made = 0;
};

Key key(guint keyval, uint32_t keycode, bool repeat, int state = 0) {
  return {keyval, keycode, static_cast<GdkModifierType>(state), 0, repeat};
}

TEST(TerminalCursorRepeatTest, ArrowsAndDeleteKeysQualifyWithoutModifiers) {
  struct Case {
    guint keyval;
    int state;
    std::optional<double> interval;
  } cases[] = {
      {GDK_KEY_Left, 0, 1.0 / 60},  {GDK_KEY_Right, 0, 1.0 / 60},  {GDK_KEY_Up, 0, 1.0 / 60},
      {GDK_KEY_Down, 0, 1.0 / 60},  {GDK_KEY_BackSpace, 0, 1.0 / 30}, {GDK_KEY_Delete, 0, 1.0 / 30},
      {GDK_KEY_Return, 0, std::nullopt}, {GDK_KEY_a, 0, std::nullopt}, {GDK_KEY_KP_Left, 0, std::nullopt},
      {GDK_KEY_Left, GDK_SHIFT_MASK, std::nullopt}, {GDK_KEY_Left, GDK_CONTROL_MASK, std::nullopt},
      {GDK_KEY_Left, GDK_ALT_MASK, std::nullopt}, {GDK_KEY_BackSpace, GDK_SUPER_MASK, std::nullopt},
      // Caps lock and num lock are not modifiers of the key.
      {GDK_KEY_Left, GDK_LOCK_MASK, 1.0 / 60},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalCursorRepeat::repeatInterval(key(c.keyval, 1, false, c.state)), c.interval)
        << c.keyval << " " << c.state;
}

TEST(TerminalCursorRepeatTest, TheFirstSystemRepeatStartsTheTimerAndLaterOnesAreSwallowed) {
  FakeTimers timers;
  TerminalCursorRepeat r(timers.factory());
  std::vector<uint32_t> sent;
  auto action = [&](const Key& k) { sent.push_back(k.keycode); };
  // A repeat while idle is not the repeat's.
  EXPECT_FALSE(r.handle(key(GDK_KEY_Left, 113, true)));
  // Only first presses of qualifying keys arm.
  r.arm(key(GDK_KEY_Left, 113, true), action);
  r.arm(key(GDK_KEY_Return, 36, false), action);
  EXPECT_FALSE(r.armed());
  r.arm(key(GDK_KEY_Left, 113, false), action);
  EXPECT_TRUE(r.armed());
  EXPECT_FALSE(r.running());
  // The first system repeat: one repeat at once, then the timer's.
  EXPECT_TRUE(r.handle(key(GDK_KEY_Left, 113, true)));
  EXPECT_EQ(sent.size(), 1u);
  ASSERT_TRUE(timers.fire);
  EXPECT_DOUBLE_EQ(timers.interval, 1.0 / 60);
  timers.fire();
  timers.fire();
  EXPECT_EQ(sent.size(), 3u);
  // Further system repeats send nothing themselves.
  EXPECT_TRUE(r.handle(key(GDK_KEY_Left, 113, true)));
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(timers.made, 1);
  // A repeat of another key stops it and takes its normal way.
  EXPECT_FALSE(r.handle(key(GDK_KEY_Right, 114, true)));
  EXPECT_FALSE(r.armed());
  EXPECT_FALSE(timers.fire);

  // Backspace at 30 a second; a repeat with a modifier held now stops it.
  r.arm(key(GDK_KEY_BackSpace, 22, false), action);
  EXPECT_TRUE(r.handle(key(GDK_KEY_BackSpace, 22, true)));
  EXPECT_DOUBLE_EQ(timers.interval, 1.0 / 30);
  EXPECT_FALSE(r.handle(key(GDK_KEY_BackSpace, 22, true, GDK_SHIFT_MASK)));
  EXPECT_FALSE(r.running());
  // A new first press stops it too.
  r.arm(key(GDK_KEY_Up, 111, false), action);
  EXPECT_FALSE(r.handle(key(GDK_KEY_Up, 111, false)));
  EXPECT_FALSE(r.armed());
}

TEST(TerminalCursorRepeatTest, ATickThatStopsTheRepeatEndsIt) {
  FakeTimers timers;
  TerminalCursorRepeat r(timers.factory());
  int ticks = 0;
  r.arm(key(GDK_KEY_Down, 116, false), [&](const Key&) {
    if (++ticks == 2) r.stop();
  });
  EXPECT_TRUE(r.handle(key(GDK_KEY_Down, 116, true)));
  timers.fire();
  EXPECT_FALSE(r.running());
  EXPECT_EQ(ticks, 2);
}

TEST(TerminalCursorRepeatTest, TheMainLoopTimerKeepsItsFiringsOnTheGrid) {
  int fired = 0;
  const gint64 start = g_get_monotonic_time();
  std::unique_ptr<RepeatingTimer> timer = makeMainLoopTimer(1.0 / 60, [&] { ++fired; });
  while (fired < 6) g_main_context_iteration(nullptr, TRUE);
  timer.reset();
  // Six firings take at least six intervals (never early), whatever the load.
  EXPECT_GE(g_get_monotonic_time() - start, 6 * 16'666);
  // Gone: it fires no more.
  const int after = fired;
  GMainContext* context = g_main_context_default();
  while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
  EXPECT_EQ(fired, after);
}

// GTK draws on the main thread; a frame on a software renderer can take several intervals.
TEST(TerminalCursorRepeatTest, AFiringTheBusyMainLoopDelayedSendsTheRepeatsThatFellDue) {
  int fired = 0;
  std::unique_ptr<RepeatingTimer> timer = makeMainLoopTimer(1.0 / 60, [&] { ++fired; });
  g_usleep(110'000);  // a long frame: six firings fall due meanwhile
  while (fired == 0) g_main_context_iteration(nullptr, TRUE);
  EXPECT_GE(fired, 6);
  // After a stall of more than half a second, half a second of them.
  const int before = fired;
  {
    platform::ui::testing::MainLoopWatchdog::Excused excused("the stall is what the test is about");
    g_usleep(800'000);
  }
  while (fired == before) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(fired - before, 30);
}

TEST(TerminalCursorRepeatTest, AReleaseWaitingBehindAStallStopsTheRepeatBeforeItsFiring) {
  // The window system's event source, attached before any timer, with the key's release waiting.
  std::unique_ptr<RepeatingTimer> timer;
  g_idle_add_full(
      GDK_PRIORITY_EVENTS,
      +[](gpointer held) -> gboolean {
        static_cast<std::unique_ptr<RepeatingTimer>*>(held)->reset();
        return G_SOURCE_REMOVE;
      },
      &timer, nullptr);
  int fired = 0;
  timer = makeMainLoopTimer(1.0 / 60, [&] { ++fired; });
  g_usleep(50'000);
  while (timer) g_main_context_iteration(nullptr, TRUE);
  testing::drainMainLoop();
  EXPECT_EQ(fired, 0);
}

// The renderer posts its wakeups at the events' priority; while they keep coming the repeat
// still runs.
TEST(TerminalCursorRepeatTest, TheTimerRunsBesideWakeupsPostedWithoutEnd) {
  bool wakeups = true;
  g_idle_add_full(
      GDK_PRIORITY_EVENTS, +[](gpointer on) -> gboolean { return *static_cast<bool*>(on); }, &wakeups, nullptr);
  int fired = 0;
  std::unique_ptr<RepeatingTimer> timer = makeMainLoopTimer(1.0 / 60, [&] { ++fired; });
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (fired < 3 && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  EXPECT_GE(fired, 3);
  wakeups = false;
  timer.reset();
  testing::drainMainLoop();
}

class ViewRepeatTest : public testing::FakeCoreTest {
 protected:
  void TearDown() override {
    view.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    testing::drainMainLoop();
  }
  std::shared_ptr<CorvathSurfaceView> view;
  GtkWidget* window = nullptr;
};

TEST_F(ViewRepeatTest, AHeldArrowRepeatsWithoutTextUntilItsRelease) {
  view = std::make_shared<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
  bool focused = false;
  window = testing::showFocused(*view, focused);
  ASSERT_TRUE(focused);
  ASSERT_TRUE(view->start({"/bin/true"}, {}, std::nullopt));
  view->keys().setUsesFastCursorRepeat(true);
  GdkKeymapKey* keys = nullptr;
  int n = 0;
  ASSERT_TRUE(gdk_display_map_keyval(gdk_display_get_default(), GDK_KEY_Left, &keys, &n) && n > 0);
  KeyInput::KeyEvent left;
  left.keyval = GDK_KEY_Left;
  left.keycode = keys[0].keycode;
  g_free(keys);
  testing::fake().calls.clear();
  view->keys().keyDown(left);
  EXPECT_TRUE(view->keys().cursorRepeat().armed());
  view->keys().keyDown(left);  // the system's first repeat
  ASSERT_TRUE(view->keys().cursorRepeat().running());
  const auto repeats = [] { return testing::fake().callsStartingWith("key 2 ").size(); };
  ASSERT_TRUE(testing::spinUntil([&] { return repeats() >= 4; }));
  view->keys().keyDown(left);  // swallowed
  view->keys().keyUp(left);
  EXPECT_FALSE(view->keys().cursorRepeat().armed());
  const std::string l = std::to_string(left.keycode);
  for (const std::string& c : testing::fake().callsStartingWith("key "))
    EXPECT_TRUE(c == "key 1 mods=0 consumed=0 code=" + l + " text=- unshifted=0" ||
                c == "key 2 mods=0 consumed=0 code=" + l + " text=- unshifted=0" ||
                c == "key 0 mods=0 consumed=0 code=" + l + " text=- unshifted=0")
        << c;
  EXPECT_EQ(testing::fake().callsStartingWith("key 1 ").size(), 1u);

  // With Shift held the arrow never arms; without the setting nothing does.
  left.state = GDK_SHIFT_MASK;
  view->keys().keyDown(left);
  EXPECT_FALSE(view->keys().cursorRepeat().armed());
  view->keys().keyUp(left);
  left.state = static_cast<GdkModifierType>(0);
  view->keys().setUsesFastCursorRepeat(false);
  view->keys().keyDown(left);
  EXPECT_FALSE(view->keys().cursorRepeat().armed());
}

TEST_F(ViewRepeatTest, AKeyReleasedWhileTheFocusWasElsewhereIsAPressAgain) {
  view = std::make_shared<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
  window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_box_append(GTK_BOX(box), view->widget());
  gtk_box_append(GTK_BOX(box), entry);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  auto focusOn = [&](GtkWidget* w, bool viewFocused) {
    gtk_widget_grab_focus(w);
    return testing::spinUntil([&] {
      view->applyFocus();
      return view->state().focused() == viewFocused;
    });
  };
  ASSERT_TRUE(focusOn(view->widget(), true));
  ASSERT_TRUE(view->start({"/bin/true"}, {}, std::nullopt));
  GdkKeymapKey* keys = nullptr;
  int n = 0;
  ASSERT_TRUE(gdk_display_map_keyval(gdk_display_get_default(), GDK_KEY_Left, &keys, &n) && n > 0);
  KeyInput::KeyEvent left;
  left.keyval = GDK_KEY_Left;
  left.keycode = keys[0].keycode;
  g_free(keys);
  testing::fake().calls.clear();
  view->keys().keyDown(left);
  // The focus goes to the entry, the key is released there, and comes back.
  ASSERT_TRUE(focusOn(entry, false));
  ASSERT_TRUE(focusOn(view->widget(), true));
  view->keys().keyDown(left);
  EXPECT_EQ(testing::fake().callsStartingWith("key 1 ").size(), 2u);
  EXPECT_TRUE(testing::fake().callsStartingWith("key 2 ").empty());
}

}  // namespace
}  // namespace terminalkit
