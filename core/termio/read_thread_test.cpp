#include "core/termio/read_thread.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/log.h"
#include "core/support/testing/eventually.h"
#include "core/termio/termio.h"
#include "core/termio/thread_util.h"
#include "core/terminal/testing/screen_text.h"

namespace corvath::termio {
namespace {

using corvath::testing::eventually;

// The read pair over a real pty with no child: the test writes on the child's side.
class ReadPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setSwitches({getenv("TEST_LOG") != nullptr, false});
    // The quit byte may find io-reader gone: an error value, as on the io thread.
    signal(SIGPIPE, SIG_IGN);
    config::TermioDerivedConfig cfg;
    ASSERT_EQ(config::TermioDerivedConfig::init(config::Config::makeDefault(), cfg), config::Error::None);
    Terminal::Options o;
    o.cols = 10;
    o.rows = 3;
    ASSERT_EQ(termio.init(o, std::move(cfg), SizeRecord{100, 60, 10, 20, 0, 0, 0, 0}),
              Terminal::InitError::none);
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    raw.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave, TCSANOW, &raw);
    int quit[2];
    ASSERT_EQ(pipe2(quit, O_CLOEXEC), 0);
    quit_write = quit[1];
    ASSERT_EQ(spawnThread(reader, readThreadMain, new ReadThreadStart{master, &termio, quit[0]}),
              IoError::none);
  }
  void TearDown() override {
    if (slave >= 0) close(slave);
    (void)!write(quit_write, "x", 1);
    pthread_join(reader, nullptr);
    close(quit_write);
    close(master);
  }
  std::string screen() {
    FutexLock lock(rs.mutex);
    return testing::screenText(termio.terminal);
  }

  RendererState rs;
  AppMailbox app{nullptr};
  const int surface = 0;
  Termio termio{rs, SurfaceMailbox{&surface, &app}};
  int master = -1, slave = -1, quit_write = -1;
  pthread_t reader{};
};

TEST_F(ReadPairTest, ASmallWriteShowsAtOnce) {
  ASSERT_EQ(write(slave, "hello", 5), 5);
  // Handed over at the first read that would block, without waiting for more.
  EXPECT_TRUE(eventually([&] { return screen() == "hello\n\n"; }));
}

TEST_F(ReadPairTest, OneMebibyteArrivesCompleteAndInOrder) {
  constexpr int kLines = 131072;  // 8 bytes each: 1 MiB
  std::string data;
  data.reserve(kLines * 8);
  char line[16];
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "%07d\n", i);
    data += line;
  }
  std::thread writer([&] {
    size_t off = 0;
    while (off < data.size()) {
      const ssize_t n = write(slave, data.data() + off, data.size() - off);
      if (n > 0) off += static_cast<size_t>(n);
      else if (errno != EINTR) break;
    }
    // The child's side hangs up: what the pty still holds is read to its end first.
    close(slave);
  });
  writer.join();
  slave = -1;
  ASSERT_TRUE(eventually([&] { return termio.reader_done.load(); }));
  FutexLock lock(rs.mutex);
  const Screen& s = termio.terminal.screen();
  ASSERT_EQ(s.pages.totalRows(), static_cast<uint64_t>(kLines) + 1);
  int bad = 0;
  for (int i = 0; i < kLines && bad < 5; ++i) {
    std::optional<Pin> p = s.pages.pin(Point{Point::screen, 0, static_cast<uint32_t>(i)});
    ASSERT_TRUE(p.has_value());
    const Page& page = p->node->data;
    const Cell* cells = page.cells(p->rowRef());
    std::string text;
    for (size_t x = 0; x < 7; ++x) text.push_back(static_cast<char>(cells[x].codepoint()));
    std::snprintf(line, sizeof line, "%07d", i);
    if (text != line) {
      ++bad;
      ADD_FAILURE() << "row " << i << ": " << text;
    }
  }
}

// A hang-up seen while waiting used to end the gatherer with the last output still in the pty.
TEST_F(ReadPairTest, OutputWrittenJustBeforeHangUpIsKept) {
  ASSERT_EQ(write(slave, "a", 1), 1);
  ASSERT_TRUE(eventually([&] { return screen() == "a\n\n"; }));
  // The gatherer now waits; the last output and the hang-up reach it together.
  ASSERT_EQ(write(slave, "end", 3), 3);
  close(slave);
  slave = -1;
  ASSERT_TRUE(eventually([&] { return termio.reader_done.load(); }));
  EXPECT_EQ(screen(), "aend\n\n");
}

TEST_F(ReadPairTest, QuitByteEndsBothThreadsWhileWaiting) {
  ASSERT_EQ(write(quit_write, "x", 1), 1);
  EXPECT_TRUE(eventually([&] { return termio.reader_done.load(); }));
}

}  // namespace
}  // namespace corvath::termio
