#pragma once
// The leak checker's hooks for a sanitised process, defined once per program by
// KAVRO_LEAK_CHECKER_HOOKS(). The checker leaves out, quietly (programs' standard error is checked
// by tests):
// - fontconfig, which keeps two blocks of its start-up configuration to the end of the process on
//   purpose, rather than being finalised under running threads;
// - Mesa's software GL driver, which keeps blocks of its own to the end of the process. It is
//   named by its file, so it must still be loaded when the checker reports: see
//   platform::ui::testing::keepGlDriverLoaded.
#define KAVRO_LEAK_CHECKER_HOOKS()                                  \
  extern "C" const char* __lsan_default_suppressions() {           \
    return "leak:libfontconfig.so\n"                               \
           "leak:swrast_dri.so\n";                                 \
  }                                                                \
  extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
