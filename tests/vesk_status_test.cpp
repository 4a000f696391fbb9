// The status line of an attached client seen from outside: kavro-vesk attached in a terminal run
// by vtreplay --exec, whose --snapshot prints the screen while the client is still attached.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/vesk_snapshot_util.h"

extern char **environ;

namespace {

class VeskStatus : public vesk_test::SnapshotTest {
 protected:
  VeskStatus() : SnapshotTest("/tmp/vesk_status") {}

  // Starts a session "one" in a 40x6 terminal with config, then the extra commands, and returns
  // the rows of the screen once it shows each text of `shows` on a row of its own.
  std::vector<std::string> attach(const std::string &config, const std::vector<std::string> &extra,
                                  const std::vector<std::string> &shows) {
    std::vector<std::string> words = {"new-session", "-s", "one", "-n", "w",
                                      "printf hi; exec sleep 60"};
    words.insert(words.end(), extra.begin(), extra.end());
    return snapshot(40, 6,
                    "set -g status-left '[#S] '\nset -g status-right 'R'\n"
                    "set -g display-time 60000\n" + config,
                    words, shows);
  }
};

using vesk_test::dump;

TEST_F(VeskStatus, StatusLineAtTheBottomOrTop) {
  auto rows = attach("", {}, {"hi", "[one] 0:w*                             R"});
  EXPECT_EQ(rows[0], "hi") << dump(rows);
  EXPECT_EQ(rows[5], "[one] 0:w*                             R") << dump(rows);

  run({VESK_BINARY, "-S", socket(), "kill-server"});
  rows = attach("set -g status-position top\n", {}, {"[one] 0:w*                             R", "hi"});
  EXPECT_EQ(rows[0], "[one] 0:w*                             R") << dump(rows);
  EXPECT_EQ(rows[1], "hi") << dump(rows);
}

TEST_F(VeskStatus, SeveralLinesFromStatusFormat) {
  auto rows = attach("set -g status 2\nset -g status-format[1] 'second #{session_name}'\n", {},
                     {"[one] 0:w*                             R", "second one"});
  EXPECT_EQ(rows[4], "[one] 0:w*                             R") << dump(rows);
  EXPECT_EQ(rows[5], "second one") << dump(rows);
}

TEST_F(VeskStatus, DisplayMessageInTheMessageStyleArea) {
  auto rows = attach("set -g message-style 'width=50%,align=centre'\n",
                     {";", "display-message", "-d", "0", "hello #[bold]world"}, {"hello world"});
  // The area is columns 10 to 29; the message is centred inside it.
  EXPECT_EQ(rows[5], "               hello world") << dump(rows);
}

TEST_F(VeskStatus, ErrorsOfAnAttachedClientShowOnItsStatusLine) {
  auto rows = attach("", {";", "display-message", "-F", "x", "y"}, {"Only one of -F or argument must be given"});
  EXPECT_EQ(rows[5], "Only one of -F or argument must be given") << dump(rows);
}

TEST_F(VeskStatus, CommandPromptAndConfirmShowTheirPrompts) {
  auto rows = attach("", {";", "command-prompt", "-I", "abc,def", "-p", "name,other",
                          "rename-session %1"},
                     {"name abc"});
  EXPECT_EQ(rows[5], "name abc") << dump(rows);

  run({VESK_BINARY, "-S", socket(), "kill-server"});
  rows = attach("set -g status off\n", {";", "confirm-before", "kill-server"}, {"Confirm 'kill-server'? (y/n)"});
  // Without a status line the prompt still takes the last row.
  EXPECT_EQ(rows[5], "Confirm 'kill-server'? (y/n)") << dump(rows);
}

TEST_F(VeskStatus, KeysSentToTheClientEditThePromptAndRunTheTemplate) {
  auto rows = attach("", {";", "command-prompt", "-b", "-p", "name", "rename-session %%", ";",
                          "send-keys", "-K", "re", "BSpace", "named", "Enter"},
                     {"[rnamed] 0:w*"});
  EXPECT_EQ(rows[5], "[rnamed] 0:w*                          R") << dump(rows);

  // Tab completes the command name of a ":" prompt, whose answer runs as a command.
  run({VESK_BINARY, "-S", socket(), "kill-server"});
  rows = attach("", {";", "command-prompt", "-b", ";", "send-keys", "-K", "rename-ses", "Tab",
                     "x", "Enter"},
                {"[x] 0:w*"});
  EXPECT_EQ(rows[5], "[x] 0:w*                               R") << dump(rows);

  // The accepted answer is in the server's command history.
  EXPECT_EQ(run({VESK_BINARY, "-S", socket(), "show-prompt-history", "-T", "command"}),
            "History for command:\n\n1: rename-session x\n\n");
  run({VESK_BINARY, "-S", socket(), "clear-prompt-history"});
  EXPECT_EQ(run({VESK_BINARY, "-S", socket(), "show-prompt-history"}),
            "History for command:\n\n\nHistory for search:\n\n\n");
  EXPECT_EQ(run({VESK_BINARY, "-S", socket(), "show-prompt-history", "-T", "bogus"}), "");
}

TEST_F(VeskStatus, HistoryFileIsWrittenAtExitAndReadAfterTheConfiguration) {
  const std::string hist = dir_ + "/history";
  const std::string config = "set -g history-file '" + hist + "'\n";
  attach(config, {";", "command-prompt", "-b", "-p", "name", "rename-session %%", ";",
                  "send-keys", "-K", "two", "Enter"},
         {"[two] 0:w*"});
  run({VESK_BINARY, "-S", socket(), "kill-server"});
  // The server writes the file as it exits, after kill-server has answered.
  EXPECT_EQ(vesk_test::waitFile(hist, [](const std::string &text) { return text == "command:two\n"; }),
            "command:two\n");
  struct stat sb;
  ASSERT_EQ(stat(hist.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  auto rows = attach(config, {}, {"[one] 0:w*                             R"});
  EXPECT_EQ(run({VESK_BINARY, "-S", socket(), "show-prompt-history", "-T", "command"}),
            "History for command:\n\n1: two\n\n");
}

TEST_F(VeskStatus, APopupRunsItsProgramWithTheTypedKeysAndEscapeClosesIt) {
  // 20x5 in a 40x6 terminal: centred at column 9, from the top row; cat's line is echoed by
  // the popup's own terminal and then written back by cat.
  auto rows = attach("", {";", "display-popup", "-w", "20", "-h", "5", "-T", "pop", "cat", ";",
                          "send-keys", "-K", "abc", "Enter"},
                     {"pop", "│abc", "│abc", "└", "[one] 0:w*                             R"});
  EXPECT_EQ(rows[0].rfind("hi       ┌", 0), 0u) << dump(rows);
  EXPECT_NE(rows[0].find("pop"), std::string::npos) << dump(rows);
  EXPECT_EQ(rows[1].find("│abc"), 9u) << dump(rows);
  EXPECT_EQ(rows[2].find("│abc"), 9u) << dump(rows);
  EXPECT_EQ(rows[4].find("└"), 9u) << dump(rows);
  EXPECT_EQ(rows[5], "[one] 0:w*                             R") << dump(rows);

  run({VESK_BINARY, "-S", socket(), "kill-server"});
  // The message shows once the popup has taken its keys and closed.
  rows = attach("", {";", "display-popup", "-w", "20", "-h", "5", "cat", ";", "send-keys", "-K",
                     "abc", "Escape", ";", "display-message", "-d", "0", "closed"},
                {"hi", "closed"});
  EXPECT_EQ(rows[0], "hi") << dump(rows);
  EXPECT_EQ(rows[1], "") << dump(rows);
  EXPECT_EQ(rows[4], "") << dump(rows);
}

TEST_F(VeskStatus, DisplayPopupErrorsShowOnTheStatusLine) {
  auto rows = attach("", {";", "display-popup", "-w", "41", "cat"}, {"Width too large"});
  EXPECT_EQ(rows[5], "Width too large") << dump(rows);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(rows[i].find("┌"), std::string::npos) << dump(rows);
}

}  // namespace
