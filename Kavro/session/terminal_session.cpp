#include "Kavro/session/terminal_session.h"

#include <glib.h>

#include <utility>

#include "Kavro/session/helper_configuration.h"
#include "Kavro/support/session_log.h"
#include "Kavro/support/step_trace.h"
#include "platform/ui/main_queue.h"

namespace kavro {

using terminalkit::TerminalConfiguration;
using terminalkit::TerminalSelectionHandler;
using terminalkit::TerminalSurface;

TerminalSession::TerminalSession(TerminalCommand command_, Uuid id_, std::optional<std::string> workingDirectory_,
                                 std::shared_ptr<TerminalSessionHost> host, UserDefaults& defaults,
                                 SurfaceFactory makeSurface)
    : command(std::move(command_)),
      id(id_),
      workingDirectory(std::move(workingDirectory_)),
      title(command.title),
      host_(std::move(host)),
      defaults_(defaults),
      makeSurface_(std::move(makeSurface)) {}

TerminalSession::~TerminalSession() {
  if (surface_) surface_->stop();
}

bool TerminalSession::fastCursorRepeatEnabled(const UserDefaults& defaults) {
  return defaults.boolValue(kFastCursorRepeatKey).value_or(true);
}

void TerminalSession::setKeyBindings(terminalkit::KeyBindingsRef bindings) {
  keyBindings_ = std::move(bindings);
  if (surface_) surface_->setKeyBindings(keyBindings_);
}

std::optional<_GtkWidget*> TerminalSession::makeContentView() {
  if (surface_) return surface_->view();
  TerminalConfiguration configuration;
  configuration.fontSize = 13.0;
  std::optional<double> stored = defaults_.doubleValue(kFontSizeKey);
  if (stored && *stored > 0) configuration.initialFontSize = stored;
  configuration.scrollbackLines = 10000;
  configuration.optionAsMeta = true;
  // As the surface is set up below.
  configuration.lifted = isLifted;
  configuration.hostedSelection = host_ != nullptr;
  std::unique_ptr<TerminalSurface> made = makeSurface_ ? makeSurface_(configuration) : nullptr;
  if (!made) {
    phase.set(Phase::failed);
    return std::nullopt;
  }
  made->setKeyBindings(keyBindings_);
  made->setLifted(isLifted);
  made->setUsesFastCursorRepeat(fastCursorRepeatEnabled(defaults_));
  // A pane attaches at its first layout, which may come well after it took the focus (the tab
  // left when the one before it closes, restored hidden and never laid out yet): what is typed
  // meanwhile is kept by the surface and reaches the program once it starts.
  made->setInputEnabled(phase.get() == Phase::waiting);
  made->setAllowsClipboardWrites(false);

  if (host_) {
    // The selection lives in the helper's copy mode, not in the surface. The helper is asked off
    // the main thread: what the surface asks at once (a menu's check, an input method's look at
    // the text) is answered from what the last answer said, and a new answer is asked for.
    std::weak_ptr<TerminalSession> weak = weak_from_this();
    TerminalSelectionHandler handler;
    handler.hasSelection = [weak] {
      auto session = weak.lock();
      if (!session) return false;
      session->refreshSelectionPresence();
      return session->selectionPresent_;
    };
    handler.selectedText = [weak]() -> std::optional<std::string> {
      auto session = weak.lock();
      return session ? session->lastSelectedText_ : std::nullopt;
    };
    handler.copySelectedText = [weak](std::function<void(std::optional<std::string>)> answered) {
      auto session = weak.lock();
      if (!session || !session->host_) return;
      session->askAboutSelectionInOrder([weak, id = session->id, answered](TerminalSessionHost& host) {
        std::optional<std::string> text = host.copySelection(id);
        return std::function<void()>([weak, text, answered] {
          if (auto session = weak.lock()) {
            session->lastSelectedText_ = text;
            session->selectionPresent_ = text.has_value();
          }
          answered(text);
        });
      });
    };
    handler.selectAll = [weak] {
      auto session = weak.lock();
      if (!session || !session->host_) return;
      session->askAboutSelectionInOrder([id = session->id](TerminalSessionHost& host) {
        host.selectAll(id);
        return std::function<void()>();
      });
    };
    // Asked at every release of the left button, to offer the selection as PRIMARY: the same
    // background ask as a copy.
    handler.readSelectedText = handler.copySelectedText;
    handler.clickTimeMs = kHelperClickTimeMs;
    made->setSelectionHandler(handler);
  }

  std::weak_ptr<TerminalSession> weak = weak_from_this();
  made->setPrepareForPaste([weak](const std::function<void()>& again) {
    auto session = weak.lock();
    if (!session || session->phase.get() != Phase::connected) return false;
    if (!session->host_ || session->copyModeLeft_) return true;
    // Pasted bytes reach the pane through its attach client at once, so the helper leaves copy
    // mode first, where they would be taken for its keys; the paste runs again once it has.
    TerminalSessionHost::askInBackground(session->host_, [weak, id = session->id, again](TerminalSessionHost& host) {
      host.cancelCopyMode(id);
      return std::function<void()>([weak, again] {
        auto session = weak.lock();
        if (!session || session->phase.get() != Phase::connected) return;
        session->copyModeLeft_ = true;
        again();
        session->copyModeLeft_ = false;
      });
    });
    return false;
  });
  made->setOnTitle([weak](const std::string& given) {
    auto session = weak.lock();
    if (!session) return;
    int64_t noted = session->generation_;
    platform::ui::postToMainQueue([weak, noted, given] {
      auto session = weak.lock();
      if (!session || session->generation_ != noted) return;
      std::string applied = given.empty() ? session->command.title : given;
      session->title.set(applied);
      session->onTitle(applied);
    });
  });
  surface_ = std::move(made);
  return surface_->view();
}

namespace {

// Set and taken on the main thread only.
std::function<void()>& workWhileHelperAnswers() {
  static std::function<void()> work;
  return work;
}

// Set and taken on the main thread only.
std::function<void()>& workWhileAttachAnswers() {
  static std::function<void()> work;
  return work;
}

}  // namespace

void TerminalSession::doWhileNextHelperAnswers(std::function<void()> work) {
  workWhileHelperAnswers() = std::move(work);
}

void TerminalSession::doWhileNextAttachAnswers(std::function<void()> work) {
  workWhileAttachAnswers() = std::move(work);
}

void TerminalSession::prepareAttach() {
  if (!host_) return;
  std::function<void()> meanwhile = std::exchange(workWhileHelperAnswers(), nullptr);
  if (!meanwhile) return;
  traceStep("server-begun");
  // The window goes on being set up meanwhile; the attach waits for the server if need be.
  host_->startServerInBackground(command.environment, [] { traceStep("server-started"); });
  meanwhile();
}

void TerminalSession::attach(bool restart) {
  if (!surface_) return;
  int64_t mine = ++generation_;
  failureReason.clear();
  exitStatus.set(std::nullopt);
  connectionLost.set(false);
  endedAtOnce_ = false;
  foregroundCommand.set(std::nullopt);
  title.set(command.title);
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  surface_->setOnExit([weak, mine](std::optional<int32_t> status) {
    platform::ui::postToMainQueue([weak, mine, status] {
      if (auto session = weak.lock()) session->handleExit(mine, status);
    });
  });
  if (!host_) {
    surface_->setInputEnabled(true);
    startSurface(command.arguments, command.environment);
    return;
  }

  traceStep("attach-begun");
  // What is typed while the helper makes the session (right after a split, say) is kept by the
  // surface and reaches the program once the client starts; a failed attach drops it.
  surface_->setInputEnabled(true);
  // The session is made at the grid the pane is shown at: its program then starts at the size it
  // keeps and draws its first screen once.
  std::optional<std::pair<int, int>> size;
  if (std::optional<terminalkit::TerminalGrid> grid = surface_->startingGrid())
    size = std::make_pair(grid->columns, grid->rows);
  std::function<void()> meanwhile = std::exchange(workWhileHelperAnswers(), nullptr);
  if (std::function<void()> more = std::exchange(workWhileAttachAnswers(), nullptr)) {
    if (meanwhile)
      meanwhile = [first = std::move(meanwhile), then = std::move(more)] {
        first();
        then();
      };
    else
      meanwhile = std::move(more);
  }
  // The helper is asked from a thread of its own; the answer comes back on the main loop, where
  // a later attach or a terminate in between (a newer generation) leaves it unused.
  TerminalSessionHost::askInBackground(
      host_, [weak, mine, id = id, command = command, directory = workingDirectory.get(), restart,
              size](TerminalSessionHost& host) -> std::function<void()> {
        auto attached = std::make_shared<HostResult<std::vector<std::string>>>(
            host.attach(id, command, directory, restart, size));
        return [weak, mine, attached] {
          if (auto session = weak.lock()) session->attachAnswered(mine, std::move(*attached));
        };
      });
  if (meanwhile) meanwhile();
}

void TerminalSession::attachAnswered(int64_t generation, HostResult<std::vector<std::string>> attached) {
  if (generation != generation_ || !surface_) return;
  traceStep("attach-answered");
  if (!attached.ok()) {
    surface_->setInputEnabled(false);
    // A full folder or an unsafe one is the user's to mend: said in the pane, not in the log only.
    if (!attached.error.advice().empty())
      failureReason = attached.error.description() + " " + attached.error.advice();
    phase.set(Phase::failed);
    sessionLog("Could not attach terminal session: " + attached.error.description());
    return;
  }
  TerminalCommand::Environment environment = command.environment;
  // The attach client must not think it runs inside another helper pane.
  environment["VESK"] = "";
  environment["VESK_PANE"] = "";
  surface_->setInputEnabled(true);
  startSurface(*attached.value, environment);
}

void TerminalSession::startSurface(const std::vector<std::string>& arguments,
                                   const TerminalCommand::Environment& environment) {
  surface_->start(arguments, environment, workingDirectory.get());
  traceStep("attach-surface-started");
  runDidStart_ = surface_->isRunning();
  startedAt_ = g_get_monotonic_time();
  if (runDidStart_ && !hasStarted.get()) hasStarted.set(true);
  phase.set(runDidStart_ ? Phase::connected : Phase::failed);
}

void TerminalSession::refreshSelectionPresence() {
  if (!host_ || selectionAsked_) return;
  selectionAsked_ = true;
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  TerminalSessionHost::askInBackground(host_, [weak, id = id](TerminalSessionHost& host) {
    bool present = host.selectionPresent(id);
    return std::function<void()>([weak, present] {
      auto session = weak.lock();
      if (!session) return;
      session->selectionAsked_ = false;
      if (std::exchange(session->selectionPresent_, present) != present && session->onSelectionPresenceChanged)
        session->onSelectionPresenceChanged();
    });
  });
}

void TerminalSession::askAboutSelectionInOrder(HostRequest request) {
  selectionRequests_.push_back(std::move(request));
  if (!selectionRequestRunning_) askNextAboutSelection();
}

void TerminalSession::askNextAboutSelection() {
  selectionRequestRunning_ = !selectionRequests_.empty() && host_ != nullptr;
  if (!selectionRequestRunning_) {
    selectionRequests_.clear();
    return;
  }
  HostRequest request = std::move(selectionRequests_.front());
  selectionRequests_.pop_front();
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  TerminalSessionHost::askInBackground(host_, [weak, request = std::move(request)](TerminalSessionHost& host) {
    std::function<void()> answered = request(host);
    return std::function<void()>([weak, answered = std::move(answered)] {
      if (answered) answered();
      if (auto session = weak.lock()) session->askNextAboutSelection();
    });
  });
}

void TerminalSession::handleExit(int64_t generation, std::optional<int32_t> status) {
  if (generation_ != generation) return;
  if (surface_ && surface_->isRunning()) return;
  if (!host_) {
    finish(status);
    return;
  }
  // Whether the pane's program ended or only its attach client went is the helper's to say.
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  TerminalSessionHost::askInBackground(host_, [weak, generation, id = id](TerminalSessionHost& host) {
    std::optional<TerminalSessionHost::State> state = host.paneState(id);
    return std::function<void()>([weak, generation, state] {
      auto session = weak.lock();
      if (!session || session->generation_ != generation) return;
      if (state && state->exited) {
        session->finish(state->exitStatus);
        return;
      }
      // Only the attach client went away; the pane lives on in the helper. A new client attaches
      // by itself, unless one did so just before: then the pane says that its connection was
      // lost, and Return reconnects it.
      const int64_t now = g_get_monotonic_time();
      if (state && (session->reconnectedAt_ < 0 || now - session->reconnectedAt_ >= kReconnectIntervalMicroseconds)) {
        session->reconnectedAt_ = now;
        session->attach(false);
        return;
      }
      if (session->surface_) session->surface_->setInputEnabled(false);
      session->foregroundCommand.set(std::nullopt);
      session->phase.set(Phase::failed);
      session->connectionLost.set(true);
    });
  });
}

void TerminalSession::finish(std::optional<int32_t> status) {
  exitStatus.set(status);
  foregroundCommand.set(std::nullopt);
  if (surface_) surface_->setInputEnabled(host_ != nullptr && surface_->isRunning());
  bool sshFailed = command.kind == TerminalCommand::Kind::ssh && status == 255;
  endedAtOnce_ = runDidStart_ && status && *status != 0 && g_get_monotonic_time() - startedAt_ < kEndedAtOnceMicroseconds;
  phase.set(runDidStart_ && !sshFailed ? Phase::ended : Phase::failed);
  if (phase.get() == Phase::ended) onEnded();
}

void TerminalSession::applyPaneState(const std::optional<TerminalSessionHost::State>& state) {
  if (!state) {
    foregroundCommand.set(std::nullopt);
    return;
  }
  if (state->workingDirectory) workingDirectory.set(state->workingDirectory);
  bool connected = phase.get() == Phase::connected;
  foregroundCommand.set(connected && !state->exited ? state->foregroundCommand : std::nullopt);
  if (connected && state->exited) finish(state->exitStatus);
}

void TerminalSession::refreshWorkingDirectory(std::function<void()> then) {
  if (host_) {
    std::weak_ptr<TerminalSession> weak = weak_from_this();
    int64_t asked = generation_;
    TerminalSessionHost::askInBackground(host_, [weak, asked, id = id, then](TerminalSessionHost& host) {
      std::optional<TerminalSessionHost::State> state = host.paneState(id);
      return std::function<void()>([weak, asked, state, then] {
        if (auto session = weak.lock(); session && session->generation_ == asked) session->applyPaneState(state);
        if (then) then();
      });
    });
    return;
  }
  if (command.kind == TerminalCommand::Kind::local && surface_)
    if (std::optional<std::string> dir = surface_->workingDirectory()) workingDirectory.set(dir);
  if (then) then();
}

void TerminalSession::hangUp() {
  ++generation_;
  if (!surface_) return;
  surface_->setOnExit(nullptr);
  surface_->setInputEnabled(false);
  surface_->beginStop();
}

void TerminalSession::endWithProcess() {
  // The surface is not touched: hanging its command up now would only wait for its terminal's
  // lock while the io thread reads the client's last output.
  ++generation_;
  foregroundCommand.set(std::nullopt);
  phase.set(Phase::ended);
}

void TerminalSession::terminate(bool keepHelperSession) {
  hangUp();
  if (surface_) surface_->stop();
  if (!keepHelperSession && host_)
    TerminalSessionHost::askInBackground(host_, [id = id](TerminalSessionHost& host) {
      host.kill({id});
      return std::function<void()>();
    });
  foregroundCommand.set(std::nullopt);
  phase.set(Phase::ended);
}

}  // namespace kavro
