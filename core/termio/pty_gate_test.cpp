#include "core/termio/pty_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/support/testing/fd_read.h"

namespace corvath::termio {
namespace {

// A pipe stands in for the pty, the test for the io thread around the gate.
class PtyGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loop.init(), 0);
    ASSERT_EQ(wakeup.init(), 0);
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    writer.setFd(fds[1]);
  }
  void TearDown() override {
    gate.close();
    writer.release();
    close(fds[0]);
    close(fds[1]);
  }
  bool write(std::string_view s) { return gate.write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
  std::string readAll() { return corvath::testing::readAvailable(fds[0]); }
  bool woken() {
    pollfd p{wakeup.fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

  platform::evloop::Loop loop;
  platform::evloop::Async wakeup;
  TermioMailbox mailbox{wakeup};
  bool exited = false;
  PtyWriter writer{loop, exited};
  PtyGate gate{mailbox};
  int fds[2] = {-1, -1};
};

TEST_F(PtyGateTest, TakesBytesOnlyWhileNothingOfTheIoThreadsCanComeFirst) {
  // Closed until the io thread opens it; opening makes the pty non-blocking.
  EXPECT_FALSE(write("a"));
  gate.open(writer, fds[1]);
  EXPECT_TRUE(fcntl(fds[1], F_GETFL) & O_NONBLOCK);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  EXPECT_TRUE(write("b"));
  EXPECT_EQ(readAll(), "b");

  // A message of any kind in the mailbox, or one the io thread took and still handles.
  TermioMessage m = TermioMessage::flag(TermioMessage::Kind::focused, true);
  mailbox.push(m, nullptr);
  EXPECT_FALSE(write("c"));
  ASSERT_TRUE(mailbox.pop());
  gate.takingMessage();
  EXPECT_FALSE(write("c"));
  gate.messageDone();
  EXPECT_TRUE(write("d"));

  // In line-feed mode a carriage return needs the io thread's translation; other bytes do not.
  gate.setLinefeedMode(true);
  EXPECT_FALSE(write("e\r"));
  EXPECT_TRUE(write("f"));
  gate.setLinefeedMode(false);
  EXPECT_TRUE(write("\r"));
  EXPECT_EQ(readAll(), "df\r");
  EXPECT_FALSE(woken());

  gate.close();
  EXPECT_FALSE(write("g"));
  EXPECT_EQ(readAll(), "");
}

TEST_F(PtyGateTest, TheRestOfAWriteThePtyRefusedWakesTheIoThread) {
  gate.open(writer, fds[1]);
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const std::string filler(static_cast<size_t>(capacity), 'f');
  ASSERT_EQ(::write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  EXPECT_TRUE(write("key"));
  EXPECT_TRUE(woken());
  EXPECT_EQ(writer.pending(), 1u);
  // Taken by the gate, so not to be queued again; the next key waits behind it.
  EXPECT_FALSE(write("next"));
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(readAll(), filler);
  writer.resume();
  ASSERT_EQ(loop.run(), 0);
  EXPECT_EQ(readAll(), "key");
}

}  // namespace
}  // namespace corvath::termio
