/*
 * Runs the stream warning functions against a log capture and compares the exact lines that reach
 * stderr and the unified log. Some warnings pass through a shared set that lets a number through
 * once and holds sixteen numbers, so the later tests probe its keys, its limit, its use while
 * output is off and its behaviour under threads. That set outlives a single test, so the fixture
 * empties it around each one. A capture has to be alive before the call whose lines it should see.
 */
#include "core/terminal/vt/stream_warnings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/support/testing/log_capture.h"

namespace corvath {
namespace {

using Lines = std::vector<std::string>;

// Owns the storage that view() points into, so the copy must outlive the view. A temporary is fine
// as a call argument, because it lives until the full expression ends.
struct CsiCopy {
  std::string intermediates;
  std::vector<uint16_t> params;
  char final;
  Parser::Csi view() const {
    return {{reinterpret_cast<const uint8_t*>(intermediates.data()), intermediates.size()},
            params,
            0,
            static_cast<uint8_t>(final)};
  }
};

// Borrows the characters without copying, so the text must outlive the span; string literals do.
std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class StreamWarnings : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetLogOnceSetForTesting(); }
  void TearDown() override { testing::resetLogOnceSetForTesting(); }
};

TEST_F(StreamWarnings, WriteTheirExactLines) {
  // The stderr line carries level and scope, as in "warning(stream): ", while the unified line has
  // the scope alone and leaves the level to the type: 0x10 for the warnings here, 0x11 for the one
  // error.
  struct {
    std::function<void()> log;
    const char* stderr_line;
    const char* unified_line;
    uint8_t unified_type;
  } cases[] = {
      {[] {
         // Empty intermediates keep their place in the format, hence the two spaces between "["
         // and "{".
         logStreamWarning(CsiWarning::invalid_cup_command, CsiCopy{"", {1, 2, 3}, 'H'}.view());
       },
       "warning(stream): invalid CUP command: ESC [  { 1, 2, 3 } H",
       "stream: invalid CUP command: ESC [  { 1, 2, 3 } H", 0x10},
      {[] {
         logStreamWarning(CsiWarning::invalid_device_status_report_command,
                          CsiCopy{"?$", {6}, 'n'}.view());
       },
       "warning(stream): invalid device status report command: ESC [ ?$ { 6 } n",
       "stream: invalid device status report command: ESC [ ?$ { 6 } n", 0x10},
      {[] {
         logStreamWarning(CsiWarning::ignoring_csi_t_with_no_parameters,
                          CsiCopy{"", {}, 't'}.view());
       },
       "error(stream): ignoring CSI t with no parameters: ESC [  {  } t",
       "stream: ignoring CSI t with no parameters: ESC [  {  } t", 0x11},
      {[] {
         // With no intermediates the line still ends in the space after the colon.
         logStreamWarning(IntermediatesWarning::ignoring_unimplemented_csi_q_with_intermediates,
                          {});
       },
       "warning(stream): ignoring unimplemented CSI q with intermediates: ",
       "stream: ignoring unimplemented CSI q with intermediates: ", 0x10},
      {[] {
         // Intermediates print as characters, here "&", whereas the single-byte warning below
         // prints '$' as its decimal value, 36.
         logStreamWarning(IntermediatesWarning::ignoring_unimplemented_csi_q_with_intermediates,
                          bytesOf("&"));
       },
       "warning(stream): ignoring unimplemented CSI q with intermediates: &",
       "stream: ignoring unimplemented CSI q with intermediates: &", 0x10},
      {[] { logStreamWarning(ByteWarning::unknown_csi_n_with_intermediate, '$'); },
       "warning(stream): unknown CSI n with intermediate: 36",
       "stream: unknown CSI n with intermediate: 36", 0x10},
      {[] { logStreamUnknownTabClearMode(5); },
       "warning(stream): unknown tab clear mode: @fromBackingInt(5)",
       "stream: unknown tab clear mode: @fromBackingInt(5)", 0x10},
      {[] { logStreamWarning(NumberWarning::invalid_tab_clear_mode, 300); },
       "warning(stream): invalid tab clear mode: 300", "stream: invalid tab clear mode: 300", 0x10},
      {[] { logStreamWarning(ErrorWarning::kitty_graphics_protocol_error, "Overflow"); },
       "warning(terminal_apc): kitty graphics protocol error: error.Overflow",
       "terminal_apc: kitty graphics protocol error: error.Overflow", 0x10},
      {[] { logStreamWarning(ErrorWarning::error_encoding_mode_report, "NoSpaceLeft"); },
       "warning(stream_terminal): error encoding mode report err=error.NoSpaceLeft",
       "stream_terminal: error encoding mode report err=error.NoSpaceLeft", 0x10},
      {[] {
         logStreamCsiColonOrMixedSeparators(CsiCopy{"", {4, 3}, 'H'}.view());
       },
       "warning(stream): CSI colon or mixed separators only allowed for 'm' command, got: ESC [  { "
       "4, 3 } H",
       "stream: CSI colon or mixed separators only allowed for 'm' command, got: ESC [  { 4, 3 } H",
       0x10},
  };
  for (const auto& c : cases) {
    // A fresh capture per case keeps earlier lines out of the exact comparison.
    testing::LogCapture cap;
    c.log();
    EXPECT_EQ(cap.stderrLines(), Lines{c.stderr_line});
    EXPECT_EQ(cap.unifiedLines(), Lines{c.unified_line});
    EXPECT_EQ(cap.unifiedTypes(), std::vector<uint8_t>{c.unified_type});
  }
}

TEST_F(StreamWarnings, NothingIsWrittenWithOutputsOff) {
  testing::LogCapture cap({false, false});
  logStreamWarning(CsiWarning::invalid_cup_command, CsiCopy{"", {1, 2, 3}, 'H'}.view());
  logStreamUnknownTabClearMode(5);
  logParserInvalidIntermediatesCount();
  EXPECT_TRUE(cap.stderrLines().empty());
  EXPECT_TRUE(cap.unifiedLines().empty());
}

TEST_F(StreamWarnings, OnceMessagesShareOneSetKeyedByNumber) {
  testing::LogCapture cap({true, false});
  const CsiCopy csi10{"", {10}, 't'};
  logStreamWarning(CsiWarning::ignoring_csi_t_with_unimplemented_parameter, csi10.view());
  logStreamWarning(CsiWarning::ignoring_csi_t_with_unimplemented_parameter, csi10.view());
  // CSI ? 10 h names no known mode: same key, so silent.
  logStreamWarning(NumberWarning::unimplemented_mode, 10);
  logStreamWarning(NumberWarning::unimplemented_mode, 11);
  logStreamWarning(ByteWarning::unknown_csi_m_with_intermediate, '$');
  logStreamWarning(ByteWarning::unknown_csi_m_with_intermediate, '$');
  // The key is the first parameter alone: { 22, 1 } claims 22, so { 22, 5 } is silent although its
  // second parameter differs.
  logStreamWarning(CsiWarning::ignoring_csi_22_23_t_with_extra_parameters,
                   CsiCopy{"", {22, 1}, 't'}.view());
  logStreamWarning(CsiWarning::ignoring_csi_22_23_t_with_extra_parameters,
                   CsiCopy{"", {22, 5}, 't'}.view());
  // Messages that are not once-per-key repeat.
  logStreamWarning(NumberWarning::invalid_cursor_style_value, 10);
  // Key 10 was claimed above, yet both of these lines appear, so this message does not consult the
  // set.
  logStreamWarning(NumberWarning::invalid_cursor_style_value, 10);
  EXPECT_EQ(cap.stderrLines(),
            (Lines{
                "warning(stream): ignoring CSI t with unimplemented parameter: ESC [  { 10 } t",
                "warning(stream): unimplemented mode: 11",
                "warning(stream): unknown CSI m with intermediate: 36",
                "warning(stream): ignoring CSI 22/23 t with extra parameters: ESC [  { 22, 1 } t",
                "warning(stream): invalid cursor style value: 10",
                "warning(stream): invalid cursor style value: 10",
            }));
}

TEST_F(StreamWarnings, SeventeenthKeyIsSilent) {
  testing::LogCapture cap({true, false});
  // Seventeen keys, 100 to 116: the first sixteen fill the set, so the last line shows 115 and 116
  // is lost.
  for (uint16_t first = 100; first < 117; ++first) {
    logStreamWarning(CsiWarning::ignoring_csi_t_with_unimplemented_parameter,
                     CsiCopy{"", {first}, 't'}.view());
  }
  const auto lines = cap.stderrLines();
  // Must be an ASSERT: back() on an empty vector is undefined, so the test has to stop here on a
  // wrong count.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines.back(),
            "warning(stream): ignoring CSI t with unimplemented parameter: ESC [  { 115 } t");
  // Full for good: even a key never seen stays silent.
  logStreamWarning(NumberWarning::unimplemented_mode, 9999);
  // Asks the capture again, since `lines` is a copy taken before the last call.
  EXPECT_EQ(cap.stderrLines().size(), 16u);
}

TEST_F(StreamWarnings, KeyIsUsedUpWhileOutputsAreOff) {
  {
    testing::LogCapture off({false, false});
    logStreamWarning(NumberWarning::unimplemented_mode, 7);
    // Key 7 and the fifteen keys 1000 to 1014 fill all sixteen places without a line being
    // written.
    for (uint16_t k = 1000; k < 1015; ++k) logStreamWarning(NumberWarning::unimplemented_mode, k);
  }
  testing::LogCapture on({true, false});
  logStreamWarning(NumberWarning::unimplemented_mode, 7);     // already claimed
  logStreamWarning(NumberWarning::unimplemented_mode, 2000);  // a 17th key
  EXPECT_TRUE(on.stderrLines().empty());
}

TEST_F(StreamWarnings, RacingThreadsClaimEachKeyOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> claimed[40] = {};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest is shared by
    // reference and stays valid until the joins.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 40; ++i) {
        // Staggered starts make threads compete for different keys at once, yet each still visits
        // all 40: thread 7 begins at 35, reaches 39, then wraps to 0.
        const int key = (i + t * 5) % 40;
        if (claimLogOnceKey(static_cast<uint16_t>(key))) claimed[key].fetch_add(1);
      }
    });
  }
  // Released only after every thread exists, so that their claims overlap.
  go.store(true);
  for (auto& th : threads) th.join();
  int total = 0;
  for (auto& c : claimed) {
    // At most one, not exactly one, because 24 of the 40 keys find the set full.
    EXPECT_LE(c.load(), 1);
    total += c.load();
  }
  // A lower total would mean a place was lost in a race, a higher one that the limit was passed.
  EXPECT_EQ(total, 16);
}

}  // namespace
}  // namespace corvath
