// The persistence side of the controller: the tab items, the checkpoint poll, the workspace as it
// is saved, the save itself, the restore, the closing of the window and the stop at quit.

#include "Kavro/controller/terminal_tabs.h"

#include <glib.h>

#include "Kavro/support/step_trace.h"

namespace kavro {

using Phase = TerminalSession::Phase;
using Tint = TerminalTabItem::Tint;

TerminalTabItem TerminalTabs::makeTabItem(const TerminalTabList::Tab& tab, const std::string& title,
                                          const TerminalSession& session) {
  TerminalTabItem item;
  item.id = tab.id;
  item.title = title;
  auto show = [&](const char* symbol, Tint tint, std::string description, bool burst) {
    item.symbol = symbol;
    item.tint = tint;
    item.activityDescription = std::move(description);
    item.showsEnergyBurst = burst;
  };
  switch (session.phase.get()) {
    case Phase::waiting: show("hourglass", Tint::secondaryLabel, "Starting session", false); break;
    case Phase::ended: show("stop.circle", Tint::secondaryLabel, "Session ended", false); break;
    case Phase::failed: show("exclamationmark.triangle", Tint::orange, "Session disconnected or failed", false); break;
    case Phase::connected: {
      TerminalSession::Activity activity = session.activity();
      switch (activity.kind) {
        case TerminalSession::Activity::Kind::running:
          show("gearshape", Tint::orange, "Running: " + activity.name, true);
          break;
        case TerminalSession::Activity::Kind::logs:
          show("text.alignleft", Tint::green, "Logs: " + activity.name, true);
          break;
        case TerminalSession::Activity::Kind::remote: show("cloud", Tint::blue, "SSH session", false); break;
        case TerminalSession::Activity::Kind::shell: show("terminal", Tint::secondaryLabel, "Local shell", false); break;
      }
      break;
    }
  }
  return item;
}

std::vector<TerminalTabItem> TerminalTabs::tabItems() const {
  std::vector<TerminalTabItem> items;
  for (const TerminalTabList::Tab& tab : list_.tabs) {
    PaneViewPort* pane = paneView(tab.focused);
    if (!pane) continue;
    const TerminalSession& session = pane->session();
    TerminalTabItem item = makeTabItem(tab, tab.customTitle ? *tab.customTitle : session.title.get(), session);
    item.isPinned = tab.isPinned;
    items.push_back(std::move(item));
  }
  return items;
}

void TerminalTabs::checkpoint() {
  if (isRestoring_ || isStopping_) return;
  std::map<Uuid, TerminalSessionHost::State> states = env_.poll();
  // A session may end here; its onEnded only schedules work, so the map is not changed under us.
  for (auto& [id, view] : openPanes_) {
    auto state = states.find(id);
    view->session().applyPaneState(state == states.end() ? std::nullopt
                                                         : std::optional<TerminalSessionHost::State>(state->second));
  }
  structureDidChange();
}

TerminalWorkspace TerminalTabs::currentWorkspace() const {
  TerminalWorkspace workspace;
  workspace.list = list_;
  std::optional<TerminalCommand::Environment> environment;
  for (const auto& [id, view] : openPanes_) {
    const TerminalSession& session = view->session();
    TerminalWorkspace::Session record;
    if (session.command.kind == TerminalCommand::Kind::ssh) {
      record.kind = TerminalWorkspace::Session::Kind::ssh;
      if (!session.command.arguments.empty()) {
        if (!environment) environment = TerminalCommand::processEnvironment();
        const std::string& destination = session.command.arguments.back();
        std::optional<TerminalCommand> again = TerminalCommand::ssh(destination, *environment);
        if (again && again->arguments == session.command.arguments) record.destination = destination;
      }
    }
    // A directory a program reported that cannot be saved is left out rather than failing every save.
    std::optional<std::string> directory = session.workingDirectory.get();
    if (directory && isSavableDirectory(*directory)) record.workingDirectory = directory;
    if (record.kind == TerminalWorkspace::Session::Kind::ssh && !record.destination) continue;
    workspace.sessions.emplace(id, std::move(record));
  }
  // A pane with no usable record cannot be saved: it leaves the saved copy as a closed pane would,
  // so that the file stays valid; the model keeps it.
  std::vector<Uuid> emptyTabs;
  for (const TerminalTabList::Tab& tab : list_.tabs) {
    std::vector<tabs::Pane> panes = tab.layout.panes();
    size_t left = panes.size();
    for (const tabs::Pane& pane : panes) {
      if (workspace.sessions.count(pane.id)) continue;
      if (left > 1) {
        workspace.list.closePane(pane.id);
        --left;
      } else {
        emptyTabs.push_back(tab.id);
      }
    }
  }
  if (!emptyTabs.empty()) workspace.list.removeTabs(emptyTabs);
  return workspace;
}

void TerminalTabs::save(bool pinnedOnly) {
  if (isRestoring_ || isStopping_ || structuralChanges_ > 0) return;
  TerminalWorkspace workspace = closedWorkspace_ ? *closedWorkspace_ : currentWorkspace();
  if (pinnedOnly) workspace = workspace.pinnedOnly();
  if (workspace == lastSaved_) return;
  if (std::optional<WorkspaceSaveError> error = store_.save(workspace)) {
    env_.log("Could not save terminal workspace: " + error->description());
    return;
  }
  lastSaved_ = std::move(workspace);
}

bool TerminalTabs::restore() {
  if (isStopping_ || !list_.tabs.empty()) return false;
  std::optional<TerminalWorkspace> workspace = closedWorkspace_ ? closedWorkspace_ : store_.load();
  if (!workspace || workspace->list.tabs.empty()) return false;
  isRestoring_ = true;
  closedWorkspace_.reset();
  list_ = workspace->list;
  std::optional<TerminalCommand::Environment> environment;
  for (const TerminalTabList::Tab& tab : workspace->list.tabs) {
    makeTabView(tab);
    for (const tabs::Pane& pane : tab.layout.panes()) {
      auto record = workspace->sessions.find(pane.id);
      if (record == workspace->sessions.end()) continue;
      const TerminalWorkspace::Session& session = record->second;
      std::optional<TerminalCommand> command;
      if (session.kind == TerminalWorkspace::Session::Kind::ssh) {
        if (!session.destination) continue;
        if (!environment) environment = TerminalCommand::processEnvironment();
        command = TerminalCommand::ssh(*session.destination, *environment);
        if (!command) continue;
      } else {
        command = env_.localShell();
      }
      makePane(pane, tab.id, *command, session.workingDirectory);
    }
  }
  isRestoring_ = false;
  selectedTabDidChange();
  showWindow();
  return true;
}

void TerminalTabs::detachAllViews() {
  for (auto& [id, view] : openTabs_) {
    if (!controller_) continue;
    view->detach();
    view->cancelPaneDrag();
    if (controller_->selectedView() == view.get()) controller_->clearSelectedView();
  }
}

std::vector<Uuid> TerminalTabs::terminateAllPanes(bool keepHelperSessions) {
  // Every pane is hung up before any is waited for, so that their clients end side by side.
  std::vector<Uuid> panes;
  for (auto& [id, view] : openPanes_) view->session().hangUp();
  for (auto& [id, view] : openPanes_) {
    view->session().terminate(keepHelperSessions);
    panes.push_back(id);
  }
  return panes;
}

void TerminalTabs::closeWindow() {
  if (isStopping_ || list_.tabs.empty()) return;
  checkpoint();
  closedWorkspace_ = currentWorkspace().pinnedOnly();
  ++structuralChanges_;
  terminateAllPanes(false);
  detachAllViews();
  openPanes_.clear();
  openTabs_.clear();
  list_.removeAllTabs();
  structureDidChange();
  --structuralChanges_;
  save(false);
}

void TerminalTabs::stop(bool preserve) {
  if (isStopping_) return;
  checkpoint();
  traceStep("stop-checkpointed");
  if (!preserve) save(true);
  traceStep("stop-saved");
  isStopping_ = true;
  if (checkpointTimer_) {
    g_source_remove(checkpointTimer_);
    checkpointTimer_ = 0;
  }
  const std::vector<Uuid> panes = terminateAllPanes(true);
  traceStep("stop-surfaces-stopped");
  if (!preserve) env_.kill(panes);
  traceStep("stop-sessions-killed");
  detachAllViews();
  openPanes_.clear();
  openTabs_.clear();
}

}  // namespace kavro
