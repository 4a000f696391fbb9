#include "Kavro/session/local_shell.h"

#include <thread>
#include <utility>

#include "Kavro/session/terminal_command.h"

namespace kavro {

LocalShell::LocalShell(LookUp lookUp, std::chrono::milliseconds firstWait)
    : state_(std::make_shared<State>()), firstWait_(firstWait) {
  state_->lookUp = std::move(lookUp);
}

void LocalShell::refresh() {
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->looking) return;
    state->looking = true;
  }
  std::thread([state, environment = TerminalCommand::processEnvironment()] {
    std::string found = state->lookUp(environment);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->found = std::move(found);
      state->looking = false;
    }
    state->changed.notify_all();
  }).detach();
}

std::string LocalShell::shell() {
  // For the next call, unless this one finds nothing yet and waits for it.
  refresh();
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!state_->found) state_->changed.wait_for(lock, firstWait_, [&] { return state_->found.has_value(); });
  return state_->found.value_or(kFallback);
}

LocalShell& LocalShell::shared() {
  static auto* shared = new LocalShell(TerminalCommand::lookUpShell);
  return *shared;
}

}  // namespace kavro
