// Customize mode end to end: kavro-vesk attached in a terminal run by vtreplay --exec, the
// chooser opened with customize-mode, keys sent through the client, and what they changed read
// back afterwards with show-options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/vesk_snapshot_util.h"

namespace {

class VeskCustomize : public vesk_test::SnapshotTest {
 protected:
  VeskCustomize() : SnapshotTest("/tmp/vesk_customize") {}

  // A session "one" in an 80x24 terminal followed by the extra commands; the screen's rows at
  // the snapshot. The pane's program outlives any test on a loaded machine (the server, and the
  // session with it, would end with it); the server is killed at the end of each test.
  std::vector<std::string> attach(const std::vector<std::string> &extra,
                                  const std::string &config = "",
                                  const char *snapshot_ms = vesk_test::kSnapshotMs,
                                  const std::string &when = "") {
    std::vector<std::string> words = {"new-session", "-s", "one", "exec sleep 600"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<std::string> shows;
    if (!when.empty())
      shows.push_back(when);
    return snapshot(80, 24, "set -g display-time 60000\n" + config, words, shows, snapshot_ms);
  }

  // Runs the command until it prints want, for at most fifteen seconds (the editor pane ends on
  // its own time); returns the last output.
  std::string runUntil(const std::vector<std::string> &args, const std::string &want) {
    std::string last;
    for (int i = 0; i < 300; i++) {
      last = run(args);
      if (last == want)
        break;
      usleep(50 * 1000);
    }
    return last;
  }
};

using vesk_test::dump;

TEST_F(VeskCustomize, KeysAddAUserOptionAndToggleAFlagReadBackWithShowOptions) {
  // Enter on the collapsed "Server Options" line asks for a new user option; then the section is
  // opened and the one option the filter leaves is toggled.
  // The screen is taken once the option shows, however long a loaded machine takes to get there.
  auto rows = attach({";", "customize-mode", "-f", "#{==:#{option_name},focus-events}", ";",
                      "send-keys", "-K", "Enter", "e2e", "Space", "hello", "Space", "world",
                      "Enter", "Right", "Down", "Enter"},
                     "", "30000", "focus-events");
  bool shown = false;
  for (const auto &r : rows)
    shown = shown || r.find("focus-events") != std::string::npos;
  EXPECT_TRUE(shown) << dump(rows);

  EXPECT_EQ(runUntil({VESK_BINARY, "-S", socket(), "show-options", "-s", "@e2e"},
                     "@e2e \"hello world\"\n"),
            "@e2e \"hello world\"\n");
  EXPECT_EQ(runUntil({VESK_BINARY, "-S", socket(), "show-options", "-sv", "focus-events"}, "on\n"),
            "on\n");
  EXPECT_EQ(run({VESK_BINARY, "-S", socket(), "display-message", "-p", "-t", "one",
                 "#{pane_mode}"}),
            "options-mode\n");
}

TEST_F(VeskCustomize, AValueEditedInTheEditorIsStored) {
  // The "editor" edits the file in place and ends; its text, less the final newline, is the
  // option's new value.
  attach({";", "customize-mode", "-f", "#{==:#{option_name},@ed}", ";", "send-keys", "-K",
          "Down", "Right", "Down", "e"},
         "set -g editor \"sed -i -e 's/^/X/'\"\nset -g @ed old\n", vesk_test::kSnapshotMs, "Xold");
  EXPECT_EQ(runUntil({VESK_BINARY, "-S", socket(), "show-options", "-gv", "@ed"}, "Xold\n"),
            "Xold\n");
}

TEST_F(VeskCustomize, AnEditorEndingUnderAnotherModeIsForgottenAndChangesNothing) {
  // The editor used to stay remembered when copy mode was on top as it ended, and leaving
  // customize mode then cancelled an editor that no longer existed. The order is made by the
  // scripts, not by sleeps: the editor ends only once copy mode is on, and copy mode is left only
  // once the editor's pane is gone. (Scripts in files, as run-shell would expand their formats.)
  // The client stays attached until the last script step detaches it: on a loaded machine a
  // client gone after a fixed time could leave before its keys were taken, and the editor would
  // never open.
  const std::string vesk = std::string(VESK_BINARY) + " -S " + socket();
  const std::string mode = "\"$(" + vesk + " display-message -p -t %0 '#{pane_mode}')\"";
  const std::string panes = "\"$(" + vesk + " display-message -p -t one '#{window_panes}')\"";
  // Each wait gives up after 30 seconds, so that a failing run leaves no script (and no server
  // waiting for it) behind.
  const auto until = [](const std::string& test) {
    return "i=0; until [ " + test + " ] || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done\n";
  };
  std::ofstream(dir_ + "/ed.sh") << until(mode + " = copy-mode") << "sed -i -e 's/^/X/' \"$1\"\n";
  std::ofstream(dir_ + "/run.sh") << until(panes + " = 2") << vesk << " copy-mode -t %0\n"
                                  << until(panes + " = 1") << vesk << " send-keys -t %0 -X cancel\n"
                                  << vesk << " send-keys -t %0 q\n"
                                  << vesk << " detach-client -s one\n";
  attach({";", "customize-mode", "-f", "#{==:#{option_name},@ed}", ";", "send-keys", "-K",
          "Down", "Right", "Down", "e", ";", "run-shell", "-b", "sh " + dir_ + "/run.sh"},
         "set -g editor \"sh " + dir_ + "/ed.sh\"\nset -g @ed old\n", "29000");
  EXPECT_EQ(runUntil({VESK_BINARY, "-S", socket(), "display-message", "-p", "-t", "%0",
                      "#{pane_in_mode} #{@ed}"},
                     "0 old\n"),
            "0 old\n");
}

}  // namespace
