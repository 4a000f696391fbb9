#pragma once
// TerminalTabs: the one controller of every tab and pane. It owns the tab model, a view per tab, a
// pane view with its session per pane, the window controller and the workspace store; it changes
// the model first, then the views, then rebuilds the tab items and saves. It reaches the window and
// the views only through the small ports below, so it runs headless under test with fakes.
// Tab operations are in terminal_tabs_tabs.cpp, pane operations in terminal_tabs_panes.cpp, the
// checkpoint, save, restore, window closing and stop in terminal_tabs_workspace.cpp.
// Main thread only; session callbacks are acted on from separate main-queue blocks.

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/controller/terminal_tab_item.h"
#include "Kavro/session/terminal_session.h"
#include "Kavro/support/user_defaults.h"
#include "Kavro/tabs/tab_list.h"
#include "Kavro/workspace/workspace_store.h"

namespace kavro {

// What the controller needs of a pane's view.
class PaneViewPort {
 public:
  virtual ~PaneViewPort() = default;
  virtual TerminalSession& session() = 0;
  virtual void focusContent() = 0;
  // Whether `responder` is this view or lies inside it; a responder that is no view matches nothing.
  virtual bool containsResponder(const void* responder) const = 0;
};

// What the controller needs of a tab's view.
class TabViewPort {
 public:
  virtual ~TabViewPort() = default;
  virtual void updateTab(const TerminalTabList::Tab& tab) = 0;
  virtual void addPane(PaneViewPort& pane, const tabs::Pane& slot) = 0;
  virtual void removePane(PaneViewPort& pane) = 0;
  virtual PaneViewPort* focusedPaneView() = 0;
  virtual void cancelPaneDrag() = 0;
  virtual bool allowsPaneRearrangement() const = 0;
  virtual tabs::Rect contentRect() const = 0;
  // Cancels the view's observation and takes it out of the window.
  virtual void detach() = 0;

  std::function<void(const std::vector<int>& path, double ratio)> onResize = [](const std::vector<int>&, double) {};
  std::function<void(const Uuid& dragged, const Uuid& target, tabs::Direction4 side)> onMove =
      [](const Uuid&, const Uuid&, tabs::Direction4) {};
};

// What the controller needs of the terminal window's controller.
class WindowControllerPort {
 public:
  virtual ~WindowControllerPort() = default;
  virtual bool hasWindow() const = 0;
  // Deminiaturizes the window, activates the application, makes the window key and front.
  virtual void present() = 0;
  virtual void closeWindow() = 0;
  virtual void addTabView(TabViewPort& view) = 0;
  virtual void removeTabView(TabViewPort& view) = 0;
  virtual void showTabView(TabViewPort* view) = 0;
  virtual void displayItems(const std::vector<TerminalTabItem>& items, const std::optional<Uuid>& selected) = 0;
  virtual TabViewPort* selectedView() const = 0;
  virtual void clearSelectedView() = 0;
  // A pane just made for one of this window's tabs (its view not placed yet).
  virtual void paneMade(PaneViewPort& pane) { (void)pane; }
};

// Everything the controller reaches outside itself; tests put fakes in each place.
struct TerminalTabsEnvironment {
  std::function<std::unique_ptr<WindowControllerPort>()> makeWindowController;
  std::function<std::unique_ptr<TabViewPort>(const TerminalTabList::Tab&)> makeTabView;
  std::function<std::unique_ptr<PaneViewPort>(std::shared_ptr<TerminalSession>)> makePaneView;
  std::function<std::shared_ptr<TerminalSession>(const TerminalCommand&, const Uuid&,
                                                 const std::optional<std::string>&)>
      makeSession;
  // The helper's requests (poll, kill, sessionNames, killSessionsNamed) may take as long as the
  // helper does: the controller runs them through `inBackground`, never on the main thread.
  std::function<TerminalSessionHost::PollAnswer()> poll;
  std::function<void(const std::vector<Uuid>&)> kill;
  // Runs `work` off the main thread, then `done` on the main loop. Tests run both at once.
  std::function<void(std::function<void()> work, std::function<void()> done)> inBackground =
      [](std::function<void()> work, std::function<void()> done) {
        work();
        done();
      };
  // Writes the workspace file: `write` runs off the main thread, the writes one after another in
  // the order asked, then `done` on the main loop with what the write said. `finishWrites` waits
  // `milliseconds` at most for every write asked so far (the settings' too) and says whether they
  // are all written: the stop asks its own last save in order behind the others and gives them
  // that long, so that a hung or stuck disk cannot hold the quit. Tests write at once.
  std::function<void(std::function<std::optional<WorkspaceSaveError>()> write,
                     std::function<void(std::optional<WorkspaceSaveError>)> done)>
      writeInOrder = [](std::function<std::optional<WorkspaceSaveError>()> write,
                        std::function<void(std::optional<WorkspaceSaveError>)> done) { done(write()); };
  std::function<bool(unsigned milliseconds)> finishWrites = [](unsigned) { return true; };
  // Runs `work` on the main loop after `milliseconds`; tests may leave it out (nothing runs).
  std::function<void(unsigned milliseconds, std::function<void()> work)> after;
  // The monotonic clock, in microseconds.
  std::function<int64_t()> now = [] { return int64_t(g_get_monotonic_time()); };
  // Ends every helper run still going, for a process that ends right after the stop.
  std::function<void()> abandonHelperRuns = [] {};
  std::function<void()> beep;
  std::function<void(const std::string&)> log;
  std::function<void(std::function<void()>)> runOnMainQueue;
  std::function<TerminalCommand()> localShell = [] { return TerminalCommand::localShell(); };
  UserDefaults* defaults = nullptr;
  // Tells the user something they must know (the window's alert and standard error).
  std::function<void(const std::string& message, const std::string& informative)> alert =
      [](const std::string&, const std::string&) {};
  // The names of the helper's sessions (none when it could not be asked), and their ending.
  std::function<std::optional<std::vector<std::string>>()> sessionNames = [] {
    return std::optional<std::vector<std::string>>();
  };
  std::function<void(const std::vector<std::string>&)> killSessionsNamed = [](const std::vector<std::string>&) {};
  // Whether the process ends as soon as `stop` returns (the application's quit). The stop then
  // leaves the surfaces and views to the process's end instead of waiting for each surface.
  bool processEndsAfterStop = false;
};

class TerminalTabs : public std::enable_shared_from_this<TerminalTabs> {
 public:
  // The fit checks of splits and pane moves.
  static constexpr double kPaneSpacing = 8;
  static constexpr tabs::Size kMinimumPane{160, 80};
  static constexpr double kCheckpointSeconds = 2.0;

  TerminalTabs(TerminalTabsEnvironment environment, TerminalWorkspaceStore store, bool presentsWindows);
  ~TerminalTabs();
  TerminalTabs(const TerminalTabs&) = delete;
  TerminalTabs& operator=(const TerminalTabs&) = delete;

  // A quit that ends the helper sessions waits this long for the helper at most; it then leaves
  // them to the helper.
  static constexpr unsigned kQuitWaitMilliseconds = 1000;
  // The stop waits this long at most for the workspace's and the settings' writes, its own last
  // save among them: a disk that is fine writes them in milliseconds.
  static constexpr unsigned kQuitWriteWaitMilliseconds = 2000;
  static constexpr const char* kUnfinishedWritesText =
      "The disk did not finish the last saves in time: Kavro ends without waiting for them.";
  // The start waits this long at most for the helper's list of sessions before its first tab.
  static constexpr unsigned kStartWaitMilliseconds = 5000;
  // A poll still unanswered this long after it began (the helper answers in milliseconds) says
  // that the helper is not answering; the next checkpoint after it marks every pane so.
  static constexpr unsigned kPollOverdueMilliseconds = 1500;

  // Schedules the repeating checkpoint on the main loop, holding this object weakly.
  void startCheckpointTimer();
  // Whether the helper answered the last poll in time (false also while a poll is overdue).
  bool helperAnswering() const { return helperAnswering_; }

  // The tab model, read-only: it changes only through the operations below, which then tell the
  // views and the window and save.
  const TerminalTabList& list = list_;

  // Ids and records are taken by value wherever the controller may change its list before it is
  // done with them: a caller's id is often a reference into that very list (`list.tabs.back().id`,
  // a tab's focused pane), which a change moves, rewrites or frees.

  // Bookkeeping and showing.
  void makeTabView(const TerminalTabList::Tab& tab);
  void makePane(tabs::Pane pane, Uuid tabID, const TerminalCommand& command,
                const std::optional<std::string>& workingDirectory);
  void showWindow();
  void setFastCursorRepeat(bool enabled);

  // Tabs.
  void openTab(const TerminalCommand& command, const std::optional<std::string>& workingDirectory);
  void openTabLike(Uuid tabID);
  void closeTabs(std::vector<Uuid> ids);
  void closeOtherTabs(Uuid tabID);
  void selectTab(Uuid tabID);
  // Moves the tab to `index` among the tabs, as the strip's and sidebar's drags do.
  void moveTab(Uuid tabID, int64_t index);
  void selectTabNumber(int64_t number);
  void selectNeighborTab(int64_t offset);
  void renameTab(Uuid tabID, std::string title);
  void togglePin(Uuid tabID);
  std::optional<std::string> titleOfTab(const Uuid& tabID) const;
  std::optional<std::string> workingDirectoryOfTab(const Uuid& tabID);

  // Panes.
  void splitPane(Uuid tabID, tabs::Direction direction, std::optional<TerminalCommand> command,
                 std::optional<std::string> workingDirectory);
  void closeFocusedPane();
  void closePane(Uuid paneID);
  void sessionDidEnd(Uuid paneID);
  void selectPaneToward(tabs::Direction4 side);
  void selectAdjacentPane(int64_t offset);
  void toggleZoom();
  void focusDidChange(const void* responder);
  void movePane(Uuid dragged, Uuid target, tabs::Direction4 side);
  void setDividerRatio(Uuid tabID, std::vector<int> path, double ratio);

  // Items.
  static TerminalTabItem makeTabItem(const TerminalTabList::Tab& tab, const std::string& title,
                                     const TerminalSession& session);
  std::vector<TerminalTabItem> tabItems() const;

  // Checkpoint, save and restore.
  void checkpoint();
  TerminalWorkspace currentWorkspace() const;
  // Saves the workspace unless it is the one saved last: written in order off the main thread.
  void save(bool pinnedOnly);
  void saveFailed(const WorkspaceSaveError& error, const TerminalWorkspace& tried);
  bool restore();
  // Gives every helper session of a pane that no tab holds a tab of its own, as a restore would
  // (a rejected or stale workspace file, a tab opened just before a crash). The helper is asked in
  // the background; `then` gets how many on the main loop, or none after kStartWaitMilliseconds
  // when the helper takes longer (what it lists later is still adopted).
  void adoptStraySessions(std::function<void(size_t adopted)> then);
  void closeWindow();
  // The first part of a quit: unless `preserve`, the helper sessions end in the background, and
  // `then` runs on the main loop once they have, after kQuitWaitMilliseconds if the helper takes
  // longer, or at once when it is known not to answer (its sessions are then left to it, as a
  // process killed outright leaves them). `stop` follows.
  void endSessionsForQuit(bool preserve, std::function<void()> then);
  void stop(bool preserve);
  // Runs, from the main queue, once the window has gone: closed, or its last tab closed.
  std::function<void()> onWindowClosed;

  static constexpr const char* kRejectedWorkspaceMessage = "Kavro could not restore its tabs.";
  static constexpr const char* kUnsavedWorkspaceMessage = "Kavro cannot save its tabs.";

  // Read-only views of the state, for the window controller and tests.
  WindowControllerPort* controller() const { return controller_.get(); }
  TabViewPort* tabView(const Uuid& tabID) const;
  PaneViewPort* paneView(const Uuid& paneID) const;
  size_t openPaneCount() const { return openPanes_.size(); }
  size_t openTabCount() const { return openTabs_.size(); }
  const std::optional<TerminalWorkspace>& lastSaved() const { return lastSaved_; }
  const std::optional<TerminalWorkspace>& closedWorkspace() const { return closedWorkspace_; }
  bool isStopping() const { return isStopping_; }
  const TerminalWorkspaceStore& store() const { return store_; }

 private:
  // What follows a change of the model: the views, the window's items and the save.
  void selectedTabDidChange();
  void tabDidChange(Uuid tabID, bool focus);
  void structureDidChange();

  void ensureController();
  void terminatePane(Uuid paneID, bool keepHelperSession);
  std::vector<Uuid> openPaneIDs() const;
  // Every open pane's session ends, keeping its helper session.
  void terminateAllPanes();
  // Ends the helper sessions of `panes` and those no tab holds, with one kill for the panes.
  // In the background; `done` runs on the main loop after it.
  void endHelperSessions(const std::vector<Uuid>& panes, std::function<void()> done);
  void detachAllViews();
  void pollAnswered(const TerminalSessionHost::PollAnswer& answer);
  size_t adoptSessionsNamed(const std::optional<std::vector<std::string>>& names);
  void setHelperAnswering(bool answering);
  void windowDidClose();
  bool fits(const tabs::Layout& tree, const TabViewPort& view) const;

  TerminalTabList list_;
  TerminalTabsEnvironment env_;
  // A session's own refusals (a clear the helper could not do) beep as the controller's do; it
  // outlives every pane view and so every session they hold.
  class EnvironmentBeeper : public Beeper {
   public:
    explicit EnvironmentBeeper(const TerminalTabsEnvironment& env) : env_(env) {}
    void beep() override {
      if (env_.beep) env_.beep();
    }

   private:
    const TerminalTabsEnvironment& env_;
  };
  EnvironmentBeeper beeper_{env_};
  TerminalWorkspaceStore store_;
  bool presentsWindows_;
  std::unique_ptr<WindowControllerPort> controller_;
  std::map<Uuid, std::unique_ptr<TabViewPort>> openTabs_;
  std::map<Uuid, std::unique_ptr<PaneViewPort>> openPanes_;
  std::optional<TerminalWorkspace> lastSaved_;
  std::optional<TerminalWorkspace> closedWorkspace_;
  bool isRestoring_ = false;
  bool isStopping_ = false;
  bool toldSaveFailure_ = false;
  int64_t structuralChanges_ = 0;
  unsigned checkpointTimer_ = 0;
  bool pollInFlight_ = false;
  int64_t pollStarted_ = 0;  // monotonic microseconds
  bool helperAnswering_ = true;
  bool sessionsEndedForQuit_ = false;
};

}  // namespace kavro
