#pragma once
// A test on the display, holding the shared terminal over the recording fake of the core, which
// starts each test empty.

#include <gtest/gtest.h>

#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"

namespace terminalkit::testing {

class FakeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!displayReady()) GTEST_SKIP() << "no display";
    terminal = CorvathTerminal::shared();
    ASSERT_NE(terminal, nullptr);
    drainMainLoop();
    fake().reset();
  }
  // False when the set-up above skipped or failed: a fixture's own set-up stops there.
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
  CorvathTerminal* terminal = nullptr;
};

}  // namespace terminalkit::testing
