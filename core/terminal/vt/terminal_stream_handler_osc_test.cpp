// The OSC commands through a stream into a terminal: the state each one leaves, the replies byte
// for byte, the callbacks and the warnings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/mouse_shape.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

// These are macros and not constants so that they join with neighbouring string literals. Each
// stays a literal of its own until its escapes are read, so BEL "abc" is the byte 07 and then abc;
// written as one literal, the hex escape would swallow the letters.
#define OSC "\x1b]"
#define ST "\x1b\\"
#define BEL "\x07"

using Lines = std::vector<std::string>;

// A terminal, its handler and a stream wired together, with every reply kept as one string for
// each write. The write callback captures `this`, so a harness must stay where it was built. Tests
// set the other callbacks on `handler` themselves.
struct OscHarness {
  explicit OscHarness(uint16_t cols = 80, uint16_t rows = 24, bool replies_on = true) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    // Foreground and background get defaults but the cursor gets none. The colour tests rely on
    // this: OSC 12 falls back to the foreground, while the kitty query reports the cursor as
    // unset.
    o.colors[0].default_value = Rgb{0xEE, 0xEE, 0xEE};
    o.colors[1].default_value = Rgb{0x11, 0x11, 0x11};
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    if (replies_on) {
      handler.write_pty = [this](std::string_view b) {
        // Reads the byte just past the view, so every reply must be followed by a NUL in its
        // buffer even though the length does not count it.
        EXPECT_EQ(b.data()[b.size()], '\0');
        replies.push_back(std::string(b));
      };
    }
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }
  // Returns everything logged since the harness was built, so later checks in a test see the
  // earlier warnings again.
  Lines warnings() const { return log.stderrLines(); }
  // The raw mark of a row: in these tests 0 is no mark, 1 a prompt and 2 the continuation of one.
  uint8_t rowMark(uint16_t y) const {
    return terminal.screen().activePin(0, y)->rowRef().semanticPrompt();
  }
  const Cell& cell(uint16_t x, uint16_t y) const {
    const Pin p = *terminal.screen().activePin(x, y);
    return p.cellRef();
  }
  // The link of a cell as "uri" or "uri#id"; "" for none.
  std::string link(uint16_t x, uint16_t y) const {
    const Pin p = *terminal.screen().activePin(x, y);
    const Page& page = p.node->data;
    const Cell& c = p.cellRef();
    if (!c.hyperlink()) return "";
    const std::optional<uint16_t> id = page.lookupHyperlink(c);
    // A cell that is flagged as linked but has no entry gives "?", so it cannot pass for an
    // unlinked cell or for a right one.
    if (!id) return "?";
    const HyperlinkEntry& e = page.hyperlink_set.get(page.memory, *id);
    std::string out(reinterpret_cast<const char*>(page.memory + e.uri_offset), e.uri_len);
    // Only an id given by the program is shown; a link without one has an implicit id, which the
    // tests do not compare.
    if (!e.implicit)
      out += "#" + std::string(reinterpret_cast<const char*>(page.memory + e.id_offset),
                               e.id_len_or_number);
    return out;
  }

  // The order of these members matters: the handler refers to the terminal and the stream to the
  // handler, so each must be built after what it refers to and destroyed before it. The log comes
  // first, to capture warnings from the start.
  testing::LogCapture log{{true, false}};
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  Lines replies;
};

// OSC 0 and OSC 2 both set the title, and an empty text is a change like any other, which is why
// the callback has run three times.
TEST(OscTitle, StoredAndReported) {
  OscHarness h;
  int changed = 0;
  h.handler.title_changed = [&] { ++changed; };
  h.feed(OSC "0;hello" BEL);
  EXPECT_EQ(h.terminal.title, "hello");
  h.feed(OSC "2;ab" ST);
  EXPECT_EQ(h.terminal.title, "ab");
  EXPECT_EQ(h.terminal.title.size(), 2u);
  // The title report carries the text only.
  h.handler.title_report = true;
  h.feed("\x1b[21t");
  // The report wraps the stored title in its own introducer and always ends in ST here, although
  // titles may also arrive with BEL.
  EXPECT_EQ(h.replies, Lines{"\x1b]lab\x1b\\"});
  h.feed(OSC "2;" BEL);
  EXPECT_EQ(h.terminal.title, "");
  EXPECT_EQ(changed, 3);
  // OSC 1 is only logged, with the program's controls escaped.
  h.feed(OSC "1;i\x7f\xc2\x9b" "con" BEL);
  EXPECT_EQ(h.terminal.title, "");
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(h.warnings(),
            Lines{"warning(stream): OSC 1 (change icon) received and ignored icon=i\\x7F\\xC2\\x9Bcon"});
}

// Walks the two limits a title meets: the handler cuts at 1024 bytes, and the parser drops 2048 or
// more. 1024 passes without a warning and 1025 is the first to be cut.
TEST(OscTitle, LengthsAndInvalidText) {
  OscHarness h;
  int changed = 0;
  h.handler.title_changed = [&] { ++changed; };
  const std::string t1024(1024, 'x');
  h.feed(OSC "2;" + t1024 + BEL);
  EXPECT_EQ(h.terminal.title, t1024);
  EXPECT_EQ(h.warnings(), Lines{});
  h.feed(OSC "2;" + std::string(1025, 'y') + BEL);
  EXPECT_EQ(h.terminal.title, std::string(1024, 'y'));
  h.feed(OSC "0;" + std::string(2047, 'z') + BEL);
  EXPECT_EQ(h.terminal.title, std::string(1024, 'z'));
  EXPECT_EQ(h.warnings(), (Lines{
                              "warning(stream_terminal): title length 1025 exceeds max length 1024, truncating",
                              "warning(stream_terminal): title length 2047 exceeds max length 1024, truncating",
                          }));
  // 2048 bytes never reach the terminal: no room for the parser's NUL.
  h.feed(OSC "0;" + std::string(2048, 'w') + BEL);
  h.feed(OSC "0;" + std::string(5000, 'w') + BEL);
  EXPECT_EQ(h.terminal.title, std::string(1024, 'z'));
  // Three titles were stored, two of them cut. The two that were dropped whole neither changed the
  // title nor ran the callback.
  EXPECT_EQ(changed, 3);
  // A cut may fall inside a character; the stored text is not checked again.
  h.feed(OSC "2;" + std::string(1023, 'a') + "\xc3\xa9" BEL);
  // 1023 letters and a two-byte character make 1025 bytes, so the cut leaves only the first byte
  // of the character.
  EXPECT_EQ(h.terminal.title, std::string(1023, 'a') + "\xc3");
  // Invalid text is refused by the stream before it reaches the handler, so the title from the
  // step before remains.
  h.feed(OSC "2;ok\xff" BEL);
  EXPECT_EQ(h.terminal.title, std::string(1023, 'a') + "\xc3");
  EXPECT_EQ(h.warnings().back(), "warning(stream): change title request: invalid utf-8, ignoring request");
}

// Three different commands lead to the same stored directory, and each one runs the callback. The
// percent escape stays as it was sent.
TEST(OscPwd, StoredAsReceivedAndCutAt4096) {
  OscHarness h;
  int changed = 0;
  h.handler.pwd_changed = [&] { ++changed; };
  h.feed(OSC "7;file://host/tmp/a%20b" ST);
  EXPECT_EQ(h.terminal.pwd, "file://host/tmp/a%20b");
  h.feed(OSC "9;9;/srv" ST);
  EXPECT_EQ(h.terminal.pwd, "/srv");
  h.feed(OSC "1337;CurrentDir=/home" ST);
  EXPECT_EQ(h.terminal.pwd, "/home");
  EXPECT_EQ(changed, 3);
  // Through the parser 5000 bytes are dropped whole; handed over directly they are cut.
  h.feed(OSC "7;" + std::string(5000, 'p') + ST);
  EXPECT_EQ(h.terminal.pwd, "/home");
  // Calling the method directly is how the cut is reached, since the parser does not let so long a
  // URL through.
  h.handler.reportPwd(std::string(5000, 'p'));
  EXPECT_EQ(h.terminal.pwd, std::string(4096, 'p'));
  EXPECT_EQ(h.warnings(),
            Lines{"warning(stream_terminal): pwd url length 5000 exceeds max length 4096, truncating"});
  EXPECT_EQ(changed, 4);
}

TEST(OscMouseShape, NamesAliasesAndReset) {
  OscHarness h;
  // The terminal keeps the shape as a plain integer, so it is converted back for readable
  // comparisons.
  auto shape = [&] { return static_cast<MouseShape>(h.terminal.mouse_shape); };
  EXPECT_EQ(shape(), MouseShape::text);
  h.feed(OSC "22;left_ptr" BEL);
  EXPECT_EQ(shape(), MouseShape::default_);
  h.feed(OSC "22;nwse-resize" BEL);
  EXPECT_EQ(shape(), MouseShape::nwse_resize);
  h.feed(OSC "22;bottom_right_corner" BEL);
  EXPECT_EQ(shape(), MouseShape::se_resize);
  // Names are matched by exact case: "Pointer" is unknown, leaves the shape as it was and is
  // logged. An empty name, by contrast, is a reset.
  h.feed(OSC "22;Pointer" BEL);
  EXPECT_EQ(shape(), MouseShape::se_resize);
  h.feed(OSC "22;" BEL);
  EXPECT_EQ(shape(), MouseShape::text);
  EXPECT_EQ(h.warnings(), Lines{"warning(stream): unknown cursor shape: Pointer"});
  EXPECT_EQ(mouseShapeFromName("default"), MouseShape::default_);
  EXPECT_EQ(mouseShapeFromName("zoom-out"), MouseShape::zoom_out);
  EXPECT_EQ(mouseShapeFromName("hand"), MouseShape::pointer);
  EXPECT_EQ(mouseShapeFromName("abc"), std::nullopt);
}

// Goes through a whole prompt cycle and reads the marks left on rows and cells. For cells, 0 is
// output, 1 is input and 2 is prompt.
TEST(OscSemanticPrompt, MarksOnATinyScreen) {
  OscHarness h(10, 3);
  h.feed("hello");
  h.feed(OSC "133;A" BEL);
  // A fresh line: the prompt starts on the next row.
  EXPECT_EQ(h.terminal.screen().cursor.y, 1);
  EXPECT_EQ(h.terminal.screen().cursor.x, 0);
  EXPECT_EQ(h.rowMark(1), 1);
  EXPECT_EQ(h.terminal.screen().cursor.semantic_content, 2);
  EXPECT_TRUE(h.terminal.screen().semantic_prompts_seen);
  h.feed("$ ");
  h.feed(OSC "133;B" BEL);
  h.feed("ls");
  // "$ " fills columns 0 and 1 before the B mark and "ls" starts at column 2, so the two cells lie
  // on either side of the change.
  EXPECT_EQ(h.cell(0, 1).semanticContent(), 2);
  EXPECT_EQ(h.cell(2, 1).semanticContent(), 1);
  h.feed(OSC "133;C" BEL "\r\n");
  h.feed("out");
  EXPECT_EQ(h.cell(0, 2).semanticContent(), 0);
  h.feed(OSC "133;D;0" BEL);
  EXPECT_EQ(testing::screenText(h.terminal), "hello\n$ ls\nout");
  // A at column 0 makes no line feed.
  h.feed("\r");
  // The carriage return put the cursor at column 0 of the row that holds "out", so the prompt
  // begins there, and k=s marks it as a continuation.
  h.feed(OSC "133;A;k=s" BEL);
  EXPECT_EQ(h.terminal.screen().cursor.y, 2);
  EXPECT_EQ(h.rowMark(2), 2);
  // C at column 0 of a prompt row clears its mark; away from column 0 the mark stays.
  h.feed(OSC "133;C" BEL);
  EXPECT_EQ(h.rowMark(2), 0);
  // P marks the row again and "abc" moves the cursor to column 3, so the C that follows leaves the
  // mark alone.
  h.feed(OSC "133;P" BEL "abc" OSC "133;C" BEL);
  EXPECT_EQ(h.rowMark(2), 1);
}

TEST(OscSemanticPrompt, InputEndsAtTheLineFeedOnlyAfterI) {
  OscHarness h(10, 5);
  h.feed(OSC "133;I" BEL "a\r\nb");
  EXPECT_EQ(h.cell(0, 0).semanticContent(), 1);
  EXPECT_EQ(h.cell(0, 1).semanticContent(), 0);
  h.feed("\r\n" OSC "133;B" BEL "c\r\nd");
  EXPECT_EQ(h.cell(0, 2).semanticContent(), 1);
  EXPECT_EQ(h.cell(0, 3).semanticContent(), 1);
  // L is a fresh line only; L with options is dropped.
  h.feed(OSC "133;L;x" BEL);
  // "d" left the cursor at column 1 of row 3. The command with options does not move it; the plain
  // one goes to row 4, as a fresh line does away from column 0.
  EXPECT_EQ(h.terminal.screen().cursor.y, 3);
  h.feed(OSC "133;L" BEL);
  EXPECT_EQ(h.terminal.screen().cursor.y, 4);
  EXPECT_EQ(h.terminal.screen().cursor.x, 0);
}

// The row a fresh line moved to inside a prompt was marked as the prompt's continuation.
TEST(OscSemanticPrompt, FreshLineLeavesTheRowItReachesUnmarked) {
  OscHarness h(10, 4);
  // The fresh line takes the cursor from row 0 to row 1, where the blank and "x" fill columns 0
  // and 1. The row stays unmarked while its cells still count as prompt.
  h.feed(OSC "133;A" BEL "$" OSC "133;L" BEL " x");
  EXPECT_EQ(testing::screenText(h.terminal), "$\n x\n\n");
  EXPECT_EQ(h.rowMark(0), 1);
  EXPECT_EQ(h.rowMark(1), 0);
  EXPECT_EQ(h.cell(1, 1).semanticContent(), 2) << "the prompt's content goes on";
  // A line feed the program prints inside the prompt still marks the next row.
  h.feed("\r\n");
  EXPECT_EQ(h.rowMark(2), 2);
}

TEST(OscSemanticPrompt, RedrawAndClickSettings) {
  using R = Terminal::PromptRedraw;
  using K = SemanticClick::Kind;
  // Each row gives the text after "133;" and the settings it must leave. A and N take the redraw
  // option but P does not, and an unknown value changes nothing. A valid `click_events` wins over
  // `cl`, while an invalid one such as 3 lets `cl` decide.
  struct Case {
    std::string text;
    R redraw;
    SemanticClick click;
  } cases[] = {
      {"P;redraw=0", R::whole, {}},
      {"A;redraw=0", R::none, {}},
      {"A;redraw=last", R::last, {}},
      {"A;redraw=2", R::whole, {}},
      {"N;redraw=0", R::none, {}},
      {"A;click_events=1;cl=m", R::whole, {K::click_events, 0}},
      {"A;click_events=2", R::whole, {K::click_events, 1}},
      {"A;click_events=3;cl=m", R::whole, {K::cl, 1}},
      {"A;cl=line", R::whole, {K::cl, 0}},
      {"A;cl=w", R::whole, {K::cl, 3}},
      {"A;cl=x", R::whole, {}},
      {"P;cl=v", R::whole, {}},
  };
  for (const auto& c : cases) {
    // The settings stay with the terminal, so every case needs a fresh one to start from the
    // defaults.
    OscHarness h(10, 3);
    h.feed(OSC "133;" + c.text + BEL);
    EXPECT_EQ(h.terminal.promptRedraw(), c.redraw) << c.text;
    EXPECT_EQ(SemanticClick::fromBits(h.terminal.screen().semantic_options), c.click) << c.text;
  }
}

// Writes each event as one line, so that kind, prompt kind, exit code, error and command line are
// all compared at once, as is the order. "-" stands for no exit code.
TEST(OscSemanticPrompt, EventsForTheEmbedder) {
  OscHarness h(20, 5);
  Lines events;
  h.handler.semantic_prompt = [&](const SemanticPromptEvent& e) {
    std::string line(semanticPromptEventName(e.kind));
    line += " k=" + std::to_string(e.prompt_kind);
    line += " exit=" + (e.exit_code ? std::to_string(*e.exit_code) : std::string("-"));
    // The error and command line are copied here because their views hold only during the
    // callback.
    line += " err=" + std::string(e.error) + " cmd=" + std::string(e.command_line);
    events.push_back(line);
  };
  h.feed(OSC "133;A;k=r" BEL OSC "133;A;k=x" BEL OSC "133;N" BEL OSC "133;P;k=c" BEL);
  // Three commands but two events: the fresh line sends none.
  h.feed(OSC "133;B" BEL OSC "133;I" BEL OSC "133;L" BEL);
  h.feed(OSC "133;C;cmdline=$'ls\\n'" BEL OSC "133;C;cmdline_url=ls%20-l" BEL);
  // A command line with an escape that cannot be decoded gives an empty one, the same as no option
  // at all; the event itself is still sent.
  h.feed(OSC "133;C;cmdline=a\\qb" BEL OSC "133;C" BEL);
  // 2147483648 is one more than a signed 32-bit integer holds, so it is reported as no exit code,
  // while -1 is taken as it is.
  h.feed(OSC "133;D;0" BEL OSC "133;D" BEL OSC "133;D;-1;err=ENOENT" BEL OSC "133;D;2147483648" BEL);
  EXPECT_EQ(events, (Lines{
                        "prompt_start k=1 exit=- err= cmd=",
                        "prompt_start k=0 exit=- err= cmd=",
                        "prompt_start k=0 exit=- err= cmd=",
                        "prompt_start k=2 exit=- err= cmd=",
                        "end_prompt_start_input k=0 exit=- err= cmd=",
                        "end_prompt_start_input k=0 exit=- err= cmd=",
                        "end_input_start_output k=0 exit=- err= cmd=ls\n",
                        "end_input_start_output k=0 exit=- err= cmd=ls -l",
                        "end_input_start_output k=0 exit=- err= cmd=",
                        "end_input_start_output k=0 exit=- err= cmd=",
                        "end_command k=0 exit=0 err= cmd=",
                        "end_command k=0 exit=- err= cmd=",
                        "end_command k=0 exit=-1 err=ENOENT cmd=",
                        "end_command k=0 exit=- err= cmd=",
                    }));
  // OSC 9;12 is a prompt start too.
  h.feed(OSC "9;12" BEL);
  EXPECT_EQ(events.back(), "prompt_start k=0 exit=- err= cmd=");
}

// Each letter prints one cell, "a" at column 0 through "h" at column 7, so a column names the link
// that was open when its letter was printed.
TEST(OscHyperlink, PrintedCellsCarryTheLink) {
  OscHarness h(20, 3);
  h.feed("a" OSC "8;;http://x" ST "bc" OSC "8;id=k;http://y" ST "d" OSC "8;;" ST "e");
  EXPECT_EQ(h.link(0, 0), "");
  EXPECT_EQ(h.link(1, 0), "http://x");
  EXPECT_EQ(h.link(2, 0), "http://x");
  EXPECT_EQ(h.link(3, 0), "http://y#k");
  EXPECT_EQ(h.link(4, 0), "");
  // An id with an empty URI is dropped: the link goes on.
  h.feed(OSC "8;id=z;http://z" ST "f" OSC "8;id=a;" ST "g");
  // "g" came after the dropped command and still carries the link opened before "f".
  EXPECT_EQ(h.link(6, 0), "http://z#z");
  h.feed(OSC "8;foo=1;http://w" ST "h");
  // The unknown option is logged but does not cost the link. With no id given, only the URI is
  // shown.
  EXPECT_EQ(h.link(7, 0), "http://w");
  EXPECT_EQ(h.warnings(), Lines{"warning(osc_hyperlink): unknown hyperlink option: 'foo'"});
}

// Compares whole replies, so the introducer, digit width and terminator all count. OSC 4, 10 and
// 12 answer with each byte doubled, cc as cccc, while OSC 21 writes it once. Several values after
// 10 go to 10, 11 and so on, and several answers to one command arrive in one write.
TEST(OscColors, RepliesByteForByte) {
  struct Case {
    std::string input;
    Lines want;
  } cases[] = {
      {OSC "4;1;?;2;?" BEL, {"\x1b]4;1;rgb:cccc/6666/6666\x07\x1b]4;2;rgb:b5b5/bdbd/6868\x07"}},
      {OSC "4;1;?" ST, {"\x1b]4;1;rgb:cccc/6666/6666\x1b\\"}},
      {OSC "4;1;#123456;1;?" BEL, {"\x1b]4;1;rgb:1212/3434/5656\x07"}},
      {OSC "4;1;notacolour;2;?" BEL, {}},
      {OSC "4;257;?" BEL, {}},
      {OSC "10;?;?" BEL, {"\x1b]10;rgb:eeee/eeee/eeee\x07\x1b]11;rgb:1111/1111/1111\x07"}},
      {OSC "10;;?" BEL, {"\x1b]10;rgb:eeee/eeee/eeee\x07"}},
      {OSC "12;?" BEL, {"\x1b]12;rgb:eeee/eeee/eeee\x07"}},
      // The second token is for 13, the pointer foreground, which is not answered.
      {OSC "12;red;?" ST, {}},
      {OSC "12;red" BEL OSC "12;?" BEL, {"\x1b]12;rgb:ffff/0000/0000\x07"}},
      {OSC "19;?;?" BEL, {}},
      {OSC "21;foreground=?;background=?" BEL,
       {"\x1b]21;foreground=rgb:ee/ee/ee;background=rgb:11/11/11\x07"}},
      {OSC "10;#ff0000" BEL OSC "4;1;rgb:0a/0b/0c" BEL OSC "21;foreground=?;1=?" BEL,
       {"\x1b]21;foreground=rgb:ff/00/00;1=rgb:0a/0b/0c\x07"}},
      {OSC "21;cursor=?" ST, {"\x1b]21;cursor=\x1b\\"}},
      {OSC "21;selection_background=?" BEL, {}},
      {OSC "21;;1=?" BEL, {"\x1b]21;1=rgb:cc/66/66\x07"}},
      {OSC "21" BEL, {}},
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps the colours set by one from showing in the next.
    OscHarness h;
    h.feed(c.input);
    EXPECT_EQ(h.replies, c.want) << ::testing::PrintToString(c.input);
  }
}

// An answer takes 25 bytes, or 26 for a two-digit entry, so the 100 answers pass 1024 bytes by
// far. They must still arrive as a single write.
TEST(OscColors, QueriesPastTheStackBufferGoInOneWrite) {
  OscHarness h;
  std::string input = OSC "4";
  for (int i = 0; i < 100; ++i) input += ";" + std::to_string(i % 16) + ";?";
  h.feed(input.substr(0, 2000) + BEL);
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_GT(h.replies[0].size(), 1024u);
}

// The harness has no writer, which shows that changes do not depend on one. The steps build on
// each other, so their order matters: each starts from the colours the last one left.
TEST(OscColors, StateChangesWithAndWithoutAWriteCallback) {
  OscHarness h(80, 24, false);
  const PaletteTable& base = builtinPalette();
  h.feed(OSC "4;1;red;2;?;3;#010203" BEL);
  EXPECT_EQ(h.terminal.palette.current[1], (Rgb{255, 0, 0}));
  EXPECT_EQ(h.terminal.palette.current[3], (Rgb{1, 2, 3}));
  EXPECT_TRUE(h.terminal.palette.mask[1]);
  // A query must not count as a change, or a later reset would restore an entry nobody set.
  EXPECT_FALSE(h.terminal.palette.mask[2]);
  EXPECT_TRUE(h.terminal.flags & Terminal::dirty_palette);
  // OSC 104 alone restores exactly the changed entries.
  h.terminal.flags &= ~Terminal::dirty_palette;
  h.feed(OSC "104" BEL);
  EXPECT_EQ(h.terminal.palette.current, base);
  EXPECT_TRUE(h.terminal.palette.mask.none());
  EXPECT_TRUE(h.terminal.flags & Terminal::dirty_palette);
  // The bad index in the middle is skipped and those around it still count, so 1 and 2 are
  // restored and 3 stays red.
  h.feed(OSC "4;1;red;2;red;3;red" BEL OSC "104;1;x;2" BEL);
  EXPECT_EQ(h.terminal.palette.current[1], base[1]);
  EXPECT_EQ(h.terminal.palette.current[3], (Rgb{255, 0, 0}));
  // With no valid index at all the command acts like a plain 104, which also brings back entry 3.
  h.feed(OSC "104;x" BEL);
  EXPECT_EQ(h.terminal.palette.current, base);
  // Special colours never change anything.
  h.feed(OSC "5;0;red" BEL OSC "105" BEL OSC "4;256;red" BEL);
  EXPECT_EQ(h.terminal.palette.current, base);
  // Dynamic colours: overrides set and removed.
  h.feed(OSC "10;red;blue;green" BEL);
  // The three values go to 10, 11 and 12 in turn, which are entries 0, 1 and 2 here.
  EXPECT_EQ(h.terminal.colors[0].override_value, (Rgb{255, 0, 0}));
  EXPECT_EQ(h.terminal.colors[1].override_value, (Rgb{0, 0, 255}));
  EXPECT_EQ(h.terminal.colors[2].override_value, (Rgb{0, 255, 0}));
  // A reset with text after it is ignored, while the lone semicolon after 111 is accepted.
  h.feed(OSC "110;x" BEL);
  EXPECT_TRUE(h.terminal.colors[0].override_value.has_value());
  h.feed(OSC "110" BEL OSC "111;" BEL);
  EXPECT_FALSE(h.terminal.colors[0].override_value.has_value());
  EXPECT_FALSE(h.terminal.colors[1].override_value.has_value());
  EXPECT_TRUE(h.terminal.colors[2].override_value.has_value());
  // The kitty protocol sets and resets the same state.
  h.feed(OSC "21;cursor=;255=#0a0b0c;background=white" BEL);
  // A key with an empty value is a reset, and so is a key without an equals sign, as in the next
  // command.
  EXPECT_FALSE(h.terminal.colors[2].override_value.has_value());
  EXPECT_EQ(h.terminal.colors[1].override_value, (Rgb{255, 255, 255}));
  EXPECT_EQ(h.terminal.palette.current[255], (Rgb{10, 11, 12}));
  EXPECT_TRUE(h.terminal.palette.mask[255]);
  h.feed(OSC "21;255;background" BEL);
  EXPECT_EQ(h.terminal.palette.current, base);
  EXPECT_FALSE(h.terminal.colors[1].override_value.has_value());
}

TEST(OscDispatch, AnInvalidCommandIsOnlyLogged) {
  OscHarness h(10, 3);
  OscCommand invalid;
  // The command is handed straight to the stream, as a default-built one stands for no valid
  // command. It is logged and does not reach the terminal.
  h.stream.oscDispatch(invalid);
  EXPECT_EQ(h.warnings(), Lines{"warning(stream): invalid OSC, should never happen"});
}

// Without callbacks, nothing reaches anyone and nothing is answered.
TEST(OscDispatch, CommandsThisTerminalDoesNotActOnChangeNothing) {
  OscHarness h(10, 3);
  h.feed("x");
  // A mix of notification, progress, clipboard and other commands with no callback set. The
  // screen, the replies and the log must all stay as they were, so ignoring them is silent.
  h.feed(OSC "9;4;1;50" BEL OSC "9;hi" BEL OSC "66;s=2;big" BEL OSC "3008;start=a" BEL
             OSC "52;c;eA==" BEL OSC "5522;type=wdata" BEL OSC "3;x" BEL OSC "1337;Copy=:eA==" BEL);
  EXPECT_EQ(testing::screenText(h.terminal), "x\n\n");
  EXPECT_EQ(h.replies, Lines{});
  EXPECT_EQ(h.warnings(), Lines{});
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

// The OSC 9 form has only a body, so the title arrives empty; the 777 form carries both. The OSC
// 99 command does not reach this callback, which is why there are two entries for three commands.
TEST(OscNotification, CallbacksAndNoReplies) {
  OscHarness h;
  Lines seen;
  h.feed(OSC "9;quiet" BEL);  // no callback: nothing happens
  h.handler.desktop_notification = [&](std::string_view t, std::string_view b) {
    seen.push_back(std::string(t) + "|" + std::string(b));
  };
  h.feed(OSC "9;hello" BEL OSC "777;notify;Build;Done" ST OSC "99;;kitty" BEL);
  EXPECT_EQ(seen, (Lines{"|hello", "Build|Done"}));
  EXPECT_EQ(h.replies, Lines{});
}

// -1 stands for a report without a percentage, which keeps it apart from a real 0.
TEST(OscProgress, ReportsGoToTheCallback) {
  OscHarness h;
  std::vector<std::pair<int, int>> seen;
  h.handler.progress_report = [&](const OscCommand::ConemuProgressReport& r) {
    seen.emplace_back(static_cast<int>(r.state), r.progress ? *r.progress : -1);
  };
  h.feed(OSC "9;4;1;42" BEL OSC "9;4;3" BEL OSC "9;4;0" ST);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 42}, {3, -1}, {0, -1}}));
  EXPECT_EQ(h.replies, Lines{});
}

// Leaves out one callback at a time, then sets both. A query needs both: the status callback shows
// that reports are understood, and the writer carries the answer.
TEST(OscProgramStatus, QueryAnsweredOnlyWithBothCallbacks) {
  const std::string caps =
      "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth";
  {
    OscHarness h;
    h.feed(OSC "7501;?" BEL);
    EXPECT_EQ(h.replies, Lines{});
  }
  {
    OscHarness h(80, 24, false);
    int reports = 0;
    h.handler.program_status = [&](const ProgramStatusReport&) { ++reports; };
    h.feed(OSC "7501;?" BEL);  // no write callback
    // The query does not turn up as a report either, though the status callback is set.
    EXPECT_EQ(reports, 0);
  }
  OscHarness h;
  std::vector<std::string> reports;
  h.handler.program_status = [&](const ProgramStatusReport& r) {
    reports.push_back(std::string(programStateName(r.state)) + " " + std::string(r.text));
  };
  h.feed(OSC "7501;?" BEL OSC "7501;?" ST OSC "7501;state=working:app=make" BEL);
  ASSERT_EQ(h.replies.size(), 2u);
  EXPECT_EQ(h.replies[0], caps + BEL);
  // The capabilities are 78 bytes, so BEL makes 79 and the two bytes of ST make 80. Each answer
  // ends the way its query did.
  EXPECT_EQ(h.replies[0].size(), 79u);
  EXPECT_EQ(h.replies[1], caps + ST);
  EXPECT_EQ(h.replies[1].size(), 80u);
  // Of the three commands only the last is a report, and its text reaches the callback whole, with
  // the state also read out of it.
  EXPECT_EQ(reports, Lines{"working state=working:app=make"});
}

}  // namespace
}  // namespace corvath
