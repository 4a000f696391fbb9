// select-pane and last-pane: choose the active pane, mark panes, enable or disable their input,
// and set a pane's style or title.
#include <cstdlib>
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/screen.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

static enum cmd_retval cmd_select_pane_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_select_pane_entry = {
    .name = "select-pane",
    .alias = "selectp",
    .args = {"DdegLlMmP:RT:t:UZ", 0, 0, nullptr},
    .usage = "[-DdeLlMmRUZ] [-T title] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_select_pane_exec,
};

const struct cmd_entry cmd_last_pane_entry = {
    .name = "last-pane",
    .alias = "lastp",
    .args = {"det:Z", 0, 0, nullptr},
    .usage = "[-deZ] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_select_pane_exec,
};

// Clients showing the window: a window larger than the terminal needs the whole client drawn
// again (the view may move); otherwise the borders do. Every client with the window in its
// session redraws its status line.
static void cmd_select_pane_redraw(struct window *w) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == nullptr || (c->flags & CLF_CONTROL))
      continue;
    if (c->session->curw != nullptr && c->session->curw->window == w) {
      if (w->sx > c->tty.sx || w->sy > c->tty.sy)
        server_redraw_client(c);
      else
        c->flags |= CLF_REDRAW_BORDERS;
    }
    if (session_has(c->session, w))
      c->flags |= CLF_REDRAW_STATUS;
  }
}

// Makes wp the window's active pane, unzooming for a pane the zoom hides (and zooming again after
// unless -Z asked to keep the zoom as it was).
static void cmd_select_pane_set_active(struct cmdq_item *item, struct winlink *wl,
                                       struct window_pane *wp, int keep_zoom) {
  struct window *w = wl->window;
  struct cmd_find_state *current = cmdq_get_current(item);
  if ((w->modal == nullptr || wp == w->modal) && !window_pane_is_visible(wp)) {
    window_push_zoom(w, 0, keep_zoom);
    window_redraw_active_switch(w, wp);
    int done = window_set_active_pane(w, wp, 1);
    window_pop_zoom(w);
    if (done)
      cmd_find_from_winlink_pane(current, wl, wp, 0);
  } else {
    window_redraw_active_switch(w, wp);
    if (window_set_active_pane(w, wp, 1))
      cmd_find_from_winlink_pane(current, wl, wp, 0);
  }
  cmd_select_pane_redraw(w);
}

static void cmd_select_pane_input(struct window *w, struct window_pane *wp, int enable) {
  if (enable)
    wp->flags &= ~PANE_INPUTOFF;
  else
    wp->flags |= PANE_INPUTOFF;
  server_redraw_window_borders(w);
  server_status_window(w);
}

static struct window_pane *cmd_select_pane_last(struct window *w) {
  if (!w->last_panes.empty())
    return w->last_panes.front();
  if (window_count_panes(w, 1) != 2)
    return nullptr;
  for (size_t i = 0; i < w->panes.size(); i++) {
    if (w->panes[i] != w->active)
      continue;
    return i > 0 ? w->panes[i - 1] : w->panes[i + 1];
  }
  return nullptr;
}

static enum cmd_retval cmd_last_pane_exec(struct cmdq_item *item) {
  struct args *args = cmd_get_args(cmdq_get_cmd(item));
  struct winlink *wl = cmdq_get_target(item)->wl;
  struct window *w = wl->window;
  struct window_pane *lastwp = cmd_select_pane_last(w);
  if (lastwp == nullptr) {
    cmdq_error(item, "no last pane");
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'e'))
    cmd_select_pane_input(w, lastwp, 1);
  else if (args_has(args, 'd'))
    cmd_select_pane_input(w, lastwp, 0);
  else
    cmd_select_pane_set_active(item, wl, lastwp, args_has(args, 'Z'));
  return CMD_RETURN_NORMAL;
}

static void cmd_select_pane_mark(struct cmdq_item *item, struct cmd_find_state *target,
                                 int clear) {
  struct cmd_find_state *marked = server_marked_state();
  struct window_pane *oldwp = server_check_marked() ? marked->wp : nullptr;
  struct window_pane *wp = target->wp;
  if (clear || (oldwp != nullptr && oldwp == wp))
    server_clear_marked();
  else
    server_set_marked(target->s, target->wl, wp);
  struct window_pane *newwp = server_check_marked() ? marked->wp : nullptr;

  struct event_payload *ep = event_payload_create();
  event_payload_set_target(ep, target);
  struct window_pane *about = newwp != nullptr ? newwp : (oldwp != nullptr ? oldwp : wp);
  event_payload_set_pane(ep, "pane", about);
  event_payload_set_window(ep, "window", about->window);
  if (newwp != nullptr)
    event_payload_set_pane(ep, "new_pane", newwp);
  if (oldwp != nullptr)
    event_payload_set_pane(ep, "old_pane", oldwp);
  event_payload_set_int(ep, "marked", newwp != nullptr);
  events_fire("marked-pane-changed", ep);

  struct window_pane *redraw[2] = {oldwp, newwp};
  for (struct window_pane *loop : redraw) {
    if (loop == nullptr)
      continue;
    loop->flags |= PANE_REDRAW;
    server_redraw_window_borders(loop->window);
    server_status_window(loop->window);
  }
  if (window_pane_is_floating(wp))
    cmd_select_pane_set_active(item, target->wl, wp, 0);
}

static enum cmd_retval cmd_select_pane_exec(struct cmd *self, struct cmdq_item *item) {
  // select-pane -l acts on the target's window as last-pane does.
  if (self->entry == &cmd_last_pane_entry || args_has(cmd_get_args(self), 'l'))
    return cmd_last_pane_exec(item);

  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  struct winlink *wl = target->wl;
  struct window *w = wl->window;
  struct window_pane *wp = target->wp;

  if (args_has(args, 'm') || args_has(args, 'M')) {
    if (args_has(args, 'm') && !window_pane_is_visible(wp))
      return CMD_RETURN_NORMAL;
    cmd_select_pane_mark(item, target, args_has(args, 'M'));
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'P') || args_has(args, 'g')) {
    if (args_has(args, 'P')) {
      const char *value = args_get(args, 'P');
      struct style sy;
      style_set(&sy, &style_default_cell);
      if (style_parse(&sy, &style_default_cell, value) != 0) {
        cmdq_error(item, "bad style: %s", value);
        return CMD_RETURN_ERROR;
      }
      options_set_string(wp->options, "window-style", 0, "%s", value);
      options_set_string(wp->options, "window-active-style", 0, "%s", value);
      wp->flags |= (PANE_REDRAW | PANE_STYLECHANGED);
    }
    if (args_has(args, 'g'))
      cmdq_print(item, "%s", options_get_string(wp->options, "window-style"));
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'L') || args_has(args, 'R') || args_has(args, 'U') || args_has(args, 'D')) {
    // The neighbour is found in the unzoomed layout; the zoom comes back whatever is found.
    window_push_zoom(w, 0, 1);
    struct window_pane *found = nullptr;
    if (args_has(args, 'L'))
      found = window_pane_find_left(wp);
    else if (args_has(args, 'R'))
      found = window_pane_find_right(wp);
    else if (args_has(args, 'U'))
      found = window_pane_find_up(wp);
    else
      found = window_pane_find_down(wp);
    window_pop_zoom(w);
    if (found == nullptr)
      return CMD_RETURN_NORMAL;
    wp = found;
  }

  if (args_has(args, 'e')) {
    cmd_select_pane_input(w, wp, 1);
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'd')) {
    cmd_select_pane_input(w, wp, 0);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'T')) {
    char *title = format_single(item, args_get(args, 'T'), c, target->s, wl, wp);
    if (screen_set_title(&wp->base, title, 1)) {
      struct event_payload *ep = event_payload_create();
      struct cmd_find_state fs;
      if (cmd_find_from_pane(&fs, wp, 0) == 0)
        event_payload_set_target(ep, &fs);
      event_payload_set_pane(ep, "pane", wp);
      event_payload_set_window(ep, "window", w);
      event_payload_set_string(ep, "new_title", "%s", wp->base.title);
      events_fire("pane-title-changed", ep);
      server_redraw_window_borders(w);
      server_status_window(w);
    }
    free(title);
    return CMD_RETURN_NORMAL;
  }

  if (wp == w->active)
    return CMD_RETURN_NORMAL;
  cmd_select_pane_set_active(item, wl, wp, args_has(args, 'Z'));
  cmdq_fire_after(item, "after-select-pane", cmdq_get_current(item));
  return CMD_RETURN_NORMAL;
}
