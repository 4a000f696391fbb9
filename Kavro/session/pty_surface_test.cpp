#include "Kavro/session/pty_surface.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <optional>

namespace kavro {
namespace {

bool runUntil(const std::function<bool()>& done) {
  gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

void runFor(gint64 microseconds) {
  gint64 end = g_get_monotonic_time() + microseconds;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
}

enum class Before { exited, running, stopped };

// A start on a surface that already ran a program (a pane attached again) replaces that program:
// its pty and its watches go with it, so nothing of it reaches the surface once the surface is
// gone. The first program leaves a job holding its pty open, which is what a shell's background
// job does when the shell exits first.
TEST(PtySurface, StartingAgainLeavesNothingOfTheFormerProgram) {
  for (Before before : {Before::exited, Before::running, Before::stopped}) {
    SCOPED_TRACE(static_cast<int>(before));
    auto surface = std::make_unique<PtySurface>();
    std::optional<std::optional<int32_t>> exited;
    surface->setOnExit([&](std::optional<int32_t> code) { exited = code; });
    const char* first = before == Before::exited ? "(sleep 0.3; echo late) & echo first" : "echo first; exec sleep 30";
    surface->start({"/bin/sh", "-c", first}, {});
    ASSERT_TRUE(runUntil([&] { return surface->output().find("first") != std::string::npos; }));
    if (before == Before::exited) ASSERT_TRUE(runUntil([&] { return exited.has_value(); }));
    if (before == Before::stopped) surface->stop();

    exited.reset();
    surface->start({"/bin/sh", "-c", "echo second; exec sleep 30"}, {});
    ASSERT_TRUE(surface->isRunning());
    EXPECT_TRUE(runUntil([&] { return surface->output().find("second") != std::string::npos; }));
    runFor(100 * 1000);  // a stale watch of the first program would fire here
    EXPECT_TRUE(surface->isRunning());
    EXPECT_FALSE(exited.has_value());

    pid_t second = surface->pid();
    surface.reset();
    EXPECT_NE(kill(second, 0), 0) << "the second program outlived its surface";
    runFor(400 * 1000);  // past the first program's late job: its pty must no longer be watched
  }
}

}  // namespace
}  // namespace kavro
