/*
 * Drives OscParser with whole OSC bodies and checks the command, its fields, the parser state and
 * the memory in use. Most tests go through a helper that resets the parser, feeds the body byte by
 * byte and ends it with a terminator, BEL unless told otherwise. Some tests feed the parser by
 * hand because they look at its state before the end or deliver slices instead of bytes. A
 * counting allocator follows how much the parser holds and can refuse requests from a chosen one
 * on, which exercises the paths taken when memory runs out.
 */
#include "core/terminal/osc/osc_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"

namespace corvath {
namespace {

using Tag = OscCommand::Tag;
using State = OscParser::State;
using Lines = std::vector<std::string>;

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kEsc = 0x1B;

// The general allocator, failing from a chosen allocation on, and counting.
class TestAllocator : public Allocator {
 public:
  // The count rises before the check, so refused requests count too. With fail_after = 3 and three
  // requests already made, the fourth and later ones return null and leave live unchanged.
  void* alloc(size_t len, size_t align) override {
    ++allocations;
    if (fail_after >= 0 && allocations > fail_after) return nullptr;
    live += len;
    return generalAllocator().alloc(len, align);
  }
  // live comes back to zero only when the lengths freed add up to the lengths requested, so a free
  // with a wrong length can show up just like a leak.
  void free(void* p, size_t len, size_t align) override {
    live -= len;
    generalAllocator().free(p, len, align);
  }
  // A negative value turns the failures off.
  int fail_after = -1;
  int allocations = 0;
  size_t live = 0;
};

// Feeds a body byte by byte and ends it.
OscCommand* run(OscParser& p, std::string_view body, std::optional<uint8_t> term = kBel) {
  // The command returned lives inside the parser and its texts view the capture buffer. Read it
  // before the next run on the same parser overwrites both.
  p.reset();
  for (char c : body) p.next(static_cast<uint8_t>(c));
  return p.end(term);
}

TEST(OscParser, EveryNumberReachesItsCommand) {
  struct Case {
    std::string body;
    Tag tag;  // invalid: no command
  } cases[] = {
      {"0;t", Tag::change_window_title},
      {"2;t", Tag::change_window_title},
      {"1;i", Tag::change_window_icon},
      {"7;file:///", Tag::report_pwd},
      {"22;pointer", Tag::mouse_shape},
      {"8;;http://x", Tag::hyperlink_start},
      {"8;;", Tag::hyperlink_end},
      {"133;A", Tag::semantic_prompt},
      {"4;1;?", Tag::color_operation},
      {"5;1;?", Tag::color_operation},
      {"104", Tag::color_operation},
      {"105;", Tag::color_operation},
      {"110", Tag::color_operation},
      {"119;", Tag::color_operation},
      {"10;?", Tag::color_operation},
      {"19;?", Tag::color_operation},
      {"21;foreground=?", Tag::kitty_color_protocol},
      {"9;hello", Tag::show_desktop_notification},
      {"3008;start=a", Tag::hierarchical_context},
      {"66;;x", Tag::kitty_text_sizing},
      {"5522;type=read", Tag::kitty_clipboard_protocol},
      {"1337;CurrentDir=/tmp", Tag::report_pwd},
      {"52;c;eA==", Tag::clipboard_contents},
      {"72;x", Tag::kitty_dnd_protocol},
      {"99;;x", Tag::kitty_desktop_notification},
      {"777;notify;a;b", Tag::show_desktop_notification},
      {"7501;state=idle", Tag::program_status},
      {"99;x", Tag::invalid},
      {"7501;x", Tag::invalid},
      // No ";": nothing, except the colour operations, which take an empty payload.
      {"0", Tag::invalid},
      {"8", Tag::invalid},
      {"133", Tag::invalid},
      {"21", Tag::invalid},
      // Unknown numbers with the streams' unknown limit of 0.
      {"3;x", Tag::invalid},
      {"6", Tag::invalid},
      {";x", Tag::invalid},
      {"1234;x", Tag::invalid},
      {"", Tag::invalid},
  };
  // One parser serves the whole table, so state left behind by one body would show up as a wrong
  // tag in a later one.
  OscParser p;
  for (const auto& c : cases) {
    OscCommand* cmd = run(p, c.body);
    // A null result and a command tagged invalid count as the same outcome here.
    EXPECT_EQ(cmd ? cmd->tag : Tag::invalid, c.tag) << c.body;
  }
}

// The digits are fed without a ";" and without end(), so the parser is still in the number when
// its state is read.
TEST(OscParser, StateNamesAreTheDigitsSeen) {
  OscParser p;
  for (std::string_view digits : {"1", "13", "133", "1337", "3008", "7501", "5522", "119"}) {
    p.reset();
    for (char c : digits) p.next(static_cast<uint8_t>(c));
    EXPECT_EQ(OscParser::stateName(p.state()), digits);
  }
  p.reset();
  EXPECT_EQ(OscParser::stateName(p.state()), "start");
}

TEST(OscParser, TitleCaptureLimits) {
  OscParser p;
  // 2047 characters plus the NUL fill the 2048 bytes exactly, which makes this the longest title
  // that still gives a command.
  const std::string a2047(2047, 'a');
  OscCommand* cmd = run(p, "2;" + a2047);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->change_window_title, a2047);
  // The text is followed by a NUL in the buffer.
  EXPECT_EQ(cmd->change_window_title.data()[2047], '\0');
  // 2048 bytes fit the capture but leave no room for the NUL.
  EXPECT_EQ(run(p, "2;" + std::string(2048, 'a')), nullptr);
  // 2049 bytes are dropped while they arrive.
  p.reset();
  // Fed by hand because the state has to be read before end(): the string must already be invalid
  // while bytes are still arriving.
  for (char c : "2;" + std::string(2049, 'a')) p.next(static_cast<uint8_t>(c));
  EXPECT_EQ(p.state(), State::invalid);
  EXPECT_EQ(p.end(kBel), nullptr);
  // An empty title is a command with an empty text, not a null result.
  EXPECT_EQ(run(p, "0;")->change_window_title, "");
}

// The terminator is kept in the command, so BEL and ST endings can be told apart later. The last
// body is written as two literals because "\x9cb" would take the b as another hex digit.
TEST(OscParser, TerminatorsAndCancellation) {
  OscParser p;
  EXPECT_EQ(run(p, "4;1;?", kBel)->color_operation.terminator, Terminator::bel);
  EXPECT_EQ(run(p, "4;1;?", kEsc)->color_operation.terminator, Terminator::st);
  // A string that ends without a terminator byte is reported as ended by ST.
  EXPECT_EQ(run(p, "4;1;?", std::nullopt)->color_operation.terminator, Terminator::st);
  for (uint8_t cancel : {uint8_t{0x18}, uint8_t{0x1A}})
    for (const char* body : {"0;t", "4;1;?", "8;;u", "1234"}) EXPECT_EQ(run(p, body, cancel), nullptr);
  // 0x9C inside the body is payload.
  EXPECT_EQ(run(p, "0;a\x9c" "b")->change_window_title, "a\x9c" "b");
}

TEST(OscParser, UnknownNumbersWithALimitKeepTheirDigits) {
  OscParser::Options o;
  // The limit counts the digits and the ";" as well: "55;0123456789" has 13 bytes, of which the
  // first 10, "55;0123456", are kept and truncated is set.
  o.unknown_limit = 10;
  OscParser p(o);
  struct Case {
    std::string body;
    std::string content;
    bool truncated;
  } cases[] = {
      {"3;x", "3;x", false},
      {"6", "6", false},
      {";x", ";x", false},
      {"1234;y", "1234;y", false},  // the fallback happens at the 3
      {"300", "300", false},
      {"55;0123456789", "55;0123456", true},
      {"x", "x", false},
  };
  for (const auto& c : cases) {
    OscCommand* cmd = run(p, c.body, kEsc);
    ASSERT_NE(cmd, nullptr) << c.body;
    EXPECT_EQ(cmd->tag, Tag::unknown) << c.body;
    EXPECT_EQ(cmd->unknown.content, c.content) << c.body;
    EXPECT_EQ(cmd->unknown.truncated, c.truncated) << c.body;
    EXPECT_EQ(cmd->unknown.terminator, Terminator::st);
  }
  // Past the inline buffer an unknown command is captured on the allocator.
  o.unknown_limit = 5000;
  OscParser big(o);
  // The body has 4002 bytes, more than the 2048 a title capture holds but under the limit of 5000,
  // so it must come back whole.
  const std::string body = "3;" + std::string(4000, 'z');
  OscCommand* cmd = run(big, body);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->unknown.content, body);
  EXPECT_TRUE(big.allocatorBacked());
}

TEST(OscParser, LargePayloadsGrowUpToThePayloadLimit) {
  TestAllocator a;
  OscParser::Options o;
  o.allocator = &a;
  o.payload_limit = 10000;
  {
    OscParser p(o);
    p.reset();
    for (char c : "5522;" + std::string(9999, 'x')) p.next(static_cast<uint8_t>(c));
    EXPECT_TRUE(p.allocatorBacked());
    // 10004 bytes were fed, so this holds only because the leading "5522;" is not part of the
    // capture.
    EXPECT_LE(p.captured().size(), o.payload_limit);
    OscCommand* cmd = p.end(kBel);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->kitty_clipboard_protocol.metadata.size(), 9999u);
    // Without a second ";" there is no payload at all, which differs from an empty one. Below,
    // "a;b;c" splits at the first ";" only, leaving "b;c" as the payload.
    EXPECT_FALSE(cmd->kitty_clipboard_protocol.payload.has_value());
    // One byte over the limit drops the string, in one slice as byte by byte.
    p.reset();
    p.nextSlice("5522;" + std::string(10001, 'x'));
    EXPECT_EQ(p.state(), State::invalid);
    EXPECT_EQ(p.end(kBel), nullptr);
  }
  // The parser has left its scope, so this checks that its destructor gave back the buffer.
  EXPECT_EQ(a.live, 0u);
  // When the first buffer cannot be had, the inline one serves with its own limit.
  a.fail_after = a.allocations;
  OscParser p(o);
  OscCommand* cmd = run(p, "5522;a;b;c");
  ASSERT_NE(cmd, nullptr);
  EXPECT_FALSE(p.allocatorBacked());
  EXPECT_EQ(cmd->kitty_clipboard_protocol.metadata, "a");
  EXPECT_EQ(cmd->kitty_clipboard_protocol.payload, "b;c");
  // 3000 bytes would have fitted payload_limit, but the smaller inline buffer now sets the bound.
  EXPECT_EQ(run(p, "5522;" + std::string(3000, 'x')), nullptr);
  // A growth that fails drops the string.
  a.fail_after = a.allocations + 1;
  // One more request is allowed, so the first buffer is granted and the request to enlarge it is
  // refused.
  EXPECT_EQ(run(p, "5522;" + std::string(3000, 'x')), nullptr);
  // The parser is still in scope, so it is reset() and not the destructor that has to release the
  // memory.
  p.reset();
  EXPECT_EQ(a.live, 0u);
}

TEST(OscParser, ColourNumbersNeedAnAllocator) {
  testing::LogCapture log({true, false});
  OscParser::Options o;
  o.allocator = nullptr;
  OscParser p(o);
  // This number fails without a log line, while the OSC 4 request below fails with exactly one
  // warning.
  EXPECT_EQ(run(p, "104"), nullptr);
  EXPECT_EQ(log.stderrLines(), Lines{});
  EXPECT_EQ(run(p, "4;1;?"), nullptr);
  EXPECT_EQ(log.stderrLines(),
            (Lines{"warning(osc): An allocator is required to process OSC 4 but none was provided."}));
  // Without an allocator the large payloads use the inline buffer.
  EXPECT_EQ(run(p, "5522;x")->kitty_clipboard_protocol.metadata, "x");
}

TEST(OscParser, SlicesGiveTheSameCommandsAsBytes) {
  // The fixed seed gives the same cuts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string bodies[] = {
      "0;title",  "133;D;1;err=x", "8;id=a;http://e/", "21;1=?;foreground=red", "4;1;?;2;#fff",
      "9;4;1;50", "1337;Copy=:eA==", "5522;a;b", "3008;end=x;m", "66;s=2;hi", "2;" + std::string(2047, 'q'),
  };
  for (const std::string& body : bodies) {
    // The reference parser must outlive the trials, because want points into it.
    OscParser ref;
    OscCommand* want = run(ref, body);
    ASSERT_NE(want, nullptr) << body;
    for (int trial = 0; trial < 20; ++trial) {
      OscParser p;
      p.reset();
      for (size_t i = 0; i < body.size();) {
        // Slices are 1 to 6 bytes long, so cuts can fall inside the number, at a ";" or in the
        // text. The 2047-byte title also brings slices up to the end of the capture.
        const size_t n = std::min<size_t>(body.size() - i, 1 + rng() % 6);
        p.nextSlice(std::string_view(body).substr(i, n));
        i += n;
      }
      OscCommand* got = p.end(kBel);
      ASSERT_NE(got, nullptr) << body;
      EXPECT_EQ(got->tag, want->tag) << body;
      EXPECT_EQ(p.captured(), ref.captured()) << body;
    }
  }
}

TEST(OscParser, Osc9Forms) {
  using PS = OscCommand::ProgressState;
  OscParser p;
  // The command is overwritten by the next call, so each expectation reads its field at once.
  auto cmd = [&](std::string_view payload) { return run(p, "9;" + std::string(payload)); };
  EXPECT_EQ(cmd("")->tag, Tag::show_desktop_notification);
  EXPECT_EQ(cmd("hello")->show_desktop_notification.body, "hello");
  EXPECT_EQ(cmd("hello")->show_desktop_notification.title, "");
  EXPECT_EQ(cmd("12")->semantic_prompt.action, SemanticPromptAction::fresh_line_new_prompt);
  // Only the first two characters decide; what follows "12" is ignored.
  EXPECT_EQ(cmd("12zz")->tag, Tag::semantic_prompt);
  EXPECT_EQ(cmd("1;250")->conemu_sleep.duration_ms, 250);
  // A value that fits 16 bits is capped at 10000, but 70000 does not fit and falls back to the
  // default of 100, as an empty or signed value does.
  EXPECT_EQ(cmd("1;12345")->conemu_sleep.duration_ms, 10000);
  EXPECT_EQ(cmd("1;")->conemu_sleep.duration_ms, 100);
  EXPECT_EQ(cmd("1;70000")->conemu_sleep.duration_ms, 100);
  EXPECT_EQ(cmd("1;-5")->conemu_sleep.duration_ms, 100);
  EXPECT_EQ(cmd("1")->tag, Tag::show_desktop_notification);
  // Gives the two flags, or nothing when the payload became some other command, so a fallback to a
  // notification compares equal to nullopt.
  const auto xterm = [&](std::string_view s) {
    OscCommand* c = cmd(s);
    return c->tag == Tag::conemu_xterm_emulation
               ? std::optional(std::pair(c->conemu_xterm_emulation.keyboard, c->conemu_xterm_emulation.output))
               : std::nullopt;
  };
  using OB = std::optional<bool>;
  EXPECT_EQ(xterm("10"), std::pair(OB(true), OB(true)));
  EXPECT_EQ(xterm("10;0"), std::pair(OB(false), OB(false)));
  EXPECT_EQ(xterm("10;1xyz"), std::pair(OB(true), OB(true)));
  // An unset flag is not the same as false: "10;2" says nothing about the keyboard and turns only
  // the output off.
  EXPECT_EQ(xterm("10;2"), std::pair(OB(), OB(false)));
  EXPECT_EQ(xterm("10;3"), std::pair(OB(), OB(true)));
  EXPECT_EQ(xterm("10;4"), std::nullopt);
  EXPECT_EQ(xterm("10x"), std::nullopt);
  EXPECT_EQ(cmd("11;note")->conemu_text, "note");
  EXPECT_EQ(cmd("2;box")->conemu_text, "box");
  EXPECT_EQ(cmd("2;box")->tag, Tag::conemu_show_message_box);
  EXPECT_TRUE(cmd("3;")->conemu_change_tab_title.reset);
  EXPECT_EQ(cmd("3;tab")->conemu_change_tab_title.value, "tab");
  EXPECT_FALSE(cmd("3;tab")->conemu_change_tab_title.reset);
  struct Progress {
    std::string payload;
    PS state;
    std::optional<uint8_t> progress;
  } progress[] = {
      {"4;0;50", PS::remove, std::nullopt},  {"4;1", PS::set, 0},
      {"4;1;42", PS::set, 42},               {"4;1;420", PS::set, 100},
      {"4;1;", PS::set, std::nullopt},       {"4;1;x", PS::set, std::nullopt},
      {"4;1;99999999999999999999", PS::set, std::nullopt},
      {"4;1x", PS::set, 0},                  {"4;2", PS::error, std::nullopt},
      {"4;2;7", PS::error, 7},               {"4;3;7", PS::indeterminate, std::nullopt},
      {"4;4;100", PS::pause, 100},
  };
  // A missing number and an unreadable one differ: "4;1" gives 0, while "4;1;" and "4;1;x" give no
  // value. The 20-digit number exceeds 64 bits and gives none either, whereas 420 is capped at
  // 100.
  for (const auto& c : progress) {
    OscCommand* r = cmd(c.payload);
    ASSERT_EQ(r->tag, Tag::conemu_progress_report) << c.payload;
    EXPECT_EQ(r->conemu_progress_report.state, c.state) << c.payload;
    EXPECT_EQ(r->conemu_progress_report.progress, c.progress) << c.payload;
  }
  EXPECT_EQ(cmd("4;5")->tag, Tag::show_desktop_notification);
  EXPECT_EQ(cmd("4;")->tag, Tag::show_desktop_notification);
  EXPECT_EQ(cmd("5")->tag, Tag::conemu_wait_input);
  EXPECT_EQ(cmd("5anything")->tag, Tag::conemu_wait_input);
  EXPECT_EQ(cmd("6;m")->tag, Tag::conemu_guimacro);
  EXPECT_EQ(cmd("7;p")->tag, Tag::conemu_run_process);
  EXPECT_EQ(cmd("8;v")->tag, Tag::conemu_output_environment_variable);
  EXPECT_EQ(cmd("9;/home")->report_pwd.value, "/home");
  EXPECT_EQ(cmd("9")->tag, Tag::show_desktop_notification);
  // Without its ";" the digit is ordinary text, and the notification body is the whole payload.
  EXPECT_EQ(cmd("6")->show_desktop_notification.body, "6");
}

TEST(OscParser, Osc1337KnowsCurrentDirAndCopy) {
  OscParser p;
  auto cmd = [&](std::string_view payload) { return run(p, "1337;" + std::string(payload)); };
  EXPECT_EQ(cmd("currentdir=/tmp")->report_pwd.value, "/tmp");
  // Reading one past the view is valid because the parser puts a NUL after the text.
  EXPECT_EQ(cmd("CurrentDir=/tmp")->report_pwd.value.data()[4], '\0');
  EXPECT_EQ(cmd("CurrentDir"), nullptr);
  EXPECT_EQ(cmd("CurrentDir="), nullptr);
  OscCommand* copy = cmd("Copy=:aGk=");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->tag, Tag::clipboard_contents);
  EXPECT_EQ(copy->clipboard_contents.kind, 'c');
  EXPECT_EQ(copy->clipboard_contents.data, "aGk=");
  // The body was ended with BEL, yet Copy reports ST whatever the ending.
  EXPECT_EQ(copy->clipboard_contents.terminator, Terminator::st);
  EXPECT_EQ(cmd("Copy=:"), nullptr);
  EXPECT_EQ(cmd("Copy=:?"), nullptr);
  EXPECT_EQ(cmd("Copy"), nullptr);
  EXPECT_EQ(cmd("Copy=x"), nullptr);
  // SetMark is a known key without an effect, "Cur" is shorter than any known key and NoSuchKey is
  // unknown; the caller sees null for each.
  EXPECT_EQ(cmd("SetMark"), nullptr);
  EXPECT_EQ(cmd("Cur=x"), nullptr);
  EXPECT_EQ(cmd("NoSuchKey=x"), nullptr);
}

TEST(OscParser, ResetFreesEverythingAndFreshParsersAllocateNothing) {
  TestAllocator a;
  OscParser::Options o;
  o.allocator = &a;
  {
    OscParser p(o);
    for (const char* body : {"0;title", "8;id=x;http://a", "133;A;k=i", "4;1;?;2;?", "2;x"}) run(p, body);
    // Two colour requests and short texts must fit in the storage the parser brings along.
    EXPECT_EQ(a.allocations, 0);
    std::string many = "4";
    // Forty requests are more than that storage holds, which the live count below confirms.
    for (int i = 0; i < 40; ++i) many += ";1;?";
    OscCommand* cmd = run(p, many);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->color_operation.requests.size(), 40u);
    EXPECT_GT(a.live, 0u);
    run(p, "21;1=?;2=?");
    p.reset();
    EXPECT_EQ(a.live, 0u);
    run(p, "21;1=?;2=?");
    // No reset follows, so whatever this command still holds has to be released by the destructor.
    run(p, "52;c;" + std::string(5000, 'A'));
  }
  EXPECT_EQ(a.live, 0u);
}

}  // namespace
}  // namespace corvath
