// What an attached client shows against what its panes hold: output written into panes through
// fifos, the client's screen parsed from what it was sent, and capture-pane as the reference.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_client_screen_util.h"

namespace {

using vesk_test::ClientScreenTest;

using vesk_test::dumpRows;

// Bytes with the controls written as escapes, for a failure's message.
std::string escaped(const std::string &bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// A session whose panes copy what is written to a fifo each, raw, to their terminals.
class ClientScreen : public ClientScreenTest {
 protected:
  explicit ClientScreen(const std::string &config = "")
      : ClientScreenTest("/tmp/vesk_clientscreen",
                         "set -g display-time 60000\nset -g status-right ''\n" + config,
                         {"new-session", "-s", "s", "stty raw -echo; exec cat"}) {}

  void TearDown() override {
    for (int fd : fifos_)
      close(fd);
    ClientScreenTest::TearDown();
  }

  // Starts the window's panes on fifos instead of the attaching shell: the first pane is
  // respawned, and with split, a second pane is opened below it.
  void openPanes(bool split) {
    ASSERT_TRUE(becomes({"list-panes", "-F", "#{pane_id}"}, "%0\n"));
    respawn("%0", 0, {"respawn-pane", "-k", "-t", "%0"});
    if (split)
      respawn("%1", 1, {"split-window", "-v", "-t", "%0"});
    client_ = clientName();
    ASSERT_FALSE(client_.empty());
  }

  void respawn(const std::string &pane, int n, std::vector<std::string> words) {
    std::string fifo = dir_.path() + "/fifo" + std::to_string(n);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    words.push_back("stty raw -echo; exec cat " + fifo);
    command(words);
    // The fifo opens for writing once the pane's cat has opened it for reading.
    int fd = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
      drain(20);
    ASSERT_GE(fd, 0) << pane << ": " << strerror(errno);
    fcntl(fd, F_SETFL, 0);
    fifos_.push_back(fd);
    panes_.push_back(pane);
    // stty has run once the pane no longer turns a line feed into a new line.
    feed(n, "\033]2;ready\007");
    ASSERT_TRUE(becomes({"display-message", "-p", "-t", pane, "#{pane_title}"}, "ready\n"));
  }

  void feed(size_t n, const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t w = write(fifos_[n], bytes.data() + off, bytes.size() - off);
      if (w < 0 && errno == EINTR)
        continue;
      ASSERT_GT(w, 0) << strerror(errno);
      off += (size_t)w;
      // A slow pane must not stall the client's output: keep reading it.
      drain(0);
    }
  }

  // Writes bytes into pane n, then waits until the pane has taken them all and everything the
  // server drew for the client since has reached the screen.
  void feedAndSettle(size_t n, const std::string &bytes) {
    std::string mark = "step " + std::to_string(++steps_);
    feed(n, bytes + "\033]2;" + mark + "\007");
    ASSERT_TRUE(becomes({"display-message", "-p", "-t", panes_[n], "#{pane_title}"}, mark + "\n"));
    ASSERT_TRUE(barrier(client_));
  }

  // The pane's rows as capture-pane gives them, and the same rows of the client's screen. The
  // capture is taken with its codes so that line-drawing cells (between shift-out and shift-in)
  // can be read as the characters a terminal shows for them; the other codes are dropped.
  std::vector<std::string> captured(size_t n) {
    std::string text = command({"capture-pane", "-p", "-e", "-t", panes_[n]});
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    // The codes of a line go on from those of the line before it.
    bool line_drawing = false;
    while (std::getline(in, line))
      rows.push_back(shownText(line, line_drawing));
    return rows;
  }
  static std::string shownText(const std::string &codes, bool &line_drawing) {
    static const std::string acs = "jklmnqtuvwx+,-.";
    static const char *const drawn[] = {"\u2518", "\u2510", "\u250c", "\u2514", "\u253c",
                                        "\u2500", "\u251c", "\u2524", "\u2534", "\u252c",
                                        "\u2502", "\u2192", "\u2190", "\u2191", "\u2193"};
    std::string out;
    for (size_t i = 0; i < codes.size(); i++) {
      char c = codes[i];
      if (c == '\033' && i + 1 < codes.size() && codes[i + 1] == '[') {
        i += 2;
        while (i < codes.size() && (codes[i] < 0x40 || codes[i] > 0x7e))
          i++;
      } else if (c == '\033' && i + 1 < codes.size() && codes[i + 1] == ']') {
        while (i < codes.size() && codes[i] != '\007' &&
               !(codes[i] == '\\' && codes[i - 1] == '\033'))
          i++;
      } else if (c == '\016' || c == '\017') {
        line_drawing = c == '\016';
      } else if (line_drawing && acs.find(c) != std::string::npos) {
        out += drawn[acs.find(c)];
      } else {
        out += c;
      }
    }
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    return out;
  }
  std::vector<std::string> clientRows(size_t n) {
    if (tops_.size() <= n) {
      std::string geometry =
          command({"display-message", "-p", "-t", panes_[n], "#{pane_top} #{pane_height}"});
      tops_.resize(n + 1);
      heights_.resize(n + 1);
      std::istringstream(geometry) >> tops_[n] >> heights_[n];
    }
    return shownRows(tops_[n], heights_[n]);
  }

  // Clears the pane, scrolls it with thirty numbered lines, then writes lines; each must read the
  // same on the client as in the pane.
  void expectLinesSurviveScrolling(const std::vector<std::string> &lines) {
    std::string bytes = "\033[H\033[2J";
    for (int i = 1; i <= 30; i++)
      bytes += std::to_string(i) + "\r\n";
    for (const auto &l : lines)
      bytes += l + "\r\n";
    for (size_t n = 0; n < panes_.size(); n++) {
      SCOPED_TRACE(panes_[n]);
      feedAndSettle(n, bytes);
      std::vector<std::string> want = captured(n), got = clientRows(n);
      ASSERT_GE(want.size(), lines.size() + 1);
      for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(want[want.size() - lines.size() - 1 + i], lines[i]);
      EXPECT_EQ(got, want) << "client:\n" << dumpRows(got) << "pane:\n" << dumpRows(want);
    }
  }

  std::string client_;
  std::vector<int> fifos_;
  std::vector<std::string> panes_;
  std::vector<unsigned int> tops_, heights_;  // where each pane is on the client, once asked
  int steps_ = 0;
};

// Direct writes of wide and UTF-8 cells after a scroll were wiped by the clears queued for the
// scrolled-in line when that line's collected text was flushed.
TEST_F(ClientScreen, NonAsciiTextSurvivesScrolling) {
  openPanes(false);
  expectLinesSurviveScrolling({"X\303\251Y caf\303\251 \346\227\245\346\234\254 end",
                               "a\342\224\200b\342\224\202c", "\360\237\230\200 x \360\237\230\200",
                               "na\303\257ve r\303\251sum\303\251"});
}

TEST_F(ClientScreen, NonAsciiTextSurvivesScrollingInStackedPanes) {
  openPanes(true);
  expectLinesSurviveScrolling({"X\303\251Y caf\303\251 \346\227\245\346\234\254 end",
                               "\342\224\214\342\224\200\342\224\220 box"});
}

// A letter with stacked marks is one cell however many marks it carries: each reaches the client
// on its letter's cell, and the next letter keeps its own.
TEST_F(ClientScreen, StackedMarksStayOnTheirLettersCell) {
  openPanes(false);
  const std::string one = "Z\u0351", two = "Z\u0351\u0308", three = "Z\u0351\u0308\u0324";
  expectLinesSurviveScrolling({three + "x", two + "x " + one + "y", "a" + three + three + "b"});
  // Cell by cell on the client: the marked letters, then x at the second column.
  const unsigned int y = tops_[0] + heights_[0] - 4;
  ASSERT_EQ(shown(y), three + "x");
  std::optional<corvath::Pin> p = terminal_.screen().activePin(0, y);
  ASSERT_TRUE(p);
  const corvath::Page &page = p->node->data;
  const corvath::Cell *cells = page.cells(p->rowRef());
  EXPECT_EQ(cells[0].codepoint(), uint32_t{'Z'});
  auto marks = page.lookupGrapheme(cells[0]);
  ASSERT_TRUE(marks);
  EXPECT_EQ(std::vector<uint32_t>(marks->begin(), marks->end()), (std::vector<uint32_t>{0x351, 0x308, 0x324}));
  EXPECT_EQ(cells[1].codepoint(), uint32_t{'x'});
  EXPECT_FALSE(page.lookupGrapheme(cells[1]));
}

// Random output of the kinds programs write most: the client's screen must read back as the pane
// after each burst. Inserting and deleting characters are left out: they can move one half of a
// wide character in the pane, where the client's terminal blanks the whole character.
class RandomOutput {
 public:
  explicit RandomOutput(unsigned int seed) : rng_(seed) {}

  std::string burst(unsigned int cols, unsigned int rows) {
    std::string out;
    int pieces = pick(10, 80);
    for (int i = 0; i < pieces; i++)
      out += piece(cols, rows);
    return out;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string piece(unsigned int cols, unsigned int rows) {
    static const char *const text[] = {
        "\303\251",             // accented
        "\303\274\303\261",     // two accented
        "\346\227\245",         // wide CJK
        "\346\234\254\350\252\236",
        "\355\225\234",         // wide Hangul syllable
        "\360\237\230\200",     // wide emoji
        "e\314\201",            // e with a combining acute
        "\342\224\200\342\224\202\342\224\214",  // box drawing
    };
    std::string out;
    switch (pick(0, 18)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        int n = pick(1, 30);
        for (int i = 0; i < n; i++)
          out += (char)(pick(0, 5) == 0 ? ' ' : 'a' + pick(0, 25));
        break;
      }
      case 4:
      case 5:
      case 6:
        out = text[pick(0, (int)(sizeof text / sizeof text[0]) - 1)];
        break;
      case 7:
      case 8:
        out = "\r\n";
        break;
      case 9:
        out = pick(0, 1) ? "\n" : "\r";
        break;
      case 10:
        out = "\033[" + std::to_string(pick(1, (int)rows)) + ";" + std::to_string(pick(1, (int)cols)) +
              "H";
        break;
      case 11:
        out = "\033[" + std::to_string(pick(0, 2)) + "K";
        break;
      case 12:
        out = pick(0, 3) == 0 ? "\033[J" : "\033[" + std::to_string(pick(1, 5)) + "X";
        break;
      case 13: {
        // A scroll region, output scrolled inside it, then the whole screen again.
        int top = pick(1, (int)rows - 1), bottom = pick(top + 1, (int)rows);
        out = "\033[" + std::to_string(top) + ";" + std::to_string(bottom) + "r\033[" +
              std::to_string(bottom) + ";1H";
        int n = pick(1, 4);
        for (int i = 0; i < n; i++)
          out += std::string(text[pick(0, 7)]) + " line\r\n";
        out += "\033[r";
        break;
      }
      case 14:
        out = pick(0, 1) ? "\033M" : "\033[" + std::to_string(pick(1, 3)) + (pick(0, 1) ? "L" : "M");
        break;
      case 15:
        out = "\033[" + std::to_string(pick(0, 1) ? 30 + pick(0, 7) : 40 + pick(0, 7)) + "m";
        break;
      case 16:
        out = "\033[0m";
        break;
      case 17:
        out = "\033[" + std::to_string(pick(1, 10)) + (pick(0, 1) ? "C" : "D");
        break;
      default: {
        // A run of lines from the last row, so they scroll the screen, with text that is not
        // ASCII among them.
        out = "\033[" + std::to_string(rows) + ";" + std::to_string(pick(1, 20)) + "H";
        int n = pick(1, 8);
        for (int i = 0; i < n; i++)
          out += std::to_string(i) + " " + text[pick(0, 7)] + " w\r\n";
        break;
      }
    }
    return out;
  }

  std::mt19937 rng_;
};

TEST_F(ClientScreen, ClientShowsWhatPanesHoldUnderRandomOutput) {
  openPanes(true);
  // A bounded run by default; VESK_CLIENT_SCREEN_SECONDS and _SEED make it a longer soak.
  const char *seconds = getenv("VESK_CLIENT_SCREEN_SECONDS");
  const char *seed = getenv("VESK_CLIENT_SCREEN_SEED");
  auto budget = std::chrono::seconds(seconds != nullptr ? atoi(seconds) : 15);
  unsigned int seed_value = seed != nullptr ? (unsigned int)atoi(seed) : 49;
  RandomOutput gen(seed_value);
  for (size_t n = 0; n < panes_.size(); n++)
    clientRows(n);

  auto start = std::chrono::steady_clock::now();
  int step = 0;
  for (; step < 400 && std::chrono::steady_clock::now() - start < budget; step++) {
    size_t n = (size_t)step % panes_.size();
    std::string bytes = gen.burst(80, heights_[n]);
    feedAndSettle(n, bytes);
    std::vector<std::string> want = captured(n), got = clientRows(n);
    ASSERT_EQ(got, want) << "seed " << seed_value << ", step " << step << ", pane " << n
                         << "\nclient:\n"
                         << dumpRows(got) << "pane:\n"
                         << dumpRows(want) << "last burst: " << escaped(bytes);
  }
  RecordProperty("steps", step);
}

// capture-pane read the pane's own screen while a mode was showing over it.
TEST_F(ClientScreen, CaptureReadsTheScreenThePaneShows) {
  openPanes(false);
  std::string text;
  for (int i = 0; i < 30; i++)
    text += "text " + std::to_string(i) + "\r\n";
  feedAndSettle(0, text);
  std::vector<std::string> own = captured(0);
  ASSERT_EQ(own[21], "text 29");
  const std::vector<std::vector<std::string>> modes = {
      {"copy-mode", "-t", "%0"}, {"clock-mode", "-t", "%0"}, {"choose-tree", "-t", "%0"}};
  for (const auto &mode : modes) {
    SCOPED_TRACE(mode[0]);
    command(mode);
    ASSERT_TRUE(becomes({"display-message", "-p", "-t", "%0", "#{pane_in_mode}"}, "1\n"));
    std::vector<std::string> want, got;
    EXPECT_TRUE(screenBecomes([&] {
      want = captured(0);
      got = clientRows(0);
      return got == want;
    })) << "client:\n"
        << dumpRows(got) << "captured:\n"
        << dumpRows(want);
    EXPECT_NE(want, own);
    command({"copy-mode", "-q", "-t", "%0"});
    ASSERT_TRUE(becomes({"display-message", "-p", "-t", "%0", "#{pane_in_mode}"}, "0\n"));
  }
  // Without a mode the pane's own screen is captured again.
  EXPECT_EQ(captured(0), own);
}

// A cursor waiting to wrap after the last column was hidden: a shell's input that reached the
// right edge of its pane showed no cursor.
TEST_F(ClientScreen, ACursorWaitingToWrapIsShownOnTheLastColumn) {
  openPanes(false);
  // No barrier here: the client hides its cursor while a message is shown on its status line.
  for (unsigned int width : {79u, 80u}) {
    const std::string text(width, 'x');
    feed(0, "\033[H\033[2J" + text);
    const corvath::Cursor &cursor = terminal_.screen().cursor;
    EXPECT_TRUE(screenBecomes([&] {
      return shown(0) == text && terminal_.modes.get(corvath::Mode::cursor_visible) &&
             cursor.x == 79 && cursor.y == 0;
    })) << width << " columns written: row 0 |" << shown(0) << "|, cursor "
        << (terminal_.modes.get(corvath::Mode::cursor_visible) ? "shown" : "hidden") << " at "
        << cursor.x << "," << cursor.y;
  }
}

class ClientScreenPlainUnderline : public ClientScreen {
 protected:
  ClientScreenPlainUnderline()
      : ClientScreen("set -g terminal-overrides 'xterm-256color:Smulx@'\n") {}
};

// A styled underline sent to a terminal that cannot style underlines was dropped altogether.
TEST_F(ClientScreenPlainUnderline, StyledUnderlinesFallBackToAPlainOne) {
  openPanes(false);
  feedAndSettle(0,
                "\033[H\033[2J\033[4:3mcurly\033[0m \033[21mdouble\033[0m "
                "\033[4:4mdotted\033[0m \033[4mplain\033[0m none");
  ASSERT_EQ(shown(0), "curly double dotted plain none");
  struct Case {
    unsigned int x;
    int underline;
  };
  for (const Case &tc : std::vector<Case>{{0, 1}, {6, 1}, {13, 1}, {20, 1}, {26, 0}})
    EXPECT_EQ(underlineAt(tc.x, 0), tc.underline) << "column " << tc.x;
}

}  // namespace
