// Target finding: turns a target text, the kind of object wanted and find flags into a session,
// winlink, window and pane, or reports why it cannot; and fills targets from known objects.
#include "helper/cmd/cmd_find.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/command_services.h"
#include "helper/tty/client_record.h"
#include "helper/format/environ.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// Words on the left are rewritten to the short forms that cmd_find_get_window_with_session
// understands: "{next}" becomes "+", which then counts as one window forward.
static const char *cmd_find_window_table[][2] = {
    {"{start}", "^"}, {"{last}", "!"}, {"{end}", "$"}, {"{next}", "+"}, {"{previous}", "-"},
};

// The "-of" words map to themselves because cmd_find_get_pane_with_window compares them with their
// braces on. Words such as "top-left" lose the braces and end up in window_find_string.
static const char *cmd_find_pane_table[][2] = {
    {"{last}", "!"},
    {"{next}", "+"},
    {"{previous}", "-"},
    {"{top}", "top"},
    {"{bottom}", "bottom"},
    {"{left}", "left"},
    {"{right}", "right"},
    {"{top-left}", "top-left"},
    {"{top-right}", "top-right"},
    {"{bottom-left}", "bottom-left"},
    {"{bottom-right}", "bottom-right"},
    {"{up-of}", "{up-of}"},
    {"{down-of}", "{down-of}"},
    {"{left-of}", "{left-of}"},
    {"{right-of}", "{right-of}"},
};

// N is deduced from the table, so rows can be added without a count to update. Only a whole match
// is replaced: "{next}2" comes back unchanged. The result is either table text or s itself, so it
// must not be freed.
template <size_t N>
static const char *cmd_find_map(const char *(&table)[N][2], const char *s) {
  for (size_t i = 0; i < N; i++) {
    if (strcmp(s, table[i][0]) == 0)
      return table[i][1];
  }
  return s;
}

// A count after "+" or "-": 1 when absent, else a number from 1 to INT_MAX; -1 when bad.
static int cmd_find_count(const char *s) {
  // A bare "+" or "-" means one step.
  if (*s == '\0')
    return 1;
  const char *errstr;
  long long n = strtonum(s, 1, INT_MAX, &errstr);
  return errstr != nullptr ? -1 : (int)n;
}

// A window or pane index: a number from 0 to INT_MAX not written with a sign; -1 when none.
static int cmd_find_index(const char *s) {
  // A leading sign marks an offset, and strtonum would accept it as part of the number, so it is
  // refused first.
  if (*s == '+' || *s == '-')
    return -1;
  const char *errstr;
  long long n = strtonum(s, 0, INT_MAX, &errstr);
  return errstr != nullptr ? -1 : (int)n;
}

// An idx of -1 stands for no index, since 0 is a valid one.
void cmd_find_clear_state(struct cmd_find_state *fs, int flags) {
  memset(fs, 0, sizeof *fs);
  fs->flags = flags;
  fs->idx = -1;
}

// Looks at the four pointers alone; flags and idx may be set in a state that counts as empty.
int cmd_find_empty_state(struct cmd_find_state *fs) {
  return fs->s == nullptr && fs->wl == nullptr && fs->w == nullptr && fs->wp == nullptr;
}

// Tells whether the state still describes live objects that belong together. The order of the
// tests matters, because each pointer may be stale and is followed only after the test before it
// has passed.
int cmd_find_valid_state(struct cmd_find_state *fs) {
  if (fs->s == nullptr || fs->wl == nullptr || fs->w == nullptr || fs->wp == nullptr)
    return 0;
  if (!session_alive(fs->s))
    return 0;
  // The winlink may be gone (a killed window): it is looked for, not read, until found.
  int linked = 0;
  for (auto &it : fs->s->windows) {
    if (it.second == fs->wl)
      linked = 1;
  }
  // fs->wl is read only when the loop found it in the session. The window must also be the one it
  // now links to, as a winlink can outlast a change of window.
  if (!linked || fs->wl->window != fs->w)
    return 0;
  return window_has_pane(fs->w, fs->wp);
}

// Copies the position alone. Flags and current stay as they are in dst, so a lookup in progress
// keeps its own settings.
void cmd_find_copy_state(struct cmd_find_state *dst, struct cmd_find_state *src) {
  dst->s = src->s;
  dst->wl = src->wl;
  dst->idx = src->idx;
  dst->w = src->w;
  dst->wp = src->wp;
}

// Whether a is a better choice than b: an unattached session first when asked, then the later
// activity.
static int cmd_find_session_better(struct session *a, struct session *b, int flags) {
  // When both sessions are attached, or neither is, this decides nothing and activity settles it.
  if (flags & CMD_FIND_PREFER_UNATTACHED) {
    int attached_a = a->attached != 0, attached_b = b->attached != 0;
    if (!attached_a && attached_b)
      return 1;
    if (attached_a && !attached_b)
      return 0;
  }
  // The comparison is strict, so on equal times the session found first is kept.
  return timercmp(&a->activity_time, &b->activity_time, >);
}

// Sessions without a current window or active pane are never chosen as best, which lets callers
// follow s->curw->window->active on the result without testing each step.
static int cmd_find_session_has_pane(struct session *s) {
  return s->curw != nullptr && s->curw->window->active != nullptr;
}

// A null list means all sessions. Otherwise only the given ones are considered, and those no
// longer alive are skipped. Null is returned when none qualifies.
struct session *cmd_find_best_session(struct session **list, unsigned int size, int flags) {
  struct session *best = nullptr;
  if (list != nullptr) {
    for (unsigned int i = 0; i < size; i++) {
      if (!session_alive(list[i]) || !cmd_find_session_has_pane(list[i]))
        continue;
      if (best == nullptr || cmd_find_session_better(list[i], best, flags))
        best = list[i];
    }
    return best;
  }
  // Every session of the tree is alive: checking each against the tree would cost a pass over
  // all sessions per session.
  for (auto &it : sessions) {
    struct session *s = it.second;
    if (!cmd_find_session_has_pane(s))
      continue;
    if (best == nullptr || cmd_find_session_better(s, best, flags))
      best = s;
  }
  return best;
}

// A window can be linked into a session more than once. The current winlink is preferred; failing
// that, the first in the order of the session's windows. Needs fs->s and fs->w set.
static int cmd_find_best_winlink_with_window(struct cmd_find_state *fs) {
  struct winlink *wl = nullptr;
  if (fs->s->curw != nullptr && fs->s->curw->window == fs->w)
    wl = fs->s->curw;
  else {
    for (auto &it : fs->s->windows) {
      if (it.second->window == fs->w) {
        wl = it.second;
        break;
      }
    }
  }
  if (wl == nullptr)
    return -1;
  fs->wl = wl;
  fs->idx = wl->idx;
  return 0;
}

// Fills in session, winlink and index for a window already in fs->w, following the preferences in
// fs->flags.
static int cmd_find_best_session_with_window(struct cmd_find_state *fs) {
  std::vector<struct session *> list;
  for (auto &it : sessions) {
    if (session_has(it.second, fs->w))
      list.push_back(it.second);
  }
  // data() of an empty vector may be null, which makes cmd_find_best_session look through all
  // sessions. The winlink search below then finds no link to the window, so the result is still
  // -1, though fs->s may be set.
  fs->s = cmd_find_best_session(list.data(), (unsigned int)list.size(), fs->flags);
  if (fs->s == nullptr)
    return -1;
  return cmd_find_best_winlink_with_window(fs);
}

// Picks the most recently active client of the session. A session nobody is attached to is treated
// like no session at all, so a client of another session may be returned.
struct client *cmd_find_best_client(struct session *s) {
  if (s != nullptr && s->attached == 0)
    s = nullptr;
  struct client *c, *best = nullptr;
  TAILQ_FOREACH(c, command_services.client_list(), entry) {
    // Clients without a session are not attached and cannot be the answer.
    if (c->session == nullptr)
      continue;
    if (s != nullptr && c->session != s)
      continue;
    if (best == nullptr || timercmp(&c->activity_time, &best->activity_time, >))
      best = c;
  }
  return best;
}

// The pane a client runs inside: by its terminal name, else by its VESK_PANE variable.
static struct window_pane *cmd_find_inside_pane(struct client *c) {
  if (c == nullptr)
    return nullptr;
  if (c->ttyname != nullptr && *c->ttyname != '\0') {
    for (auto &it : all_window_panes) {
      struct window_pane *wp = it.second;
      // A pane whose fd is -1 has no open terminal, so its old terminal name must not be matched.
      if (wp->fd != -1 && strcmp(wp->tty, c->ttyname) == 0)
        return wp;
    }
  }
  if (c->environ != nullptr) {
    struct environ_entry *envent = environ_find(c->environ, "VESK_PANE");
    if (envent != nullptr && envent->value != nullptr)
      return window_pane_find_by_id_str(envent->value);
  }
  return nullptr;
}

// Leaves idx at -1. When the session has no current window the result is -1, but fs->s stays set.
int cmd_find_from_session(struct cmd_find_state *fs, struct session *s, int flags) {
  cmd_find_clear_state(fs, flags);
  fs->s = s;
  if (s->curw == nullptr)
    return -1;
  fs->wl = s->curw;
  fs->w = fs->wl->window;
  fs->wp = fs->w->active;
  return 0;
}

// Unlike cmd_find_from_session this also records the index, because the caller named one
// particular link.
int cmd_find_from_winlink(struct cmd_find_state *fs, struct winlink *wl, int flags) {
  cmd_find_clear_state(fs, flags);
  fs->s = wl->session;
  fs->wl = wl;
  fs->w = wl->window;
  fs->wp = wl->window->active;
  fs->idx = wl->idx;
  return 0;
}

// The session is fixed by the caller and only the link is searched for. On failure the state is
// cleared again, so no half-filled one is left behind.
int cmd_find_from_session_window(struct cmd_find_state *fs, struct session *s, struct window *w,
                                 int flags) {
  cmd_find_clear_state(fs, flags);
  fs->s = s;
  fs->w = w;
  if (cmd_find_best_winlink_with_window(fs) != 0) {
    cmd_find_clear_state(fs, flags);
    return -1;
  }
  fs->wp = w->active;
  return 0;
}

// Chooses the session as well: of those holding the window, the best by cmd_find_best_session.
int cmd_find_from_window(struct cmd_find_state *fs, struct window *w, int flags) {
  cmd_find_clear_state(fs, flags);
  fs->w = w;
  if (cmd_find_best_session_with_window(fs) != 0) {
    cmd_find_clear_state(fs, flags);
    return -1;
  }
  fs->wp = w->active;
  return 0;
}

// Takes the pane on trust: the caller must have made sure it belongs to the winlink's window.
int cmd_find_from_winlink_pane(struct cmd_find_state *fs, struct winlink *wl,
                               struct window_pane *wp, int flags) {
  cmd_find_clear_state(fs, flags);
  fs->s = wl->session;
  fs->wl = wl;
  fs->idx = wl->idx;
  fs->w = wl->window;
  fs->wp = wp;
  return 0;
}

// The pane a mouse event fell on, in the session and window the event was classified in.
int cmd_find_from_mouse(struct cmd_find_state *fs, struct mouse_event *m, int flags) {
  cmd_find_clear_state(fs, flags);
  if (!m->valid || m->s == -1 || m->wp == -1)
    return -1;
  // The event carries ids instead of pointers, since the objects may have gone between the event
  // and the command. Each is looked up again here.
  struct session *s = session_find_by_id((unsigned int)m->s);
  if (s == nullptr || !session_alive(s))
    return -1;
  struct winlink *wl;
  if (m->w == -1)
    wl = s->curw;
  else
    wl = winlink_find_by_window_id(s->windows, (unsigned int)m->w);
  if (wl == nullptr)
    return -1;
  struct window_pane *wp = window_pane_find_by_id((unsigned int)m->wp);
  // The pane may have moved to another window since the event; then the event no longer describes
  // a consistent target.
  if (wp == nullptr || !window_has_pane(wl->window, wp))
    return -1;
  return cmd_find_from_winlink_pane(fs, wl, wp, flags);
}

// The window a mouse event fell on (a window on the status line, or the one holding the pane
// under the mouse), else the current window of the event's session, with its active pane.
static int cmd_find_from_mouse_window(struct cmd_find_state *fs, struct mouse_event *m,
                                      int flags) {
  cmd_find_clear_state(fs, flags);
  if (!m->valid || m->s == -1)
    return -1;
  struct session *s = session_find_by_id((unsigned int)m->s);
  if (s == nullptr || !session_alive(s))
    return -1;
  struct winlink *wl = nullptr;
  if (m->w != -1)
    wl = winlink_find_by_window_id(s->windows, (unsigned int)m->w);
  // A window that has gone, or was never recorded, falls back to the current one instead of
  // failing. This is looser than cmd_find_from_mouse, which also needs a pane.
  if (wl == nullptr)
    wl = s->curw;
  if (wl == nullptr)
    return -1;
  return cmd_find_from_winlink_pane(fs, wl, wl->window->active, flags);
}

// Returns the pane under the mouse only if its window is linked in the client's own session;
// otherwise null.
struct window_pane *cmd_find_mouse_client_pane(struct cmdq_item *item) {
  struct key_event *event = cmdq_get_event(item);
  struct client *c = cmdq_get_client(item);
  if (event == nullptr || !event->m.valid || event->m.wp < 0 || c == nullptr ||
      c->session == nullptr)
    return nullptr;
  struct window_pane *wp = window_pane_find_by_id((unsigned int)event->m.wp);
  if (wp == nullptr || !session_has(c->session, wp->window))
    return nullptr;
  return wp;
}

// The window lookup selects the active pane, so wp is put in place afterwards. With no window, fs
// is left untouched.
int cmd_find_from_pane(struct cmd_find_state *fs, struct window_pane *wp, int flags) {
  if (wp->window == nullptr || cmd_find_from_window(fs, wp->window, flags) != 0)
    return -1;
  fs->wp = wp;
  return 0;
}

int cmd_find_from_nothing(struct cmd_find_state *fs, int flags) {
  cmd_find_clear_state(fs, flags);
  fs->s = cmd_find_best_session(nullptr, 0, flags);
  if (fs->s == nullptr) {
    cmd_find_clear_state(fs, flags);
    return -1;
  }
  // No null tests are needed: cmd_find_best_session only returns sessions with a current window
  // and an active pane.
  fs->wl = fs->s->curw;
  fs->idx = fs->wl->idx;
  fs->w = fs->wl->window;
  fs->wp = fs->w->active;
  return 0;
}

// Tries the client's own session, then the pane the client runs inside, then the best session of
// all. A null client goes straight to the last.
int cmd_find_from_client(struct cmd_find_state *fs, struct client *c, int flags) {
  if (c == nullptr)
    return cmd_find_from_nothing(fs, flags);
  if (c->session != nullptr) {
    cmd_find_clear_state(fs, flags);
    fs->s = c->session;
    fs->wl = fs->s->curw;
    if (fs->wl == nullptr)
      return cmd_find_from_nothing(fs, flags);
    fs->w = fs->wl->window;
    fs->wp = fs->w->active;
    return 0;
  }
  struct window_pane *wp = cmd_find_inside_pane(c);
  if (wp != nullptr && wp->window != nullptr) {
    cmd_find_clear_state(fs, flags);
    fs->w = wp->window;
    // The pane only serves to pick a session. The state then moves to that session's current
    // window, which may differ from the window the client runs in.
    if (cmd_find_best_session_with_window(fs) == 0) {
      fs->wl = fs->s->curw;
      fs->w = fs->wl->window;
      fs->wp = fs->w->active;
      return 0;
    }
  }
  return cmd_find_from_nothing(fs, flags);
}

// Finds a client even when the command's own is not attached, such as one run from a shell inside
// a pane: the best client of the session holding that pane's window, or of the best session when
// there is no such pane.
static struct client *cmd_find_current_client(struct cmdq_item *item, int quiet) {
  struct client *c = item != nullptr ? cmdq_get_client(item) : nullptr;
  if (c != nullptr && c->session != nullptr)
    return c;
  struct client *found = nullptr;
  struct window_pane *wp = cmd_find_inside_pane(c);
  struct cmd_find_state fs;
  if (wp != nullptr && wp->window != nullptr) {
    cmd_find_clear_state(&fs, CMD_FIND_QUIET);
    fs.w = wp->window;
    if (cmd_find_best_session_with_window(&fs) == 0)
      found = cmd_find_best_client(fs.s);
  } else {
    cmd_find_clear_state(&fs, CMD_FIND_QUIET);
    if (cmd_find_from_nothing(&fs, CMD_FIND_QUIET) == 0)
      found = cmd_find_best_client(fs.s);
  }
  // With no item there is nowhere to report to, so the lookup fails silently, as it does when
  // quiet.
  if (found == nullptr && item != nullptr && !quiet)
    cmdq_error(item, "no current client");
  return found;
}

// Matches a client by name, by terminal path or by that path without "/dev/", so "pts/3" finds
// "/dev/pts/3". One trailing colon is dropped first: "pts/3:" works too.
struct client *cmd_find_client(struct cmdq_item *item, const char *target, int quiet) {
  if (target == nullptr)
    return cmd_find_current_client(item, quiet);

  char *copy = xstrdup(target);
  size_t size = strlen(copy);
  if (size != 0 && copy[size - 1] == ':')
    copy[size - 1] = '\0';
  struct client *c;
  TAILQ_FOREACH(c, command_services.client_list(), entry) {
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
  // c is null here when the loop ran to its end without a break.
  if (c == nullptr && !quiet && item != nullptr)
    cmdq_error(item, "can't find client: %s", copy);
  free(copy);
  return c;
}

// Tries, in order, a "$" id, the full name, a client's session, a unique prefix and a unique
// pattern. With sessions work1 and work2, "work" fits two as a prefix and fails, while "work1" is
// found by full name.
static int cmd_find_get_session(struct cmd_find_state *fs, const char *session) {
  if (*session == '$') {
    fs->s = session_find_by_id_str(session);
    return fs->s == nullptr ? -1 : 0;
  }
  fs->s = session_find(session);
  if (fs->s != nullptr)
    return 0;
  // A null item and quiet keep this side attempt from reporting an error of its own.
  struct client *c = cmd_find_client(nullptr, session, 1);
  if (c != nullptr && c->session != nullptr) {
    fs->s = c->session;
    return 0;
  }
  if (fs->flags & CMD_FIND_EXACT_SESSION)
    return -1;

  struct session *found = nullptr;
  size_t len = strlen(session);
  for (auto &it : sessions) {
    if (strncmp(session, it.second->name, len) == 0) {
      // A second prefix match ends the search; patterns are tried only when no prefix matched at
      // all.
      if (found != nullptr)
        return -1;
      found = it.second;
    }
  }
  if (found == nullptr) {
    for (auto &it : sessions) {
      if (fnmatch(session, it.second->name, 0) == 0) {
        if (found != nullptr)
          return -1;
        found = it.second;
      }
    }
  }
  fs->s = found;
  return found == nullptr ? -1 : 0;
}

// Resolves a window within fs->s, which must be set. The current window is filled in first, so
// when only an index is wanted, wl and w still describe it while idx names the slot asked for.
static int cmd_find_get_window_with_session(struct cmd_find_state *fs, const char *window) {
  int exact = fs->flags & CMD_FIND_EXACT_WINDOW;
  fs->wl = fs->s->curw;
  fs->w = fs->wl != nullptr ? fs->wl->window : nullptr;

  if (*window == '@') {
    fs->w = window_find_by_id_str(window);
    // An id can name a window that exists elsewhere; here it must be linked in this session.
    if (fs->w == nullptr || !session_has(fs->s, fs->w))
      return -1;
    return cmd_find_best_winlink_with_window(fs);
  }

  if (!exact && (*window == '+' || *window == '-')) {
    int n = cmd_find_count(window + 1);
    if (n == -1)
      return -1;
    // Index mode does arithmetic on the number and needs no window there: from window 3, "+2"
    // gives slot 5. Otherwise the offset counts existing windows.
    if (fs->flags & CMD_FIND_WINDOW_INDEX) {
      if (fs->s->curw == nullptr)
        return -1;
      // long long holds the sum of two ints without overflow, so the range test below sees the
      // true value.
      long long idx = fs->s->curw->idx;
      idx = *window == '+' ? idx + n : idx - n;
      if (idx < 0 || idx > INT_MAX)
        return -1;
      fs->idx = (int)idx;
      return 0;
    }
    struct winlink *wl = nullptr;
    if (fs->s->curw != nullptr) {
      if (*window == '+')
        wl = winlink_next_by_number(fs->s->curw, fs->s, n);
      else
        wl = winlink_previous_by_number(fs->s->curw, fs->s, n);
    }
    // When no window lies that far away, the text goes on to the name searches below.
    if (wl != nullptr) {
      fs->wl = wl;
      fs->idx = wl->idx;
      fs->w = wl->window;
      return 0;
    }
  }

  if (!exact) {
    struct winlink *wl = nullptr;
    int special = 1;
    // "!" is the window at the front of the last-used list; "^" and "$" are the first and last in
    // the session's order.
    if (strcmp(window, "!") == 0)
      wl = fs->s->lastw.empty() ? nullptr : fs->s->lastw.front();
    else if (strcmp(window, "^") == 0)
      wl = fs->s->windows.empty() ? nullptr : fs->s->windows.begin()->second;
    else if (strcmp(window, "$") == 0)
      wl = fs->s->windows.empty() ? nullptr : fs->s->windows.rbegin()->second;
    else
      special = 0;
    if (special) {
      // These characters are never tried as names: without a matching window the lookup fails
      // here.
      if (wl == nullptr)
        return -1;
      fs->wl = wl;
      fs->idx = wl->idx;
      fs->w = wl->window;
      return 0;
    }
  }

  int idx = cmd_find_index(window);
  if (idx != -1) {
    struct winlink *wl = winlink_find_by_index(fs->s, idx);
    if (wl != nullptr) {
      fs->wl = wl;
      fs->idx = idx;
      fs->w = wl->window;
      return 0;
    }
    // An unused index is a valid answer for callers that want a slot, for instance one to put a
    // window in. Without the flag, a number that is no index may still be a window's name.
    if (fs->flags & CMD_FIND_WINDOW_INDEX) {
      fs->idx = idx;
      return 0;
    }
  }

  struct winlink *found = nullptr;
  for (auto &it : fs->s->windows) {
    if (strcmp(window, it.second->window->name) == 0) {
      // Two windows of the same name make the target ambiguous, even under an exact match.
      if (found != nullptr)
        return -1;
      found = it.second;
    }
  }
  // Looser matching runs only when no full name fitted: first prefixes, then patterns, each
  // needing a single match.
  if (found == nullptr && !exact) {
    size_t len = strlen(window);
    for (auto &it : fs->s->windows) {
      if (strncmp(window, it.second->window->name, len) == 0) {
        if (found != nullptr)
          return -1;
        found = it.second;
      }
    }
    if (found == nullptr) {
      for (auto &it : fs->s->windows) {
        if (fnmatch(window, it.second->window->name, 0) == 0) {
          if (found != nullptr)
            return -1;
          found = it.second;
        }
      }
    }
  }
  if (found == nullptr)
    return -1;
  fs->wl = found;
  fs->idx = found->idx;
  fs->w = found->window;
  return 0;
}

// Resolves a window when no session was given, starting from the current session. With only set,
// the text is known to be a window; without it, the text may also name a session, whose current
// window is then used.
static int cmd_find_get_window(struct cmd_find_state *fs, const char *window, int only) {
  if (*window == '@') {
    fs->w = window_find_by_id_str(window);
    if (fs->w == nullptr)
      return -1;
    // An id is unique across sessions, so the session follows from the window and may not be the
    // current one.
    return cmd_find_best_session_with_window(fs);
  }
  fs->s = fs->current->s;
  if (cmd_find_get_window_with_session(fs, window) == 0)
    return 0;
  if (!only && cmd_find_get_session(fs, window) == 0) {
    fs->wl = fs->s->curw;
    fs->w = fs->wl->window;
    // In index mode idx stays -1, because a session name says nothing about a slot.
    if (!(fs->flags & CMD_FIND_WINDOW_INDEX))
      fs->idx = fs->wl->idx;
    return 0;
  }
  return -1;
}

// Resolves a pane within fs->w, which must be set. Ids, "!" and the "-of" words give a final
// answer; offsets and indexes that find nothing go on to window_find_string.
static int cmd_find_get_pane_with_window(struct cmd_find_state *fs, const char *pane) {
  if (strcmp(pane, "!") == 0) {
    fs->wp = fs->w->last_panes.empty() ? nullptr : fs->w->last_panes.front();
    return fs->wp == nullptr ? -1 : 0;
  }
  if (*pane == '%') {
    fs->wp = window_pane_find_by_id_str(pane);
    // A pane id from another window is refused, as the window is already settled here.
    if (fs->wp == nullptr || fs->wp->window != fs->w)
      return -1;
    return 0;
  }
  if (strcmp(pane, "{up-of}") == 0) {
    // Directions are taken from the window's active pane.
    fs->wp = window_pane_find_up(fs->w->active);
    return fs->wp == nullptr ? -1 : 0;
  }
  if (strcmp(pane, "{down-of}") == 0) {
    fs->wp = window_pane_find_down(fs->w->active);
    return fs->wp == nullptr ? -1 : 0;
  }
  if (strcmp(pane, "{left-of}") == 0) {
    fs->wp = window_pane_find_left(fs->w->active);
    return fs->wp == nullptr ? -1 : 0;
  }
  if (strcmp(pane, "{right-of}") == 0) {
    fs->wp = window_pane_find_right(fs->w->active);
    return fs->wp == nullptr ? -1 : 0;
  }
  if (*pane == '+' || *pane == '-') {
    int n = cmd_find_count(pane + 1);
    if (n == -1)
      return -1;
    struct window_pane *wp;
    if (*pane == '+')
      wp = window_pane_next_by_number(fs->w, fs->w->active, (unsigned int)n);
    else
      wp = window_pane_previous_by_number(fs->w, fs->w->active, (unsigned int)n);
    if (wp != nullptr) {
      fs->wp = wp;
      return 0;
    }
  }
  int idx = cmd_find_index(pane);
  if (idx != -1) {
    // This may leave null in fs->wp, which the string lookup below then replaces.
    fs->wp = window_pane_at_index(fs->w, (unsigned int)idx);
    if (fs->wp != nullptr)
      return 0;
  }
  fs->wp = window_find_string(fs->w, pane);
  return fs->wp == nullptr ? -1 : 0;
}

// A pane id outranks the session's current window: the window comes from the pane, and the session
// must link it. Other text is looked up in the current window.
static int cmd_find_get_pane_with_session(struct cmd_find_state *fs, const char *pane) {
  if (*pane == '%') {
    fs->wp = window_pane_find_by_id_str(pane);
    if (fs->wp == nullptr)
      return -1;
    fs->w = fs->wp->window;
    return cmd_find_best_winlink_with_window(fs);
  }
  fs->wl = fs->s->curw;
  fs->idx = fs->wl->idx;
  fs->w = fs->wl->window;
  return cmd_find_get_pane_with_window(fs, pane);
}

static int cmd_find_get_pane(struct cmd_find_state *fs, const char *pane, int only) {
  if (*pane == '%') {
    fs->wp = window_pane_find_by_id_str(pane);
    if (fs->wp == nullptr)
      return -1;
    fs->w = fs->wp->window;
    // The pane decides the window and the window decides the session, so an id works from
    // anywhere.
    return cmd_find_best_session_with_window(fs);
  }
  fs->s = fs->current->s;
  fs->wl = fs->current->wl;
  fs->idx = fs->current->idx;
  fs->w = fs->current->w;
  if (cmd_find_get_pane_with_window(fs, pane) == 0)
    return 0;
  // The text may not be a pane at all. As a window, and after that as a session, it yields that
  // window's active pane.
  if (!only && cmd_find_get_window(fs, pane, 0) == 0) {
    fs->wp = fs->w->active;
    return 0;
  }
  return -1;
}

// Works in three steps: choose a current state to resolve against, handle special words, then
// split the text into session, window and pane and look up what is given. Under CMD_FIND_CANFAIL
// the result is 0 even on failure, so 0 does not prove that a target was found.
int cmd_find_target(struct cmd_find_state *fs, struct cmdq_item *item, const char *target,
                    enum cmd_find_type type, int flags) {
  struct cmd_find_state current;
  char *copy = nullptr;
  const char *session = nullptr, *window = nullptr, *pane = nullptr;
  // Set when punctuation settles what a part is, which turns off the fallbacks in
  // cmd_find_get_window and cmd_find_get_pane.
  int window_only = 0, pane_only = 0;

  // A failure the caller allows for should not print an error either.
  if (flags & CMD_FIND_CANFAIL)
    flags |= CMD_FIND_QUIET;
  cmd_find_clear_state(fs, flags);

  struct cmd_find_state *marked = command_services.marked_pane_state();
  // The marked pane comes first when asked for, then the item's own state if still valid, and last
  // whatever the client leads to.
  if ((flags & CMD_FIND_DEFAULT_MARKED) && command_services.marked_pane_valid())
    fs->current = marked;
  else if (item != nullptr && cmdq_get_current(item) != nullptr &&
           cmd_find_valid_state(cmdq_get_current(item)))
    fs->current = cmdq_get_current(item);
  else {
    if (cmd_find_from_client(&current, item != nullptr ? cmdq_get_client(item) : nullptr,
                             flags) != 0) {
      if (!(flags & CMD_FIND_QUIET))
        cmdq_error(item, "no current target");
      goto error;
    }
    fs->current = &current;
  }
  // Every way of choosing the current state above yields a valid one; should that ever fail,
  // the command fails rather than the server, which a command must never be able to end.
  if (!cmd_find_valid_state(fs->current)) {
    log_debug("%s: invalid current find state", __func__);
    if (!(flags & CMD_FIND_QUIET))
      cmdq_error(item, "no current target");
    goto error;
  }

  if (target == nullptr || *target == '\0')
    goto current;

  if (strcmp(target, "@") == 0 || strcmp(target, "{active}") == 0 ||
      strcmp(target, "{current}") == 0) {
    struct client *c = item != nullptr ? cmdq_get_client(item) : nullptr;
    if (c == nullptr || c->session == nullptr) {
      if (!(flags & CMD_FIND_QUIET))
        cmdq_error(item, "no current client");
      goto error;
    }
    fs->s = c->session;
    fs->wl = fs->s->curw;
    fs->w = fs->wl->window;
    fs->wp = fs->w->active;
    goto found;
  }
  if (strcmp(target, "=") == 0 || strcmp(target, "{mouse}") == 0) {
    struct key_event *event = item != nullptr ? cmdq_get_event(item) : nullptr;
    // The pane under the mouse is tried for pane targets only. If that fails, or another type is
    // wanted, the window lookup decides. The event is tested first because both lookups use it.
    if (event == nullptr ||
        ((type != CMD_FIND_PANE || cmd_find_from_mouse(fs, &event->m, flags) != 0) &&
         cmd_find_from_mouse_window(fs, &event->m, flags) != 0)) {
      if (!(flags & CMD_FIND_QUIET))
        cmdq_error(item, "no mouse target");
      goto error;
    }
    goto found;
  }
  if (strcmp(target, "~") == 0 || strcmp(target, "{marked}") == 0) {
    if (!command_services.marked_pane_valid()) {
      if (!(flags & CMD_FIND_QUIET))
        cmdq_error(item, "no marked target");
      goto error;
    }
    cmd_find_copy_state(fs, marked);
    goto found;
  }

  {
    // Split in place, so session, window and pane point into this copy and it must outlive the
    // error messages. The enclosing block is needed: C++ does not let the gotos above jump past
    // initialised variables still in scope at the labels.
    copy = xstrdup(target);
    char *colon = strchr(copy, ':');
    if (colon != nullptr)
      *colon++ = '\0';
    // The period is searched for after the colon, so a session name may contain one. "work:2.1"
    // splits into work, 2 and 1; "2.1" into window 2 and pane 1.
    char *period = colon == nullptr ? strchr(copy, '.') : strchr(colon, '.');
    if (period != nullptr)
      *period++ = '\0';
    if (colon != nullptr && period != nullptr) {
      session = copy;
      window = colon;
      window_only = 1;
      pane = period;
      pane_only = 1;
    } else if (colon != nullptr && period == nullptr) {
      session = copy;
      window = colon;
      window_only = 1;
    } else if (colon == nullptr && period != nullptr) {
      window = copy;
      pane = period;
      pane_only = 1;
    } else {
      // A single word names its kind through its first character; otherwise the type the caller
      // wants decides.
      if (*copy == '$')
        session = copy;
      else if (*copy == '@')
        window = copy;
      else if (*copy == '%')
        pane = copy;
      else {
        switch (type) {
        case CMD_FIND_SESSION:
          session = copy;
          break;
        case CMD_FIND_WINDOW:
          window = copy;
          break;
        case CMD_FIND_PANE:
          pane = copy;
          break;
        }
      }
    }

    // A leading "=" rules out prefix and pattern matches for this part alone. The bare "=" never
    // gets here, having been taken as the mouse target.
    if (session != nullptr && *session == '=') {
      session++;
      fs->flags |= CMD_FIND_EXACT_SESSION;
    }
    if (window != nullptr && *window == '=') {
      window++;
      fs->flags |= CMD_FIND_EXACT_WINDOW;
    }
    // Empty parts count as not given: "work:" is a session alone, ":2" is window 2 of the current
    // session, and ":" ends up at the current state.
    if (session != nullptr && *session == '\0')
      session = nullptr;
    if (window != nullptr && *window == '\0')
      window = nullptr;
    if (pane != nullptr && *pane == '\0')
      pane = nullptr;
    if (window != nullptr)
      window = cmd_find_map(cmd_find_window_table, window);
    if (pane != nullptr)
      pane = cmd_find_map(cmd_find_pane_table, pane);

    if (pane != nullptr && (flags & CMD_FIND_WINDOW_INDEX)) {
      if (!(flags & CMD_FIND_QUIET))
        cmdq_error(item, "can't specify pane here");
      goto error;
    }

    if (session != nullptr) {
      if (cmd_find_get_session(fs, session) != 0)
        goto no_session;
      if (window == nullptr && pane == nullptr) {
        fs->wl = fs->s->curw;
        // No window was named, so no index is reported even though the current window is filled
        // in.
        fs->idx = -1;
        fs->w = fs->wl->window;
        fs->wp = fs->w->active;
        goto found;
      }
      if (window != nullptr && pane == nullptr) {
        if (cmd_find_get_window_with_session(fs, window) != 0)
          goto no_window;
        // In index mode wl may be just the current window, with idx naming an unused slot; the
        // pane then comes from the current window.
        if (fs->wl != nullptr)
          fs->wp = fs->wl->window->active;
        goto found;
      }
      if (window == nullptr && pane != nullptr) {
        if (cmd_find_get_pane_with_session(fs, pane) != 0)
          goto no_pane;
        goto found;
      }
      if (cmd_find_get_window_with_session(fs, window) != 0)
        goto no_window;
      if (cmd_find_get_pane_with_window(fs, pane) != 0)
        goto no_pane;
      goto found;
    }

    // No session was given from here on, so the lookups start from fs->current.
    if (window != nullptr && pane != nullptr) {
      if (cmd_find_get_window(fs, window, window_only) != 0)
        goto no_window;
      if (cmd_find_get_pane_with_window(fs, pane) != 0)
        goto no_pane;
      goto found;
    }
    if (window != nullptr && pane == nullptr) {
      if (cmd_find_get_window(fs, window, window_only) != 0)
        goto no_window;
      if (fs->wl != nullptr)
        fs->wp = fs->wl->window->active;
      goto found;
    }
    if (window == nullptr && pane != nullptr) {
      if (cmd_find_get_pane(fs, pane, pane_only) != 0)
        goto no_pane;
      goto found;
    }
  }

current:
  // Reached when there is no target and also when all its parts were empty.
  cmd_find_copy_state(fs, fs->current);
  // The current window's index was not asked for, so a caller looking for a slot sees none.
  if (flags & CMD_FIND_WINDOW_INDEX)
    fs->idx = -1;
  goto found;

error:
  // fs->current may point at the local state above, which ends with this call, so it is cleared on
  // both ways out.
  fs->current = nullptr;
  free(copy);
  return (flags & CMD_FIND_CANFAIL) ? 0 : -1;

found:
  fs->current = nullptr;
  free(copy);
  return 0;

no_session:
  // The message is printed before the jump to error, because the text it shows lies in copy, which
  // is freed there.
  if (!(flags & CMD_FIND_QUIET))
    cmdq_error(item, "can't find session: %s", session);
  goto error;
no_window:
  if (!(flags & CMD_FIND_QUIET))
    cmdq_error(item, "can't find window: %s", window);
  goto error;
no_pane:
  if (!(flags & CMD_FIND_QUIET))
    cmdq_error(item, "can't find pane: %s", pane);
  goto error;
}
