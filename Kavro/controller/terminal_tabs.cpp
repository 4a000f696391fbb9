/*
 * Carries changes of the tab model out to the views, and brings what views and sessions report
 * back to the controller. A tab's view has to exist before its panes are made, since each pane is
 * placed into it. The maps of open tabs and panes own the views, while the window controller and
 * tab views receive references. After a change, the selected tab or the changed one is updated
 * first, then the window's items are rebuilt and a save is asked for. Callbacks hold the
 * controller weakly, so one arriving after its end does nothing.
 */
#include "Kavro/controller/terminal_tabs.h"

#include <glib.h>

namespace kavro {

TerminalTabs::TerminalTabs(TerminalTabsEnvironment environment, TerminalWorkspaceStore store, bool presentsWindows)
    : env_(std::move(environment)), store_(std::move(store)), presentsWindows_(presentsWindows) {}

TerminalTabs::~TerminalTabs() {
  // Removing the source also runs its destroy notify, which frees the weak pointer allocated for
  // it.
  if (checkpointTimer_) g_source_remove(checkpointTimer_);
}

void TerminalTabs::startCheckpointTimer() {
  if (checkpointTimer_) return;
  // The object must already be owned by a shared_ptr: in a constructor this pointer would be empty
  // and no tick would reach checkpoint.
  auto* weak = new std::weak_ptr<TerminalTabs>(weak_from_this());
  checkpointTimer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kCheckpointSeconds * 1000),
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<TerminalTabs>*>(data)->lock()) self->checkpoint();
        return G_SOURCE_CONTINUE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<TerminalTabs>*>(data); });
}

TabViewPort* TerminalTabs::tabView(const Uuid& tabID) const {
  auto it = openTabs_.find(tabID);
  return it == openTabs_.end() ? nullptr : it->second.get();
}

PaneViewPort* TerminalTabs::paneView(const Uuid& paneID) const {
  auto it = openPanes_.find(paneID);
  return it == openPanes_.end() ? nullptr : it->second.get();
}

void TerminalTabs::ensureController() {
  if (!controller_) controller_ = env_.makeWindowController();
}

void TerminalTabs::makeTabView(const TerminalTabList::Tab& tab) {
  std::unique_ptr<TabViewPort> view = env_.makeTabView(tab);
  std::weak_ptr<TerminalTabs> weak = weak_from_this();
  // The id is copied because the callbacks outlive this call, and the tab reference may not.
  Uuid tabID = tab.id;
  view->onResize = [weak, tabID](const std::vector<int>& path, double ratio) {
    if (auto self = weak.lock()) self->setDividerRatio(tabID, path, ratio);
  };
  view->onMove = [weak](const Uuid& dragged, const Uuid& target, tabs::Direction4 side) {
    if (auto self = weak.lock()) self->movePane(dragged, target, side);
  };
  // Moving the unique_ptr into the map leaves the view itself in place, so this reference stays
  // good.
  TabViewPort& added = *view;
  openTabs_[tab.id] = std::move(view);
  ensureController();
  controller_->addTabView(added);
}

void TerminalTabs::makePane(tabs::Pane pane, Uuid tabID, const TerminalCommand& command,
                            const std::optional<std::string>& workingDirectory) {
  TabViewPort* tabView = this->tabView(tabID);
  if (!tabView) return;
  std::shared_ptr<TerminalSession> session = env_.makeSession(command, pane.id, workingDirectory);
  if (!session->beeper) session->beeper = &beeper_;
  // A pane made while a poll is overdue starts out marked like the others, not as answering.
  session->helperAnswering.set(helperAnswering_);
  std::unique_ptr<PaneViewPort> view = env_.makePaneView(session);
  PaneViewPort& added = *view;
  openPanes_[pane.id] = std::move(view);
  if (controller_) controller_->paneMade(added);
  // Callbacks are raised inside the session's own work; acting on them later keeps that work whole.
  std::weak_ptr<TerminalTabs> weak = weak_from_this();
  // The queue function is copied so that a session can still call it when the controller is gone;
  // only the queued block then tries to lock.
  auto schedule = env_.runOnMainQueue;
  session->onTitle = [weak, schedule](const std::string&) {
    schedule([weak] {
      // Sessions that end with the stop change their titles too; no tab bar is to show them.
      if (auto self = weak.lock(); self && !self->isStopping_) self->structureDidChange();
    });
  };
  Uuid paneID = pane.id;
  session->onEnded = [weak, schedule, paneID] {
    schedule([weak, paneID] {
      if (auto self = weak.lock()) self->sessionDidEnd(paneID);
    });
  };
  tabView->addPane(added, pane);
  if (const TerminalTabList::Tab* tab = list_.tabWithID(tabID)) tabView->updateTab(*tab);
}

void TerminalTabs::showWindow() {
  if (isStopping_) return;
  if (list_.tabs.empty()) {
    // A failed restore falls back to one local shell, so an empty list does not stay empty for
    // want of a workspace.
    if (!restore()) openTab(env_.localShell(), std::nullopt);
    return;
  }
  if (!presentsWindows_) return;
  ensureController();
  if (!controller_->hasWindow()) return;
  controller_->present();
  if (TabViewPort* selected = controller_->selectedView())
    if (PaneViewPort* pane = selected->focusedPaneView()) pane->focusContent();
}

void TerminalTabs::selectedTabDidChange() {
  TabViewPort* view = nullptr;
  if (list_.selectedID) {
    const TerminalTabList::Tab* tab = list_.tabWithID(*list_.selectedID);
    view = tabView(*list_.selectedID);
    if (tab && view) view->updateTab(*tab);
  }
  // With nothing selected, or no view for the selected tab, null is passed on.
  if (controller_) controller_->showTabView(view);
  structureDidChange();
}

void TerminalTabs::tabDidChange(Uuid tabID, bool focus) {
  const TerminalTabList::Tab* tab = list_.tabWithID(tabID);
  TabViewPort* view = tabView(tabID);
  if (!tab || !view) return;
  view->updateTab(*tab);
  // A change in a background tab must not take the keyboard from the selected one.
  if (focus && list_.selectedID == tabID)
    if (PaneViewPort* pane = view->focusedPaneView()) pane->focusContent();
  structureDidChange();
}

void TerminalTabs::structureDidChange() {
  if (controller_) controller_->displayItems(tabItems(), list_.selectedID);
  save(false);
}

void TerminalTabs::setFastCursorRepeat(bool enabled) {
  if (env_.defaults) env_.defaults->setBool(TerminalSession::kFastCursorRepeatKey, enabled);
  for (auto& [id, view] : openPanes_) {
    // The setting is read back after the write, so surfaces follow what the defaults report;
    // without defaults the argument is used. A session may have no surface yet.
    if (terminalkit::TerminalSurface* surface = view->session().surface())
      surface->setUsesFastCursorRepeat(env_.defaults ? TerminalSession::fastCursorRepeatEnabled(*env_.defaults)
                                                     : enabled);
  }
}

bool TerminalTabs::fits(const tabs::Layout& tree, const TabViewPort& view) const {
  tabs::Size need = tree.minimumSize(kPaneSpacing, kMinimumPane);
  tabs::Rect area = view.contentRect();
  // Equality counts as fitting: a tree that needs 328 by 80 fits an area of exactly 328 by 80.
  return need.width <= area.width && need.height <= area.height;
}

void TerminalTabs::terminatePane(Uuid paneID, bool keepHelperSession) {
  auto it = openPanes_.find(paneID);
  if (it == openPanes_.end()) return;
  // The entry leaves the map before the session ends, so a lookup made during terminate no longer
  // finds this pane, and a repeated call returns early. The local pointer keeps the view alive
  // until terminate returns.
  std::unique_ptr<PaneViewPort> view = std::move(it->second);
  openPanes_.erase(it);
  view->session().terminate(keepHelperSession);
}

}  // namespace kavro
