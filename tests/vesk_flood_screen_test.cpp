// Floods seen by an attached client: one that reads its terminal as it comes is drawn the end of
// the output as the pane holds it, one that falls behind ends on the pane's screen all the same,
// and a keystroke's echo is drawn while another pane of the window floods.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/vesk_client_screen_util.h"

namespace {

using vesk_test::ClientScreenTest;
using vesk_test::writeFile;

using vesk_test::dumpRows;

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

// Text of every kind a pane draws differently: wide and combining characters, a wide character
// at the right edge, lines that wrap, 24-bit and 256 colours with attributes, writes at random
// places and erased line ends; always the same bytes. Then a quarter as much written over the
// top half only, so that a client left behind on the rest can only show it by redrawing, and
// "end of flood" on the last row.
std::string mixedFlood(size_t bytes) {
  static const char *const kWords[] = {"plain", "\u65e5\u672c\u8a9e", "caf\u00e9",
                                       "e\u0301t\u0301e\u0301", "\u03b1\u03b2\u03b3",
                                       "\u4e2d\u6587", "[ok]", "x"};
  std::mt19937 rng(7);
  std::string out;
  while (out.size() < bytes) {
    switch (rng() % 8) {
    case 0:
      out += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
             std::to_string(rng() % 256) + "m";
      break;
    case 1:
      out += "\x1b[48;5;" + std::to_string(rng() % 256) + (rng() % 2 ? ";1m" : ";4m");
      break;
    case 2:
      out += "\x1b[0m\r\n";
      break;
    case 3:
      out += "\x1b[" + std::to_string(1 + rng() % 23) + ";" + std::to_string(1 + rng() % 80) + "H";
      break;
    case 4:
      out += "\x1b[K";
      break;
    case 5:
      // A wide character in the last column wraps whole.
      out += "\x1b[" + std::to_string(1 + rng() % 23) + ";80H\u6f22";
      break;
    default:
      for (int i = 0, n = 1 + (int)(rng() % 12); i < n; i++)
        out += std::string(kWords[rng() % 8]) + " ";
      break;
    }
  }
  out += "\x1b[0m";
  for (size_t top = out.size() + bytes / 4; out.size() < top;)
    out += "\x1b[" + std::to_string(1 + rng() % 11) + ";" + std::to_string(1 + rng() % 70) + "H" +
           kWords[rng() % 8];
  return out + "\x1b[23;1Hend of flood\x1b[K";
}

class FloodFrames : public ClientScreenTest,
                    public testing::WithParamInterface<bool> {
 protected:
  FloodFrames()
      : ClientScreenTest("/tmp/vesk_floodframes",
                         // The client's terminal takes 24-bit colour as the pane's program wrote
                         // it, so that both screens compare exactly.
                         "set -g status-right ''\nset -s terminal-features[100] "
                         "'xterm-256color:RGB'\n",
                         {"new-session", "-s", "f", "exec cat"}) {}

  // What the pane holds, drawn on a terminal of the client's kind from capture-pane's lines.
  void paneScreen(corvath::Terminal &out) {
    std::istringstream in(command({"capture-pane", "-p", "-e", "-N", "-t", "f"}));
    corvath::TerminalStreamHandler handler(out);
    corvath::TerminalStream stream(handler);
    std::string line;
    for (unsigned int y = 0; std::getline(in, line); y++)
      stream.nextSlice("\x1b[" + std::to_string(y + 1) + ";1H" + line);
  }

  // How a cell looks: its character (a space when it has none), width, colours and attributes.
  // A blank cell's foreground shows nowhere; a blank cell may hold its background itself.
  static std::string look(const corvath::Page &page, const corvath::Cell &c) {
    corvath::Style st;
    uint32_t cp = c.hasText() ? c.codepoint() : ' ';
    if (c.tag() == corvath::Cell::Tag::bg_color_palette) {
      st.bg = corvath::Style::Color::palette((uint8_t)(c.raw >> 2));
    } else if (c.tag() == corvath::Cell::Tag::bg_color_rgb) {
      st.bg = corvath::Style::Color::rgb((uint8_t)(c.raw >> 2), (uint8_t)(c.raw >> 10),
                                         (uint8_t)(c.raw >> 18));
    } else if (c.styleId() != 0) {
      st = page.styles.get(page.memory, c.styleId());
    }
    if (cp == ' ')
      st.fg = {};
    char b[96];
    snprintf(b, sizeof b, "U+%X w%d fg %d:%d,%d,%d bg %d:%d,%d,%d attr %x", cp, (int)c.wide(),
             st.fg.tag, st.fg.a, st.fg.b, st.fg.c, st.bg.tag, st.bg.a, st.bg.b, st.bg.c,
             st.flags);
    return b;
  }

  // The pane's rows that the client shows differently: text, width, colours or attributes.
  std::string differences() {
    corvath::Terminal pane;
    corvath::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    if (pane.init(o) != corvath::Terminal::InitError::none)
      return "cannot make a terminal";
    paneScreen(pane);
    std::string diff;
    for (unsigned int y = 0; y < 23; y++) {
      std::optional<corvath::Pin> a = terminal_.screen().activePin(0, y);
      std::optional<corvath::Pin> b = pane.screen().activePin(0, y);
      if (!a || !b)
        return "no row " + std::to_string(y);
      const corvath::Page &pa = a->node->data, &pb = b->node->data;
      const corvath::Cell *ca = pa.cells(a->rowRef()), *cb = pb.cells(b->rowRef());
      std::string shownText = corvath::testing::rowText(terminal_.screen(), y);
      std::string paneText = corvath::testing::rowText(pane.screen(), y);
      std::string cell;
      for (unsigned int x = 0; x < 80 && cell.empty(); x++) {
        std::string la = look(pa, ca[x]), lb = look(pb, cb[x]);
        if (la != lb)
          cell = " column " + std::to_string(x) + " shows " + la + " for " + lb;
      }
      if (shownText != paneText || !cell.empty())
        diff += "row " + std::to_string(y) + cell + ": |" + shownText + "| for |" + paneText +
                "|\n";
    }
    return diff;
  }
};

// true: the client reads its terminal throughout; false: it reads nothing while the pane floods,
// so that what the server had for it is thrown away, then catches up.
TEST_P(FloodFrames, TheClientEndsOnWhatThePaneHolds) {
  const bool reads = GetParam();
  ASSERT_TRUE(rowBecomes(23, "[f] 0:cat*"));
  // The terminal answers the server's first question about it: a terminal that never answers is
  // redrawn whole a few seconds after it attached, which would hide a redraw missed in the flood.
  type("\x1b[?62;22c");
  const std::string client = clientName();
  const std::string file = dir_.path() + "/flood.txt";
  writeFile(file, mixedFlood(1 << 20));
  command({"respawn-pane", "-k", "-t", "f", "cat " + file + "; exec cat"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (command({"display-message", "-p", "-t", "f", "#{cursor_y}"}) != "22\n" ||
         command({"capture-pane", "-p", "-t", "f", "-S", "22", "-E", "22"}) != "end of flood\n") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the flood did not end";
    if (reads)
      drain(50);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!reads)
    EXPECT_NE(command({"display-message", "-p", "-c", client, "#{client_discarded}"}), "0\n");
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string diff;
  while (!(diff = differences()).empty() && std::chrono::steady_clock::now() < deadline)
    drain(50);
  EXPECT_EQ(diff, "") << dumpRows(shownRows(0, 24));
}

INSTANTIATE_TEST_SUITE_P(Reading, FloodFrames, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Throughout" : "NotDuringTheFlood");
                         });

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
