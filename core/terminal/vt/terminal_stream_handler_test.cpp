/*
 * Drives control sequences through a stream and a handler into a real terminal and checks the
 * replies, screen text and cursor state that result. Harness wires the three together: bytes given
 * to feed pass from the stream to the handler, which changes the terminal or answers through
 * write_pty, and the answers collect in replies. Callbacks and flags that a test depends on must
 * be in place before the bytes that use them. Table tests build a fresh harness for each row, so
 * no row sees state left by another. The last tests feed one input both whole and cut up, and
 * compare the two terminals as strings.
 */
#include "core/terminal/vt/terminal_stream_handler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/stream_warnings.h"
#include "core/terminal/testing/screen_text.h"

namespace corvath {
namespace {

// A macro rather than a constant, so that it joins with the literals next to it. A hex escape
// takes in all hex digits that follow it, which is why some inputs below are split: "\x1b" "c" is
// ESC and c, while "\x1bc" would be a single escape.
#define CSI "\x1b["

// A terminal, its handler with every reply callback recorded, and its stream.
struct Harness {
  explicit Harness(uint16_t cols = 80, uint16_t rows = 24) : Harness(options(cols, rows)) {}
  // The callback captures this, so a harness must stay where it was built; a copy or a move would
  // leave the callback writing into the old object.
  explicit Harness(const Terminal::Options& o) {
    // A fatal assertion cannot be used in a constructor, so a failed init is reported but the test
    // body still runs.
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    handler.write_pty = [this](std::string_view b) {
      // The reply is followed by a zero byte that is not counted.
      EXPECT_EQ(b.data()[b.size()], '\0');
      // Each call adds one entry, so a reply sent in two pieces would not match a table row that
      // expects it whole. The bytes are copied because the view need not outlive the call.
      replies.push_back(std::string(b));
    };
  }
  static Terminal::Options options(uint16_t cols, uint16_t rows) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    return o;
  }
  // Input may stop in the middle of a sequence or a UTF-8 character; the stream carries the
  // unfinished part over to the next call.
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }
  std::string text() const { return testing::screenText(terminal); }

  // Members are built in the order they are declared: the handler is given the terminal and the
  // stream is given the handler, so these three must keep this order.
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  std::vector<std::string> replies;
};

using Replies = std::vector<std::string>;

// The whole reply list is compared, so a missing, extra or reordered reply fails the row. An empty
// list states that the input must get no answer.
TEST(TerminalStreamHandler, RepliesByteForByte) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> setup;
    std::string input;
    Replies want;
  };
  auto none = [](Harness&) {};
  // Cells of 8 by 16 pixels in 24 rows and 80 columns. The pixel reports follow from these: 24 *
  // 16 = 384 high and 80 * 8 = 640 wide, with the height sent first.
  auto sized = [](Harness& h) {
    h.handler.query_size = [] { return ReportedSize{8, 16, 24, 80}; };
  };
  // Some rows rest on state built up by their own input. In origin mode with the region 5 to 10,
  // the cursor goes to the region's top and is reported relative to it, hence 1;1 and not 5;1. For
  // the kitty flags, 1 is pushed, 6 is added with operation 2 to give 7, and 2 is removed with
  // operation 3 to leave 5. Mode 5522 is reported as 0, unknown, without a clipboard even after it
  // was set.
  const Case cases[] = {
      {"DSR 5", none, CSI "5n", {"\x1b[0n"}},
      {"cursor report at the corner", none, CSI "6n", {"\x1b[1;1R"}},
      {"cursor report", none, CSI "3;7H" CSI "6n", {"\x1b[3;7R"}},
      {"cursor report in origin mode", none, CSI "5;10r" CSI "?6h" CSI "6n", {"\x1b[1;1R"}},
      {"DEC cursor report", none, CSI "?6n", {"\x1b[?1;1;1R"}},
      {"two DSR parameters are refused", none, CSI "5;6n", {}},
      {"colour scheme dark",
       [](Harness& h) { h.handler.query_color_scheme = [] { return ColorScheme::dark; }; },
       CSI "?996n", {"\x1b[?997;1n"}},
      {"colour scheme light",
       [](Harness& h) { h.handler.query_color_scheme = [] { return ColorScheme::light; }; },
       CSI "?996n", {"\x1b[?997;2n"}},
      {"colour scheme without callback", none, CSI "?996n", {}},
      {"visibility", [](Harness& h) { h.terminal.flags |= Terminal::flag_visible; },
       CSI "?998n", {"\x1b[?999;1n"}},
      {"visibility hidden", [](Harness& h) { h.terminal.flags &= ~Terminal::flag_visible; },
       CSI "?998n", {"\x1b[?999;2n"}},
      {"visibility report on mode 2033",
       [](Harness& h) { h.terminal.flags &= ~Terminal::flag_visible; }, CSI "?2033h",
       {"\x1b[?999;2n"}},
      {"DECRQM set", none, CSI "?25$p", {"\x1b[?25;1$y"}},
      {"DECRQM reset", none, CSI "?1049$p", {"\x1b[?1049;2$y"}},
      {"DECRQM unknown", none, CSI "?9999$p", {"\x1b[?9999;0$y"}},
      {"DECRQM ANSI", none, CSI "20$p", {"\x1b[20;2$y"}},
      {"DECRQM 5522 without clipboard", none, CSI "?5522h" CSI "?5522$p", {"\x1b[?5522;0$y"}},
      {"DECRQM 5522 with clipboard", [](Harness& h) { h.handler.clipboard_available = true; },
       CSI "?5522h" CSI "?5522$p", {"\x1b[?5522;1$y"}},
      {"text area pixels", sized, CSI "14t", {"\x1b[4;384;640t"}},
      {"cell pixels", sized, CSI "16t", {"\x1b[6;16;8t"}},
      {"text area cells", sized, CSI "18t", {"\x1b[8;24;80t"}},
      {"screen cells", sized, CSI "19t", {"\x1b[9;24;80t"}},
      {"in-band size report", sized, CSI "?2048h", {"\x1b[48;24;80;384;640t"}},
      {"size without query", none, CSI "18t", {}},
      {"title report off", none, CSI "21t", {}},
      {"title report without title", [](Harness& h) { h.handler.title_report = true; },
       CSI "21t", {"\x1b]l\x1b\\"}},
      {"title stack", none, CSI "22;0t" CSI "23;0t", {}},
      {"XTVERSION built-in name", none, CSI ">q", {"\x1bP>|zodidazazi\x1b\\"}},
      {"XTVERSION embedder name",
       [](Harness& h) { h.handler.query_xtversion = [] { return std::string_view("kavro 1"); }; },
       CSI ">q", {"\x1bP>|kavro 1\x1b\\"}},
      {"kitty flags empty", none, CSI "?u", {"\x1b[?0u"}},
      {"kitty flags after nine pushes", none,
       CSI ">1u" CSI ">2u" CSI ">3u" CSI ">4u" CSI ">5u" CSI ">6u" CSI ">7u" CSI ">8u" CSI ">9u"
           CSI "?u",
       {"\x1b[?9u"}},
      {"kitty pop of nine empties", none, CSI ">1u" CSI ">2u" CSI "<9u" CSI "?u", {"\x1b[?0u"}},
      {"kitty set or not", none, CSI ">1u" CSI "=6;2u" CSI "=2;3u" CSI "?u", {"\x1b[?5u"}},
      {"checksum off", none, CSI "7;1;1;1;2;2*y", {}},
      {"device attributes without callback", none, CSI "c", {}},
      {"primary device attributes", [](Harness& h) {
         // A default record is enough to fix all three answers. The requests are fed in one go, so
         // the order of the replies is checked too.
         h.handler.device_attributes = [] { return std::optional<DeviceAttributesRecord>(DeviceAttributesRecord{}); };
       },
       "\x1bZ" CSI ">c" CSI "=c", {"\x1b[?62c", "\x1b[>1;10;0c", "\x1bP!|00000000\x1b\\"}},
      {"answerback", [](Harness& h) { h.handler.answerback = [] { return std::string_view("ab"); }; },
       "\x05", {"ab"}},
  };
  testing::LogCapture quiet({false, false});
  for (const Case& c : cases) {
    Harness h;
    c.setup(h);
    h.feed(c.input);
    EXPECT_EQ(h.replies, c.want) << c.name;
  }
}

// 255 bytes are sent, while 256 bytes or an empty answer give no reply at all; an overlong answer
// is not cut down to fit. The strings are declared before the harness because the callbacks return
// views into them.
TEST(TerminalStreamHandler, AnswerbackLengthLimits) {
  const std::string max(255, 'a'), over(256, 'a');
  Harness h;
  h.handler.answerback = [&] { return std::string_view(max); };
  h.feed("\x05");
  h.handler.answerback = [&] { return std::string_view(over); };
  h.feed("\x05");
  h.handler.answerback = [] { return std::string_view(); };
  h.feed("\x05");
  EXPECT_EQ(h.replies, Replies{max});
}

// The expected sum comes from the terminal itself, so this checks how the request is parsed and
// the reply is formatted, not how the sum is computed.
TEST(TerminalStreamHandler, ChecksumReportUsesTheTerminalsChecksum) {
  Harness h;
  h.handler.checksum_report = true;
  h.feed("AB" CSI "7;1;1;1;1;2*y");
  ChecksumRequest r;
  r.id = 7;
  r.top = 1;
  r.left = 1;
  r.bottom = 1;
  r.right = 2;
  const auto sum = static_cast<uint16_t>(h.terminal.rectangleChecksum(r));
  char want[32];
  // Four upper-case hex digits with leading zeros, preceded by the request's id, 7.
  std::snprintf(want, sizeof want, "\x1bP7!~%04X\x1b\\", sum);
  EXPECT_EQ(h.replies, Replies{want});
  h.replies.clear();
  // Seven parameters are one too many, and the request is dropped even though reports are on.
  h.feed(CSI "1;2;3;4;5;6;7*y");
  EXPECT_TRUE(h.replies.empty());
}

TEST(TerminalStreamHandler, CallbacksOfResizeAndSynchronizedOutput) {
  Harness h;
  std::vector<uint32_t> resized;
  std::vector<bool> sync;
  h.handler.resize_window = [&](uint32_t v) { resized.push_back(v); };
  h.handler.set_synchronized_output = [&](bool on) { sync.push_back(on); };
  h.feed(CSI "8;24;80t" CSI "8t");
  // Rows are in the low 16 bits and columns in the high 16, so 24 by 80 arrives as 24 + 80 * 65536
  // = 5242904. A request without sizes arrives as 0.
  EXPECT_EQ(resized, (std::vector<uint32_t>{24u | 80u << 16, 0u}));
  // RIS while 2026 is on tells the embedder it is off; while off it says nothing.
  h.feed(CSI "?2026h" "\x1b" "c" "\x1b" "c");
  EXPECT_EQ(sync, (std::vector<bool>{true, false}));
}

// Counts and stops are visible in the results: a 0 for insert blanks acts as 1, and a tab with no
// stops left goes to the last column, index 9. In the last row a stop set at column 4 puts x at
// index 3; once it is cleared, the same tab runs on to the stop at index 8, where y lands.
TEST(TerminalStreamHandler, PrintsAndEditsTheScreen) {
  struct Case {
    const char* name;
    std::string input;
    // Rows are joined by line feeds and lose their trailing blanks, so an empty screen reads as
    // two line feeds.
    std::string screen;  // 10x3
  } cases[] = {
      {"text and CRLF", "ab\r\ncd", "ab\ncd\n"},
      {"line drawing", "\x1b(0q\x1b(Bq", "\xE2\x94\x80q\n\n"},
      {"G1 through SO and SI", "\x1b)0q\x0eq\x0fq", "q\xE2\x94\x80q\n\n"},
      {"repeat", "x" CSI "3b", "xxxx\n\n"},
      {"repeat before any print", CSI "3b" "y", "y\n\n"},
      {"alignment test", "\x1b#8", "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE"},
      {"cursor position", CSI "2;3Hz", "\n  z\n"},
      {"erase line", "abcdef" CSI "3G" CSI "K", "ab\n\n"},
      {"insert blanks", "abc" CSI "G" CSI "0@", " abc\n\n"},
      {"invalid UTF-8", "a\x80" "b", "a\xEF\xBF\xBD" "b\n\n"},
      {"UTF-8 C1 dropped", "a\xC2\x85" "b", "ab\n\n"},
      {"linefeed mode", CSI "20h" "ab\ncd", "ab\ncd\n"},
      {"next line", "ab\x1b" "Ecd", "ab\ncd\n"},
      {"backward tab", CSI "9G" CSI "Zx", "x\n\n"},
      {"tab stops cleared", CSI "3g" "\tx", "         x\n\n"},
      {"tab stop set and cleared", CSI "4G" "\x1bH" CSI "G" "\tx" CSI "4G" CSI "g" CSI "G\ty",
       "   x    y\n\n"},
  };
  testing::LogCapture quiet({false, false});
  for (const auto& c : cases) {
    Harness h(10, 3);
    h.feed(c.input);
    EXPECT_EQ(h.text(), c.screen) << c.name;
  }
}

// Lines ended by CR LF at the bottom row, through new pages and recycled ones, with and without a
// pen: the cursor stays on the active area's last row, in column 0 of a blank row, with the pen's
// reference on the cursor's page.
TEST(TerminalStreamHandler, LinesScrolledThroughManyPagesKeepTheCursorOnTheBottomRow) {
  Terminal::Options o;
  o.cols = 80;
  o.rows = 4;
  o.max_scrollback_bytes = 2 * standard_page_size;
  Harness h(o);
  Screen& s = h.terminal.screen();
  const PageList::Node* first = s.pages.first();
  bool new_page = false, recycled = false;
  for (int line = 0; line < 4000; ++line) {
    if (line % 700 == 350) h.feed(CSI "41m");
    if (line % 700 == 0) h.feed(CSI "m");
    const PageList::Node* before = s.pages.last();
    // Lengths run from 20 to 79, below the 80 columns, so no line wraps and each one moves the
    // cursor down exactly one row. The characters run from ! to z.
    h.feed(std::string(20 + line % 60, static_cast<char>('!' + line % 90)) + "\r\n");
    new_page |= s.pages.last() != before;
    recycled |= s.pages.last() == first;
    const std::string where = "line " + std::to_string(line);
    ASSERT_EQ(s.cursor.x, 0) << where;
    ASSERT_EQ(s.cursor.y, std::min(line + 1, 3)) << where;
    if (line < 3) continue;
    const std::optional<Pin> want = s.activePin(0, 3);
    ASSERT_TRUE(want) << where;
    // The cursor keeps its own pin, which must equal one worked out afresh from the page list
    // after each scroll.
    ASSERT_EQ(*s.cursor.page_pin, *want) << where;
    ASSERT_EQ(want->node, s.pages.last()) << where;
    ASSERT_EQ(s.cursor.row().blank(), s.cursor.style_id == 0) << where;
    if (s.cursor.style_id != 0) {
      const Page& page = s.cursor.page();
      // Starts at 1 for the reference held by the cursor; each cell on its page with the same
      // style adds one. With 160 such cells the count must be 161.
      uint32_t uses = 1;
      for (uint16_t y = 0; y < page.rows; ++y) {
        const Cell* cells = page.cells(page.row(y));
        for (uint16_t x = 0; x < page.cols; ++x) uses += cells[x].styleId() == s.cursor.style_id;
      }
      ASSERT_EQ(page.styles.refCount(page.memory, s.cursor.style_id), uses) << where;
    }
  }
  // Without this the loop could pass while staying on a single page.
  EXPECT_TRUE(new_page);
  EXPECT_TRUE(recycled);
}

// The stream decides which mode numbers it passes on; the terminal must know every one of them.
TEST(TerminalStreamHandler, StreamAndTerminalKnowTheSameModes) {
  // The counter is wider than the mode number on purpose: a 16-bit one would wrap from 0xFFFF to 0
  // and the loop would not end.
  for (uint32_t n = 0; n <= 0xFFFF; ++n) {
    for (const bool ansi : {true, false}) {
      ASSERT_EQ(streamKnowsMode(static_cast<uint16_t>(n), ansi),
                modeFromInt(static_cast<uint16_t>(n), ansi).has_value())
          << n << (ansi ? " ANSI" : " DEC");
    }
  }
}

TEST(TerminalStreamHandler, BackwardTabStopsAtTabStops) {
  Harness h(40, 3);
  // Column 21 is index 20; two stops back pass index 16 and end at 8. From the first column there
  // is nowhere further to go, so the cursor stays at 0.
  h.feed(CSI "21G" CSI "2Z");
  EXPECT_EQ(h.terminal.screen().cursor.x, 8);
  h.feed(CSI "G" CSI "Z");
  EXPECT_EQ(h.terminal.screen().cursor.x, 0);
}

TEST(TerminalStreamHandler, RepeatInRuns) {
  Harness h(80, 200);
  // One printed x and 10000 repeats make 10001, which fits in the 80 * 200 = 16000 cells, so
  // nothing scrolls out.
  h.feed("x" CSI "10000b");
  size_t xs = 0;
  const std::string t = h.text();
  for (char ch : t) xs += ch == 'x';
  // Scrolled out rows are gone from the active area; count what the screen still shows.
  EXPECT_EQ(xs, std::min<size_t>(10001, 80 * 200));
}

// One harness is used throughout, so each check depends on the sequences fed before it.
TEST(TerminalStreamHandler, ProtectedModesAndCharsets) {
  Harness h;
  h.feed("\x1bV");
  EXPECT_TRUE(h.terminal.screen().cursor.protected_);
  EXPECT_EQ(h.terminal.screen().protected_mode, ProtectedMode::iso);
  h.feed("\x1bW");
  EXPECT_FALSE(h.terminal.screen().cursor.protected_);
  // Ending protection clears the cursor's flag only; the mode keeps the last kind used until
  // another kind replaces it.
  EXPECT_EQ(h.terminal.screen().protected_mode, ProtectedMode::iso);
  h.feed(CSI "1\"q");
  EXPECT_EQ(h.terminal.screen().protected_mode, ProtectedMode::dec);
  h.feed("\x1bn");
  EXPECT_EQ(h.terminal.screen().charset.gl, 2);
  h.feed("\x1b|");
  EXPECT_EQ(h.terminal.screen().charset.gr, 3);
  h.feed(CSI ">4;2m");
  EXPECT_TRUE(h.terminal.flags & Terminal::flag_modify_other_keys_2);
  h.feed(CSI ">n");
  EXPECT_FALSE(h.terminal.flags & Terminal::flag_modify_other_keys_2);
  h.feed(CSI "1$}");
  EXPECT_EQ(h.terminal.status_display, 1);
}

// The state that must not depend on how the input was cut.
std::string snapshot(const Harness& h) {
  const Screen& s = h.terminal.screen();
  std::string out = testing::screenText(h.terminal);
  out += "|cursor " + std::to_string(s.cursor.x) + "," + std::to_string(s.cursor.y);
  // Two terminals can agree on x and y and still place the next character differently, so the
  // pending wrap is recorded as well.
  out += s.cursor.pending_wrap ? " wrap" : "";
  out += "|modes " + std::to_string(h.terminal.modes.current);
  out += "|screen " + std::to_string(static_cast<int>(h.terminal.activeKey()));
  for (const auto& r : h.replies) out += "|reply " + r;
  return out;
}

// Several pieces are deliberately incomplete, such as a lone ESC, a bare CSI or a cut UTF-8
// character, so that neighbouring pieces combine into new sequences or break each other off.
std::string randomTerminalInput(std::mt19937& rng, size_t pieces) {
  static const char* kPieces[] = {
      "hello ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "e\xCC\x81",
      "\xE2\x82", "\x80", "\xC2\x85", "\r\n", "\t", "\x11", "\x08",
      CSI "1;2H", CSI "5;20H", CSI "?1049h", CSI "?1049l", CSI "38:2:1:2:3m", CSI "1;31m",
      CSI "2;3:4H", CSI "2J", CSI "K", CSI "3L", CSI "2M", CSI "4@", CSI "2P", CSI "3X",
      CSI "2;10r", CSI "r", CSI "S", CSI "T", CSI "5b", CSI "6n", CSI "?25$p", CSI ">q",
      "\x1b(0", "\x1b(B", "\x1b#8", "\x1b" "7", "\x1b" "8", "\x1b" "D", "\x1b" "M",
      "\x1b]0;title\x07", "\x1bPq#0\x1b\\", "\x1b_Ga=T;QUFB\x1b\\", "\x9b" "5A", "\x1b\x84",
      "\x18", CSI "1\x18", "\x1b", CSI "?7l", CSI "?7h", CSI "4h", CSI "4l", CSI "?6h",
      CSI "=5;2u", CSI "?u", "\x1b[", ";", "7", "\x7f", "\xFF", CSI "?69h", CSI "5;30s",
  };
  std::string s;
  // The generator's raw output is fixed by the C++ standard, unlike that of the library's
  // distributions, so a seed picks the same pieces everywhere.
  for (size_t i = 0; i < pieces; ++i) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

TEST(TerminalStreamHandler, AnySliceSizeGivesTheSameTerminal) {
  testing::LogCapture quiet({false, false});
  // The same generator picks both the inputs and the slice sizes, so a later round can only be
  // reproduced by running the earlier ones first.
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    const std::string input = randomTerminalInput(rng, round % 10 == 0 ? 3000 : 200);
    Harness whole(30, 8);
    whole.feed(input);
    const std::string want = snapshot(whole);
    for (const size_t max_slice : {size_t{1}, size_t{3}, size_t{17}, size_t{4097}}) {
      Harness split(30, 8);
      for (size_t i = 0; i < input.size();) {
        // Between 1 and max_slice bytes, capped at what is left; it is never 0, so the loop ends.
        // A max_slice of 1 feeds single bytes.
        const size_t n = std::min(input.size() - i, 1 + rng() % max_slice);
        split.feed(std::string_view(input).substr(i, n));
        i += n;
      }
      ASSERT_EQ(snapshot(split), want) << "round " << round << " slices up to " << max_slice;
    }
  }
}

TEST(TerminalStreamHandler, MegabytesInPtySizedSlicesGiveTheSameTerminal) {
  testing::LogCapture quiet({false, false});
  std::mt19937 rng(77);
  const std::string input = randomTerminalInput(rng, 300000);
  // Guards the test's purpose: if the pieces became shorter, the input could drop below a megabyte
  // unnoticed.
  ASSERT_GT(input.size(), size_t{1} << 20);
  Harness whole(80, 24);
  whole.feed(input);
  Harness split(80, 24);
  for (size_t i = 0; i < input.size();) {
    const size_t n = std::min(input.size() - i, size_t{1} + rng() % 65536);
    split.feed(std::string_view(input).substr(i, n));
    i += n;
  }
  EXPECT_EQ(snapshot(split), snapshot(whole));
}

// Every cell and row word of the active area, with the clusters' extra code points.
std::string cellWords(const Harness& h) {
  const Screen& s = h.terminal.screen();
  std::string out;
  for (uint32_t y = 0; y < h.terminal.rows; ++y) {
    const std::optional<Pin> p = s.activePin(0, y);
    const Page& page = p->node->data;
    const Row& row = p->rowRef();
    // Only the upper 32 bits of the row word are written out, so a difference in the lower half
    // does not show up in a comparison.
    out += "row " + std::to_string(row.raw >> 32) + ":";
    const Cell* cells = page.cells(row);
    for (uint16_t x = 0; x < page.cols; ++x) {
      out += " " + std::to_string(cells[x].raw);
      if (auto extra = page.lookupGrapheme(cells[x])) {
        // Extra code points follow their cell after a plus sign, so a combining acute, U+0301,
        // shows as +769.
        for (uint32_t cp : *extra) out += "+" + std::to_string(cp);
      }
    }
    out += "\n";
  }
  return out;
}

// Text is handed over as ASCII runs up to the first byte from 0x80 up and as code points from
// there: marks, joiners and selectors right after ASCII must join its cell exactly as when every
// character arrives alone.
TEST(TerminalStreamHandler, AsciiBeforeJoiningCodePointsGivesTheCellsOfSingleCharacters) {
  testing::LogCapture quiet({false, false});
  const char* inputs[] = {
      "cafe\xCC\x81 x",                 // combining acute after ASCII
      "a\xE2\x80\x8D\xF0\x9F\x98\x80" "b",  // ZWJ then emoji after ASCII
      "x\xEF\xB8\x8F y\xEF\xB8\x8E",      // variation selectors after ASCII
      "123456789\xF0\x9F\x98\x80\xF0\x9F\x8F\xBD",  // wide emoji and modifier at the edge
      "ab\r\n\xCC\x81" "cd\xE4\xB8\xAD",     // a mark at the start of a line, CJK after ASCII
      "0123456789e\xCC\x81\xCC\x81",        // marks on a pending wrap
  };
  for (const bool clustering : {false, true}) {
    for (const char* input : inputs) {
      Harness whole(10, 3);
      Harness bytes(10, 3);
      // Set directly on both terminals before any input, so the two differ only in how the bytes
      // arrive.
      for (Harness* h : {&whole, &bytes}) h->terminal.modes.set(Mode::grapheme_clustering, clustering);
      whole.feed(input);
      // Stops at the terminating zero, so an input must not contain a zero byte.
      for (const char* c = input; *c != 0; ++c) bytes.feed(std::string_view(c, 1));
      EXPECT_EQ(snapshot(whole), snapshot(bytes)) << input << " clustering " << clustering;
      EXPECT_EQ(cellWords(whole), cellWords(bytes)) << input << " clustering " << clustering;
    }
  }
}

}  // namespace
}  // namespace corvath
