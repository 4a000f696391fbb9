#include "Kavro/controller/terminal_tabs.h"

#include "Kavro/controller/terminal_tabs_fakes.h"
#include "Kavro/session/pty_surface.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Kavro/support/ordered_work.h"

namespace kavro {
namespace {

using namespace kavro::fakes;
using Phase = TerminalSession::Phase;
using State = TerminalSessionHost::State;

// Counts the files written; fails every save while `failing` is set, and holds every sync to the
// disk while `hold` says so, as a hung disk does.
class CountingFiles : public WorkspaceFiles {
 public:
  int open(const std::string& path, int flags, mode_t mode) override {
    if (failing) {
      errno = ENOSPC;
      return -1;
    }
    ++writes;
    return WorkspaceFiles::open(path, flags, mode);
  }
  int fsync(int fd) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !holding_; });
    return WorkspaceFiles::fsync(fd);
  }
  void hold(bool holding) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = holding;
    }
    changed_.notify_all();
  }
  std::atomic<int> writes{0};
  std::atomic<bool> failing{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
};

class TabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("terminal-tabs-XXXXXX", nullptr);
    dir_ = made;
    g_free(made);
    tabs_ = make();
  }
  void TearDown() override {
    tabs_.reset();
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    ASSERT_FALSE(error) << error.message();
  }

  std::shared_ptr<TerminalTabs> make() {
    TerminalTabsEnvironment env = fakeViewsEnvironment(record_);
    env.makeSession = [this](const TerminalCommand& command, const Uuid& id, const std::optional<std::string>& dir) {
      auto s = withSurfaces_ ? std::make_shared<TerminalSession>(
                                   command, id, dir, nullptr, defaults_,
                                   [](const terminalkit::TerminalConfiguration&) { return std::make_unique<PtySurface>(); })
                             : idleSession(command, id, dir, defaults_);
      made_.push_back(s);
      return s;
    };
    env.poll = [this] {
      ++polls_;
      TerminalSessionHost::PollAnswer answer(polled_);
      answer.answered = !unanswered_;
      return answer;
    };
    if (deferring_) {
      env.inBackground = [this](std::function<void()> work, std::function<void()> done) {
        background_.emplace_back(std::move(work), std::move(done));
      };
      env.after = [this](unsigned, std::function<void()> work) { after_.push_back(std::move(work)); };
      env.now = [this] { return clock_; };
      env.abandonHelperRuns = [this] { ++abandoned_; };
    }
    env.kill = [this](const std::vector<Uuid>& ids) {
      ++kills_;
      killed_.insert(killed_.end(), ids.begin(), ids.end());
      for (auto& s : made_) phasesAtKill_.push_back(s->phase.get());
    };
    env.sessionNames = [this] { return sessionNames_; };
    env.killSessionsNamed = [this](const std::vector<std::string>& names) {
      killedNames_.insert(killedNames_.end(), names.begin(), names.end());
    };
    env.processEndsAfterStop = processEnds_;
    env.beep = [this] { ++beeps_; };
    env.log = [this](const std::string& line) { logged_.push_back(line); };
    env.runOnMainQueue = [this](std::function<void()> work) { queued_.push_back(std::move(work)); };
    env.localShell = [] { return TerminalCommand::local("/bin/sh", {}); };
    if (deferWrites_) {
      env.writeInOrder = [this](std::function<std::optional<WorkspaceSaveError>()> write,
                                std::function<void(std::optional<WorkspaceSaveError>)> done) {
        writes_.emplace_back(std::move(write), std::move(done));
      };
      env.finishWrites = [this](unsigned milliseconds) {
        finishLimits_.push_back(milliseconds);
        runWrites();
        return true;
      };
    }
    env.defaults = &defaults_;
    if (adjust_) adjust_(env);
    return std::make_shared<TerminalTabs>(std::move(env), TerminalWorkspaceStore(path(), &files_), true);
  }

  std::string path() const { return dir_ + "/data/workspace.json"; }
  // Runs the writes asked so far in their order, each one's outcome told after it.
  void runWrites() {
    while (!writes_.empty()) {
      auto [write, done] = std::move(writes_.front());
      writes_.erase(writes_.begin());
      done(write());
    }
  }
  std::optional<TerminalWorkspace> saved() const { return readWorkspaceFile(path()).workspace; }
  void drainQueue() {
    while (!queued_.empty()) {
      auto work = std::move(queued_.front());
      queued_.erase(queued_.begin());
      work();
    }
  }
  TerminalSession& session(const Uuid& pane) { return tabs_->paneView(pane)->session(); }
  const TerminalTabList::Tab& selected() { return *tabs_->list.tabWithID(*tabs_->list.selectedID); }
  // Opens `n` tabs and connects every session, as attaching them would.
  std::vector<Uuid> openTabs(int n) {
    std::vector<Uuid> ids;
    for (int i = 0; i < n; ++i) {
      tabs_->openTab(TerminalCommand::local("/bin/sh", {}), "/tmp");
      ids.push_back(*tabs_->list.selectedID);
    }
    for (auto& s : made_) s->phase.set(Phase::connected);
    return ids;
  }

  std::string dir_;
  Record record_;
  MemoryDefaults defaults_;
  CountingFiles files_;
  std::vector<std::shared_ptr<TerminalSession>> made_;
  std::map<Uuid, State> polled_;
  std::vector<Uuid> killed_;
  int kills_ = 0;
  // Each session's phase at each kill.
  std::vector<Phase> phasesAtKill_;
  std::optional<std::vector<std::string>> sessionNames_;
  std::vector<std::string> killedNames_;
  bool processEnds_ = false;
  std::vector<std::string> logged_;
  std::vector<std::function<void()>> queued_;
  int polls_ = 0, beeps_ = 0;
  bool withSurfaces_ = false;
  // Writes of the workspace file kept for later, as the application's writing thread has them.
  bool deferWrites_ = false;
  std::vector<std::pair<std::function<std::optional<WorkspaceSaveError>()>,
                        std::function<void(std::optional<WorkspaceSaveError>)>>>
      writes_;
  std::vector<unsigned> finishLimits_;
  // A last change to the environment before the controller is made.
  std::function<void(TerminalTabsEnvironment&)> adjust_;
  // What the deferring environment (TabsWithAStalledHelperTest) keeps for later.
  bool deferring_ = false, unanswered_ = false;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> background_;
  std::vector<std::function<void()>> after_;
  int64_t clock_ = 1'000'000'000;
  int abandoned_ = 0;
  std::shared_ptr<TerminalTabs> tabs_;
};

// The helper's requests run in the background and answer later; the clock is the test's.
class TabsWithAStalledHelperTest : public TabsTest {
 protected:
  void SetUp() override {
    TabsTest::SetUp();
    tabs_ = makeDeferring();
  }
  std::shared_ptr<TerminalTabs> makeDeferring() {
    deferring_ = true;
    return make();
  }
  // Runs the background work asked for so far, and its answers.
  void answer() {
    auto pending = std::move(background_);
    background_.clear();
    for (auto& [work, done] : pending) {
      work();
      done();
    }
  }
  std::vector<bool> answering() {
    std::vector<bool> out;
    for (auto& s : made_) out.push_back(s->helperAnswering.get());
    return out;
  }
};

TEST_F(TabsWithAStalledHelperTest, AnOverduePollMarksEveryPaneUntilTheHelperAnswersAgain) {
  openTabs(2);
  Uuid pane = selected().focused;
  polled_[pane] = State{false, std::nullopt, "/srv", "vim"};
  tabs_->checkpoint();
  EXPECT_EQ(polls_, 0) << "asked off the main thread";
  ASSERT_EQ(background_.size(), 1u);
  // Due again before the first answered: no second poll, and not overdue yet.
  clock_ += 1'000'000;
  tabs_->checkpoint();
  EXPECT_EQ(background_.size(), 1u);
  EXPECT_EQ(answering(), (std::vector<bool>{true, true}));
  // Overdue: every pane says so, and so does a pane made meanwhile.
  clock_ += 1'000'000;
  tabs_->checkpoint();
  EXPECT_EQ(background_.size(), 1u);
  EXPECT_FALSE(tabs_->helperAnswering());
  openTabs(1);
  EXPECT_EQ(answering(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(std::count(logged_.begin(), logged_.end(), TerminalSession::kHelperNotAnsweringText), 1);
  // The answer comes: the panes recover by themselves and take it.
  answer();
  EXPECT_EQ(polls_, 1);
  EXPECT_EQ(answering(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(session(pane).foregroundCommand.get(), "vim");
  EXPECT_EQ(session(pane).workingDirectory.get(), "/srv");
  // A poll the helper answered only by being killed after the run timeout marks them at once.
  unanswered_ = true;
  tabs_->checkpoint();
  answer();
  EXPECT_EQ(answering(), (std::vector<bool>{false, false, false}));
  unanswered_ = false;
  tabs_->checkpoint();
  answer();
  EXPECT_EQ(answering(), (std::vector<bool>{true, true, true}));
}

TEST_F(TabsWithAStalledHelperTest, AQuitWaitsForTheSessionsEndABoundedTimeAndNotAtAllForAHelperThatDoesNotAnswer) {
  // Answering: the sessions end in the background; the quit goes on once they did.
  openTabs(2);
  int quits = 0;
  tabs_->endSessionsForQuit(false, [&] { ++quits; });
  EXPECT_EQ(kills_, 0);
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(after_.size(), 1u);
  answer();
  EXPECT_EQ(kills_, 1);
  EXPECT_EQ(killed_.size(), 2u);
  EXPECT_EQ(quits, 1);
  after_.front()();  // the wait's end comes too, and changes nothing
  EXPECT_EQ(quits, 1);
  tabs_->stop(false);
  EXPECT_EQ(kills_, 1) << "the stop ends nothing twice";

  // A helper that takes longer: the wait's end goes on with the quit, and the stop abandons
  // what the helper was asked.
  processEnds_ = true;
  made_.clear();
  after_.clear();
  tabs_ = makeDeferring();
  openTabs(1);
  quits = 0;
  tabs_->endSessionsForQuit(false, [&] { ++quits; });
  ASSERT_EQ(after_.size(), 1u);
  after_.front()();
  EXPECT_EQ(quits, 1);
  tabs_->stop(false);
  EXPECT_EQ(abandoned_, 1);
  EXPECT_EQ(kills_, 1);

  // A helper known not to answer: nothing is asked of it, the sessions are left to it.
  made_.clear();
  after_.clear();
  background_.clear();
  tabs_ = makeDeferring();
  openTabs(1);
  tabs_->checkpoint();
  clock_ += 2'000'000;
  tabs_->checkpoint();
  ASSERT_FALSE(tabs_->helperAnswering());
  quits = 0;
  tabs_->endSessionsForQuit(false, [&] { ++quits; });
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(background_.size(), 1u) << "only the poll";
  tabs_->stop(false);
  EXPECT_EQ(background_.size(), 1u) << "the stop asks nothing either";
}

TEST_F(TabsTest, StartingWithNothingSavedOpensOneShellTabAndFocusesIt) {
  tabs_->showWindow();
  ASSERT_EQ(tabs_->list.tabs.size(), 1u);
  EXPECT_EQ(tabs_->openPaneCount(), 1u);
  EXPECT_GE(record_.presented, 1);
  EXPECT_EQ(static_cast<FakePane*>(tabs_->paneView(selected().focused))->focused, 1);
  // One structural change, one write.
  EXPECT_EQ(files_.writes, 1);
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->list, tabs_->list);
}

TEST_F(TabsTest, TheTabLimitBeepsAndChangesNothing) {
  openTabs(static_cast<int>(TerminalTabList::kMaxTabs));
  int writes = files_.writes;
  TerminalTabList before = tabs_->list;
  tabs_->openTab(TerminalCommand::local("/bin/sh", {}), std::nullopt);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(tabs_->list, before);
  EXPECT_EQ(files_.writes, writes);
}

// The app's sessions had no beeper, so a clear the helper refused was silent.
TEST_F(TabsTest, EverySessionBeepsThroughTheEnvironment) {
  std::vector<Uuid> ids = openTabs(2);
  for (const Uuid& tab : ids) {
    TerminalSession& s = session(tabs_->list.tabWithID(tab)->focused);
    ASSERT_NE(s.beeper, nullptr);
    s.beeper->beep();
  }
  EXPECT_EQ(beeps_, 2);
}

// The window's tab bar selects and reorders tabs only through the controller, which then shows the
// view, gives the window its items and saves.
TEST_F(TabsTest, SelectingAndMovingATabShowItAndSave) {
  std::vector<Uuid> t = openTabs(3);
  size_t displays = record_.items.size();
  tabs_->selectTab(t[0]);
  EXPECT_EQ(tabs_->list.selectedID, t[0]);
  EXPECT_EQ(tabs_->controller()->selectedView(), tabs_->tabView(t[0]));
  EXPECT_EQ(record_.items.size(), displays + 1);
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->list.selectedID, t[0]);

  tabs_->moveTab(t[0], 2);
  std::vector<Uuid> order;
  for (const TerminalTabList::Tab& tab : tabs_->list.tabs) order.push_back(tab.id);
  EXPECT_EQ(order, (std::vector<Uuid>{t[1], t[2], t[0]}));
  ASSERT_EQ(record_.items.size(), displays + 2);
  ASSERT_EQ(record_.items.back().size(), 3u);
  EXPECT_EQ(record_.items.back()[2].id, t[0]);
  EXPECT_EQ(saved()->list, tabs_->list);

  // An index past the end puts the tab last; an unknown tab changes nothing.
  tabs_->moveTab(t[1], 99);
  EXPECT_EQ(tabs_->list.tabs.back().id, t[1]);
  TerminalTabList before = tabs_->list;
  tabs_->moveTab(Uuid::random(), 0);
  EXPECT_EQ(tabs_->list, before);
}

TEST_F(TabsTest, ClosingTabsSparesPinnedOnesAndMovesTheSelection) {
  std::vector<Uuid> t = openTabs(4);
  Uuid pane0 = tabs_->list.tabWithID(t[0])->focused;
  tabs_->togglePin(t[0]);
  tabs_->closeTabs({t[0]});
  EXPECT_TRUE(tabs_->list.tabWithID(t[0]));
  EXPECT_EQ(session(pane0).phase.get(), Phase::connected);

  tabs_->selectTab(t[1]);
  tabs_->closeTabs({t[1]});
  EXPECT_EQ(tabs_->list.selectedID, t[2]);  // the one to its right
  tabs_->closeTabs({t[3]});
  EXPECT_EQ(tabs_->list.selectedID, t[2]);
  tabs_->closeTabs({t[2]});
  EXPECT_EQ(tabs_->list.selectedID, t[0]);  // the last: to its left
  EXPECT_EQ(made_[1]->phase.get(), Phase::ended);
  EXPECT_EQ(tabs_->openTabCount(), 1u);

  tabs_->togglePin(t[0]);
  tabs_->closeTabs({t[0]});
  EXPECT_TRUE(tabs_->list.tabs.empty());
  EXPECT_EQ(record_.windowsClosed, 1);
  EXPECT_EQ(saved(), TerminalWorkspace{});
  EXPECT_FALSE(tabs_->closedWorkspace());
}

TEST_F(TabsTest, CloseOtherTabsKeepsTheChosenAndPinnedTabs) {
  std::vector<Uuid> t = openTabs(5);
  tabs_->togglePin(t[0]);
  tabs_->togglePin(t[3]);
  tabs_->closeOtherTabs(t[2]);
  ASSERT_EQ(tabs_->list.tabs.size(), 3u);
  EXPECT_EQ(tabs_->list.selectedID, t[2]);
  EXPECT_TRUE(tabs_->list.tabWithID(t[0]) && tabs_->list.tabWithID(t[3]));
}

TEST_F(TabsTest, SelectionAndRenaming) {
  std::vector<Uuid> t = openTabs(3);
  tabs_->selectTabNumber(9);
  EXPECT_EQ(tabs_->list.selectedID, t[2]);
  tabs_->selectTabNumber(5);
  EXPECT_EQ(tabs_->list.selectedID, t[2]);
  tabs_->selectNeighborTab(1);
  EXPECT_EQ(tabs_->list.selectedID, t[0]);

  tabs_->renameTab(t[0], "  build \n");
  EXPECT_EQ(tabs_->titleOfTab(t[0]), "build");
  tabs_->renameTab(t[0], std::string(TerminalTabList::kMaxTitleBytes + 1, 'x'));
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(tabs_->titleOfTab(t[0]), "build");
  EXPECT_EQ(saved()->list.tabs[0].customTitle, "build");
  tabs_->renameTab(t[0], "   ");
  EXPECT_EQ(tabs_->titleOfTab(t[0]), "sh");
}

TEST_F(TabsTest, SplitsCheckTheRoomAndInheritTheCommandAndDirectory) {
  openTabs(1);
  record_.contentRect = {0, 0, 300, 168};
  Uuid tab = selected().id, first = selected().focused;
  tabs_->splitPane(tab, tabs::Direction::right, std::nullopt, std::nullopt);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(selected().layout.panes().size(), 1u);

  session(first).workingDirectory.set("/srv/a b");
  tabs_->splitPane(tab, tabs::Direction::down, std::nullopt, std::nullopt);
  ASSERT_EQ(selected().layout.panes().size(), 2u);
  Uuid second = selected().focused;
  EXPECT_EQ(selected().layout.panes()[1].slot, 2);
  EXPECT_EQ(session(second).command, session(first).command);
  EXPECT_EQ(session(second).workingDirectory.get(), "/srv/a b");
  EXPECT_EQ(saved()->sessions.size(), 2u);
  // No room for a third pane.
  tabs_->splitPane(tab, tabs::Direction::down, std::nullopt, std::nullopt);
  EXPECT_EQ(beeps_, 2);
}

// The controller read an id passed by reference into its own list after it had replaced that list (a heap-use-after-free).
TEST_F(TabsTest, IdsThatAreReferencesIntoTheControllersOwnListStayTheCallersThroughEveryChange) {
  openTabs(2);
  const Uuid first = tabs_->list.tabs[0].id, second = tabs_->list.tabs[1].id;
  // The split replaces the list while it still has the tab to split and to select.
  tabs_->splitPane(tabs_->list.tabs.back().id, tabs::Direction::right, std::nullopt, std::nullopt);
  tabs_->splitPane(tabs_->list.tabs.back().id, tabs::Direction::down, std::nullopt, std::nullopt);
  ASSERT_EQ(tabs_->list.tabWithID(second)->layout.panes().size(), 3u);
  EXPECT_EQ(tabs_->list.tabWithID(first)->layout.panes().size(), 1u);
  EXPECT_EQ(tabs_->list.selectedID, second);
  EXPECT_EQ(tabs_->openPaneCount(), 4u);
  tabs_->togglePin(tabs_->list.tabs.back().id);
  EXPECT_TRUE(tabs_->list.tabWithID(second)->isPinned);
  tabs_->renameTab(tabs_->list.tabs.back().id, "logs");
  EXPECT_EQ(tabs_->list.tabWithID(second)->customTitle, "logs");
  // Closing the zoomed, focused pane by the tab's own focused id: the close moves the focus on
  // and must still know which pane it closed, so the zoom ends with it.
  tabs_->toggleZoom();
  const Uuid zoomed = selected().focused;
  ASSERT_EQ(selected().zoomed, zoomed);
  tabs_->closePane(selected().focused);
  EXPECT_FALSE(selected().layout.containsPane(zoomed));
  EXPECT_EQ(selected().zoomed, std::nullopt);
  EXPECT_TRUE(tabs_->list.isValid());
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->list, tabs_->list);
  // A move rearranges the very element the id lies in.
  tabs_->moveTab(tabs_->list.tabs.back().id, 0);
  EXPECT_EQ(tabs_->list.tabs[0].id, second);
  tabs_->selectTab(tabs_->list.tabs.back().id);
  EXPECT_EQ(tabs_->list.selectedID, first);
  tabs_->closeOtherTabs(tabs_->list.tabs.back().id);  // the pinned one stays
  ASSERT_EQ(tabs_->list.tabs.size(), 2u);
  tabs_->togglePin(tabs_->list.tabs.front().id);
  tabs_->closeOtherTabs(tabs_->list.tabs.back().id);
  ASSERT_EQ(tabs_->list.tabs.size(), 1u);
  EXPECT_EQ(tabs_->list.tabs[0].id, first);
  tabs_->openTabLike(tabs_->list.tabs.back().id);
  EXPECT_EQ(tabs_->list.tabs.size(), 2u);
  tabs_->closeTabs({tabs_->list.tabs.front().id, tabs_->list.tabs.back().id});
  EXPECT_TRUE(tabs_->list.tabs.empty());
}

TEST_F(TabsTest, EndedProgramsCloseTheirPanesButNotFailedOnesOrAPinnedTabsLastPane) {
  openTabs(1);
  Uuid tab = selected().id;
  tabs_->splitPane(tab, tabs::Direction::right, std::nullopt, std::nullopt);
  tabs_->splitPane(tab, tabs::Direction::right, std::nullopt, std::nullopt);
  std::vector<tabs::Pane> panes = selected().layout.panes();
  ASSERT_EQ(panes.size(), 3u);
  for (auto& s : made_) s->phase.set(Phase::connected);

  // The middle pane's program exits; the close follows from the main queue, not inside the session.
  session(panes[1].id).phase.set(Phase::ended);
  session(panes[1].id).onEnded();
  EXPECT_EQ(selected().layout.panes().size(), 3u);
  drainQueue();
  EXPECT_EQ(selected().layout.panes().size(), 2u);
  EXPECT_FALSE(selected().layout.containsPane(panes[1].id));
  // A run that never started fails when its helper pane is reported gone, and its pane stays.
  polled_[panes[2].id] = State{true, 1, std::nullopt, std::nullopt};
  tabs_->checkpoint();
  drainQueue();
  EXPECT_EQ(session(panes[2].id).phase.get(), Phase::failed);
  tabs_->sessionDidEnd(panes[2].id);
  EXPECT_EQ(selected().layout.panes().size(), 2u);

  tabs_->closePane(panes[2].id);
  tabs_->togglePin(tab);
  session(panes[0].id).phase.set(Phase::ended);
  tabs_->sessionDidEnd(panes[0].id);
  EXPECT_EQ(tabs_->list.tabs.size(), 1u);
  tabs_->togglePin(tab);
  tabs_->sessionDidEnd(panes[0].id);
  EXPECT_TRUE(tabs_->list.tabs.empty());
}

TEST_F(TabsTest, ClosingAFocusedPaneFocusesItsNeighbourInsideTheSplit) {
  openTabs(1);
  Uuid tab = selected().id;
  tabs_->splitPane(tab, tabs::Direction::right, std::nullopt, std::nullopt);
  std::vector<tabs::Pane> panes = selected().layout.panes();
  tabs_->splitPane(tab, tabs::Direction::down, std::nullopt, std::nullopt);  // splits the second
  tabs_->selectAdjacentPane(1);  // wraps to the first
  ASSERT_EQ(selected().focused, panes[0].id);
  tabs_->closeFocusedPane();
  EXPECT_EQ(selected().focused, panes[1].id);  // the first pane of the other subtree
}

TEST_F(TabsTest, FocusFollowsTheResponderExceptInsideAStructuralChange) {
  openTabs(1);
  Uuid tab = selected().id;
  tabs_->splitPane(tab, tabs::Direction::right, std::nullopt, std::nullopt);
  std::vector<tabs::Pane> panes = selected().layout.panes();
  PaneViewPort* first = tabs_->paneView(panes[0].id);
  int focusCalls = static_cast<FakePane*>(first)->focused;
  tabs_->focusDidChange(first);
  EXPECT_EQ(selected().focused, panes[0].id);
  EXPECT_EQ(static_cast<FakePane*>(first)->focused, focusCalls);  // not moved again
  tabs_->focusDidChange(nullptr);
  EXPECT_EQ(selected().focused, panes[0].id);

  int writes = files_.writes;
  tabs_->selectPaneToward(tabs::Direction4::left);  // already leftmost
  EXPECT_EQ(files_.writes, writes);
}

// Every change of the tabs wrote the workspace file and synced it to the disk on the main thread.
TEST_F(TabsTest, SavesAreWrittenOffTheMainThreadInOrderAndTheStopWritesItsOwnLastAfterThem) {
  deferWrites_ = true;
  tabs_ = make();
  openTabs(2);
  tabs_->renameTab(selected().id, "second");
  EXPECT_FALSE(saved()) << "written as the tabs changed";
  ASSERT_GE(writes_.size(), 2u);
  runWrites();
  ASSERT_TRUE(saved());
  ASSERT_EQ(saved()->list.tabs.size(), 2u);
  EXPECT_EQ(saved()->list.tabs[1].customTitle, "second");
  // What was saved last is not asked again.
  tabs_->checkpoint();
  EXPECT_TRUE(writes_.empty());

  // A write that fails is told once it is done: logged, and the next save tries again.
  files_.failing = true;
  tabs_->renameTab(selected().id, "third");
  EXPECT_TRUE(logged_.empty());
  runWrites();
  EXPECT_EQ(logged_, std::vector<std::string>{"Could not save terminal workspace: No space left on device"});
  files_.failing = false;
  tabs_->checkpoint();
  runWrites();
  EXPECT_EQ(saved()->list.tabs[1].customTitle, "third");

  // The stop: its own save goes behind the write still waiting (no tab is pinned, so it keeps
  // none), and both are given a bounded time.
  tabs_->renameTab(selected().id, "fourth");
  ASSERT_EQ(writes_.size(), 1u);
  tabs_->stop(false);
  EXPECT_EQ(finishLimits_, std::vector<unsigned>{TerminalTabs::kQuitWriteWaitMilliseconds});
  EXPECT_TRUE(writes_.empty());
  ASSERT_TRUE(saved());
  EXPECT_TRUE(saved()->list.tabs.empty());
}

// The stop waited on the main thread for every write, however long a hung disk held one, then
// wrote its own last save there too.
TEST_F(TabsTest, AStopGivesTheWritesABoundedTimeAndItsLastSaveLandsBehindThem) {
  // As the application has it: the writes in order on a thread of their own.
  auto work = std::make_unique<OrderedWork>();
  adjust_ = [&](TerminalTabsEnvironment& env) {
    env.writeInOrder = [&](std::function<std::optional<WorkspaceSaveError>()> write,
                           std::function<void(std::optional<WorkspaceSaveError>)>) {
      work->post([write = std::move(write)] { (void)write(); });
    };
    env.finishWrites = [&](unsigned milliseconds) { return work->finishWithin(std::chrono::milliseconds(milliseconds)); };
  };
  // Whatever fails below, the disk answers before the writing thread is waited for.
  struct Release {
    CountingFiles& files;
    ~Release() { files.hold(false); }
  } release{files_};

  for (bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "the disk hangs" : "the disk is fine");
    made_.clear();
    logged_.clear();
    tabs_ = make();
    std::vector<Uuid> t = openTabs(2);
    tabs_->togglePin(t[0]);
    ASSERT_TRUE(work->finishWithin(std::chrono::seconds(30)));
    ASSERT_TRUE(saved());
    ASSERT_EQ(saved()->list.tabs.size(), 2u);
    files_.hold(hangs);
    tabs_->renameTab(t[1], "renamed");  // held in its sync when the disk hangs
    const auto began = std::chrono::steady_clock::now();
    tabs_->stop(false);
    const auto took = std::chrono::steady_clock::now() - began;
    if (!hangs) {
      // Fine: the stop returns with its last save, the pinned tab alone, in the file.
      EXPECT_TRUE(logged_.empty());
      ASSERT_TRUE(saved());
      ASSERT_EQ(saved()->list.tabs.size(), 1u);
      EXPECT_EQ(saved()->list.tabs[0].id, t[0]);
      continue;
    }
    // Hung: the stop returned after its limit with the writes still held; the file is the last
    // one written whole.
    EXPECT_GE(took, std::chrono::milliseconds(TerminalTabs::kQuitWriteWaitMilliseconds));
    EXPECT_EQ(logged_, std::vector<std::string>{TerminalTabs::kUnfinishedWritesText});
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->list.tabs.size(), 2u);
    EXPECT_EQ(saved()->list.tabs[1].customTitle, std::nullopt);
    // The disk answers: the held write lands, then the stop's own after it.
    files_.hold(false);
    ASSERT_TRUE(work->finishWithin(std::chrono::seconds(30)));
    ASSERT_TRUE(saved());
    ASSERT_EQ(saved()->list.tabs.size(), 1u);
    EXPECT_EQ(saved()->list.tabs[0].id, t[0]);
  }
  tabs_.reset();
  work.reset();
}

TEST_F(TabsTest, ACheckpointAppliesThePollAndWritesOnlyChanges) {
  openTabs(1);
  Uuid pane = selected().focused;
  polled_[pane] = State{false, std::nullopt, "/var/log", "tail"};
  tabs_->checkpoint();
  EXPECT_EQ(session(pane).foregroundCommand.get(), "tail");
  EXPECT_EQ(saved()->sessions.at(pane).workingDirectory, "/var/log");
  ASSERT_FALSE(record_.items.empty());
  EXPECT_EQ(record_.items.back()[0].activityDescription, "Logs: tail");
  int writes = files_.writes;
  tabs_->checkpoint();
  EXPECT_EQ(files_.writes, writes);

  // A failed poll only clears the foreground programs.
  polled_.clear();
  tabs_->checkpoint();
  EXPECT_EQ(session(pane).foregroundCommand.get(), std::nullopt);
  EXPECT_EQ(session(pane).phase.get(), Phase::connected);

  // A failed save is logged and tried again at the next checkpoint.
  files_.failing = true;
  tabs_->renameTab(selected().id, "x");
  tabs_->checkpoint();
  EXPECT_EQ(logged_, std::vector<std::string>(2, "Could not save terminal workspace: No space left on device"));
  files_.failing = false;
  tabs_->checkpoint();
  EXPECT_EQ(saved()->list.tabs[0].customTitle, "x");
}

TEST_F(TabsTest, SavedCopiesLeaveOutWhatCannotBeSaved) {
  openTabs(1);
  Uuid tab = selected().id;
  tabs_->splitPane(tab, tabs::Direction::right, std::nullopt, std::nullopt);
  std::vector<tabs::Pane> panes = selected().layout.panes();
  // A program reports a directory no file may hold.
  session(panes[0].id).workingDirectory.set(std::string("/a\0b", 4));
  TerminalWorkspace w = tabs_->currentWorkspace();
  EXPECT_TRUE(w.isValid());
  EXPECT_FALSE(w.sessions.at(panes[0].id).workingDirectory);
}

TEST_F(TabsTest, RestoreRebuildsEveryPaneAndRefusesABadFile) {
  TerminalWorkspace w;
  Uuid tab = Uuid::random(), a = Uuid::random(), b = Uuid::random();
  w.list.appendTab(tab, a);
  w.list.splitPane(a, tabs::Direction::right, b);
  w.sessions[a] = {TerminalWorkspace::Session::Kind::local, std::nullopt, "/tmp/x \"#{y}\" $(z)"};
  w.sessions[b] = {TerminalWorkspace::Session::Kind::ssh, "me@host", std::nullopt};
  ASSERT_FALSE(TerminalWorkspaceStore(path()).save(w));
  // An ssh record without its destination breaks the rules: the whole file is refused and kept aside.
  std::string text = encodeWorkspace(w);
  text.replace(text.find(R"("destination":"me@host",)"), 24, "");
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << text;

  EXPECT_FALSE(tabs_->restore());
  EXPECT_TRUE(tabs_->list.tabs.empty());
  EXPECT_FALSE(g_file_test(path().c_str(), G_FILE_TEST_EXISTS));

  ASSERT_FALSE(TerminalWorkspaceStore(path()).save(w));
  ASSERT_TRUE(tabs_->restore());
  EXPECT_EQ(tabs_->list, w.list);
  EXPECT_EQ(tabs_->openPaneCount(), 2u);
  EXPECT_EQ(session(a).workingDirectory.get(), "/tmp/x \"#{y}\" $(z)");
  EXPECT_EQ(session(b).command.arguments.back(), "me@host");
  EXPECT_GE(record_.presented, 1);
}

TEST_F(TabsTest, ClosingTheWindowKeepsPinnedTabsForTheNextShowing) {
  std::vector<Uuid> t = openTabs(2);
  tabs_->selectTab(t[0]);
  tabs_->splitPane(t[0], tabs::Direction::right, std::nullopt, std::nullopt);
  for (auto& s : made_) s->phase.set(Phase::connected);
  tabs_->togglePin(t[0]);
  tabs_->closeWindow();
  EXPECT_TRUE(tabs_->list.tabs.empty());
  EXPECT_EQ(tabs_->openPaneCount(), 0u);
  // The helper ends all three sessions in one request, before any session has ended here.
  EXPECT_EQ(kills_, 1);
  EXPECT_EQ(killed_.size(), 3u);
  for (Phase phase : phasesAtKill_) EXPECT_EQ(phase, Phase::connected);
  for (auto& s : made_) EXPECT_EQ(s->phase.get(), Phase::ended);
  ASSERT_TRUE(tabs_->closedWorkspace());
  EXPECT_EQ(tabs_->closedWorkspace()->list.tabs.size(), 1u);
  EXPECT_EQ(saved(), tabs_->closedWorkspace());

  // A new tab brings the pinned tab back first.
  tabs_->openTab(TerminalCommand::local("/bin/sh", {}), std::nullopt);
  ASSERT_EQ(tabs_->list.tabs.size(), 2u);
  EXPECT_EQ(tabs_->list.tabs[0].id, t[0]);
  EXPECT_EQ(tabs_->list.selectedID, tabs_->list.tabs[1].id);
  EXPECT_EQ(tabs_->openPaneCount(), 3u);
  EXPECT_EQ(session(tabs_->list.tabs[0].focused).workingDirectory.get(), "/tmp");
}

TEST_F(TabsTest, AnOrdinaryStopKeepsPinnedTabsAndKillsEveryPane) {
  std::vector<Uuid> t = openTabs(2);
  tabs_->togglePin(t[0]);
  // The helper also holds a session of a pane no tab holds and one it was asked to make by hand.
  const Uuid unheld = Uuid::random();
  sessionNames_ = {TerminalSessionHost::sessionName(tabs_->list.tabs[0].focused), TerminalSessionHost::sessionName(unheld),
                   TerminalSessionHost::sessionName(tabs_->list.tabs[1].focused), "work"};
  tabs_->stop(false);
  ASSERT_TRUE(saved());
  ASSERT_EQ(saved()->list.tabs.size(), 1u);
  EXPECT_EQ(saved()->list.tabs[0].id, t[0]);
  // One kill for both panes, asked before any session ended here; then what no tab held.
  EXPECT_EQ(kills_, 1);
  EXPECT_EQ(killed_.size(), 2u);
  EXPECT_EQ(phasesAtKill_, std::vector<Phase>(2, Phase::connected));
  EXPECT_EQ(killedNames_, (std::vector<std::string>{TerminalSessionHost::sessionName(unheld), "work"}));
  EXPECT_EQ(tabs_->openPaneCount(), 0u);
  // Nothing starts after the stop.
  int polls = polls_;
  tabs_->checkpoint();
  tabs_->openTab(TerminalCommand::local("/bin/sh", {}), std::nullopt);
  tabs_->showWindow();
  EXPECT_EQ(polls_, polls);
  EXPECT_EQ(tabs_->list.tabs.size(), 2u);
}

TEST_F(TabsTest, APreservingStopKeepsEveryTabAndSession) {
  openTabs(2);
  tabs_->stop(true);
  EXPECT_EQ(saved()->list.tabs.size(), 2u);
  EXPECT_TRUE(killed_.empty());
  for (auto& s : made_) EXPECT_EQ(s->phase.get(), Phase::ended);
}

TEST_F(TabsTest, AStopBeforeTheProcessEndsLeavesEverySurfaceToItAfterTheSessionsEnd) {
  for (bool processEnds : {false, true}) {
    SCOPED_TRACE(processEnds ? "the process ends after the stop" : "the process goes on");
    made_.clear();
    processEnds_ = processEnds;
    withSurfaces_ = true;
    tabs_ = make();
    openTabs(2);
    for (auto& s : made_) {
      ASSERT_TRUE(s->makeContentView());
      s->attach(false);
      ASSERT_TRUE(s->surface()->isRunning());
    }
    tabs_->stop(false);
    EXPECT_EQ(killed_.size(), 2u);
    killed_.clear();
    for (auto& s : made_) {
      EXPECT_EQ(s->phase.get(), Phase::ended);
      // Left running for the process's end to take; otherwise stopped and let go.
      EXPECT_EQ(s->surface()->isRunning(), processEnds);
    }
    EXPECT_EQ(tabs_->openPaneCount(), processEnds ? 2u : 0u);
  }
}

TEST_F(TabsTest, TitlesReportedBySessionsAreAppliedFromTheMainQueue) {
  openTabs(2);
  size_t shown = record_.items.size();
  session(selected().focused).onTitle("vim");
  EXPECT_EQ(record_.items.size(), shown);
  drainQueue();
  EXPECT_EQ(record_.items.size(), shown + 1);

  // Each session ending with the quit changed its title, and each title redrew the tab bar.
  TerminalSession& first = session(tabs_->list.tabs[0].focused);
  TerminalSession& second = session(tabs_->list.tabs[1].focused);
  first.onTitle("exit");  // reported before the stop, applied after it began
  tabs_->stop(true);
  second.onTitle("exit");  // reported while its session ends
  shown = record_.items.size();
  drainQueue();
  EXPECT_EQ(record_.items.size(), shown);
}

TEST_F(TabsTest, FastCursorRepeatReachesEveryOpenSurfaceAndTheDefaults) {
  withSurfaces_ = true;
  openTabs(3);
  for (auto& s : made_) ASSERT_TRUE(s->makeContentView());
  for (auto& s : made_) ASSERT_TRUE(s->surface()->usesFastCursorRepeat());  // on while unset
  tabs_->setFastCursorRepeat(false);
  EXPECT_EQ(defaults_.boolValue(TerminalSession::kFastCursorRepeatKey), false);
  for (auto& s : made_) EXPECT_FALSE(s->surface()->usesFastCursorRepeat());
}

TEST(TabItems, FollowThePhaseAndTheActivity) {
  MemoryDefaults defaults;
  TerminalTabList::Tab tab;
  tab.id = Uuid::random();
  struct Case {
    TerminalCommand command;
    Phase phase;
    std::optional<std::string> program;
    const char* symbol;
    TerminalTabItem::Tint tint;
    const char* description;
    bool burst;
  };
  TerminalCommand local = TerminalCommand::local("/bin/sh", {});
  TerminalCommand ssh = *TerminalCommand::ssh("me@host", {});
  const Case cases[] = {
      {local, Phase::waiting, std::nullopt, "hourglass", TerminalTabItem::Tint::secondaryLabel, "Starting session", false},
      {local, Phase::connected, "vim", "gearshape", TerminalTabItem::Tint::orange, "Running: vim", true},
      {local, Phase::connected, "tail", "text.alignleft", TerminalTabItem::Tint::green, "Logs: tail", true},
      {local, Phase::connected, "-zsh", "terminal", TerminalTabItem::Tint::secondaryLabel, "Local shell", false},
      {ssh, Phase::connected, "vim", "cloud", TerminalTabItem::Tint::blue, "SSH session", false},
      {local, Phase::ended, std::nullopt, "stop.circle", TerminalTabItem::Tint::secondaryLabel, "Session ended", false},
      {local, Phase::failed, std::nullopt, "exclamationmark.triangle", TerminalTabItem::Tint::orange,
       "Session disconnected or failed", false},
  };
  for (const Case& c : cases) {
    std::shared_ptr<TerminalSession> session = idleSession(c.command, Uuid::random(), std::nullopt, defaults);
    session->phase.set(c.phase);
    session->foregroundCommand.set(c.program);
    TerminalTabItem item = TerminalTabs::makeTabItem(tab, "t", *session);
    EXPECT_EQ(item.symbol, c.symbol) << c.description;
    EXPECT_EQ(item.tint, c.tint) << c.description;
    EXPECT_EQ(item.activityDescription, c.description);
    EXPECT_EQ(item.showsEnergyBurst, c.burst) << c.description;
    EXPECT_EQ(item.animation, TerminalTabItem::Animation::none);
  }
}

}  // namespace
}  // namespace kavro
