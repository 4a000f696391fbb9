// The core's owner against the recording core: its start, the ticks, the action table and the
// clipboard callbacks.
#include "TerminalKit/corvath_terminal.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/terminal_engine.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "platform/testing/needs.h"
#include "TerminalKit/testing/fake_core_test.h"
#include "platform/ui/testing/main_loop_watchdog.h"

namespace terminalkit {
namespace {

using testing::fake;

// The start runs once per process: each case about it runs in a process of its own, which
// exits 0 when everything held.
void startRestoresLocaleAndVariablesInOrder() {
  // These four values have a known state before the start, and the core's fake init then changes
  // each of them. What is compared at the end can therefore only match if it was put back.
  setenv("LANG", "en_US.UTF-8", 1);
  // The absent variable is a case of its own: putting it back means removing it again, since an
  // empty LANGUAGE would still make getenv return a pointer.
  unsetenv("LANGUAGE");
  setenv("CORVATH_RESOURCES_DIR", "/opt/res", 1);
  std::setlocale(LC_NUMERIC, "C");
  bool resources_hidden = false;
  // The hook has to be in place before the first shared() of the process, because that call is the
  // one that runs init.
  fake().init = [&] {
    // Looks at the variable from inside init, the only moment at which it is expected to be
    // hidden; afterwards it must read "/opt/res" again.
    resources_hidden = std::getenv("CORVATH_RESOURCES_DIR") == nullptr;
    setenv("LANG", "C.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
    setenv("CORVATH_RESOURCES_DIR", "/elsewhere", 1);
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    return 0;
  };
  CorvathTerminal* t = CorvathTerminal::shared();
  const char* lang = std::getenv("LANG");
  const char* resources = std::getenv("CORVATH_RESOURCES_DIR");
  // Compared as a whole list, so an extra "app_" call fails the case just as a missing one or
  // another order does.
  const std::vector<std::string> app_calls{"app_new", "app_set_focus false"};
  // Each getenv result is tested for null before a string is made of it. The rfind from position 0
  // can only match at the very start, so it checks that the first recorded call begins with "init
  // 1 ". The configuration must be the last thing freed, and the second shared() comes after the
  // look at the call log, so it cannot disturb it.
  const bool ok = t != nullptr && resources_hidden && lang && std::string(lang) == "en_US.UTF-8" &&
                  std::getenv("LANGUAGE") == nullptr && resources && std::string(resources) == "/opt/res" &&
                  std::string(std::setlocale(LC_NUMERIC, nullptr)) == "C" &&
                  fake().calls.front().rfind("init 1 ", 0) == 0 && fake().callsStartingWith("app_") == app_calls &&
                  fake().calls.back() == "config_free" && CorvathTerminal::shared() == t;
  // The exit code is all that the waiting test sees of this process, so the conditions are folded
  // into one value.
  std::exit(ok ? 0 : 1);
}

// Breaks one step of the start: 0 makes init return an error, 1 fails making the configuration, 2
// fails making the app. Each must give a null terminal.
void failedStartIsFinal(int which) {
  if (which == 0) fake().init = [] { return 1; };
  if (which == 1) fake().config_new_fails = true;
  if (which == 2) fake().app_new_fails = true;
  const bool none = CorvathTerminal::shared() == nullptr;
  // Without the reset the log would still hold the calls of the failed start. After it, an empty
  // log shows that the second shared() gave null without asking the core again.
  fake().reset();
  const bool still_none = CorvathTerminal::shared() == nullptr && fake().calls.empty();
  std::exit(none && still_none ? 0 : 1);
}

// The first pane made the core read its configuration twice: the core started with settings no
// pane has, and the pane's own, registered as it started, made it read them again.
void firstSurfaceStartsTheCoreWithItsSettings(bool toldBefore) {
  // With `toldBefore` the configuration already announces both settings that the calls further
  // down bring about; without it the core can learn of them only from those calls.
  TerminalConfiguration configuration;
  configuration.lifted = toldBefore;
  configuration.hostedSelection = toldBefore;
  std::unique_ptr<TerminalSurface> surface = TerminalEngine::makeSurface(configuration);
  // Exit code 2 tells a surface that could not be made from settings that did not arrive, which
  // gives 1.
  if (!surface) std::exit(2);
  // As the application sets its panes up once they are made.
  surface->setLifted(true);
  // The handler has no functions in it: that one is set at all is enough to change the settings.
  surface->setSelectionHandler(TerminalSelectionHandler{});
  (void)surface->startingGrid();
  const std::vector<std::string>& loaded = fake().loaded_texts;
  // Looks at the last configuration read, the one in force. The line end belongs to the search:
  // without it "background-opacity = 0" would also be found in "background-opacity = 0.5".
  const bool applied = !loaded.empty() && loaded.back().find("background-opacity = 0\n") != std::string::npos &&
                       loaded.back().find("mouse-shift-capture = always\n") != std::string::npos;
  const size_t updates = fake().callsStartingWith("app_update_config").size();
  // Reads and updates are counted together. Told before, there is one read and no update; not
  // told, a second read comes with exactly one app update. A third read fits neither.
  const bool once = loaded.size() == 1 && updates == 0;
  const bool twice = loaded.size() == 2 && updates == 1;
  std::exit(applied && (toldBefore ? once : twice) ? 0 : 1);
}

class CorvathTerminalStart : public ::testing::Test {
 protected:
  // In this style the child runs the test program afresh up to the EXPECT_EXIT statement instead
  // of going on from a bare fork. The once-per-process start has therefore not happened in it,
  // whatever ran earlier in the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CorvathTerminalStart, RestoresLocaleAndVariablesAndStartsInOrder) {
  // A named object, so that the excuse lasts until the end of the test; an unnamed one would end
  // at its own semicolon, before the wait.
  platform::ui::testing::MainLoopWatchdog::Excused excused("the test waits for the process the case runs in");
  EXPECT_EXIT(startRestoresLocaleAndVariablesInOrder(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CorvathTerminalStart, TheFirstSurfaceStartsTheCoreWithTheSettingsItWasToldItWouldHave) {
  KAVRO_NEEDS(testing::displayReady(), testing::displayMissing());
  platform::ui::testing::MainLoopWatchdog::Excused excused("the test waits for the processes the cases run in");
  // Told: the core reads one configuration, with the pane's settings. Not told: the pane's
  // settings still reach the core, in a second one.
  for (bool toldBefore : {true, false})
    EXPECT_EXIT(firstSurfaceStartsTheCoreWithItsSettings(toldBefore), ::testing::ExitedWithCode(0), "") << toldBefore;
}

TEST_F(CorvathTerminalStart, AFailedStartIsFinal) {
  platform::ui::testing::MainLoopWatchdog::Excused excused("the test waits for the processes the cases run in");
  // One process for each way to fail: the first failure settles the outcome for its process, so a
  // second way could not be tried there.
  for (int which = 0; which < 3; ++which)
    EXPECT_EXIT(failedStartIsFinal(which), ::testing::ExitedWithCode(0), "") << which;
}

class CorvathTerminalTest : public testing::FakeCoreTest {
 protected:
  // The hook goes before the loop is drained. A tick still queued would otherwise call a lambda
  // that refers to locals of a test body that has already returned.
  void TearDown() override {
    fake().on_tick = nullptr;
    testing::drainMainLoop();
  }
  // A view on default settings with its surface started. Its surface is then the last one in the
  // fake's list, which the tests use to find its handle and name. The check is an EXPECT because
  // an ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<CorvathSurfaceView> startedView() {
    auto v = std::make_shared<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
    EXPECT_TRUE(v->start({"/bin/sh"}, {}, std::nullopt));
    return v;
  }
  // Sends one action through the runtime's callback, as the core would, and returns the answer.
  // `word` fills the action's 32-bit value and counts only for tags that carry one, such as a
  // pointer shape.
  static bool act(corvath_target_s target, uint32_t tag, uint32_t word = 0) {
    corvath_action_s a{};
    a.tag = tag;
    a.action.u32 = word;
    return fake().runtime.action_cb(nullptr, target, a);
  }

};

TEST_F(CorvathTerminalTest, ManyWakeUpsQueueOneTick) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // 4 threads with 25 calls each make 100 wake-ups. The main loop does not run in the
      // meantime, so none of them can be used up by a tick before the others arrive.
      for (int i = 0; i < 25; ++i) fake().runtime.wakeup_cb(nullptr);
    });
  // The threads are joined first, so that the pending mark is read when all wake-ups are in.
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(CorvathTerminal::tickPending());
  testing::drainMainLoop();
  EXPECT_EQ(fake().ticks, 1);
  EXPECT_FALSE(CorvathTerminal::tickPending());
}

TEST_F(CorvathTerminalTest, AWakeUpDuringATickQueuesExactlyOneMore) {
  int woken = 0;
  // Only the first tick wakes the core, and it does so twice; a hook that woke it each time would
  // never let the loop run dry. The outer wake-up gives one tick and the two inner ones share a
  // second, hence 2. A count of 1 would mean that wake-ups during a tick get lost, 3 that they are
  // not merged.
  fake().on_tick = [&] {
    if (woken++ == 0) {
      fake().runtime.wakeup_cb(nullptr);
      fake().runtime.wakeup_cb(nullptr);
    }
  };
  fake().runtime.wakeup_cb(nullptr);
  testing::drainMainLoop();
  EXPECT_EQ(fake().ticks, 2);
}

TEST_F(CorvathTerminalTest, ActionsAnsweredByTargetAndThread) {
  auto view = startedView();
  // Handles count from 0, so the view just started has the index size - 1. The names in the call
  // log count from 1: the same surface is "s" followed by the size.
  const corvath_target_s surface{CORVATH_TARGET_SURFACE, testing::surfaceHandle(fake().surfaces.size() - 1)};
  const corvath_target_s app{CORVATH_TARGET_APP, nullptr};
  EXPECT_FALSE(act(surface, CORVATH_ACTION_RESET_WINDOW_SIZE));  // 23: not in the table
  EXPECT_TRUE(act(surface, CORVATH_ACTION_INITIAL_SIZE));        // 24: acknowledged
  EXPECT_TRUE(act(app, CORVATH_ACTION_OPEN_URL));
  EXPECT_FALSE(act(app, CORVATH_ACTION_SET_TITLE));
  // Both start as the opposite of what is expected, so that an answer never written cannot pass.
  bool off_main_url = false, off_main_title = true;
  std::thread([&] {
    // The same two actions go out again from another thread: opening a URL is still taken, while
    // the initial size, acknowledged on the main thread above, is refused. The thread is joined at
    // once, so the view is never used from two threads together.
    off_main_url = act(surface, CORVATH_ACTION_OPEN_URL);
    off_main_title = act(surface, CORVATH_ACTION_INITIAL_SIZE);
  }).join();
  EXPECT_TRUE(off_main_url);
  EXPECT_FALSE(off_main_title);
  // A surface whose view is gone.
  view->stop();
  // A stopped view gives the same pair of answers as a foreign thread, though the handle in
  // `surface` is unchanged.
  EXPECT_TRUE(act(surface, CORVATH_ACTION_OPEN_URL));
  EXPECT_FALSE(act(surface, CORVATH_ACTION_INITIAL_SIZE));
}

TEST_F(CorvathTerminalTest, PointerShapesOutsideTheTableChangeNothing) {
  auto view = startedView();
  const corvath_target_s surface{CORVATH_TARGET_SURFACE, testing::surfaceHandle(fake().surfaces.size() - 1)};
  EXPECT_TRUE(act(surface, CORVATH_ACTION_MOUSE_SHAPE, 3));
  EXPECT_EQ(view->state().cursorName(), "pointer");
  // Shape 2 has no cursor name. It is still answered with true, and the "pointer" of shape 3
  // stays.
  EXPECT_TRUE(act(surface, CORVATH_ACTION_MOUSE_SHAPE, 2));
  EXPECT_EQ(view->state().cursorName(), "pointer");
  EXPECT_TRUE(act(surface, CORVATH_ACTION_MOUSE_SHAPE, 29));
  EXPECT_EQ(view->state().cursorName(), "ns-resize");
  // Hidden while typing: the shape shown is "none" until the pointer moves.
  EXPECT_TRUE(act(surface, CORVATH_ACTION_MOUSE_VISIBILITY, 1));
  EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(view->widget())), "none");
  // A shape that arrives while the pointer is hidden is remembered but not shown. After the move
  // the cursor is therefore "text", from shape 8, and not the "ns-resize" from before hiding.
  EXPECT_TRUE(act(surface, CORVATH_ACTION_MOUSE_SHAPE, 8));
  EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(view->widget())), "none");
  view->platformView().notifyPointerMoved();
  EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(view->widget())), "text");
}

TEST_F(CorvathTerminalTest, RegisterWithEqualSettingsOnlyAddsTheView) {
  auto a = startedView();
  // Clears the log of the first view's start, so that what follows is the doing of the second view
  // alone.
  fake().reset();
  auto b = std::make_shared<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
  ASSERT_TRUE(b->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_TRUE(terminal->knowsView(b->state()));
  EXPECT_TRUE(fake().callsStartingWith("app_update_config").empty());
  EXPECT_TRUE(fake().callsStartingWith("surface_update_config").empty());
}

TEST_F(CorvathTerminalTest, RegisterWithOtherSettingsUpdatesTheAppAndTheOtherViews) {
  auto a = startedView();
  // Taken while the first view's surface is still the last in the list; once the second has
  // started, the size would give that one's name.
  const std::string a_name = "s" + std::to_string(fake().surfaces.size());
  fake().reset();
  TerminalConfiguration big;
  big.fontSize = 20;
  auto b = std::make_shared<CorvathSurfaceView>(*terminal, big);
  ASSERT_TRUE(b->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_EQ(fake().callsStartingWith("app_update_config").size(), 1u);
  // Only the earlier view is updated. The new one is absent from the list because its surface was
  // started with the new settings.
  EXPECT_EQ(fake().callsStartingWith("surface_update_config"), std::vector<std::string>{"surface_update_config " + a_name});
  EXPECT_EQ(terminal->settings().fontSize, 20);
  // Back to the start settings for the next cases.
  auto c = startedView();
}

// A started view with what the clipboard cases compare against: the surface's name in the call log
// and the standard clipboard of the view's display.
class CorvathClipboardTest : public CorvathTerminalTest {
 protected:
  void SetUp() override {
    CorvathTerminalTest::SetUp();
    // A skip in the base SetUp only returns from that function. Without this check the lines below
    // would go on in a test already skipped.
    if (IsSkipped()) return;
    view = startedView();
    handle = testing::surfaceHandle(fake().surfaces.size() - 1);
    name = "s" + std::to_string(fake().surfaces.size());
    clipboard = gtk_widget_get_clipboard(view->widget());
  }
  // Asks for a read as the core does. The answer 0 promises a completion later, 1 means that the
  // clipboard has none of the wanted types, and 2 that there is no clipboard or no client to ask.
  // `state` comes back untouched with the completion.
  uint32_t read(int32_t which, std::vector<const char*> mimes, bool list_types, void* state) {
    return fake().runtime.read_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), which, state, mimes.data(), mimes.size(), list_types);
  }
  std::shared_ptr<CorvathSurfaceView> view;
  corvath_surface_t handle = nullptr;
  std::string name;
  GdkClipboard* clipboard = nullptr;
};

TEST_F(CorvathClipboardTest, ReadsAnsweredAtOnceOrLater) {
  // A made-up token that is never followed as a pointer; it shows up as the "7" in the completed
  // reads.
  void* state = reinterpret_cast<void*>(uintptr_t{7});
  // The selection clipboard is PRIMARY, here holding an image alone; the core's third one has none.
  GBytes* png = g_bytes_new_static("\x89PNG", 4);
  GdkContentProvider* image = gdk_content_provider_new_for_bytes("image/png", png);
  gdk_clipboard_set_content(gtk_widget_get_primary_clipboard(view->widget()), image);
  g_object_unref(image);
  g_bytes_unref(png);
  // Three ways to be turned down: a clipboard that does not exist gives 2, one that holds only an
  // image when text is wanted gives 1, and a null client gives 2.
  EXPECT_EQ(read(CORVATH_CLIPBOARD_PRIMARY, {"text/plain"}, false, state), 2u);
  EXPECT_EQ(read(CORVATH_CLIPBOARD_SELECTION, {"text/plain"}, false, state), 1u);
  EXPECT_EQ(fake().runtime.read_clipboard_cb(nullptr, 0, state, nullptr, 0, false), 2u);
  gdk_clipboard_set_text(clipboard, "pasted text");
  EXPECT_EQ(read(CORVATH_CLIPBOARD_STANDARD, {"image/png"}, false, state), 1u);
  // The same unavailable type is asked for, yet the answer is 0: with `list_types` there is
  // something to tell even when no data matches.
  EXPECT_EQ(read(CORVATH_CLIPBOARD_STANDARD, {"image/png"}, true, state), 0u);
  // Even the answer known at once comes from the main loop, never inside the core's ask.
  EXPECT_TRUE(fake().callsStartingWith("complete_clipboard_read").empty());
  ASSERT_TRUE(testing::spinUntil([] { return !fake().callsStartingWith("complete_clipboard_read").empty(); }));
  EXPECT_EQ(fake().callsStartingWith("complete_clipboard_read"),
            std::vector<std::string>{"complete_clipboard_read " + name + " 7 available: text/plain"});
  // Emptied so that the wait below cannot be satisfied by the completion already seen.
  fake().calls.clear();
  EXPECT_EQ(read(CORVATH_CLIPBOARD_STANDARD, {"text/plain"}, false, state), 0u);
  ASSERT_TRUE(testing::spinUntil([] { return !fake().callsStartingWith("complete_clipboard_read").empty(); }));
  EXPECT_EQ(fake().callsStartingWith("complete_clipboard_read"),
            std::vector<std::string>{"complete_clipboard_read " + name + " 7 text/plain=pasted text available:"});
}

TEST_F(CorvathClipboardTest, AReadForASurfaceThatWentAwayIsDropped) {
  gdk_clipboard_set_text(clipboard, "late");
  const char* mimes[] = {"text/plain"};
  // The answer 0 promises a completion, and the main loop has not run yet. Stopping the view now
  // puts its end between the ask and the answer.
  EXPECT_EQ(fake().runtime.read_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), 0, nullptr, mimes, 1, false), 0u);
  view->stop();
  // There is no event to wait for, as nothing is meant to come. The repeated drains give the
  // pending read its chance to finish and be dropped.
  for (int i = 0; i < 50; ++i) testing::drainMainLoop();
  EXPECT_TRUE(fake().callsStartingWith("complete_clipboard_read").empty());
}

std::string clipboardText(GdkClipboard* clipboard) {
  std::string text;
  bool done = false;
  // GIO hands the callback a single pointer, and a lambda with captures does not convert to a C
  // function. Both results therefore travel in one struct on this frame.
  struct Result {
    std::string* text;
    bool* done;
  } r{&text, &done};
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        // Null means that no text could be read; it becomes "(none)", so it cannot be taken for an
        // empty text. The string belongs to the caller, hence the g_free.
        char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), res, nullptr);
        *r->text = t ? t : "(none)";
        g_free(t);
        *r->done = true;
      },
      &r);
  testing::spinUntil([&] { return done; });
  return text;
}

TEST_F(CorvathClipboardTest, WritesTakeTextAndValidTypesUnlessConfirmationIsAsked) {
  gdk_clipboard_set_text(clipboard, "before");
  const corvath_clipboard_content_s text{"text/plain", "from the program", 16};
  // The last argument asks for confirmation: nothing is written and "before" stays.
  fake().runtime.write_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), 0, &text, 1, true);
  EXPECT_EQ(clipboardText(clipboard), "before");
  // This write goes to clipboard 1, so the standard one, number 0, must keep its text.
  fake().runtime.write_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), 1, &text, 1, false);
  EXPECT_EQ(clipboardText(clipboard), "before");
  // The entry with the malformed type comes first, to show that it is left out alone: the HTML and
  // the text after it are still offered.
  const corvath_clipboard_content_s both[] = {{"not a type", "x", 1}, {"text/html", "<b>b</b>", 8}, text};
  fake().runtime.write_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), 0, both, 3, false);
  EXPECT_EQ(clipboardText(clipboard), "from the program");
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "text/html"));
  EXPECT_FALSE(gdk_content_formats_contain_mime_type(formats, "not a type"));
}

// Bad input: a copy of 20 MB as text and as HTML (what a large selection gives). GDK's own
// providers froze the program for good once another program read that much from it.
TEST_F(CorvathClipboardTest, ALargeCopyIsReadWholeByAnotherProgramInEachOfItsTypes) {
  KAVRO_NEEDS(platform::testing::onPath("xclip"), "xclip (not found on PATH)");
  // 20u << 20 is 20,971,520 bytes. The tags add 11 to the HTML, so the two sizes differ and one
  // text cannot pass for the other.
  std::string text(20u << 20, 'a'), html = "<pre>" + std::string(20u << 20, 'b') + "</pre>";
  // A last byte of its own shows that the real end arrived.
  text.back() = 'z';
  const corvath_clipboard_content_s both[] = {{"text/plain", text.data(), text.size()},
                                              {"text/html", html.data(), html.size()}};
  fake().runtime.write_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), CORVATH_CLIPBOARD_SELECTION, both, 2, false);
  // The pairs hold references, so the large strings are not copied into the list. UTF8_STRING is
  // the X11 name for text and must give the same bytes as text/plain.
  for (const auto& [target, expected] : {std::pair<const char*, const std::string&>{"UTF8_STRING", text},
                                         {"text/plain", text}, {"text/html", html}}) {
    SCOPED_TRACE(target);
    const std::optional<std::string> read = testing::otherProgramReads("primary", target);
    ASSERT_TRUE(read) << "xclip failed or was still reading";
    EXPECT_EQ(read->size(), expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, 20 MB each, on a
    // mismatch.
    EXPECT_TRUE(*read == expected);
  }
}

TEST_F(CorvathClipboardTest, ConfirmationsAreGivenFromTheMainLoopNotInsideTheAsk) {
  // The 9 is again a bare token, expected back in the confirmation. The check right after the call
  // shows that nothing was confirmed from within it.
  fake().runtime.confirm_read_clipboard_cb(static_cast<SurfaceClient*>(&view->state()), nullptr, reinterpret_cast<void*>(uintptr_t{9}), 1);
  EXPECT_TRUE(fake().callsStartingWith("confirm_clipboard_request").empty());
  ASSERT_TRUE(testing::spinUntil([] { return !fake().callsStartingWith("confirm_clipboard_request").empty(); }));
  EXPECT_EQ(fake().callsStartingWith("confirm_clipboard_request"),
            std::vector<std::string>{"confirm_clipboard_request " + name + " 9"});
}

}  // namespace
}  // namespace terminalkit
