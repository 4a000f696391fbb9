// DCS through a stream: XTGETTCAP and DECRQSS replies byte for byte, the hook forms, the limits
// and the warnings; the control-mode parser fed line by line and byte by byte.

#include "core/terminal/osc/dcs_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/xtgettcap.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

// String literals, so that adjacent-literal concatenation builds a whole sequence at compile time:
// `DCS "$qm" ST` is a single constant. The requests below and the expected replies are framed with
// the same two.
#define DCS "\x1bP"
#define ST "\x1b\\"

using Lines = std::vector<std::string>;

// A small terminal with the stream and handler wired to it. Each call of the write callback
// becomes one entry of `replies`, so the tests fix how replies are split into writes as well as
// their bytes. The callback captures `this`, so a harness has to stay where it was built.
struct DcsHarness {
  DcsHarness() {
    Terminal::Options o;
    o.cols = 20;
    o.rows = 10;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    handler.write_pty = [this](std::string_view b) { replies.push_back(std::string(b)); };
  }
  // Drops the replies of the previous call but keeps the log and the parser's state: log checks
  // cover everything since construction, and a sequence may begin in one call and end in the next.
  Lines run(std::string_view bytes) {
    replies.clear();
    stream.nextSlice(bytes);
    return replies;
  }

  // Members are built in this order, and it matters: the log capture exists before the terminal
  // can log, the handler takes the terminal, and the stream takes the handler.
  testing::LogCapture log{{true, false}};
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  Lines replies;
};

TEST(Xtgettcap, TableRepliesAndNames) {
  EXPECT_EQ(xtgettcapTableSize(), 273u);
  DcsHarness h;
  struct Case {
    std::string request;
    Lines replies;
  } cases[] = {
      {DCS "+q436F;524742" ST, {DCS "1+r436F=323536" ST, DCS "1+r524742=38" ST}},
      {DCS "+q636f6c6f7273" ST, {DCS "1+r636F6C6F7273=323536" ST}},
      {DCS "+q616D" ST, {DCS "1+r616D" ST}},  // am: a boolean
      {DCS "+q6B663133" ST, {DCS "1+r6B663133=1B5B313B3250" ST}},  // kf13
      {DCS "+q6B663137" ST, {DCS "1+r6B663137=1B5B31353B327E" ST}},  // kf17
      {DCS "+q6B663633" ST, {DCS "1+r6B663633=1B5B313B3452" ST}},  // kf63
      {DCS "+q6B663634" ST, {}},  // kf64: no such key
      {DCS "+q6B55503" "7" ST, {DCS "1+r6B555037=1B5B313B3741" ST}},  // kUP7
      {DCS "+q6B4E5854" ST, {DCS "1+r6B4E5854=1B5B363B327E" ST}},  // kNXT
      {DCS "+q6B6273" ST, {DCS "1+r6B6273=7F" ST}},  // kbs
      {DCS "+q7273" "31" ST, {DCS "1+r727331=1B5D1B5C1B63" ST}},  // rs1
      {DCS "+q6372" ST, {DCS "1+r6372=5C72" ST}},  // cr: the terminfo text \r
      {DCS "+q5858;;436F;" + std::string(16, 'A') + ";524742" ST,
       {DCS "1+r436F=323536" ST, DCS "1+r524742=38" ST}},
      {DCS "+q544E" ST, {}},  // no terminal name
  };
  for (const Case& c : cases) EXPECT_EQ(h.run(c.request), c.replies) << c.request;
  h.handler.terminal_name = "xterm";
  // The expected value is "xterm", set just above, written as hex of its bytes: x is 78, t is 74,
  // e is 65, r is 72, m is 6D.
  EXPECT_EQ(h.run(DCS "+q544E" ST), Lines{DCS "1+r544E=787465726D" ST});
  // A name of 129 characters gets no reply at all, not a shortened one.
  h.handler.terminal_name = std::string(129, 'x');
  EXPECT_EQ(h.run(DCS "+q544E" ST), Lines{});
  // Unanswered names are silent too: neither the unknown ones in the table nor the two failed TN
  // queries leave a log line.
  EXPECT_EQ(h.log.stderrLines(), Lines{});
}

// The rows share one terminal, so their order counts: the third row starts with 0 to clear the
// second row's attributes, and the first `$qs` row is refused because mode 69 is switched on only
// in the row after it.
TEST(Decrqss, RepliesFromTheTerminal) {
  DcsHarness h;
  struct Case {
    std::string setup, request, reply;
  } cases[] = {
      {"", DCS "$qm" ST, DCS "1$r0m" ST},
      {"\x1b[1;4:3;38;5;200;48;2;10;20;30m", DCS "$qm" ST, DCS "1$r0;1;4:3;38:5:200;48:2::10:20:30m" ST},
      {"\x1b[0;2;3;4;53;5;7;8;9;31;102m", DCS "$qm" ST, DCS "1$r0;2;3;4;53;5;7;8;9;31;102m" ST},
      {"\x1b[0m", DCS "$qrm" ST, DCS "0$r" ST},
      {"", DCS "$q" ST, DCS "0$r" ST},
      {"\x1b[3;7r", DCS "$qr" ST, DCS "1$r3;7r" ST},
      {"", DCS "$qs" ST, DCS "0$r" ST},
      {"\x1b[?69h\x1b[2;5s", DCS "$qs" ST, DCS "1$r2;5s" ST},
      {"\x1b[5 q", DCS "$q q" ST, DCS "1$r5 q" ST},
      {"\x1b[2 q", DCS "$q q" ST, DCS "1$r2 q" ST},
  };
  for (const Case& c : cases) {
    h.run(c.setup);
    EXPECT_EQ(h.run(c.request), Lines{c.reply}) << c.setup << " " << c.request;
  }
  EXPECT_EQ(h.log.stderrLines(), Lines{});
  // Two request bytes are held at most. `rm` above fits and earns the "0$r" refusal, while the
  // third byte of `xyz` fails the string, which gives a log line and no reply.
  EXPECT_EQ(h.run(DCS "$qxyz" ST), Lines{});
  EXPECT_EQ(h.log.stderrLines(),
            Lines{"info(terminal_dcs): error putting byte into DCS handler err=error.OutOfMemory"});
}

TEST(DcsHooks, RepliesDoNotDependOnWhereTheInputIsCut) {
  const std::string input = DCS "+q436F;5247;544E" ST "x" DCS "$qm" ST DCS "+q" +
                            std::string(40, 'A') + ST;
  Lines want, want_log;
  {
    DcsHarness whole;
    // With 16 bytes allowed, the first query (14 bytes) fits and the last one (40) does not, so
    // the input covers both an answered and an abandoned string.
    whole.handler.dcs_handler.max_bytes = 16;
    want = whole.run(input);
    want_log = whole.log.stderrLines();
  }
  EXPECT_EQ(want.size(), 2u);  // Co (RGB and TN have no answer here) and DECRQSS
  EXPECT_EQ(want_log.size(), 1u);
  // The bounds include 0 and the full size, where one of the two slices is empty.
  for (size_t cut = 0; cut <= input.size(); ++cut) {
    DcsHarness h;
    h.handler.dcs_handler.max_bytes = 16;
    // The second `run` clears `replies`, so the first half's are kept here and joined with the
    // rest before comparing.
    Lines got = h.run(input.substr(0, cut));
    const Lines rest = h.run(input.substr(cut));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want) << cut;
    EXPECT_EQ(h.log.stderrLines(), want_log) << cut;
  }
}

TEST(DcsHooks, UnknownFormsAndLimits) {
  DcsHarness h;
  EXPECT_EQ(h.run(DCS "1000;1p" ST DCS "2000p" ST DCS "$+qm" ST DCS "$x" ST), Lines{});
  // Bytes are logged as decimal numbers: 112 is `p`, 36 and 43 are `$` and `+`. The first line
  // shows that 1000 enters control mode only as the sole parameter, the third that `$` and `+`
  // together match neither query.
  EXPECT_EQ(h.log.stderrLines(),
            (Lines{"info(terminal_dcs): unknown DCS hook: .{ .intermediates = {  }, .params = { 1000, 1 }, .final = 112 }",
                   "info(terminal_dcs): unknown DCS hook: .{ .intermediates = {  }, .params = { 2000 }, .final = 112 }",
                   "info(terminal_dcs): unknown DCS hook: .{ .intermediates = { 36, 43 }, .params = {  }, .final = 113 }",
                   "info(terminal_dcs): unknown DCS hook: .{ .intermediates = { 36 }, .params = {  }, .final = 120 }"}));
  std::string out;
  StringWriter w(out);
  const uint8_t i[] = {36};
  // At depth 1 both lists are cut alike, so the empty `params` prints as "{ ... }" too.
  ASSERT_TRUE(formatDcs(w, DcsRecord{i, {}, 'x'}, 1));
  EXPECT_EQ(out, ".{ .intermediates = { ... }, .params = { ... }, .final = 120 }");

  // XTGETTCAP data is bounded.
  h.handler.dcs_handler.max_bytes = 9;
  // "436F;5247" is exactly 9 bytes and passes. One more digit goes over the limit and the whole
  // query is dropped, including the 436F that was answered before.
  EXPECT_EQ(h.run(DCS "+q436F;5247" ST), Lines{DCS "1+r436F=323536" ST});
  EXPECT_EQ(h.run(DCS "+q436F;52474" ST), Lines{});
  // Control-mode notifications are for the live terminal's handler; this one ignores them.
  h.handler.dcs_handler.max_bytes = DcsHandler::kDefaultMaxBytes;
  EXPECT_EQ(h.run(DCS "1000p%begin 1 1 1\nout\n%end 1 1 1\n%output %1 hi\n%window-add @2\n%exit\n" ST), Lines{});
  EXPECT_EQ(h.handler.dcs_handler.state(), DcsHandler::State::inactive);
  // Without a write callback nothing is answered, and the DCS is still consumed.
  h.handler.write_pty = nullptr;
  h.stream.nextSlice(DCS "+q436F" ST "ok");
  // Column 2 is the width of "ok": the query's own bytes did not reach the screen.
  EXPECT_EQ(h.terminal.screen().cursor.x, 2);
}

}  // namespace
}  // namespace corvath
