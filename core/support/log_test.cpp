/*
 * Checks logging from the switch syntax and the escaping of program bytes to the lines that reach
 * each output. The syntax and escaping tests call their functions directly, while the output tests
 * log under a LogCapture and read back what arrived.
 */
#include "core/support/log.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/support/testing/log_capture.h"

namespace corvath {
namespace {

using log::Switches;

TEST(CorvathLogSyntax, SetsSwitchesFromEveryForm) {
  struct {
    const char* value;  // nullptr: unset
    Switches want;
  } cases[] = {
      {nullptr, {false, true}}, {"1", {true, true}}, {"t", {true, true}}, {"T", {true, true}},
      {"true", {true, true}}, {"0", {false, false}}, {"f", {false, false}},
      {"F", {false, false}}, {"false", {false, false}},
      // Not booleans: lists, where any bad item (an empty one included) leaves the defaults.
      {"TRUE", {false, true}}, {"", {false, true}}, {"stderr", {true, true}},
      {"stderr,", {false, true}}, {"stderr,,macos", {false, true}},
      {" stderr\t, no-macos ", {true, false}}, {"no-macos,stderr", {true, false}},
      {"no-macos,bogus", {false, true}}, {"stderr,no-stderr", {false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log::parseSwitches(c.value), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(CorvathLogSyntax, UnsetKeepsCurrentSwitches) {
  // Both values are the opposite of the defaults, so falling back to the defaults would fail here.
  EXPECT_EQ(log::parseSwitches(nullptr, {true, false}), (Switches{true, false}));
}

TEST(Logging, ProgramBytesAreEscapedSoTheyCannotDriveTheReadersTerminal) {
  // C2 A0 is the first character after the C1 controls and passes unchanged. E2 82 lacks its third
  // byte, and ED A0 80 would decode to the surrogate U+D800, so both are escaped byte by byte.
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1b]0;x\x07", "\\x1B]0;x\\x07"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b\xc2\x80", "c1 \\xC2\\x9B\\xC2\\x80"},
      {"raw \x9b\xff", "raw \\x9B\\xFF"},
      {"caf\xc3\xa9 \xc2\xa0 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xc2\xa0 \xf0\x9f\x98\x80"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) {
    std::string out;
    log::detail::append(out, log::Escaped{c.in});
    EXPECT_EQ(out, c.want) << ::testing::PrintToString(std::string(c.in));
  }
}

TEST(Logging, WritesBothFormsOfTheLine) {
  testing::LogCapture cap;
  log::warn("os", "failed to query file handle limit, may limit max windows");
  log::info("", "corvath version=", "0.1");
  log::err("page_list", "failed to clone compressed page err=", log::Err{"OutOfMemory"});
  // The two numbers take the unsigned and the signed integer path.
  log::warn("stream", "value ", 65535u, " tag ", log::Tag{"print"}, " neg ", -3);

  // The line with an empty scope has no parentheses here and no prefix in the unified log.
  EXPECT_EQ(cap.stderrLines(),
            (std::vector<std::string>{
                "warning(os): failed to query file handle limit, may limit max windows",
                "info: corvath version=0.1",
                "error(page_list): failed to clone compressed page err=error.OutOfMemory",
                "warning(stream): value 65535 tag .print neg -3"}));
  EXPECT_EQ(cap.unifiedLines(),
            (std::vector<std::string>{
                "os: failed to query file handle limit, may limit max windows",
                "corvath version=0.1",
                "page_list: failed to clone compressed page err=error.OutOfMemory",
                "stream: value 65535 tag .print neg -3"}));
  // In call order: warning is 0x10, info 0x01, err 0x11 and warning 0x10 again.
  EXPECT_EQ(cap.unifiedTypes(), (std::vector<uint8_t>{0x10, 0x01, 0x11, 0x10}));
}

// Each combination has its own block, so one capture is destroyed before the next is built.
TEST(Logging, EachOutputFollowsItsSwitch) {
  {
    testing::LogCapture cap({true, false});
    log::warn("x", "only stderr");
    EXPECT_EQ(cap.stderrLines().size(), 1u);
    EXPECT_TRUE(cap.unifiedLines().empty());
  }
  {
    testing::LogCapture cap({false, true});
    log::warn("x", "only unified");
    EXPECT_TRUE(cap.stderrLines().empty());
    EXPECT_EQ(cap.unifiedLines().size(), 1u);
  }
  {
    testing::LogCapture cap({false, false});
    // With both outputs off, `message` returns before it builds any text.
    EXPECT_FALSE(log::enabled());
    log::warn("x", "nowhere");
    EXPECT_TRUE(cap.stderrLines().empty());
    EXPECT_TRUE(cap.unifiedLines().empty());
  }
}

TEST(Logging, LongLinesFromManyThreadsNeverInterleave) {
  testing::LogCapture cap({true, false});
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Longer than the 64-byte write buffer, so a line takes several writes.
      std::string body(150, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log::warn("t", body);
    });
  }
  // Every writer must have finished before the output is read, or the count of 1600 lines could
  // fall short.
  for (auto& th : threads) th.join();
  auto lines = cap.stderrLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& l : lines) {
    ASSERT_EQ(l.size(), std::string("warning(t): ").size() + 150) << l;
    // Skips the 12 bytes of "warning(t): ". Each thread repeats a letter of its own, so a second
    // letter in the body would mean that two lines were mixed.
    std::set<char> chars(l.begin() + 12, l.end());
    EXPECT_EQ(chars.size(), 1u) << l;
  }
}

}  // namespace
}  // namespace corvath
