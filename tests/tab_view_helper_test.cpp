// The tab view end to end: three panes whose sessions run in a real kavro-vesk on a private socket
// directory, each shown by a real TerminalKit terminal view, in a GTK window on a private Xvfb
// display. Keys come from the X server through xdotool, as a keyboard's would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "Kavro/session/session_test_util.h"
#include "Kavro/window/fake_session.h"
#include "Kavro/window/tab_view.h"
#include "TerminalKit/corvath_terminal_surface.h"
#include "core/app/surface/surface.h"
#include "TerminalKit/terminal_engine.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"
#include "tests/leak_checker.h"
#include "tests/surface_text_util.h"
#include "platform/ui/connections.h"
#include "platform/ui/testing/main_loop_watchdog.h"
#include "platform/ui/weak_self.h"


namespace kavro::window {
namespace {

using testing::spinUntil;
using testing::TestDisplay;
using testing::typeKeys;

[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new TestDisplay);

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the pane's terminal shows, as text.
std::string screen(TerminalSession& session) {
  auto* surface = dynamic_cast<terminalkit::CorvathTerminalSurface*>(session.surface());
  if (!surface || !surface->surfaceView().state().surface()) return {};
  return kavro::testing::surfaceText(surface->surfaceView().state().surface());
}

class TabViewWithHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
    KAVRO_NEEDS(testing::hasXdotool(), "xdotool (not found on PATH)");
    char* made = g_dir_make_tmp("kvtabview-XXXXXX", nullptr);
    tmp_ = made;
    g_free(made);
    host_ = std::make_shared<TerminalSessionHost>(VESK_BINARY, tmp_ + "/private");
  }
  void TearDown() override {
    tab_.reset();
    if (window_) gtk_window_destroy(GTK_WINDOW(window_));
    views_.clear();
    sessions_.clear();
    if (!host_) return;
    (void)host_->run({"kill-server"});
    std::error_code error;
    std::filesystem::remove_all(tmp_, error);
    if (error) ADD_FAILURE() << "could not remove " << tmp_ << ": " << error.message();
  }

  // One pane running `command`, in an undecorated window of 700x450 that is not shown yet.
  void makeOnePaneWindow(const TerminalCommand& command) {
    ids_.push_back(Uuid::random());
    sessions_.push_back(std::make_shared<TerminalSession>(
        command, ids_.back(), tmp_, host_, defaults_,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); }));
    views_.push_back(std::make_unique<PaneView>(sessions_.back()));
    ASSERT_TRUE(views_.back()->content()) << "the terminal core did not start";
    TerminalTabList::Tab t;
    t.id = Uuid::random();
    t.layout = tabs::Layout::leaf({ids_[0], 1});
    t.focused = ids_[0];
    tab_ = std::make_unique<TabView>(t);
    tab_->addPane(views_[0].get(), ids_[0]);
    tab_->updateTab(t);
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 700, 450);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_child(GTK_WINDOW(window_), tab_->widget());
  }

  std::string tmp_;
  std::shared_ptr<TerminalSessionHost> host_;
  MemoryDefaults defaults_;
  std::vector<std::shared_ptr<TerminalSession>> sessions_;
  std::vector<std::unique_ptr<PaneView>> views_;
  std::vector<Uuid> ids_;
  std::unique_ptr<TabView> tab_;
  GtkWidget* window_ = nullptr;
};

TEST_F(TabViewWithHelper, ThreeHelperPanesStartResizeMoveAndEscapeReachesNoTerminal) {
  for (int i = 0; i < 3; ++i) {
    ids_.push_back(Uuid::random());
    sessions_.push_back(std::make_shared<TerminalSession>(
        kavro::testing::plainShell(), ids_.back(), tmp_, host_, defaults_,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); }));
    views_.push_back(std::make_unique<PaneView>(sessions_.back()));
    ASSERT_TRUE(views_.back()->content()) << "the terminal core did not start";
  }
  // A on the left, B above C on the right.
  using tabs::Layout;
  TerminalTabList::Tab t;
  t.id = Uuid::random();
  t.layout = Layout::split(Direction::right, 0.5, Layout::leaf({ids_[0], 1}),
                           Layout::split(Direction::down, 0.5, Layout::leaf({ids_[1], 2}), Layout::leaf({ids_[2], 3})));
  t.focused = ids_[0];
  tab_ = std::make_unique<TabView>(t);
  for (size_t i = 0; i < 3; ++i) tab_->addPane(views_[i].get(), ids_[i]);
  tab_->updateTab(t);
  // Waiting sessions show "Starting…" on their own overlays until they join a window.
  for (auto& v : views_) {
    EXPECT_TRUE(gtk_widget_get_visible(v->overlay().widget()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v->overlay().statusLabel())), "Starting…");
  }

  std::string title = "kavro-tabview-" + std::to_string(getpid());
  window_ = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 900, 600);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_child(GTK_WINDOW(window_), tab_->widget());
  gtk_window_present(GTK_WINDOW(window_));
  // Joining the window attaches every session; the overlays go without a call to the tab view.
  ASSERT_TRUE(spinUntil([&] {
    for (auto& v : views_)
      if (gtk_widget_get_visible(v->overlay().widget())) return false;
    return gtk_widget_get_width(tab_->widget()) == 900;
  }));
  for (auto& s : sessions_) EXPECT_EQ(s->phase.get(), TerminalSession::Phase::connected);
  EXPECT_EQ(host_->poll().size(), 3u);
  // The shell's prompt (the helper's own environment decides which).
  ASSERT_TRUE(spinUntil([&] { return screen(*sessions_[0]).find_first_of("$#") != std::string::npos; }))
      << screen(*sessions_[0]);

  // A divider drag reports its ratio on release, a double click asks for one half.
  std::vector<std::pair<std::vector<int>, double>> resized;
  tab_->onResize = [&](const std::vector<int>& path, double ratio) { resized.push_back({path, ratio}); };
  tab_->pointerDown({448, 100}, 1);
  tab_->pointerDragged({600, 100});
  tab_->pointerUp({600, 100});
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].first, std::vector<int>{});
  EXPECT_DOUBLE_EQ(resized[0].second, 590.0 / 876);
  tab_->updateTab(t);
  tab_->pointerDown({700, 296}, 2);
  ASSERT_EQ(resized.size(), 2u);
  EXPECT_EQ(resized[1].first, std::vector<int>{1});
  EXPECT_EQ(resized[1].second, 0.5);
  // A double click through the X server: the click gesture counts its second press, which asks
  // for one half. The window is undecorated, so its coordinates are the tab view's.
  tab_->updateTab(t);
  ASSERT_TRUE(testing::xdotool({"search", "--sync", "--name", "^" + title + "$", "mousemove", "--window", "%1", "700",
                                "296", "click", "--repeat", "2", "--delay", "50", "1"}));
  ASSERT_TRUE(spinUntil([&] { return resized.size() >= 3u; })) << "no double click reached the divider";
  ASSERT_EQ(resized.size(), 3u);
  EXPECT_EQ(resized[2].first, std::vector<int>{1});
  EXPECT_EQ(resized[2].second, 0.5);

  struct Move {
    Uuid source, target;
    Direction4 side;
  };
  std::vector<Move> moved;
  tab_->onMove = [&](const Uuid& s, const Uuid& target, Direction4 d) { moved.push_back({s, target, d}); };
  ASSERT_TRUE(typeKeys(title, {}));
  ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window_)); }));

  // Escape during a pane drag ends it without a move, and the focused terminal view never sees it.
  // (The view does not turn keys into input yet, so what it is given is watched at the widget.)
  std::vector<guint> keys;
  GtkEventController* watch = gtk_event_controller_key_new();
  g_signal_connect(watch, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer keys) -> gboolean {
                     static_cast<std::vector<guint>*>(keys)->push_back(key);
                     return FALSE;
                   }),
                   &keys);
  gtk_widget_add_controller(views_[0]->content(), watch);
  tab_->pointerDown({9, 1}, 1);
  tab_->pointerDragged({600, 580});
  ASSERT_TRUE(tab_->paneDropTarget());
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
  ASSERT_TRUE(focus && (focus == views_[0]->content() || gtk_widget_is_ancestor(focus, views_[0]->content())));
  ASSERT_TRUE(typeKeys(title, {"Escape"}));
  ASSERT_TRUE(spinUntil([&] { return !tab_->hasPaneDrag(); }));
  tab_->pointerUp({600, 580});
  EXPECT_TRUE(moved.empty());
  EXPECT_TRUE(keys.empty());
  // Without a drag the same key goes on to the terminal view.
  ASSERT_TRUE(typeKeys(title, {"Escape"}));
  EXPECT_TRUE(spinUntil([&] { return !keys.empty(); }));
  EXPECT_EQ(keys, std::vector<guint>{GDK_KEY_Escape});

  // A corner drag onto the bottom of C reports the move.
  tab_->pointerDown({9, 1}, 1);
  tab_->pointerDragged({600, 580});
  tab_->pointerUp({600, 580});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].source, ids_[0]);
  EXPECT_EQ(moved[0].target, ids_[2]);
  EXPECT_EQ(moved[0].side, Direction4::down);
}

// The helper's answer to a query of every client or window of its one session, trimmed.
std::string helperAnswer(TerminalSessionHost& host, const std::vector<std::string>& words) {
  HostResult<TerminalSessionHost::RunResult> r = host.run(words);
  if (!r.ok() || r.value->status != 0) return {};
  std::string out = r.value->output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(TabViewWithHelper, APaneShownAtStartStartsItsProgramAtTheGridItIsShownAt) {
  // The program notes the size it starts with, each size change, and a tick every 50 ms: a change
  // that reached it before a tick is noted before that tick.
  const std::string sizes = tmp_ + "/sizes";
  TerminalCommand command = kavro::testing::plainShell();
  command.arguments = {"/bin/sh", "-c",
                       "f='" + sizes + "'; stty size >> \"$f\"; trap 'stty size >> \"$f\"' WINCH; "
                       "while :; do sleep 0.05; echo tick >> \"$f\"; done"};
  ASSERT_NO_FATAL_FAILURE(makeOnePaneWindow(command));
  // Before its window is shown the pane has no room of its own yet: nothing starts.
  EXPECT_EQ(sessions_[0]->phase.get(), TerminalSession::Phase::waiting);
  gtk_window_present(GTK_WINDOW(window_));
  ASSERT_TRUE(spinUntil([&] { return sessions_[0]->phase.get() == TerminalSession::Phase::connected; }));
  std::optional<terminalkit::TerminalGrid> grid = sessions_[0]->surface()->startingGrid();
  ASSERT_TRUE(grid);
  const std::string cells = std::to_string(grid->columns) + " " + std::to_string(grid->rows);
  // The view's grid is not the helper's default that a session starts at without one.
  EXPECT_NE(cells, "100 30");

  // The helper's client and window are at the grid, and the program has gone on ticking since.
  ASSERT_TRUE(spinUntil([&] {
    return helperAnswer(*host_, {"list-clients", "-F", "#{client_width} #{client_height}"}) == cells &&
           helperAnswer(*host_, {"list-windows", "-a", "-F", "#{window_width} #{window_height}"}) == cells;
  }));
  auto ticks = [&] {
    std::string text = readFile(sizes);
    size_t n = 0;
    for (size_t at = text.find("tick"); at != std::string::npos; at = text.find("tick", at + 1)) ++n;
    return n;
  };
  const size_t settled = ticks();
  ASSERT_TRUE(spinUntil([&] { return ticks() >= settled + 2; }));
  std::string noted;
  std::istringstream lines(readFile(sizes));
  for (std::string line; std::getline(lines, line);)
    if (line != "tick") noted += line + "\n";
  // Its one size, never changed: the first is the grid it is shown at (stty says rows first).
  EXPECT_EQ(noted, std::to_string(grid->rows) + " " + std::to_string(grid->columns) + "\n");
}


// Keys typed into a pane that was still waiting for its first layout to attach were dropped.
TEST_F(TabViewWithHelper, KeysTypedBeforeAPanesFirstLayoutReachItsShell) {
  ASSERT_NO_FATAL_FAILURE(makeOnePaneWindow(kavro::testing::plainShell()));
  // The window is not shown yet, so the pane waits for its first layout to attach: the tab left
  // in place of a closed one is there when it was restored hidden and never laid out. A line
  // typed now, as the terminal view gets it from the window; the shell prints "abcd" only when
  // every key of it came, in order.
  ASSERT_EQ(sessions_[0]->phase.get(), TerminalSession::Phase::waiting);
  auto* surface = dynamic_cast<terminalkit::CorvathTerminalSurface*>(sessions_[0]->surface());
  ASSERT_NE(surface, nullptr);
  terminalkit::KeyInput& keys = surface->surfaceView().keys();
  GdkDisplay* display = gtk_widget_get_display(window_);
  for (guint keyval : {GDK_KEY_e, GDK_KEY_c, GDK_KEY_h, GDK_KEY_o, GDK_KEY_space, GDK_KEY_a, GDK_KEY_b,
                       GDK_KEY_apostrophe, GDK_KEY_apostrophe, GDK_KEY_c, GDK_KEY_d, GDK_KEY_Return}) {
    GdkKeymapKey* found = nullptr;
    int count = 0;
    ASSERT_TRUE(gdk_display_map_keyval(display, keyval, &found, &count) && count > 0) << keyval;
    terminalkit::KeyInput::KeyEvent key;
    key.keyval = keyval;
    key.keycode = found[0].keycode;
    g_free(found);
    keys.keyDown(key);
    keys.keyUp(key);
  }
  ASSERT_EQ(sessions_[0]->phase.get(), TerminalSession::Phase::waiting);
  gtk_window_present(GTK_WINDOW(window_));
  EXPECT_TRUE(spinUntil([&] { return screen(*sessions_[0]).find("\nabcd\n") != std::string::npos; }))
      << "phase " << int(sessions_[0]->phase.get()) << ", screen:\n"
      << screen(*sessions_[0]);
}
// Whether the pane's renderer holds frames now.
bool holdsFrames(TerminalSession& session) {
  auto* surface = dynamic_cast<terminalkit::CorvathTerminalSurface*>(session.surface());
  if (!surface || !surface->surfaceView().state().surface()) return false;
  corvath::app::Surface& core = corvath::app::EmbeddedSurface::from(surface->surfaceView().state().surface())->surface;
  if (!core.draw) return false;
  std::lock_guard<std::mutex> g(core.draw->draw_mutex);
  return core.draw->frames_exist;
}

// Whether the pane has a renderer now (one hidden a while lets it go).
bool hasRenderer(TerminalSession& session) {
  auto* surface = dynamic_cast<terminalkit::CorvathTerminalSurface*>(session.surface());
  if (!surface || !surface->surfaceView().state().surface()) return false;
  const corvath::app::Surface& core = corvath::app::EmbeddedSurface::from(surface->surfaceView().state().surface())->surface;
  return core.renderer_thread != nullptr || core.retiring_renderer != nullptr;
}

// A tab that is hidden lets its frames go, and shown again makes them anew over the same screen.
TEST_F(TabViewWithHelper, ATabHiddenAndShownAgainLetsItsFramesGoMeanwhileAndShowsTheSamePicture) {
  TerminalCommand command = kavro::testing::plainShell();
  command.arguments = {"/bin/sh", "-c", "printf '\\033[41m red \\033[0m \\033[1;32mhidden and shown\\033[0m'; exec sleep 1000"};
  for (int i = 0; i < 2; ++i) {
    ids_.push_back(Uuid::random());
    sessions_.push_back(std::make_shared<TerminalSession>(
        i == 0 ? command : kavro::testing::plainShell(), ids_.back(), tmp_, host_, defaults_,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); }));
    views_.push_back(std::make_unique<PaneView>(sessions_.back()));
    ASSERT_TRUE(views_.back()->content()) << "the terminal core did not start";
  }
  std::vector<std::unique_ptr<TabView>> tabs;
  for (int i = 0; i < 2; ++i) {
    TerminalTabList::Tab t;
    t.id = Uuid::random();
    t.layout = tabs::Layout::leaf({ids_[size_t(i)], i + 1});
    t.focused = ids_[size_t(i)];
    tabs.push_back(std::make_unique<TabView>(t));
    tabs.back()->addPane(views_[size_t(i)].get(), ids_[size_t(i)]);
    tabs.back()->updateTab(t);
  }
  window_ = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 700, 450);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_child(GTK_WINDOW(window_), tabs[0]->widget());
  gtk_window_present(GTK_WINDOW(window_));
  ASSERT_TRUE(spinUntil([&] {
    return screen(*sessions_[0]).find("hidden and shown") != std::string::npos && holdsFrames(*sessions_[0]);
  })) << "the pane shows " << screen(*sessions_[0]);
  const std::string before = screen(*sessions_[0]);
  // The other tab takes the window: the first lets its frames go, and a while later its renderer
  // and GL context.
  gtk_window_set_child(GTK_WINDOW(window_), tabs[1]->widget());
  EXPECT_TRUE(spinUntil([&] { return !holdsFrames(*sessions_[0]); })) << "the hidden tab still holds its frames";
  EXPECT_TRUE(spinUntil([&] { return !hasRenderer(*sessions_[0]); })) << "the hidden tab kept its renderer";

  // Shown again, it makes frames anew over the same screen.
  gtk_window_set_child(GTK_WINDOW(window_), tabs[0]->widget());
  EXPECT_TRUE(spinUntil([&] { return holdsFrames(*sessions_[0]); })) << "the tab shown again made no frames";
  EXPECT_EQ(screen(*sessions_[0]), before);
  gtk_window_set_child(GTK_WINDOW(window_), nullptr);
  tabs.clear();
}

// Tabs and panes that were shown and then closed must leave nothing behind that nothing reaches:
// each round shows a tab of three panes in the window, closes one pane, then the whole tab, and
// the leak checker then looks at the whole process while the test still runs.
TEST_F(TabViewWithHelper, TabsAndPanesOpenedAndClosedLeaveNothingUnreachable) {
#ifndef KAVRO_HAS_LEAK_CHECKER
  GTEST_SKIP() << "the leak checker (a sanitised build)";
#else
  window_ = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 500);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_present(GTK_WINDOW(window_));
  auto makeSession = [&] {
    ids_.push_back(Uuid::random());
    sessions_.push_back(std::make_shared<TerminalSession>(
        kavro::testing::plainShell(), ids_.back(), tmp_, host_, defaults_,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); }));
    views_.push_back(std::make_unique<PaneView>(sessions_.back()));
    ASSERT_TRUE(views_.back()->content()) << "the terminal core did not start";
  };
  // The test's own look at the helper waits for its answer: no wait of the program's.
  auto helperPanes = [&] {
    platform::ui::testing::MainLoopWatchdog::Excused asking("the test asks the helper for its panes");
    return host_->poll().size();
  };
  auto closeLast = [&] {
    tab_->removePane(views_.back().get());
    sessions_.back()->terminate(false);
    views_.pop_back();
    sessions_.pop_back();
    ids_.pop_back();
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) makeSession();
    using tabs::Layout;
    TerminalTabList::Tab t;
    t.id = Uuid::random();
    t.layout = Layout::split(Direction::right, 0.5, Layout::leaf({ids_[0], 1}),
                             Layout::split(Direction::down, 0.5, Layout::leaf({ids_[1], 2}), Layout::leaf({ids_[2], 3})));
    t.focused = ids_[0];
    tab_ = std::make_unique<TabView>(t);
    for (size_t i = 0; i < 3; ++i) tab_->addPane(views_[i].get(), ids_[i]);
    tab_->updateTab(t);
    gtk_window_set_child(GTK_WINDOW(window_), tab_->widget());
    ASSERT_TRUE(spinUntil([&] {
      for (auto& s : sessions_)
        if (s->phase.get() != TerminalSession::Phase::connected) return false;
      return screen(*sessions_[2]).find_first_of("$#") != std::string::npos;
    })) << "round " << round << ": the third pane shows " << screen(*sessions_[2]);

    // The last pane closes; the tab goes on with two.
    closeLast();
    t.layout = Layout::split(Direction::right, 0.5, Layout::leaf({ids_[0], 1}), Layout::leaf({ids_[1], 2}));
    tab_->updateTab(t);
    ASSERT_TRUE(spinUntil([&] { return helperPanes() == 2; })) << "round " << round;

    // Then the whole tab.
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    while (!sessions_.empty()) closeLast();
    tab_.reset();
    ASSERT_TRUE(spinUntil([&] { return helperPanes() == 0; })) << "round " << round;
  }
  // Work the closing left for the main loop (idle callbacks, frames handed back) runs first.
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  platform::ui::testing::MainLoopWatchdog::Excused checking("the leak checker scans the whole heap");
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker's report is on standard error";
#endif
}

// A window closed while its pane's renderer thread has a finished frame on its way to the main
// loop: the frame's hand-over runs while the pane's widget is still there or not at all, and the
// closing leaves nothing behind that nothing reaches.
TEST_F(TabViewWithHelper, AWindowClosedWithAFrameInFlightRunsNothingOnThePaneAndLeavesNothing) {
#ifndef KAVRO_HAS_LEAK_CHECKER
  GTEST_SKIP() << "the leak checker (a sanitised build)";
#else
  ASSERT_NO_FATAL_FAILURE(makeOnePaneWindow(kavro::testing::plainShell()));
  gtk_window_present(GTK_WINDOW(window_));
  auto* surface = dynamic_cast<terminalkit::CorvathTerminalSurface*>(sessions_[0]->surface());
  ASSERT_NE(surface, nullptr);
  platform::ui::SurfaceWidget& widget = surface->surfaceView().platformView();
  ASSERT_TRUE(spinUntil([&] {
    return screen(*sessions_[0]).find_first_of("$#") != std::string::npos && widget.shownCount() > 0 &&
           !widget.presentPending();
  })) << "the pane shows " << screen(*sessions_[0]) << "; frames shown " << widget.shownCount();

  // The main loop stands still from here: the echo's frame is drawn and finished on the renderer
  // thread, and its hand-over waits in the main loop's queue.
  const uint64_t shown = widget.shownCount();
  const uint64_t finished = widget.copyStats().copies;
  corvath_surface_text(surface->surfaceView().state().surface(), "x", 1);
  {
    platform::ui::testing::MainLoopWatchdog::Excused waiting("the test holds a frame back from the main loop");
    const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (widget.copyStats().copies == finished && g_get_monotonic_time() < until) g_usleep(1000);
  }
  ASSERT_GT(widget.copyStats().copies, finished) << "the renderer finished no frame of the echo within 20 s";
  ASSERT_EQ(widget.shownCount(), shown) << "the frame was shown before the window closed";

  // The window closes as the application closes one: the window, then its tab, then its panes.
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  tab_.reset();
  sessions_[0]->terminate(false);
  views_.clear();
  sessions_.clear();
  ASSERT_TRUE(spinUntil([&] {
    platform::ui::testing::MainLoopWatchdog::Excused asking("the test asks the helper for its panes");
    return host_->poll().empty();
  }));
  // Work the closing left for the main loop (idle callbacks, frames handed back) runs first.
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  platform::ui::testing::MainLoopWatchdog::Excused checking("the leak checker scans the whole heap");
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker's report is on standard error";
#endif
}

// A key binding of the window that closes the very pane whose terminal is handling the key, the
// key typed through the X server: the pane's terminal goes while the key is in its hands, nothing
// of it runs after, and the key reaches no terminal (the other pane's shell never shows it).
TEST_F(TabViewWithHelper, APaneClosedByTheBindingOfItsOwnKeyHandlesItNotAtAll) {
  for (int i = 0; i < 2; ++i) {
    ids_.push_back(Uuid::random());
    sessions_.push_back(std::make_shared<TerminalSession>(
        kavro::testing::plainShell(), ids_.back(), tmp_, host_, defaults_,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); }));
    views_.push_back(std::make_unique<PaneView>(sessions_.back()));
    ASSERT_TRUE(views_.back()->content()) << "the terminal core did not start";
  }
  using tabs::Layout;
  TerminalTabList::Tab t;
  t.id = Uuid::random();
  t.layout = Layout::split(Direction::right, 0.5, Layout::leaf({ids_[0], 1}), Layout::leaf({ids_[1], 2}));
  t.focused = ids_[1];
  tab_ = std::make_unique<TabView>(t);
  for (size_t i = 0; i < 2; ++i) tab_->addPane(views_[i].get(), ids_[i]);
  tab_->updateTab(t);
  const std::string title = "kavro-closing-key-" + std::to_string(getpid());
  window_ = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 500);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_child(GTK_WINDOW(window_), tab_->widget());

  // The window's part, as the terminal window has it: one key controller that hands each key to
  // the focused pane's terminal, and bindings every terminal asks first. Ctrl+Shift+W closes the
  // focused pane; the binding takes the key in one round and leaves it in the other.
  struct ClosingBindings : terminalkit::KeyBindings {
    bool windowKey(const terminalkit::PressedKey& key) override {
      if (key.keyval != GDK_KEY_W && key.keyval != GDK_KEY_w) return false;
      ++asked;
      close();
      return take;
    }
    int asked = 0;
    bool take = true;
    std::function<void()> close;
    platform::ui::WeakSelf<terminalkit::KeyBindings> self{this};
  } bindings;
  for (auto& s : sessions_) s->setKeyBindings(bindings.self.ref());
  auto focusedTerminal = [&]() -> terminalkit::TerminalSurface* {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    for (auto& s : sessions_) {
      GtkWidget* view = s->surface() ? s->surface()->view() : nullptr;
      if (view && focus && (focus == view || gtk_widget_is_ancestor(focus, view))) return s->surface();
    }
    return nullptr;
  };
  platform::ui::Connections connections;
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connections.connect(keys, "key-pressed",
                      [&](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state) -> gboolean {
                        terminalkit::PressedKey key{keyval, keycode, uint32_t(state),
                                                    gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))};
                        terminalkit::TerminalSurface* terminal = focusedTerminal();
                        return terminal && terminal->keyPressed(key);
                      });
  connections.connect(keys, "key-released",
                      [&](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state) {
                        terminalkit::PressedKey key{keyval, keycode, uint32_t(state),
                                                    gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))};
                        if (terminalkit::TerminalSurface* terminal = focusedTerminal()) terminal->keyReleased(key);
                      });
  gtk_widget_add_controller(window_, keys);
  gtk_window_present(GTK_WINDOW(window_));
  ASSERT_TRUE(spinUntil([&] {
    for (auto& s : sessions_)
      if (screen(*s).find_first_of("$#") == std::string::npos) return false;
    return true;
  })) << "the panes show " << screen(*sessions_[0]) << " and " << screen(*sessions_[1]);

  for (bool take : {true, false}) {
    SCOPED_TRACE(take ? "the binding takes the key" : "the binding leaves the key");
    // A second pane beside the first, which the key closes.
    if (sessions_.size() < 2) {
      ids_.push_back(Uuid::random());
      sessions_.push_back(std::make_shared<TerminalSession>(
          kavro::testing::plainShell(), ids_.back(), tmp_, host_, defaults_,
          [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); }));
      sessions_.back()->setKeyBindings(bindings.self.ref());
      views_.push_back(std::make_unique<PaneView>(sessions_.back()));
      ASSERT_TRUE(views_.back()->content()) << "the terminal core did not start";
      tab_->addPane(views_.back().get(), ids_.back());
      t.layout = Layout::split(Direction::right, 0.5, Layout::leaf({ids_[0], 1}), Layout::leaf({ids_[1], 2}));
      t.focused = ids_[1];
      tab_->updateTab(t);
      ASSERT_TRUE(spinUntil([&] { return screen(*sessions_[1]).find_first_of("$#") != std::string::npos; }))
          << screen(*sessions_[1]);
    }
    bindings.take = take;
    bindings.asked = 0;
    bindings.close = [&] {
      tab_->removePane(views_.back().get());
      sessions_.back()->terminate(false);
      views_.pop_back();
      sessions_.pop_back();
      ids_.pop_back();
      t.layout = Layout::leaf({ids_[0], 1});
      t.focused = ids_[0];
      tab_->updateTab(t);
      gtk_widget_grab_focus(sessions_[0]->surface()->view());
    };
    gtk_widget_grab_focus(sessions_[1]->surface()->view());
    ASSERT_TRUE(spinUntil([&] { return focusedTerminal() == sessions_[1]->surface(); }));
    const std::string before = screen(*sessions_[0]);
    ASSERT_TRUE(typeKeys(title, {"ctrl+shift+w"}));
    ASSERT_TRUE(spinUntil([&] { return sessions_.size() == 1; })) << "the key did not close the pane";
    EXPECT_EQ(bindings.asked, 1);
    // A mark typed next reaches the pane that is left, and nothing came before it.
    ASSERT_TRUE(spinUntil([&] { return focusedTerminal() == sessions_[0]->surface(); }));
    ASSERT_TRUE(typeKeys(title, {"m"}));
    ASSERT_TRUE(spinUntil([&] { return screen(*sessions_[0]).find('m') != std::string::npos; }))
        << "the mark did not reach the pane that is left: " << screen(*sessions_[0]);
    // The screen as it was, with the mark at its end (blank ends of lines left out).
    auto trimmed = [](std::string text, bool mark) {
      auto blanks = [&] {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      };
      blanks();
      if (mark && !text.empty() && text.back() == 'm') text.pop_back();
      blanks();
      return text;
    };
    EXPECT_EQ(trimmed(screen(*sessions_[0]), true), trimmed(before, false))
        << "the closing key reached the pane that is left";
    ASSERT_TRUE(typeKeys(title, {"BackSpace"}));
    ASSERT_TRUE(spinUntil([&] { return screen(*sessions_[0]).find('m') == std::string::npos; }));
  }
  gtk_widget_remove_controller(window_, keys);
}

}  // namespace
}  // namespace kavro::window
