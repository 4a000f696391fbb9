// The viewer as a host drives it: a scripted session as a recorded byte stream through the
// control-mode parser, the command queue and texts, and every way it gives up.

#include "core/terminal/viewer/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/viewer/viewer_test_host.h"

namespace corvath::viewer {
namespace {

using testing::block;
using testing::Host;
using testing::layout;
using Strings = std::vector<std::string>;

std::string text(const Command& c) {
  std::string s;
  StringWriter w(s);
  EXPECT_TRUE(writeCommand(c, w));
  return s;
}

// This text is spelled out by hand, while the next two are written by the code under test.
// Matching a sent command against those two shows which command went out, not that its wording is
// right; their lengths are pinned separately in the first test.
const std::string kVersion = "display-message -p '#{version}'\n";
const std::string kListWindows = text(Command{Command::Kind::list_windows});
const std::string kListPanes = text(Command{Command::Kind::pane_state});

// The four captures made for one pane, in sending order: history then visible rows of the primary
// screen, then the same pair with -a for the alternate one. The scripted replies name no pane or
// screen, so order alone ties a reply to its command.
Strings captures(uint64_t pane) {
  const std::string id = std::to_string(pane);
  return {"capture-pane -p -e -q -S - -E -1 -t %" + id + "\n", "capture-pane -p -e -q -t %" + id + "\n",
          "capture-pane -p -e -q -a -S - -E -1 -t %" + id + "\n",
          "capture-pane -p -e -q -a -t %" + id + "\n"};
}

// The rows above the active area, each trimmed of trailing blanks and closed by "|", so that an
// empty row still shows: rows "h1" and "" give "h1||". Good for ASCII only, because each code
// point is cut down to a char.
std::string history(const Terminal& t) {
  const Screen& s = t.screen();
  std::string out;
  const uint64_t n = s.pages.totalRows() - t.rows;
  for (uint32_t y = 0; y < n; ++y) {
    std::optional<Pin> p = s.pages.pin(Point{Point::history, 0, y});
    if (!p) return "?";
    const Page& page = p->node->data;
    const Cell* cells = page.cells(p->rowRef());
    std::string line;
    for (size_t x = 0; x < page.cols; ++x) line.push_back(cells[x].hasText() ? static_cast<char>(cells[x].codepoint()) : ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "|";
  }
  return out;
}

TEST(ViewerCommands, TextsAndLengths) {
  EXPECT_EQ(kListWindows.size(), 95u);
  EXPECT_EQ(kVersion, text(Command{Command::Kind::vesk_version}));
  EXPECT_EQ(kVersion.size(), 32u);
  EXPECT_EQ(kListPanes.size(), 447u);
  EXPECT_EQ(text(Command{Command::Kind::pane_history, 12, true}),
            "capture-pane -p -e -q -a -S - -E -1 -t %12\n");
  EXPECT_EQ(text(Command{Command::Kind::pane_visible, 0, false}), "capture-pane -p -e -q -t %0\n");
}

TEST(ViewerCommands, QueueGrowsToExactRoomKeepingWrappedOrder) {
  CommandQueue q;
  ASSERT_TRUE(q.init());
  // Wrap the records around the end of the storage first.
  for (uint64_t i = 0; i < 5; ++i) q.push(Command{Command::Kind::pane_visible, i});
  for (int i = 0; i < 5; ++i) q.pop();
  for (uint64_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(q.reserve(1));
    q.push(Command{Command::Kind::pane_visible, i});
  }
  EXPECT_EQ(q.size(), 8u);  // full, not empty
  EXPECT_EQ(q.capacity(), 8u);
  ASSERT_TRUE(q.reserve(1));
  q.push(Command{Command::Kind::pane_visible, 8});
  EXPECT_EQ(q.capacity(), 9u);
  // Growth has to keep the records in order from the oldest, wherever they started in the ring; a
  // plain copy of wrapped slots would give the ids in rotated order.
  const std::vector<Command> items = q.items();
  ASSERT_EQ(items.size(), 9u);
  for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(items[i].pane_id, i);
  // The cap on waiting commands.
  EXPECT_FALSE(q.reserve(kMaxQueuedCommands - 8));
  // Nine waiting plus kMaxQueuedCommands - 8 more is one over the cap: refused, with the queue
  // left as it was. One fewer lands exactly on the cap and is granted.
  EXPECT_EQ(q.size(), 9u);
  EXPECT_TRUE(q.reserve(kMaxQueuedCommands - 9));
}

TEST(ViewerSession, ScriptedSessionThroughTheParser) {
  Host h;
  const std::string two = layout("10x5,0,0{5x5,0,0,1,4x5,6,0,2}");
  h.feed(block(""));
  EXPECT_EQ(h.viewer->state(), Viewer::State::startup_session);
  h.feed("%session-changed $1 main\n");
  EXPECT_EQ(h.sent, Strings{kVersion});
  // A command stays in the queue until its reply has come, so the version request, already sent,
  // is counted along with the waiting list-windows.
  EXPECT_EQ(h.viewer->queue().size(), 2u);
  h.feed(block("3.4\r"));
  EXPECT_EQ(h.viewer->version(), "3.4");
  EXPECT_EQ(h.sent.back(), kListWindows);
  h.feed(block("$1 @1 10 5 " + two));
  // Two new panes queue nine commands, four captures each and one state request, but just the
  // first goes out. The windows action comes before it in the same batch.
  EXPECT_EQ(h.last, (Strings{"terminal.vesk.viewer.Viewer.Action{ .windows = [1 windows] }",
                             "terminal.vesk.viewer.Viewer.Action{ .command = \"capture-pane -p -e -q "
                             "-S - -E -1 -t %1\" }"}));
  // Each capture and the state, answered in turn.
  h.feed(block("h1\r\nh2"));                   // history, primary, pane 1
  h.feed(block("top\r\nsecond"));              // visible, primary
  h.feed(block("") + block("alt"));            // the alternate screen
  h.feed(block("") + block("p2") + block("") + block(""));
  // One reply answers for both panes, a line each. The eighth field says whether the alternate
  // screen is active: 0 for pane 1, 1 for pane 2. The list at the end of the first line gives tab
  // stops 2 and 4.
  h.feed(block("%1;3;1;1;bar;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;;;0;4;2,4\n"
               "%2;0;0;1;block;;0;1;1;0;0;1;0;0;0;0;0;0;0;0;;;0;4;"));
  Strings want{kVersion, kListWindows};
  for (uint64_t p : {1, 2})
    for (const std::string& c : captures(p)) want.push_back(c);
  want.push_back(kListPanes);
  EXPECT_EQ(h.sent, want);

  Terminal& one = h.terminal(1);
  EXPECT_EQ(one.cols, 5);
  EXPECT_EQ(one.activeKey(), Terminal::ScreenKey::primary);
  EXPECT_EQ(history(one), "h1|h2|");
  // "second" is six characters in a pane five columns wide, so it wraps and its last letter takes
  // the third row.
  EXPECT_EQ(corvath::testing::screenText(one), "top\nsecon\nd\n\n");
  EXPECT_EQ(one.screen().cursor.x, 3);
  EXPECT_EQ(one.screen().cursor.y, 1);
  EXPECT_EQ(one.screen().cursor.shape, CursorShape::bar);
  EXPECT_TRUE(one.tabstop(2));
  EXPECT_TRUE(one.tabstop(4));
  EXPECT_FALSE(one.tabstop(3));
  Terminal& two_t = h.terminal(2);
  EXPECT_EQ(two_t.activeKey(), Terminal::ScreenKey::alternate);
  EXPECT_EQ(corvath::testing::screenText(two_t), "\n\n\n\n");

  // Live output with escapes encoded, a sequence split across two lines.
  h.feed("%output %1 X\\033[1\n%output %1 ;1HY\\134n\n");
  // X lands on the cursor the state line set, column 3 of row 1, turning "secon" into "secXn". The
  // escape sequence, complete only with the second line, then moves to the top left corner, where
  // Y, the backslash encoded as \134 and n overwrite "top".
  EXPECT_EQ(corvath::testing::rowText(one.screen(), 0), "Y\\n");
  EXPECT_EQ(corvath::testing::rowText(one.screen(), 1), "secXn");
  EXPECT_TRUE(h.last.empty());

  // A window added: list-windows again; its new pane is captured.
  h.feed("%window-add @2\n");
  EXPECT_EQ(h.sent.back(), kListWindows);
  h.feed(block("$1 @1 10 5 " + two + "\n$1 @2 7 3 " + layout("7x3,0,0,3")));
  EXPECT_EQ(h.last.front(), "terminal.vesk.viewer.Viewer.Action{ .windows = [2 windows] }");
  for (int i = 0; i < 5; ++i) h.feed(block(""));
  want.push_back(kListWindows);
  for (const std::string& c : captures(3)) want.push_back(c);
  want.push_back(kListPanes);
  EXPECT_EQ(h.sent, want);
  EXPECT_EQ(h.viewer->panes().size(), 3u);

  // A layout change drops pane 2; pane 1 keeps its content and its size.
  h.feed("%layout-change @1 " + layout("12x5,0,0,1") + " " + layout("12x5,0,0,1") + " *\n");
  EXPECT_EQ(h.last, Strings{"terminal.vesk.viewer.Viewer.Action{ .windows = [2 windows] }"});
  EXPECT_EQ(h.viewer->panes().size(), 2u);
  EXPECT_EQ(h.viewer->panes().find(2), nullptr);
  // The window's layout record takes the new width of 12, while the terminal stays at the 5
  // columns it was made with.
  EXPECT_EQ(h.terminal(1).cols, 5);
  EXPECT_EQ(corvath::testing::rowText(h.terminal(1).screen(), 0), "Y\\n");
  EXPECT_EQ(h.viewer->windows()[0].layout.width, 12u);

  // Active window of the followed session only.
  h.feed("%session-window-changed $1 @2\n%session-window-changed $9 @1\n");
  // The second notification gave nothing, as session 9 is not the one followed, and it cleared
  // last; the newest entry in actions therefore comes from the first.
  EXPECT_TRUE(h.last.empty());
  EXPECT_EQ(h.actions.back(), "terminal.vesk.viewer.Viewer.Action{ .active_window = 2 }");

  // A session change starts over, keeping the version.
  h.feed("%session-changed $2 other\n");
  // The host is told of the empty window list before the new request goes out. The logged form has
  // the command's newline trimmed, hence the substr().
  EXPECT_EQ(h.last, (Strings{"terminal.vesk.viewer.Viewer.Action{ .windows = [0 windows] }",
                             "terminal.vesk.viewer.Viewer.Action{ .command = \"" +
                                 kListWindows.substr(0, kListWindows.size() - 1) + "\" }"}));
  EXPECT_EQ(h.viewer->sessionId(), 2u);
  EXPECT_EQ(h.viewer->version(), "3.4");
  EXPECT_EQ(h.viewer->panes().size(), 0u);
  EXPECT_TRUE(h.viewer->windows().empty());

  h.feed("%exit\n");
  EXPECT_EQ(h.last, Strings{"terminal.vesk.viewer.Viewer.Action{ .exit = void }"});
  EXPECT_EQ(h.viewer->state(), Viewer::State::defunct);
}

TEST(ViewerSession, OneCommandOutstandingAtATime) {
  Host h;
  h.feed(block("") + "%session-changed $1 main\n");
  // Two windows added while the version reply is awaited: nothing is sent until it arrives.
  h.feed("%window-add @1\n%window-close @1\n");
  EXPECT_EQ(h.sent.size(), 1u);
  // The version, the first list-windows, and one more for each of the two notifications: equal
  // requests are not merged, and closing a window asks for the list just as adding one does.
  EXPECT_EQ(h.viewer->queue().size(), 4u);
  // Each reply takes its command off the queue and lets the next one go, so these three replies
  // bring the sent count from one to four.
  h.feed(block("3.4"));
  h.feed(block(""));
  h.feed(block(""));
  EXPECT_EQ(h.sent, (Strings{kVersion, kListWindows, kListWindows, kListWindows}));
  h.feed(block(""));
  EXPECT_EQ(h.sent.size(), 4u);
  // An idle queue sends at once; a block with nothing queued is dropped.
  corvath::testing::LogCapture log;
  h.feed(block("", true));
  EXPECT_EQ(log.unifiedLines().back(), "terminal_vesk_viewer: unexpected block output err=true");
  h.feed("%window-add @3\n");
  EXPECT_EQ(h.sent.size(), 5u);
}

TEST(ViewerSession, StartupStatesIgnoreAllButTheirSignals) {
  Host h;
  // Before the first block even a session change is dropped; it has to come again afterwards to
  // count.
  h.feed("%output %1 x\n%session-changed $3 s\n");
  EXPECT_EQ(h.viewer->state(), Viewer::State::startup_block);
  EXPECT_TRUE(h.sent.empty());
  // An error block ends the first wait just as a good one does.
  h.feed(block("", true));
  EXPECT_EQ(h.viewer->state(), Viewer::State::startup_session);
  h.feed("%window-add @1\n");
  EXPECT_TRUE(h.sent.empty());
  h.feed("%session-changed $3 s\n");
  EXPECT_EQ(h.viewer->sessionId(), 3u);
  EXPECT_EQ(h.sent, Strings{kVersion});
}

TEST(ViewerPanes, SyncKeepsCreatesAndDestroysPanes) {
  Host h;
  h.start();
  auto list = [](std::vector<std::pair<uint64_t, std::string>> ws) {
    std::string s;
    for (auto& [id, body] : ws) s += "$1 @" + std::to_string(id) + " 80 24 " + layout(body) + "\n";
    return s;
  };
  const size_t before = h.sent.size();
  h.feed("%window-add @1\n");
  // Pane 1 appears in both windows, 40 columns wide in the first and 30 in the second, yet is
  // captured once: two panes times four captures plus one state request make nine.
  h.feed(block(list({{1, "80x24,0,0{40x24,0,0,1,39x24,41,0,2}"}, {2, "30x10,0,0,1"}})));
  EXPECT_EQ(h.viewer->panes().size(), 2u);
  EXPECT_EQ(h.viewer->queue().size(), 9u);
  EXPECT_EQ(h.terminal(1).cols, 40);  // the first occurrence decides
  while (!h.viewer->queue().empty()) h.feed(block(""));
  // The same list again: nothing made, nothing queued.
  h.feed("%window-add @3\n");
  h.feed(block(list({{1, "80x24,0,0{40x24,0,0,1,39x24,41,0,2}"}})));
  EXPECT_TRUE(h.viewer->queue().empty());
  // Pane 2 replaced by 3; pane 1 grown in the layout but not resized.
  h.feed("%window-add @3\n");
  h.feed(block(list({{1, "100x30,0,0{60x30,0,0,1,39x30,61,0,3}"}})));
  EXPECT_EQ(h.viewer->panes().find(2), nullptr);
  ASSERT_NE(h.viewer->panes().find(3), nullptr);
  EXPECT_EQ(h.terminal(1).cols, 40);
  EXPECT_EQ(h.terminal(1).rows, 24);
  EXPECT_EQ(h.viewer->queue().items().size(), 5u);
  // Sent since the start: one list-windows, eight captures, one state request, two list-windows
  // for the two further notifications, and the first capture of pane 3.
  EXPECT_EQ(h.sent.size(), before + 1 + 8 + 1 + 2 + 1);
  // An empty list removes every pane.
  while (!h.viewer->queue().empty()) h.feed(block(""));
  h.feed("%window-close @1\n");
  h.feed(block(""));
  EXPECT_EQ(h.viewer->panes().size(), 0u);
  EXPECT_EQ(h.viewer->state(), Viewer::State::command_queue);
}

TEST(ViewerPanes, PaneStateLines) {
  Host h;
  h.start("$1 @1 80 24 " + layout("80x24,0,0,1"));
  for (int i = 0; i < 4; ++i) h.feed(block(""));
  // Builds a state line of 25 fields. The arguments fill the 23rd and 24th, which are the scroll
  // region, and the 25th, the tab stops; more adds text past the end to break the count.
  auto line = [](std::string f23, std::string f24, std::string tabs, std::string more = "") {
    return "%1;5;6;0;default;red;1;0;2;3;1;1;1;1;1;1;1;1;1;1;;;" + f23 + ";" + f24 + ";" + tabs + more;
  };
  Terminal& t = h.terminal(1);
  // Both modes are on beforehand, so finding them off later shows that the state line cleared
  // them.
  t.modes.set(Mode::focus_events, true);
  t.modes.set(Mode::bracketed_paste, true);
  h.feed(block(line("5", "5", "8,16,word,999999")));
  EXPECT_EQ(h.viewer->state(), Viewer::State::command_queue);
  EXPECT_EQ(t.screen().cursor.x, 5);
  EXPECT_EQ(t.screen().cursor.y, 6);
  EXPECT_EQ(t.screen().cursor.shape, CursorShape::block);  // "default" changes nothing
  EXPECT_FALSE(t.modes.get(Mode::cursor_visible));
  EXPECT_TRUE(t.modes.get(Mode::origin));
  EXPECT_TRUE(t.modes.get(Mode::insert));
  EXPECT_TRUE(t.modes.get(Mode::mouse_any));
  EXPECT_FALSE(t.modes.get(Mode::focus_events));
  EXPECT_FALSE(t.modes.get(Mode::bracketed_paste));
  EXPECT_EQ(t.scrolling_region.top, 0);
  EXPECT_EQ(t.scrolling_region.bottom, 23);
  std::vector<uint16_t> stops;
  for (uint16_t c = 0; c < 80; ++c)
    if (t.tabstop(c)) stops.push_back(c);
  // The list replaces the default stops, so 24 and those after it are gone. "word" is not a number
  // and 999999 is past the last column; both are skipped without failing the reply.
  EXPECT_EQ(stops, (std::vector<uint16_t>{8, 16}));

  // The field count is checked even for a pane that is not tracked: such a line is skipped when it
  // has 25 fields but is fatal with 24. A cursor value that is no number, or an id without its
  // percent sign, is fatal too.
  const struct {
    std::string reply;
    bool defunct;
  } cases[] = {
      {line("2", "20", ""), false},
      {"%7;0;0;1;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;;;0;4;", false},  // untracked: skipped
      {line("0", "23", "", ";x"), true},                          // 26 fields
      {"%7;0;0;1;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;;;0;4", true},     // 24 fields, unknown pane
      {"%1;x;0;1;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;;;0;4;", true},
      {"1;0;0;1;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;;;0;4;", true},
  };
  for (const auto& c : cases) {
    Host g;
    g.start("$1 @1 80 24 " + layout("80x24,0,0,1"));
    for (int i = 0; i < 4; ++i) g.feed(block(""));
    g.feed(block(c.reply));
    EXPECT_EQ(g.viewer->state() == Viewer::State::defunct, c.defunct) << c.reply;
    if (c.reply == line("2", "20", "")) {
      EXPECT_EQ(g.terminal(1).scrolling_region.top, 2);
      EXPECT_EQ(g.terminal(1).scrolling_region.bottom, 20);
      EXPECT_FALSE(g.terminal(1).tabstop(8));
    }
  }
}

TEST(ViewerPanes, AlternateStateCreatesTheScreenAndPlacesBothCursors) {
  Host h;
  h.start("$1 @1 20 5 " + layout("20x5,0,0,4"));
  h.feed(block("") + block("prim"));
  h.feed(block("", false));
  h.feed(block("alt"));
  // Fields two and three put the cursor at 1,2; the eighth is 1 and selects the alternate screen;
  // nine and ten hold the saved position 7,3, which is what remains.
  h.feed(block("%4;1;2;1;underline;;0;1;7;3;0;1;0;0;0;0;0;0;0;0;;;0;4;"));
  Terminal& t = h.terminal(4);
  EXPECT_EQ(t.activeKey(), Terminal::ScreenKey::alternate);
  // The saved position is applied after the active cursor, to the same screen here.
  EXPECT_EQ(t.screen().cursor.x, 7);
  EXPECT_EQ(t.screen().cursor.y, 3);
  EXPECT_EQ(t.screen().cursor.shape, CursorShape::underline);
  EXPECT_EQ(corvath::testing::rowText(t.screen(), 0), "alt");
  EXPECT_EQ(corvath::testing::rowText(*t.primary(), 0), "prim");
}

TEST(ViewerPanes, OutputToPanesStaysApartAndAnswersNothing) {
  Host h;
  h.start("$1 @1 20 3 " + layout("20x3,0,0{10x3,0,0,1,9x3,11,0,2}"));
  while (!h.viewer->queue().empty()) h.feed(block(""));
  const size_t sent = h.sent.size();
  // An unfinished sequence of pane 1 does not reach pane 2; queries answer nothing.
  h.feed("%output %1 \\033]0;ti\n%output %2 ok\\033[c\\033[6n\\005\n%output %1 tle\\007\\342\\202\n"
         "%output %1 \\254\n%output %9 lost\n%output %2 \\x\\\\9\n");
  // Pane 2 was sent three queries, device attributes, cursor position and ENQ, which a live
  // terminal would answer; here an answer would show up as an extra command.
  EXPECT_EQ(h.sent.size(), sent);
  // The title and the three bytes of the euro sign both arrive in parts, with output for pane 2
  // inside the title, so each pane needs its own parser and decoder state.
  EXPECT_EQ(h.terminal(1).title, "title");
  EXPECT_EQ(corvath::testing::rowText(h.terminal(1).screen(), 0), "€");
  // A backslash that does not begin an octal escape is kept as it is.
  EXPECT_EQ(corvath::testing::rowText(h.terminal(2).screen(), 0), "ok\\x\\\\9");
}

TEST(ViewerPanes, HistoryLoadsPutLinesIntoScrollback) {
  for (int lines : {2, 5, 7}) {
    Host h;
    h.start("$1 @1 10 5 " + layout("10x5,0,0,1"));
    std::string text, want;
    for (int i = 0; i < lines; ++i) {
      text += (i ? "\r\n" : "") + std::string("l") + std::to_string(i);
      want += "l" + std::to_string(i) + "|";
    }
    h.feed(block(text));
    Terminal& t = h.terminal(1);
    EXPECT_EQ(history(t), want) << lines;
    // The loaded lines must all have left the active area and the cursor gone home, or the visible
    // capture that follows would be drawn in the wrong place.
    EXPECT_EQ(corvath::testing::screenText(t), "\n\n\n\n");
    EXPECT_EQ(t.screen().cursor.x, 0);
    EXPECT_EQ(t.screen().cursor.y, 0);
  }
  // An empty history still scrolls the cursor's row once.
  Host h;
  h.start("$1 @1 10 5 " + layout("10x5,0,0,1"));
  h.feed(block(""));
  EXPECT_EQ(history(h.terminal(1)), "|");
}

TEST(ViewerDefunct, EveryWayOfGivingUp) {
  const std::string one = "$1 @1 80 24 " + layout("80x24,0,0,1");
  std::string many;
  for (int i = 0; i < 257; ++i)
    many += (i ? "," : "") + std::string("1x1,0,0,") + std::to_string(i + 1);
  std::string flood;
  for (size_t i = 0; i <= kMaxQueuedCommands; ++i) flood += "%window-add @1\n";
  // An empty setup leaves the list-windows request open, so a trigger block is its reply;
  // otherwise start() runs with the given windows. An empty message means that the log text is not
  // checked.
  const struct {
    std::string name, setup, trigger, message;
  } cases[] = {
      {"exit", one, "%exit\n", ""},
      {"bad window line", "", block("$1 @1 80"), "failed to process command output, becoming defunct"},
      {"bad version", "", "", ""},
      {"bad list layout", "", block("$1 @1 80 24 0000,80x24,0,0,1"),
       "failed to process command output, becoming defunct"},
      {"layout checksum", one, "%layout-change @1 0000,80x24,0,0,1 x *\n",
       "failed to handle layout change, becoming defunct"},
      {"side too long", "", block("$1 @1 80 24 " + layout("4097x24,0,0,1")),
       "failed to process command output, becoming defunct"},
      {"too many panes", "", block("$1 @1 80 24 " + layout("1x1,0,0{" + many + "}")),
       "failed to process command output, becoming defunct"},
      {"too many cells", "",
       block("$1 @1 80 24 " + layout("4096x4096,0,0{4096x4096,0,0,1,1x1,0,0,2}")),
       "failed to process command output, becoming defunct"},
      {"queue flood", one, flood, "failed to handle window add, becoming defunct"},
  };
  for (const auto& c : cases) {
    Host h;
    if (c.name == "bad version") {
      h.feed(block("") + "%session-changed $1 main\n");
      corvath::testing::LogCapture log;
      h.feed(block("3.4 beta"));
      EXPECT_EQ(h.last, Strings{"terminal.vesk.viewer.Viewer.Action{ .exit = void }"});
      const Strings lines = log.unifiedLines();
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], "terminal_vesk_viewer: failed to parse vesk version: 3.4 beta");
      continue;
    }
    if (c.setup.empty())
      h.feed(block("") + "%session-changed $1 main\n" + block("3.4"));
    else
      h.start(c.setup);
    corvath::testing::LogCapture log;
    h.feed(c.trigger);
    EXPECT_EQ(h.viewer->state(), Viewer::State::defunct) << c.name;
    // This looks at actions and not at last, because the flood goes on after the limit is hit and
    // those further notifications clear last without adding an action.
    EXPECT_EQ(h.actions.back(), "terminal.vesk.viewer.Viewer.Action{ .exit = void }") << c.name;
    if (!c.message.empty()) {
      const Strings lines = log.unifiedLines();
      bool found = false;
      for (const std::string& l : lines) found |= l == "terminal_vesk_viewer: " + c.message;
      EXPECT_TRUE(found) << c.name;
    }
    // Giving up leaves the panes in place, and neither a notification nor a block changes their
    // number afterwards.
    const size_t panes = h.viewer->panes().size();
    h.feed("%window-add @5\n" + block(""));
    EXPECT_TRUE(h.last.empty());
    EXPECT_EQ(h.viewer->panes().size(), panes);
    EXPECT_EQ(log.unifiedLines().back(), "terminal_vesk_viewer: received notification in defunct state, ignoring");
  }
}

TEST(ViewerDefunct, LayoutFailureLogsTheLayoutAsReceived) {
  Host h;
  h.start("$1 @1 80 24 " + layout("80x24,0,0,1"));
  corvath::testing::LogCapture log;
  h.feed("%layout-change @9 " + layout("80x24,0,0,1") + " x *\n");
  EXPECT_EQ(h.viewer->state(), Viewer::State::command_queue);
  EXPECT_EQ(log.unifiedLines().back(), "terminal_vesk_viewer: layout change for unknown window id=9");
  h.feed("%layout-change @1 abcd,80x24,0,0,1 x *\n");
  // Index 0 is the unknown window above, so index 1 is the first line logged for this failure.
  EXPECT_EQ(log.unifiedLines().at(1),
            "terminal_vesk_viewer: failed to parse window layout id=1 layout=abcd,80x24,0,0,1");
}

TEST(ViewerFormat, NotificationAndActionForms) {
  auto form = [](const auto& v) {
    std::string s;
    StringWriter w(s);
    EXPECT_TRUE(v.format(w));
    return s;
  };
  control::Notification add(control::Notification::Tag::window_add);
  add.id = 3;
  EXPECT_EQ(form(add), "terminal.vesk.control.Notification{ .window_add = .{ .id = 3 } }");
  control::Notification out(control::Notification::Tag::output);
  out.pane_id = 1;
  out.data = "hi";
  // Byte fields are written as decimal numbers, so "hi" becomes 104, 105; empty data leaves two
  // blanks between the braces.
  EXPECT_EQ(form(out), "terminal.vesk.control.Notification{ .output = .{ .pane_id = 1, .data = { 104, 105 } } }");
  out.data = "";
  EXPECT_EQ(form(out), "terminal.vesk.control.Notification{ .output = .{ .pane_id = 1, .data = {  } } }");
  control::Notification lc(control::Notification::Tag::layout_change);
  lc.window_id = 2;
  lc.layout = "a";
  lc.visible_layout = "b";
  lc.raw_flags = "*";
  EXPECT_EQ(form(lc),
            "terminal.vesk.control.Notification{ .layout_change = .{ .window_id = 2, .layout = { 97 }, "
            ".visible_layout = { 98 }, .raw_flags = { 42 } } }");
  control::Notification be(control::Notification::Tag::block_end);
  be.text = "\r\n ok \"q\"\n";
  // Block text is trimmed at both ends and put in quotes, but quotes inside it are not escaped.
  EXPECT_EQ(form(be), "terminal.vesk.control.Notification{ .block_end = \"ok \"q\"\" }");
  EXPECT_EQ(form(control::Notification(control::Notification::Tag::exit)),
            "terminal.vesk.control.Notification{ .exit = void }");
  control::Notification csc(control::Notification::Tag::client_session_changed);
  csc.client = "c";
  csc.session_id = 4;
  csc.name = "n";
  EXPECT_EQ(form(csc),
            "terminal.vesk.control.Notification{ .client_session_changed = .{ .client = { 99 }, "
            ".session_id = 4, .name = { 110 } } }");

  Viewer::Action a;
  a.tag = Viewer::Action::Tag::command;
  a.command = " \n \n";
  EXPECT_EQ(form(a), "terminal.vesk.viewer.Viewer.Action{ .command = \"\" }");
  a.command = "say \"x\"\n";
  EXPECT_EQ(form(a), "terminal.vesk.viewer.Viewer.Action{ .command = \"say \"x\"\" }");
  a.tag = Viewer::Action::Tag::windows;
  EXPECT_EQ(form(a), "terminal.vesk.viewer.Viewer.Action{ .windows = [0 windows] }");
  a.tag = Viewer::Action::Tag::exit;
  EXPECT_EQ(form(a), "terminal.vesk.viewer.Viewer.Action{ .exit = void }");
}

}  // namespace
}  // namespace corvath::viewer
