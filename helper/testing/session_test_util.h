// Test helper: a server's object world without a server. Global options and environment as
// start-up fills them, an event base for deferred frees, timers and pty events, and a teardown
// that destroys every session (and with them windows and panes) and runs the frees it deferred.
// Only test binaries include this.
#pragma once

#include <event2/event.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_services.h"
#include "helper/session/layout.h"
#include "helper/session/session.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"

// Takes a test's bare client (one the server's own code never registered) off the process's loop
// before the test frees it: attaching it to a session starts its status timer, and the loop
// outlives the test, so a timer left inside freed memory crashes whatever test runs the loop next.
inline void test_client_stop_timers(struct client *c) {
  for (struct event *ev : {&c->status.timer, &c->overlay_timer, &c->repeat_timer, &c->click_timer,
                           &c->message_timer, &c->exit_timer})
    if (event_initialized(ev))
      event_del(ev);
}

class ObjectWorld : public testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    global_environ = environ_create();
    server_services_install();
    // The process's loop is made once and kept: modules reach it through osdep_event_base.
    saved_base_ = proc_event_base;
    if (osdep_event_base() == nullptr)
      osdep_event_init();
    proc_event_base = osdep_event_base();
    saved_socket_ = socket_path;
    socket_path = "/tmp/vesk-test/default";
  }

  void TearDown() override {
    std::vector<struct session *> all;
    for (auto &it : sessions)
      all.push_back(it.second);
    for (struct session *s : all) {
      if (s->curw != nullptr)
        session_destroy(s, 0, "test");
      else {
        // Never given a window: destroying it would take it for destroyed already.
        sessions.erase(s->name);
        free(s->cwd);
        free(s->tio);
        session_remove_ref(s, "test");
      }
    }
    // Windows that no session links are held by the world's own reference.
    for (struct window *w : unlinked_)
      window_remove_ref(w, "test");
    // Sessions are freed on the loop's next pass.
    event_base_loop(proc_event_base, EVLOOP_NONBLOCK);
    proc_event_base = saved_base_;
    socket_path = saved_socket_;
    environ_free(global_environ);
    global_environ = nullptr;
    test_global_options_free();
  }

  struct session *new_session(const char *name) {
    return session_create(nullptr, name, "/", environ_create(), options_create(global_s_options),
                          nullptr);
  }

  // A window of the given size with one empty pane (no program), linked at index idx.
  struct winlink *new_window(struct session *s, int idx, unsigned int sx = 80,
                             unsigned int sy = 24) {
    char *cause = nullptr;
    struct window *w = window_create(sx, sy, 0, 0);
    struct winlink *wl = session_attach(s, w, idx, &cause);
    EXPECT_NE(wl, nullptr) << (cause != nullptr ? cause : "");
    free(cause);
    if (s->curw == nullptr)
      s->curw = wl;
    struct window_pane *wp = window_add_pane(w, nullptr, 0, 0);
    layout_init(w, wp);
    w->active = wp;
    return wl;
  }

  // A window with one empty pane that no session links, held by a reference of the world.
  struct window *new_unlinked_window(unsigned int sx, unsigned int sy) {
    struct window *w = window_create(sx, sy, 0, 0);
    window_add_ref(w, "test");
    struct window_pane *wp = window_add_pane(w, nullptr, 0, 0);
    layout_init(w, wp);
    w->active = wp;
    unlinked_.push_back(w);
    return w;
  }

  // A new tiled pane split off wp, placed as spawning places it; none when there is no room.
  static struct window_pane *split_pane(struct window_pane *wp, enum layout_type type,
                                        int size = -1, int flags = 0) {
    struct window *w = wp->window;
    struct layout_cell *lc = layout_split_pane(wp, type, size, flags);
    if (lc == nullptr)
      return nullptr;
    struct window_pane *nwp = window_add_pane(w, wp, 0, flags);
    layout_assign_pane(lc, nwp, 0);
    layout_fix_offsets(w);
    layout_fix_panes(w, nullptr);
    return nwp;
  }

  // A new floating pane in w, placed from args as spawning places it; none when it does not fit,
  // with the reason in *cause when given (for the caller to free).
  static struct window_pane *floating_pane(struct window *w, struct args *args = nullptr,
                                           int flags = 0, char **cause = nullptr) {
    char *error = nullptr;
    struct layout_cell *lc = layout_get_floating_cell(nullptr, args, 0, w, w->active,
                                                      SPAWN_FLOATING | flags, &error);
    if (lc == nullptr) {
      if (cause != nullptr)
        *cause = error;
      else
        free(error);
      return nullptr;
    }
    struct window_pane *wp = window_add_pane(w, w->active, 0, SPAWN_FLOATING);
    layout_assign_pane(lc, wp, 0);
    return wp;
  }

  std::vector<int> indexes(struct session *s) {
    std::vector<int> out;
    for (auto &it : s->windows)
      out.push_back(it.first);
    return out;
  }

  struct event_base *saved_base_ = nullptr;
  const char *saved_socket_ = nullptr;
  std::vector<struct window *> unlinked_;
};
