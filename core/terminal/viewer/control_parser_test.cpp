// The control-mode parser: every notification form, blocks and their guards, failures and the
// limit; fed whole and byte by byte with every prefix of a block.

#include "core/terminal/viewer/control_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/dcs_handler.h"

namespace corvath::control {
namespace {

using Lines = std::vector<std::string>;

// Each notification as text, taken at once because its fields borrow the parser's buffer.
std::string describe(const Notification& n) {
  // Values are joined in a fixed order, not the order on the wire: "%session-window-changed $1 @2"
  // reads "session_window_changed window=2 session=1". Expected strings in the tests have to
  // follow this order.
  std::string s(tagName(n.tag));
  // Empty text is left out, so a field that is present but empty reads like one that is absent:
  // "%output %3 " gives only "output pane=3".
  auto field = [&](const char* k, std::string_view v) {
    if (!v.empty()) s += std::string(" ") + k + "=" + std::string(v);
  };
  // An id of 0 is left out in the same way, which is why the test lines use ids from 1 up.
  auto id = [&](const char* k, uint64_t v) {
    if (v) s += std::string(" ") + k + "=" + std::to_string(v);
  };
  field("text", n.text);
  id("id", n.id);
  id("pane", n.pane_id);
  id("window", n.window_id);
  id("session", n.session_id);
  field("data", n.data);
  field("name", n.name);
  field("layout", n.layout);
  field("visible", n.visible_layout);
  field("flags", n.raw_flags);
  field("client", n.client);
  return s;
}

// The parser keeps its state between calls, so a test can feed a block in pieces or run several
// inputs through one parser. An error adds the word "error" after whatever the same byte
// completed.
Lines feed(Parser& p, std::string_view bytes) {
  Lines out;
  for (const char c : bytes) {
    Parser::Error e;
    if (auto n = p.put(static_cast<uint8_t>(c), e)) out.push_back(describe(*n));
    if (e != Parser::Error::none) out.push_back("error");
  }
  return out;
}

// Each case pairs one line with the notifications and the log lines it must give. A known command
// whose arguments do not fit gives a "failed to match" warning and no notification, while an
// unknown one is logged by its name alone. The id of twenty nines is above 18446744073709551615,
// so it fails although it is all digits.
TEST(ControlParser, Notifications) {
  struct Case {
    std::string line;
    Lines out;
    Lines log;
  } cases[] = {
      {"%output %12 ab\\033c\n", {"output pane=12 data=ab\\033c"}, {}},
      {"%output %3 \r\n", {"output pane=3"}, {}},
      {"%output %12\n", {}, {"warning(terminal_vesk): failed to match notification cmd=%output line=\"%output %12\""}},
      {"%output % x\n", {}, {"warning(terminal_vesk): failed to match notification cmd=%output line=\"%output % x\""}},
      {"%session-changed $4 main one\n", {"session_changed id=4 name=main one"}, {}},
      {"%sessions-changed\n", {"sessions_changed"}, {}},
      {"%sessions-changed extra\n", {},
       {"warning(terminal_vesk): failed to match notification cmd=%sessions-changed line=\"%sessions-changed extra\""}},
      {"%layout-change @2 a,b c,d *\n", {"layout_change window=2 layout=a,b visible=c,d flags=*"}, {}},
      {"%window-add @9\n", {"window_add id=9"}, {}},
      {"%window-add @x\n", {},
       {"warning(terminal_vesk): failed to match notification cmd=%window-add line=\"%window-add @x\" err=error.Mismatch"}},
      {"%window-close @7\n", {"window_close id=7"}, {}},
      {"%window-close @7x\n", {},
       {"warning(terminal_vesk): failed to match notification cmd=%window-close line=\"%window-close @7x\""}},
      {"%unlinked-window-close @7\n", {"window_close id=7"}, {}},
      {"%window-renamed @3 vim\n", {"window_renamed id=3 name=vim"}, {}},
      {"%window-pane-changed @1 %2\n", {"window_pane_changed pane=2 window=1"}, {}},
      {"%session-window-changed $1 @2\n", {"session_window_changed window=2 session=1"}, {}},
      {"%client-detached /dev/pts/3\n", {"client_detached client=/dev/pts/3"}, {}},
      {"%client-session-changed c $5 s\n", {"client_session_changed session=5 name=s client=c"}, {}},
      {"%exit bye\n", {"exit"}, {}},
      {"%pause 1\n", {}, {"warning(terminal_vesk): unknown vesk control mode notification=%pause"}},
      {"%outputs %1 x\n", {}, {"warning(terminal_vesk): unknown vesk control mode notification=%outputs"}},
      {"%window-add @99999999999999999999\n", {},
       {"warning(terminal_vesk): failed to match notification cmd=%window-add line=\"%window-add @99999999999999999999\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new capture for each case keeps the warnings of one line out of the next comparison.
    testing::LogCapture log({true, false});
    Parser p(1 << 20);
    EXPECT_EQ(feed(p, c.line), c.out);
    EXPECT_EQ(log.stderrLines(), c.log);
    // A line that failed to match must not break the parser; it has to be ready for the next line.
    EXPECT_EQ(p.state(), Parser::State::line_start);
  }
}

// One parser runs through all the inputs, so each block must also leave it ready for the next
// "%begin".
TEST(ControlParser, BlocksAndGuards) {
  testing::LogCapture log({true, false});
  Parser p(1 << 20);
  EXPECT_EQ(feed(p, "%begin 1 2 1\nhello\n%end 1 2 1\n"), Lines{"block_end text=hello"});
  // "%end of story" stays in the text because a guard needs three numbers after the word, and "+1
  // 2_0 1" counts as three. The "\r\n" inside the block is kept, but the line end before the guard
  // is dropped.
  EXPECT_EQ(feed(p, "%begin 1 2 1\r\na\r\n%end of story\nb\n%error +1 2_0 1\r\n"),
            Lines{"block_err text=a\r\n%end of story\nb"});
  EXPECT_EQ(feed(p, "%begin\n%end 1 2 3\n"), Lines{"block_end"});
  // Four numbers make no guard, so that line is text, while the doubled spaces in the last line do
  // no harm.
  EXPECT_EQ(feed(p, "%begin\n%end 1 2 3 4\n%end  1  2  3\n"), Lines{"block_end text=%end 1 2 3 4"});
  // Only the block closed by "%error" is logged, with its control bytes escaped; the three blocks
  // before and after it that end in "%end" add nothing.
  EXPECT_EQ(log.stderrLines(), Lines{"warning(terminal_vesk): vesk control mode error=a\\x0D\\x0A%end of story\\x0Ab"});
  // Any other byte where a line starts ends control mode at once.
  EXPECT_EQ(feed(p, "x%exit\n"), Lines{"exit"});
  // The "x" alone gave the exit. The "%exit" after it adds no second one because a broken parser
  // takes no more lines.
  EXPECT_TRUE(p.broken());
}

TEST(ControlParser, EveryPrefixOfABlock) {
  const std::string block = "%begin 1 2 1\nline one\n%end 1 2 1\n%window-add @4\n";
  // Both ends are included, so one of the two pieces is empty at the first and the last cut. The
  // result must not depend on where the input is split.
  for (size_t cut = 0; cut <= block.size(); ++cut) {
    Parser p(1 << 20);
    Lines out = feed(p, block.substr(0, cut));
    const Lines rest = feed(p, block.substr(cut));
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, (Lines{"block_end text=line one", "window_add id=4"})) << cut;
  }
}

// The same bytes through putSlice, cut into slices of `step` bytes from `first` on.
Lines feedSlices(Parser& p, std::string_view bytes, size_t first, size_t step) {
  Lines out;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t off = 0;
  while (off < bytes.size()) {
    // With `first` 5 and `step` 3 the cuts fall at 5, 8 and 11; with `first` 0 the pieces are
    // `step` long from the start.
    const size_t cut = std::min(off == 0 && first > 0 ? first : off + step, bytes.size());
    std::span<const uint8_t> slice(b + off, cut - off);
    // `putSlice` stops after the byte that completes a notification, so the rest of the slice is
    // offered again until it is used up.
    while (!slice.empty()) {
      size_t used = 0;
      Parser::Error e;
      if (auto n = p.putSlice(slice, used, e)) out.push_back(describe(*n));
      if (e != Parser::Error::none) out.push_back("error");
      EXPECT_LE(used, slice.size());
      // Without this return, a call that takes nothing would repeat forever on the same slice.
      if (used == 0) {
        ADD_FAILURE() << "nothing taken";
        return out;
      }
      // The check above does not stop the test, so the minimum keeps `subspan` within the slice
      // even when that check has failed.
      slice = slice.subspan(std::min(used, slice.size()));
    }
    off = cut;
  }
  return out;
}

TEST(ControlParser, SlicesAreTakenAsTheirBytes) {
  testing::LogCapture log({false, false});
  const std::string lines =
      "%output %1 abc\n\r\n%begin 1 2 1\r\nline one\n\n%end of story\n%error 1 2 1\n"
      "%window-add @4\n%output %2 \n%bogus\n%begin\n%end 1 2 3\n%output %7 tail";
  const std::string overlong = "%output %1 " + std::string(40, 'y') + "\n";
  // Neither line of 20 bytes passes the limit of 32 alone, but with the line end between them the
  // block comes to 41, so the limit is tested on the block as a whole.
  const std::string block_overlong = "%begin\n" + std::string(20, 'z') + "\n" + std::string(20, 'z');
  for (const std::string& input :
       {lines, lines + "\nx%exit\n%output %1 after\n", overlong, block_overlong}) {
    const size_t limit = input == lines ? 1 << 20 : 32;
    Parser whole(limit);
    const Lines want = feed(whole, input);
    for (size_t step : {1, 3, 7, 4096}) {
      for (size_t first = 0; first <= input.size(); ++first) {
        Parser p(limit);
        EXPECT_EQ(feedSlices(p, input, first, step), want) << input << " " << first << "/" << step;
        // The state is compared as well because `lines` ends in an unfinished "%output %7 tail",
        // which shows up in no notification.
        EXPECT_EQ(p.state(), whole.state()) << first << "/" << step;
      }
    }
  }
}

TEST(ControlParser, LimitThroughTheDcsHandler) {
  testing::LogCapture log({true, false});
  DcsHandler h;
  h.max_bytes = 16;
  const uint16_t params[] = {1000};
  auto enter = h.hook(DcsRecord{{}, params, 'p'});
  ASSERT_TRUE(enter);
  EXPECT_EQ(enter->control.tag, Notification::Tag::enter);
  // The opening line takes 7 bytes and fits; the 17 that follow are block text and run past the
  // limit of 16.
  for (const char c : std::string("%begin\n") + std::string(17, 'x')) (void)h.put(static_cast<uint8_t>(c));
  EXPECT_EQ(h.state(), DcsHandler::State::ignore);
  // The handler already gave up on this sequence, so its end brings no exit notification.
  EXPECT_FALSE(h.unhook());
  EXPECT_EQ(log.stderrLines(), Lines{"info(terminal_dcs): error putting byte into DCS handler err=error.OutOfMemory"});
  // A broken parser meets the end of the DCS: exit a second time.
  ASSERT_TRUE(h.hook(DcsRecord{{}, params, 'p'}));
  auto first = h.put('x');
  ASSERT_TRUE(first);
  EXPECT_EQ(first->control.tag, Notification::Tag::exit);
  auto last = h.unhook();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->control.tag, Notification::Tag::exit);
}

}  // namespace
}  // namespace corvath::control
