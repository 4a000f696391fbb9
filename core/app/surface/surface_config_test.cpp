// Configuration updates of live surfaces, with surface records that have a terminal I/O record
// and a renderer mailbox but no threads: what an update hands to each thread, what it tells the
// application, and in which order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app/surface/bare_surface_test.h"

namespace corvath::app {
namespace {

// Everything an update does that leaves the surface, in the order it happened.
struct Log {
  std::vector<std::string> events;
  std::vector<corvath_target_s> targets;
  std::vector<corvath_action_s> actions;
  std::vector<std::string> action_events;  // each action's entry of `events`
  std::function<std::string()> snapshot;  // appended to each action's entry
};
Log* g_log = nullptr;

corvath_runtime_config_s loggingRuntime() {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s t, corvath_action_s a) {
    if (g_log == nullptr) return true;
    std::string e = "action " + std::to_string(a.tag);
    if (g_log->snapshot) e += " " + g_log->snapshot();
    g_log->events.push_back(e);
    g_log->action_events.push_back(e);
    g_log->targets.push_back(t);
    g_log->actions.push_back(a);
    return true;
  };
  return rc;
}

struct UpdateFixture : ::testing::Test {
  UpdateFixture() : world(loggingRuntime(), config::Config::makeDefault()), ea(world.ea) {
    g_log = &log;
    ea.app.io_observer = [this](EmbeddedSurface&, const termio::TermioMessage& m, bool) {
      using K = termio::TermioMessage::Kind;
      log.events.push_back(m.kind() == K::resize          ? "io resize"
                           : m.kind() == K::change_config ? "io change_config"
                                                          : "io other");
    };
  }
  ~UpdateFixture() override { g_log = nullptr; }

  // A surface as creation leaves it, without threads, its child or GL.
  EmbeddedSurface& surface() { return world.surface(); }

  std::vector<termio::RendererMessage::Kind> rendererKinds(Surface& s) {
    std::vector<termio::RendererMessage::Kind> out;
    while (std::optional<termio::RendererMessage> m = s.renderer_mailbox.pop()) {
      out.push_back(m->kind);
      delete m->config;
    }
    return out;
  }

  Log log;
  testing::BareSurfaces world;
  EmbeddedApp& ea;
};

// The surface's own derived configuration first, then the font size, then the threads' copies,
// then the title, and the application hears of the change last, when everything is in place.
TEST_F(UpdateFixture, SurfaceStepsRunInOrder) {
  EmbeddedSurface& es = surface();
  Surface& s = es.surface;
  config::Config cfg = config::Config::makeDefault();
  cfg.font_size = 20;
  cfg.title = "chosen";
  cfg.vt_window_resize_allowed = !s.config.vt_window_resize_allowed;
  log.snapshot = [&] {
    return "renderer=" + std::to_string(s.renderer_mailbox.size()) +
           (s.config.vt_window_resize_allowed == cfg.vt_window_resize_allowed ? " new" : " old");
  };
  es.title = "set by the program";
  EXPECT_EQ(s.updateConfig(cfg), std::nullopt);
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            // A pending key sequence ends before the configuration it points into goes.
                            "action " + std::to_string(CORVATH_ACTION_KEY_SEQUENCE) + " renderer=0 old",
                            "io resize",
                            "action " + std::to_string(CORVATH_ACTION_CELL_SIZE) + " renderer=0 new",
                            "io change_config",
                            "action " + std::to_string(CORVATH_ACTION_SET_TITLE) + " renderer=1 new",
                            "action " + std::to_string(CORVATH_ACTION_CONFIG_CHANGE) + " renderer=1 new",
                        }));
  EXPECT_EQ(es.title, "chosen");
  EXPECT_EQ(s.font_size.points, 20);
  for (const corvath_target_s& t : log.targets) {
    EXPECT_EQ(t.tag, CORVATH_TARGET_SURFACE);
    EXPECT_EQ(t.surface, es.handle());
  }
  EXPECT_EQ(reinterpret_cast<const config::Config*>(log.actions.back().action.config_change.config), &cfg);
  EXPECT_EQ(rendererKinds(s), std::vector<termio::RendererMessage::Kind>{termio::RendererMessage::Kind::change_config});
}

// Configured sizes are limited to 1..255 points; a size the user chose survives a reload.
TEST_F(UpdateFixture, FontSizeOfAnUpdate) {
  struct Case {
    float configured;
    bool adjusted;
    float expected;
  };
  const Case cases[] = {{300, false, 255}, {0.5f, false, 1}, {1, false, 1}, {17, false, 17}, {30, true, 9}};
  for (const Case& c : cases) {
    EmbeddedSurface& es = surface();
    Surface& s = es.surface;
    if (c.adjusted) {
      ASSERT_EQ(s.setFontSize({9, 72, 72}), font::Error::None);
      s.font_size_adjusted = true;
    }
    config::Config cfg = config::Config::makeDefault();
    cfg.font_size = c.configured;
    EXPECT_EQ(s.updateConfig(cfg), std::nullopt);
    EXPECT_EQ(s.font_size.points, c.expected) << c.configured;
    EXPECT_EQ(s.size.cell_height, s.grid->metrics().cell_height);
  }
}

// Turning "mouse-hide-while-typing" off shows a pointer that typing hid; every update ends a
// pending key sequence without writing the keys held back for it (their buffers freed) and
// deactivates all key tables, before anything else of the update reaches the application.
TEST_F(UpdateFixture, UpdateShowsThePointerAndResetsKeyInput) {
  struct Case {
    const char* name;
    bool hide_after, hidden, pending;
    size_t tables;
    std::vector<uint32_t> actions;  // the update's first actions, up to its cell size
  };
  const uint32_t visibility = CORVATH_ACTION_MOUSE_VISIBILITY, sequence = CORVATH_ACTION_KEY_SEQUENCE,
                 table = CORVATH_ACTION_KEY_TABLE;
  const Case cases[] = {
      {"all reset", false, true, true, 2, {visibility, sequence, table}},
      {"hiding stays on", true, true, false, 1, {sequence, table}},
      {"pointer shown already", false, false, true, 0, {sequence}},
  };
  for (const Case& c : cases) {
    EmbeddedSurface& es = surface();
    Surface& s = es.surface;
    config::Config before = config::Config::makeDefault();
    ASSERT_EQ(config::parseIntoField(before, "mouse-hide-while-typing", "true"), config::Error::None);
    ASSERT_EQ(config::parseIntoField(before, "keybind", "t/x=text:T"), config::Error::None);
    ASSERT_EQ(config::parseIntoField(before, "keybind", "u/y=text:U"), config::Error::None);
    ASSERT_EQ(s.updateConfig(before), std::nullopt);
    const char* names[] = {"t", "u"};
    for (size_t i = 0; i < c.tables; ++i) ASSERT_TRUE(s.activateKeyTable(names[i], false).performed);
    s.mouse.hidden = c.hidden;
    if (c.pending) {
      s.bindings = &s.config.keybind.root;
      s.queued.push_back(termio::TermioMessage::write("a"));
      s.queued.push_back(termio::TermioMessage::write(std::string(200, 'b')));
    }
    log.events.clear();
    log.actions.clear();

    config::Config after = config::Config::makeDefault();
    after.font_size = 21;
    ASSERT_EQ(config::parseIntoField(after, "mouse-hide-while-typing", c.hide_after ? "true" : "false"),
              config::Error::None);
    EXPECT_EQ(s.updateConfig(after), std::nullopt);
    std::vector<uint32_t> first;
    for (const corvath_action_s& a : log.actions) {
      if (a.tag == CORVATH_ACTION_CELL_SIZE) break;
      first.push_back(a.tag);
      if (a.tag == visibility) {
        EXPECT_EQ(a.action.u32, 0u) << c.name;
      } else if (a.tag == sequence) {
        EXPECT_FALSE(a.action.key_sequence.active) << c.name;
      } else if (a.tag == table) {
        EXPECT_EQ(a.action.key_table.kind, static_cast<uint32_t>(CORVATH_KEY_TABLE_DEACTIVATE_ALL)) << c.name;
      }
    }
    EXPECT_EQ(first, c.actions) << c.name;
    EXPECT_EQ(s.mouse.hidden, c.hidden && c.hide_after) << c.name;
    EXPECT_TRUE(s.table_stack.empty()) << c.name;
    EXPECT_EQ(s.bindings, nullptr) << c.name;
    EXPECT_TRUE(s.queued.empty()) << c.name;
    // The held-back keys never reach the program.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "io other"), 0) << c.name;
  }
}

// Every surface in list order, then the application, whose own copy is in place when it hears.
TEST_F(UpdateFixture, ApplicationUpdateReachesSurfacesThenItself) {
  EmbeddedSurface& a = surface();
  EmbeddedSurface& b = surface();
  config::Config cfg = config::Config::makeDefault();
  cfg.title = "all";
  log.snapshot = [&] { return std::string(ea.config.title ? *ea.config.title : "-"); };
  ea.updateConfigAll(cfg);
  std::vector<std::pair<int32_t, corvath_surface_t>> changes;
  std::vector<std::string> seen;
  for (size_t i = 0; i < log.actions.size(); ++i) {
    if (log.actions[i].tag != CORVATH_ACTION_CONFIG_CHANGE) continue;
    changes.emplace_back(log.targets[i].tag, log.targets[i].surface);
    seen.push_back(log.action_events[i]);
  }
  EXPECT_EQ(changes, (std::vector<std::pair<int32_t, corvath_surface_t>>{
                         {CORVATH_TARGET_SURFACE, a.handle()},
                         {CORVATH_TARGET_SURFACE, b.handle()},
                         {CORVATH_TARGET_APP, nullptr},
                     }));
  const std::string tag = "action " + std::to_string(CORVATH_ACTION_CONFIG_CHANGE);
  EXPECT_EQ(seen, (std::vector<std::string>{tag + " -", tag + " -", tag + " all"}));
  EXPECT_EQ(a.title, "all");
  EXPECT_EQ(b.title, "all");
}

}  // namespace
}  // namespace corvath::app
