// Floods seen by an attached client that reads its terminal as it comes: the client is drawn the
// end of the output as the pane holds it, and a keystroke's echo is drawn while another pane of
// the window floods.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_client_screen_util.h"

namespace {

using vesk_test::ClientScreenTest;

std::string dumpRows(const std::vector<std::string> &rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); i++)
    out += std::to_string(i) + "|" + rows[i] + "|\n";
  return out;
}

class FloodScreen : public ClientScreenTest {
 protected:
  static constexpr int kLines = 100000;
  FloodScreen()
      : ClientScreenTest("/tmp/vesk_floodscreen",
                         "set -g history-limit 200000\nset -g status-right ''\n",
                         {"new-session", "-s", "f", "seq 1 " + std::to_string(kLines) +
                                                        "; exec cat"}) {}

  // Reads the client until pred holds for its screen, for at most sixty seconds: a sanitised
  // server on a loaded machine takes a while over a flood.
  template <typename F>
  bool within60s(F pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      drain(50);
    }
    return true;
  }
};

TEST_F(FloodScreen, AClientThatKeepsUpIsDrawnTheEndOfTheFloodAndTheHistoryHoldsEveryLine) {
  // The pane is 23 rows above the status line; after the last number's newline the cursor waits
  // on the bottom row, so the rows above hold the last 22 numbers.
  ASSERT_TRUE(within60s([&] { return shown(21) == std::to_string(kLines); }))
      << dumpRows(shownRows(0, 24));
  for (unsigned int y = 0; y < 22; y++)
    EXPECT_EQ(shown(y), std::to_string(kLines - 21 + (int)y)) << dumpRows(shownRows(0, 24));
  EXPECT_EQ(shown(22), "");

  std::istringstream in(command({"capture-pane", "-p", "-S", "-", "-t", "f"}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_GE(lines.size(), (size_t)kLines);
  for (int i = 0; i < kLines; i++)
    ASSERT_EQ(lines[i], std::to_string(i + 1)) << "line " << i;
}

class FloodEcho : public ClientScreenTest {
 protected:
  FloodEcho()
      : ClientScreenTest("/tmp/vesk_floodecho", "set -g status-right ''\n",
                         {"new-session", "-s", "e", "exec cat"}) {}
};

TEST_F(FloodEcho, AKeystrokeIsEchoedWhileAnotherPaneOfTheWindowFloods) {
  ASSERT_TRUE(screenBecomes([&] { return !command({"list-clients"}).empty(); }));
  command({"split-window", "-d", "-t", "e", "exec yes flood"});
  // The lower pane is being drawn full of the flood before the key is typed.
  ASSERT_TRUE(screenBecomes([&] { return shown(20) == "flood"; })) << dumpRows(shownRows(0, 24));
  // One byte, and nothing after it from the upper pane: the terminal's echo of it must be drawn
  // without waiting for more output to fill a batch.
  type("x");
  EXPECT_TRUE(screenBecomes([&] { return shown(0) == "x"; })) << dumpRows(shownRows(0, 24));
}

}  // namespace
