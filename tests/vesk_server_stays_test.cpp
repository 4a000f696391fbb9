// Sequences a person can type that once ended the server (and so every shell in it) or left the
// client's screen unusable: commands on panes whose mode owns their life, breaking a window's only
// pane, panes swapped between windows, and the client's view after size changes. Each runs on a
// real server with a client on a real pty; the server must answer afterwards and the client show
// what the panes hold.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_client_screen_util.h"

namespace {

using vesk_test::ClientScreenTest;

class ServerStays : public ClientScreenTest {
 protected:
  explicit ServerStays(const std::string &config = "")
      // Messages stay up, so that a loaded machine cannot miss the one a wait looks for.
      : ClientScreenTest("/tmp/vesk_serverstays",
                         "set -g status-right ''\nset -g display-time 60000\n" + config,
                         {"new-session", "-s", "s", "stty raw -echo; exec cat"}) {}

  void TearDown() override {
    if (second_ > 0) {
      kill(second_, SIGHUP);
      // The terminal goes first: a client blocked writing a redraw nobody reads would never see
      // the hang-up, and the wait would never end.
      close(second_master_);
      int status;
      waitpid(second_, &status, 0);
    }
    ClientScreenTest::TearDown();
  }

  // The server is up and answers a command.
  bool answers() { return command({"display-message", "-p", "up"}) == "up\n"; }
  std::string format(const std::string &target, const std::string &f) {
    std::string out = command({"display-message", "-p", "-t", target, f});
    if (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  std::vector<std::string> lines(const std::vector<std::string> &words) {
    std::vector<std::string> out;
    std::istringstream in(command(words));
    std::string line;
    while (std::getline(in, line))
      out.push_back(line);
    return out;
  }
  // Waits for a pane in the given mode to appear and returns its id.
  std::string paneInMode(const std::string &mode) {
    std::string found;
    screenBecomes([&] {
      for (const auto &l : lines({"list-panes", "-a", "-F", "#{pane_id} #{pane_mode}"})) {
        if (l.size() > mode.size() && l.compare(l.size() - mode.size(), mode.size(), mode) == 0)
          found = l.substr(0, l.find(' '));
      }
      return !found.empty();
    });
    return found;
  }

  // Resizes the client's terminal, and the parsed screen with it.
  void resizeClient(unsigned short cols, unsigned short rows) {
    struct winsize ws = {};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    corvath::Terminal::ResizeRequest r;
    r.cols = cols;
    r.rows = rows;
    ASSERT_EQ(terminal_.resize(r), corvath::Terminal::ResizeError::none);
    rows_ = rows;
  }
  // Everything drawn before this call has reached the screen once a message shows on the last
  // row of the client.
  bool settled(const std::string &client) {
    std::string text = "settled " + std::to_string(++barriers_);
    command({"display-message", "-c", client, text});
    return screenBecomes([&] {
      drainSecond();
      return shown(rows_ - 1) == text;
    });
  }
  void drainSecond() {
    if (second_master_ < 0)
      return;
    char buf[65536];
    struct pollfd pfd = {second_master_, POLLIN, 0};
    while (poll(&pfd, 1, 0) > 0 && read(second_master_, buf, sizeof buf) > 0) {
    }
  }

  // What the client shows of a pane at its place, next to what the pane holds.
  void expectClientShowsPane(const std::string &pane) {
    unsigned int left = 0, top = 0, width = 0, height = 0;
    std::istringstream(
        format(pane, "#{pane_left} #{pane_top} #{pane_width} #{pane_height}")) >>
        left >> top >> width >> height;
    ASSERT_GT(width, 0u);
    std::vector<std::string> want = lines({"capture-pane", "-p", "-t", pane});
    want.resize(height);
    std::vector<std::string> got;
    for (unsigned int y = top; y < top + height; y++) {
      std::u32string row = corvath::testing::codepoints(shown(y));
      std::u32string part = left < row.size() ? row.substr(left, width) : U"";
      while (!part.empty() && part.back() == U' ')
        part.pop_back();
      std::string text;
      for (char32_t cp : part) {
        if (cp < 0x80)
          text += (char)cp;
        else
          text += "?";  // borders and fill are never what a pane of this test holds
      }
      got.push_back(text);
    }
    EXPECT_EQ(got, want) << pane;
  }

  unsigned int rows_ = 24;
  pid_t second_ = -1;
  int second_master_ = -1;
};

// A pane opened for the switcher (its mode kills it when left) gets respawn-pane -k, clear-history
// or keys that leave the mode with more keys to follow: the server used the pane after leaving
// the mode had freed it.
TEST_F(ServerStays, CommandsOnAPaneWhoseModeOwnsIt) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  struct Case {
    const char *key;
    std::vector<std::string> words;
    bool kept;  // the pane lives on (respawned), or went with its mode
  };
  const std::vector<Case> cases = {
      {"\002\t", {"respawn-pane", "-k"}, true},
      {"\002\033[Z", {"respawn-pane", "-k"}, true},
      {"\002\t", {"clear-history"}, false},
      {"\002\033[Z", {"clear-history", "-S"}, false},
      {"\002\t", {"send-keys", "Escape", "Escape"}, false},
      {"\002\033[Z", {"send-keys", "-N", "3", "Escape"}, false},
      {"\002\t", {"send-keys", "-l", "\033\033"}, false},
  };
  for (const auto &tc : cases) {
    std::string trace;
    for (const auto &w : tc.words)
      trace += w + " ";
    SCOPED_TRACE(trace + (tc.key[1] == '\t' ? "after Tab" : "after BTab"));
    type(tc.key);
    std::string pane = paneInMode("switch-mode");
    ASSERT_FALSE(pane.empty());
    std::vector<std::string> words = tc.words;
    words.insert(words.begin() + 1, {"-t", pane});
    command(words);
    ASSERT_TRUE(answers());
    if (tc.kept) {
      EXPECT_TRUE(becomes({"display-message", "-p", "-t", pane, "#{pane_mode}|#{pane_dead}"},
                          "|0\n"));
      command({"kill-pane", "-t", pane});
    } else {
      EXPECT_TRUE(becomes({"list-panes", "-a", "-F", "#{pane_id}"}, "%0\n"));
    }
    ASSERT_TRUE(becomes({"list-panes", "-a", "-F", "#{pane_id}"}, "%0\n"));
  }
}

// respawn-window -k of a window whose first pane shows the switcher and whose active pane is
// another: resizing the kept pane rebuilt the switcher's list from the window's active pane, which
// had just been freed.
TEST_F(ServerStays, RespawningAWindowWhoseKeptPaneIsInAMode) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  command({"switch-mode", "-t", "%0"});
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "%0", "#{pane_mode}"}, "switch-mode\n"));
  command({"split-window", "-t", "%0", "cat"});
  ASSERT_TRUE(becomes({"display-message", "-p", "#{pane_id}"}, "%1\n"));
  command({"respawn-window", "-k", "-t", "s:0"});
  ASSERT_TRUE(answers());
  EXPECT_EQ(command({"list-panes", "-a", "-F", "#{pane_id}"}), "%0\n");
  EXPECT_EQ(command({"display-message", "-p", "#{pane_id}"}), "%0\n");
}

// The window's only pane floated (prefix @) and then broken off: the window was left with no
// panes, commands without a target found none, and the next message to the client ended the
// server.
TEST_F(ServerStays, BreakingAWindowsOnlyFloatingPane) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  type("\002@");
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "%0", "#{pane_floating_flag}"}, "1\n"));
  command({"break-pane", "-d"});
  ASSERT_TRUE(answers());
  for (const auto &n : lines({"list-windows", "-a", "-F", "#{window_panes}"}))
    EXPECT_NE(n, "0");
  EXPECT_EQ(command({"display-message", "-p", "#{pane_id}"}), "%0\n");
  type("\002?");
  EXPECT_FALSE(paneInMode("view-mode").empty());
  EXPECT_TRUE(answers());
}

// A pane swapped into another window stayed on its old window's stack of last panes: once it was
// killed, the old window's last pane was a freed one.
TEST_F(ServerStays, PanesSwappedBetweenWindowsLeaveNoLastPaneBehind) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  command({"split-window", "-t", "%0", "cat"});       // %1, active; then %0 again
  command({"select-pane", "-t", "%0"});               // %1 is window 0's last pane
  command({"new-window", "-d", "-t", "s:1", "cat"});  // %2
  command({"split-window", "-t", "%2", "cat"});       // %3, active in window 1
  ASSERT_TRUE(becomes({"list-panes", "-a", "-F", "#{pane_id}"}, "%0\n%1\n%2\n%3\n"));
  command({"swap-pane", "-s", "%3", "-t", "%1"});
  ASSERT_EQ(format("%1", "#{window_index}"), "1");
  command({"kill-pane", "-t", "%1"});
  command({"select-pane", "-l", "-t", "%0"});
  EXPECT_TRUE(answers());
  EXPECT_EQ(format("%0", "#{window_index}"), "0");
  command({"kill-window", "-t", "s:0"});
  EXPECT_TRUE(answers());
}

// split-window and new-pane with -k or -m keep the new pane after its program ends: they set
// remain-on-exit as a string, which the choice option is not, and the server ended.
TEST_F(ServerStays, NewPanesThatRemainOnExit) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  const std::vector<std::vector<std::string>> cases = {
      {"split-window", "-k", "-t", "%0", "true"},
      {"new-pane", "-m", "gone", "-t", "%0", "true"},
  };
  for (const auto &words : cases) {
    SCOPED_TRACE(words[0]);
    std::vector<std::string> w = words;
    w.insert(w.begin() + 1, {"-P", "-F", "#{pane_id}"});
    std::string pane = command(w);
    ASSERT_TRUE(answers());
    ASSERT_FALSE(pane.empty());
    pane.pop_back();
    EXPECT_EQ(command({"show-options", "-pqv", "-t", pane, "remain-on-exit"}), "key\n");
    EXPECT_TRUE(becomes({"display-message", "-p", "-t", pane, "#{pane_dead}"}, "1\n"));
    command({"kill-pane", "-t", pane});
  }
}

// A new pane whose options were refused is removed again: a floating one was left in the layout,
// where the next look at the layout read the freed pane.
TEST_F(ServerStays, RefusedNewPanesLeaveNothingBehind) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  std::string layout = command({"display-message", "-p", "#{window_layout}"});
  for (const char *cmd : {"new-pane", "split-window"}) {
    SCOPED_TRACE(cmd);
    vesk_test::Child c = vesk_test::spawnHelper(
        {"kavro-vesk", "-S", sock_, "-f", conf_, cmd, "-S", "bogus=x", "-t", "%0", "cat"}, env_);
    vesk_test::Result r = vesk_test::collect(c);
    EXPECT_NE(r.err.find("bad active border style: bogus=x"), std::string::npos) << r.err;
    command({"next-layout"});
    command({"select-layout", "-E"});
    ASSERT_TRUE(answers());
    EXPECT_EQ(command({"list-panes", "-F", "#{pane_id}"}), "%0\n");
  }
  // A floating pane refused in the same way.
  command({"break-pane", "-W", "-t", "%0"});
  command({"split-window", "-S", "bogus=x", "-t", "%0", "cat"});
  command({"next-layout"});
  EXPECT_TRUE(answers());
  EXPECT_EQ(command({"list-panes", "-F", "#{pane_id}"}), "%0\n");
}

// The client grew with its window and shrank back: the window fitted again, but the client kept
// the view of the larger window and drew its whole pane area as outside the window.
TEST_F(ServerStays, ClientShowsTheWindowAfterGrowingAndShrinking) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  std::string client = clientName();
  ASSERT_FALSE(client.empty());
  for (const char *split : {"-h", "-v"}) {
    SCOPED_TRACE(split);
    command({"kill-pane", "-a", "-t", "%0"});
    command({"split-window", split, "-t", "%0", "stty raw -echo; exec cat"});
    std::string other = lines({"list-panes", "-F", "#{pane_id}"}).back();
    ASSERT_NE(other, "%0");
    command({"send-keys", "-t", "%0", "-l", "the first pane"});
    command({"send-keys", "-t", other, "-l", "the second pane"});

    resizeClient(200, 50);
    ASSERT_TRUE(becomes({"display-message", "-p", "#{window_width}x#{window_height}"},
                        "200x49\n"));
    ASSERT_TRUE(settled(client));
    resizeClient(80, 24);
    ASSERT_TRUE(becomes({"display-message", "-p", "#{window_width}x#{window_height}"},
                        "80x23\n"));
    ASSERT_TRUE(settled(client));
    expectClientShowsPane("%0");
    expectClientShowsPane(other);
  }
}

// A chooser opened in a small client, another mode opened over it, the client grown, and the
// chooser brought back to the top: it kept the screen of the small size, and drawing the larger
// pane read past that screen's lines.
TEST_F(ServerStays, ChooserBroughtBackAfterTheWindowGrew) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  std::string client = clientName();
  ASSERT_FALSE(client.empty());
  resizeClient(60, 15);
  ASSERT_TRUE(becomes({"display-message", "-p", "#{window_width}x#{window_height}"}, "60x14\n"));
  command({"choose-tree", "-t", "%0"});
  command({"customize-mode", "-t", "%0"});
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "%0", "#{pane_mode}"}, "options-mode\n"));
  resizeClient(200, 50);
  ASSERT_TRUE(becomes({"display-message", "-p", "#{window_width}x#{window_height}"},
                      "200x49\n"));
  command({"choose-tree", "-t", "%0"});
  ASSERT_TRUE(answers());
  ASSERT_EQ(format("%0", "#{pane_mode}"), "tree-mode");
  ASSERT_TRUE(settled(client));
  EXPECT_TRUE(answers());
  // The chooser fills the grown pane: its preview's frame closes on the pane's last row.
  EXPECT_NE(shown(48), "");
}

class ServerStaysLatest : public ServerStays {
 protected:
  ServerStaysLatest() : ServerStays("set -g window-size latest\n") {}
};

// Two clients, 80x24 and 200x50, with the window sized for the latest: typing in the small one
// made the window fit it, but it went on showing the view it had of the large window, panned to
// the cursor in the right-hand pane.
TEST_F(ServerStaysLatest, SmallClientShowsTheWindowOnceItIsTheLatest) {
  ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
  std::string client = clientName();
  ASSERT_FALSE(client.empty());
  command({"split-window", "-h", "-t", "%0", "stty raw -echo; exec cat"});
  command({"send-keys", "-t", "%0", "-l", "the first pane"});

  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_, "attach-session",
                                   "-t", "s"};
  second_ = vesk_test::spawnInPty(args, env_, &second_master_);
  ASSERT_GT(second_, 0);
  struct winsize ws = {};
  ws.ws_col = 200;
  ws.ws_row = 50;
  ASSERT_EQ(ioctl(second_master_, TIOCSWINSZ, &ws), 0);
  ASSERT_TRUE(screenBecomes([&] {
    drainSecond();
    return command({"display-message", "-p", "#{window_width}x#{window_height}"}) == "200x49\n";
  }));
  // The small client's view follows the cursor into the right-hand pane of the large window.
  command({"select-pane", "-t", "%0"});
  command({"select-pane", "-t", "%1"});
  ASSERT_TRUE(settled(client));

  type("x");
  ASSERT_TRUE(screenBecomes([&] {
    drainSecond();
    return command({"display-message", "-p", "#{window_width}x#{window_height}"}) == "80x23\n";
  }));
  ASSERT_TRUE(settled(client));
  expectClientShowsPane("%0");
  expectClientShowsPane("%1");
}

}  // namespace
