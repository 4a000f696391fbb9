// Test helper: the three global option trees, filled from the table as start-up fills them, for
// fixtures to make in SetUp and free in TearDown. Only the test binary includes this.
#pragma once

#include "helper/format/options.h"
#include "helper/ipc/server_services.h"
#include "helper/vesk.h"

inline void test_global_options_create(void) {
  // The screen and its writer reach the options and the terminals through the server's table.
  server_services_install();
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
}

inline void test_global_options_free(void) {
  options_free(global_options);
  options_free(global_s_options);
  options_free(global_w_options);
  global_options = global_s_options = global_w_options = nullptr;
}
