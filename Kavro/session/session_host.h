#pragma once
// TerminalSessionHost: the application's single owner of the session helper kavro-vesk. It keeps
// the private directory and the single-instance lock, writes the helper configuration, and runs
// the helper as a short-lived child for every request (the application never speaks to the
// helper's socket). On top of the runner: the requests about one pane (session_requests.cpp) and
// the poll and kill of many (session_poll.cpp).
//
// Every request is synchronous and may take as long as the helper does: the main thread asks
// through `askInBackground`, which runs the request on a thread of its own and hands the answer
// back on the main loop. A helper that stalls is killed after `runTimeout` and the request fails
// with ETIMEDOUT, which every caller takes as no answer. Requests may run side by side on any
// threads; the helper is a server with a client per run.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Kavro/session/terminal_command.h"
#include "Kavro/support/uuid.h"

namespace kavro {

struct HostError {
  enum class Kind {
    commandFailed,    // `output` holds the helper's output
    unavailable,      // the helper executable is missing
    unsafeDirectory,  // the private directory is not ours alone
    posix,            // `code` holds errno
  };
  Kind kind = Kind::posix;
  std::string output;  // for `unsafeDirectory`, what is wrong with the folder
  int code = 0;
  std::string folder;  // the folder the failure is about, when it is about one

  static HostError of(Kind kind, std::string output = {}) { return HostError{kind, std::move(output), 0, {}}; }
  // The user-facing text.
  std::string description() const;
  // What the user can do about it, for the text under the description; empty when nothing.
  std::string advice() const;
};

// A value or the host error that prevented it.
template <typename T>
struct HostResult {
  std::optional<T> value;
  HostError error;

  HostResult() = default;
  HostResult(T v) : value(std::move(v)) {}
  HostResult(HostError e) : error(std::move(e)) {}
  bool ok() const { return value.has_value(); }
};

struct Done {};

class TerminalSessionHost {
 public:
  struct State {
    bool exited = false;
    std::optional<int32_t> exitStatus;
    std::optional<std::string> workingDirectory;
    std::optional<std::string> foregroundCommand;
    bool operator==(const State&) const = default;
  };

  struct ProcessIdentity {
    int32_t pid = 0;
    int32_t parentPID = 0;
    uint64_t startedSeconds = 0;
    uint64_t startedMicroseconds = 0;
    bool operator==(const ProcessIdentity&) const = default;
  };

  struct RunResult {
    int32_t status = 0;
    std::string output;
  };

  // The states of a poll, and whether the helper answered it at all: a run that had to be killed
  // after the run timeout (a stopped or hung server) did not, a refusal or an empty list did.
  struct PollAnswer {
    PollAnswer() = default;
    PollAnswer(std::map<Uuid, State> given) : states(std::move(given)) {}
    std::map<Uuid, State> states;
    bool answered = true;
  };

  // A stalled helper is killed after this long (it normally answers in milliseconds).
  static constexpr std::chrono::milliseconds kRunTimeout{10'000};
  // Output beyond this is no answer: it bounds what pane bytes relayed by the helper can cost.
  static constexpr size_t kMaxOutputBytes = 64u << 20;

  TerminalSessionHost(std::string executablePath, std::string directory);
  ~TerminalSessionHost();
  TerminalSessionHost(const TerminalSessionHost&) = delete;
  TerminalSessionHost& operator=(const TerminalSessionHost&) = delete;

  // The host of this process: the helper beside the executable, the private directory below.
  static const std::shared_ptr<TerminalSessionHost>& shared();
  static std::string defaultExecutablePath();
  // "<bundle id>" in the login's runtime directory ($XDG_RUNTIME_DIR), which only the user can
  // enter and which each login may have its own of; without a usable one,
  // "<bundle id>-<uid>" in the temporary folder ($TMPDIR, else /tmp), which `prepare` checks
  // before any use because another user may have made it first.
  static std::string defaultDirectory();
  // The same choice from given values of $XDG_RUNTIME_DIR and $TMPDIR.
  static std::string directoryFor(const char* runtimeDirectory, const char* temporaryDirectory);

  const std::string& executablePath() const { return executablePath_; }
  const std::string& directory() const { return directory_; }
  bool didConfigureServer() const { return didConfigureServer_; }
  // Set before any request runs.
  void setRunTimeout(std::chrono::milliseconds limit) { runTimeout_ = limit; }

  // Runs `request` on a thread of its own, holding the host, and then the work it returns on the
  // main loop (none: nothing). The main thread never waits for the helper this way.
  static void askInBackground(std::shared_ptr<TerminalSessionHost> host,
                              std::function<std::function<void()>(TerminalSessionHost&)> request);
  // Kills every helper run still going, for a process that ends now: what the helper was asked
  // and has not done yet is never done, as with a process killed outright.
  void abandonRuns();

  // Checks the helper and the private directory, then rewrites "vesk.conf".
  HostResult<Done> prepare();
  // True when this process holds the lock, false when another process does.
  HostResult<bool> acquireApplicationLock();
  std::vector<std::string> baseArguments() const;
  // Runs one helper process with the base arguments and `words`; `environment` replaces the
  // process's own (both lose "VESK" and "VESK_PANE").
  HostResult<RunResult> run(const std::vector<std::string>& words,
                            const std::optional<TerminalCommand::Environment>& environment = std::nullopt);

  // The part of a first attach that is the same for every pane: the server started (by a client
  // with `environment`, which it keeps as its own) and given the configuration. Done once; an
  // attach after it asks for the pane's session alone.
  HostResult<Done> startServer(const TerminalCommand::Environment& environment);
  // `startServer` on a thread of its own, returning at once; `started` runs on that thread after
  // it. Every request of this host from any other thread waits for the start to be done first, so
  // the caller goes on with work that needs no helper meanwhile.
  void startServerInBackground(const TerminalCommand::Environment& environment, std::function<void()> started = {});
  // Requests about one pane. A new session is made `size` cells large (columns and rows), the
  // grid its pane is shown at, so that its program starts at the size it keeps; without one, at
  // 100 by 30.
  HostResult<std::vector<std::string>> attach(const Uuid& pane, const TerminalCommand& command,
                                              const std::optional<std::string>& workingDirectory,
                                              bool restart,
                                              std::optional<std::pair<int, int>> size = std::nullopt);
  std::optional<State> paneState(const Uuid& pane);
  std::optional<std::string> foregroundCommand(const Uuid& pane);
  bool selectionPresent(const Uuid& pane);
  std::optional<std::string> copySelection(const Uuid& pane);
  void selectAll(const Uuid& pane);
  void cancelCopyMode(const Uuid& pane);
  bool typeLine(const Uuid& pane, const std::string& text);
  bool clearHistory(const Uuid& pane);

  // Requests about many panes. Neither fails: errors are absorbed.
  std::map<Uuid, State> poll();
  PollAnswer pollAnswer();
  void kill(const std::vector<Uuid>& panes);
  // Every session the helper holds, by name; none when the helper could not be asked (no server
  // runs, for one).
  std::optional<std::vector<std::string>> sessionNames();
  // Ends every session in `names`, those of panes as `kill` does (their programs included).
  void killSessionsNamed(const std::vector<std::string>& names);
  std::vector<ProcessIdentity> paneProcesses(const std::set<Uuid>& panes);
  static std::optional<ProcessIdentity> processIdentity(int32_t pid);
  // Whether the process is still the one identified: ours, same start time, not a zombie. A pid
  // reused by another program has another start time and is never signalled.
  static bool isLive(const ProcessIdentity& identity);

  // Readers of helper answers, shared by the requests and their tests.
  static std::optional<State> parsePaneState(const std::string& output);
  static std::map<Uuid, State> parsePoll(const std::string& output);
  static std::optional<int32_t> parseInt32(const std::string& text);

  static std::string sessionName(const Uuid& pane) { return "pane-" + pane.text(); }
  // The pane whose session has this name; none for a name no pane's session has.
  static std::optional<Uuid> paneOfSession(const std::string& name);
  static std::string sessionTarget(const Uuid& pane) { return "=" + sessionName(pane); }
  static std::string paneTarget(const Uuid& pane) { return sessionTarget(pane) + ":0.0"; }

  // The working directory an attach asks for: `wanted` when it is an absolute, existing,
  // searchable directory, else the home directory.
  static std::string attachDirectory(const std::optional<std::string>& wanted);
  // The creation command written in the helper's language: every word double-quoted, with the
  // characters the parser would expand escaped, and control and non-ASCII bytes in octal.
  static std::string quotedCommandLine(const std::vector<std::string>& words);

 private:
  // As the public one; `listed` also gets every pane of `panes` that the helper listed, dead or
  // alive, when the listing answered.
  std::vector<ProcessIdentity> paneProcesses(const std::set<Uuid>& panes, std::set<Uuid>* listed);
  std::string configurationPath() const;
  // Whether the configuration file is ours alone (0600) and holds exactly the configuration.
  bool configurationIsCurrent() const;
  // Runs `words` through a private command file, so the environment never shows on a command line.
  HostResult<RunResult> runThroughFile(const std::vector<std::string>& creation,
                                       const TerminalCommand::Environment& environment);

  // Waits for a start of startServerInBackground, unless called on its own thread.
  void awaitStart();
  // Whether a server takes connections on the socket; true as well when that cannot be told.
  bool serverListens() const;

  std::string executablePath_;
  std::string directory_;
  std::mutex startMutex_;
  std::thread starting_;
  std::atomic<std::thread::id> startingId_;
  std::optional<int> applicationLock_;
  std::atomic<bool> didConfigureServer_{false};
  std::chrono::milliseconds runTimeout_ = kRunTimeout;
  std::mutex runningMutex_;
  std::set<pid_t> running_;  // helper runs not yet reaped
};

}  // namespace kavro
