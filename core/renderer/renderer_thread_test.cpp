#include "core/renderer/renderer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/font/shared_grid_set.h"
#include "core/font/testing/grid_fixture.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

#define CSI "\x1b["

// Records every frame the thread hands over, for tests waiting on the thread.
class ThreadRecordingBackend : public FrameBackend {
 public:
  struct Frame {
    bool cursor_below = false, cursor_above = false;
    float cell_width = 0;
  };
  uint32_t maxTextureSize() const override { return 4096; }
  void frameInputs(const FrameInputs& in) override {
    std::lock_guard<std::mutex> g(mu_);
    frames_.push_back({!in.cells.lists.front().empty(), !in.cells.lists.back().empty(), in.uniforms.cell_size[0]});
    cv_.notify_all();
  }
  void drawFrame(bool) override {
    std::lock_guard<std::mutex> g(mu_);
    ++draws_;
    cv_.notify_all();
  }
  void releaseFrames() override {
    std::lock_guard<std::mutex> g(mu_);
    ++releases_;
    cv_.notify_all();
  }
  // Waits (up to 20 s) until `done` holds for the frames so far.
  bool waitFor(const std::function<bool(const std::vector<Frame>&, int draws, int releases)>& done) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::seconds(20), [&] { return done(frames_, draws_, releases_); });
  }
  int draws() {
    std::lock_guard<std::mutex> g(mu_);
    return draws_;
  }
  int updates() {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(frames_.size());
  }
  bool customShadersAnimate(bool) override { return shaders_animate.load(); }
  std::atomic<bool> shaders_animate{false};
  bool framePresentPending() override { return present_pending.load(); }
  std::atomic<bool> present_pending{false};
  void setFocused(bool focused) override {
    std::lock_guard<std::mutex> g(mu_);
    focus_changes_.push_back(focused);
    cv_.notify_all();
  }
  void setVisible(bool visible) override {
    std::lock_guard<std::mutex> g(mu_);
    visibility_changes_.push_back(visible);
    cv_.notify_all();
  }
  // Wait (up to 20 s) until the focus or visibility changes handed to the back end are `want`.
  bool waitForFocusChanges(const std::vector<bool>& want) { return waitForChanges(focus_changes_, want); }
  bool waitForVisibilityChanges(const std::vector<bool>& want) { return waitForChanges(visibility_changes_, want); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  bool waitForChanges(const std::vector<bool>& have, const std::vector<bool>& want) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::seconds(20), [&] { return have == want; });
  }

  std::vector<bool> focus_changes_, visibility_changes_;
  int draws_ = 0, releases_ = 0;
};

struct ThreadHarness {
  explicit ThreadHarness(bool compression = false, uint16_t rows = 3) {
    Terminal::Options o;
    o.cols = 20;
    o.rows = rows;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    shared.lock = &lock;
    shared.terminal = &terminal;
    EXPECT_EQ(grids.ref(font::testing::familyConfig("DejaVu Sans Mono"), {13, 72, 72}, key, grid), font::Error::None);
    renderer = std::make_unique<Renderer>(*grid, RendererConfig{}, backend);
    thread = std::make_unique<RendererThread>(*renderer, shared, mailbox, backend, compression);
    EXPECT_EQ(thread->init(), 0);
  }
  ~ThreadHarness() {
    if (thread) thread->stop();
    thread.reset();
    renderer.reset();
    if (key) grids.deref(*key);
  }
  // Feeds output under the terminal mutex, as the io thread does, and wakes the renderer.
  void feed(std::string_view bytes) {
    lock.mutex.lock();
    stream.nextSlice(bytes);
    lock.mutex.unlock();
    (void)thread->wakeup().notify();
  }
  void send(termio::RendererMessage::Kind kind, bool flag = false) {
    termio::RendererMessage m;
    m.kind = kind;
    m.flag = flag;
    thread->send(m);
  }

  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  termio::RendererState lock;
  SharedRenderState shared;
  font::SharedGridSet grids;
  const font::SharedGridSet::Key* key = nullptr;
  font::SharedGrid* grid = nullptr;
  ThreadRecordingBackend backend;
  termio::RendererMailbox mailbox;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<RendererThread> thread;
};

TEST(RendererThread, FirstFrameAtOnceAndVisibility) {
  ThreadHarness h;
  ASSERT_EQ(h.thread->start(), 0);
  ASSERT_TRUE(h.backend.waitFor([](auto& f, int draws, int) { return !f.empty() && draws >= 1; }));

  h.send(termio::RendererMessage::Kind::visible, false);
  ASSERT_TRUE(h.backend.waitFor([](auto&, int, int releases) { return releases >= 1; }));
  const int draws = h.backend.draws();
  h.feed("hidden");
  // A focus round trip is handled after the output: once it is, the hidden view drew nothing.
  h.send(termio::RendererMessage::Kind::focus, false);
  h.send(termio::RendererMessage::Kind::visible, true);
  ASSERT_TRUE(h.backend.waitFor([&](auto&, int d, int) { return d > draws; }));
  // Visible again: built and drawn at once, the unfocused view with a hollow cursor over the text.
  ASSERT_TRUE(h.backend.waitFor([](auto& f, int, int) { return f.back().cursor_above && !f.back().cursor_below; }));
}

// Output wakes the thread far more often than the display refreshes: it builds and draws at most
// one frame a refresh, and the output after the last frame still gets one.
TEST(RendererThread, FloodOfOutputDrawsAFrameARefresh) {
  ThreadHarness h;
  ASSERT_EQ(h.thread->start(), 0);
  ASSERT_TRUE(h.backend.waitFor([](auto& f, int draws, int) { return !f.empty() && draws >= 1; }));
  const int before = h.backend.draws();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    h.feed("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(h.backend.draws() - before, elapsed / RendererThread::kFrameIntervalNs + 2);
  const int updates = h.backend.updates();
  h.feed("y");
  EXPECT_TRUE(h.backend.waitFor([&](auto& f, int, int) { return static_cast<int>(f.size()) > updates; }));
}

// The focus message stopped at the renderer: the draw side kept treating the view as focused.
TEST(RendererThread, FocusAndVisibilityChangesReachTheBackEnd) {
  ThreadHarness h;
  ASSERT_EQ(h.thread->start(), 0);
  h.send(termio::RendererMessage::Kind::focus, false);
  // Repeating the current focus changes nothing.
  h.send(termio::RendererMessage::Kind::focus, false);
  h.send(termio::RendererMessage::Kind::focus, true);
  EXPECT_TRUE(h.backend.waitForFocusChanges({false, true}));
  h.send(termio::RendererMessage::Kind::focus, false);
  EXPECT_TRUE(h.backend.waitForFocusChanges({false, true, false}));
  h.send(termio::RendererMessage::Kind::visible, false);
  h.send(termio::RendererMessage::Kind::visible, false);
  h.send(termio::RendererMessage::Kind::visible, true);
  EXPECT_TRUE(h.backend.waitForVisibilityChanges({false, true}));
}

TEST(RendererThread, BlinkingCursorTogglesWhileFocused) {
  ThreadHarness h;
  h.stream.nextSlice(CSI "1 q");  // blinking block
  ASSERT_EQ(h.thread->start(), 0);
  // The blink phase starts off: a frame without the cursor, then one with it, then without.
  ASSERT_TRUE(h.backend.waitFor([](auto& f, int, int) {
    int changes = 0;
    for (size_t i = 1; i < f.size(); ++i) changes += f[i].cursor_below != f[i - 1].cursor_below;
    return changes >= 2;
  }));
}

TEST(RendererThread, GridSwapReleasesTheOldKey) {
  ThreadHarness h;
  const font::SharedGridSet::Key* bigger_key = nullptr;
  font::SharedGrid* bigger = nullptr;
  ASSERT_EQ(h.grids.ref(font::testing::familyConfig("DejaVu Sans Mono"), {26, 72, 72}, bigger_key, bigger),
            font::Error::None);
  ASSERT_EQ(h.grids.count(), 2u);
  ASSERT_EQ(h.thread->start(), 0);
  termio::RendererMessage m;
  m.kind = termio::RendererMessage::Kind::font_grid;
  m.grid = bigger;
  m.grid_set = &h.grids;
  m.grid_key = bigger_key;
  m.old_grid_key = h.key;
  h.thread->send(m);
  const float w = static_cast<float>(bigger->metrics().cell_width);
  ASSERT_TRUE(h.backend.waitFor([&](auto& f, int, int) { return !f.empty() && f.back().cell_width == w; }));
  h.thread->stop();
  EXPECT_EQ(h.grids.count(), 1u);
  h.key = bigger_key;
}

TEST(RendererThread, IdleScrollbackIsCompressed) {
  ThreadHarness h(true, 5);
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + " with some text to fill pages\r\n";
  h.feed(lines);
  ASSERT_EQ(h.thread->start(), 0);
  (void)h.thread->wakeup().notify();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (h.thread->compressionBatches() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(h.thread->compressionBatches(), 0u);

  // Switched off: nothing more is compressed.
  ThreadHarness off(false, 5);
  off.feed(lines);
  ASSERT_EQ(off.thread->start(), 0);
  ASSERT_TRUE(off.backend.waitFor([](auto& f, int, int) { return !f.empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(off.thread->compressionBatches(), 0u);
}

TEST(RendererThread, SearchResultsReachTheRenderer) {
  // Sends the messages once the thread runs and stops it after two more frames: the wake-up
  // after the pushes drains them before it builds its frame (one already under way may finish
  // first, hence two).
  const auto deliver = [](ThreadHarness& h, const std::vector<termio::RendererMessage>& messages) {
    ASSERT_EQ(h.thread->start(), 0);
    ASSERT_TRUE(h.backend.waitFor([](auto& f, int, int) { return !f.empty(); }));
    const int seen = h.backend.updates();
    for (const termio::RendererMessage& m : messages) h.thread->send(m);
    ASSERT_TRUE(h.backend.waitFor([&](auto& f, int, int) { return static_cast<int>(f.size()) >= seen + 2; }));
    h.thread->stop();
  };
  const auto matches = [](std::vector<search::Highlight>* list) {
    termio::RendererMessage m;
    m.kind = termio::RendererMessage::Kind::search_viewport_matches;
    m.search_matches = list;
    return m;
  };
  const auto selected = [](search::Highlight* match) {
    termio::RendererMessage m;
    m.kind = termio::RendererMessage::Kind::search_selected_match;
    m.search_selected = match;
    return m;
  };

  ThreadHarness h;
  h.feed("foo bar foo");
  PageList::Node* node = h.terminal.screen().pages.first();
  const search::Highlight first{{{node, node->serial, 0, 1}}, 0, 2};
  const search::Highlight second{{{node, node->serial, 0, 1}}, 8, 10};
  deliver(h, {matches(new std::vector<search::Highlight>{first, second}), selected(new search::Highlight(second))});
  EXPECT_EQ(h.renderer->searchViewportMatches(), (std::vector<search::Highlight>{first, second}));
  ASSERT_TRUE(h.renderer->searchSelectedMatch().has_value());
  EXPECT_EQ(*h.renderer->searchSelectedMatch(), second);

  // A later message replaces the earlier one; empty payloads mean no matches, no selected match.
  ThreadHarness cleared;
  cleared.feed("foo");
  PageList::Node* n = cleared.terminal.screen().pages.first();
  const search::Highlight only{{{n, n->serial, 0, 1}}, 0, 2};
  deliver(cleared, {matches(new std::vector<search::Highlight>{only}), selected(new search::Highlight(only)),
                    matches(nullptr), selected(nullptr), matches(new std::vector<search::Highlight>{})});
  EXPECT_TRUE(cleared.renderer->searchViewportMatches().empty());
  EXPECT_FALSE(cleared.renderer->searchSelectedMatch().has_value());
}

// Messages the thread never took are freed with it (the leak checker sees any payload left).
TEST(RendererThread, UntakenMessagesAreFreedWithTheThread) {
  ThreadHarness h;
  termio::RendererMessage config;
  config.kind = termio::RendererMessage::Kind::change_config;
  config.config = new ConfigChange{};
  h.thread->send(config);
  termio::RendererMessage matches;
  matches.kind = termio::RendererMessage::Kind::search_viewport_matches;
  matches.search_matches = new std::vector<search::Highlight>(3);
  h.thread->send(matches);
  termio::RendererMessage selected;
  selected.kind = termio::RendererMessage::Kind::search_selected_match;
  selected.search_selected = new search::Highlight{};
  h.thread->send(selected);
  h.thread.reset();
  EXPECT_FALSE(h.mailbox.pop().has_value());
}

TEST(RendererThread, AnimationTimerPlan) {
  using Plan = RendererThread::AnimationPlan;
  constexpr int64_t ms = 1'000'000;
  const struct {
    bool shaders;
    std::optional<int64_t> image;
    std::optional<Plan> want;
  } cases[] = {
      {false, std::nullopt, std::nullopt},         // nothing animates: the timer is left alone
      {true, std::nullopt, Plan{8 * ms, false}},   // shaders alone: redraw every 8 ms
      {false, 40 * ms, Plan{40 * ms, true}},       // an image frame: full update when it is due
      {false, 3 * ms, Plan{8 * ms, true}},         // image frames no closer than 8 ms
      {false, -5 * ms, Plan{8 * ms, true}},        // an overdue frame too
      {true, 40 * ms, Plan{8 * ms, false}},        // the shader beat comes first
      {true, 8 * ms, Plan{8 * ms, true}},          // a tie goes to the image's full update
      {true, 2 * ms, Plan{8 * ms, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RendererThread::planAnimation(c.shaders, c.image), c.want)
        << c.shaders << " " << (c.image ? *c.image : -1);
}

// A frame is held back until a refresh after the last one, except the first few after the user's
// input, which carry its echo.
TEST(RendererThread, FrameDelayLetsAnEchoThrough) {
  constexpr int64_t ms = 1'000'000;
  constexpr int64_t now = 1000 * ms;
  const int64_t refresh = RendererThread::kFrameIntervalNs;
  const struct {
    int64_t last_frame, input;
    int echo_frames;
    int64_t want;
  } cases[] = {
      {0, 0, 0, 0},                                             // the first frame
      {now - 5 * ms, 0, 0, refresh - 5 * ms},                   // output alone: at the next refresh
      {now - refresh - 1, 0, 0, 0},                             // a refresh has passed
      {now - 5 * ms, now - 2 * ms, 0, 0},                       // the echo of a key: at once
      {now - 5 * ms, now - 2 * ms, RendererThread::kEchoFrames - 1, 0},
      {now - 5 * ms, now - 2 * ms, RendererThread::kEchoFrames, refresh - 5 * ms},  // a paste's flood
      {now - 5 * ms, now - RendererThread::kEchoWindowNs, 0, refresh - 5 * ms},     // input long ago
  };
  for (const auto& c : cases)
    EXPECT_EQ(RendererThread::frameDelay(now, c.last_frame, c.input, c.echo_frames), c.want)
        << c.last_frame << " " << c.input << " " << c.echo_frames;
}

// A frame due by the refresh waits while the last one is not on the screen, looking again every
// poll, but no longer than the bound after the last frame.
TEST(RendererThread, PresentDelayWaitsForTheLastFrameOnTheScreen) {
  constexpr int64_t ms = 1'000'000;
  constexpr int64_t now = 1000 * ms;
  const int64_t poll = RendererThread::kPresentPollNs, bound = RendererThread::kPresentWaitNs;
  const struct {
    int64_t last_frame;
    bool pending;
    int64_t want;
  } cases[] = {
      {now - 20 * ms, false, 0},             // the last frame is on the screen
      {0, true, 0},                          // no frame yet
      {now - 20 * ms, true, poll},           // still on its way: look again
      {now - bound + poll / 2, true, poll / 2},  // the bound comes before the next look
      {now - bound, true, 0},                // not drawn by the window system for that long
      {now - 10 * bound, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RendererThread::presentDelay(now, c.last_frame, c.pending), c.want) << c.last_frame << " " << c.pending;
}

// A window that is never drawn (its frames stay on their way for good) still gets the output's
// frames, at the bound's pace.
TEST(RendererThread, AFrameNeverShownHoldsTheNextBackOnlyUntilTheBound) {
  ThreadHarness h;
  ASSERT_EQ(h.thread->start(), 0);
  ASSERT_TRUE(h.backend.waitFor([](auto& f, int draws, int) { return !f.empty() && draws >= 1; }));
  h.backend.present_pending = true;
  for (int i = 0; i < 3; ++i) {
    const int updates = h.backend.updates();
    h.feed("x");
    ASSERT_TRUE(h.backend.waitFor([&](auto& f, int, int) { return static_cast<int>(f.size()) > updates; })) << i;
  }
}

TEST(RendererThread, AnimatingShadersRedrawWithoutUpdates) {
  ThreadHarness h;
  h.backend.shaders_animate = true;
  ASSERT_EQ(h.thread->start(), 0);
  // Only the animation timer draws without a frame update before it.
  ASSERT_TRUE(h.backend.waitFor([](auto& f, int draws, int) { return draws >= static_cast<int>(f.size()) + 5; }));
}

}  // namespace
}  // namespace corvath::renderer

#undef CSI
