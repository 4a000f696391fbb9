// The core started in process for a benchmark: an app with the default configuration and its
// logging off, and surfaces on a headless view whose child is a program the benchmark picks.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "core/include/corvath.h"
#include "platform/gpu/presenter.h"

// Null when the core does not start or the app cannot be made.
inline corvath_app_t bench_app_new(char** argv, const corvath_runtime_config_s& rt) {
  setenv("CORVATH_LOG", "false", 1);
  if (corvath_init(1, argv) != 0) return nullptr;
  corvath_config_t cfg = corvath_config_new();
  corvath_config_finalize(cfg);
  corvath_app_t app = corvath_app_new(&rt, cfg);
  corvath_config_free(cfg);
  return app;
}

// A surface drawn into `presenter`, running `child` (which must outlive the call); null without
// OpenGL 4.5. Its size is left to the caller.
inline corvath_surface_t bench_surface_new(corvath_app_t app, platform::gpu::HeadlessPresenter& presenter,
                                           const char** child, size_t argc) {
  corvath_surface_config_s sc = corvath_surface_config_new();
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.platform = &presenter;
  sc.command_argv = child;
  sc.command_argc = argc;
  return corvath_surface_new(app, &sc);
}
