// The helper's server state built in process for a benchmark: the event base, the global option
// trees with their defaults and the global environment, then sessions holding windows of one pane
// that runs no program.
#pragma once

#include <errno.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/ipc/proc.h"
#include "helper/session/layout.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"

// Sets up what the server's start sets up before any session exists.
inline void vesk_world_init() {
  setlocale(LC_CTYPE, "C.UTF-8");
  proc_event_base = osdep_event_init();
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
  global_environ = environ_create();
}

// A new session with the global session options and an empty environment of its own.
inline struct session *vesk_world_session(const char *name) {
  return session_create(nullptr, name, "/", environ_create(), options_create(global_s_options),
                        nullptr);
}

// A new sx by sy window at index idx of s, named name unless that is null, holding one pane laid
// out over all of it; the window's pane is its active one. A window that cannot be linked ends the
// benchmark with the reason, since no timing would mean anything after it.
inline struct winlink *vesk_world_window(struct session *s, int idx, unsigned int sx,
                                         unsigned int sy, const char *name) {
  char *cause = nullptr;
  struct window *w = window_create(sx, sy, 0, 0);
  struct winlink *wl = session_attach(s, w, idx, &cause);
  if (wl == nullptr) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, cause);
    std::exit(1);
  }
  if (name != nullptr)
    window_set_name(w, name, 0);
  struct window_pane *wp = window_add_pane(w, nullptr, 0, 0);
  layout_init(w, wp);
  w->active = wp;
  return wl;
}
