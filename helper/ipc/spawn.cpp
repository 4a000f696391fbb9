#include "helper/ipc/spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "helper/base/child.h"
#include "helper/base/log.h"
#include "helper/ipc/control.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/environ.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/file.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/session/layout.h"
#include "helper/session/names.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

// The server's own directory is remembered in a buffer of this size around a spawn.
#define SPAWN_CWD_MAXIMUM 1024
// The largest pixel value of a pty size field.
#define SPAWN_PIXEL_MAXIMUM 65535
// The most of an edited file that is read back: as much as load-buffer takes from a file, and a
// bound on what the server holds whatever the editor left in the file.
#define SPAWN_EDITOR_READ_MAXIMUM FILE_READ_MAX

struct spawn_editor_state {
  char *path;
  pid_t pid;
  spawn_editor_cb cb;
  void *arg;
};

static void spawn_log(const char *from, struct spawn_context *sc) {
  struct session *s = sc->s;
  struct winlink *wl = sc->wl;
  struct window_pane *wp0 = sc->wp0;
  char tmp[128];

  log_debug("%s: name=%s, flags=%#x", from, sc->name != nullptr ? sc->name : "none",
            (unsigned int)sc->flags);
  if (wl != nullptr && wp0 != nullptr)
    xsnprintf(tmp, sizeof tmp, "wl=%d wp0=%%%u", wl->idx, wp0->id);
  else if (wl != nullptr)
    xsnprintf(tmp, sizeof tmp, "wl=%d wp0=none", wl->idx);
  else if (wp0 != nullptr)
    xsnprintf(tmp, sizeof tmp, "wl=none wp0=%%%u", wp0->id);
  else
    xsnprintf(tmp, sizeof tmp, "wl=none wp0=none");
  log_debug("%s: s=$%u %s idx=%d", from, s != nullptr ? s->id : 0, tmp, sc->idx);
}

struct winlink *spawn_window(struct spawn_context *sc, char **cause) {
  struct session *s = sc->s;
  struct winlink *wl;
  struct window *w;
  int idx = sc->idx;

  spawn_log(__func__, sc);

  if (sc->flags & SPAWN_RESPAWN) {
    wl = sc->wl;
    w = wl->window;
    if (!(sc->flags & SPAWN_KILL)) {
      for (struct window_pane *wp : w->panes) {
        if (wp->fd != -1) {
          xasprintf(cause, "window %s:%d still active", s->name, wl->idx);
          return nullptr;
        }
      }
    }

    // A zoomed window's saved layout names the panes about to go: it is put back first, so that
    // the layout freed below is the whole tree.
    window_unzoom(w, 1);
    // The first pane is kept and becomes the only one.
    sc->wp0 = w->panes.front();
    w->panes.erase(w->panes.begin());
    auto &z = w->z_order;
    z.erase(std::find(z.begin(), z.end(), sc->wp0));
    layout_free(w, 0);
    // The window lets go of the panes about to be destroyed first: resizing the kept pane below
    // runs its mode, which may read the window's active pane.
    w->active = nullptr;
    for (struct window_pane *wp : w->panes) {
      if (wp == w->modal)
        w->modal = nullptr;
      if (wp == w->before_modal)
        w->before_modal = nullptr;
      if (wp == w->zoom_pane)
        w->zoom_pane = nullptr;
      if (wp == server_marked_state()->wp)
        server_clear_marked();
    }
    window_destroy_panes(w);
    w->panes.push_back(sc->wp0);
    w->z_order.push_back(sc->wp0);
    window_pane_resize(sc->wp0, w->sx, w->sy);
    layout_init(w, sc->wp0);
    w->active = nullptr;
    window_set_active_pane(w, sc->wp0, 0);
  } else {
    if (idx != -1 && (wl = winlink_find_by_index(s->windows, idx)) != nullptr) {
      if (!(sc->flags & SPAWN_KILL)) {
        xasprintf(cause, "index %d in use", idx);
        return nullptr;
      }
      wl->flags &= ~WINLINK_ALERTFLAGS;
      events_fire_winlink("window-unlinked", wl);
      winlink_stack_remove(s->lastw, wl);
      if (s->curw == wl) {
        s->curw = nullptr;
        sc->flags &= ~SPAWN_DETACHED;
      }
      winlink_remove(s->windows, wl);
    }

    if (idx == -1)
      idx = -1 - (int)options_get_number(s->options, "base-index");
    if ((wl = winlink_add(s->windows, idx)) == nullptr) {
      xasprintf(cause, "couldn't add window %d", idx);
      return nullptr;
    }

    unsigned int sx, sy, xpixel, ypixel;
    default_window_size(sc->tc, s, nullptr, &sx, &sy, &xpixel, &ypixel, -1);
    w = window_create(sx, sy, xpixel, ypixel);
    if (s->curw == nullptr)
      s->curw = wl;
    wl->session = s;
    w->latest = sc->tc;
    winlink_set_window(wl, w);
  }

  sc->flags |= SPAWN_NONOTIFY;
  sc->wl = wl;
  if (spawn_pane(sc, cause) == nullptr) {
    if (!(sc->flags & SPAWN_RESPAWN)) {
      if (s->curw == wl)
        s->curw = nullptr;
      winlink_stack_remove(s->lastw, wl);
      winlink_remove(s->windows, wl);
    }
    return nullptr;
  }

  // The name is announced after the window is: a control client must know a window before it
  // hears of the window's name changing.
  char *old_name = nullptr;
  if (!(sc->flags & SPAWN_RESPAWN)) {
    old_name = xstrdup(w->name != nullptr ? w->name : "");
    if (sc->name != nullptr) {
      window_set_name_quietly(w, sc->name, 0);
      options_set_number(w->options, "automatic-rename", 0);
    } else {
      char *name = default_window_name(w);
      window_set_name_quietly(w, name, 0);
      free(name);
    }
  }

  if (!(sc->flags & SPAWN_DETACHED))
    session_select(s, wl->idx);

  if (!(sc->flags & SPAWN_RESPAWN)) {
    events_fire_window("window-created", w);
    events_fire_winlink("window-linked", wl);
    window_notify_renamed(w, old_name);
    free(old_name);
  }
  session_group_synchronize_from(s);
  return wl;
}

// Where the pane's program starts: the context's directory, made absolute against the client's.
static char *spawn_cwd(struct spawn_context *sc, struct client *c, struct session *s) {
  if (sc->cwd == nullptr) {
    if (sc->flags & SPAWN_RESPAWN)
      return nullptr;
    return xstrdup(server_client_get_cwd(c, s));
  }
  char *cwd;
  if (sc->item != nullptr)
    cwd = format_single(sc->item, sc->cwd, c, s, nullptr, nullptr);
  else
    cwd = xstrdup(sc->cwd);
  if (*cwd == '/')
    return cwd;
  char *absolute;
  xasprintf(&absolute, "%s%s%s", server_client_get_cwd(c, s), *cwd != '\0' ? "/" : "", cwd);
  free(cwd);
  return absolute;
}

// Everything the pane's program starts with, prepared in the server so that the child only has
// to take its terminal and exec: its environment (with PWD where it starts), its arguments, and
// the terminal's modes. The words of a single command go to the shell; more are the program and
// its arguments, looked for in the child's PATH.
struct spawn_program {
  struct child_exec ce;
  char **envp;
  int argc;
  char **argv;
  char *argv0;
  char *shell_argv[4];
};

static void spawn_prepare(struct spawn_program *sp, struct window_pane *wp, struct session *s,
                          struct environ *child, const char *actual_cwd, int tty,
                          const sigset_t *oldset) {
  memset(sp, 0, sizeof *sp);
  child_exec_init(&sp->ce);
  if (actual_cwd != nullptr)
    environ_set(child, "PWD", 0, "%s", actual_cwd);
  sp->envp = environ_exports(child);

  struct child_exec *ce = &sp->ce;
  ce->envp = sp->envp;
  ce->tty = tty;
  ce->mask = oldset;

  struct termios tio;
  if (tcgetattr(tty, &tio) != 0)
    ce->fail = 1;
  else {
    if (s->tio != nullptr)
      memcpy(tio.c_cc, s->tio->c_cc, sizeof tio.c_cc);
    long long backspace = options_get_number(global_options, "backspace");
    tio.c_cc[VERASE] = backspace > 126 ? 127 : (cc_t)backspace;
    tio.c_iflag |= IUTF8;
    if (tcsetattr(tty, TCSANOW, &tio) != 0)
      ce->fail = 1;
  }

  if (wp->argc > 1) {
    sp->argc = wp->argc;
    sp->argv = cmd_copy_argv(wp->argc, wp->argv);
    ce->file = sp->argv[0];
    ce->argv = sp->argv;
    child_exec_search(ce, sp->envp);
    return;
  }
  sp->argv0 = shell_argv0(wp->shell, wp->argc == 0);
  sp->shell_argv[0] = sp->argv0;
  if (wp->argc == 1) {
    sp->shell_argv[1] = const_cast<char *>("-c");
    sp->shell_argv[2] = wp->argv[0];
  }
  ce->file = wp->shell;
  ce->argv = sp->shell_argv;
}

static void spawn_prepared_free(struct spawn_program *sp) {
  environ_free_exports(sp->envp);
  if (sp->argv != nullptr)
    cmd_free_argv(sp->argc, sp->argv);
  free(sp->argv0);
}

struct window_pane *spawn_pane(struct spawn_context *sc, char **cause) {
  struct cmdq_item *item = sc->item;
  struct session *s;
  struct client *c;
  if (item != nullptr) {
    // The context's session wins: a new session is not yet anyone's target, and its pane must
    // take its environment and options, not those of the session the item found.
    struct cmd_find_state *target = cmdq_get_target(item);
    s = sc->s != nullptr ? sc->s : target->s;
    c = cmdq_get_client(item);
  } else {
    s = sc->s;
    c = sc->tc;
  }
  struct window *w = sc->wl->window;
  struct window_pane *wp;

  spawn_log(__func__, sc);

  if ((sc->flags & SPAWN_MODAL) && !(sc->flags & SPAWN_FLOATING)) {
    *cause = xstrdup("modal pane must be floating");
    return nullptr;
  }
  if ((sc->flags & SPAWN_MODAL) && w->modal != nullptr) {
    *cause = xstrdup("window already has a modal pane");
    return nullptr;
  }

  if ((sc->flags & SPAWN_RESPAWN) && !(sc->flags & SPAWN_KILL) && sc->wp0->fd != -1) {
    unsigned int idx = 0;
    window_pane_index(sc->wp0, &idx);
    xasprintf(cause, "pane %s:%d.%u still active", s->name, sc->wl->idx, idx);
    return nullptr;
  }

  char *new_cwd = spawn_cwd(sc, c, s);
  unsigned int hlimit = (unsigned int)options_get_number(s->options, "history-limit");

  if (sc->flags & SPAWN_RESPAWN) {
    wp = sc->wp0;
    window_pane_close_pty(wp);
    // The pane gets a program of its own again: a mode that owned its life no longer does.
    for (struct window_mode_entry *wme : wp->modes)
      wme->kill = 0;
    window_pane_reset_mode_all(wp);
    screen_reinit(&wp->base, 0);
    wp->offset.used = 0;
    wp->base_offset = 0;
    wp->pipe_offset.used = 0;
    struct client *loop;
    TAILQ_FOREACH(loop, &clients, entry) {
      if (loop->flags & CLF_CONTROL)
        control_reset_pane(loop, wp);
    }
    wp->flags &= ~(PANE_STATUSREADY | PANE_STATUSDRAWN);
  } else if (sc->lc == nullptr) {
    wp = window_add_pane(w, nullptr, hlimit, sc->flags);
    layout_init(w, wp);
  } else {
    wp = window_add_pane(w, sc->wp0, hlimit, sc->flags);
    layout_assign_pane(sc->lc, wp, (sc->flags & SPAWN_ZOOM) != 0);
  }
  if (!(sc->flags & SPAWN_RESPAWN)) {
    if ((sc->flags & SPAWN_FLOATING) && wp->layout_cell != nullptr)
      wp->layout_cell->flags |= LAYOUT_CELL_FLOATING;
    if (sc->flags & SPAWN_OVERZOOM)
      wp->flags |= PANE_OVERZOOM;
    if (w->flags & WINDOW_ZOOMED)
      wp->saved_layout_cell = wp->layout_cell;
  }

  // The command: the context's words, else default-command for a new pane, else what the pane
  // ran before (a respawn) or the shell. A single empty word is no command: the shell would run
  // it as "sh -c ''", which ends at once and takes the new window (and a first session, with the
  // server) away with it.
  int argc = sc->argc;
  char **argv = sc->argv;
  if (argc == 1 && *argv[0] == '\0')
    argc = 0;
  const char *default_command = options_get_string(s->options, "default-command");
  char *one = nullptr;
  if (argc == 0 && !(sc->flags & SPAWN_RESPAWN) && *default_command != '\0') {
    one = xstrdup(default_command);
    argc = 1;
    argv = &one;
  }
  if (argc > 0) {
    cmd_free_argv(wp->argc, wp->argv);
    wp->argc = argc;
    wp->argv = cmd_copy_argv(argc, argv);
  }
  free(one);
  if (new_cwd != nullptr) {
    free(wp->cwd);
    wp->cwd = new_cwd;
  }

  struct environ *child = environ_for_session(s, 0);
  if (sc->environ != nullptr)
    environ_copy(sc->environ, child);
  environ_set(child, "VESK_PANE", 0, "%%%u", wp->id);
  if (c != nullptr && c->session == nullptr) {
    struct environ_entry *ee = environ_find(c->environ, "PATH");
    if (ee != nullptr && ee->value != nullptr)
      environ_set(child, "PATH", 0, "%s", ee->value);
  }
  struct environ_entry *path = environ_find(child, "PATH");
  if (path == nullptr || path->value == nullptr)
    environ_set(child, "PATH", 0, "%s", "/usr/bin:/bin");

  if (!(sc->flags & SPAWN_RESPAWN)) {
    const char *shell = options_get_string(s->options, "default-shell");
    free(wp->shell);
    wp->shell = xstrdup(checkshell(shell) ? shell : "/bin/sh");
  }
  environ_set(child, "SHELL", 0, "%s", wp->shell);

  log_debug("%s: shell=%s", __func__, wp->shell);
  if (wp->argc != 0) {
    char *cp = cmd_stringify_argv(wp->argc, wp->argv);
    log_debug("%s: cmd=%s", __func__, cp);
    free(cp);
  }
  log_debug("%s: cwd=%s", __func__, wp->cwd != nullptr ? wp->cwd : "");
  for (int i = 0; i < wp->argc; i++)
    log_debug("%s: argv[%d]=%s", __func__, i, wp->argv[i]);
  environ_log(child, "%s: environment ", __func__);

  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_col = (unsigned short)screen_size_x(&wp->base);
  ws.ws_row = (unsigned short)screen_size_y(&wp->base);
  unsigned long long xp = (unsigned long long)ws.ws_col * w->xpixel;
  unsigned long long yp = (unsigned long long)ws.ws_row * w->ypixel;
  ws.ws_xpixel = (unsigned short)(xp > SPAWN_PIXEL_MAXIMUM ? SPAWN_PIXEL_MAXIMUM : xp);
  ws.ws_ypixel = (unsigned short)(yp > SPAWN_PIXEL_MAXIMUM ? SPAWN_PIXEL_MAXIMUM : yp);

  sigset_t set, oldset;
  sigfillset(&set);
  sigprocmask(SIG_BLOCK, &set, &oldset);

  if (sc->flags & SPAWN_EMPTY) {
    wp->flags |= PANE_EMPTY;
    wp->base.mode &= ~MODE_CURSOR;
    wp->base.mode |= MODE_CRLF;
  } else {
    wp->flags &= ~PANE_EMPTY;

    char path_before[SPAWN_CWD_MAXIMUM];
    int have_before = getcwd(path_before, sizeof path_before) != nullptr;
    // A server whose own directory was removed cannot name it, but its panes must still start
    // where they were asked to; it then returns to the home directory instead, as the old one is
    // gone.
    const char *actual_cwd = nullptr;
    {
      const char *home = find_home();
      if (wp->cwd != nullptr && chdir(wp->cwd) == 0)
        actual_cwd = wp->cwd;
      else if (home != nullptr && chdir(home) == 0)
        actual_cwd = home;
      else if (chdir("/") == 0)
        actual_cwd = "/";
    }

    // The child runs in the server's memory until it execs, so nothing of the server is copied
    // for a program that replaces it at once.
    int master = -1, slave = -1;
    wp->pid = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) == 0) {
      struct spawn_program sp;
      spawn_prepare(&sp, wp, s, child, actual_cwd, slave, &oldset);
      wp->pid = child_exec_start(&sp.ce);
      int saved = errno;
      spawn_prepared_free(&sp);
      close(slave);
      if (wp->pid == -1)
        close(master);
      errno = saved;
    }
    if (wp->pid == -1) {
      xasprintf(cause, "fork failed: %s", strerror(errno));
      wp->fd = -1;
      if ((!have_before || chdir(path_before) != 0) && chdir("/") != 0)
        log_debug("%s: no directory to return to", __func__);
      if (!(sc->flags & SPAWN_RESPAWN)) {
        layout_close_pane(wp);
        window_remove_pane(w, wp);
      }
      sigprocmask(SIG_SETMASK, &oldset, nullptr);
      environ_free(child);
      return nullptr;
    }
    wp->fd = master;
    if (ptsname_r(master, wp->tty, sizeof wp->tty) != 0)
      wp->tty[0] = '\0';
    if (actual_cwd != nullptr && (!have_before || chdir(path_before) != 0)) {
      const char *home = find_home();
      if ((home == nullptr || chdir(home) != 0) && chdir("/") != 0)
        log_debug("%s: no directory to return to", __func__);
    }
  }

  wp->flags &= ~PANE_EXITED;
  sigprocmask(SIG_SETMASK, &oldset, nullptr);
  // An empty pane has no pty, but its parser takes what is written into it.
  window_pane_set_event(wp);
  environ_free(child);

  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  cmd_find_from_winlink_pane(&fs, sc->wl, wp, 0);
  event_payload_set_target(ep, &fs);
  event_payload_set_session(ep, "session", s);
  event_payload_set_window(ep, "window", w);
  event_payload_set_int(ep, "window_index", sc->wl->idx);
  event_payload_set_pane(ep, "pane", wp);
  char *joined = wp->argc != 0 ? cmd_stringify_argv(wp->argc, wp->argv) : nullptr;
  if (joined != nullptr && *joined != '\0')
    event_payload_set_string(ep, "pane_command", "%s", joined);
  else if (wp->shell != nullptr)
    event_payload_set_string(ep, "pane_command", "%s", wp->shell);
  free(joined);
  if (wp->cwd != nullptr)
    event_payload_set_string(ep, "pane_current_path", "%s", wp->cwd);
  event_payload_set_int(ep, "created_empty", (wp->flags & PANE_EMPTY) != 0);
  event_payload_set_int(ep, "created_respawn", (sc->flags & SPAWN_RESPAWN) != 0);
  events_fire("pane-created", ep);

  if (sc->flags & SPAWN_RESPAWN)
    return wp;

  int notify = !(sc->flags & SPAWN_NONOTIFY);
  if (sc->flags & SPAWN_MODAL) {
    window_redraw_active_switch(w, wp);
    w->before_modal = w->active;
    w->modal = wp;
    window_set_active_pane(w, wp, notify);
  } else if (w->modal == nullptr && (!(sc->flags & SPAWN_DETACHED) || w->active == nullptr))
    window_set_active_pane(w, wp, notify);

  if (notify)
    events_fire_window("window-layout-changed", w);
  return wp;
}

// Editing data in an editor pane.

static void spawn_editor_free(struct spawn_editor_state *state) {
  unlink(state->path);
  free(state->path);
  free(state);
}

struct spawn_editor_state *spawn_editor(struct client *c, const char *data, size_t size,
                                        spawn_editor_cb cb, void *arg) {
  if (c == nullptr || c->session == nullptr || c->session->curw == nullptr)
    return nullptr;
  struct session *s = c->session;
  struct winlink *wl = s->curw;
  struct window *w = wl->window;
  if (w->modal != nullptr)
    return nullptr;

  const char *editor = options_get_string(global_options, "editor");
  char path[] = "/tmp/vesk.XXXXXXXX";
  int fd = mkstemp(path);
  if (fd == -1)
    return nullptr;
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(path);
    return nullptr;
  }
  if (size == 0 || fwrite(data, size, 1, f) != 1) {
    fclose(f);
    unlink(path);
    return nullptr;
  }
  fclose(f);

  struct spawn_editor_state *state =
      static_cast<struct spawn_editor_state *>(xcalloc(1, sizeof *state));
  state->path = xstrdup(path);
  state->cb = cb;
  state->arg = arg;

  struct layout_geometry g;
  g.sx = 9 * w->sx / 10;
  g.sy = 9 * w->sy / 10;
  g.xoff = (int)(w->sx / 2) - (int)(9 * w->sx / 20);
  g.yoff = (int)(w->sy / 2) - (int)(9 * w->sy / 20);

  window_push_zoom(w, 0, 1);
  struct layout_cell *lc = layout_floating_pane(w, nullptr, &g);

  char *cmd;
  xasprintf(&cmd, "%s %s", editor, path);
  struct spawn_context sc;
  memset(&sc, 0, sizeof sc);
  sc.s = s;
  sc.wl = wl;
  sc.tc = c;
  sc.wp0 = w->active;
  sc.lc = lc;
  sc.argc = 1;
  sc.argv = &cmd;
  sc.environ = environ_create();
  sc.idx = -1;
  sc.cwd = "/tmp/";
  sc.flags = SPAWN_FLOATING | SPAWN_MODAL | SPAWN_OVERZOOM;

  char *cause = nullptr;
  struct window_pane *wp = spawn_pane(&sc, &cause);
  environ_free(sc.environ);
  free(cmd);
  if (wp == nullptr) {
    free(cause);
    window_pop_zoom(w);
    spawn_editor_free(state);
    return nullptr;
  }
  window_pop_zoom(w);
  options_set_number(wp->options, "remain-on-exit", 0);
  state->pid = wp->pid;
  wp->editor = state;
  return state;
}

// Reads the edited file whole into a new buffer with a zero byte after its size bytes, for
// callers that take it as text. None for an empty, unreadable or too large file.
static char *spawn_editor_read(const char *path, size_t *size) {
  *size = 0;
  FILE *f = fopen(path, "r");
  if (f == nullptr)
    return nullptr;
  char *buf = nullptr;
  if (fseeko(f, 0, SEEK_END) == 0) {
    off_t end = ftello(f);
    if (end > (off_t)SPAWN_EDITOR_READ_MAXIMUM) {
      log_debug("%s: edited file too large (%lld bytes, at most %zu)", path, (long long)end,
                (size_t)SPAWN_EDITOR_READ_MAXIMUM);
    } else if (end > 0 && fseeko(f, 0, SEEK_SET) == 0) {
      buf = static_cast<char *>(xmalloc((size_t)end + 1));
      if (fread(buf, (size_t)end, 1, f) == 1) {
        buf[end] = '\0';
        *size = (size_t)end;
      } else {
        free(buf);
        buf = nullptr;
      }
    }
  }
  fclose(f);
  return buf;
}

void spawn_editor_finish(struct window_pane *wp) {
  struct spawn_editor_state *state = wp->editor;
  if (state == nullptr)
    return;
  wp->editor = nullptr;

  int success = (wp->flags & PANE_STATUSREADY) && WIFEXITED(wp->status) &&
                WEXITSTATUS(wp->status) == 0;
  if (state->cb != nullptr) {
    char *buf = nullptr;
    size_t len = 0;
    if (success)
      buf = spawn_editor_read(state->path, &len);
    state->cb(buf, len, state->arg);
  }
  spawn_editor_free(state);
}

void spawn_cancel_editor(struct spawn_editor_state *state) {
  if (state == nullptr)
    return;
  state->cb = nullptr;
  state->arg = nullptr;
}

pid_t spawn_get_editor_pid(struct spawn_editor_state *state) {
  return state != nullptr ? state->pid : -1;
}
