// The tabs controller with the real session helper and panes in real ptys: the checkpoint's poll,
// a preserving stop whose panes a second start re-attaches, and an ordinary stop that kills them.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/controller/terminal_tabs_fakes.h"
#include "Kavro/session/pty_surface.h"
#include "Kavro/session/session_test_util.h"
#include "platform/ui/main_queue.h"

namespace kavro {
namespace {

using namespace kavro::fakes;
using Phase = TerminalSession::Phase;
using testing::plainShell;

bool mainLoopUntil(const std::function<bool()>& done) {
  gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

class TabsWithHelper : public ::testing::Test {
 protected:
  TabsWithHelper() {
    char* made = g_dir_make_tmp("kvtabs-XXXXXX", nullptr);
    tmp_ = made;
    g_free(made);
    host_ = std::make_shared<TerminalSessionHost>(VESK_BINARY, tmp_ + "/private");
  }
  ~TabsWithHelper() override {
    (void)host_->run({"kill-server"});
    std::string rm = "rm -rf '" + tmp_ + "'";
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << tmp_;
  }

  std::shared_ptr<TerminalTabs> make() {
    TerminalTabsEnvironment env = fakeViewsEnvironment(record_);
    env.makeSession = [this](const TerminalCommand& c, const Uuid& id, const std::optional<std::string>& dir) {
      return std::make_shared<TerminalSession>(c, id, dir, host_, defaults_,
                                               [](const terminalkit::TerminalConfiguration&) {
                                                 return std::make_unique<PtySurface>();
                                               });
    };
    // The host is shared with the asks: one still running when the test ends must not outlive it.
    env.poll = [host = host_] { return host->pollAnswer(); };
    env.kill = [host = host_](const std::vector<Uuid>& ids) { host->kill(ids); };
    // As the application runs them: off the main thread, answered on the main loop.
    env.inBackground = platform::ui::runInBackgroundThenOnMainQueue;
    env.beep = [] {};
    env.log = [](const std::string& line) { ADD_FAILURE() << line; };
    env.runOnMainQueue = [](std::function<void()> work) { platform::ui::postToMainQueue(std::move(work)); };
    env.localShell = plainShell;
    env.defaults = &defaults_;
    return std::make_shared<TerminalTabs>(std::move(env), TerminalWorkspaceStore(tmp_ + "/data/workspace.json"),
                                          false);
  }

  // What a pane view does when it enters the window.
  static TerminalSession& start(TerminalTabs& tabs, const Uuid& pane) {
    TerminalSession& session = tabs.paneView(pane)->session();
    EXPECT_TRUE(session.makeContentView());
    session.attach(false);
    EXPECT_TRUE(mainLoopUntil([&] { return session.phase.get() == Phase::connected; }));
    return session;
  }
  static PtySurface& pty(TerminalSession& s) { return *static_cast<PtySurface*>(s.surface()); }

  std::string tmp_;
  std::shared_ptr<TerminalSessionHost> host_;
  Record record_;
  MemoryDefaults defaults_;
};

TEST_F(TabsWithHelper, PanesOutliveAPreservingStopAndEndWithAnOrdinaryOne) {
  // A directory name that a shell or the helper's format language would read as syntax.
  std::string directory = tmp_ + "/a b 'c' \"d\" #{e} $(f)";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);

  auto first = make();
  first->openTab(plainShell(), directory);
  Uuid pane = first->list.tabs[0].focused;
  TerminalSession& session = start(*first, pane);
  ASSERT_TRUE(host_->typeLine(pane, "echo marker-$((6*7)) && pwd"));
  ASSERT_TRUE(mainLoopUntil([&] { return pty(session).output().find("marker-42") != std::string::npos; }));

  first->checkpoint();
  EXPECT_TRUE(mainLoopUntil([&] { return session.workingDirectory.get() == directory; }));
  ASSERT_TRUE(first->lastSaved());
  EXPECT_EQ(first->lastSaved()->sessions.at(pane).workingDirectory, directory);

  first->stop(true);
  EXPECT_EQ(host_->poll().count(pane), 1u) << "a preserving stop keeps the helper session";

  // The next start finds the pane's program still running and attaches to it again.
  auto second = make();
  ASSERT_TRUE(second->restore());
  ASSERT_EQ(second->list.tabs.size(), 1u);
  TerminalSession& again = start(*second, pane);
  ASSERT_TRUE(mainLoopUntil([&] { return pty(again).output().find("marker-42") != std::string::npos; }))
      << pty(again).output();

  second->stop(false);
  EXPECT_TRUE(mainLoopUntil([&] { return host_->poll().count(pane) == 0; }));
  EXPECT_TRUE(readWorkspaceFile(tmp_ + "/data/workspace.json").workspace->list.tabs.empty());
}

TEST_F(TabsWithHelper, ARestoredPaneWhoseSessionIsGoneStartsAnewInItsDirectory) {
  std::string directory = tmp_ + "/it's $(x) #{y}";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  auto first = make();
  first->openTab(plainShell(), directory);
  first->togglePin(first->list.tabs[0].id);
  Uuid pane = first->list.tabs[0].focused;
  start(*first, pane);
  first->stop(false);
  ASSERT_TRUE(mainLoopUntil([&] { return host_->poll().count(pane) == 0; }));

  auto second = make();
  ASSERT_TRUE(second->restore());
  TerminalSession& session = start(*second, pane);
  bool refreshed = false;
  session.refreshWorkingDirectory([&] { refreshed = true; });
  ASSERT_TRUE(mainLoopUntil([&] { return refreshed; }));
  EXPECT_EQ(session.workingDirectory.get(), directory);
  second->stop(false);
}

}  // namespace
}  // namespace kavro
