// A small world of sessions, windows and panes for the format, event and monitor tests, with
// the global option trees and environment filled as start-up fills them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/session/session.h"
#include "helper/vesk.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

inline std::string expand(struct format_tree *ft, const char *fmt) {
  char *s = format_expand(ft, fmt);
  std::string out = s;
  free(s);
  return out;
}

class FormatWorld : public testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    global_environ = environ_create();
    // A test process descheduled for longer than the limit on a loaded machine would cut an
    // expansion short and see a different text.
    format_time_limit_ms = 60 * 1000;
  }

  void TearDown() override {
    for (struct winlink *wl : winlinks)
      delete wl;
    for (struct window_pane *wp : panes) {
      options_free(wp->options);
      free(wp->base.title);
      delete wp;
    }
    for (struct window *w : windows) {
      options_free(w->options);
      free(w->name);
      delete w;
    }
    for (struct session *s : owned) {
      sessions.erase(s->name);
      options_free(s->options);
      environ_free(s->environ);
      free(s->name);
      delete s;
    }
    environ_free(global_environ);
    global_environ = nullptr;
    test_global_options_free();
    format_time_limit_ms = FORMAT_TIME_LIMIT_MS;
  }

  struct session *add_session(const char *name, unsigned int id) {
    struct session *s = new session();
    s->id = id;
    s->name = xstrdup(name);
    s->options = options_create(global_s_options);
    s->environ = environ_create();
    s->references = 1;  // the world's own, as creation gives one
    sessions[s->name] = s;
    owned.push_back(s);
    return s;
  }

  struct window *add_window(const char *name, unsigned int id) {
    struct window *w = new window();
    w->id = id;
    w->name = xstrdup(name);
    w->sx = 80;
    w->sy = 24;
    w->options = options_create(global_w_options);
    w->references = 1;  // the world's own, as a link would hold
    windows.push_back(w);
    return w;
  }

  struct winlink *link(struct session *s, struct window *w, int idx) {
    struct winlink *wl = new winlink();
    wl->idx = idx;
    wl->session = s;
    wl->window = w;
    s->windows[idx] = wl;
    w->winlinks.push_back(wl);
    if (s->curw == nullptr)
      s->curw = wl;
    winlinks.push_back(wl);
    return wl;
  }

  struct window_pane *add_pane(struct window *w, unsigned int id, const char *title) {
    struct window_pane *wp = new window_pane();
    wp->id = id;
    wp->window = w;
    wp->fd = -1;
    wp->references = 1;  // the world's own, as creation gives one
    wp->options = options_create(w->options);
    wp->sx = 40;
    wp->sy = 24;
    wp->xoff = (int)(w->panes.size() * 41);
    wp->base.title = xstrdup(title);
    w->panes.push_back(wp);
    if (w->active == nullptr)
      w->active = wp;
    panes.push_back(wp);
    return wp;
  }

  std::vector<struct session *> owned;
  std::vector<struct window *> windows;
  std::vector<struct window_pane *> panes;
  std::vector<struct winlink *> winlinks;
};
