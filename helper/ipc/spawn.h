// Spawning: every new window and pane, and every respawn of one, goes through a spawn context
// that the commands fill. This module decides the window index, creates the window, places the
// pane, chooses its directory, command and shell, builds its environment, forks it on a new pty
// and makes it active. It also runs an external editor in a floating modal pane.
#pragma once

#include <cstddef>

#include "helper/session/window.h"
#include "helper/vesk.h"

// The SPAWN_* flags of a spawn context are with the panes they place (session/window.h).
struct spawn_context {
  struct cmdq_item *item;
  struct session *s;
  struct winlink *wl;
  struct client *tc;
  struct window_pane *wp0;
  struct layout_cell *lc;
  const char *name;
  char **argv;
  int argc;
  struct environ *environ;
  int idx;
  const char *cwd;
  int flags;
};

// Given the edited file's contents, owned by the callback: size bytes followed by a zero byte
// that size does not count. Null and 0 when the editor failed or the file was empty, unreadable
// or larger than the server reads back.
typedef void (*spawn_editor_cb)(char *data, size_t size, void *arg);

struct winlink *spawn_window(struct spawn_context *sc, char **cause);
struct window_pane *spawn_pane(struct spawn_context *sc, char **cause);
struct spawn_editor_state *spawn_editor(struct client *c, const char *data, size_t size,
                                        spawn_editor_cb cb, void *arg);
void spawn_editor_finish(struct window_pane *wp);
void spawn_cancel_editor(struct spawn_editor_state *state);
pid_t spawn_get_editor_pid(struct spawn_editor_state *state);
