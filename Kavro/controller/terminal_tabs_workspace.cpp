// The persistence side of the controller: the tab items, the checkpoint poll, the workspace as it
// is saved, the save itself, the restore, the closing of the window and the stop at quit.

#include "Kavro/controller/terminal_tabs.h"

#include <glib.h>

#include <algorithm>
#include <set>
#include <utility>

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
  // A poll still running is not started again: it would only queue behind the first. One that
  // ran for longer than a helper ever takes is overdue: the helper is not answering.
  if (pollInFlight_) {
    if (env_.now() - pollStarted_ >= int64_t(kPollOverdueMilliseconds) * 1000) setHelperAnswering(false);
    return;
  }
  pollInFlight_ = true;
  pollStarted_ = env_.now();
  auto answer = std::make_shared<TerminalSessionHost::PollAnswer>();
  std::weak_ptr<TerminalTabs> weak = weak_from_this();
  env_.inBackground([poll = env_.poll, answer] { *answer = poll(); },
                    [weak, answer] {
                      if (auto self = weak.lock()) self->pollAnswered(*answer);
                    });
}

void TerminalTabs::pollAnswered(const TerminalSessionHost::PollAnswer& answer) {
  pollInFlight_ = false;
  if (isRestoring_ || isStopping_) return;
  setHelperAnswering(answer.answered);
  // A session may end here; its onEnded only schedules work, so the map is not changed under us.
  for (auto& [id, view] : openPanes_) {
    auto state = answer.states.find(id);
    view->session().applyPaneState(state == answer.states.end()
                                       ? std::nullopt
                                       : std::optional<TerminalSessionHost::State>(state->second));
  }
  structureDidChange();
}

void TerminalTabs::setHelperAnswering(bool answering) {
  if (answering != helperAnswering_) {
    env_.log(answering ? "The session helper answers again." : TerminalSession::kHelperNotAnsweringText);
    traceStep(answering ? "helper-answering" : "helper-not-answering");
  }
  helperAnswering_ = answering;
  for (auto& [id, view] : openPanes_) view->session().helperAnswering.set(answering);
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
  // Counted as saved at once, so that the same workspace is not written twice; a write that fails
  // forgets it again.
  lastSaved_ = workspace;
  std::weak_ptr<TerminalTabs> weak = weak_from_this();
  env_.writeInOrder(
      [store = store_, workspace]() mutable { return store.save(workspace); },
      [weak, workspace](std::optional<WorkspaceSaveError> error) {
        if (!error) return;
        if (std::shared_ptr<TerminalTabs> self = weak.lock()) self->saveFailed(*error, workspace);
      });
}

void TerminalTabs::saveFailed(const WorkspaceSaveError& error, const TerminalWorkspace& tried) {
  // The next checkpoint tries again, and the last good file stays as it was.
  if (lastSaved_ == tried) lastSaved_.reset();
  env_.log("Could not save terminal workspace: " + error.description());
  // Told once a run.
  if (!toldSaveFailure_) {
    toldSaveFailure_ = true;
    env_.alert(kUnsavedWorkspaceMessage, "Your tabs will not be restored: \"" + store_.path() +
                                             "\" cannot be written (" + error.description() +
                                             "). Kavro keeps trying.");
  }
}

bool TerminalTabs::restore() {
  if (isStopping_ || !list_.tabs.empty()) return false;
  std::optional<TerminalWorkspace> workspace = closedWorkspace_;
  if (!workspace) {
    WorkspaceReading reading = store_.loadReporting();
    if (reading.exists && !reading.workspace) {
      std::string folder = store_.path().substr(0, store_.path().rfind('/') + 1);
      env_.alert(kRejectedWorkspaceMessage,
                 "The saved workspace could not be used (" + reading.reason + ")" +
                     (reading.keptName ? "; it was kept as \"" + folder + *reading.keptName + "\"" : std::string()) +
                     ". Shells that still run are shown in tabs of their own.");
    }
    workspace = std::move(reading.workspace);
  }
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

void TerminalTabs::adoptStraySessions(std::function<void(size_t)> then) {
  if (isStopping_) {
    if (then) then(0);
    return;
  }
  // The first window waits for the answer only so long: a helper that does not answer then has
  // its sessions adopted when it does.
  auto once = std::make_shared<std::function<void(size_t)>>(std::move(then));
  auto tell = [once](size_t adopted) {
    if (std::function<void(size_t)> next = std::exchange(*once, nullptr)) next(adopted);
  };
  auto names = std::make_shared<std::optional<std::vector<std::string>>>();
  std::weak_ptr<TerminalTabs> weak = weak_from_this();
  env_.inBackground([sessionNames = env_.sessionNames, names] { *names = sessionNames(); },
                    [weak, names, tell] {
                      std::shared_ptr<TerminalTabs> self = weak.lock();
                      tell(self ? self->adoptSessionsNamed(*names) : 0);
                    });
  if (env_.after) env_.after(kStartWaitMilliseconds, [tell] { tell(0); });
}

size_t TerminalTabs::adoptSessionsNamed(const std::optional<std::vector<std::string>>& names) {
  if (isStopping_ || !names) return 0;
  // Tab and pane ids share one space: a session named after any of them is not adopted.
  std::set<Uuid> held;
  for (const TerminalTabList::Tab& tab : list_.tabs) {
    held.insert(tab.id);
    for (const tabs::Pane& pane : tab.layout.panes()) held.insert(pane.id);
  }
  if (closedWorkspace_)
    for (const auto& [id, record] : closedWorkspace_->sessions) held.insert(id);
  std::optional<Uuid> selected = list_.selectedID;
  size_t adopted = 0;
  ++structuralChanges_;
  for (const std::string& name : *names) {
    std::optional<Uuid> pane = TerminalSessionHost::paneOfSession(name);
    if (!pane || held.count(*pane)) continue;
    // What does not fit stays unadopted, and the next quit ends it.
    TerminalTabList copy = list_;
    TerminalTabList::Tab tab = copy.appendTab(Uuid::random(), *pane);
    if (!copy.isValid()) break;
    list_ = std::move(copy);
    held.insert(tab.id);
    held.insert(*pane);
    makeTabView(tab);
    // The session exists, so the pane attaches to it; the shell is only for a helper pane gone by then.
    makePane(tab.layout.panes().front(), tab.id, env_.localShell(), std::nullopt);
    ++adopted;
  }
  if (adopted) {
    if (selected) list_.select(*selected);
    selectedTabDidChange();
  }
  --structuralChanges_;
  if (adopted) save(false);
  return adopted;
}

void TerminalTabs::windowDidClose() {
  if (!onWindowClosed) return;
  std::weak_ptr<TerminalTabs> weak = weak_from_this();
  env_.runOnMainQueue([weak] {
    std::shared_ptr<TerminalTabs> tabs = weak.lock();
    // A tab opened in between (a second launch handed over) keeps the window.
    if (tabs && !tabs->isStopping_ && tabs->list_.tabs.empty() && tabs->onWindowClosed) tabs->onWindowClosed();
  });
}

void TerminalTabs::detachAllViews() {
  for (auto& [id, view] : openTabs_) {
    if (!controller_) continue;
    view->detach();
    view->cancelPaneDrag();
    if (controller_->selectedView() == view.get()) controller_->clearSelectedView();
  }
}

std::vector<Uuid> TerminalTabs::openPaneIDs() const {
  std::vector<Uuid> panes;
  for (const auto& [id, view] : openPanes_) panes.push_back(id);
  return panes;
}

void TerminalTabs::endHelperSessions(const std::vector<Uuid>& panes, std::function<void()> done) {
  // Run off the main thread, with copies of what it needs.
  auto work = [sessionNames = env_.sessionNames, kill = env_.kill, killSessionsNamed = env_.killSessionsNamed,
               panes] {
    // Asked before anything ends: afterwards the helper is busy with the sessions ending.
    std::optional<std::vector<std::string>> names = sessionNames();
    kill(panes);
    // What no tab held (sessions left unadopted) ends too: nothing is left that no window reaches.
    std::vector<std::string> unheld;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
      std::optional<Uuid> pane = TerminalSessionHost::paneOfSession(name);
      if (!pane || std::find(panes.begin(), panes.end(), *pane) == panes.end()) unheld.push_back(name);
    }
    if (!unheld.empty()) killSessionsNamed(unheld);
  };
  env_.inBackground(std::move(work), done ? std::move(done) : [] {});
}

void TerminalTabs::terminateAllPanes() {
  // Every pane is hung up before any is waited for, so that their clients end side by side.
  for (auto& [id, view] : openPanes_) view->session().hangUp();
  for (auto& [id, view] : openPanes_) view->session().terminate(true);
}

void TerminalTabs::closeWindow() {
  if (isStopping_ || list_.tabs.empty()) return;
  checkpoint();
  closedWorkspace_ = currentWorkspace().pinnedOnly();
  ++structuralChanges_;
  // The helper ends every session in one request before any surface is waited for: a session's
  // end also ends the client attached to it, which the helper does far faster than it sees
  // clients leave one by one from sessions that go on.
  env_.inBackground([kill = env_.kill, panes = openPaneIDs()] { kill(panes); }, [] {});
  terminateAllPanes();
  detachAllViews();
  openPanes_.clear();
  openTabs_.clear();
  list_.removeAllTabs();
  structureDidChange();
  --structuralChanges_;
  save(false);
  windowDidClose();
}

void TerminalTabs::endSessionsForQuit(bool preserve, std::function<void()> then) {
  if (isStopping_ || sessionsEndedForQuit_ || preserve || !helperAnswering_) {
    if (!preserve && !helperAnswering_) env_.log("The session helper is not answering: its sessions are left to it.");
    then();
    return;
  }
  sessionsEndedForQuit_ = true;
  // The sessions end first, in one request, as closing the window does; the clients attached to
  // them end with them. Whichever comes first, their end or the wait's, goes on with the quit.
  auto once = std::make_shared<std::function<void()>>(std::move(then));
  auto goOn = [once] {
    if (std::function<void()> next = std::exchange(*once, nullptr)) next();
  };
  endHelperSessions(openPaneIDs(), goOn);
  traceStep("stop-sessions-killed");
  if (env_.after) env_.after(kQuitWaitMilliseconds, goOn);
}

void TerminalTabs::stop(bool preserve) {
  if (isStopping_) return;
  checkpoint();
  traceStep("stop-checkpointed");
  // The last save goes behind what is still being written, on the same thread; the stop gives them
  // a bounded time. A disk that hangs (a network mount gone, a full or stuck file system) leaves
  // the file as its last whole write: every write replaces it at once or not at all.
  if (!preserve) save(true);
  if (!env_.finishWrites(kQuitWriteWaitMilliseconds)) {
    env_.log(kUnfinishedWritesText);
    traceStep("stop-writes-unfinished");
  }
  traceStep("stop-saved");
  isStopping_ = true;
  if (checkpointTimer_) {
    g_source_remove(checkpointTimer_);
    checkpointTimer_ = 0;
  }
  // A quit that came through endSessionsForQuit ended them already (or left them to a helper
  // that does not answer).
  if (!preserve && !sessionsEndedForQuit_ && helperAnswering_) endHelperSessions(openPaneIDs(), {});
  if (env_.processEndsAfterStop) {
    // What the helper was asked and has not done is never done, as in a process killed outright.
    env_.abandonHelperRuns();
    // Nothing runs after this but the process's end, which takes every surface's threads and
    // memory at once and hangs up the clients' terminals: waiting for each surface and unmapping
    // its pages one by one would only delay it.
    for (auto& [id, view] : openPanes_) view->session().endWithProcess();
    traceStep("stop-surfaces-left");
    return;
  }
  terminateAllPanes();
  traceStep("stop-surfaces-stopped");
  detachAllViews();
  openPanes_.clear();
  openTabs_.clear();
}

}  // namespace kavro
