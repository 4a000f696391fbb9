#pragma once
// TerminalSession: the model of one pane's terminal, one persistent helper session per pane. It
// owns the pane's TerminalSurface, starts it with the helper's attach command (or, without a host,
// with the pane's own command), follows the session through its phases, keeps the working
// directory and foreground program from the helper's polls, and ends the session. The pane
// commands (edit commands, font size, change of directory, activity) are in
// session_pane_commands.cpp.
//
// Main thread only. Surface callbacks are deferred to the main queue, hold the session weakly and
// are dropped when `generation` moved on in between (a later attach or a terminate).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kavro/session/session_host.h"
#include "Kavro/session/terminal_command.h"
#include "Kavro/support/observation.h"
#include "Kavro/support/user_defaults.h"
#include "Kavro/support/uuid.h"
#include "TerminalKit/terminal_surface.h"

namespace kavro {

// The general pasteboard, as far as a paste needs to know.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual bool canReadItem(const std::string& type) const = 0;
};

// The system beep.
class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void beep() = 0;
};

struct KeyModifiers {
  bool shift = false, control = false, option = false, command = false;
};

class TerminalSession : public std::enable_shared_from_this<TerminalSession> {
 public:
  enum class Phase { waiting, connected, ended, failed };
  enum class EditCommand { copy, paste, selectAll, clear, bigger, smaller, actualSize };
  struct Activity {
    enum class Kind { shell, remote, running, logs };
    Kind kind = Kind::shell;
    std::string name;  // the program, for `running` and `logs`
    bool operator==(const Activity&) const = default;
  };
  using SurfaceFactory =
      std::function<std::unique_ptr<terminalkit::TerminalSurface>(const terminalkit::TerminalConfiguration&)>;

  static constexpr const char* kHelperNotAnsweringText = "The session helper is not answering.";
  static constexpr const char* kConnectionLostText = "The connection to this session was lost. Press Return to connect again.";
  // A program that fails this soon after its terminal started ended at once (a broken login
  // script, a shell that refuses the login): its pane stays to show why.
  static constexpr int64_t kEndedAtOnceMicroseconds = 5'000'000;
  // An attach client that goes away while its pane lives on is replaced by itself, once in this
  // long; a second loss sooner is shown instead.
  static constexpr int64_t kReconnectIntervalMicroseconds = 10'000'000;
  static constexpr const char* kFontSizeKey = "Kavro.TerminalFontSize";
  static constexpr const char* kFastCursorRepeatKey = "Kavro.FastCursorRepeat";

  // `host` none: the command runs directly in the surface.
  TerminalSession(TerminalCommand command, Uuid id, std::optional<std::string> workingDirectory,
                  std::shared_ptr<TerminalSessionHost> host, UserDefaults& defaults, SurfaceFactory makeSurface);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  const TerminalCommand command;
  const Uuid id;
  Observable<std::optional<std::string>> workingDirectory;
  Observable<std::optional<std::string>> foregroundCommand;
  Observable<Phase> phase{Phase::waiting};
  Observable<std::string> title;
  Observable<std::optional<int32_t>> exitStatus;
  Observable<bool> hasStarted{false};
  // False while the helper does not answer the requests about this pane (set by the tab
  // controller, which polls every pane); the pane says so until it answers again.
  Observable<bool> helperAnswering{true};
  // True once the pane's attach client went away while its program runs on and it was not
  // replaced by itself; an attach clears it.
  Observable<bool> connectionLost{false};
  // Why the last attach failed, with what to do about it, when the helper's host knows; set
  // before the phase turns failed, empty otherwise.
  std::string failureReason;

  std::function<void(const std::string&)> onTitle = [](const std::string&) {};
  std::function<void()> onEnded = [] {};
  bool isLifted = false;
  Pasteboard* pasteboard = nullptr;
  Beeper* beeper = nullptr;

  terminalkit::TerminalSurface* surface() const { return surface_.get(); }
  // The key bindings of the window the pane is in: handed to the surface now and to any made later.
  void setKeyBindings(terminalkit::KeyBindingsRef bindings);
  int64_t generation() const { return generation_; }
  // Whether the last end was a failure within kEndedAtOnceMicroseconds of the start.
  bool endedAtOnce() const { return endedAtOnce_; }

  // None when no surface could be made; otherwise the surface's view (which may be null headless).
  std::optional<_GtkWidget*> makeContentView();
  void attach(bool restart);
  // Before an attach that waits for the pane's layout: with work waiting for the next helper
  // answer (below), the helper's server is started on a thread of its own while that work and the
  // window's set-up go on, so that the attach later asks for the pane's session alone (waiting
  // for the start if it is not done). Otherwise nothing.
  void prepareAttach();
  // Work for the main thread to do while the next attach waits for the helper's answer, once:
  // that attach asks the helper from a thread of its own meanwhile. The helper's answer takes a
  // process start, a server start and a shell's fork, none of it in this process, so the first
  // window's set-up that cannot wait anyway runs beside it instead of after it. Main thread.
  static void doWhileNextHelperAnswers(std::function<void()> work);
  // Work for the main thread to do while the next attach waits for the helper's answer for its
  // pane, once, beside any of doWhileNextHelperAnswers not yet done: by then the window it shows in
  // has been set up. Main thread.
  static void doWhileNextAttachAnswers(std::function<void()> work);
  void terminate(bool keepHelperSession);
  // The part of `terminate` that waits for nothing: the attach client is hung up and nothing it
  // does is reported any more. Ending many sessions, each is hung up before any is terminated, so
  // that their clients end side by side rather than one after another.
  void hangUp();
  // `terminate` keeping the helper session, for a process that ends right after: the session has
  // ended, and its surface is left as it is. The process's end takes the surface's threads and
  // memory, and closing its terminal hangs the attach client up as `stop` would.
  void endWithProcess();
  void applyPaneState(const std::optional<TerminalSessionHost::State>& state);
  // Asks the helper for the pane's state in the background and applies it; `then` runs on the
  // main loop once it is in (or at once without a host).
  void refreshWorkingDirectory(std::function<void()> then = {});
  static bool fastCursorRepeatEnabled(const UserDefaults& defaults);

  // Pane commands.
  void perform(EditCommand command);
  // Whether `command` would act now, as the pane's Edit menu item shows it: copy with a selection,
  // paste with text on the pasteboard for a terminal that runs and takes input, the others with a
  // terminal. The helper's selection is answered from its last answer, and asked again.
  bool canPerform(EditCommand command) const;
  // Told on the main loop when the helper's answer about the selection changed what canPerform
  // says of copy.
  std::function<void()> onSelectionPresenceChanged;
  static std::optional<EditCommand> commandForKeyEquivalent(const std::optional<std::string>& characters,
                                                            KeyModifiers modifiers);
  // Types the change into the pane's shell through the helper, in the background; `done` gets,
  // on the main loop, whether it could be sent (at once when the pane or path refuses it).
  void changeDirectory(const std::string& path, std::function<void(bool)> done);
  Activity activity() const;
  // The line that changes `shell` (a shell name such as "zsh") to `path`, or none for a path or
  // shell the change refuses. The path must also be a searchable directory.
  static std::optional<std::string> changeDirectoryLine(const std::string& shell, const std::string& path);

 private:
  void finish(std::optional<int32_t> status);
  void handleExit(int64_t generation, std::optional<int32_t> status);
  void attachAnswered(int64_t generation, HostResult<std::vector<std::string>> attached);
  void startSurface(const std::vector<std::string>& arguments, const TerminalCommand::Environment& environment);
  // Asks the helper whether the pane has a selection, unless a question is out already.
  void refreshSelectionPresence();
  // Runs `request` in the background after every selection request handed over before it has
  // been answered, so that a read of the selection sees a Select All asked for just before.
  // Main thread.
  using HostRequest = std::function<std::function<void()>(TerminalSessionHost&)>;
  void askAboutSelectionInOrder(HostRequest request);
  void askNextAboutSelection();

  std::shared_ptr<TerminalSessionHost> host_;
  UserDefaults& defaults_;
  SurfaceFactory makeSurface_;
  std::unique_ptr<terminalkit::TerminalSurface> surface_;
  terminalkit::KeyBindingsRef keyBindings_;
  int64_t generation_ = 0;
  bool runDidStart_ = false;
  int64_t startedAt_ = 0;        // monotonic microseconds of the last surface start
  int64_t reconnectedAt_ = -1;   // of the last reconnection made by itself, none yet
  bool endedAtOnce_ = false;
  // What the helper last said of the pane's selection.
  bool selectionPresent_ = false;
  bool selectionAsked_ = false;
  std::optional<std::string> lastSelectedText_;
  std::deque<HostRequest> selectionRequests_;
  bool selectionRequestRunning_ = false;
  // Set while a paste runs again after the helper left copy mode for it.
  bool copyModeLeft_ = false;
};

}  // namespace kavro
