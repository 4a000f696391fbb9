// The operations on the panes of a tab: split, close, end of a program, focus, zoom, drag and drop
// and divider ratios.

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/support/step_trace.h"

namespace kavro {

void TerminalTabs::splitPane(Uuid tabID, tabs::Direction direction, std::optional<TerminalCommand> command,
                             std::optional<std::string> workingDirectory) {
  const TerminalTabList::Tab* tab = list_.tabWithID(tabID);
  TabViewPort* view = tabView(tabID);
  PaneViewPort* focused = tab ? paneView(tab->focused) : nullptr;
  if (!tab || !view || !focused) return;
  if (!tab->layout.containsPane(tab->focused)) {
    env_.beep();
    return;
  }
  tabs::Layout trial = tab->layout.splitting(tab->focused, direction, tabs::Pane{Uuid::random(), 0});
  if (!fits(trial, *view)) {
    env_.beep();
    return;
  }
  ++structuralChanges_;
  TerminalTabList copy = list_;
  std::optional<tabs::Pane> pane = copy.splitPane(tab->focused, direction, Uuid::random());
  if (!pane || !copy.isValid()) {
    env_.beep();
  } else {
    list_ = std::move(copy);
    // The directory the last poll saw (at most a checkpoint old): asking the helper now would
    // hold the split up for as long as it takes to answer.
    TerminalSession& old = focused->session();
    TerminalCommand chosen = command ? *command : old.command;
    std::optional<std::string> directory = workingDirectory ? workingDirectory : old.workingDirectory.get();
    makePane(*pane, tabID, chosen, directory);
    list_.select(tabID);
    selectedTabDidChange();
  }
  --structuralChanges_;
  save(false);
}

void TerminalTabs::closeFocusedPane() {
  if (!list_.selectedID) return;
  if (const TerminalTabList::Tab* tab = list_.tabWithID(*list_.selectedID)) closePane(tab->focused);
}

void TerminalTabs::closePane(Uuid paneID) {
  const TerminalTabList::Tab* tab = list_.tabContainingPane(paneID);
  if (!tab) return;
  Uuid tabID = tab->id;
  if (tab->layout.panes().size() < 2) {
    closeTabs({tabID});
    return;
  }
  ++structuralChanges_;
  auto it = openPanes_.find(paneID);
  if (it != openPanes_.end()) {
    std::unique_ptr<PaneViewPort> view = std::move(it->second);
    openPanes_.erase(it);
    view->session().terminate(false);
    if (TabViewPort* tabView = this->tabView(tabID)) tabView->removePane(*view);
  }
  list_.closePane(paneID);
  tabDidChange(tabID, true);
  --structuralChanges_;
  save(false);
}

void TerminalTabs::sessionDidEnd(Uuid paneID) {
  if (isStopping_) return;
  PaneViewPort* view = paneView(paneID);
  if (!view || view->session().phase.get() != TerminalSession::Phase::ended) return;
  const TerminalTabList::Tab* tab = list_.tabContainingPane(paneID);
  // A pinned tab keeps its only pane, which shows that its program ended and can start it again.
  // So does a pane whose program failed as soon as it started: closing it (and with the last tab
  // Kavro) would hide why.
  if (view->session().endedAtOnce() || (tab && tab->isPinned && tab->layout.panes().size() == 1)) {
    traceStep("ended-pane-kept");
    structureDidChange();
    return;
  }
  closePane(paneID);
}

void TerminalTabs::selectPaneToward(tabs::Direction4 side) {
  if (list_.neighborPane(side) && list_.selectedID) tabDidChange(*list_.selectedID, true);
}

void TerminalTabs::selectAdjacentPane(int64_t offset) {
  if (list_.adjacentPane(offset) && list_.selectedID) tabDidChange(*list_.selectedID, true);
}

void TerminalTabs::toggleZoom() {
  if (list_.toggleZoom() && list_.selectedID) tabDidChange(*list_.selectedID, true);
}

void TerminalTabs::focusDidChange(const void* responder) {
  if (isRestoring_ || isStopping_ || structuralChanges_ > 0 || !list_.selectedID) return;
  const TerminalTabList::Tab* tab = list_.tabWithID(*list_.selectedID);
  if (!tab) return;
  for (const tabs::Pane& pane : tab->layout.panes()) {
    PaneViewPort* view = paneView(pane.id);
    if (!view || !view->containsResponder(responder)) continue;
    if (pane.id == tab->focused) return;
    Uuid tabID = tab->id;
    list_.focusPane(pane.id);
    // The responder is already where it should be.
    tabDidChange(tabID, false);
    return;
  }
}

void TerminalTabs::movePane(Uuid dragged, Uuid target, tabs::Direction4 side) {
  if (isStopping_ || isRestoring_) return;
  const TerminalTabList::Tab* tab = list_.tabContainingPane(dragged);
  if (!tab || list_.selectedID != tab->id) return;
  TabViewPort* view = tabView(tab->id);
  if (!view || !view->allowsPaneRearrangement()) return;
  std::optional<tabs::Layout> moved = tabs::Layout::movePane(dragged, target, side, tab->layout);
  if (!moved || !fits(*moved, *view)) return;
  Uuid tabID = tab->id;
  if (list_.rearrangePane(dragged, target, side)) tabDidChange(tabID, true);
}

void TerminalTabs::setDividerRatio(Uuid tabID, std::vector<int> path, double ratio) {
  list_.setRatio(path, tabID, ratio);
  tabDidChange(tabID, true);
}

}  // namespace kavro
