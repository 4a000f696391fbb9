// The app object and its tick with bare surface records (no threads, no GL), and the surface
// message handling that needs nothing but the surface's configuration.

#include "core/app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

#include "core/app/surface/surface.h"
#include "platform/gpu/presenter.h"

#include <fontconfig/fontconfig.h>

namespace corvath::app {
namespace {

using termio::SurfaceMessage;

// Collects what the app reports through its runtime callbacks. The on_action hook runs inside the
// action callback, which lets a test push messages while a tick is still draining.
struct Recorder {
  std::vector<corvath_action_s> actions;
  std::vector<corvath_target_s> targets;
  int wakeups = 0;
  std::vector<std::string> clipboard;
  std::vector<bool> clipboard_confirm;
  std::function<void()> on_action;
};
// The callbacks are plain C function pointers and can capture nothing, so they reach the recorder
// through this global. It must be set before anything can call back.
Recorder* g_rec = nullptr;

corvath_runtime_config_s recordingRuntime() {
  corvath_runtime_config_s rc{};
  rc.wakeup_cb = [](void*) { ++g_rec->wakeups; };
  rc.action_cb = [](corvath_app_t, corvath_target_s t, corvath_action_s a) {
    g_rec->actions.push_back(a);
    g_rec->targets.push_back(t);
    if (g_rec->on_action) g_rec->on_action();
    return true;
  };
  rc.write_clipboard_cb = [](void*, int32_t, const corvath_clipboard_content_s* c, size_t n, bool confirm) {
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(c[0].mime, "text/plain");
    // The text must be followed by a NUL that its length does not count, so the byte at index len
    // is read on purpose.
    EXPECT_EQ(c[0].data[c[0].len], '\0');
    g_rec->clipboard.emplace_back(c[0].data, c[0].len);
    g_rec->clipboard_confirm.push_back(confirm);
  };
  return rc;
}

// Member order matters here: members are destroyed last to first, so the surfaces go before the
// app they point to, and the app before the recorder. The recorder is hooked up once all members
// exist, so building the app must not call back.
struct Fixture : ::testing::Test {
  Fixture() : ea(recordingRuntime(), config::Config::makeDefault()) { g_rec = &rec; }
  ~Fixture() override {
    // The app's list holds bare pointers, so each surface is taken out before its owner frees it.
    for (auto& s : owned) ea.app.removeSurface(s.get());
    g_rec = nullptr;
  }
  // A surface record in the app's list, without threads.
  EmbeddedSurface& surface(uint64_t id) {
    owned.push_back(std::make_unique<EmbeddedSurface>());
    EmbeddedSurface& s = *owned.back();
    s.app = &ea;
    s.surface.app = &ea;
    s.surface.embedded = &s;
    s.surface.id = id;
    // The resize test works out its expected sizes from this cell of 10 by 20.
    s.surface.size.cell_width = 10;
    s.surface.size.cell_height = 20;
    EXPECT_EQ(config::SurfaceDerivedConfig::init(ea.config, s.surface.config), config::Error::None);
    ea.app.addSurface(&s);
    return s;
  }
  // The id is passed apart from the surface so that a test can send a mismatched pair. The push
  // does not wait for room, and a result of 0 means the message was not queued.
  void push(EmbeddedSurface& s, SurfaceMessage::Payload p, uint64_t id) {
    SurfaceMessage m;
    m.payload = std::move(p);
    ASSERT_NE(ea.app.mailbox.push(&s, m, termio::Timeout::instant(), id), 0u);
  }
  std::vector<uint32_t> tags() const {
    std::vector<uint32_t> out;
    for (const auto& a : rec.actions) out.push_back(a.tag);
    return out;
  }

  Recorder rec;
  EmbeddedApp ea;
  std::vector<std::unique_ptr<EmbeddedSurface>> owned;
};

TEST_F(Fixture, TickRoutesByAddressAndId) {
  EmbeddedSurface& s = surface(7);
  // A freed surface's late message at a reused address carries the old id: dropped.
  push(s, SurfaceMessage::SetMouseShape{1}, 6);
  push(s, SurfaceMessage::SetMouseShape{2}, 7);
  EmbeddedSurface gone;
  // Here the id is right but the address is not in the app's list, so the message is dropped as
  // well. Of the shapes 1 to 4, 2 and 4 are left.
  push(gone, SurfaceMessage::SetMouseShape{3}, 7);
  push(s, SurfaceMessage::SetMouseShape{4}, 7);
  ea.tick();
  ASSERT_EQ(tags(), (std::vector<uint32_t>{CORVATH_ACTION_MOUSE_SHAPE, CORVATH_ACTION_MOUSE_SHAPE}));
  EXPECT_EQ(rec.actions[0].action.u32, 2u);
  EXPECT_EQ(rec.actions[1].action.u32, 4u);
  EXPECT_EQ(rec.targets[0].surface, s.handle());
  rec.actions.clear();
  ea.tick();  // empty: nothing
  EXPECT_TRUE(rec.actions.empty());
}

// A program flooding messages kept the main thread inside the tick for as long as it wrote.
TEST_F(Fixture, TickHandlesOnlyWhatWasQueuedWhenItBegan) {
  EmbeddedSurface& s = surface(1);
  for (int i = 0; i < 3; ++i) push(s, SurfaceMessage::SetMouseShape{1}, 1);
  // Each handled message queues another one, so a tick that drained until empty would not end. The
  // first tick handles 3 and leaves the 3 pushed meanwhile; the second, with the hook removed,
  // brings the total to 6.
  rec.on_action = [&] { push(s, SurfaceMessage::SetMouseShape{2}, 1); };
  const int wakeups = rec.wakeups;
  ea.tick();
  EXPECT_EQ(rec.actions.size(), 3u);
  // Three wakeups come from the pushes inside the callback, so the count exceeds three only if the
  // tick asks for another run itself.
  EXPECT_GT(rec.wakeups, wakeups + 3);  // the pushes' and the tick's own
  EXPECT_EQ(ea.app.mailbox.size(), 3u);
  rec.on_action = nullptr;
  ea.tick();
  EXPECT_EQ(rec.actions.size(), 6u);
}

TEST_F(Fixture, QuitEndsTheDrainAndLeavesTheRest) {
  EmbeddedSurface& s = surface(1);
  termio::AppMessage q;
  q.kind = termio::AppMessage::Kind::quit;
  ASSERT_NE(ea.app.mailbox.pushApp(q, termio::Timeout::instant()), 0u);
  push(s, SurfaceMessage::SetMouseShape{1}, 1);
  // The quit was queued first, so the mouse shape behind it must wait for the second tick, which
  // makes two actions in all.
  ea.tick();
  EXPECT_EQ(tags(), std::vector<uint32_t>{CORVATH_ACTION_QUIT});
  EXPECT_EQ(rec.targets[0].tag, CORVATH_TARGET_APP);
  ea.tick();
  EXPECT_EQ(rec.actions.size(), 2u);
}

TEST_F(Fixture, FullMailboxWaitersContinueAfterAPopAndGiveUpWhenClosing) {
  EmbeddedSurface& a = surface(1);
  EmbeddedSurface& b = surface(2);
  // Fills the mailbox to its capacity, so both producers below find no room and have to wait.
  for (size_t i = 0; i < termio::BlockingQueue<int>::kCapacity; ++i) push(a, SurfaceMessage::RingBell{}, 1);
  // The value -1 means that the push has not returned yet, 0 that it gave up and 1 that the
  // message was queued.
  std::atomic<int> waiting_a{-1}, waiting_b{-1};
  termio::SurfaceMailbox ma = a.surface.surfaceMailbox(), mb = b.surface.surfaceMailbox();
  std::thread ta([&] { waiting_a = ma.push(SurfaceMessage{SurfaceMessage::RingBell{}}, nullptr) ? 1 : 0; });
  std::thread tb([&] { waiting_b = mb.push(SurfaceMessage{SurfaceMessage::RingBell{}}, nullptr) ? 1 : 0; });
  // Surface b closes while its producer waits: that producer gives up; a's is not disturbed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  b.surface.closing = true;
  while (waiting_b < 0 && std::chrono::steady_clock::now() < deadline) {
    // The wakeup is repeated because one sent before the producer began to wait, or before it
    // could see the closing flag, might have no effect. The deadline bounds this loop.
    ea.app.mailbox.wakeWaiters();
    std::this_thread::yield();
  }
  EXPECT_EQ(waiting_b, 0);
  // The wakeups reach both waiters, but surface a is not closing and there is still no room, so
  // its push must not have returned. The pop that follows makes the one place it needs.
  EXPECT_EQ(waiting_a, -1);
  (void)ea.app.mailbox.pop();
  tb.join();
  ta.join();
  EXPECT_EQ(waiting_a, 1);
}

TEST_F(Fixture, ResizeWindowInPoints) {
  EmbeddedSurface& s = surface(1);
  s.surface.config.vt_window_resize_allowed = true;
  s.surface.config.window_padding_x = {3, 4};
  s.surface.config.window_padding_y = {0, 0};
  // Columns sit in the upper 16 bits and rows in the lower. The width is 200 * 10 plus the
  // paddings 3 and 4, which is 2007; the height is 50 * 20 = 1000.
  push(s, SurfaceMessage::ResizeWindow{(uint32_t{200} << 16) | 50}, 1);  // 200 columns, 50 rows
  push(s, SurfaceMessage::ResizeWindow{3}, 1);                           // 3 rows, no columns
  ea.tick();
  // With resizing forbidden the third request sends nothing, so the count below stays at two.
  s.surface.config.vt_window_resize_allowed = false;
  push(s, SurfaceMessage::ResizeWindow{3}, 1);
  ea.tick();
  ASSERT_EQ(rec.actions.size(), 2u);
  EXPECT_EQ(rec.actions[0].action.size.width, 2007u);
  EXPECT_EQ(rec.actions[0].action.size.height, 1000u);
  // A column count of zero gives a width of 0, without the padding added. The 3 rows are raised to
  // 10, and 10 * 20 is 200.
  EXPECT_EQ(rec.actions[1].action.size.width, 0u);
  EXPECT_EQ(rec.actions[1].action.size.height, 200u);  // at least 10 rows
}

TEST_F(Fixture, Osc52WritesOnlyExactBase64) {
  EmbeddedSurface& s = surface(1);
  // An absent result means that the clipboard callback must not be called at all, which differs
  // from a call with empty text, as the empty input gives.
  struct Case {
    std::string b64;
    std::optional<std::string> written;
  };
  // Missing padding is accepted when the length still makes whole bytes: three characters carry 18
  // bits, enough for two bytes. Five characters leave one over, whose 6 bits cannot fill a byte.
  const Case cases[] = {
      {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"YWI", "ab"}, {"", ""},
      {"YWJjZ", std::nullopt},  // remainder 1
      {"YW=", std::nullopt},    // padded but not a multiple of 4
      {"Y!==", std::nullopt},
  };
  for (const Case& c : cases) {
    rec.clipboard.clear();
    push(s, SurfaceMessage::ClipboardWrite{termio::ClipboardKind::standard, c.b64}, 1);
    ea.tick();
    if (c.written) {
      ASSERT_EQ(rec.clipboard.size(), 1u) << c.b64;
      EXPECT_EQ(rec.clipboard[0], *c.written);
    } else {
      EXPECT_TRUE(rec.clipboard.empty()) << c.b64;
    }
  }
  // Under "ask" the write still reaches the callback, with the confirm flag set; under "deny"
  // there is no call.
  s.surface.config.clipboard_write = config::ClipboardAccess::ask;
  push(s, SurfaceMessage::ClipboardWrite{termio::ClipboardKind::standard, "YQ=="}, 1);
  s.surface.config.clipboard_write = config::ClipboardAccess::ask;
  ea.tick();
  EXPECT_EQ(rec.clipboard_confirm.back(), true);
  s.surface.config.clipboard_write = config::ClipboardAccess::deny;
  rec.clipboard.clear();
  push(s, SurfaceMessage::ClipboardWrite{termio::ClipboardKind::standard, "YQ=="}, 1);
  ea.tick();
  EXPECT_TRUE(rec.clipboard.empty());
}

TEST_F(Fixture, TitlesColoursPasswordAndCommandTimes) {
  EmbeddedSurface& s = surface(1);
  SurfaceMessage::SetTitle t;
  std::strcpy(t.title.data(), "hello");
  push(s, t, 1);
  // Four colour messages give two actions: dynamic colour 12 is reported as -3 and palette entry
  // 255 under its own index, while dynamic 13 and the special colour send nothing.
  push(s, SurfaceMessage::ColorChange{SurfaceMessage::ColorChange::Target::dynamic, 12, 1, 2, 3}, 1);
  push(s, SurfaceMessage::ColorChange{SurfaceMessage::ColorChange::Target::dynamic, 13, 1, 2, 3}, 1);
  push(s, SurfaceMessage::ColorChange{SurfaceMessage::ColorChange::Target::special, 0, 1, 2, 3}, 1);
  push(s, SurfaceMessage::ColorChange{SurfaceMessage::ColorChange::Target::palette, 255, 1, 2, 3}, 1);
  push(s, SurfaceMessage::StopCommand{0}, 1);  // no start: nothing
  push(s, SurfaceMessage::StartCommand{}, 1);
  // A command that ends without a known exit code is reported with -1.
  push(s, SurfaceMessage::StopCommand{std::nullopt}, 1);
  push(s, SurfaceMessage::RingBell{}, 1);
  push(s, SurfaceMessage::RingBell{}, 1);  // within 100 ms of the first
  ea.tick();
  EXPECT_EQ(tags(), (std::vector<uint32_t>{CORVATH_ACTION_SET_TITLE, CORVATH_ACTION_COLOR_CHANGE,
                                          CORVATH_ACTION_COLOR_CHANGE, CORVATH_ACTION_COMMAND_FINISHED,
                                          CORVATH_ACTION_RING_BELL}));
  EXPECT_EQ(s.title, "hello");
  EXPECT_EQ(rec.actions[1].action.color_change.which, -3);
  EXPECT_EQ(rec.actions[2].action.color_change.which, 255);
  EXPECT_EQ(rec.actions[3].action.command_finished.exit_code, -1);

  // A configured title wins over the program's.
  rec.actions.clear();
  s.surface.config.title = "fixed";
  push(s, t, 1);
  ea.tick();
  EXPECT_TRUE(rec.actions.empty());
}

// The record of the last notification belongs to the app, not to a surface, so the same text sent
// by a second surface in the same tick is held back.
TEST_F(Fixture, NotificationsAreLimitedAcrossSurfaces) {
  EmbeddedSurface& a = surface(1);
  EmbeddedSurface& b = surface(2);
  a.surface.config.desktop_notifications = b.surface.config.desktop_notifications = true;
  SurfaceMessage::DesktopNotification n;
  std::strcpy(n.title.data(), "t");
  std::strcpy(n.body.data(), "b");
  push(a, n, 1);
  push(b, n, 2);
  ea.tick();
  ASSERT_EQ(tags(), std::vector<uint32_t>{CORVATH_ACTION_DESKTOP_NOTIFICATION});
}

}  // namespace
}  // namespace corvath::app

namespace corvath::app {
namespace {

TEST(SurfaceSize, PaddingBalance) {
  Size s;
  s.screen_width = 805;
  s.screen_height = 600;
  s.cell_width = 10;
  s.cell_height = 20;
  Size pad;
  pad.padding_left = pad.padding_right = 2;
  s.padding_left = s.padding_right = 2;
  // The paddings leave 801 of the 805 pixels, room for 80 whole columns. Beside those 800 pixels 5
  // remain, and half of that, rounded down, gives the 2 expected on each side; the 30 rows fill
  // the height exactly.
  EXPECT_EQ(s.columns(), 80);
  balancePadding(s, pad, config::WindowPaddingBalance::equal);
  EXPECT_EQ(s.padding_left, 2u);
  EXPECT_EQ(s.padding_right, 2u);
  EXPECT_EQ(s.padding_top, 0u);

  // Balance "true" moves the grid up: the top takes at most half of a cell and the padding.
  Size t;
  t.screen_width = 800;
  t.screen_height = 610;
  t.cell_width = 8;
  t.cell_height = 20;
  balancePadding(t, Size{}, config::WindowPaddingBalance::true_);
  // Thirty rows take 600 of the 610 pixels. An even split of the other 10 would be 5 and 5, but
  // the top is held to 4, which equals half of the cell width of 8, and the bottom gets the
  // remaining 6.
  EXPECT_EQ(t.padding_top, 4u);
  EXPECT_EQ(t.padding_bottom, 6u);
}

TEST(SurfaceSize, PointerPositionsToCells) {
  Size s;
  s.screen_width = 805;
  s.screen_height = 100;
  s.cell_width = 10;
  s.cell_height = 20;
  s.padding_left = s.padding_right = 2;
  struct Case {
    double x, y;
    uint16_t column, row;
  };
  // The padding comes off before the division: x 12 becomes 10 and lands in column 1. At x 804,
  // 802 / 10 would be column 80, which is held to the last one, 79. Negative positions are held to
  // 0.
  const Case cases[] = {
      {0, 0, 0, 0},          // left of the grid
      {12, 21, 1, 1},
      {804, 99, 79, 4},      // right of the last column, below the last row
      {-50, -50, 0, 0},
  };
  for (const Case& c : cases) {
    Coordinate p{Coordinate::Space::surface, c.x, c.y};
    const Coordinate g = p.convert(Coordinate::Space::grid, s);
    EXPECT_EQ(g.column, c.column) << c.x;
    EXPECT_EQ(g.row, c.row) << c.y;
  }
  // Terminal space starts at the grid's corner, so cell (3, 1) gives 3 * 10 and 1 * 20 with no
  // padding added.
  Coordinate cell{Coordinate::Space::grid, 0, 0, 3, 1};
  const Coordinate t = cell.convert(Coordinate::Space::terminal, s);
  EXPECT_EQ(t.x, 30);
  EXPECT_EQ(t.y, 20);
}

TEST(SurfaceSize, FontSizesAreLimited) {
  EXPECT_EQ(clampFontSize(300, 13), 255);
  EXPECT_EQ(clampFontSize(0.5f, 13), 1);
  EXPECT_EQ(clampFontSize(12, 13), 12);
  // Comparisons with NaN are false, so limits alone might let it through; the second argument is
  // used in its place.
  EXPECT_EQ(clampFontSize(std::nanf(""), 13), 13);
}

// A headless surface running cat.
corvath_surface_config_s catConfig(platform::gpu::HeadlessPresenter& presenter) {
  // Static because the returned configuration keeps a pointer to this array. It also points at the
  // presenter, which must outlive any surface made from it.
  static const char* argv[] = {"/bin/cat"};
  corvath_surface_config_s sc{};
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.platform = &presenter;
  sc.scale_factor = 1;
  sc.command_argv = argv;
  sc.command_argc = 1;
  return sc;
}

// Each creation step that fails releases what the steps before it made, last made first, and
// the app is left as it was.
TEST(SurfaceCreation, FailuresReleaseInReverse) {
  Recorder rec;
  g_rec = &rec;
  EmbeddedApp ea(recordingRuntime(), config::Config::makeDefault());
  platform::gpu::HeadlessPresenter presenter({800, 600});
  const corvath_surface_config_s sc = catConfig(presenter);
  const InitStep steps[] = {InitStep::derived_config, InitStep::gpu_device, InitStep::renderer,
                            InitStep::exec,           InitStep::terminal,   InitStep::io_thread};
  for (InitStep failing : steps) {
    std::vector<InitStep> tried, released;
    // The first callback runs as a step is tried and makes it fail by returning true; the second
    // hears of each release. Both refer to vectors local to this round, so the observer is reset
    // before they go out of scope.
    g_init_observer = InitObserver{[&](InitStep st) {
                                     tried.push_back(st);
                                     return st == failing;
                                   },
                                   [&](InitStep st) { released.push_back(st); }};
    rec.actions.clear();
    EXPECT_EQ(newSurface(ea, sc), nullptr) << initStepName(failing);
    g_init_observer.reset();
    // Creation may stop before the chosen step, for instance on a machine without GL. That is
    // reported as a failure of its own, since comparing the releases would then prove nothing.
    if (tried.empty() || tried.back() != failing) {
      ADD_FAILURE() << "no GL or fonts to reach " << initStepName(failing);
      continue;
    }
    // The failing step made nothing to release, so it is left out. If the third step fails, the
    // second must be released and then the first.
    tried.pop_back();
    EXPECT_EQ(released, std::vector<InitStep>(tried.rbegin(), tried.rend())) << initStepName(failing);
    EXPECT_TRUE(ea.app.surfaces.empty());
    ASSERT_GE(rec.actions.size(), 2u);
    // The attempt opens with a quit-timer action of value 1 and must end with one of value 0, even
    // though no surface came of it.
    EXPECT_EQ(rec.actions.front().tag, static_cast<uint32_t>(CORVATH_ACTION_QUIT_TIMER));
    EXPECT_EQ(rec.actions.front().action.u32, 1u);
    EXPECT_EQ(rec.actions.back().tag, static_cast<uint32_t>(CORVATH_ACTION_QUIT_TIMER));
    EXPECT_EQ(rec.actions.back().action.u32, 0u);
  }
  // Nothing is left of the failed surfaces: a real one is made and freed after them, its steps
  // released in reverse after its threads stopped.
  std::vector<InitStep> made, released;
  g_init_observer = InitObserver{[&](InitStep st) {
                                   made.push_back(st);
                                   return false;
                                 },
                                 [&](InitStep st) { released.push_back(st); }};
  EmbeddedSurface* s = newSurface(ea, sc);
  ASSERT_NE(s, nullptr);
  // The caller owns the returned pattern and destroys it. The family string belongs to that
  // pattern and is not freed separately.
  FcPattern* font = corvath_surface_quicklook_font(s->handle());
  ASSERT_NE(font, nullptr);
  FcChar8* family = nullptr;
  EXPECT_EQ(FcPatternGetString(font, FC_FAMILY, 0, &family), FcResultMatch);
  FcPatternDestroy(font);
  freeSurface(s);
  g_init_observer.reset();
  EXPECT_EQ(released, std::vector<InitStep>(made.rbegin(), made.rend()));
  // Work handed over while the surface was closing is run here, while the app is still alive.
  ea.app.handoff.drain();
  g_rec = nullptr;
}

// A new surface's terminal clusters graphemes as its configuration measures them, and keeps that
// and the configured cursor blinking across a full reset: an emoji with a skin-tone modifier is
// one character two columns wide, as the shell and the session helper count it.
TEST(SurfaceCreation, TerminalModesFollowTheConfiguration) {
  Recorder rec;
  g_rec = &rec;
  struct Case {
    config::GraphemeWidthMethod method;
    std::optional<bool> blink;
    bool clustering, blinking;
    // With clustering, "A" takes one column and the emoji with its modifier two, so the cursor
    // stands at 3. Without it the modifier takes two columns of its own: 1 + 2 + 2 = 5.
    uint16_t column_after_emoji;
  };
  const Case cases[] = {
      {config::GraphemeWidthMethod::unicode, std::nullopt, true, true, 3},
      {config::GraphemeWidthMethod::unicode, false, true, false, 3},
      {config::GraphemeWidthMethod::legacy, true, false, true, 5},
  };
  for (const Case& c : cases) {
    config::Config cfg = config::Config::makeDefault();
    cfg.grapheme_width_method = c.method;
    cfg.cursor_style_blink = c.blink;
    EmbeddedApp ea(recordingRuntime(), std::move(cfg));
    platform::gpu::HeadlessPresenter presenter({800, 600});
    const corvath_surface_config_s sc = catConfig(presenter);
    EmbeddedSurface* s = newSurface(ea, sc);
    ASSERT_NE(s, nullptr);
    {
      // The surface's own threads are running and share the terminal, so it is read and changed
      // under their lock. The block ends before the surface is freed, so those threads can still
      // take the lock as they stop.
      termio::FutexLock lock(s->surface.renderer_state.mutex);
      Terminal& t = s->surface.termio->terminal;
      // The first pass checks the modes as created and the second what the reset restored. The
      // reset that ends the second pass also puts the cursor back at column 0, where the printing
      // below starts.
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "new" : "after a full reset");
        EXPECT_EQ(t.modes.get(Mode::grapheme_clustering), c.clustering);
        EXPECT_EQ(t.modes.get(Mode::cursor_blinking), c.blinking);
        t.fullReset();
      }
      // "A", then U+1F44D with U+1F3FD.
      for (uint32_t cp : {0x41u, 0x1F44Du, 0x1F3FDu}) ASSERT_EQ(t.print(cp), PageError::none);
      EXPECT_EQ(t.screen().cursor.x, c.column_after_emoji);
    }
    freeSurface(s);
    ea.app.handoff.drain();
  }
  g_rec = nullptr;
}

}  // namespace
}  // namespace corvath::app
