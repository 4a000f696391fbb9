// The operations on whole tabs: open, close, select, rename, pin and the two queries of the menus.

#include "Kavro/controller/terminal_tabs.h"

namespace kavro {

// Changes the tab list first and then brings views, sessions and the saved file into line with it.
// Opening and closing raise structuralChanges_ while views and list are out of step, so
// focusDidChange ignores focus events until the count drops, and save afterwards. Selecting,
// moving and renaming change list_ and leave the rest to selectedTabDidChange or
// structureDidChange. The title and directory queries read the session of the tab's focused pane.
void TerminalTabs::openTab(const TerminalCommand& command, const std::optional<std::string>& workingDirectory) {
  if (isStopping_) return;
  // The pinned tabs of a closed window come back before the new tab.
  if (list_.tabs.empty() && closedWorkspace_) restore();
  if (list_.tabs.size() >= TerminalTabList::kMaxTabs) {
    env_.beep();
    return;
  }
  // Dropped only past the limit check, so an open refused there does not discard it here.
  closedWorkspace_.reset();
  ++structuralChanges_;
  // The tab is added to a copy, so an invalid result leaves list_ untouched and no view or session
  // is made for it.
  TerminalTabList copy = list_;
  TerminalTabList::Tab tab = copy.appendTab(Uuid::random(), Uuid::random());
  if (copy.isValid()) {
    list_ = std::move(copy);
    makeTabView(tab);
    for (const tabs::Pane& pane : tab.layout.panes()) makePane(pane, tab.id, command, workingDirectory);
    selectedTabDidChange();
    showWindow();
  } else {
    env_.beep();
  }
  --structuralChanges_;
  save(false);
}

void TerminalTabs::openTabLike(Uuid tabID) {
  std::optional<TerminalCommand> command;
  if (const TerminalTabList::Tab* tab = list_.tabWithID(tabID))
    if (PaneViewPort* pane = paneView(tab->focused)) command = pane->session().command;
  openTab(command ? *command : env_.localShell(), std::nullopt);
}

// The ids are taken by value, since a caller may pass ids that lie in list_ itself, which changes
// below.
void TerminalTabs::closeTabs(std::vector<Uuid> ids) {
  std::vector<Uuid> kept;
  for (const Uuid& id : ids) {
    const TerminalTabList::Tab* tab = list_.tabWithID(id);
    if (tab && !tab->isPinned) kept.push_back(id);
  }
  if (kept.empty()) return;
  ++structuralChanges_;
  for (const Uuid& id : kept) {
    // The tabs must still be in list_ here, as the lookup is used without a null check; they are
    // removed after the loop.
    for (const tabs::Pane& pane : list_.tabWithID(id)->layout.panes()) terminatePane(pane.id, false);
    auto it = openTabs_.find(id);
    if (it == openTabs_.end()) continue;
    // Moved out of the map so that the view outlives its entry until the controller has let go of
    // it.
    std::unique_ptr<TabViewPort> view = std::move(it->second);
    openTabs_.erase(it);
    if (controller_) controller_->removeTabView(*view);
  }
  list_.removeTabs(kept);
  selectedTabDidChange();
  bool emptied = list_.tabs.empty();
  if (emptied && controller_) controller_->closeWindow();
  --structuralChanges_;
  save(false);
  if (emptied) windowDidClose();
}

void TerminalTabs::closeOtherTabs(Uuid tabID) {
  if (!list_.tabWithID(tabID)) return;
  list_.select(tabID);
  selectedTabDidChange();
  // Pinned tabs are collected too, but closeTabs skips them: of five tabs with the first and
  // fourth pinned, keeping the third closes two.
  std::vector<Uuid> others;
  for (const TerminalTabList::Tab& tab : list_.tabs)
    if (tab.id != tabID) others.push_back(tab.id);
  closeTabs(others);
}

void TerminalTabs::selectTab(Uuid tabID) {
  list_.select(tabID);
  selectedTabDidChange();
}

void TerminalTabs::moveTab(Uuid tabID, int64_t index) {
  list_.moveTab(tabID, index);
  structureDidChange();
}

void TerminalTabs::selectTabNumber(int64_t number) {
  if (const TerminalTabList::Tab* tab = list_.tabForNumber(number)) {
    list_.select(tab->id);
    selectedTabDidChange();
  }
}

// The offset wraps around: 1 from the last of three tabs selects the first.
void TerminalTabs::selectNeighborTab(int64_t offset) {
  if (const TerminalTabList::Tab* tab = list_.tabAtOffset(offset)) {
    list_.select(tab->id);
    selectedTabDidChange();
  }
}

void TerminalTabs::renameTab(Uuid tabID, std::string title) {
  // Surrounding whitespace does not count towards the limit: "  build \n" measures 5 bytes.
  if (trimmedWhitespaceAndNewlines(title).size() > TerminalTabList::kMaxTitleBytes) {
    env_.beep();
    return;
  }
  list_.renameTab(tabID, title);
  structureDidChange();
}

void TerminalTabs::togglePin(Uuid tabID) {
  if (isStopping_) return;
  const TerminalTabList::Tab* tab = list_.tabWithID(tabID);
  if (!tab) return;
  list_.setPinned(tabID, !tab->isPinned);
  if (TabViewPort* view = tabView(tabID)) view->updateTab(*list_.tabWithID(tabID));
  checkpoint();
}

std::optional<std::string> TerminalTabs::titleOfTab(const Uuid& tabID) const {
  const TerminalTabList::Tab* tab = list_.tabWithID(tabID);
  if (!tab) return std::nullopt;
  if (tab->customTitle) return tab->customTitle;
  PaneViewPort* pane = paneView(tab->focused);
  if (!pane) return std::nullopt;
  return pane->session().title.get();
}

std::optional<std::string> TerminalTabs::workingDirectoryOfTab(const Uuid& tabID) {
  const TerminalTabList::Tab* tab = list_.tabWithID(tabID);
  PaneViewPort* pane = tab ? paneView(tab->focused) : nullptr;
  if (!pane) return std::nullopt;
  TerminalSession& session = pane->session();
  if (session.command.kind != TerminalCommand::Kind::local ||
      session.phase.get() != TerminalSession::Phase::connected)
    return std::nullopt;
  // As the last poll saw it: the menus ask while they are shown, which must not wait for the helper.
  return session.workingDirectory.get();
}

}  // namespace kavro
