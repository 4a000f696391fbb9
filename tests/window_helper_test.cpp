// The whole terminal window as the application makes it: the real tabs controller and window
// controller, each pane a real TerminalKit terminal view of the terminal core, its session in a
// real kavro-vesk on a private socket directory, on a private Xvfb display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/session/session_host.h"
#include "Kavro/session/session_test_util.h"
#include "Kavro/update/update_popup_content.h"
#include "Kavro/window/fake_session.h"
#include "Kavro/window/fake_window.h"
#include "Kavro/window/window_controller.h"
#include "Kavro/window/window_ports.h"
#include "Kavro/window/window_test_util.h"
#include "TerminalKit/corvath_terminal_surface.h"
#include "TerminalKit/terminal_engine.h"
#include "core/app/surface/surface.h"
#include "platform/testing/needs.h"
#include "tests/leak_checker.h"
#include "tests/surface_text_util.h"
#include "platform/ui/main_queue.h"
#include "platform/ui/testing/main_loop_watchdog.h"


namespace kavro::window {
namespace {

using testing::spinUntil;
using testing::TestDisplay;
using Excused = platform::ui::testing::MainLoopWatchdog::Excused;

[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new TestDisplay);

// What the pane's terminal shows, as text.
std::string screen(TerminalSession& session) {
  auto* surface = dynamic_cast<terminalkit::CorvathTerminalSurface*>(session.surface());
  if (!surface || !surface->surfaceView().state().surface()) return {};
  return kavro::testing::surfaceText(surface->surfaceView().state().surface());
}

class WindowWithHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
    char* made = g_dir_make_tmp("kvwindow-XXXXXX", nullptr);
    tmp_ = made;
    g_free(made);
    host_ = std::make_shared<TerminalSessionHost>(VESK_BINARY, tmp_ + "/private");
    Updates::Environment updateEnv;
    updateEnv.popup = std::make_unique<SilentUpdatePopup>();
    updates_ = std::make_unique<Updates>(std::move(updateEnv));
  }
  void TearDown() override {
    tabs_.reset();
    updates_.reset();
    if (!host_) return;
    (void)host_->run({"kill-server"});
    std::string rm = "rm -rf '" + tmp_ + "'";
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << tmp_;
  }

  // The tabs controller with the application's own environment, but for the workspace file (in
  // the test's folder, written at once) and the window's services (no update popup).
  void make() {
    TerminalTabsEnvironment env;
    env.makeWindowController = [this] {
      auto c = std::make_unique<TerminalWindowController>(
          tabs_, WindowControllerServices{&defaults_, &saved_, updates_.get(), [] {}, nullptr});
      controller_ = c.get();
      return c;
    };
    env.makeTabView = [](const TerminalTabList::Tab& tab) { return std::make_unique<TabViewAdapter>(tab); };
    env.makePaneView = [](std::shared_ptr<TerminalSession> s) { return std::make_unique<PaneViewAdapter>(std::move(s)); };
    env.makeSession = [this](const TerminalCommand& command, const Uuid& id, const std::optional<std::string>& wd) {
      auto s = std::make_shared<TerminalSession>(
          command, id, wd, host_, defaults_,
          [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); });
      made_.push_back(s);
      return s;
    };
    env.poll = [host = host_] { return host->pollAnswer(); };
    env.kill = [host = host_](const std::vector<Uuid>& ids) { host->kill(ids); };
    env.inBackground = platform::ui::runInBackgroundThenOnMainQueue;
    env.after = platform::ui::postToMainQueueAfter;
    env.beep = [] {};
    env.log = [](const std::string&) {};
    env.runOnMainQueue = [](std::function<void()> work) { platform::ui::postToMainQueue(std::move(work)); };
    env.localShell = kavro::testing::plainShell;
    env.defaults = &defaults_;
    tabs_ = std::make_shared<TerminalTabs>(std::move(env), TerminalWorkspaceStore(tmp_ + "/workspace.json"), true);
  }

  // The test's own look at the helper waits for its answer: no wait of the program's.
  size_t helperPanes() {
    Excused asking("the test asks the helper for its panes");
    return host_->poll().size();
  }

  // Until every pane of the window is connected and shows its shell's prompt, and the helper
  // lists as many panes.
  ::testing::AssertionResult panesReady(size_t count) {
    std::string last;
    const bool ready = spinUntil([&] {
      size_t panes = 0;
      for (const TerminalTabList::Tab& tab : tabs_->list.tabs)
        for (const tabs::Pane& pane : tab.layout.panes()) {
          ++panes;
          PaneViewPort* view = tabs_->paneView(pane.id);
          if (!view || view->session().phase.get() != TerminalSession::Phase::connected) return false;
          last = screen(view->session());
          if (last.find_first_of("$#") == std::string::npos) return false;
        }
      return panes == count && helperPanes() == count;
    });
    if (ready) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited for " << count << " panes at their prompts; the helper lists "
                                         << helperPanes() << ", the window " << tabs_->list.tabs.size()
                                         << " tabs, a pane last showed \"" << last << "\"";
  }

  std::string tmp_;
  std::shared_ptr<TerminalSessionHost> host_;
  MemoryDefaults defaults_;
  SavedDirectories saved_{defaults_};
  std::unique_ptr<Updates> updates_;
  std::shared_ptr<TerminalTabs> tabs_;
  TerminalWindowController* controller_ = nullptr;
  // Every session the controller made: a closed pane's must be gone, not only unreachable (a
  // pane kept whole, its threads running, is still reachable from their stacks).
  std::vector<std::weak_ptr<TerminalSession>> made_;
};

// Tabs and splits opened in the window, each shown, then closed pane by pane and tab by tab, and
// at last the window: what they held must all be let go, so the leak checker, looking at the
// whole process while the test still runs, finds nothing that nothing reaches.
TEST_F(WindowWithHelper, TabsAndSplitsOpenedAndClosedInTheWindowLeaveNothingUnreachable) {
#ifndef KAVRO_HAS_LEAK_CHECKER
  GTEST_SKIP() << "the leak checker (a sanitised build)";
#else
  make();
  tabs_->openTab(kavro::testing::plainShell(), tmp_);
  tabs_->showWindow();
  ASSERT_NE(controller_, nullptr);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(controller_->window())); }));
  ASSERT_TRUE(panesReady(1));
  const Uuid first = tabs_->list.tabs[0].id;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Three tabs more, each shown as it opens; the second of them split twice, the first split once.
    std::vector<Uuid> opened;
    for (int i = 0; i < 3; ++i) {
      tabs_->openTab(kavro::testing::plainShell(), tmp_);
      opened.push_back(tabs_->list.tabs.back().id);
      ASSERT_TRUE(panesReady(size_t(2 + i)));
    }
    tabs_->selectTab(opened[1]);
    tabs_->splitPane(opened[1], tabs::Direction::right, std::nullopt, tmp_);
    ASSERT_TRUE(panesReady(5));
    tabs_->splitPane(opened[1], tabs::Direction::down, std::nullopt, tmp_);
    ASSERT_TRUE(panesReady(6));
    tabs_->selectTab(opened[0]);
    tabs_->splitPane(opened[0], tabs::Direction::down, std::nullopt, tmp_);
    ASSERT_TRUE(panesReady(7));

    // The split panes close one by one, their tabs staying; then the tabs close, a shown one first.
    tabs_->selectTab(opened[1]);
    tabs_->closeFocusedPane();
    ASSERT_TRUE(panesReady(6));
    std::vector<tabs::Pane> left = tabs_->list.tabWithID(opened[1])->layout.panes();
    ASSERT_EQ(left.size(), 2u);
    tabs_->closePane(left[0].id);
    ASSERT_TRUE(panesReady(5));
    tabs_->closeTabs({opened[1]});
    ASSERT_TRUE(panesReady(4));
    tabs_->closeTabs({opened[0], opened[2]});
    ASSERT_TRUE(panesReady(1));
    ASSERT_EQ(tabs_->list.tabs.size(), 1u);
    EXPECT_EQ(tabs_->list.tabs[0].id, first);
  }

  // The last tab goes with the window; the controller stops as the application's quit does.
  tabs_->closeWindow();
  tabs_->stop(false);
  ASSERT_TRUE(spinUntil([&] { return helperPanes() == 0; })) << "the helper still lists " << helperPanes() << " panes";
  tabs_.reset();
  controller_ = nullptr;
  // Work the closing left for the main loop (idle callbacks, frames handed back) runs first.
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
  size_t kept = 0;
  EXPECT_TRUE(spinUntil([&] {
    kept = size_t(std::count_if(made_.begin(), made_.end(), [](const auto& s) { return !s.expired(); }));
    return kept == 0;
  })) << kept << " of the " << made_.size() << " sessions the window made are still there";
  Excused checking("the leak checker scans the whole heap");
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker's report is on standard error";
#endif
}

// Every symbol the window shows at its start, in its tabs and their overlays, its buttons and the
// spinner of a starting pane is a picture the program holds: GTK loads no SVG library for them,
// which would then stay loaded with the process.
TEST_F(WindowWithHelper, TheWindowShowsItsSymbolsWithoutLoadingTheSvgLibrary) {
  auto loaded = [] {
    std::ifstream maps("/proc/self/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);)
      if (line.find("librsvg") != std::string::npos || line.find("pixbufloader-svg") != std::string::npos)
        found = line;
    return found;
  };
  ASSERT_EQ(loaded(), "") << "loaded before the window was made";
  make();
  tabs_->openTab(kavro::testing::plainShell(), tmp_);
  tabs_->showWindow();
  ASSERT_NE(controller_, nullptr);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(controller_->window())); }));
  ASSERT_TRUE(panesReady(1));
  tabs_->openTab(kavro::testing::plainShell(), tmp_);
  // Copies: the controller replaces its list as it changes it.
  const Uuid pinned = tabs_->list.tabs[0].id, split = tabs_->list.tabs.back().id;
  tabs_->togglePin(pinned);
  tabs_->splitPane(split, tabs::Direction::right, std::nullopt, tmp_);
  ASSERT_TRUE(panesReady(3));
  // Two frames more: what the last change shows is drawn.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(controller_->window()));
  const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
  ASSERT_TRUE(spinUntil([&] {
    gtk_widget_queue_draw(GTK_WIDGET(controller_->window()));
    return gdk_frame_clock_get_frame_counter(clock) >= frame + 2;
  }));
  EXPECT_EQ(loaded(), "");
  tabs_->stop(false);
  ASSERT_TRUE(spinUntil([&] { return helperPanes() == 0; }));
}

}  // namespace
}  // namespace kavro::window
