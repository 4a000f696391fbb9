#include "Kavro/session/terminal_session.h"

#include <thread>
#include <utility>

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

std::optional<_GtkWidget*> TerminalSession::makeContentView() {
  if (surface_) return surface_->view();
  TerminalConfiguration configuration;
  configuration.fontSize = 13.0;
  std::optional<double> stored = defaults_.doubleValue(kFontSizeKey);
  if (stored && *stored > 0) configuration.initialFontSize = stored;
  configuration.scrollbackLines = 10000;
  configuration.optionAsMeta = true;
  std::unique_ptr<TerminalSurface> made = makeSurface_ ? makeSurface_(configuration) : nullptr;
  if (!made) {
    phase.set(Phase::failed);
    return std::nullopt;
  }
  made->setLifted(isLifted);
  made->setUsesFastCursorRepeat(fastCursorRepeatEnabled(defaults_));
  made->setInputEnabled(false);
  made->setAllowsClipboardWrites(false);

  if (host_) {
    // The selection lives in the helper's copy mode, not in the surface.
    std::weak_ptr<TerminalSessionHost> weakHost = host_;
    Uuid pane = id;
    TerminalSelectionHandler handler;
    handler.hasSelection = [weakHost, pane] {
      auto host = weakHost.lock();
      return host ? host->selectionPresent(pane) : false;
    };
    handler.selectedText = [weakHost, pane]() -> std::optional<std::string> {
      auto host = weakHost.lock();
      return host ? host->copySelection(pane) : std::nullopt;
    };
    handler.selectAll = [weakHost, pane] {
      if (auto host = weakHost.lock()) host->selectAll(pane);
    };
    made->setSelectionHandler(handler);
  }

  std::weak_ptr<TerminalSession> weak = weak_from_this();
  made->setPrepareForPaste([weak] {
    auto session = weak.lock();
    if (!session || session->phase.get() != Phase::connected) return false;
    if (session->host_) session->host_->cancelCopyMode(session->id);
    return true;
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
  foregroundCommand.set(std::nullopt);
  title.set(command.title);
  surface_->setInputEnabled(true);
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  surface_->setOnExit([weak, mine](std::optional<int32_t> status) {
    platform::ui::postToMainQueue([weak, mine, status] {
      if (auto session = weak.lock()) session->handleExit(mine, status);
    });
  });

  std::vector<std::string> arguments;
  TerminalCommand::Environment environment;
  if (host_) {
    traceStep("attach-begun");
    // The session is made at the grid the pane is shown at: its program then starts at the size
    // it keeps and draws its first screen once.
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
    std::optional<HostResult<std::vector<std::string>>> answer;
    if (meanwhile) {
      // The host is not touched on this thread until the answer is in.
      std::thread asking([&] { answer.emplace(host_->attach(id, command, workingDirectory.get(), restart, size)); });
      meanwhile();
      asking.join();
    } else {
      answer.emplace(host_->attach(id, command, workingDirectory.get(), restart, size));
    }
    HostResult<std::vector<std::string>> attached = std::move(*answer);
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
    arguments = *attached.value;
    environment = command.environment;
    // The attach client must not think it runs inside another helper pane.
    environment["VESK"] = "";
    environment["VESK_PANE"] = "";
  } else {
    arguments = command.arguments;
    environment = command.environment;
  }
  surface_->start(arguments, environment, workingDirectory.get());
  traceStep("attach-surface-started");
  runDidStart_ = surface_->isRunning();
  if (runDidStart_ && !hasStarted.get()) hasStarted.set(true);
  phase.set(runDidStart_ ? Phase::connected : Phase::failed);
}

void TerminalSession::handleExit(int64_t generation, std::optional<int32_t> status) {
  if (generation_ != generation) return;
  if (surface_ && surface_->isRunning()) return;
  if (!host_) {
    finish(status);
    return;
  }
  std::optional<TerminalSessionHost::State> state = host_->paneState(id);
  if (state && state->exited) {
    finish(state->exitStatus);
    return;
  }
  // Only the attach client went away; the pane lives on in the helper and can be reconnected.
  if (surface_) surface_->setInputEnabled(false);
  foregroundCommand.set(std::nullopt);
  phase.set(Phase::failed);
}

void TerminalSession::finish(std::optional<int32_t> status) {
  exitStatus.set(status);
  foregroundCommand.set(std::nullopt);
  if (surface_) surface_->setInputEnabled(host_ != nullptr && surface_->isRunning());
  bool sshFailed = command.kind == TerminalCommand::Kind::ssh && status == 255;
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

void TerminalSession::refreshWorkingDirectory() {
  if (host_) {
    applyPaneState(host_->paneState(id));
    return;
  }
  if (command.kind != TerminalCommand::Kind::local || !surface_) return;
  if (std::optional<std::string> dir = surface_->workingDirectory()) workingDirectory.set(dir);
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
  if (!keepHelperSession && host_) host_->kill({id});
  foregroundCommand.set(std::nullopt);
  phase.set(Phase::ended);
}

}  // namespace kavro
