#include "core/termio/termio.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/log.h"
#include "core/terminal/testing/screen_text.h"

namespace corvath::termio {
namespace {

// A Termio with no threads: the test plays io-reader (feeding chunks with the terminal mutex
// held) and looks at what reaches the io thread's mailbox and the renderer's.
class TermioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setSwitches({false, false});
    config::TermioDerivedConfig cfg;
    ASSERT_EQ(config::TermioDerivedConfig::init(config::Config::makeDefault(), cfg), config::Error::None);
    cfg.enquiry_response = "hi there";
    Terminal::Options o;
    o.cols = 10;
    o.rows = 3;
    ASSERT_EQ(termio.init(o, std::move(cfg), SizeRecord{100, 60, 10, 20, 0, 0, 0, 0}),
              Terminal::InitError::none);
    termio.renderer_mailbox = &renderer;
  }
  void chunk(std::string_view bytes) {
    FutexLock lock(rs.mutex);
    termio.processOutput({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  // The io thread's wake-ups since the last call (the eventfd counter).
  uint64_t wakeups() {
    uint64_t n = 0;
    fcntl(termio.mailbox_wakeup.fd(), F_SETFL, O_NONBLOCK);
    if (read(termio.mailbox_wakeup.fd(), &n, sizeof n) != sizeof n) return 0;
    return n;
  }
  std::vector<std::string> queuedWrites() {
    std::vector<std::string> out;
    while (auto m = termio.mailbox.pop()) {
      const auto b = m->writeBytes();
      out.emplace_back(reinterpret_cast<const char*>(b.data()), b.size());
      m->deinit();
    }
    return out;
  }
  size_t blinkResets() {
    size_t n = 0;
    while (auto m = renderer.pop()) n += m->kind == RendererMessage::Kind::reset_cursor_blink;
    return n;
  }

  RendererState rs;
  AppMailbox app{nullptr};
  const int surface = 0;
  Termio termio{rs, SurfaceMailbox{&surface, &app}};
  RendererMailbox renderer;
};

TEST_F(TermioTest, RepliesOfAChunkAreQueuedInOrderWithOneWakeUp) {
  chunk("\x1b[6n\x05\x1b[5n");
  EXPECT_EQ(queuedWrites(), (std::vector<std::string>{"\x1b[1;1R", "hi there", "\x1b[0n"}));
  EXPECT_EQ(wakeups(), 1u);
  chunk("text");
  EXPECT_EQ(wakeups(), 0u);
}

TEST_F(TermioTest, LongRepliesTravelAsCopies) {
  termio.config.enquiry_response = std::string(200, 'e');
  {
    FutexLock lock(rs.mutex);
    termio.applyConfig();
  }
  chunk("\x05");
  auto m = termio.mailbox.pop();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind(), TermioMessage::Kind::write_alloc);
  EXPECT_EQ(m->writeBytes().size(), 200u);
  m->deinit();
}

TEST_F(TermioTest, CursorBlinkResetAtMostEveryHalfSecond) {
  chunk("a");
  chunk("b");
  EXPECT_EQ(blinkResets(), 1u);
  // 501 ms after the last reset the next chunk asks again; 500 ms is not enough.
  termio.last_cursor_blink_reset = platform::evloop::nowNs() - 450'000'000;
  chunk("c");
  EXPECT_EQ(blinkResets(), 0u);
  termio.last_cursor_blink_reset = platform::evloop::nowNs() - 501'000'000;
  chunk("d");
  EXPECT_EQ(blinkResets(), 1u);
}

TEST_F(TermioTest, SequencesAndCharactersSplitBetweenChunksContinue) {
  chunk("\xf0\x9f");
  chunk("\x98\x80x\x1b[");
  chunk("2;3Hy");
  FutexLock lock(rs.mutex);
  EXPECT_EQ(testing::rowText(termio.terminal.screen(), 0), "\xf0\x9f\x98\x80x");
  EXPECT_EQ(testing::rowText(termio.terminal.screen(), 1), "  y");
}

TEST_F(TermioTest, SynchronizedOutputStartsTheResetTimer) {
  chunk("\x1b[?2026h");
  auto m = termio.mailbox.pop();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind(), TermioMessage::Kind::start_synchronized_output);
  EXPECT_EQ(wakeups(), 1u);
}

TEST(PrintMessageToTerminal, LineFeedStartsTheNextRowAtTheLeftMargin) {
  Terminal t;
  Terminal::Options o;
  o.cols = 10;
  o.rows = 3;
  ASSERT_EQ(t.init(o), Terminal::InitError::none);
  EXPECT_EQ(printMessageToTerminal(t, "ab\ncd\xc3\xa9"), IoError::none);
  EXPECT_EQ(testing::screenText(t), "ab\ncd\xc3\xa9\n");
  // Invalid UTF-8 prints nothing at all.
  EXPECT_EQ(printMessageToTerminal(t, "xy\xc3("), IoError::InvalidUtf8);
  EXPECT_EQ(testing::screenText(t), "ab\ncd\xc3\xa9\n");
}

// An inspector sees every byte, one at a time, before the terminal has applied it.
TEST_F(TermioTest, InspectorSeesEachByteBeforeTheTerminal) {
  struct Seen final : OutputInspector {
    std::string bytes;
    std::vector<uint16_t> columns;
    void inspectByte(uint8_t b, const Terminal& t) override {
      bytes.push_back(static_cast<char>(b));
      columns.push_back(t.screen().cursor.x);
    }
  } seen;
  rs.inspector = &seen;
  chunk("ab\x1b[5G");
  rs.inspector = nullptr;
  chunk("c");
  EXPECT_EQ(seen.bytes, "ab\x1b[5G");
  EXPECT_EQ(seen.columns, (std::vector<uint16_t>{0, 1, 2, 2, 2, 2}));
  EXPECT_EQ(termio.terminal.screen().cursor.x, 5);
}

}  // namespace
}  // namespace corvath::termio
