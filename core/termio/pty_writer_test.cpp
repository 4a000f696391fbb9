#include "core/termio/pty_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/support/testing/fd_read.h"

namespace corvath::termio {
namespace {

// A pipe stands in for the pty: the writer's requests arrive as the parts the observer sees.
class PtyWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loop.init(), 0);
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    writer.setFd(fds[1]);
    writer.observer = [this](std::span<const uint8_t> b) {
      parts.push_back(b.size());
      written.append(reinterpret_cast<const char*>(b.data()), b.size());
    };
  }
  void TearDown() override {
    writer.release();
    close(fds[0]);
    close(fds[1]);
  }
  std::string readAll() { return corvath::testing::readAvailable(fds[0]); }
  // Runs the loop, reading the pipe from a timer every millisecond until nothing is pending, so
  // that the writer sees the pipe full in between; all that was read is added to got.
  void drainSlowly(std::string& got) {
    platform::evloop::Timer drain;
    ASSERT_EQ(drain.init(), 0);
    std::function<void(platform::evloop::Timer::Result, platform::evloop::Errno)> tick =
        [&](platform::evloop::Timer::Result, platform::evloop::Errno) {
          got += readAll();
          if (writer.pending() > 0) {
            ASSERT_EQ(drain.runAfter(loop, 1000000, tick), 0);
          }
        };
    ASSERT_EQ(drain.runAfter(loop, 1000000, tick), 0);
    ASSERT_EQ(loop.run(), 0);
    got += readAll();
  }
  IoError queue(std::string_view s, bool translate) {
    return writer.queue({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, translate);
  }

  platform::evloop::Loop loop;
  bool exited = false;
  PtyWriter writer{loop, exited};
  int fds[2] = {-1, -1};
  std::vector<size_t> parts;
  std::string written;
};

TEST_F(PtyWriterTest, Chunks) {
  struct Case {
    std::string input;
    bool translate;
    std::vector<size_t> parts;
    std::string output;
  };
  const std::string crs(64, '\r');
  std::string pairs;
  for (int i = 0; i < 64; ++i) pairs += "\r\n";
  const Case cases[] = {
      {std::string(200, 'a'), false, {64, 64, 64, 8}, std::string(200, 'a')},
      {crs, true, {64, 64}, pairs},
      {std::string(62, 'b') + "\r", true, {64}, std::string(62, 'b') + "\r\n"},
      // A carriage return never leaves its line feed for the next request.
      {std::string(63, 'c') + "\r", true, {63, 2}, std::string(63, 'c') + "\r\n"},
      // Raw input keeps a carriage return as it is.
      {"ls\r", false, {3}, "ls\r"},
      {"", false, {}, ""},
  };
  for (const Case& c : cases) {
    parts.clear();
    written.clear();
    ASSERT_EQ(queue(c.input, c.translate), IoError::none);
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(parts, c.parts) << c.input.size();
    EXPECT_EQ(readAll(), c.output);
    EXPECT_EQ(writer.pending(), 0u);
  }
}

TEST_F(PtyWriterTest, AFullPtyIsWaitedOnAndOrderKept) {
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  // Fill the pipe but for 10 bytes: no request fits until the reader makes room.
  const std::string filler(static_cast<size_t>(capacity) - 10, 'f');
  ASSERT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  ASSERT_EQ(queue(std::string(64, 'x') + std::string(64, 'y'), false), IoError::none);
  std::string got;
  drainSlowly(got);
  EXPECT_EQ(got, filler + std::string(64, 'x') + std::string(64, 'y'));
  EXPECT_EQ(written, std::string(64, 'x') + std::string(64, 'y'));
}

// A program that floods queries and never reads its input grew the queue without bound, and the
// cap counted requests while each small reply took far more memory than its bytes.
TEST_F(PtyWriterTest, QueueIsCappedInBytesAndRefusesAWriteWhole) {
  PtyWriter capped(loop, exited, 100);
  capped.setFd(fds[1]);
  const std::string reply = "\x1b[24;80R";  // 10 bytes, one request
  size_t accepted = 0;
  while (capped.queue({reinterpret_cast<const uint8_t*>(reply.data()), reply.size()}, false) == IoError::none)
    ++accepted;
  EXPECT_TRUE(capped.full());
  EXPECT_EQ(accepted, 100u / (reply.size() + 1));
  EXPECT_EQ(capped.heldBytes(), accepted * (reply.size() + 1));
  // A write that does not fit is refused whole: nothing of it is queued.
  const size_t held = capped.heldBytes();
  EXPECT_EQ(capped.queue({reinterpret_cast<const uint8_t*>("x"), 1}, false), IoError::OutOfMemory);
  EXPECT_EQ(capped.heldBytes(), held);
  // What was queued is written in order once the loop runs.
  capped.observer = [this](std::span<const uint8_t> b) { written.append(reinterpret_cast<const char*>(b.data()), b.size()); };
  ASSERT_EQ(loop.run(), 0);
  std::string expected;
  for (size_t i = 0; i < accepted; ++i) expected += reply;
  EXPECT_EQ(readAll(), expected);
  EXPECT_EQ(capped.heldBytes(), 0u);
  capped.release();
}

TEST_F(PtyWriterTest, WriteNowWritesAtOnceOnlyWithNothingAhead) {
  writer.observer = nullptr;
  auto now = [this](std::string_view s) {
    return writer.writeNow({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  };
  EXPECT_EQ(now("ab"), PtyWriter::Now::written);
  EXPECT_EQ(readAll(), "ab");
  EXPECT_EQ(writer.pending(), 0u);
  EXPECT_EQ(loop.active(), 0u);
  // Queued bytes not yet written come first: the later key waits its turn behind them.
  ASSERT_EQ(queue("cd", false), IoError::none);
  EXPECT_EQ(now("e"), PtyWriter::Now::declined);
  ASSERT_EQ(loop.run(), 0);
  EXPECT_EQ(readAll(), "cd");
  // Bytes the cap would refuse, and any while an observer watches, keep to the io thread.
  PtyWriter capped(loop, exited, 10);
  capped.setFd(fds[1]);
  EXPECT_EQ(capped.writeNow({reinterpret_cast<const uint8_t*>("0123456789"), 10}), PtyWriter::Now::declined);
  EXPECT_EQ(capped.writeNow({reinterpret_cast<const uint8_t*>("012"), 3}), PtyWriter::Now::written);
  writer.observer = [](std::span<const uint8_t>) {};
  EXPECT_EQ(now("f"), PtyWriter::Now::declined);
  EXPECT_EQ(readAll(), "012");
}

// The pty takes only part of a key: the rest goes before anything written after it, and nothing of
// it is lost while the reader is slow.
TEST_F(PtyWriterTest, WriteNowOnAFullPtyQueuesTheRestAheadOfLaterWrites) {
  writer.observer = nullptr;
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const std::string filler(static_cast<size_t>(capacity) - 10, 'f');
  ASSERT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  // Longer than the pipe's atomic writes, so that the pipe may take a part of it.
  std::string key;
  for (int i = 0; i < 1000; ++i) key += std::to_string(i) + ",";
  ASSERT_EQ(writer.writeNow({reinterpret_cast<const uint8_t*>(key.data()), key.size()}), PtyWriter::Now::queued);
  EXPECT_GT(writer.pending(), 0u);
  EXPECT_LE(writer.heldBytes(), key.size() + (key.size() + 63) / 64);
  ASSERT_EQ(queue("later", false), IoError::none);
  EXPECT_EQ(writer.writeNow({reinterpret_cast<const uint8_t*>("no"), 2}), PtyWriter::Now::declined);
  writer.resume();
  std::string got;
  drainSlowly(got);
  EXPECT_EQ(got, filler + key + "later");
  // Once the queue is empty again the next key goes at once.
  EXPECT_EQ(writer.writeNow({reinterpret_cast<const uint8_t*>("z"), 1}), PtyWriter::Now::written);
  EXPECT_EQ(readAll(), "z");
}

TEST_F(PtyWriterTest, NothingIsWrittenAfterTheChildExited) {
  exited = true;
  EXPECT_EQ(queue("key", false), IoError::none);
  EXPECT_EQ(writer.pending(), 0u);
  EXPECT_EQ(loop.active(), 0u);
}

TEST_F(PtyWriterTest, WriteErrorDropsTheRequestAndGoesOn) {
  close(fds[0]);
  fds[0] = open("/dev/null", O_RDONLY);
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(queue(std::string(100, 'z'), false), IoError::none);
  ASSERT_EQ(loop.run(), 0);
  EXPECT_EQ(writer.pending(), 0u);
  EXPECT_TRUE(parts.empty());
}

}  // namespace
}  // namespace corvath::termio
