/*
 * Feeds byte strings to TerminalStream and compares the actions that reach a RecordingHandler, and
 * the captured log lines, with expected text. Table tests go through runCases and feed, which
 * build a new stream and handler for each row, so parser state cannot pass from one row to the
 * next. The set of once-only warnings does outlive a stream, so it has to be reset wherever a test
 * expects such a warning. The ApcHandler tests drive that class directly, in the order start, feed
 * or feedSlice, end. The later stream tests give the same bytes whole, cut up or one at a time,
 * and require equal results, with random input drawn from fixed seeds.
 */
#include "core/terminal/vt/terminal_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/stream_warnings.h"
#include "core/terminal/testing/recording_handler.h"

namespace corvath {
namespace {

using Lines = std::vector<std::string>;
using testing::RecordingHandler;

// Fixture for the tests that depend on once-only warnings. A test that expects such a warning
// fails if an earlier test has already used it up, so the set is cleared on both sides of the test
// body.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetLogOnceSetForTesting(); }
  void TearDown() override { testing::resetLogOnceSetForTesting(); }
};

struct Fed {
  Lines actions;
  Lines log;  // standard-error lines
};

// Runs one input through a new stream in a single nextSlice call. The capture is constructed first
// so that it covers everything the stream logs, and both results are taken while the locals still
// exist. The actions are copied out because the handler dies with this function.
Fed feed(const std::string& input, TerminalStream::Options options = {}) {
  testing::LogCapture capture({true, false});
  RecordingHandler h;
  TerminalStream s(h, options);
  s.nextSlice(input);
  return {h.actions, capture.stderrLines()};
}

// Input, the actions it gives, and the one warning it logs ("" for none).
struct Case {
  std::string input;
  Lines actions;
  std::string warning;
};

// Checks rows independently: a failed EXPECT does not stop the loop, so one run reports all the
// bad rows. Inputs must not be empty, since substr(1) throws on an empty string. It drops the
// first byte, usually ESC, to keep the failure message printable.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Rows share one test, so without this reset the second row to expect the same once-only
    // warning would see an empty log.
    testing::resetLogOnceSetForTesting();
    const Fed f = feed(c.input);
    EXPECT_EQ(f.actions, c.actions) << "input: " << c.input.substr(1);
    Lines want;
    // Splits the expected text at newlines, so that a row can expect several log lines. With no
    // newline left, find gives npos and min turns that into the size, which makes the last piece
    // run to the end and stops the loop. An empty string never enters the loop and so expects no
    // log at all.
    for (size_t start = 0; start < c.warning.size();) {
      const size_t end = std::min(c.warning.find('\n', start), c.warning.size());
      want.push_back(c.warning.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(f.log, want) << "input: " << c.input.substr(1);
  }
}

// A macro and not a constant, because adjacent string literals are joined at compile time: CSI
// "5H" becomes one literal.
#define CSI "\x1b["

// Pins what an absent parameter means as against an explicit zero, which differs by command. CSI A
// moves by 1 and CSI 0A by 0, while 0@ and 0'} are raised to 1 and 0P stays 0. An empty parameter
// before a separator reads as 0, so ;7f gives 0,7, but an empty one at the end is not counted, so
// 1;H takes the default column 1.
TEST_F(StreamTest, CsiCursorAndEditingRowsWithTheirDefaults) {
  runCases({
      {CSI "A", {"cursor_up 1"}, ""},
      {CSI "0A", {"cursor_up 0"}, ""},
      {CSI "5k", {"cursor_up 5"}, ""},
      {CSI "3F", {"cursor_up 3 cr"}, ""},
      {CSI "E", {"cursor_down 1 cr"}, ""},
      {CSI "2B", {"cursor_down 2"}, ""},
      {CSI "C", {"cursor_right 1"}, ""},
      {CSI "4j", {"cursor_left 4"}, ""},
      {CSI "7`", {"cursor_col 7"}, ""},
      {CSI "9d", {"cursor_row 9"}, ""},
      {CSI "a", {"cursor_col_relative 1"}, ""},
      {CSI "e", {"cursor_row_relative 1"}, ""},
      {CSI "H", {"cursor_pos 1,1"}, ""},
      {CSI "5H", {"cursor_pos 5,1"}, ""},
      {CSI ";7f", {"cursor_pos 0,7"}, ""},
      {CSI "1;H", {"cursor_pos 1,1"}, ""},
      {CSI "0@", {"insert_blanks 1"}, ""},
      {CSI "0P", {"delete_chars 0"}, ""},
      {CSI "L", {"insert_lines 1"}, ""},
      {CSI "2M", {"delete_lines 2"}, ""},
      {CSI "S", {"scroll_up 1"}, ""},
      {CSI "3T", {"scroll_down 3"}, ""},
      {CSI "X", {"erase_chars 1"}, ""},
      {CSI "I", {"horizontal_tab 1"}, ""},
      {CSI "2Z", {"horizontal_tab_back 2"}, ""},
      {CSI "3b", {"print_repeat 3"}, ""},
      {CSI "0'}", {"insert_columns 1"}, ""},
      {CSI "2'~", {"delete_columns 2"}, ""},
      {CSI "J", {"erase_display_below"}, ""},
      {CSI "?1J", {"erase_display_above protected"}, ""},
      {CSI "2J", {"erase_display_complete"}, ""},
      {CSI "3J", {"erase_display_scrollback"}, ""},
      {CSI "22J", {"erase_display_scroll_complete"}, ""},
      {CSI "K", {"erase_line_right"}, ""},
      {CSI "?2K", {"erase_line_complete protected"}, ""},
      {CSI "1K", {"erase_line_left"}, ""},
      {CSI "r", {"top_and_bottom_margin 0,0"}, ""},
      {CSI "5;10r", {"top_and_bottom_margin 5,10"}, ""},
      {CSI "s", {"left_and_right_margin_ambiguous"}, ""},
      {CSI "2s", {"left_and_right_margin 2,0"}, ""},
      {CSI "u", {"restore_cursor"}, ""},
  });
}

// A refused sequence must give no action and exactly the listed log line, so a change of wording
// in a message breaks its row. Some messages print an intermediate as its decimal byte value: $
// appears as 36 and = as 61. The row for a plain CSI c is the accepted counterpart of the refused
// ?c.
TEST_F(StreamTest, CsiRefusedFormsLogTheirWarning) {
  runCases({
      {CSI "1;2A", {}, "warning(stream): invalid cursor up command: ESC [  { 1, 2 } A"},
      {CSI ">A", {}, "warning(stream): ignoring unimplemented CSI A with intermediates: >"},
      {CSI "1;2;3H", {}, "warning(stream): invalid CUP command: ESC [  { 1, 2, 3 } H"},
      {CSI "?H", {}, "warning(stream): ignoring unimplemented CSI H with intermediates: ?"},
      {CSI ">@", {}, "warning(stream): ignoring unimplemented CSI @: ESC [ > {  } @"},
      {CSI "1;1@", {}, "warning(stream): invalid ICH command: ESC [  { 1, 1 } @"},
      {CSI "4J", {}, "warning(stream): invalid erase display command: ESC [  { 4 } J"},
      {CSI ">K", {}, "warning(stream): invalid erase line command: ESC [ > {  } K"},
      {CSI "2;3:4H",
       {},
       "warning(stream): CSI colon or mixed separators only allowed for 'm' command, got: "
       "ESC [  { 2, 3, 4 } H"},
      {CSI "1W", {}, "warning(stream): invalid cursor tabulation control: ESC [  { 1 } W"},
      {CSI "?2;3W", {}, "warning(stream): invalid cursor tabulation control: ESC [ ? { 2, 3 } W"},
      {CSI "?6W", {}, "warning(stream): invalid cursor tabulation control: ESC [ ? { 6 } W"},
      {CSI "300g", {}, "warning(stream): invalid tab clear mode: 300"},
      {CSI "5g", {}, "warning(stream): unknown tab clear mode: @fromBackingInt(5)"},
      {CSI "1q", {}, "warning(stream): ignoring unimplemented CSI q with intermediates: "},
      {CSI "&q", {}, "warning(stream): ignoring unimplemented CSI q with intermediates: &"},
      {CSI "7 q", {}, "warning(stream): invalid cursor style value: 7"},
      {CSI "3\"q", {}, "warning(stream): invalid set protected mode command: ESC [ \" { 3 } q"},
      {CSI "$n", {}, "warning(stream): unknown CSI n with intermediate: 36"},
      {CSI "5;6n", {}, "warning(stream): invalid device status report command: ESC [  { 5, 6 } n"},
      {CSI "?6$n",
       {},
       "warning(stream): invalid device status report command: ESC [ ?$ { 6 } n"},
      {CSI "!$n", {}, "warning(stream): ignoring unimplemented CSI n with intermediates: !$"},
      {CSI "$p", {}, "warning(stream): invalid DECRQM command: ESC [ $ {  } p"},
      {CSI "1!p", {}, "warning(stream): invalid DECSTR command: ESC [ ! { 1 } p"},
      {CSI "p", {}, "warning(stream): ignoring unimplemented CSI p with intermediates: "},
      {CSI "1;2;3r", {}, "warning(stream): invalid DECSTBM command: ESC [  { 1, 2, 3 } r"},
      {CSI ">r", {}, "warning(stream): unknown CSI s with intermediate: ESC [ > {  } r"},
      {CSI "?$s",
       {},
       "warning(stream): ignoring unimplemented CSI s with intermediates: ESC [ ?$ {  } s"},
      {CSI ">2s", {}, "warning(stream): invalid XTSHIFTESCAPE command: ESC [ > { 2 } s"},
      {CSI "t", {}, "error(stream): ignoring CSI t with no parameters: ESC [  {  } t"},
      {CSI ">14t",
       {},
       "warning(stream): ignoring unimplemented CSI t with intermediates: ESC [ > { 14 } t"},
      {CSI "8;1;2;3t",
       {},
       "warning(stream): ignoring CSI 8 t with extra parameters: ESC [  { 8, 1, 2, 3 } t"},
      {CSI "14;1t",
       {},
       "warning(stream): ignoring CSI 14 t with extra parameters: ESC [  { 14, 1 } t"},
      {CSI "22t",
       {},
       "warning(stream): ignoring CSI 22/23 t with extra parameters: ESC [  { 22 } t"},
      {CSI "10t",
       {},
       "warning(stream): ignoring CSI t with unimplemented parameter: ESC [  { 10 } t"},
      {CSI "?$u", {}, "warning(stream): ignoring unimplemented CSI u: ESC [ ?$ {  } u"},
      {CSI "=32u", {}, "warning(stream): invalid setKittyKeyboard command: ESC [ = { 32 } u"},
      {CSI "=1;4u", {}, "warning(stream): invalid setKittyKeyboard command: ESC [ = { 1, 4 } u"},
      {CSI ">32u", {}, "warning(stream): invalid pushKittyKeyboard command: ESC [ > { 32 } u"},
      {CSI "y", {}, "warning(stream): ignoring unimplemented CSI y: ESC [  {  } y"},
      {CSI "1;2#y", {}, "warning(stream): invalid XTCHECKSUM command: ESC [ # { 1, 2 } y"},
      {CSI "1;2;3;4;5;6;7*y",
       {},
       "warning(stream): invalid DECRQCRA command: ESC [ * { 1, 2, 3, 4, 5, 6, 7 } y"},
      {CSI "}", {}, "warning(stream): unimplemented CSI callback: ESC [  {  } }"},
      {CSI "2$}", {}, "warning(stream): unimplemented CSI callback: ESC [ $ { 2 } }"},
      {CSI "1;2'}", {}, "warning(stream): invalid DECIC command: ESC [ ' { 1, 2 } }"},
      {CSI "~", {}, "warning(stream): unimplemented CSI action: ESC [  {  } ~"},
      {CSI "1;2'~", {}, "warning(stream): invalid DECDC command: ESC [ ' { 1, 2 } ~"},
      {CSI "x", {}, "warning(stream): unimplemented CSI action: ESC [  {  } x"},
      {CSI "=m", {}, "warning(stream): unknown CSI m with intermediate: 61"},
      {CSI ">3m", {}, "warning(stream): invalid setModifyKeyFormat: ESC [ > { 3 } m"},
      {CSI ">4;2;1m", {}, "warning(stream): invalid setModifyKeyFormat: ESC [ > { 4, 2, 1 } m"},
      {CSI "?1001h", {}, "warning(stream): unimplemented mode: 1001"},
      {CSI ">1h", {}, "warning(stream): invalid set mode command: ESC [ > { 1 } h"},
      {CSI "c" "", {"device_attributes 0"}, ""},
      {CSI "?c", {}, "warning(stream): invalid device attributes command: ESC [ ? {  } c"},
  });
}

// Covers forms where the intermediate byte picks the command, such as u, which queries, pushes,
// pops or sets according to ?, >, < or =. A list of modes is handled entry by entry: ?1049;9999h
// still sets 1049 and warns only about 9999. For 7;0;1;2;3;4*y the second parameter does not show
// in the action, which reads 7:1,2,3,4.
TEST_F(StreamTest, CsiModesReportsAndKeyboard) {
  runCases({
      {CSI "1 q", {"cursor_style 1"}, ""},
      {CSI " q", {"cursor_style 0"}, ""},
      {CSI "\"q", {"protected_mode_off"}, ""},
      {CSI "1\"q", {"protected_mode_dec"}, ""},
      {CSI ">q", {"xtversion"}, ""},
      {CSI "?1049;25h", {"set_mode ?1049", "set_mode ?25"}, ""},
      {CSI "4l", {"reset_mode 4"}, ""},
      {CSI "?1049;9999h", {"set_mode ?1049"}, "warning(stream): unimplemented mode: 9999"},
      {CSI "?40000h", {}, "warning(stream): unimplemented mode: 40000"},
      {CSI "?1;2004s", {"save_mode ?1", "save_mode ?2004"}, ""},
      {CSI "?7r", {"restore_mode ?7"}, ""},
      {CSI "?5r", {"restore_mode ?5"}, ""},
      {CSI "?12345r", {}, "warning(stream): unimplemented restore mode: 12345"},
      {CSI "?2s", {}, "warning(stream): unimplemented save mode: 2"},
      {CSI "20$p", {"request_mode 20"}, ""},
      {CSI "?25$p", {"request_mode ?25"}, ""},
      {CSI "?9999$p", {"request_mode_unknown ?9999"}, ""},
      {CSI "5n", {"device_status 5"}, ""},
      {CSI "6n", {"device_status 6"}, ""},
      {CSI "?6n", {"device_status ?6"}, ""},
      {CSI "?996n", {"device_status ?996"}, ""},
      {CSI "?998n", {"device_status ?998"}, ""},
      {CSI ">n", {"modify_key_format false"}, ""},
      {CSI ">4;2m", {"modify_key_format true"}, ""},
      {CSI ">4;1m", {"modify_key_format false"}, ""},
      {CSI ">4m", {"modify_key_format false"}, ""},
      {CSI ">m", {"modify_key_format false"}, ""},
      {CSI "38:2:1:2:3m", {"set_attributes 38:2:1:2:3"}, ""},
      {CSI "m", {"set_attributes"}, ""},
      {CSI "1;4m", {"set_attributes 1;4"}, ""},
      {CSI "!p", {"soft_reset"}, ""},
      {CSI ">s", {"mouse_shift_capture false"}, ""},
      {CSI ">1s", {"mouse_shift_capture true"}, ""},
      {CSI "8;24;80t", {"resize_window 24,80"}, ""},
      {CSI "8t", {"resize_window 0,0"}, ""},
      {CSI "14t", {"size_report 0"}, ""},
      {CSI "16t", {"size_report 1"}, ""},
      {CSI "18t", {"size_report 2"}, ""},
      {CSI "19t", {"size_report 3"}, ""},
      {CSI "21t", {"size_report 4"}, ""},
      {CSI "22;0t", {"title_push 0"}, ""},
      {CSI "23;2;5t", {"title_pop 5"}, ""},
      {CSI "?u", {"kitty_keyboard_query"}, ""},
      {CSI ">5u", {"kitty_keyboard_push 5"}, ""},
      {CSI ">u", {"kitty_keyboard_push 0"}, ""},
      {CSI "<u", {"kitty_keyboard_pop 1"}, ""},
      {CSI "<9u", {"kitty_keyboard_pop 9"}, ""},
      {CSI "=3u", {"kitty_keyboard_set 3"}, ""},
      {CSI "=3;2u", {"kitty_keyboard_set_or 3"}, ""},
      {CSI "=3;3u", {"kitty_keyboard_set_not 3"}, ""},
      {CSI "7;0;1;2;3;4*y", {"request_xt_checksum 7:1,2,3,4"}, ""},
      {CSI "1*y", {"request_xt_checksum 1:0,0,0,0"}, ""},
      {CSI "#y", {"xt_checksum_extension 0"}, ""},
      {CSI "33#y", {"xt_checksum_extension 1"}, ""},
      {CSI "1$}", {"active_status_display 1"}, ""},
      {CSI "W", {"tab_set"}, ""},
      {CSI "2W", {"tab_clear_current"}, ""},
      {CSI "5W", {"tab_clear_all"}, ""},
      {CSI "?5W", {"tab_reset"}, ""},
      {CSI "g", {"tab_clear_current"}, ""},
      {CSI "3g", {"tab_clear_all"}, ""},
      {CSI ">c", {"device_attributes 1"}, ""},
      {CSI "=c", {"device_attributes 2"}, ""},
  });
}

// Pins the limits on what one sequence can hold. 24 parameters are kept; a 25th makes the whole
// sequence vanish without a log line, even when it is only begun by a trailing separator. Values
// stop at 65535, so 99999 is clamped rather than wrapped. Of five intermediates the first four are
// kept, and the warning about the count comes before the one about the command.
TEST_F(StreamTest, ParameterLimits) {
  std::string p24 = CSI;
  // The first parameter has no separator before it, which leaves 24 values and 23 semicolons. The
  // loop for sgr24 builds the same list in the form the handler records.
  for (int i = 0; i < 24; ++i) p24 += i ? ";1" : "1";
  std::string p25 = p24 + ";1";
  std::string sgr24 = "set_attributes ";
  for (int i = 0; i < 24; ++i) sgr24 += i ? ";1" : "1";
  runCases({
      {p24 + "m", {sgr24}, ""},
      {p25 + "m", {}, ""},
      {p24 + ";m", {}, ""},
      {CSI "99999m", {"set_attributes 65535"}, ""},
      {CSI "1;;2m", {"set_attributes 1;0;2"}, ""},
      {CSI ":1m", {}, ""},
      {CSI "!!!!!p",
       {},
       "warning(parser): invalid intermediates count\n"
       "warning(stream): ignoring unimplemented CSI p with intermediates: !!!!"},
  });
}

// Literals such as "\x1b" "7" are split on purpose. A hex escape takes in every hex digit that
// follows, so joining them would make the 7 part of the escape. The row with a NUL passes its
// length explicitly, because a std::string built from a bare pointer would end at that NUL and be
// empty.
TEST_F(StreamTest, EscC0AndC1) {
  runCases({
      {"\x1b(0", {"configure_charset g0=dec_special"}, ""},
      {"\x1b)A", {"configure_charset g1=british"}, ""},
      {"\x1b+B", {"configure_charset g3=ascii"}, ""},
      {"\x1b((0", {}, "warning(stream): invalid charset intermediate: { 40, 40 }"},
      {"\x1b-A", {}, "warning(stream): invalid charset intermediate: { 45 }"},
      {"\x1b" "A", {}, "warning(stream): invalid charset intermediate: {  }"},
      {"\x1b(C", {}, "warning(stream): unimplemented ESC action: ESC ( C"},
      {"\x1b(Z", {}, "warning(stream): unimplemented ESC callback: ESC ( Z"},
      {"\x1b(8", {}, "warning(stream): unimplemented ESC action: ESC ( 8"},
      {"\x1b#8", {"decaln"}, ""},
      {"\x1b#3", {}, "warning(stream): unimplemented ESC action: ESC # 3"},
      {"\x1b#9", {}, "warning(stream): invalid forward index command: ESC # 9"},
      {"\x1b#6", {}, "warning(stream): invalid back index command: ESC # 6"},
      {"\x1b#7", {}, "warning(stream): invalid command: ESC # 7"},
      {"\x1b" "7\x1b" "8", {"save_cursor", "restore_cursor"}, ""},
      {"\x1b" "6\x1b" "9", {"back_index", "forward_index"}, ""},
      {"\x1b=\x1b>", {"set_mode ?66", "reset_mode ?66"}, ""},
      {"\x1b =", {}, "warning(stream): unimplemented setMode: ESC   ="},
      {"\x1b" "D\x1b" "E\x1bH\x1bM", {"index", "next_line", "tab_set", "reverse_index"}, ""},
      {"\x1b N", {}, "warning(stream): invalid single shift 2 command: ESC   N"},
      {"\x1bN\x1bO", {"invoke_charset gl=g2 single", "invoke_charset gl=g3 single"}, ""},
      {"\x1bn\x1bo", {"invoke_charset gl=g2", "invoke_charset gl=g3"}, ""},
      {"\x1b~\x1b}\x1b|", {"invoke_charset gr=g1", "invoke_charset gr=g2", "invoke_charset gr=g3"},
       ""},
      {"\x1bV\x1bW", {"protected_mode_iso", "protected_mode_off"}, ""},
      {"\x1bZ\x1b" "c", {"device_attributes 0", "full_reset"}, ""},
      {"\x1b\\", {}, ""},
      {"\x1b" "D", {"index"}, ""},
      {"\x1b D", {}, "warning(stream): invalid index command: ESC   D"},
      {"\x1by", {}, "warning(stream): unimplemented ESC action: ESC  y"},
      {"\x0e\x0f", {"invoke_charset gl=g1", "invoke_charset gl=g0"}, ""},
      {"\x07\x08\x09\x0a\x0b\x0c\x0d\x05",
       {"bell", "backspace", "horizontal_tab 1", "linefeed", "linefeed", "linefeed",
        "carriage_return", "enquiry"},
       ""},
      {std::string("\x00\x01\x02", 3), {}, ""},
      {"\x11", {}, "warning(stream): invalid C0 character, ignoring: 0x11"},
      {"\x19", {}, "warning(stream): invalid C0 character, ignoring: 0x19"},
      {"a\x7f", {"text a\x7f"}, ""},
  });
}

// The once-only rule goes by byte value: the second 0x11 is silent, while 0x03 still gets a line
// of its own. Neither byte gives an action, so only the x is recorded.
TEST_F(StreamTest, InvalidC0IsLoggedOncePerByteValue) {
  const Fed f = feed("\x11x\x11\x03");
  EXPECT_EQ(f.actions, Lines{"text x"});
  EXPECT_EQ(f.log, (Lines{"warning(stream): invalid C0 character, ignoring: 0x11",
                          "warning(stream): invalid C0 character, ignoring: 0x3"}));
}

// A C1 byte stands for ESC followed by the byte less 0x40: 0x84 becomes D and 0x85 becomes E. The
// second one arrives while CSI 1 is still open. That sequence is abandoned, so no action comes
// from it.
TEST_F(StreamTest, RawC1InsideASequenceActsAsEsc) {
  testing::LogCapture capture({true, false});
  RecordingHandler h;
  TerminalStream s(h);
  // 0x84 in escape state: IND; 0x85 inside a CSI parameter run: NEL.
  s.nextSlice(std::string("\x1b\x84" CSI "1\x85", 6));
  EXPECT_EQ(h.actions, (Lines{"index", "next_line"}));
  EXPECT_EQ(capture.stderrLines(), (Lines{"info(stream): executing C1 0x84 as ESC D",
                                         "info(stream): executing C1 0x85 as ESC E"}));
}

// In the rows where the run goes on, the digits on both sides of the control belong to one number:
// 1, a control, then 2 gives 12. The linefeed is executed at once and is therefore recorded before
// the cursor move that surrounds it.
TEST_F(StreamTest, CsiParamRunDropsControlsAndCancels) {
  runCases({
      // Controls inside a parameter run execute (or are dropped silently) and the run goes on.
      {CSI "1\n2H", {"linefeed", "cursor_pos 12,1"}, ""},
      {CSI "1\x11" "2H", {"cursor_pos 12,1"}, ""},
      {CSI "1\x7f" "2H", {"cursor_pos 12,1"}, ""},
      {CSI "1\x03H", {"cursor_pos 1,1"}, "warning(stream): invalid C0 character, ignoring: 0x3"},
      // CAN ends the sequence without executing; the rest is text.
      {CSI "1\x18H", {"text H"}, ""},
      // In csi_entry CAN is executed by the parser (and warned about).
      {CSI "\x18H", {"text H"}, "warning(stream): invalid C0 character, ignoring: 0x18"},
  });
}

// Separates three fates of bytes outside ASCII. Valid UTF-8 passes through unchanged, a stray byte
// turns into U+FFFD (EF BF BD) without swallowing the letter after it, and a well-formed C1 code
// point such as C2 85 is dropped. The dropped one does not split the recorded text, which stays
// xy.
TEST_F(StreamTest, Utf8TextAndC1CodePoints) {
  runCases({
      {"h\xC3\xA9llo", {"text h\xC3\xA9llo"}, ""},
      {"a\x80" "b", {"text a\xEF\xBF\xBD" "b"}, ""},
      {"\xC0" "A", {"text \xEF\xBF\xBD" "A"}, ""},
      {"x\xC2\x85y",
       {"text xy"},
       "warning(stream): ignoring UTF-8-decoded C1 controls, first: 0x85"},
      {"\r\n", {"carriage_return", "linefeed"}, ""},
  });
}

// Unlike the C0 warning, this one is not kept per value: after 0x85 has been logged, 0x90 is
// silent too. The result relies on the reset in SetUp, since the preceding test logs the same
// line.
TEST_F(StreamTest, Utf8C1WarningOncePerProcess) {
  testing::LogCapture capture({true, false});
  RecordingHandler h;
  TerminalStream s(h);
  s.nextSlice("\xC2\x85");
  s.nextSlice("\xC2\x90 \xC2\x85");
  EXPECT_EQ(capture.stderrLines(),
            Lines{"warning(stream): ignoring UTF-8-decoded C1 controls, first: 0x85"});
}

// Unfinished input has to survive between calls at two levels: the bytes of one character (E2, 82,
// AC) and the parser's place within a sequence. The 1 and the 2 arrive in different slices and
// must still form the parameter 12.
TEST_F(StreamTest, CharacterAndSequenceSplitAcrossCalls) {
  RecordingHandler h;
  TerminalStream s(h);
  s.nextSlice("\xE2");
  s.nextSlice("\x82");
  s.nextSlice("\xAC!");
  s.nextSlice("\x1b");
  // A lone ESC at the end of a slice must leave the parser waiting in the escape state, neither
  // printed nor thrown away.
  EXPECT_EQ(s.parser.state, Parser::State::escape);
  s.nextSlice("[1");
  s.nextSlice("2;");
  s.nextSlice("4H");
  EXPECT_EQ(h.actions, (Lines{"text \xE2\x82\xAC!", "cursor_pos 12,4"}));
}

// A DCS whose parameters contain a colon is never hooked, and its body is swallowed rather than
// printed. An APC string records its start, bytes and end even when its content is refused; the
// command is then missing from the end action and the reason is logged. Cancelling with CAN still
// yields the command gathered so far, marked cancelled. A string opened by ESC X takes the same
// path but yields no command.
TEST_F(StreamTest, DcsAndApcStringsReachTheHandler) {
  runCases({
      {"\x1bPqdata\x1b\\", {"dcs_hook q", "dcs_put d", "dcs_put a", "dcs_put t", "dcs_put a",
                            "dcs_unhook"}, ""},
      {"\x1bP1;2$qm\x1b\\", {"dcs_hook $1;2;q", "dcs_put m", "dcs_unhook"}, ""},
      {"\x1bP1:2qxx\x1b\\", {}, ""},
      {"\x1b_Gabc\x1b\\", {"apc_start", "apc_bytes Gabc", "apc_end terminated"},
       "warning(terminal_apc): kitty graphics protocol error: error.InvalidFormat"},
      {"\x1b_Ga=T;QUJD\x1b\\", {"apc_start", "apc_bytes Ga=T;QUJD", "apc_end terminated kitty ''"},
       ""},
      {"\x1b_25a1;q;cp=e000\x9c",
       {"apc_start", "apc_bytes 25a1;q;cp=e000", "apc_end terminated glyph 'q;cp=e000'"}, ""},
      {"\x1b_25a1;xyz\x9c", {"apc_start", "apc_bytes 25a1;xyz", "apc_end terminated"},
       "warning(terminal_apc): glyph protocol error: error.InvalidFormat"},
      {"\x1b_25a1;c;\x18z", {"apc_start", "apc_bytes 25a1;c;", "apc_end cancelled glyph 'c;'",
                             "text z"},
       "warning(stream): invalid C0 character, ignoring: 0x18"},
      {"\x1bXsos\x1b\\", {"apc_start", "apc_bytes sos", "apc_end terminated"}, ""},
  });
}

// DCS bodies are taken as runs: fed whole, byte by byte or cut anywhere (inside the body, between
// ESC and the backslash of the terminator, inside the hook), the actions are the same.
TEST_F(StreamTest, DcsBodyRunsMatchTheBytesFedOneByOne) {
  // The bodies end in different ways: with ESC and a backslash, with CAN (0x18), with SUB (0x1a),
  // and through a new CSI sequence that begins without a terminator. The second input also carries
  // DEL, newlines and bytes above 0x7f inside its body.
  const std::string inputs[] = {
      "\x1bPqdata with ten+ bytes in it\x1b\\after",
      "\x1bP1000p%output %1 a\x7f" "b\n%output %2 \xc3\xa9\x9c\x90\n\x1b\\x",
      "\x1bP$qm\x18z\x1bP+q436F;5247\x1a" "done",
      "\x1bPq0123456789abcdef\x1b[1mB",
  };
  for (const std::string& input : inputs) {
    RecordingHandler one;
    TerminalStream s1(one);
    for (const char c : input) s1.nextSlice(std::string_view(&c, 1));
    // The cut runs from 0 up to and including the full size, so the first and last rounds also
    // pass an empty slice, which must change nothing.
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      RecordingHandler h;
      TerminalStream s(h);
      s.nextSlice(input.substr(0, cut));
      s.nextSlice(input.substr(cut));
      // This comparison works only because the recorder writes a run as separate dcs_put entries.
      // Actions recorded per run would differ with every cut.
      EXPECT_EQ(h.actions, one.actions) << cut << " " << input.substr(1);
    }
  }
  // And a body in one feed reaches the handler as one run.
  struct Counter : StreamHandler {
    // Tells run delivery from single-byte delivery, which the recorded actions above do not show.
    void handle(const StreamAction& a) override {
      if (a.tag == StreamAction::Tag::dcs_put_slice) runs.push_back(a.p.bytes.size());
      if (a.tag == StreamAction::Tag::dcs_put) ++bytes;
    }
    std::vector<size_t> runs;
    size_t bytes = 0;
  } c;
  TerminalStream s(c);
  s.nextSlice("\x1bPq0123456789abcdef\x7fxyz\x1b\\");
  // DEL is not part of the body. It ends the first run after 16 bytes, and xyz forms a second run
  // of 3. The q before them belongs to the hook, and DEL does not come through as a single byte
  // either.
  EXPECT_EQ(c.runs, (std::vector<size_t>{16, 3}));
  EXPECT_EQ(c.bytes, 0u);
}

// The body is split over two calls so that the parser must remember, across slices, that it is
// still inside the string. Once BEL ends it, the stream is back in ground and the following text
// prints normally. The captured bytes start with the body itself, without the leading 0 and
// semicolon.
TEST_F(StreamTest, AnOverlongOscBodyIsDroppedAndNeverPrinted) {
  RecordingHandler h;
  TerminalStream s(h);
  std::string body(5000, 'x');
  s.nextSlice("\x1b]0;" + body.substr(0, 3000));
  s.nextSlice(body.substr(3000) + "\x07" + "after");
  EXPECT_EQ(h.actions, Lines{"text after"});
  EXPECT_EQ(s.parser.state, Parser::State::ground);
  EXPECT_EQ(s.parser.osc_parser.captured().substr(0, 5), "xxxxx");
}

// Shows which malformed control data drops the command and which only loses values. A key of more
// than one letter, or an empty one, discards that entry and the rest of the control data, yet the
// payload is still decoded: ab=1,c=2;eA== leaves no values and the payload x. A key without = at
// the end, as in a=1,b, drops the command. Eleven nines overflow and drop it as well, while twelve
// keep the command without the value.
TEST(ApcHandler, KittyControlData) {
  struct Case {
    std::string input;  // after "G"
    bool command;
    std::string values;  // "key=value" list of present keys
    std::string payload;
  } cases[] = {
      {"a=T,f=100;QUFBQQ==", true, "a=84 f=100", "AAAA"},
      {"z=-1", true, "z=4294967295", ""},
      {"a=-1", false, "", ""},
      {"ab=1,c=2;eA==", true, "", "x"},
      {"abcdefghijkl=1;eA==", true, "", "x"},
      {"a=1,,b=2", true, "a=1", ""},
      {"a=1", true, "a=1", ""},
      {"a=1,b", false, "", ""},
      {"i=1_000", true, "i=1000", ""},
      {"i=_1", false, "", ""},
      {"i=+7,H=-3", true, "i=7 H=4294967293", ""},
      {"i=99999999999", false, "", ""},
      {"i=999999999999;eA==", true, "", "x"},
      {"a=-0", true, "a=0", ""},
  };
  testing::LogCapture capture({false, false});
  for (const auto& c : cases) {
    ApcHandler h;
    h.start();
    // The G that selects the kitty protocol is fed here, so the table rows hold only what follows
    // it. The bytes that open and close the APC string are not passed to ApcHandler.
    h.feed('G');
    for (char ch : c.input) h.feed(static_cast<uint8_t>(ch));
    const auto cmd = h.end();
    ASSERT_EQ(cmd.has_value(), c.command) << c.input;
    // Rows that expect no command end here, because the lines below dereference the optional.
    if (!cmd) continue;
    std::string values;
    for (size_t i = 0; i < KittyCommandParser::kSlots; ++i) {
      // Presence is a bit per slot, separate from the value. That is how a=-0 shows up as a=0,
      // while a key that was not given is left out.
      if (!(cmd->kitty.present >> i & 1)) continue;
      if (!values.empty()) values += " ";
      // Slots 0 to 25 are a to z and the ones after them start at A, so H is slot 33. The list
      // follows slot order, not input order. Negative numbers appear as unsigned 32-bit values: -3
      // becomes 4294967293.
      values += static_cast<char>(i < 26 ? 'a' + i : 'A' + i - 26);
      values += "=" + std::to_string(cmd->kitty.values[i]);
    }
    EXPECT_EQ(values, c.values) << c.input;
    EXPECT_EQ(std::string(cmd->kitty.payload.begin(), cmd->kitty.payload.end()), c.payload)
        << c.input;
  }
}

TEST(ApcHandler, KittyErrorsAreLoggedWithTheirName) {
  testing::LogCapture capture({true, false});
  ApcHandler h;
  h.start();
  // The length is given by hand because the bytes come from a bare pointer: G, i, = and eleven
  // nines make 14, without the closing NUL. The number exceeds 4294967295, hence the Overflow
  // error.
  h.feedSlice(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("Gi=99999999999"), 14));
  EXPECT_FALSE(h.end().has_value());
  EXPECT_EQ(capture.stderrLines(),
            Lines{"warning(terminal_apc): kitty graphics protocol error: error.Overflow"});
}

// Returns a view and copies nothing. A temporary string passed in lives until the end of the full
// expression, which covers a feedSlice call; a span kept in a variable would outlast its bytes.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ApcHandler, LimitsAndIdentification) {
  testing::LogCapture capture({true, false});
  {
    // A payload exactly at the maximum is kept; one byte more drops the command.
    ApcHandler::Options o;
    // The maximum counts encoded characters. Two slices of QUJD make 8 and decode to the 6 bytes
    // ABCABC.
    o.kitty_max = 8;
    ApcHandler h(o);
    h.start();
    h.feedSlice(bytesOf("Ga=T;QUJD"));
    h.feedSlice(bytesOf("QUJD"));
    auto cmd = h.end();
    ASSERT_TRUE(cmd);
    EXPECT_EQ(std::string(cmd->kitty.payload.begin(), cmd->kitty.payload.end()), "ABCABC");
    // The same handler is used again, so start must clear the earlier payload and its count. This
    // time the pieces add up to 4 + 1 + 3 + 1 = 9 characters, through both feed and feedSlice, and
    // the last one passes the maximum.
    h.start();
    h.feedSlice(bytesOf("Ga=T;QUJD"));
    h.feed('Q');
    h.feedSlice(bytesOf("UJD"));
    h.feedSlice(bytesOf("x"));
    EXPECT_FALSE(h.end());
    EXPECT_EQ(capture.stderrLines(),
              Lines{"warning(terminal_apc): kitty graphics protocol error: error.OutOfMemory"});
  }
  struct Case {
    ApcHandler::Options options;
    std::string input;
    std::optional<std::string> other;  // bytes of an other command
    bool truncated;
  };
  ApcHandler::Options other4;
  other4.other_max = 4;
  ApcHandler::Options other64;
  other64.other_max = 64;
  // Copied from other64 so that a limit for other commands is set. The missing command in its row
  // then comes from kitty being disabled, and shows that such input is not handed over as an other
  // command instead.
  ApcHandler::Options no_kitty = other64;
  no_kitty.kitty_enabled = false;
  const Case cases[] = {
      {other4, "abcdef", "abcd", true},
      {other64, ";", ";", false},
      {other64, "25a1x", "25a1x", false},
      {ApcHandler::Options{}, "25a1x", std::nullopt, false},
      {ApcHandler::Options{}, "hello;", std::nullopt, false},
      {no_kitty, "Ga=T;AAAA", std::nullopt, false},
      {other64, "2x", "2x", false},
  };
  // The rows 25a1x and 2x begin like the glyph prefix and then leave it. The bytes already matched
  // must come back as part of the other command, not be lost while the kind was being decided.
  // With default options, input that is neither kitty nor glyph yields no command.
  for (const Case& c : cases) {
    ApcHandler h(c.options);
    h.start();
    // Byte by byte and in one run give the same.
    for (int bulk = 0; bulk < 2; ++bulk) {
      // In the first round this start follows another start with nothing in between, and in the
      // second it follows a finished string. Both must leave an empty handler.
      h.start();
      if (bulk)
        h.feedSlice(bytesOf(c.input));
      else
        for (char ch : c.input) h.feed(static_cast<uint8_t>(ch));
      const auto cmd = h.end();
      if (!c.other) {
        EXPECT_FALSE(cmd) << c.input;
        continue;
      }
      ASSERT_TRUE(cmd) << c.input;
      EXPECT_EQ(cmd->kind, ApcCommand::Kind::other);
      EXPECT_EQ(std::string(cmd->bytes.begin(), cmd->bytes.end()), *c.other) << c.input;
      EXPECT_EQ(cmd->truncated, c.truncated) << c.input;
    }
  }
}

// The maximum covers only what follows 25a1 and its semicolon: c;x is exactly 3 bytes and is kept.
// In the second string ab and cd add up to 4 across two slices, so the size is summed over calls
// and not checked per slice.
TEST(ApcHandler, GlyphStringAboveItsMaximumIsDropped) {
  testing::LogCapture capture({true, false});
  ApcHandler::Options o;
  o.glyph_max = 3;
  ApcHandler h(o);
  h.start();
  h.feedSlice(bytesOf("25a1;c;x"));
  auto cmd = h.end();
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->kind, ApcCommand::Kind::glyph_protocol);
  h.start();
  h.feedSlice(bytesOf("25a1;ab"));
  h.feedSlice(bytesOf("cd"));
  EXPECT_FALSE(h.end());
  EXPECT_EQ(capture.stderrLines(),
            Lines{"warning(terminal_apc): glyph protocol error: error.OutOfMemory"});
}

// The tail holds the bytes of a sequence or character that has not ended yet. The text ab is
// complete and never enters it, while ESC [ 1 ; 2 stays as 5 bytes.
TEST(StreamTail, KeepsTheUnfinishedPartUnderItsLimit) {
  RecordingHandler h;
  TerminalStream::Options o;
  o.tail_enabled = true;
  o.tail_limit = 8;
  TerminalStream s(h, o);
  auto tail = [&] { return std::string(s.tail().bytes().begin(), s.tail().bytes().end()); };
  s.nextSlice("ab" CSI "1;2");
  EXPECT_EQ(tail(), CSI "1;2");
  // Four more bytes make 9, above the limit of 8. The tail is then emptied and flagged rather than
  // cut short, and the flag stays through later slices until the final H ends the sequence.
  s.nextSlice("3456");
  EXPECT_TRUE(s.tail().overflow());
  EXPECT_EQ(tail(), "");
  s.nextSlice("78");
  EXPECT_TRUE(s.tail().overflow());
  s.nextSlice("H");
  EXPECT_FALSE(s.tail().overflow());
  EXPECT_EQ(tail(), "");
  // The tail also keeps an unfinished UTF-8 character: the x is done, and the two bytes after it
  // wait for the third.
  s.nextSlice("x\xE2\x82");
  EXPECT_EQ(tail(), "\xE2\x82");
  s.nextSlice("\xAC");
  EXPECT_EQ(tail(), "");
  // An 8-bit introducer is no start: the tail keeps the slice's last ESC onwards, or, without an
  // ESC, appends the whole slice.
  s.nextSlice("\x1b[\x9b" "1");
  EXPECT_EQ(tail(), "\x1b[\x9b" "1");
  s.nextSlice("\x9b" "2");
  EXPECT_EQ(tail(), "\x1b[\x9b" "1\x9b" "2");
  s.nextSlice("m");
  EXPECT_EQ(tail(), "");
}

// Random input built from the pieces that cross paths: text, UTF-8 (valid, cut, invalid), C0,
// CSI with parameters, intermediates and colons, ESC sequences, OSC, DCS, APC, raw C1 bytes.
std::string randomInput(std::mt19937& rng, size_t pieces) {
  // Several pieces are incomplete on purpose, such as a lone ESC, a bare CSI, a single digit or
  // two bytes of a three-byte character. Joined at random, they form sequences that no single
  // piece contains. The pieces are appended as C strings, so a NUL cannot be expressed here.
  static const char* kPieces[] = {
      "hello ",    "\xC3\xA9",        "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
      "\x80",      "\xC2\x85",        "\r\n",         "\t",               "\x11",
      CSI "1;2H",  CSI "?1049h",      CSI "38:2:1:2:3m", CSI "2;3:4H",    CSI "!!!!!p",
      "\x1b(0",    "\x1b#8",          "\x1b" "7",     "\x1b]0;title\x07", "\x1b]2;t\x1b\\",
      "\x1bPq#0\x1b\\", "\x1b_Ga=T;QUFB\x1b\\", "\x1b_25a1;x\x9c", "\x9b" "5A", "\x1b\x84",
      "\x18",      "\x1a",            CSI "1\x18",    "\x1b",             CSI "99999999m",
      CSI "=5;2u", CSI "?5W",         "\x1b[",        ";",                "7",
      "\x7f",      "\x9c",            "\x90",         "\xFF",             "\x1bX",
  };
  std::string s;
  for (size_t i = 0; i < pieces; ++i) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

TEST_F(StreamTest, AnySplitGivesTheSameActions) {
  testing::LogCapture quiet({false, false});
  // The seed is fixed and the output of mt19937 is defined by the standard, so the round number in
  // a failure message is enough to reproduce the input.
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    // Some inputs span several decoding blocks.
    const std::string input = randomInput(rng, round % 50 == 0 ? 2000 : 60);
    RecordingHandler whole_h;
    TerminalStream whole(whole_h);
    whole.nextSlice(input);
    RecordingHandler split_h;
    TerminalStream split(split_h);
    for (size_t i = 0; i < input.size();) {
      // Every third round uses slices of 1 or 2 bytes, which cuts most sequences apart; the others
      // use 1 to 40, so that longer runs are taken as well. The remaining length caps the last
      // slice.
      const size_t n = std::min<size_t>(input.size() - i, 1 + rng() % (round % 3 == 0 ? 2 : 40));
      split.nextSlice(std::string_view(input).substr(i, n));
      i += n;
    }
    ASSERT_EQ(split_h.actions, whole_h.actions) << "round " << round;
    // Input may end inside a sequence, which gives no action yet. Comparing the states catches a
    // difference that the actions cannot show.
    ASSERT_EQ(split.parser.state, whole.parser.state);
  }
}

// Parameter runs are read sixteen or eight bytes at a time when the slice has them: digit runs of
// every length up to past the clamp (and past a whole block), both separators, more parameters
// than are kept and runs cut by a control give the actions of single bytes.
TEST_F(StreamTest, ParameterRunsGiveTheActionsOfSingleBytes) {
  testing::LogCapture quiet({false, false});
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    std::string input;
    for (int seq = 0; seq < 8; ++seq) {
      input += CSI;
      // Up to 29 parameters, which goes past the 24 that are kept. A parameter may have no digits
      // at all, so empty ones occur between separators. Every eighth round allows up to 19 digits,
      // the others up to 11.
      const size_t params = rng() % 30;
      for (size_t p = 0; p < params; ++p) {
        const size_t digits = rng() % (round % 8 == 0 ? 20 : 12);
        for (size_t d = 0; d < digits; ++d) input.push_back(static_cast<char>('0' + rng() % 10));
        if (p + 1 < params) input.push_back(rng() % 4 == 0 ? ':' : ';');
      }
      // Besides final bytes, the sequences end with a cancel, with a carriage return that leaves
      // the sequence open, with UTF-8 bytes in the middle of a CSI, and with a ? that comes too
      // late to be a prefix.
      static const char* kEnds[] = {"m", "H", "x", "\x18", "\r", "\xC3\xA9", "?m"};
      input += kEnds[rng() % std::size(kEnds)];
    }
    RecordingHandler whole_h;
    TerminalStream whole(whole_h);
    whole.nextSlice(input);
    RecordingHandler bytes_h;
    TerminalStream bytes(bytes_h);
    for (size_t i = 0; i < input.size(); ++i) bytes.nextSlice(std::string_view(input).substr(i, 1));
    ASSERT_EQ(bytes_h.actions, whole_h.actions) << "round " << round;
    ASSERT_EQ(bytes.parser.state, whole.parser.state);
  }
}

// The bypasses of the parser leave it exactly as Parser::next would, byte after byte.
// Plain ASCII text with controls between runs of every length (the bulk scan of printable runs
// and the inline decoding of controls) gives the actions that byte-at-a-time feeding gives; so does
// decoded text, whose printable runs are scanned in blocks, with C0 and C1 controls anywhere in a
// block (U+0080 and U+009F are the C1 edges, U+007F and U+00A0 the printable code points beside).
TEST_F(StreamTest, TextLinesGiveTheActionsOfSingleBytes) {
  testing::LogCapture quiet({false, false});
  using namespace std::string_view_literals;
  // The NUL needs the sv suffix. A string_view made from a plain literal measures up to the first
  // NUL and would be empty.
  const std::string_view kControls[] = {"\r", "\n", "\t", "\b", "\a", "\v", "\f", "\x0e", "\x0f", "\x05", "\0"sv, "\x11"};
  const std::string_view kC1[] = {"\xC2\x80", "\xC2\x85", "\xC2\x9F"};
  // Mixes characters of one to four bytes with a combining accent (U+0301) and a zero-width joiner
  // (U+200D), so that character boundaries fall at varying places in a run.
  const std::string_view kDecoded[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC2\xA0", "\x7f", "a",
                                       "\xCC\x81", "\xE2\x80\x8D"};
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    // Rounds 0 to 39 use only printable ASCII, 0x20 to 0x7E, between controls. Rounds 40 to 59
    // draw from the decoded characters and mix in C1 code points.
    const bool decoded = round >= 40;
    std::string input;
    while (input.size() < 6000) {
      const size_t run = rng() % 70;
      for (size_t i = 0; i < run; ++i) {
        if (decoded)
          input += kDecoded[rng() % std::size(kDecoded)];
        else
          input += static_cast<char>(0x20 + rng() % 0x5F);
      }
      const size_t controls = round % 4 == 0 ? 2 : 1 + rng() % 3;
      for (size_t i = 0; i < controls; ++i) {
        if (decoded && rng() % 2 == 0)
          input += kC1[rng() % std::size(kC1)];
        else
          input += kControls[rng() % std::size(kControls)];
      }
    }
    RecordingHandler whole_h;
    TerminalStream whole(whole_h);
    whole.nextSlice(input);
    RecordingHandler bytes_h;
    TerminalStream bytes(bytes_h);
    for (const char c : input) bytes.nextSlice(std::string_view(&c, 1));
    ASSERT_EQ(whole_h.actions, bytes_h.actions) << "round " << round;
  }
}

TEST_F(StreamTest, FastPathsLeaveTheParserAsParserNextWould) {
  testing::LogCapture quiet({false, false});
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const std::string input = randomInput(rng, 40);
    RecordingHandler h;
    TerminalStream s(h);
    // A plain Parser serves as the reference. It receives the same bytes through next alone, and
    // its fields are compared with those of the stream's parser after each byte passed to it, so a
    // difference is reported at the byte that causes it.
    Parser ref;
    for (size_t i = 0; i < input.size(); ++i) {
      // The cast matters where char is signed: a byte such as 0xE2 would be negative there and
      // pass the test for being below 0x80.
      const auto c = static_cast<uint8_t>(input[i]);
      // Text bytes from 0x80 up in ground are UTF-8, which the parser never sees.
      const bool to_parser = s.parser.state != Parser::State::ground || c < 0x80;
      s.nextSlice(std::string_view(input).substr(i, 1));
      if (!to_parser) continue;
      (void)ref.next(c);
      const Parser& p = s.parser;
      ASSERT_EQ(p.state, ref.state) << "round " << round << " byte " << i;
      ASSERT_EQ(p.intermediates_count, ref.intermediates_count);
      ASSERT_EQ(p.params_count, ref.params_count);
      ASSERT_EQ(p.params_sep, ref.params_sep);
      // The value and digit flag of the parameter being read are compared too. A fast path that
      // lost a half-read number would otherwise show only at the next separator or final byte.
      ASSERT_EQ(p.param_value, ref.param_value);
      ASSERT_EQ(p.param_has_digits, ref.param_has_digits);
      // Only entries below the counts are compared, and the counts were found equal above, so the
      // same index is valid for both parsers.
      for (size_t k = 0; k < p.intermediates_count; ++k)
        ASSERT_EQ(p.intermediates[k], ref.intermediates[k]);
      for (size_t k = 0; k < p.params_count; ++k) ASSERT_EQ(p.params[k], ref.params[k]);
      ASSERT_EQ(p.osc_parser.captured(), ref.osc_parser.captured());
    }
  }
}

}  // namespace
}  // namespace corvath
