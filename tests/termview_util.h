#pragma once
// What termview's end-to-end tests share: one private Xvfb display for the whole test binary, on
// which the termview processes they start open their windows, a file's bytes, a shell command's
// output and a bounded wait for a state.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ui/testing/xvfb.h"
#include "platform/testing/needs.h"

namespace termview_testing {

class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    ready_ = xvfb_.start();
    missing_ = xvfb_.failure();
  }
  static inline bool ready_ = false;
  // What is missing when `ready_` is false.
  static inline std::string missing_;

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
};

[[maybe_unused]] inline ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The output of a shell command (its status in `status`).
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// Polls for a state with a generous bound: the machine may be loaded.
inline bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace termview_testing
