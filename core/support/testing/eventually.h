#pragma once
// Waiting in tests for a state another thread or process brings about: poll the condition until it
// holds or a generous bound passes. The bound is wall time, not a count of polls, so a loaded
// machine (where each short sleep lasts longer) gets the same chance as an idle one, and a
// condition that never comes true fails the test instead of hanging it.

#include <chrono>
#include <thread>

namespace corvath::testing {

inline constexpr std::chrono::seconds kEventuallyBound{30};

template <typename F>
bool eventually(F cond, std::chrono::milliseconds bound = kEventuallyBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

}  // namespace corvath::testing
