// Keys and the mouse typed on an attached client's terminal: prompts opened by the default key
// bindings, and clicks and the wheel on the status line, read back from the server and from the
// client's screen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/vesk_client_screen_util.h"

namespace {

using vesk_test::ClientScreenTest;

class ClientKeys : public ClientScreenTest {
 protected:
  explicit ClientKeys(const std::string &config = "")
      : ClientScreenTest("/tmp/vesk_clientkeys", "set -g status-right ''\n" + config,
                         {"new-session", "-s", "s", "-n", "w0", "stty raw -echo; exec cat"}) {}

  bool screenHas(const std::string &text) {
    return screenBecomes([&] {
      for (unsigned int y = 0; y < 24; y++) {
        if (shown(y).find(text) != std::string::npos)
          return true;
      }
      return false;
    });
  }
  std::string format(const std::string &f) {
    std::string out = command({"display-message", "-p", f});
    if (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  bool formatBecomes(const std::string &f, const std::string &want) {
    return becomes({"display-message", "-p", f}, want + "\n");
  }
};

// A prompt opened by a key binding waits in the client's queue for the prompt to end; the keys
// typed into it were queued behind that command and never reached it.
TEST_F(ClientKeys, PromptsOpenedByBindingsTakeTheKeys) {
  ASSERT_TRUE(rowBecomes(23, "[s] 0:w0*"));
  command({"new-window", "-d", "-t", "s:1", "-n", "w1", "cat"});
  struct Case {
    const char *name;
    std::string open;    // the binding's keys
    const char *prompt;  // what the status line shows once the prompt is open
    std::string typed;
    const char *format;  // what the typed answer changed
    const char *want;
  };
  const std::vector<Case> cases = {
      {"rename-window", "\002,", "(rename-window) w0", "\025renamed\r", "#W", "renamed"},
      {"rename-session", "\002$", "(rename-session) s", "\025t\r", "#S", "t"},
      {"command", "\002:", ":", "set -g @answer typed\r", "#{@answer}", "typed"},
      {"select by index", "\002'", "index", "1\r", "#I", "1"},
      {"move-window", "\002.", "(move-window)", "7\r", "#I", "7"},
      {"confirm kill-window", "\002&", "kill-window w1? (y/n)", "y", "#{session_windows}", "1"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    type(tc.open);
    ASSERT_TRUE(rowBecomes(23, tc.prompt)) << "|" << shown(23) << "|";
    type(tc.typed);
    EXPECT_TRUE(becomes({"display-message", "-p", tc.format}, std::string(tc.want) + "\n"))
        << command({"display-message", "-p", tc.format});
  }

  // Escape leaves a prompt without running its command, and the client is not stuck after it.
  type("\002,");
  ASSERT_TRUE(rowBecomes(23, "(rename-window) renamed"));
  type("\033");
  EXPECT_TRUE(screenBecomes([&] { return shown(23).rfind("[t] ", 0) == 0; })) << shown(23);
  type("\002d");
  EXPECT_TRUE(becomes({"list-clients"}, ""));
}

class ClientKeysVi : public ClientKeys {
 protected:
  ClientKeysVi() : ClientKeys("set -g mode-keys vi\n") {}
};

// Copy mode's own prompts are shown in the pane; their keys were stuck behind the command too.
TEST_F(ClientKeysVi, CopyModePromptsTakeTheKeys) {
  ASSERT_TRUE(rowBecomes(23, "[s] 0:w0*"));
  std::string lines;
  for (int i = 0; i < 40; i++)
    lines += (i == 5 ? "needle here" : "l" + std::to_string(i)) + "\r\n";
  command({"send-keys", "-t", "s", "-l", lines});
  ASSERT_TRUE(screenHas("l39"));

  type("\002[");
  ASSERT_TRUE(formatBecomes("#{pane_mode}", "copy-mode"));
  // A search up for a line above the screen.
  type("?");
  ASSERT_TRUE(screenHas("(search up)"));
  type("needle\r");
  EXPECT_TRUE(formatBecomes("#{copy_cursor_line}", "needle here"))
      << format("#{copy_cursor_line}");
  // A count, then the motion it repeats.
  type("2");
  ASSERT_TRUE(screenHas("(repeat)"));
  type("j");
  EXPECT_TRUE(formatBecomes("#{copy_cursor_line}", "l7")) << format("#{copy_cursor_line}");
  // A jump to a character of the line.
  type("f");
  ASSERT_TRUE(screenHas("(jump forward)"));
  type("7");
  EXPECT_TRUE(formatBecomes("#{copy_cursor_x}", "1")) << format("#{copy_cursor_x}");
  type("q");
  EXPECT_TRUE(formatBecomes("#{pane_in_mode}", "0"));
}

class ClientMouse : public ClientKeys {
 protected:
  ClientMouse() : ClientKeys("set -g mouse on\n") {}

  // SGR mouse reports at the 0-based column and row.
  static std::string press(int b, unsigned int x, unsigned int y) {
    return "\033[<" + std::to_string(b) + ";" + std::to_string(x + 1) + ";" +
           std::to_string(y + 1) + "M";
  }
  static std::string release(int b, unsigned int x, unsigned int y) {
    return "\033[<" + std::to_string(b) + ";" + std::to_string(x + 1) + ";" +
           std::to_string(y + 1) + "m";
  }
};

// Every click on the status line was taken for the line itself, never for the window under it,
// and the wheel there did nothing.
TEST_F(ClientMouse, StatusLineWindowsAnswerClicksAndTheWheel) {
  ASSERT_TRUE(rowBecomes(23, "[s] 0:w0*"));
  command({"new-window", "-t", "s:1", "-n", "w1", "cat"});
  command({"new-window", "-t", "s:2", "-n", "w2", "cat"});
  ASSERT_TRUE(rowBecomes(23, "[s] 0:w0  1:w1- 2:w2*")) << "|" << shown(23) << "|";
  std::string row = shown(23);
  unsigned int w0 = (unsigned int)row.find("0:w0"), w1 = (unsigned int)row.find("1:w1");

  type(press(0, w0 + 1, 23) + release(0, w0 + 1, 23));
  EXPECT_TRUE(formatBecomes("#I", "0"));
  // A second press on the status line within the click time is a second click, not a select;
  // a person's two clicks on two windows are further apart than that.
  usleep(400 * 1000);
  type(press(0, w1 + 2, 23) + release(0, w1 + 2, 23));
  EXPECT_TRUE(formatBecomes("#I", "1"));
  // The wheel over the window list steps through the windows.
  type(press(65, w0, 23));
  EXPECT_TRUE(formatBecomes("#I", "2"));
  type(press(64, w0, 23));
  EXPECT_TRUE(formatBecomes("#I", "1"));
}

}  // namespace
