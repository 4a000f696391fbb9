// capture-pane, clear-history, run-shell and if-shell end to end: the built kavro-vesk on a
// private socket with small panes whose contents are read back like screens.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using vesk_test::Result;

// Buffers live in the server: it stays without sessions.
class VeskCapture : public vesk_test::ServerTest {
 protected:
  VeskCapture() : ServerTest("/tmp/vesk-cap-", "set -s exit-empty off\n") {}

  // A detached session running sh -c script in a pane of w by h; waits until the pane's screen
  // holds want (captured with capture-pane -p) and answers that capture.
  std::string pane(const std::string &name, int w, int h, const std::string &script,
                   const std::string &want) {
    EXPECT_EQ(run({"new-session", "-d", "-s", name, "-x", std::to_string(w), "-y",
                   std::to_string(h), script + "; exec sleep 100000"})
                  .status,
              0);
    return waitScreen(name, want);
  }
  std::string waitScreen(const std::string &target, const std::string &want) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string text;
    for (;;) {
      text = run({"capture-pane", "-p", "-t", target}).out;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (text.find(want) != std::string::npos || now.tv_sec - start.tv_sec > 30)
        return text;
      usleep(20000);
    }
  }
};

// Ten lines on a screen of six rows: l1 to l5 in the history, l6 to l10 on rows 0 to 4 and the
// cursor on the empty row 5.
TEST_F(VeskCapture, RangesFlagsAndErrors) {
  pane("c", 20, 6, "i=1; while [ $i -le 10 ]; do echo l$i; i=$((i+1)); done", "l10");
  steps({
      {{"capture-pane", "-p", "-t", "c"}, 0, "l6\nl7\nl8\nl9\nl10\n\n", ""},
      {{"capture-pane", "-p", "-t", "c", "-S", "-", "-E", "-"}, 0,
       "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n\n", ""},
      {{"capture-pane", "-p", "-t", "c", "-S", "-2", "-E", "1"}, 0, "l4\nl5\nl6\nl7\n", ""},
      // Beyond the history's start: from its first line.
      {{"capture-pane", "-p", "-t", "c", "-S", "-100", "-E", "0"}, 0,
       "l1\nl2\nl3\nl4\nl5\nl6\n", ""},
      // Out of range: the first visible line.
      {{"capture-pane", "-p", "-t", "c", "-S", "40000"}, 0, "l6\nl7\nl8\nl9\nl10\n\n", ""},
      // Past the screen: the last visible line.
      {{"capture-pane", "-p", "-t", "c", "-S", "100", "-E", "200"}, 0, "\n", ""},
      // Start after end: swapped.
      {{"capture-pane", "-p", "-t", "c", "-S", "3", "-E", "1"}, 0, "l7\nl8\nl9\n", ""},
      {{"capture-pane", "-p", "-t", "c", "-S", "-1", "-E", "0", "-L"}, 0, "-1 l5\n0 l6\n", ""},
      {{"capture-pane", "-p", "-t", "c", "-S", "0", "-E", "0", "-F"}, 0, "- l6\n", ""},
      {{"capture-pane", "-p", "-t", "c", "-a"}, 1, "", "no alternate screen\n"},
      {{"capture-pane", "-p", "-t", "c", "-a", "-q"}, 0, "\n", ""},
      {{"capture-pane", "-t", "c", "-b", "cap", "-S", "-1", "-E", "0"}, 0, "", ""},
      {{"show-buffer", "-b", "cap"}, 0, "l5\nl6\n", ""},
  });
  // Untrimmed, the line keeps the spaces of its cells; -T stops at the last character.
  EXPECT_EQ(run({"capture-pane", "-p", "-t", "c", "-S", "0", "-E", "0", "-N"}).out.rfind("l6 ", 0),
            0u);
  EXPECT_EQ(run({"capture-pane", "-p", "-t", "c", "-S", "0", "-E", "0", "-N", "-T"}).out, "l6\n");
}

TEST_F(VeskCapture, JoinedCodesPendingAndDump) {
  // A 25-character line wraps on a pane 10 wide; a bold b; an unfinished sequence left pending.
  pane("w", 10, 5,
       "printf 'aaaaaaaaaabbbbbbbbbbccccc\\n\\033[1mB\\033[0m\\n\\033[3'", "B");
  steps({
      {{"capture-pane", "-p", "-t", "w", "-S", "0", "-E", "2"}, 0,
       "aaaaaaaaaa\nbbbbbbbbbb\nccccc\n", ""},
      {{"capture-pane", "-p", "-t", "w", "-J", "-S", "0", "-E", "2"}, 0,
       "aaaaaaaaaabbbbbbbbbbccccc\n", ""},
      {{"capture-pane", "-p", "-t", "w", "-F", "-S", "0", "-E", "1"}, 0,
       "W aaaaaaaaaa\nW bbbbbbbbbb\n", ""},
      {{"capture-pane", "-p", "-t", "w", "-e", "-S", "3", "-E", "3"}, 0, "\033[1mB\033[0m\n", ""},
      {{"capture-pane", "-p", "-t", "w", "-e", "-C", "-S", "3", "-E", "3"}, 0,
       "\\033[1mB\\033[0m\n", ""},
      {{"capture-pane", "-p", "-t", "w", "-P", "-C"}, 0, "\\033[3\n", ""},
  });

  pane("d", 3, 1, "printf 'a\\033[1mb'", "ab");
  steps({
      {{"capture-pane", "-p", "-t", "d", "-R"}, 0,
       "G 3x1 (0/2000)\n"
       "\tL 0 (0) flags=NONE[0] 2/3\n"
       "\t\tC 0,0 data=(1,1,a) flags=NONE[0] attr=NONE[0] fg=default bg=default us=default link=NONE "
       "linkid=NONE\n"
       "\t\tC 0,1 data=(1,1,b) flags=NONE[0] attr=BRIGHT[1] fg=default bg=default us=default "
       "link=NONE linkid=NONE\n",
       ""},
  });
}

// The rows 3 to 5 form one wrapped line with the cursor on row 5: they move to rows 0 to 2, the
// rest of the screen and the history are cleared.
TEST_F(VeskCapture, ClearHistoryKeepsTheCursorLine) {
  pane("h", 10, 8,
       "i=1; while [ $i -le 12 ]; do echo h$i; i=$((i+1)); done; printf '\\033[H\\033[J'; "
       "printf 'r0\\nr1\\nr2\\nxxxxxxxxxxyyyyyyyyyyzzzzz'",
       "zzzzz");
  EXPECT_NE(run({"display-message", "-p", "-t", "h", "#{history_size}"}).out, "0\n");
  steps({
      {{"clear-history", "-S", "-t", "h"}, 0, "", ""},
      {{"capture-pane", "-p", "-t", "h", "-S", "-", "-E", "-"}, 0,
       "xxxxxxxxxx\nyyyyyyyyyy\nzzzzz\n\n\n\n\n\n", ""},
      {{"display-message", "-p", "-t", "h", "#{history_size} #{cursor_y} #{cursor_x}"}, 0,
       "0 2 5\n", ""},
  });

  // While the alternate screen shows, the saved primary screen changes and the alternate does not.
  pane("a", 10, 4, "printf 'p0\\np1\\np2'; printf '\\033[?1049hALT'", "ALT");
  steps({
      {{"clear-history", "-S", "-t", "a"}, 0, "", ""},
      {{"capture-pane", "-p", "-t", "a"}, 0, "\n\n  ALT\n\n", ""},
      {{"capture-pane", "-p", "-t", "a", "-a"}, 0, "p2\n\n\n\n", ""},
  });
}

TEST_F(VeskCapture, RunShellOutputAndStatus) {
  std::string flag = dir_.path() + "/flag";
  steps({
      {{"start-server", ";", "run-shell", "echo hi; echo there"}, 0, "hi\nthere\n", ""},
      {{"run-shell", "printf abc"}, 0, "abc\n", ""},
      {{"run-shell", "echo out; exit 3"}, 3, "out\n'echo out; exit 3' returned 3\n", ""},
      {{"run-shell", "kill -9 $$"}, 137, "'kill -9 $$' terminated by signal 9\n", ""},
      {{"run-shell", "-d", "0.1x", "true"}, 1, "", "invalid delay time: 0.1x\n"},
      {{"run-shell", "-d", "-1", "true"}, 1, "", "invalid delay time: -1\n"},
      {{"run-shell", "-C", "display-message -p hello"}, 0, "hello\n", ""},
      {{"run-shell", "-C", "bogus-command"}, 1, "", "unknown command: bogus-command\n"},
      // Arguments are format variables; their values are escaped for the shell.
      {{"run-shell", "echo #{1}", "x$(touch " + flag + ")"}, 0,
       "x$(touch " + flag + ")\n", ""},
      {{"run-shell", "-E", "echo err >&2"}, 0, "err\n", ""},
      {{"run-shell", "echo err >&2"}, 0, "", ""},
  });
  EXPECT_NE(access(flag.c_str(), F_OK), 0);

  // With a pane, output goes to the pane's view mode, where capture-pane -M finds it.
  pane("v", 20, 4, "true", "");
  steps({
      {{"run-shell", "-t", "v", "echo viewed; exit 2"}, 2, "", ""},
      {{"display-message", "-p", "-t", "v", "#{pane_mode}"}, 0, "view-mode\n", ""},
  });
  EXPECT_EQ(run({"capture-pane", "-p", "-M", "-t", "v", "-S", "0", "-E", "1"}).out,
            "viewed\n'echo viewed; exit 2\n");
  // When the -t pane is gone by the time output comes, the waiting client gets it.
  std::string kill = std::string(VESK_BINARY) + " -S " + sock_ + " kill-pane -t v";
  steps({{{"run-shell", "-t", "v", kill + "; echo after"}, 0, "after\n", ""}});

  // A line without end is passed on in pieces.
  Result r = run({"run-shell", "head -c 70000 /dev/zero | tr '\\000' x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(65536, 'x') + "\n" + std::string(70000 - 65536, 'x') + "\n");

  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(run({"run-shell", "-d", "0.5"}).status, 0);
  clock_gettime(CLOCK_MONOTONIC, &now);
  EXPECT_GE((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000, 500);
}

TEST_F(VeskCapture, IfShellChoosesByStatusOrFormat) {
  std::string flag = dir_.path() + "/flag";
  steps({
      {{"start-server", ";", "if-shell", "true", "display -p yes", "display -p no"}, 0, "yes\n",
       ""},
      {{"if-shell", "exit 2", "display -p yes", "display -p no"}, 0, "no\n", ""},
      {{"if-shell", "false", "display -p yes"}, 0, "", ""},
      {{"if-shell", "-F", "", "display -p yes", "display -p no"}, 0, "no\n", ""},
      {{"if-shell", "-F", "0abc", "display -p yes", "display -p no"}, 0, "no\n", ""},
      {{"if-shell", "-F", "#{==:a,a}", "display -p yes", "display -p no"}, 0, "yes\n", ""},
      {{"if-shell", "-F", "x", "display -p one; display -p two"}, 0, "one\ntwo\n", ""},
      {{"if-shell", "-F", "1", "bogus-command"}, 1, "", "unknown command: bogus-command\n"},
      {{"if-shell", "true", "bogus-command"}, 1, "", "unknown command: bogus-command\n"},
      {{"if-shell", "-b", "true", "set -s @bg done"}, 0, "", ""},
  });
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string out;
  do {
    out = run({"show-options", "-sv", "@bg"}).out;
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (out != "done\n" && now.tv_sec - start.tv_sec < 30 && usleep(20000) == 0);
  EXPECT_EQ(out, "done\n");
}

}  // namespace

namespace {

// Wide characters, tabs and backslashes read the same through the plain text and -C.
TEST_F(VeskCapture, WideTabsAndBackslashes) {
  pane("u", 20, 3, "printf 'a\\tb\\n\\346\\227\\245x\\\\y'", "x");
  steps({
      {{"capture-pane", "-p", "-t", "u", "-S", "0", "-E", "1"}, 0, "a\tb\n\346\227\245x\\y\n",
       ""},
      {{"capture-pane", "-p", "-t", "u", "-C", "-S", "1", "-E", "1"}, 0,
       "\346\227\245x\\\\y\n", ""},
  });
}

}  // namespace
