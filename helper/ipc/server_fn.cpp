/*
 * Turns changes in panes, windows and sessions into redraw flags on the clients concerned, and
 * takes those objects down when they end. The flag setters draw nothing:
 * server_client_check_redraw acts on the flags later and clears them. Teardown runs upwards, from
 * a pane to its window once no pane is left, then to a session left without windows and its group,
 * whose clients are first moved elsewhere or told to exit. Since destroying a session changes the
 * session tree, the loops that may do so walk a copy and test that each session is still alive.
 * The file also holds the server's single marked pane.
 */
#include "helper/ipc/server_fn.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_find.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/screen_write.h"
#include "helper/session/layout.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

// A lock command must fit one message with its header and terminating NUL.
#define SERVER_LOCK_COMMAND_MAXIMUM 16368

// One mark for the whole server. It holds plain pointers, which may outlast what they point at, so
// server_check_marked has to pass before they are followed.
static struct cmd_find_state marked_pane = {0, nullptr, nullptr, nullptr, nullptr, nullptr, -1};

// True only for the current window of the client's session; a window linked there but in the
// background does not count.
static int server_client_shows(struct client *c, struct window *w) {
  return c->session != nullptr && c->session->curw != nullptr && c->session->curw->window == w;
}

static void server_flag_session(struct session *s, uint64_t flag) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == s)
      c->flags |= flag;
  }
}

// A session outside any group is treated as a group of one, so callers need not tell the two
// apart.
static void server_flag_session_group(struct session *s, uint64_t flag) {
  struct session_group *sg = session_group_contains(s);
  if (sg == nullptr) {
    server_flag_session(s, flag);
    return;
  }
  for (struct session *loop : sg->sessions)
    server_flag_session(loop, flag);
}

// Only sets the flags, so any number of calls before the next pass of the loop cost a single
// redraw.
void server_redraw_client(struct client *c) {
  c->flags |= CLF_REDRAW_ALL;
}

void server_status_client(struct client *c) {
  c->flags |= CLF_REDRAW_STATUS;
}

void server_redraw_session(struct session *s) {
  server_flag_session(s, CLF_REDRAW_ALL);
}

void server_redraw_session_group(struct session *s) {
  server_flag_session_group(s, CLF_REDRAW_ALL);
}

void server_status_session(struct session *s) {
  server_flag_session(s, CLF_REDRAW_STATUS);
}

void server_status_session_group(struct session *s) {
  server_flag_session_group(s, CLF_REDRAW_STATUS);
}

static void server_flag_window(struct window *w, uint64_t flag) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (server_client_shows(c, w))
      c->flags |= flag;
  }
}

void server_redraw_window(struct window *w) {
  server_flag_window(w, CLF_REDRAW_ALL);
}

void server_redraw_window_menu(struct window *w) {
  server_flag_window(w, CLF_REDRAW_MENU);
}

void server_redraw_window_borders(struct window *w) {
  server_flag_window(w, CLF_REDRAW_BORDERS);
}

// Reaches further than server_flag_window: a session counts if the window is linked anywhere in
// it, since a status line can also list windows that are not current.
void server_status_window(struct window *w) {
  for (auto &it : sessions) {
    if (session_has(it.second, w))
      server_status_session(it.second);
  }
}

void server_lock(void) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session != nullptr)
      server_lock_client(c);
  }
}

void server_lock_session(struct session *s) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == s)
      server_lock_client(c);
  }
}

// Passes over control clients, clients without a session and those already suspended, so a second
// lock before the client resumes sends nothing.
void server_lock_client(struct client *c) {
  if (c->flags & (CLF_CONTROL | CLF_SUSPENDED) || c->session == nullptr)
    return;
  const char *cmd = options_get_string(c->session->options, "lock-command");
  // The terminating NUL is sent too and counts towards the limit: a command of 16367 characters
  // still goes out, one of 16368 is skipped and the client stays unlocked.
  if (*cmd == '\0' || strlen(cmd) + 1 > SERVER_LOCK_COMMAND_MAXIMUM)
    return;
  // The lock command is shell text the client would run: a client of another user is detached
  // rather than locked.
  if (server_client_other_user(c)) {
    server_client_detach(c, MSG_DETACH);
    return;
  }
  c->flags |= CLF_SUSPENDED;
  proc_send(c->peer, MSG_LOCK, -1, cmd, strlen(cmd) + 1);
}

// Every client showing the window redraws it.
static void server_redraw_window_clients(struct window *w) {
  server_redraw_window(w);
}

// The zoom is pushed before the layout changes, and a caller whose window lives on must call
// window_pop_zoom afterwards. The pane must not be used after this, so callers fetch its window
// first.
static void server_remove_pane(struct window_pane *wp) {
  struct window *w = wp->window;
  window_push_zoom(w, 0, (wp->flags & PANE_OVERZOOM) != 0);
  layout_close_pane(wp);
  window_remove_pane(w, wp);
}

void server_kill_pane(struct window_pane *wp) {
  struct window *w = wp->window;
  // The last pane is not removed by itself: the whole window goes, with its links in every
  // session.
  if (window_count_panes(w, 1) == 1) {
    server_kill_window(w, 1);
    recalculate_sizes();
    return;
  }
  server_remove_pane(wp);
  window_pop_zoom(w);
  server_redraw_window_clients(w);
}

// Destroys an emptied session, with its whole group when it has one.
static void server_destroy_session_group(struct session *s) {
  struct session_group *sg = session_group_contains(s);
  if (sg == nullptr) {
    server_destroy_session(s);
    session_destroy(s, 1, __func__);
    return;
  }
  // A copy, because destroying a session also changes the group's own list of members.
  std::vector<struct session *> members = sg->sessions;
  for (struct session *loop : members) {
    server_destroy_session(loop);
    session_destroy(loop, 1, __func__);
  }
}

void server_kill_window(struct window *w, int renumber) {
  // Held until the end, since detaching the last link could otherwise free the window while the
  // loop still compares against it.
  window_add_ref(w, __func__);

  // A copy: destroying sessions changes the tree.
  std::vector<struct session *> all;
  for (auto &it : sessions)
    all.push_back(it.second);
  for (struct session *s : all) {
    // An earlier turn may have destroyed this session along with its group, so session_alive has
    // to be asked before anything reads from s.
    if (!session_alive(s) || !session_has(s, w))
      continue;
    server_unzoom_window(w);
    struct winlink *wl;
    // A session can link the same window at several indexes, so the search is repeated until it
    // finds none. A true result from session_detach means the session is now empty; it is then
    // destroyed and its list must not be searched again.
    while ((wl = winlink_find_by_window(s->windows, w)) != nullptr) {
      if (session_detach(s, wl)) {
        server_destroy_session_group(s);
        break;
      }
    }
    if (session_alive(s))
      server_redraw_session_group(s);
  }

  if (renumber)
    server_renumber_all();
  recalculate_sizes();
  window_remove_ref(w, __func__);
}

void server_unzoom_window(struct window *w) {
  // A result of 0 means the window really was zoomed and has changed; otherwise there is nothing
  // to redraw.
  if (window_unzoom(w, 1) == 0)
    server_redraw_window(w);
}

void server_renumber_session(struct session *s) {
  if (!options_get_number(s->options, "renumber-windows"))
    return;
  // The option is read from s alone, but when it is on every session of the group is renumbered,
  // which keeps their indexes alike.
  struct session_group *sg = session_group_contains(s);
  if (sg == nullptr) {
    session_renumber_windows(s);
    return;
  }
  for (struct session *loop : sg->sessions)
    session_renumber_windows(loop);
}

void server_renumber_all(void) {
  std::vector<struct session *> all;
  for (auto &it : sessions)
    all.push_back(it.second);
  for (struct session *s : all)
    server_renumber_session(s);
}

// Returns 0, or -1 with an allocated message in cause. A dstidx of -1 leaves the choice of index
// open; an occupied index is cleared first only when killflag is set, and is otherwise left for
// session_attach to judge.
int server_link_window(struct session *src, struct winlink *srcwl, struct session *dst, int dstidx,
                       int killflag, int selectflag, char **cause) {
  struct session_group *srcsg = session_group_contains(src);
  struct session_group *dstsg = session_group_contains(dst);
  if (src != dst && srcsg != nullptr && srcsg == dstsg) {
    *cause = xstrdup("sessions are grouped");
    return -1;
  }

  struct winlink *dstwl = nullptr;
  if (dstidx != -1)
    dstwl = winlink_find_by_index(dst->windows, dstidx);
  if (dstwl != nullptr) {
    // Refused even with killflag, and before anything is removed: the window is already where it
    // was asked to go.
    if (dstwl->window == srcwl->window) {
      xasprintf(cause, "same index: %d", dstidx);
      return -1;
    }
    if (killflag) {
      events_fire_winlink("window-unlinked", dstwl);
      dstwl->flags &= ~WINLINK_ALERTFLAGS;
      // The old link leaves the stack of last windows and the current slot before winlink_remove
      // takes it away, so neither keeps pointing at it. When it was the current one, selectflag is
      // forced so that the new link takes its place.
      winlink_stack_remove(dst->lastw, dstwl);
      if (dstwl == dst->curw) {
        dst->curw = nullptr;
        selectflag = 1;
      }
      winlink_remove(dst->windows, dstwl);
    }
  }

  // The value stays negative, so it cannot be taken for a real index, yet it carries the base:
  // base-index 0 gives -1 and base-index 1 gives -2.
  if (dstidx == -1)
    dstidx = -1 - (int)options_get_number(dst->options, "base-index");
  dstwl = session_attach(dst, srcwl->window, dstidx, cause);
  if (dstwl == nullptr)
    return -1;

  if (marked_pane.wl == srcwl)
    marked_pane.wl = dstwl;
  if (selectflag)
    session_select(dst, dstwl->idx);
  server_redraw_session_group(dst);
  return 0;
}

void server_unlink_window(struct session *s, struct winlink *wl) {
  if (session_detach(s, wl))
    server_destroy_session_group(s);
  else
    server_redraw_session_group(s);
}

static void server_destroy_pane_event(const char *name, struct window_pane *wp) {
  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  if (cmd_find_from_pane(&fs, wp, 0) == 0)
    event_payload_set_target(ep, &fs);
  event_payload_set_pane(ep, "pane", wp);
  event_payload_set_window(ep, "window", wp->window);
  int status = wp->status;
  // The low seven bits of a wait status hold the signal, or 0 after a normal exit, whose code is
  // in the next byte: 0x0300 gives exit_status 3 and 9 gives the name of signal 9. A value of 0x7f
  // there marks a stopped process, which gets neither field.
  if ((status & 0x7f) != 0x7f) {
    if ((status & 0x7f) != 0)
      event_payload_set_string(ep, "exit_signal", "%s", sig2name(status & 0x7f));
    else
      event_payload_set_int(ep, "exit_status", (status >> 8) & 0xff);
  }
  event_payload_set_int(ep, "exit_success", status == 0);
  events_fire(name, ep);
}

// remain-on-exit choices.
enum { REMAIN_OFF, REMAIN_ON, REMAIN_FAILED, REMAIN_KEY, REMAIN_FAILED_KEY };

// Until PANE_STATUSREADY is set the exit status is not to be relied on, so a call made earlier
// only closes the pty and the pipe. It has to be made again once the flag is set.
void server_destroy_pane(struct window_pane *wp, int notify) {
  struct window *w = wp->window;

  window_pane_close_pty(wp);
  window_pane_close_pipe(wp);

  if (!(wp->flags & PANE_STATUSREADY))
    return;

  int remain = (int)options_get_number(wp->options, "remain-on-exit");
  // A signal or a non-zero exit code is a failure; the core-dump bit alone is not.
  int failed = WIFSIGNALED(wp->status) || (WIFEXITED(wp->status) && WEXITSTATUS(wp->status) != 0);
  int keep;
  // The two key choices decide on keeping the pane just as their plain counterparts do.
  switch (remain) {
  case REMAIN_ON:
  case REMAIN_KEY:
    keep = 1;
    break;
  case REMAIN_FAILED:
  case REMAIN_FAILED_KEY:
    keep = failed;
    break;
  default:
    keep = 0;
    break;
  }

  if (keep) {
    // A pane that is kept can come through here again; this flag limits the event, the time of
    // death and the message to the first time.
    if (wp->flags & PANE_STATUSDRAWN)
      return;
    wp->flags |= PANE_STATUSDRAWN;
    gettimeofday(&wp->dead_time, nullptr);
    if (notify)
      server_destroy_pane_event("pane-died", wp);

    const char *fmt = options_get_string(wp->options, "remain-on-exit-format");
    if (*fmt != '\0') {
      struct screen_write_ctx ctx;
      screen_write_start_pane(&ctx, wp, &wp->base);
      // The region is widened to the full screen because the program may have left a smaller one.
      // In a pane of 24 rows the cursor then goes to row 23 and the linefeed scrolls everything up
      // by one, so the message gets a fresh bottom row and does not overwrite the last output.
      screen_write_scrollregion(&ctx, 0, screen_size_y(&wp->base) - 1);
      screen_write_cursormove(&ctx, 0, (int)screen_size_y(&wp->base) - 1, 0);
      screen_write_linefeed(&ctx, 1, 8);
      char *expanded = format_single(nullptr, fmt, nullptr, nullptr, nullptr, wp);
      format_draw(&ctx, &grid_default_cell, wp->sx, expanded, nullptr, 0);
      free(expanded);
      screen_write_stop(&ctx);
    }
    wp->base.mode &= ~MODE_CURSOR;
    // The automatic name shows that the pane is dead.
    wp->flags |= PANE_REDRAW | PANE_CHANGED;
    return;
  }

  // The event is built from the pane and its window, so it has to be fired before the pane is
  // removed.
  if (notify)
    server_destroy_pane_event("pane-exited", wp);
  server_remove_pane(wp);
  if (w->panes.empty())
    server_kill_window(w, 1);
  else {
    window_pop_zoom(w);
    server_redraw_window_clients(w);
  }
}

static int server_activity_newer(struct session *a, struct session *b) {
  // The comparison is strict, so of two sessions with equal times the one found first is kept.
  return b == nullptr || timercmp(&a->activity_time, &b->activity_time, >);
}

// Finds the most recently active session other than s, or null when none qualifies.
static struct session *server_find_session(struct session *s, int unattached_only) {
  struct session *best = nullptr;
  for (auto &it : sessions) {
    struct session *loop = it.second;
    if (loop == s || (unattached_only && loop->attached != 0))
      continue;
    if (server_activity_newer(loop, best))
      best = loop;
  }
  return best;
}

// detach-on-destroy choices.
enum { DETACH_OFF, DETACH_ON, DETACH_NO_DETACHED, DETACH_PREVIOUS, DETACH_NEXT };

// Despite its name it only moves the clients off s or marks them to exit; each caller follows it
// with session_destroy, which ends the session itself.
void server_destroy_session(struct session *s) {
  int detach = (int)options_get_number(s->options, "detach-on-destroy");
  struct session *target = nullptr;
  switch (detach) {
  case DETACH_OFF:
    target = server_find_session(s, 0);
    break;
  case DETACH_NO_DETACHED:
    target = server_find_session(s, 1);
    break;
  case DETACH_PREVIOUS:
  case DETACH_NEXT: {
    struct sort_state ss = {SORT_NAME, 0, nullptr};
    target = detach == DETACH_PREVIOUS ? session_previous_session(s, &ss)
                                       : session_next_session(s, &ss);
    // The neighbour in name order can be s itself, for instance when it is the only session, and a
    // client cannot be moved to what is about to go.
    if (target == s)
      target = nullptr;
    break;
  }
  default:
    break;
  }

  struct client *c, *next;
  for (c = TAILQ_FIRST(&clients); c != nullptr; c = next) {
    next = TAILQ_NEXT(c, entry);
    if (c->session != s)
      continue;
    struct session *to = target;
    // Where the option would detach the client, CLF_NO_DETACH_ON_DESTROY sends it to the most
    // recently active other session, attached or not. It still exits when there is none.
    if ((detach == DETACH_ON || (detach == DETACH_NO_DETACHED && target == nullptr)) &&
        (c->flags & CLF_NO_DETACH_ON_DESTROY))
      to = server_find_session(s, 0);
    else if (detach == DETACH_ON || (detach == DETACH_NO_DETACHED && target == nullptr))
      to = nullptr;
    // Cleared before server_client_set_session runs, which would otherwise record the dying
    // session as last_session. It also means that a client left with no session fires no
    // "client-session-changed" event, since old and new are both null.
    c->session = nullptr;
    c->last_session = nullptr;
    server_client_set_session(c, to);
    if (to == nullptr)
      c->flags |= CLF_EXIT;
  }
  recalculate_sizes();
}

// destroy-unattached choices.
enum { DESTROY_OFF, DESTROY_ON, DESTROY_KEEP_LAST, DESTROY_KEEP_GROUP };

// server_client_set_session calls this after each move, as the session just left may have lost its
// last client.
void server_check_unattached(void) {
  std::vector<struct session *> all;
  for (auto &it : sessions)
    all.push_back(it.second);
  for (struct session *s : all) {
    if (!session_alive(s) || s->attached != 0)
      continue;
    struct session_group *sg = session_group_contains(s);
    int destroy;
    // The two keep choices differ for a session without a group: DESTROY_KEEP_LAST spares it and
    // DESTROY_KEEP_GROUP destroys it. In a group of three unattached sessions both destroy two and
    // spare the third, as the count is taken again on each turn and has dropped to 1.
    switch ((int)options_get_number(s->options, "destroy-unattached")) {
    case DESTROY_ON:
      destroy = 1;
      break;
    case DESTROY_KEEP_LAST:
      destroy = sg != nullptr && session_group_count(sg) >= 2;
      break;
    case DESTROY_KEEP_GROUP:
      destroy = sg == nullptr || session_group_count(sg) != 1;
      break;
    default:
      destroy = 0;
      break;
    }
    if (destroy) {
      server_destroy_session(s);
      session_destroy(s, 1, __func__);
    }
  }
}

// The window is taken from wl, which therefore must not be null. Clearing first keeps anything of
// the previous mark from staying behind in the remaining fields.
void server_set_marked(struct session *s, struct winlink *wl, struct window_pane *wp) {
  cmd_find_clear_state(&marked_pane, 0);
  marked_pane.s = s;
  marked_pane.wl = wl;
  marked_pane.w = wl->window;
  marked_pane.wp = wp;
}

void server_clear_marked(void) {
  cmd_find_clear_state(&marked_pane, 0);
}

int server_is_marked(struct session *s, struct winlink *wl, struct window_pane *wp) {
  // With no mark set its pointers are null too, so null arguments are turned away here before they
  // could match it.
  if (s == nullptr || wl == nullptr || wp == nullptr)
    return 0;
  if (marked_pane.s != s || marked_pane.wl != wl || marked_pane.wp != wp)
    return 0;
  return server_check_marked();
}

int server_check_marked(void) {
  return cmd_find_valid_state(&marked_pane);
}

// Hands out the state itself, not a copy, and without testing it: what a caller changes there
// changes the mark.
struct cmd_find_state *server_marked_state(void) {
  return &marked_pane;
}
