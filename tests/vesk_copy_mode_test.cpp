// Copy mode end to end: the built kavro-vesk on a private socket, a pane with known text, copy
// mode entered and driven with send-keys -X, its state read back with display-message -p and the
// copied text with save-buffer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using vesk_test::readFile;
using vesk_test::Result;

class VeskCopyMode : public vesk_test::ServerTest {
 protected:
  VeskCopyMode() : ServerTest("/tmp/vesk-copy-") {}

  // The file's text once it reads as expected, or what it holds after fifteen seconds (a job
  // writes it in the background).
  static std::string waitFile(const std::string &path, const std::string &expected) {
    return vesk_test::waitFile(path, [&](const std::string &text) { return text == expected; });
  }

  std::string show(const std::string &format) const {
    Result r = run({"display-message", "-p", "-t", "p", format});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  void x(const std::vector<std::string> &words) const {
    std::vector<std::string> all = {"send-keys", "-t", "p"};
    all.insert(all.end(), words.begin(), words.end());
    Result r = run(all);
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // A session whose pane has printed two known lines and then waits.
  void textPane() {
    std::string ready = dir_.path() + "/ready";
    ASSERT_EQ(run({"new-session", "-d", "-s", "p", "-x", "40", "-y", "10",
                   "printf '\\033]2;x$(touch " + dir_.path() + "/pwned)y\\007'; "
                   "printf 'abc def\\nsecond line\\n'; touch " + ready + "; exec cat"})
                  .status,
              0);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (access(ready.c_str(), F_OK) != 0) {
      clock_gettime(CLOCK_MONOTONIC, &now);
      ASSERT_LT(now.tv_sec - start.tv_sec, 30) << "pane never became ready";
      usleep(20000);
    }
    // The output reaches the pane's screen on the server's next pass: wait until it shows.
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      if (show("#{cursor_y}") == "2\n")
        break;
      clock_gettime(CLOCK_MONOTONIC, &now);
      ASSERT_LT(now.tv_sec - start.tv_sec, 30) << "pane output never arrived";
      usleep(20000);
    }
  }
};

TEST_F(VeskCopyMode, SelectCopyAndCancelThroughTheBinary) {
  textPane();
  ASSERT_EQ(run({"copy-mode", "-eH", "-t", "p"}).status, 0);
  EXPECT_EQ(show("#{pane_in_mode} #{pane_mode} #{kavro_selection_extension}"),
            "1 copy-mode 1\n");

  x({"-X", "history-top"});
  x({"-X", "start-of-line"});
  x({"-X", "begin-selection"});
  x({"-X", "cursor-down"});
  x({"-X", "end-of-line"});
  EXPECT_EQ(show("#{selection_present} #{selection_active} #{copy_cursor_y}"), "1 1 1\n");

  x({"-X", "copy-selection-no-clear", "-C", "PFX"});
  Result list = run({"list-buffers", "-F", "#{buffer_name}"});
  EXPECT_EQ(list.out, "PFX0\n");
  std::string saved = dir_.path() + "/saved";
  ASSERT_EQ(run({"save-buffer", "-b", "PFX0", saved}).status, 0);
  EXPECT_EQ(readFile(saved), "abc def\nsecond line");
  EXPECT_EQ(show("#{selection_present}"), "1\n");  // no-clear keeps it

  // copy-pipe gives the selection to the command's standard input; a pane title holding shell
  // code lands in the command as plain data.
  std::string piped = dir_.path() + "/piped", titled = dir_.path() + "/titled";
  x({"-X", "copy-pipe-no-clear", "cat > " + piped + "; printf %s #{pane_title} > " + titled,
     "PIPE"});
  EXPECT_EQ(waitFile(piped, "abc def\nsecond line"), "abc def\nsecond line");
  std::string title = "x$(touch " + dir_.path() + "/pwned)y";
  EXPECT_EQ(waitFile(titled, title), title);
  EXPECT_NE(access((dir_.path() + "/pwned").c_str(), F_OK), 0);

  // The repeat count applies to one command only.
  x({"-X", "clear-selection"});
  x({"-X", "history-top"});
  x({"-N", "3", "-X", "cursor-down"});
  EXPECT_EQ(show("#{copy_cursor_y}"), "3\n");
  x({"-X", "cursor-down"});
  EXPECT_EQ(show("#{copy_cursor_y}"), "4\n");

  x({"-X", "search-backward", "abc"});
  EXPECT_EQ(show("#{copy_cursor_y} #{search_present} #{search_count}"), "0 1 1\n");

  x({"-X", "cancel"});
  EXPECT_EQ(show("#{pane_in_mode}"), "0\n");
  Result notmode = run({"send-keys", "-t", "p", "-X", "cancel"});
  EXPECT_EQ(notmode.status, 1);
  EXPECT_EQ(notmode.err, "not in a mode\n");
}

// Plain keys sent to a pane in copy mode run the mode's key table bindings, and a key the table
// does not bind is dropped rather than typed into the program underneath.
TEST_F(VeskCopyMode, SentKeysRunTheModeTableBindings) {
  textPane();
  ASSERT_EQ(run({"set-option", "-g", "mode-keys", "emacs"}).status, 0);
  ASSERT_EQ(run({"copy-mode", "-t", "p"}).status, 0);
  EXPECT_EQ(show("#{copy_cursor_y}"), "2\n");
  x({"Up", "Up"});
  EXPECT_EQ(show("#{copy_cursor_y}"), "0\n");
  x({"F12"});  // unbound in the table: nothing happens
  x({"q"});
  EXPECT_EQ(show("#{pane_in_mode}"), "0\n");
  Result captured = run({"capture-pane", "-p", "-t", "p"});
  EXPECT_EQ(captured.out.find("q"), std::string::npos) << captured.out;
}

TEST_F(VeskCopyMode, ClockModeAndQuit) {
  textPane();
  ASSERT_EQ(run({"clock-mode", "-t", "p"}).status, 0);
  EXPECT_EQ(show("#{pane_mode}"), "clock-mode\n");
  ASSERT_EQ(run({"copy-mode", "-t", "p"}).status, 0);
  EXPECT_EQ(show("#{pane_in_mode} #{pane_mode}"), "2 copy-mode\n");
  ASSERT_EQ(run({"copy-mode", "-q", "-t", "p"}).status, 0);
  EXPECT_EQ(show("#{pane_in_mode}"), "0\n");
}

TEST_F(VeskCopyMode, DisplayPanesIsTransientZoomsAndTimesOut) {
  textPane();
  ASSERT_EQ(run({"split-window", "-t", "p", "-d", "exec cat"}).status, 0);
  Result bad = run({"display-panes", "-t", "p", "-d", "soon"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("delay ", 0), 0u) << bad.err;
  EXPECT_EQ(show("#{pane_in_mode}"), "0\n");

  ASSERT_EQ(run({"display-panes", "-t", "p", "-d", "0"}).status, 0);
  EXPECT_EQ(show("#{pane_mode} #{window_zoomed_flag}"), "panes-mode 1\n");
  // Entering another mode leaves the picker first, which unzooms the window.
  ASSERT_EQ(run({"copy-mode", "-t", "p"}).status, 0);
  EXPECT_EQ(show("#{pane_in_mode} #{pane_mode} #{window_zoomed_flag}"), "1 copy-mode 0\n");
  ASSERT_EQ(run({"copy-mode", "-q", "-t", "p"}).status, 0);

  // Read in the same command list, before the server's loop can run the timer: the picker is
  // there however loaded the machine, and leaves by itself later.
  Result shown = run({"display-panes", "-t", "p", "-d", "1000", "-Z", ";", "display-message", "-p",
                      "-t", "p", "#{pane_mode} #{window_zoomed_flag}"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "panes-mode 0\n");
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string mode;
  for (;;) {
    mode = show("#{pane_in_mode}");
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (mode == "0\n" || now.tv_sec - start.tv_sec > 30)
      break;
    usleep(20000);
  }
  EXPECT_EQ(mode, "0\n");
}

}  // namespace
