/*
 * Drives a live io thread against a pty whose other side the test holds, and checks the bytes that
 * arrive there, the terminal's state and the messages that reach the surface and renderer
 * mailboxes. The fixture builds the terminal and the loop, swaps the child start for a fake one
 * and spawns the thread. Tests then queue messages and observe the effects from the test thread.
 * `written` doubles as a barrier: once it returns, the message it sent has been handled. Terminal
 * state is shared with the io thread, so it is touched under the renderer state's mutex; effects
 * that come from timers are polled for instead.
 */
#include "core/termio/io_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/log.h"
#include "core/support/testing/eventually.h"
#include "core/terminal/testing/screen_text.h"

namespace corvath::termio {
namespace {

using std::chrono_literals::operator""ms;

constexpr uint16_t kCols = 20, kRows = 5;

using corvath::testing::eventually;

// Cells are 10 by 20 pixels, so 39 columns give the 390 pixels that the coalescing test reads back
// from the pty.
SizeRecord sizeFor(uint16_t cols, uint16_t rows) {
  return SizeRecord{cols * 10u, rows * 20u, 10, 20, 0, 0, 0, 0};
}

// The fake child start: a pty with no child; the test holds the other side.
int g_slave = -1;

// Runs on the io thread in place of `execStart` and fills the parts of `data` that the loop uses.
// `exec.child` stays empty and the slave is kept out of the `Pty`, so the test alone closes it.
IoError fakeStart(Termio& termio, IoThreadData& data) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = kCols;
  ws.ws_row = kRows;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return IoError::OpenptyFailed;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  // Only the master is non-blocking: a full pty must not stall the event loop. The slave still
  // blocks, so a read on `g_slave` waits for a first byte.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios raw{};
  tcgetattr(slave, &raw);
  // The default line settings would hold input back until a newline, turn "\r" into "\n" and take
  // 0x7f, the sentinel of `written`, as the erase key. Raw mode passes the bytes through
  // unchanged.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  termio.exec.pty = Pty{master, -1};
  data.master = master;
  data.writer.setFd(master);
  data.start_time_ns = platform::evloop::nowNs();
  g_slave = slave;
  return IoError::none;
}

// Leaves `data` and `g_slave` as they were, so both descriptors stay -1 and `written` cannot be
// used after it.
IoError failingStart(Termio&, IoThreadData&) { return IoError::OpenptyFailed; }

// Test bodies call `start` themselves, which lets a test choose another starter.
class IoThreadTest : public ::testing::Test {
 protected:
  void start(IoError (*starter)(Termio&, IoThreadData&) = fakeStart) {
    log::setSwitches({getenv("TEST_LOG") != nullptr, false});
    config::TermioDerivedConfig cfg;
    ASSERT_EQ(config::TermioDerivedConfig::init(config::Config::makeDefault(), cfg), config::Error::None);
    Terminal::Options o;
    o.cols = kCols;
    o.rows = kRows;
    ASSERT_EQ(termio.init(o, std::move(cfg), sizeFor(kCols, kRows)), Terminal::InitError::none);
    termio.renderer_mailbox = &renderer_mailbox;
    io.starter = starter;
    ASSERT_EQ(io.init(), 0);
    ASSERT_EQ(io.spawn(), IoError::none);
    // The starter sets `g_slave` on the io thread, so no test may use it before the state has left
    // `pending`.
    ASSERT_TRUE(eventually([&] { return io.startState() != IoThread::StartState::pending; }));
  }
  void TearDown() override {
    app.close();
    // The thread is joined before the slave closes, so the pty keeps its other side for as long as
    // the io thread may write to it.
    io.notifyStop();
    io.join();
    if (g_slave >= 0) close(g_slave);
    g_slave = -1;
  }
  // Wakes the io thread for each message. Tests that need several messages in one wake-up push
  // them directly and notify once.
  void send(TermioMessage m) {
    termio.mailbox.push(m, nullptr);
    termio.mailbox.notify();
  }
  // What the io thread writes to the pty until the sentinel byte, which is sent after `m`.
  std::string written(TermioMessage m) {
    send(m);
    // The mailbox is handled in order, so the sentinel's arrival proves that `m` is done. That
    // makes an empty result certain without waiting for a timeout. It also gives the blocking read
    // a byte to return with when `m` writes nothing.
    send(TermioMessage::write("\x7f"));
    std::string out;
    eventually([&] {
      char buf[256];
      const ssize_t n = read(g_slave, buf, sizeof buf);
      // One read may return only part of the output, so the pieces are joined until the last byte
      // is the sentinel.
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      return !out.empty() && out.back() == '\x7f';
    });
    if (!out.empty() && out.back() == '\x7f') out.pop_back();
    return out;
  }
  // `f` runs with the mutex held. It must not call `written` or wait for the io thread in another
  // way, since that thread takes the same mutex.
  template <typename F>
  void locked(F f) {
    FutexLock lock(rs.mutex);
    f(termio.terminal);
  }
  // Empties the mailbox, so a message is returned once; callers that poll must collect the results
  // themselves.
  std::vector<SurfaceMessage> surfaceMessages() {
    std::vector<SurfaceMessage> out;
    while (auto m = app.pop()) out.push_back(std::move(m->message));
    return out;
  }

  // `termio` refers to `rs`, `app` and `surface`, and `io` refers to `termio`. Declared in this
  // order, the users are destroyed before what they refer to.
  RendererState rs;
  AppMailbox app{nullptr};
  const int surface = 0;
  Termio termio{rs, SurfaceMailbox{&surface, &app}};
  RendererMailbox renderer_mailbox;
  IoThread io{termio};
};

TEST_F(IoThreadTest, MessagesWriteTheirReports) {
  start();
  using K = TermioMessage::Kind;
  struct Case {
    const char* name;
    std::optional<Mode> mode;
    TermioMessage message;
    std::string want;
  };
  // Size reports put height before width: 5 rows by 20 columns is "8;5;20", and a cell 20 high and
  // 10 wide is "6;20;10". The 300-byte write is larger than the 256-byte buffer in `written`, so
  // it takes more than one read.
  const Case cases[] = {
      {"scheme forced", std::nullopt, TermioMessage::flag(K::color_scheme_report, true), "\x1b[?997;2n"},
      {"scheme unasked", std::nullopt, TermioMessage::flag(K::color_scheme_report, false), ""},
      {"scheme mode 2031", Mode::color_scheme_reports, TermioMessage::flag(K::color_scheme_report, false), "\x1b[?997;2n"},
      {"visible forced", std::nullopt, TermioMessage::visibilityReport(true, true), "\x1b[?999;1n"},
      {"occluded mode 2033", Mode::visibility_reports, TermioMessage::visibilityReport(false, false), "\x1b[?999;2n"},
      {"visibility unasked", std::nullopt, TermioMessage::visibilityReport(true, false), ""},
      {"focus in", Mode::focus_events, TermioMessage::flag(K::focused, true), "\x1b[I"},
      {"focus out", Mode::focus_events, TermioMessage::flag(K::focused, false), "\x1b[O"},
      {"focus unasked", std::nullopt, TermioMessage::flag(K::focused, true), ""},
      {"size in cells", std::nullopt, TermioMessage::sizeReport(3), "\x1b[8;5;20t"},
      {"cell size", std::nullopt, TermioMessage::sizeReport(2), "\x1b[6;20;10t"},
      {"38 bytes inline", std::nullopt, TermioMessage::write(std::string(38, 'w')), std::string(38, 'w')},
      {"copied write", std::nullopt, TermioMessage::write(std::string(300, 'a')), std::string(300, 'a')},
  };
  for (const Case& c : cases) {
    locked([&](Terminal& t) {
      // Without this reset a mode would leak into the next case: "focus unasked" follows two cases
      // that turn focus events on.
      t.modes.current = builtin_default_modes;
      if (c.mode) t.modes.set(*c.mode, true);
    });
    EXPECT_EQ(written(c.message), c.want) << c.name;
  }
}

// Translation is chosen per write: the `string_view` overload of `queueWrite` passes false for it.
// The sentinel holds no "\r", so it comes through the mode unchanged.
TEST_F(IoThreadTest, LinefeedModeTranslatesWritesButNotReports) {
  start();
  send(TermioMessage::flag(TermioMessage::Kind::linefeed_mode, true));
  EXPECT_EQ(written(TermioMessage::write("a\rb")), "a\r\nb");
  EXPECT_EQ(written(TermioMessage::visibilityReport(true, true)), "\x1b[?999;1n");
}

// Keys taken by the gate and keys queued while it declines (the io thread busy with a message, a
// pty too full to take them) reach the program in the order typed, none lost, while the program
// reads slowly and the io thread has replies of its own to write.
TEST_F(IoThreadTest, KeysPastTheGateAndThroughTheMailboxKeepTheirOrder) {
  start();
  std::string want;
  // Belongs to the reader thread until it is joined; until then the test thread looks only at
  // `got_size`.
  std::string got;
  std::atomic<size_t> got_size{0};
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    char buf[256];
    while (reading.load()) {
      pollfd p{g_slave, POLLIN, 0};
      // The 10 ms limit lets the loop see `reading` turn false. A plain blocking read would hang
      // after the last key, and the join with it.
      if (poll(&p, 1, 10) != 1) continue;
      const ssize_t n = read(g_slave, buf, sizeof buf);
      if (n > 0) got_size.store(got.append(buf, static_cast<size_t>(n)).size());
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  size_t direct = 0;
  for (int i = 0; i < 3000; ++i) {
    // Numbered keys make a lost, doubled or swapped one visible at its position. All 3000 come to
    // 13890 bytes.
    const std::string key = std::to_string(i) + ",";
    want += key;
    // With the mode off and no force this report writes nothing, so `want` needs no entry for it.
    // It only gives the io thread work, during which the gate may decline a key.
    if (i % 97 == 0) send(TermioMessage::flag(TermioMessage::Kind::color_scheme_report, false));
    if (termio.pty_gate.write({reinterpret_cast<const uint8_t*>(key.data()), key.size()})) {
      ++direct;
    } else {
      send(TermioMessage::write(key));
    }
    if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Waits for at least the wanted size, so surplus bytes do not hold it up; the exact size is
  // compared after the join.
  const bool arrived = eventually([&] { return got_size.load() >= want.size(); }, 10000ms);
  reading.store(false);
  reader.join();
  EXPECT_TRUE(arrived);
  // The index of the first difference, or the shorter length if there is none. For equal strings
  // it is `want.size()`, and `substr` at that index is empty, not an error.
  const size_t differs = static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  EXPECT_EQ(got.size(), want.size());
  EXPECT_EQ(differs, want.size()) << "from there on: " << got.substr(differs, 40) << " against " << want.substr(differs, 40);
  // With the io thread idle between keys the gate takes them.
  EXPECT_GT(direct, 0u);
}

TEST_F(IoThreadTest, ClearScreen) {
  start();
  // Away from a prompt: the rows above the cursor go, nothing is written.
  locked([&](Terminal&) { termio.stream.nextSlice(std::string_view("one\r\ntwo\r\nthree")); });
  // The cursor is on the third row, so two rows go and "three" moves to the top.
  EXPECT_EQ(written(TermioMessage::flag(TermioMessage::Kind::clear_screen, false)), "");
  locked([](Terminal& t) { EXPECT_EQ(testing::screenText(t), "three\n\n\n\n"); });
  // At a prompt: the whole screen is erased and the shell asked to redraw.
  locked([](Terminal& t) { t.screen().cursor.semantic_content = 1; });
  EXPECT_EQ(written(TermioMessage::flag(TermioMessage::Kind::clear_screen, false)), "\x0c");
  locked([](Terminal& t) { EXPECT_EQ(testing::screenText(t), "\n\n\n\n"); });
  // On the alternate screen nothing changes and nothing is written.
  locked([&](Terminal&) { termio.stream.nextSlice(std::string_view("\x1b[?1049h\x1b[Hkeep")); });
  EXPECT_EQ(written(TermioMessage::flag(TermioMessage::Kind::clear_screen, true)), "");
  locked([](Terminal& t) { EXPECT_EQ(testing::rowText(t.screen(), 0), "keep"); });
}

TEST_F(IoThreadTest, ResizesWithin25msAreCoalescedIntoOne) {
  start();
  // Ten sizes, 30 to 39 columns, wait behind one wake-up; the last one, 39 by 8, must win.
  for (uint16_t i = 0; i < 10; ++i) termio.mailbox.push(TermioMessage::resize(sizeFor(30 + i, 8)), nullptr);
  termio.mailbox.notify();
  ASSERT_TRUE(eventually([&] {
    FutexLock lock(rs.mutex);
    return termio.terminal.cols == 39;
  }));
  // No polling is needed here: `coalesceCallback` sets the pty's size before it resizes the
  // terminal, both under the mutex.
  winsize ws{};
  ASSERT_EQ(ioctl(g_slave, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_col, 39);
  EXPECT_EQ(ws.ws_row, 8);
  EXPECT_EQ(ws.ws_xpixel, 390);
  // Longer than two 25 ms periods, so a second resize would show. It also covers the renderer
  // message, which is pushed only after the mutex is released.
  std::this_thread::sleep_for(60ms);
  size_t resizes = 0;
  while (auto m = renderer_mailbox.pop())
    if (m->kind == RendererMessage::Kind::resize) {
      ++resizes;
      EXPECT_EQ(m->size, sizeFor(39, 8));
    }
  EXPECT_EQ(resizes, 1u);
}

// The first row of the viewport, as text.
std::string viewportTop(const Terminal& t) {
  // The caller holds the mutex. The text ends at the first cell without any, and the cast to
  // `char` suits ASCII only.
  const std::optional<Pin> p = t.screen().pages.pin({Point::viewport, 0, 0});
  if (!p) return "?";
  const Page& page = p->node->data;
  const Cell* cells = page.cells(p->rowRef());
  std::string line;
  for (size_t x = 0; x < page.cols && cells[x].hasText(); ++x) line.push_back(static_cast<char>(cells[x].codepoint()));
  return line;
}

// A viewport scroll sent right after a resize was applied to the grid before the resize, which
// the coalescing timer applied later.
TEST_F(IoThreadTest, AScrollSentAfterAResizeScrollsTheResizedGrid) {
  start();
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += (i > 1 ? "\r\n" : "") + std::to_string(i);
  locked([&](Terminal&) { termio.stream.nextSlice(std::string_view(lines)); });
  // Three rows instead of five: the last three lines show; three rows up from there is line 25.
  send(TermioMessage::resize(sizeFor(kCols, 3)));
  // On the old five rows the top line would be 26, and the same scroll would reach 23 instead of
  // 25.
  EXPECT_EQ(written(TermioMessage::scrollViewport({ScrollRequest::Kind::delta, -3})), "");
  locked([](Terminal& t) {
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(viewportTop(t), "25");
  });
}

TEST_F(IoThreadTest, InBandSizeReportFollowsAResize) {
  start();
  locked([](Terminal& t) { t.modes.set(Mode::in_band_size_reports, true); });
  send(TermioMessage::resize(sizeFor(25, 6)));
  std::string out;
  ASSERT_TRUE(eventually([&] {
    char buf[64];
    const ssize_t n = read(g_slave, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    return out.find('t') != std::string::npos;
  }));
  // Rows, columns, then pixels: 6 rows of 20 are 120 high, 25 columns of 10 are 250 wide.
  EXPECT_EQ(out, "\x1b[48;6;25;120;250t");
}

TEST_F(IoThreadTest, SynchronizedOutputIsResetAfterTheLastStart) {
  start();
  locked([](Terminal& t) { t.modes.set(Mode::synchronized_output, true); });
  EXPECT_EQ(written(TermioMessage::bare(TermioMessage::Kind::start_synchronized_output)), "");
  // The message only starts the one-second timer, so the mode is still on right after it.
  locked([](Terminal& t) { EXPECT_TRUE(t.modes.get(Mode::synchronized_output)); });
  EXPECT_TRUE(eventually([&] {
    FutexLock lock(rs.mutex);
    return !termio.terminal.modes.get(Mode::synchronized_output);
  }));
}

TEST_F(IoThreadTest, SelectionScrollingEndsWithOneTickCarryingFalse) {
  start();
  send(TermioMessage::flag(TermioMessage::Kind::selection_scroll, true));
  std::vector<bool> ticks;
  auto collect = [&] {
    for (const SurfaceMessage& m : surfaceMessages())
      if (const auto* t = std::get_if<SurfaceMessage::SelectionScrollTick>(&m.payload)) ticks.push_back(t->active);
  };
  ASSERT_TRUE(eventually([&] {
    collect();
    // A second tick proves that the callback has armed its timer again.
    return ticks.size() >= 2;
  }));
  send(TermioMessage::flag(TermioMessage::Kind::selection_scroll, false));
  ASSERT_TRUE(eventually([&] {
    collect();
    return !ticks.empty() && !ticks.back();
  }));
  // Spans three 15 ms periods, in which a timer still running would add another false.
  std::this_thread::sleep_for(50ms);
  collect();
  ASSERT_FALSE(ticks.empty());
  EXPECT_FALSE(ticks.back());
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), false), 1);
}

TEST_F(IoThreadTest, EchoOffInCanonicalModeIsPasswordInputWhileFocused) {
  start();
  termios t{};
  ASSERT_EQ(tcgetattr(g_slave, &t), 0);
  // Canonical without echo is mode 1 in `checkTerminalAttributes`, the one value taken as password
  // input. The master's attributes are those set here through the slave.
  t.c_lflag |= ICANON;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(g_slave, TCSANOW, &t), 0);
  send(TermioMessage::flag(TermioMessage::Kind::focused, true));
  std::vector<bool> seen;
  auto collect = [&] {
    for (const SurfaceMessage& m : surfaceMessages())
      if (const auto* p = std::get_if<SurfaceMessage::PasswordInput>(&m.payload)) seen.push_back(p->active);
  };
  ASSERT_TRUE(eventually([&] {
    collect();
    return !seen.empty();
  }));
  EXPECT_EQ(seen, std::vector<bool>{true});
  // The surface records it, as it does with the message.
  locked([](Terminal& term) { term.flags |= Terminal::flag_password_input; });
  // Echo makes the mode 3. The second message depends on the flag set above: the check compares
  // against it and would otherwise find nothing changed.
  t.c_lflag |= ECHO;
  ASSERT_EQ(tcsetattr(g_slave, TCSANOW, &t), 0);
  ASSERT_TRUE(eventually([&] {
    collect();
    return seen.size() == 2;
  }));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(IoThreadTest, ConfigurationChangeReachesTheHandlerAndTheTerminal) {
  start();
  auto* cfg = new config::TermioDerivedConfig;
  ASSERT_EQ(config::TermioDerivedConfig::init(config::Config::makeDefault(), *cfg), config::Error::None);
  cfg->enquiry_response = "answer";
  cfg->cursor_style = config::CursorStyle::bar;
  cfg->cursor_style_blink = false;
  // The empty write shows that the change itself sends nothing, and that it is in place before the
  // state is read.
  EXPECT_EQ(written(TermioMessage::changeConfig(cfg)), "");
  locked([&](Terminal& t) {
    EXPECT_EQ(termio.handler.enquiry_response, "answer");
    EXPECT_EQ(t.default_cursor_shape, CursorShape::bar);
    EXPECT_EQ(t.screen().cursor.shape, CursorShape::bar);
    EXPECT_FALSE(t.modes.get(Mode::cursor_blinking));
  });
}

TEST_F(IoThreadTest, AfterAFailedStartMessagesAreFreedUntilTeardown) {
  start(failingStart);
  EXPECT_EQ(io.startState(), IoThread::StartState::failed);
  ASSERT_TRUE(eventually([&] {
    FutexLock lock(rs.mutex);
    // The text is longer than the 20x5 screen: its end is what shows.
    return testing::screenText(termio.terminal).find("Please free up some\npty devices and try\nagain.") != std::string::npos;
  }));
  locked([](Terminal& t) {
    EXPECT_FALSE(t.modes.get(Mode::cursor_visible));
  });
  // Under the address sanitizer, owned payloads that were not freed show as leaks.
  for (int i = 0; i < 100; ++i) {
    termio.mailbox.push(TermioMessage::write(std::string(100, 'x')), nullptr);
    termio.mailbox.push(TermioMessage::clipboardGrant(false, "text/plain"), nullptr);
  }
  termio.mailbox.notify();
  // An empty mailbox shows that the io thread still takes messages although no pty was opened.
  EXPECT_TRUE(eventually([&] { return termio.mailbox.size() == 0; }));
}

}  // namespace
}  // namespace corvath::termio
