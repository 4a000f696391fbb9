#pragma once
// What a test needs of the machine it runs on: a display, a tool, a GL context, a font.
// On a developer's machine a missing piece skips the test; under CI (the CI variable set, as CI
// runners do) it fails it, naming what is missing, so that a CI machine whose display or GL broke
// cannot pass every window test by skipping them all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::testing {

// True when the environment says this is a CI run: CI set to anything but "", "0" or "false".
inline bool strictMachine() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// True when `tool` is an executable file in one of PATH's folders.
inline bool onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end == start ? "." : dirs.substr(start, end - start);
    if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform::testing

// Skips the current test when `ready` is false, or fails it under CI; `what` names the missing
// piece. Usable wherever GTEST_SKIP is (a test body or a fixture's SetUp).
#define KAVRO_NEEDS(ready, what)                                                         \
  do {                                                                                   \
    if (!(ready)) {                                                                      \
      if (::platform::testing::strictMachine()) GTEST_FAIL() << "missing: " << (what);   \
      GTEST_SKIP() << (what);                                                            \
    }                                                                                    \
  } while (0)
