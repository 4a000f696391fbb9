// Exceptions that reach the embedding interface stop there: thrown by the application's own
// action callback (the one way in without a fault of the core), they are logged with their error
// name and the call answers its neutral result, instead of unwinding into the caller's C frames.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>

#include "core/app/surface/bare_surface_test.h"
#include "core/support/log.h"

namespace corvath::app {
namespace {

using testing::BareSurfaces;

// What the action callback throws; none: it answers true.
enum class Throw { none, bad_alloc, length_error, runtime_error, integer };
Throw g_throw = Throw::none;
int g_actions = 0;

corvath_runtime_config_s throwingRuntime() {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) -> bool {
    ++g_actions;
    switch (g_throw) {
      case Throw::none: return true;
      case Throw::bad_alloc: throw std::bad_alloc();
      case Throw::length_error: throw std::length_error("vector");
      case Throw::runtime_error: throw std::runtime_error("callback");
      case Throw::integer: throw 7;
    }
    return true;
  };
  return rc;
}

struct InterfaceFailures : ::testing::Test {
  void SetUp() override {
    g_throw = Throw::none;
    g_actions = 0;
    before = log::switches();
    log::setSwitches({.to_stderr = true, .to_unified = false});
    ASSERT_EQ(pipe(logpipe), 0);
    fcntl(logpipe[0], F_SETFL, O_NONBLOCK);
    log::setStderrFd(logpipe[1]);
  }
  void TearDown() override {
    log::setStderrFd(2);
    log::setSwitches(before);
    close(logpipe[0]);
    close(logpipe[1]);
    g_throw = Throw::none;
  }
  // What was logged since the last call.
  std::string logged() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(logpipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

  log::Switches before;
  int logpipe[2] = {-1, -1};
  BareSurfaces world{throwingRuntime(), config::Config::makeDefault()};
};

TEST_F(InterfaceFailures, AnExceptionFromTheCallbackIsLoggedWithItsErrorName) {
  struct Case {
    Throw kind;
    const char* line;
  };
  const Case cases[] = {
      {Throw::bad_alloc, "error(embedded_window): error updating config err=error.OutOfMemory\n"},
      {Throw::length_error, "error(embedded_window): error updating config err=error.OutOfMemory\n"},
      {Throw::runtime_error, "error(embedded_window): error updating config err=error.Unexpected\n"},
      {Throw::integer, "error(embedded_window): error updating config err=error.Unexpected\n"},
  };
  config::Config cfg = config::Config::makeDefault();
  for (const Case& c : cases) {
    g_throw = c.kind;
    const int sent = g_actions;
    // No surfaces: the update goes straight to the application's configuration-change action.
    corvath_app_update_config(world.ea.handle(), reinterpret_cast<corvath_config_t>(&cfg));
    EXPECT_EQ(g_actions, sent + 1) << c.line;
    EXPECT_EQ(logged(), c.line);
  }
  // The application stays usable: the next update goes through without a word.
  g_throw = Throw::none;
  corvath_app_update_config(world.ea.handle(), reinterpret_cast<corvath_config_t>(&cfg));
  EXPECT_EQ(logged(), "");
}

TEST_F(InterfaceFailures, SurfaceCallsAnswerTheirNeutralResult) {
  config::Config cfg = config::Config::makeDefault();
  config::Link link;
  link.regex = "http://\\S+";
  link.action = 7;
  cfg.link.links = {link};
  BareSurfaces linked(throwingRuntime(), std::move(cfg));
  Surface& s = linked.surface(40, 3).surface;
  BareSurfaces::output(s, "ab http://wrap.example");
  const corvath_surface_t h = s.embedded->handle();
  g_throw = Throw::bad_alloc;
  logged();  // the font grid's own lines

  // A colour scheme change asks the application to reload its configuration.
  corvath_surface_set_color_scheme(h, CORVATH_COLOR_SCHEME_DARK);
  EXPECT_EQ(logged(), "error(embedded_window): error in color scheme callback err=error.OutOfMemory\n");

  // A control-click on a link asks the application to open it: the click answers false.
  const int sent = g_actions;
  corvath_surface_mouse_pos(h, 5 * 10.0 + 5, 10, CORVATH_MODS_CTRL);
  corvath_surface_mouse_button(h, CORVATH_MOUSE_PRESS, CORVATH_MOUSE_LEFT, CORVATH_MODS_CTRL);
  logged();
  EXPECT_FALSE(corvath_surface_mouse_button(h, CORVATH_MOUSE_RELEASE, CORVATH_MOUSE_LEFT, CORVATH_MODS_CTRL));
  EXPECT_GT(g_actions, sent);
  EXPECT_EQ(logged(), "error(embedded_window): error in mouse button callback err=error.OutOfMemory\n");
}

}  // namespace
}  // namespace corvath::app
