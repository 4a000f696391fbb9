#include "helper/session/pane_reader.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// A raw pty whose program side the test writes, as a pane's program would.
class PaneReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios tio;
    ASSERT_EQ(tcgetattr(slave_, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &tio), 0);
  }
  void TearDown() override {
    if (reader_ != nullptr)
      pane_reader_stop(reader_);
    if (slave_ != -1)
      close(slave_);
    close(master_);
  }

  void start(bool run = true) {
    reader_ = pane_reader_start(master_);
    ASSERT_NE(reader_, nullptr) << strerror(errno);
    if (run)
      pane_reader_run(reader_);
  }

  // What the pty holds now, read directly as the server loop does while the thread is parked.
  std::string readPty() {
    usleep(50000);  // for the kernel to move the program's writes to the pty's input
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    return n > 0 ? std::string(buf, (size_t)n) : "";
  }

  bool pipeHasData() {
    struct pollfd pfd = {pane_reader_fd(reader_), POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
  }

  // A thread that parked while the test was slow to write is let run again, as the server loop
  // would read the pty itself.
  void keepRunning() {
    if (pane_reader_take_parked(reader_))
      pane_reader_run(reader_);
  }

  // Reads the pipe until it has given want bytes or its end; waits up to 10 s per block.
  std::string take(size_t want, bool *ended = nullptr) {
    std::string got;
    char buf[65536];
    while (got.size() < want) {
      struct pollfd pfd = {pane_reader_fd(reader_), POLLIN, 0};
      int waited = 0;
      while (poll(&pfd, 1, 10) == 0 && waited++ < 1000)
        keepRunning();
      if (pfd.revents == 0)
        break;
      ssize_t n = read(pane_reader_fd(reader_), buf, sizeof buf);
      if (n < 0 && errno == EAGAIN)
        continue;
      if (n <= 0) {
        if (ended != nullptr)
          *ended = n == 0;
        break;
      }
      got.append(buf, (size_t)n);
    }
    return got;
  }

  // Writes all of data to the program side, reading the pipe meanwhile so that neither waits.
  std::string pass(const std::string &data) {
    int flags = fcntl(slave_, F_GETFL);
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    std::string got;
    size_t off = 0;
    char buf[65536];
    while (got.size() < data.size()) {
      if (off < data.size()) {
        ssize_t n = write(slave_, data.data() + off, data.size() - off);
        if (n > 0)
          off += (size_t)n;
      }
      keepRunning();
      struct pollfd pfd = {pane_reader_fd(reader_), POLLIN, 0};
      int ready = poll(&pfd, 1, off < data.size() ? 1 : 10000);
      if (ready < 0 || (ready == 0 && off == data.size()))
        break;
      ssize_t n = read(pane_reader_fd(reader_), buf, sizeof buf);
      if (n > 0)
        got.append(buf, (size_t)n);
      else if (n == 0 || errno != EAGAIN)
        break;
    }
    fcntl(slave_, F_SETFL, flags);
    return got;
  }

  std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
      s[i] = (char)(' ' + (i * 7 + i / 4093) % 95);
    return s;
  }

  int master_ = -1;
  int slave_ = -1;
  struct pane_reader *reader_ = nullptr;
};

TEST_F(PaneReaderTest, PassesAFloodWholeAndInOrder) {
  start();
  std::string data = pattern(3 * 1024 * 1024 + 17);
  std::string got = pass(data);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST_F(PaneReaderTest, EndsAfterTheLastOutputWhenTheProgramSideCloses) {
  start();
  std::string data = pattern(40000);
  ASSERT_EQ(write(slave_, data.data(), 4000), 4000);
  // What the program wrote before it went is all passed on before the pipe's end of file.
  bool ended = false;
  std::string got = take(4000);
  ASSERT_EQ(write(slave_, data.data() + 4000, 3000), 3000);
  close(slave_);
  slave_ = -1;
  got += take(SIZE_MAX, &ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ(got, data.substr(0, 7000));
  EXPECT_TRUE(pane_reader_drained(reader_));
}

TEST_F(PaneReaderTest, DrainedOnlyOnceNothingIsOnItsWay) {
  start(false);
  EXPECT_TRUE(pane_reader_drained(reader_));
  pane_reader_run(reader_);
  ASSERT_EQ(write(slave_, "abc", 3), 3);
  // The bytes are on their way until read. (Just after the write they may still be in the
  // kernel's queue before the pty's input, where nothing can count them.)
  struct pollfd pfd = {pane_reader_fd(reader_), POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 10000), 1);
  EXPECT_FALSE(pane_reader_drained(reader_));
  EXPECT_EQ(take(3), "abc");
  // A running thread may be in a read that finds nothing, which cannot be told from one that
  // finds something: drained is certain once the thread has parked.
  struct pollfd parked = {pane_reader_parked_fd(reader_), POLLIN, 0};
  ASSERT_EQ(poll(&parked, 1, 10000), 1);
  EXPECT_TRUE(pane_reader_drained(reader_));
}

// A reader that kept reading a pty nobody took output from would hold a flood without bound.
TEST_F(PaneReaderTest, StopsTakingOutputWhileThePipeIsNotRead) {
  // Made before the thread runs: making it takes longer than the thread waits on an empty pty
  // before it parks, and a parked thread leaves only the pty to fill.
  std::string data = pattern(64 * 1024 * 1024);
  start();
  int flags = fcntl(slave_, F_GETFL);
  ASSERT_EQ(fcntl(slave_, F_SETFL, flags | O_NONBLOCK), 0);
  size_t written = 0;
  // Writes until the program would wait: the pipe, the thread and the pty are all full. A second
  // without progress means full, however long the thread is kept off a busy machine's processors.
  for (int idle = 0; written < data.size() && idle < 1000;) {
    ssize_t n = write(slave_, data.data() + written, std::min<size_t>(65536, data.size() - written));
    if (n > 0) {
      written += (size_t)n;
      idle = 0;
    } else {
      ASSERT_EQ(errno, EAGAIN);
      keepRunning();
      idle++;
      usleep(1000);
    }
  }
  EXPECT_LT(written, (size_t)8 * 1024 * 1024);
  // But enough for the program to go on writing while the loop parses a block. The pipe's
  // 256 KiB are pages, and a write lands in a page already begun only when all of it fits there,
  // so a pipe filled by writes of every size holds somewhat less; a 64 KiB pipe held under 96 KiB.
  EXPECT_GT(written, (size_t)192 * 1024);
  EXPECT_FALSE(pane_reader_drained(reader_));
  ASSERT_EQ(fcntl(slave_, F_SETFL, flags), 0);
  // Nothing held back is lost once the pipe is read again.
  std::string got = take(written);
  EXPECT_EQ(got.size(), written);
  EXPECT_TRUE(got == data.substr(0, written));
}

TEST_F(PaneReaderTest, StopsWhileWaitingOnAFullPipe) {
  start();
  int flags = fcntl(slave_, F_GETFL);
  ASSERT_EQ(fcntl(slave_, F_SETFL, flags | O_NONBLOCK), 0);
  std::string data = pattern(1024 * 1024);
  size_t written = 0;
  for (int idle = 0; idle < 100;) {
    ssize_t n = write(slave_, data.data(), data.size());
    if (n > 0)
      written += (size_t)n, idle = 0;
    else
      idle++, usleep(1000);
  }
  ASSERT_GT(written, 0u);
  pane_reader_stop(reader_);  // returns although the thread waits for room in the pipe
  reader_ = nullptr;
}

// A signal the server waits for (a child's end) delivered to the reader thread would not wake
// the server's loop.
TEST_F(PaneReaderTest, ThreadBlocksEverySignal) {
  std::string before;
  {
    DIR *d = opendir("/proc/self/task");
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d))
      before += std::string(e->d_name) + "/";
    closedir(d);
  }
  start();
  std::string tid;
  DIR *d = opendir("/proc/self/task");
  ASSERT_NE(d, nullptr);
  while (struct dirent *e = readdir(d)) {
    if (before.find(std::string(e->d_name) + "/") == std::string::npos)
      tid = e->d_name;
  }
  closedir(d);
  ASSERT_FALSE(tid.empty());
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  unsigned long long blocked = 0;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0)
      blocked = std::stoull(line.substr(7), nullptr, 16);
  }
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGWINCH, SIGPIPE, SIGQUIT})
    EXPECT_TRUE(blocked & (1ULL << (sig - 1))) << strsignal(sig);
}

} // namespace
