// Text a program or a name can carry, seen through the choosers of an attached client: kavro-vesk
// attached in a terminal run by vtreplay --exec, whose --snapshot prints the screen. Buffer data,
// a session name and a pane title that look like styles are drawn as their own characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vesk_snapshot_util.h"

namespace {

class VeskChooserText : public vesk_test::SnapshotTest {
 protected:
  VeskChooserText() : SnapshotTest("/tmp/vesk_choosertext") {}

  // A session named "#[fg=red]s" whose pane is titled "#[list=on]t", a buffer holding
  // "#[fg=red]x" and another "#{session_name}" (the name and the title are expanded as formats, which keep a "#" before
  // "[" as it is), then the chooser command; the screen's rows.
  std::vector<std::string> attach(const std::vector<std::string> &chooser, const std::vector<std::string> &shows) {
    std::vector<std::string> words = {"new-session", "-s", "#[fg=red]s", "-n", "w",
                                      "exec cat", ";", "set-option", "-g", "automatic-rename",
                                      "off", ";", "select-pane", "-T", "#[list=on]t"};
    words.push_back(";");
    words.insert(words.end(), chooser.begin(), chooser.end());
    // Each chooser gets a new server: the session stays in the last one after its client ends.
    run({VESK_BINARY, "-S", socket(), "kill-server"});
    return snapshot(80, 24,
                    "set -g display-time 60000\n"
                    "set-buffer -b one '#[fg=red]x'\n"
                    "set-buffer -b two '#{session_name}'\n",
                    words, shows);
  }

  static bool shows(const std::vector<std::string> &rows, const std::string &text) {
    for (const auto &r : rows) {
      if (r.find(text) != std::string::npos)
        return true;
    }
    return false;
  }
};

using vesk_test::dump;

TEST_F(VeskChooserText, BufferTreeAndSwitchChoosersDrawTheTextsAsThemselves) {
  auto rows = attach({"choose-buffer", "-F", "[#{buffer_sample}]"}, {"one: [#[fg=red]x]", "two: [#{session_name}]"});
  EXPECT_TRUE(shows(rows, "one: [#[fg=red]x]")) << dump(rows);
  EXPECT_TRUE(shows(rows, "two: [#{session_name}]")) << dump(rows);

  rows = attach({"choose-tree"}, {": \"#[list=on]t\"", "#[fg=red]s: 1 windows"});
  EXPECT_TRUE(shows(rows, ": \"#[list=on]t\"")) << dump(rows);
  EXPECT_TRUE(shows(rows, "#[fg=red]s: 1 windows")) << dump(rows);

  rows = attach({"switch-mode"}, {"#[fg=red]s 1 windows"});
  EXPECT_TRUE(shows(rows, "#[fg=red]s 1 windows")) << dump(rows);
}

}  // namespace
