#pragma once
// What termview's end-to-end tests share: one private Xvfb display for the whole test binary, on
// which the termview processes they start open their windows, and a file's bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace termview_testing
