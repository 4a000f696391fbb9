// The server-wide state both layout fuzzers need, made once per process.
#pragma once

#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"

inline void layout_fuzz_world_init() {
  static bool ready = false;
  if (ready)
    return;
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
  global_environ = environ_create();
  // Windows start timers (alerts, resizes) that need a loop to belong to.
  osdep_event_init();
  ready = true;
}
