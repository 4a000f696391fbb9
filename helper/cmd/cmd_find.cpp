#include "helper/cmd/cmd_find.h"

#include <cstdlib>
#include <cstring>

#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

void cmd_find_clear_state(struct cmd_find_state *fs, int flags) {
  memset(fs, 0, sizeof *fs);
  fs->flags = flags;
  fs->idx = -1;
}

int cmd_find_empty_state(struct cmd_find_state *fs) {
  return fs->s == nullptr && fs->wl == nullptr && fs->w == nullptr && fs->wp == nullptr;
}

int cmd_find_valid_state(struct cmd_find_state *fs) {
  if (fs->s == nullptr || fs->wl == nullptr || fs->w == nullptr || fs->wp == nullptr)
    return 0;
  if (!session_alive(fs->s))
    return 0;
  if (winlink_find_by_index(fs->s, fs->wl->idx) != fs->wl || fs->wl->window != fs->w)
    return 0;
  return window_has_pane(fs->w, fs->wp);
}

void cmd_find_copy_state(struct cmd_find_state *dst, struct cmd_find_state *src) {
  dst->s = src->s;
  dst->wl = src->wl;
  dst->idx = src->idx;
  dst->w = src->w;
  dst->wp = src->wp;
}

void cmd_find_from_client(struct cmd_find_state *fs, struct client *c, int flags) {
  if (c != nullptr && c->session != nullptr && cmd_find_from_session(fs, c->session, flags) == 0)
    return;
  cmd_find_clear_state(fs, flags);
}

int cmd_find_from_winlink(struct cmd_find_state *fs, struct winlink *wl, int flags) {
  cmd_find_clear_state(fs, flags);
  fs->s = wl->session;
  fs->wl = wl;
  fs->w = wl->window;
  fs->wp = wl->window->active;
  fs->idx = wl->idx;
  return 0;
}

int cmd_find_from_session(struct cmd_find_state *fs, struct session *s, int flags) {
  cmd_find_clear_state(fs, flags);
  if (s->curw == nullptr) {
    fs->s = s;
    return -1;
  }
  cmd_find_from_winlink(fs, s->curw, flags);
  return 0;
}

int cmd_find_from_session_window(struct cmd_find_state *fs, struct session *s, struct window *w,
                                 int flags) {
  cmd_find_clear_state(fs, flags);
  for (auto &it : s->windows) {
    if (it.second->window == w)
      return cmd_find_from_winlink(fs, it.second, flags);
  }
  return -1;
}

// The first session (by index of its link) that links the window.
int cmd_find_from_window(struct cmd_find_state *fs, struct window *w, int flags) {
  cmd_find_clear_state(fs, flags);
  for (struct winlink *wl : w->winlinks) {
    if (session_alive(wl->session))
      return cmd_find_from_winlink(fs, wl, flags);
  }
  return -1;
}

int cmd_find_from_winlink_pane(struct cmd_find_state *fs, struct winlink *wl,
                               struct window_pane *wp, int flags) {
  cmd_find_from_winlink(fs, wl, flags);
  fs->wp = wp;
  return 0;
}

int cmd_find_from_pane(struct cmd_find_state *fs, struct window_pane *wp, int flags) {
  if (wp->window == nullptr || cmd_find_from_window(fs, wp->window, flags) != 0)
    return -1;
  fs->wp = wp;
  return 0;
}

// The most recently active session.
int cmd_find_from_nothing(struct cmd_find_state *fs, int flags) {
  cmd_find_clear_state(fs, flags);
  struct session *best = nullptr;
  for (auto &it : sessions) {
    struct session *s = it.second;
    if (best == nullptr || timercmp(&s->activity_time, &best->activity_time, >))
      best = s;
  }
  if (best == nullptr)
    return -1;
  return cmd_find_from_session(fs, best, flags);
}

// Reports that a target cannot be found. While the server keeps no sessions, every target fails:
// the session part of the text (before a ":") names the session that is missing.
int cmd_find_target(struct cmd_find_state *fs, struct cmdq_item *item, const char *target,
                    enum cmd_find_type type, int flags) {
  if (flags & CMD_FIND_CANFAIL)
    flags |= CMD_FIND_QUIET;
  cmd_find_clear_state(fs, flags);

  if (!(flags & CMD_FIND_QUIET)) {
    if (target == nullptr)
      cmdq_error(item, "no current target");
    else {
      char *copy = xstrdup(target);
      char *name = copy;
      if (*name == '=')
        name++;
      char *colon = strchr(name, ':');
      if (colon != nullptr && colon != name) {
        *colon = '\0';
        cmdq_error(item, "can't find session: %s", name);
      } else {
        if (colon != nullptr)
          name = colon + 1;
        switch (type) {
        case CMD_FIND_SESSION:
          cmdq_error(item, "can't find session: %s", name);
          break;
        case CMD_FIND_WINDOW:
          cmdq_error(item, "can't find window: %s", name);
          break;
        case CMD_FIND_PANE:
          cmdq_error(item, "can't find pane: %s", name);
          break;
        }
      }
      free(copy);
    }
  }
  return (flags & CMD_FIND_CANFAIL) ? 0 : -1;
}

struct client *cmd_find_best_client(struct session *s) {
  struct client *c, *best = nullptr;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == nullptr || c->session != s)
      continue;
    if (best == nullptr || timercmp(&c->activity_time, &best->activity_time, >))
      best = c;
  }
  return best;
}

struct client *cmd_find_client(struct cmdq_item *item, const char *target, int quiet) {
  if (target == nullptr) {
    struct client *c = item != nullptr ? cmdq_get_client(item) : nullptr;
    if (c != nullptr && c->session != nullptr)
      return c;
    if (!quiet && item != nullptr)
      cmdq_error(item, "no current client");
    return nullptr;
  }

  char *copy = xstrdup(target);
  size_t size = strlen(copy);
  if (size != 0 && copy[size - 1] == ':')
    copy[size - 1] = '\0';
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == nullptr)
      continue;
    if (strcmp(copy, c->name) == 0)
      break;
    if (c->ttyname == nullptr || *c->ttyname == '\0')
      continue;
    if (strcmp(copy, c->ttyname) == 0)
      break;
    if (strncmp(c->ttyname, "/dev/", 5) == 0 && strcmp(copy, c->ttyname + 5) == 0)
      break;
  }
  if (c == nullptr && !quiet && item != nullptr)
    cmdq_error(item, "can't find client: %s", copy);
  free(copy);
  return c;
}
