// Teardown of a real surface (headless view, GL context, child, threads): nothing it made is
// released while one of its threads or its child is still alive.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "core/app/surface/surface.h"
#include "platform/gpu/presenter.h"

namespace corvath::app {
namespace {

// The names of this process's threads.
std::multiset<std::string> threadNames() {
  std::multiset<std::string> names;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  closedir(d);
  return names;
}

const std::set<std::string> kSurfaceThreads = {"renderer", "io", "io-gather", "io-reader", "search"};

size_t surfaceThreads(const std::multiset<std::string>& names) {
  return static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                           [](const std::string& n) { return kSurfaceThreads.count(n) != 0; }));
}

corvath_runtime_config_s quietRuntime() {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  return rc;
}

// A headless surface whose child never ends by itself.
corvath_surface_config_s sleeperConfig(platform::gpu::HeadlessPresenter& presenter) {
  static const char* argv[] = {"/bin/sleep", "1000"};
  corvath_surface_config_s sc{};
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.platform = &presenter;
  sc.scale_factor = 1;
  sc.command_argv = argv;
  sc.command_argc = 2;
  return sc;
}

TEST(SurfaceTeardown, ThreadsAndChildEndBeforeTheFirstRelease) {
  ASSERT_EQ(surfaceThreads(threadNames()), 0u) << "another surface is alive";
  EmbeddedApp ea(quietRuntime(), config::Config::makeDefault());
  platform::gpu::HeadlessPresenter presenter({800, 600});
  EmbeddedSurface* es = newSurface(ea, sleeperConfig(presenter));
  ASSERT_NE(es, nullptr) << "no GL or fonts";
  Surface& s = es->surface;
  // A running search adds its thread to the renderer's, the io thread's and the reader pair.
  config::Binding::Action search;
  ASSERT_EQ(config::Binding::Action::parse("search:needle", search), config::Error::None);
  EXPECT_TRUE(s.performBindingAction(search).performed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The child leads the pty's foreground group once it runs.
  pid_t child = 0;
  while ((surfaceThreads(threadNames()) < kSurfaceThreads.size() || child <= 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    child = static_cast<pid_t>(s.foregroundPid());
  }
  ASSERT_EQ(surfaceThreads(threadNames()), kSurfaceThreads.size());
  ASSERT_GT(child, 0);
  ASSERT_EQ(kill(child, 0), 0);

  std::vector<InitStep> released;
  std::multiset<std::string> at_first_release;
  int child_signal = 0, child_errno = 0;
  g_init_observer = InitObserver{[](InitStep) { return false; }, [&](InitStep st) {
                                   if (released.empty()) {
                                     at_first_release = threadNames();
                                     child_signal = kill(child, 0);
                                     child_errno = errno;
                                   }
                                   released.push_back(st);
                                 }};
  freeSurface(es);
  g_init_observer.reset();
  ea.app.handoff.drain();

  ASSERT_FALSE(released.empty());
  EXPECT_EQ(surfaceThreads(at_first_release), 0u) << "first release: " << initStepName(released.front());
  // Ended and reaped: no zombie is left for the pid.
  EXPECT_EQ(child_signal, -1);
  EXPECT_EQ(child_errno, ESRCH);
}

// Begun for two surfaces, the teardown hangs up both children before either surface is freed,
// and the frees that follow release everything.
TEST(SurfaceTeardown, BeginFreeEndsEveryChildBeforeAnyFree) {
  ASSERT_EQ(surfaceThreads(threadNames()), 0u) << "another surface is alive";
  EmbeddedApp ea(quietRuntime(), config::Config::makeDefault());
  platform::gpu::HeadlessPresenter presenter({800, 600});
  std::vector<EmbeddedSurface*> surfaces;
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    EmbeddedSurface* es = newSurface(ea, sleeperConfig(presenter));
    ASSERT_NE(es, nullptr) << "no GL or fonts";
    surfaces.push_back(es);
    pid_t child = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child <= 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      child = static_cast<pid_t>(es->surface.foregroundPid());
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (EmbeddedSurface* es : surfaces) beginFreeSurface(es);
  // Each io thread reaps its own child, so a gone pid is a child that ended and was reaped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto anyAlive = [&] {
    return std::any_of(children.begin(), children.end(), [](pid_t c) { return kill(c, 0) == 0; });
  };
  while (anyAlive() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(anyAlive());
  for (EmbeddedSurface* es : surfaces) freeSurface(es);
  ea.app.handoff.drain();
  EXPECT_EQ(surfaceThreads(threadNames()), 0u);
}

}  // namespace
}  // namespace corvath::app
