#pragma once
// LocalShell: the program a new local tab runs, looked up off the main thread. The look-up reads
// the password database (which may ask a directory service over the network) and looks at each
// candidate shell's file, so it runs on a thread of its own; a new tab takes the answer last
// found and has it looked up again for the next one (a login shell changed meanwhile is the next
// tab's). Any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Kavro/session/terminal_command.h"

namespace kavro {

class LocalShell {
 public:
  // The shell a tab runs, as it is chosen today for the process's environment as it was when the
  // look-up was asked for: blocks for as long as the look-up takes. The look-up's thread must not
  // read the process's environment itself: another thread may change it meanwhile, and a change
  // can free the array being read.
  using LookUp = std::function<std::string(const TerminalCommand::Environment&)>;
  // The start's first tab may come before the first answer: it waits for it this long at most
  // (as the start waits for the helper's list of sessions), then runs the last candidate.
  static constexpr std::chrono::milliseconds kFirstWait{5000};
  static constexpr const char* kFallback = "/bin/sh";

  explicit LocalShell(LookUp lookUp, std::chrono::milliseconds firstWait = kFirstWait);

  // Starts a look-up on a thread of its own unless one is under way, for the environment as it
  // is now (read on the calling thread).
  void refresh();
  // The shell last found, then a fresh look-up for the next call.
  std::string shell();

  // The application's, looking up the user's login shell (TerminalCommand::lookUpShell).
  static LocalShell& shared();

 private:
  struct State {
    LookUp lookUp;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> found;
    bool looking = false;
  };
  // Shared with the look-up's thread, which may outlive this object.
  std::shared_ptr<State> state_;
  std::chrono::milliseconds firstWait_;
};

}  // namespace kavro
