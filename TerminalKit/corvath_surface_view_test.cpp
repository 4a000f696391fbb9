// The surface view against the recording core, in a real GTK window on a private display.
#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/working_directory.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "TerminalKit/clicked_link.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "TerminalKit/testing/fake_core_test.h"
#include "platform/testing/needs.h"

namespace terminalkit {
namespace {

using testing::fake;

class CorvathSurfaceViewTest : public testing::FakeCoreTest {
 protected:
  void TearDown() override {
    view.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    testing::drainMainLoop();
  }
  CorvathSurfaceView& make(TerminalConfiguration c = {}) {
    view = std::make_shared<CorvathSurfaceView>(*terminal, c);
    return *view;
  }
  // Puts the view in a shown window of that size and waits until GTK gave it its room.
  void show(int width, int height) {
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_child(GTK_WINDOW(window), view->widget());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(testing::spinUntil([&] { return gtk_widget_get_width(view->widget()) == width; }));
  }
  std::string current() const { return "s" + std::to_string(fake().surfaces.size()); }

  std::shared_ptr<CorvathSurfaceView> view;
  GtkWidget* window = nullptr;
};

TEST_F(CorvathSurfaceViewTest, StartHandsTheCoreTheCommandAndItsState) {
  make();
  ASSERT_TRUE(view->start({"/bin/echo", "a b"}, {{"K", "v"}}, "/tmp"));
  const auto& r = fake().surfaces.back();
  EXPECT_EQ(r.platform_tag, CORVATH_PLATFORM_MACOS);
  EXPECT_EQ(r.platform, static_cast<platform::gpu::Presenter*>(&view->platformView()));
  EXPECT_EQ(r.userdata, static_cast<SurfaceClient*>(&view->state()));
  EXPECT_EQ(r.argv, (std::vector<std::string>{"/bin/echo", "a b"}));
  EXPECT_EQ(r.env, (std::map<std::string, std::string>{{"K", "v"}}));
  EXPECT_EQ(r.working_directory, "/tmp");
  EXPECT_EQ(r.font_size, 13.0f);
  EXPECT_EQ(view->state().lastWorkingDirectory(), "/tmp");
  EXPECT_TRUE(view->state().isRunning());
  EXPECT_EQ(view->state().generation(), 1);
  EXPECT_EQ(fake().callsStartingWith("surface_set_color_scheme"),
            std::vector<std::string>{"surface_set_color_scheme " + current() + " 0"});
}

TEST_F(CorvathSurfaceViewTest, AnEmptyCommandStopsTheEarlierSurfaceAndMakesNone) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string first = current();
  EXPECT_FALSE(view->start({}, {}, std::nullopt));
  EXPECT_EQ(view->state().surface(), nullptr);
  EXPECT_EQ(fake().callsStartingWith("surface_free"), std::vector<std::string>{"surface_free " + first});
}

TEST_F(CorvathSurfaceViewTest, ASecondStartFreesTheFirstSurfaceFirst) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string first = current();
  fake().calls.clear();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  ASSERT_GE(fake().calls.size(), 2u);
  EXPECT_EQ(fake().calls[0], "surface_begin_free " + first);
  EXPECT_EQ(fake().calls[1], "surface_free " + first);
  EXPECT_EQ(fake().callsStartingWith("surface_new").size(), 1u);
  EXPECT_EQ(view->state().generation(), 2);
}

// A begun stop hangs the surface up and lets go of it at once, so that nothing more reaches it;
// the stop after it frees it, once.
TEST_F(CorvathSurfaceViewTest, BeginStopLetsGoOfTheSurfaceThatStopThenFrees) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string first = current();
  fake().calls.clear();
  view->beginStop();
  EXPECT_EQ(fake().calls, std::vector<std::string>{"surface_begin_free " + first});
  EXPECT_EQ(view->state().surface(), nullptr);
  EXPECT_FALSE(view->state().isRunning());
  EXPECT_FALSE(view->state().performBindingAction("toggle_readonly"));
  view->beginStop();
  view->stop();
  view->stop();
  EXPECT_EQ(fake().callsStartingWith("surface_begin_free").size(), 1u);
  EXPECT_EQ(fake().callsStartingWith("surface_free"), std::vector<std::string>{"surface_free " + first});
}

TEST_F(CorvathSurfaceViewTest, DirectoriesThatCannotBeUsedFallBackToHome) {
  const std::string file = std::filesystem::temp_directory_path() / ("tk-file-" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  for (const std::string& bad : {std::string("relative/dir"), std::string("/no/such/dir"), file}) {
    make();
    ASSERT_TRUE(view->start({"/bin/sh"}, {}, bad));
    EXPECT_FALSE(fake().surfaces.back().working_directory.has_value()) << bad;
    EXPECT_EQ(view->state().lastWorkingDirectory(), homeDirectory()) << bad;
  }
  std::filesystem::remove(file);
}

TEST_F(CorvathSurfaceViewTest, AnInitialFontSizeIsSetAfterCreationOnlyWhenItDiffers) {
  TerminalConfiguration c;
  c.initialFontSize = 14;
  make(c);
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_EQ(fake().callsStartingWith("binding_action"), std::vector<std::string>{"binding_action set_font_size:14.0"});
  fake().calls.clear();
  c.initialFontSize = 13;
  make(c);
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_TRUE(fake().callsStartingWith("binding_action").empty());
}

TEST_F(CorvathSurfaceViewTest, StartingWithInputDisabledMakesTheSurfaceReadOnlyOnce) {
  make();
  view->setInputEnabled(false);
  EXPECT_TRUE(fake().callsStartingWith("binding_action").empty());
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_EQ(fake().callsStartingWith("binding_action"), std::vector<std::string>{"binding_action toggle_readonly"});
  EXPECT_TRUE(view->state().isReadOnly());
  fake().calls.clear();
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_TRUE(fake().callsStartingWith("binding_action").empty());
}

TEST_F(CorvathSurfaceViewTest, FontSizeStepsWithoutASurface) {
  struct Row {
    double from;
    TerminalFontSize change;
    double to;
  };
  TerminalConfiguration c;
  for (const Row& r : {Row{1.5, TerminalFontSize::smaller, 1}, Row{254.5, TerminalFontSize::bigger, 255},
                       Row{255, TerminalFontSize::bigger, 255}, Row{20, TerminalFontSize::actual, 13},
                       Row{13, TerminalFontSize::smaller, 12}}) {
    c.initialFontSize = r.from;
    make(c);
    view->state().changeFontSize(r.change);
    EXPECT_EQ(view->state().fontSize(), r.to) << r.from;
  }
}

TEST_F(CorvathSurfaceViewTest, FontSizeStepsWithASurfaceFollowTheCore) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  fake().inherited_font_size = 15;
  view->state().changeFontSize(TerminalFontSize::bigger);
  fake().inherited_font_size = 0;  // the core hands no size on: keep the last one
  view->state().changeFontSize(TerminalFontSize::actual);
  EXPECT_EQ(fake().callsStartingWith("binding_action"),
            (std::vector<std::string>{"binding_action increase_font_size:1", "binding_action reset_font_size"}));
  EXPECT_EQ(view->state().fontSize(), 15);
}

TEST_F(CorvathSurfaceViewTest, TheCoreHearsSizeDisplayVisibilityAndFocus) {
  make();
  show(640, 480);
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string s = current();
  // The backing update and the size update both pass the size; the core keeps equal sizes once.
  for (const std::string& c : fake().callsStartingWith("surface_set_size")) EXPECT_EQ(c, "surface_set_size " + s + " 640 480");
  EXPECT_FALSE(fake().callsStartingWith("surface_set_size").empty());
  EXPECT_EQ(fake().callsStartingWith("surface_set_content_scale"),
            std::vector<std::string>{"surface_set_content_scale " + s + " 1 1"});
  EXPECT_EQ(fake().callsStartingWith("surface_set_display_id"),
            std::vector<std::string>{"surface_set_display_id " + s + " 1"});
  EXPECT_EQ(fake().callsStartingWith("surface_set_occlusion"),
            std::vector<std::string>{"surface_set_occlusion " + s + " true"});
  fake().calls.clear();
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 300);
  gtk_widget_set_size_request(view->widget(), 500, 300);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  ASSERT_TRUE(testing::spinUntil([&] { return !fake().callsStartingWith("surface_set_size").empty(); }));
  EXPECT_EQ(fake().callsStartingWith("surface_set_size").back(), "surface_set_size " + s + " 500 300");
  fake().calls.clear();
  gtk_widget_set_visible(window, FALSE);
  ASSERT_TRUE(testing::spinUntil([&] { return !fake().callsStartingWith("surface_set_occlusion").empty(); }));
  EXPECT_EQ(fake().callsStartingWith("surface_set_occlusion").back(), "surface_set_occlusion " + s + " false");
}

TEST_F(CorvathSurfaceViewTest, AViewWithItsSizeStartsItsSurfaceAtThatSizeAndNamesItsGrid) {
  make();
  // Not yet laid out: no grid to name, and a surface started now takes the core's default.
  EXPECT_EQ(view->startingGrid(), std::nullopt);
  show(640, 480);
  EXPECT_EQ(view->startingGrid(), (TerminalGrid{64, 24}));
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  ASSERT_FALSE(fake().surfaces.empty());
  EXPECT_EQ(fake().surfaces.back().width, 640u);
  EXPECT_EQ(fake().surfaces.back().height, 480u);
}

// A view started out of sight (a tab not selected) has the core leave its renderer until the
// view is first shown; one started in a shown window has it made at once.
TEST_F(CorvathSurfaceViewTest, AViewOutOfSightHasItsRendererMadeWhenFirstShown) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string s = current();
  EXPECT_TRUE(fake().surfaces.back().hidden);
  EXPECT_TRUE(view->state().rendererDeferred());
  EXPECT_EQ(fake().callsStartingWith("surface_set_occlusion"),
            std::vector<std::string>{"surface_set_occlusion " + s + " false"});
  show(300, 200);
  ASSERT_TRUE(testing::spinUntil([&] { return fake().callsStartingWith("surface_set_occlusion").size() == 2; }));
  EXPECT_EQ(fake().callsStartingWith("surface_set_occlusion").back(), "surface_set_occlusion " + s + " true");
  EXPECT_FALSE(view->state().rendererDeferred());

  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  EXPECT_FALSE(fake().surfaces.back().hidden);
  EXPECT_FALSE(view->state().rendererDeferred());
}

// A view started in sight while the terminals' GL context still loads has its command started at
// once and its renderer made once the context is there, instead of the start waiting for it.
TEST_F(CorvathSurfaceViewTest, AViewInSightStartedWhileTheDrawingContextLoadsGetsItsRendererOnceItHasLoaded) {
  static bool loads = true;
  loads = true;
  struct Restore {
    bool (*real)() = SurfaceState::drawingContextLoads;
    ~Restore() { SurfaceState::drawingContextLoads = real; }
  } restore;
  SurfaceState::drawingContextLoads = [] { return loads; };
  make();
  show(300, 200);
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string s = current();
  EXPECT_TRUE(fake().surfaces.back().hidden);
  EXPECT_TRUE(view->state().rendererDeferred());
  const gint64 later = g_get_monotonic_time() + 30'000;
  ASSERT_TRUE(testing::spinUntil([&] { return g_get_monotonic_time() >= later; }));
  EXPECT_TRUE(fake().callsStartingWith("surface_set_occlusion").empty());
  loads = false;
  ASSERT_TRUE(testing::spinUntil([&] { return !fake().callsStartingWith("surface_set_occlusion").empty(); }));
  EXPECT_EQ(fake().callsStartingWith("surface_set_occlusion"),
            std::vector<std::string>{"surface_set_occlusion " + s + " true"});
  EXPECT_FALSE(view->state().rendererDeferred());
}

TEST_F(CorvathSurfaceViewTest, TheCoreHearsWhichOfTwoViewsHoldsTheFocus) {
  // The focus moving from one view to another told the core that the first lost it but never that
  // the second gained it: the view asked GTK while GTK did not yet count the second as focused.
  make();
  auto other = std::make_shared<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_append(GTK_BOX(box), view->widget());
  gtk_box_append(GTK_BOX(box), other->widget());
  window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 300);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(testing::spinUntil([&] { return gtk_widget_get_mapped(other->widget()); }));
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string first = current();
  ASSERT_TRUE(other->start({"/bin/sh"}, {}, std::nullopt));
  const std::string second = current();
  // Presenting a shown window asks the X server for the keyboard, as a click would.
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(testing::spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));

  auto lastFocus = [&](const std::string& surface) {
    std::string last;
    for (const std::string& c : fake().callsStartingWith("surface_set_focus " + surface + " ")) last = c;
    return last.substr(last.rfind(' ') + 1);
  };
  for (const auto& turn : {std::pair{view.get(), other.get()}, {other.get(), view.get()}, {view.get(), other.get()}}) {
    auto* to = turn.first;
    auto* away = turn.second;
    gtk_widget_grab_focus(to->widget());
    ASSERT_TRUE(testing::spinUntil([&] { return to->state().focused() && !away->state().focused(); }));
    EXPECT_EQ(lastFocus(to == view.get() ? first : second), "true");
    EXPECT_EQ(lastFocus(to == view.get() ? second : first), "false");
  }
  other.reset();
}

// The core's surface is focused exactly while the view is its window's focus and that window is
// the active one, and each change is told once.
TEST_F(CorvathSurfaceViewTest, TheCoreHearsFocusComeAndGo) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const std::string s = current();
  auto lastFocus = [&] {
    const std::vector<std::string> calls = fake().callsStartingWith("surface_set_focus");
    return calls.empty() ? std::string() : calls.back();
  };
  EXPECT_EQ(lastFocus(), "surface_set_focus " + s + " false");  // in no window yet
  window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), view->widget());
  gtk_window_set_focus(GTK_WINDOW(window), view->widget());
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(testing::spinUntil([&] { return lastFocus() == "surface_set_focus " + s + " true"; }))
      << "window active: " << gtk_window_is_active(GTK_WINDOW(window));

  // Focus leaves the view inside its active window, and comes back.
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  ASSERT_TRUE(testing::spinUntil([&] { return lastFocus() == "surface_set_focus " + s + " false"; }));
  gtk_widget_grab_focus(view->widget());
  ASSERT_TRUE(testing::spinUntil([&] { return lastFocus() == "surface_set_focus " + s + " true"; }));

  // Another window becomes the active one: the view keeps its window's focus but is not focused;
  // its window active again, it is.
  GtkWidget* other = gtk_window_new();
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(testing::spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)); }));
  EXPECT_TRUE(testing::spinUntil([&] { return lastFocus() == "surface_set_focus " + s + " false"; }));
  EXPECT_TRUE(gtk_widget_is_focus(view->widget()));
  gtk_window_destroy(GTK_WINDOW(other));
  gtk_window_present(GTK_WINDOW(window));
  EXPECT_TRUE(testing::spinUntil([&] { return lastFocus() == "surface_set_focus " + s + " true"; }));

  const std::vector<std::string> calls = fake().callsStartingWith("surface_set_focus");
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_NE(calls[i], calls[i - 1]) << i;
}

TEST_F(CorvathSurfaceViewTest, AnAppearanceChangeActsOnlyWhenLightOrDarkChanges) {
  make();
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  fake().calls.clear();
  view->state().updateAppearance(false);
  EXPECT_TRUE(fake().calls.empty());
  view->state().updateAppearance(true);
  EXPECT_EQ(fake().callsStartingWith("surface_set_color_scheme"),
            std::vector<std::string>{"surface_set_color_scheme " + current() + " 1"});
  EXPECT_EQ(fake().callsStartingWith("surface_update_config").size(), 1u);
  EXPECT_TRUE(view->state().settingsSnapshot().isDark);
}

TEST_F(CorvathSurfaceViewTest, TheBackgroundIsClearWhileLiftedElseTheTextBackground) {
  EXPECT_EQ(TerminalBackground::color(true, true), (TerminalColor{0, 0, 0, 0}));
  EXPECT_EQ(TerminalBackground::color(false, true), (TerminalColor{30 / 255.f, 30 / 255.f, 30 / 255.f, 1}));
  EXPECT_EQ(TerminalBackground::color(false, false), (TerminalColor{1, 1, 1, 1}));
  make();
  auto shown = [&] {
    const GdkRGBA c = view->platformView().background();
    return TerminalColor{c.red, c.green, c.blue, c.alpha};
  };
  for (bool dark : {true, false}) {
    view->state().updateAppearance(dark);
    view->state().setLifted(true);
    EXPECT_EQ(shown(), TerminalBackground::color(true, dark)) << dark;
    view->state().setLifted(false);
    EXPECT_EQ(shown(), TerminalBackground::color(false, dark)) << dark;
  }
}

TEST_F(CorvathSurfaceViewTest, TheBackdropGoesWithTheSurfaceItIsMadeWithAndChangesReachTheCoreOnce) {
  make();
  view->state().setBackdrop(TerminalColor{0.2f, 0.4f, 1.0f, 1});
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  const corvath_backdrop_s made = fake().surfaces.back().backdrop;
  EXPECT_TRUE(made.set);
  EXPECT_EQ((std::array<int, 3>{made.r, made.g, made.b}), (std::array<int, 3>{51, 102, 255}));
  EXPECT_TRUE(fake().callsStartingWith("surface_set_backdrop").empty()) << "given at creation, not again";

  // The same colour again is nothing; a new one and none reach the running surface.
  view->state().setBackdrop(TerminalColor{0.2f, 0.4f, 1.0f, 1});
  EXPECT_TRUE(fake().callsStartingWith("surface_set_backdrop").empty());
  view->state().setBackdrop(TerminalColor{0, 0, 0, 1});
  EXPECT_TRUE(fake().surfaces.back().backdrop.set);
  EXPECT_EQ(fake().surfaces.back().backdrop.r, 0);
  view->state().setBackdrop(std::nullopt);
  EXPECT_FALSE(fake().surfaces.back().backdrop.set);
  EXPECT_EQ(fake().callsStartingWith("surface_set_backdrop").size(), 2u);
}

TEST_F(CorvathSurfaceViewTest, AChildExitReachesOnlyTheSameGeneration) {
  make();
  int exits = 0;
  uint32_t code = 99;
  view->state().onExit = [&](uint32_t c) {
    ++exits;
    code = c;
  };
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  corvath_action_s a{};
  a.tag = CORVATH_ACTION_SHOW_CHILD_EXITED;
  a.action.child_exited.exit_code = 5;
  EXPECT_TRUE(view->state().handleAction(a));
  EXPECT_FALSE(view->state().isRunning());
  EXPECT_EQ(exits, 0);  // later, on the main queue
  testing::drainMainLoop();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(code, 5u);
  // An exit followed by a restart before the queue runs is dropped.
  EXPECT_TRUE(view->state().handleAction(a));
  ASSERT_TRUE(view->start({"/bin/sh"}, {}, std::nullopt));
  testing::drainMainLoop();
  EXPECT_EQ(exits, 1);
}

TEST_F(CorvathSurfaceViewTest, TitlesFromProgramsAreMadeValidText) {
  make();
  std::string title;
  view->state().onTitle = [&](const std::string& t) { title = t; };
  corvath_action_s a{};
  a.tag = CORVATH_ACTION_SET_TITLE;
  a.action.set_title.title = "caf\xc3\xa9 \xff end";
  EXPECT_TRUE(view->state().handleAction(a));
  EXPECT_TRUE(g_utf8_validate(title.c_str(), -1, nullptr));
  EXPECT_EQ(title.rfind("caf\xc3\xa9 ", 0), 0u);
}

// Fault guarded: a directory kept to its first 1024 bytes names another directory.
TEST(ProcessWorkingDirectory, TheWholeLinkOrNothing) {
  const std::string start = std::filesystem::current_path();
  const std::string base = std::filesystem::temp_directory_path() / ("tk-cwd-" + std::to_string(getpid()));
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  ASSERT_EQ(chdir(base.c_str()), 0);
  std::string expected = base;
  const std::string part(200, 'd');
  for (int i = 0; i < 12; ++i) {  // about 2400 bytes, past 1024 and 2048
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    expected += "/" + part;
  }
  EXPECT_EQ(processWorkingDirectory(getpid()), expected);
  // A directory that was removed: /proc marks it, and it is no place to start in.
  ASSERT_EQ(mkdir("gone", 0700), 0);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir((expected + "/gone").c_str()), 0);
  EXPECT_EQ(processWorkingDirectory(getpid()), std::nullopt);
  ASSERT_EQ(chdir(start.c_str()), 0);
  std::filesystem::remove_all(base);
  EXPECT_EQ(processWorkingDirectory(0), std::nullopt);
  EXPECT_EQ(processWorkingDirectory(uint64_t{1} << 40), std::nullopt);
}

}  // namespace
}  // namespace terminalkit

namespace terminalkit {
namespace {

// Which clicked links open and which are refused: what a program printed never names a command,
// a local path or another scheme's handler.
TEST(ClickedLinkTarget, WebAndMailLinksAndTheSurfacesOwnFilesOpen) {
  struct Case {
    uint32_t kind;
    std::string text;
    std::string uri;  // empty: refused
  };
  const Case cases[] = {
      {0, "https://example.com/a?b=c", "https://example.com/a?b=c"},
      {3, "HTTP://example.com/", "HTTP://example.com/"},
      {3, "mailto:someone@example.com", "mailto:someone@example.com"},
      {1, "/tmp/screen file.txt", "file:///tmp/screen%20file.txt"},
      {0, "file:///etc/passwd", ""},
      {3, "file:///home/someone/../../etc/shadow", ""},
      {0, "/etc/passwd", ""},
      {0, "../outside/dir", ""},
      {3, "ssh://host/", ""},
      {3, "javascript:alert(1)", ""},
      {2, "relative.html", ""},
      {3, "https://example.com/\nrm -rf ~", ""},
      {3, "https://example.com/\x1b]52;c;AAAA\x07", ""},
      {3, "https://example.com/\x7f", ""},
      {3, std::string("https://example.com/\xff"), ""},
      {3, "https://example.com/" + std::string(100 * 1024, 'a'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const ClickedLink got = clickedLinkTarget(c.kind, c.text);
    EXPECT_EQ(got.uri, c.uri);
    EXPECT_EQ(got.refusal.empty(), !c.uri.empty()) << got.refusal;
    EXPECT_TRUE(g_utf8_validate(got.refusal.c_str(), -1, nullptr));
  }
}

// The dialog over `window` that a refused link brought up, if any.
GtkWidget* linkAlertOver(GtkWidget* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWidget* found = nullptr;
  for (guint i = 0; !found && i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    if (GTK_IS_MESSAGE_DIALOG(w) && gtk_window_get_transient_for(GTK_WINDOW(w)) == GTK_WINDOW(window)) found = w;
    g_object_unref(w);
  }
  return found;
}

// The alert a refused link brings up over a shown window.
class ClickedLinkAlert : public ::testing::Test {
 protected:
  void SetUp() override { KAVRO_NEEDS(testing::displayReady(), testing::displayMissing()); }
  void TearDown() override {
    if (alert_) {
      gtk_dialog_response(GTK_DIALOG(alert_), GTK_RESPONSE_OK);
      EXPECT_TRUE(testing::spinUntil([&] { return !linkAlertOver(window_); })) << "waited for OK to close the alert";
    }
    if (window_) gtk_window_destroy(GTK_WINDOW(window_));
  }
  // Ctrl+clicks `link` in a view of the window; the alert once it is shown and laid out.
  GtkWidget* refuse(const std::string& link) {
    window_ = gtk_window_new();
    GtkWidget* view = gtk_label_new("");
    gtk_window_set_child(GTK_WINDOW(window_), view);
    gtk_window_present(GTK_WINDOW(window_));
    openClickedLink(view, 0, link.data(), link.size());
    const bool shown = testing::spinUntil([&] {
      alert_ = linkAlertOver(window_);
      return alert_ && gtk_widget_get_mapped(alert_) && gtk_widget_get_height(alert_) > 0;
    });
    EXPECT_TRUE(shown) << "waited for the alert to be shown; found " << (alert_ ? "it unmapped" : "none");
    return shown ? alert_ : nullptr;
  }
  // The alert's heading, then its detail.
  std::pair<GtkWidget*, GtkWidget*> labels() const {
    GtkWidget* heading = gtk_widget_get_first_child(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(alert_)));
    GtkWidget* detail = heading ? gtk_widget_get_next_sibling(heading) : nullptr;
    return {GTK_IS_LABEL(heading) ? heading : nullptr, GTK_IS_LABEL(detail) ? detail : nullptr};
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* alert_ = nullptr;
};

// Fault: opening a link looked up and started its handler on the main thread, which waited for it.
TEST_F(ClickedLinkAlert, AHandlerThatCannotBeFoundIsToldOnceTheLookUpEndsWithoutHoldingTheWindow) {
  window_ = gtk_window_new();
  GtkWidget* view = gtk_label_new("");
  gtk_window_set_child(GTK_WINDOW(window_), view);
  gtk_window_present(GTK_WINDOW(window_));
  // A file the surface names as its own, which does not exist: its handler cannot be found.
  const std::string missing = "/nonexistent-kavro-folder/output.txt";
  openClickedLink(view, 1, missing.data(), missing.size());
  EXPECT_EQ(linkAlertOver(window_), nullptr) << "the look-up ran before the click's handling returned";
  ASSERT_TRUE(testing::spinUntil([&] {
    alert_ = linkAlertOver(window_);
    return alert_ && gtk_widget_get_mapped(alert_);
  })) << "waited for the alert that the link was not opened";
  GtkWidget* detail = labels().second;
  ASSERT_TRUE(detail);
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(detail))).rfind("No application could open it: ", 0), 0u)
      << gtk_label_get_text(GTK_LABEL(detail));
}

// Fault: in a frame the window manager drew, the OK button lay on its edge, a line under the button.
TEST_F(ClickedLinkAlert, ItsHeadingAndButtonStandClearOfTheFrame) {
  GtkWidget* alert = refuse("ssh://host/");
  ASSERT_TRUE(alert);
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
  ASSERT_TRUE(ok);
  GtkWidget* heading = labels().first;
  ASSERT_TRUE(heading);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(heading)), "The link was not opened.");
  graphene_rect_t button, title;
  ASSERT_TRUE(gtk_widget_compute_bounds(ok, alert, &button));
  ASSERT_TRUE(gtk_widget_compute_bounds(heading, alert, &title));
  const double width = gtk_widget_get_width(alert), height = gtk_widget_get_height(alert);
  const double left = button.origin.x, right = width - (button.origin.x + button.size.width),
               below = height - (button.origin.y + button.size.height);
  SCOPED_TRACE("dialog " + std::to_string(width) + "x" + std::to_string(height) + ", button gaps left " +
               std::to_string(left) + " right " + std::to_string(right) + " below " + std::to_string(below));
  if (gtk_widget_has_css_class(alert, "csd")) {
    // The toolkit draws the frame: its flat buttons finish the dialog's rounded bottom edge.
    EXPECT_LE(below, 1.0);
  } else {
    EXPECT_GE(left, 12);
    EXPECT_GE(right, 12);
    EXPECT_GE(below, 12);
    EXPECT_GE(title.origin.y, 12);
  }
}

// Fault: a quoted link too long for a line was broken with hyphens added, which the link never held.
// Also: a link as long as the alert quotes held the main thread for over a second while the text
// layout broke it between characters.
TEST_F(ClickedLinkAlert, ALongLinkIsQuotedOverSeveralLinesAsWritten) {
  // Letters no font joins into one glyph: each character of the text is one glyph, unless a break
  // adds a hyphen. The longest link the alert quotes, 200 bytes; the main loop's watchdog fails the
  // test if the alert's layout holds the main thread.
  const std::string link = "ssh://host/" + std::string(189, 'x');
  ASSERT_TRUE(refuse(link));
  GtkWidget* detail = labels().second;
  ASSERT_TRUE(detail);
  const std::string text = gtk_label_get_text(GTK_LABEL(detail));
  std::string read = text;
  for (size_t at; (at = read.find("\xE2\x80\x8B")) != std::string::npos;) read.erase(at, 3);
  EXPECT_NE(read.find(link), std::string::npos) << "the link as written, but for places where a line may end: " << text;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(detail));
  ASSERT_GE(pango_layout_get_line_count(layout), 2) << "the link is broken over lines";
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    const std::string shown = text.substr(size_t(pango_layout_line_get_start_index(line)),
                                          size_t(pango_layout_line_get_length(line)));
    int glyphs = 0, spaces = 0;
    for (GSList* r = line->runs; r; r = r->next) glyphs += static_cast<PangoGlyphItem*>(r->data)->glyphs->num_glyphs;
    for (char c : shown) spaces += c == ' ';
    // A line's closing space may be drawn or not; a hyphen is one glyph more than the characters.
    EXPECT_LE(glyphs, int(g_utf8_strlen(shown.c_str(), -1))) << "line \"" << shown << "\" has " << glyphs
                                                            << " glyphs (" << spaces << " spaces)";
  }
}

}  // namespace
}  // namespace terminalkit
