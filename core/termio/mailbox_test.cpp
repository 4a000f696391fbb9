/*
 * Checks the queue, the messages and the mailboxes built on them, mostly at their limits: a full
 * queue, a closed one, a failed wake-up, padding larger than the screen. The waiting tests run a
 * producer on a second thread and let the test's own thread play the receiver; they hold because a
 * push into a full queue cannot return before a pop or a close. Lost messages are checked through
 * the log text, which the fixture reads back from a pipe.
 */
#include "core/termio/mailbox.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/support/log.h"
#include "core/support/testing/eventually.h"

namespace corvath::termio {
namespace {

using std::chrono_literals::operator""ms;

using corvath::testing::eventually;

TEST(BlockingQueue, KeepsOrderAndRefusesAnInstantPushWhenFull) {
  BlockingQueue<int, 4> q;
  for (int i = 1; i <= 4; ++i) {
    int v = i;
    // A push returns the new queue length, so these four return 1, 2, 3 and 4; 0 is left to mean
    // refused.
    EXPECT_EQ(q.push(v, Timeout::instant()), static_cast<size_t>(i));
  }
  int extra = 5;
  EXPECT_EQ(q.push(extra, Timeout::instant()), 0u);
  // Nobody pops, so the bounded wait runs out and ends in the same 0 as the instant push.
  EXPECT_EQ(q.push(extra, Timeout::bounded(1'000'000)), 0u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(q.pop(), i);
  EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(BlockingQueue, WaitingPushIsQueuedOnceAPopMakesRoom) {
  BlockingQueue<int, 2> q;
  int a = 1, b = 2;
  q.push(a, Timeout::instant());
  q.push(b, Timeout::instant());
  // 99 is a length a queue of two can never return, so it marks a push that has not come back.
  std::atomic<size_t> result{99};
  std::thread producer([&] {
    int c = 3;
    result = q.push(c, Timeout::forever());
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result.load(), 99u);  // still waiting
  EXPECT_EQ(q.pop(), 1);
  producer.join();
  // The pop took the length from 2 to 1 and the waiting push brought it back to 2.
  EXPECT_EQ(result.load(), 2u);
  EXPECT_EQ(q.pop(), 2);
  EXPECT_EQ(q.pop(), 3);
}

// A receiver that stops for good must not leave a producer waiting on it forever.
TEST(BlockingQueue, ClosingWakesWaitersAndRefusesLaterPushes) {
  BlockingQueue<int, 1> q;
  int a = 1;
  q.push(a, Timeout::instant());
  std::atomic<size_t> result{99};
  std::thread producer([&] {
    int c = 3;
    result = q.push(c, Timeout::forever());
  });
  std::this_thread::sleep_for(20ms);
  q.close();
  producer.join();
  EXPECT_EQ(result.load(), 0u);
  int d = 4;
  // A closed queue refuses even an unbounded push at once; if it waited, the test would hang here.
  EXPECT_EQ(q.push(d, Timeout::forever()), 0u);
  EXPECT_EQ(q.pop(), 1);  // what was queued can still be taken and freed
}

TEST(TermioMessage, WritesTravelInlineUpTo38Bytes) {
  // With 38 bytes inline, 2 of the 40 are left for everything else the message holds.
  EXPECT_EQ(sizeof(TermioMessage), 40u);
  const std::string small(38, 's');
  TermioMessage m = TermioMessage::write(small);
  EXPECT_EQ(m.kind(), TermioMessage::Kind::write_small);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.writeBytes().data()), m.writeBytes().size()), small);
  // One byte over the inline limit makes the message own a separate copy, which has to be given
  // back through `deinit`; afterwards `writeBytes` is empty.
  const std::string big(39, 'b');
  TermioMessage a = TermioMessage::write(big);
  EXPECT_EQ(a.kind(), TermioMessage::Kind::write_alloc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.writeBytes().data()), a.writeBytes().size()), big);
  a.deinit();
  EXPECT_TRUE(a.writeBytes().empty());
  // A secret never sits in the ring itself, however short: its copy is the one that is wiped.
  TermioMessage pw = TermioMessage::writeSecret("pw");
  EXPECT_EQ(pw.kind(), TermioMessage::Kind::write_alloc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pw.writeBytes().data()), pw.writeBytes().size()), "pw");
  pw.deinit();
  EXPECT_TRUE(pw.writeBytes().empty());
  TermioMessage g = TermioMessage::clipboardGrant(true, "text/plain");
  EXPECT_EQ(g.kind(), TermioMessage::Kind::clipboard_grant_write);
  EXPECT_EQ(g.grantName(), "text/plain");
  g.deinit();
  SizeRecord s{800, 480, 10, 20, 0, 0, 0, 0};
  EXPECT_EQ(TermioMessage::resize(s).size(), s);
}

TEST(SizeRecord, GridFromPixelsAndPadding) {
  // 805 / 10 is 80 with 5 pixels left over, and 490 / 20 is 24 with 10 left over: partial cells
  // are not counted.
  EXPECT_EQ((SizeRecord{805, 490, 10, 20, 0, 0, 0, 0}.columns()), 80);
  EXPECT_EQ((SizeRecord{805, 490, 10, 20, 0, 0, 0, 0}.rows()), 24);
  // Padding larger than the screen leaves one cell.
  const SizeRecord padded{100, 100, 10, 20, 80, 80, 80, 80};
  // The two paddings add up to 160 of 100 pixels. The usable width stops at 0 instead of wrapping
  // round as an unsigned subtraction would, and the grid still keeps one cell each way.
  EXPECT_EQ(padded.columns(), 1);
  EXPECT_EQ(padded.rows(), 1);
  EXPECT_EQ(padded.usableWidth(), 0u);
}

// Gives each test a working wake-up signal and sends the log into a pipe, so that a dropped
// message can be recognised by its warning.
class TermioMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(wakeup.init(), 0);
    log::setSwitches({true, false});
    ASSERT_EQ(pipe(logpipe), 0);
    log::setStderrFd(logpipe[1]);
  }
  void TearDown() override {
    // The log goes back to descriptor 2 before the pipe is closed, or later lines would be written
    // to a closed descriptor.
    log::setStderrFd(2);
    log::setSwitches({false, false});
    close(logpipe[0]);
    close(logpipe[1]);
  }
  std::string logged() {
    std::string out;
    char buf[4096];
    // The pipe's write end stays open, so a blocking read would wait for ever once the pipe is
    // drained; non-blocking, it returns -1 and the loop ends.
    fcntl(logpipe[0], F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(logpipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // Takes all 64 slots of an empty mailbox with instant pushes, none of which wakes the io thread,
  // so a wake-up seen later comes from the test's own push. The one-byte writes travel inline, and
  // those left in the queue at the end of a test own no memory.
  void fill(TermioMailbox& mb) {
    for (size_t i = 0; i < 64; ++i) mb.push(TermioMessage::write("k"), nullptr);
  }

  platform::evloop::Async wakeup;
  int logpipe[2] = {-1, -1};
};

TEST_F(TermioMailboxTest, The65thPushWakesTheReceiverAndWaitsWithTheMutexReleased) {
  TermioMailbox mb(wakeup);
  fill(mb);
  FutexMutex terminal;
  std::atomic<bool> queued{false};
  std::thread producer([&] {
    terminal.lock();
    mb.push(TermioMessage::write(std::string(100, 'x')), &terminal);
    queued = true;
    terminal.unlock();  // taken again by the push
  });
  // The io thread's side: woken, it can take the terminal mutex while the producer waits.
  platform::evloop::Loop loop;
  ASSERT_EQ(loop.init(), 0);
  bool woken = false;
  ASSERT_EQ(wakeup.wait(loop, [&](platform::evloop::Errno) { woken = true; }), 0);
  // Returns after the producer's push found the queue full and signalled, which it does before it
  // releases the mutex.
  ASSERT_EQ(loop.run(), 0);
  EXPECT_TRUE(woken);
  // The producer held the mutex when it entered the push, so this lock succeeds only once the push
  // has let go of it to wait.
  terminal.lock();
  terminal.unlock();
  EXPECT_FALSE(queued.load());
  auto first = mb.pop();
  ASSERT_TRUE(first.has_value());
  producer.join();
  EXPECT_TRUE(queued.load());
  size_t n = 0;
  while (auto m = mb.pop()) {
    ++n;
    m->deinit();
  }
  // 64 filled, one popped, and the waiting message added: 64 again.
  EXPECT_EQ(n, 64u);
}

TEST_F(TermioMailboxTest, FailedWakeUpFreesTheMessageAndWarns) {
  platform::evloop::Async dead;  // never initialised: notifying fails
  TermioMailbox mb(dead);
  fill(mb);
  // Under the address sanitizer, a copy that is not freed here shows as a leak.
  mb.push(TermioMessage::write(std::string(100, 'x')), nullptr);
  EXPECT_NE(logged().find("failed to wake up writer, data will be dropped err="), std::string::npos);
  // Still the 64 from `fill`: the failed push neither waited nor displaced anything.
  EXPECT_EQ(mb.size(), 64u);
}

TEST_F(TermioMailboxTest, AClosedMailboxFreesWhatIsPushed) {
  TermioMailbox mb(wakeup);
  mb.close();
  mb.push(TermioMessage::write(std::string(100, 'x')), nullptr);
  EXPECT_EQ(mb.size(), 0u);
  // The code passes just `MailboxClosed`; the `error.` in front of it is added when `log::Err` is
  // written.
  EXPECT_NE(logged().find("failed to wake up writer, data will be dropped err=error.MailboxClosed"),
            std::string::npos);
}

TEST(AppMailbox, WakeUpCallbackRunsEvenWhenFull) {
  int wakeups = 0;
  AppMailbox app([&] { ++wakeups; });
  const int surface = 0;
  for (int i = 0; i < 64; ++i) {
    SurfaceMessage m;
    m.payload = SurfaceMessage::RingBell{};
    ASSERT_EQ(app.push(&surface, m, Timeout::instant()), static_cast<size_t>(i + 1));
  }
  SurfaceMessage m;
  m.payload = SurfaceMessage::PwdChange{"/tmp"};
  EXPECT_EQ(app.push(&surface, m, Timeout::instant()), 0u);
  // 64 queued pushes and the refused one each ran the callback.
  EXPECT_EQ(wakeups, 65);
  // The caller keeps a message that was not queued.
  EXPECT_EQ(std::get<SurfaceMessage::PwdChange>(m.payload).path, "/tmp");
  auto first = app.pop();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->surface, &surface);
  EXPECT_EQ(first->kind, AppMessage::Kind::surface_message);
}

TEST(SurfaceMailbox, FullMailboxReleasesTheTerminalMutexWhileWaiting) {
  // A null callback makes an empty `std::function`, which `AppMailbox::push` tests before calling.
  AppMailbox app(nullptr);
  const int surface = 0;
  SurfaceMailbox target{&surface, &app};
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(target.pushInstant(SurfaceMessage{SurfaceMessage::RingBell{}}));
  EXPECT_FALSE(target.pushInstant(SurfaceMessage{SurfaceMessage::RingBell{}}));
  FutexMutex terminal;
  std::atomic<bool> done{false};
  std::atomic<bool> holding{false};
  std::thread producer([&] {
    terminal.lock();
    // Raised with the mutex already held, so once the test has seen it, its own `lock` can succeed
    // only after the push has released the mutex to wait.
    holding = true;
    EXPECT_TRUE(target.push(SurfaceMessage{SurfaceMessage::PasswordInput{true}}, &terminal));
    done = true;
    terminal.unlock();
  });
  // The main thread can take the mutex while the producer waits, then makes room.
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  terminal.lock();
  // No pop has happened yet, so the queue is still full and the push cannot have returned.
  EXPECT_FALSE(done.load());
  terminal.unlock();
  (void)app.pop();
  producer.join();
  EXPECT_TRUE(done.load());
}

// Fault: a callback under the terminal mutex came back in and waited for it for ever, silently.
TEST(FutexMutexDeathTest, AThreadAskingAgainForTheMutexItHoldsEndsSayingSo) {
  // The threadsafe style runs the death test in a freshly started copy of the test program, not in
  // a bare fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FutexMutex m;
  EXPECT_DEATH(
      {
        m.lock();
        m.lock();
      },
      ::testing::HasSubstr("asked again for the terminal mutex it holds"));
}

TEST(SurfaceMessageFormat, FieldsInRecordOrder) {
  struct Case {
    SurfaceMessage m;
    std::string want;
  };
  SurfaceMessage::SetTitle title;
  // Ten bytes without the terminator: a, space, quote, b, quote, space, backslash, space, escape,
  // bell. In the record the quotes and the backslash gain a backslash, escape becomes `\e` and
  // bell `\x07`.
  std::memcpy(title.title.data(), "a \"b\" \\ \x1b\x07", 10);
  SurfaceMessage::ColorChange color;
  color.target = SurfaceMessage::ColorChange::Target::palette;
  color.index = 3;
  color.r = 0x10;
  color.g = 0x20;
  color.b = 0x30;
  // A value that was left unset is written as `none`, as for the stop command, while a message
  // without fields is its name alone.
  const Case cases[] = {
      {{color}, "color_change palette 3 #102030"},
      {{title}, "set_title \"a \\\"b\\\" \\\\ \\e\\x07\""},
      {{SurfaceMessage::PasswordInput{true}}, "password_input true"},
      {{SurfaceMessage::ChildExited{256, 1500}}, "child_exited 256 1500"},
      {{SurfaceMessage::StopCommand{}}, "stop_command none"},
      {{SurfaceMessage::ProgressReport{SurfaceMessage::ProgressReport::State::set, 40}}, "progress_report set 40"},
      {{SurfaceMessage::RingBell{}}, "ring_bell"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatSurfaceMessage(c.m), c.want);
}

}  // namespace
}  // namespace corvath::termio
