// Keys and mouse events from an attached client's terminal. A short filter first gives each event
// to whatever holds the client's input (theme reports, an overlay, a dead or modal pane, a pane
// that takes keys directly); the rest becomes a callback item on the client's command queue, so
// that keys stay in order with the commands earlier keys started. The callback turns raw mouse
// reports into mouse keys (server_client_mouse.cpp), follows pastes, and walks the key tables
// (prefix, repeat, the "Any" key) before the key goes to the pane.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/ipc/events.h"
#include "helper/format/options.h"
#include "helper/ipc/client.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/window_prompt.h"
#include "helper/session/window_size.h"
#include "helper/status/menu.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_services.h"
#include "helper/tty/tty_term.h"

#define KEYC_REPORT_DARK_THEME KEYC_SPECIAL(47)
#define KEYC_REPORT_LIGHT_THEME KEYC_SPECIAL(48)

// "remain-on-exit" values that keep a dead pane until a key is pressed in it.
#define REMAIN_ON_EXIT_KEY 3
#define REMAIN_ON_EXIT_FAILED_KEY 4

// A queued key: the event and, when it was queued behind another item, the client it came from
// (held by a reference until the callback ran).
struct server_client_key_data {
  struct key_event *event;
  struct client *c;
};

static void server_client_free_event(struct key_event *event) {
  free(event->buf);
  free(event);
}

static int server_client_is_mouse_key(key_code key) {
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST;
}

static int server_client_is_paste_key(key_code key) {
  key &= KEYC_MASK_KEY;
  return key == KEYC_PASTE_START || key == KEYC_PASTE_END;
}

// Key tables.

static void server_client_repeat_timer(evutil_socket_t, short, void *data) {
  struct client *c = static_cast<struct client *>(data);
  if (c->flags & CLF_REPEAT) {
    server_client_set_key_table(c, nullptr);
    c->flags &= ~CLF_REPEAT;
    server_status_client(c);
  }
}

// The timers belong to the client from its creation; a client record made any other way gets
// them the first time it needs them.
static void server_client_key_timers(struct client *c) {
  if (!event_initialized(&c->repeat_timer))
    evtimer_assign(&c->repeat_timer, proc_event_base, server_client_repeat_timer, c);
  server_client_mouse_timers(c);
}

void server_client_init_keys(struct client *c) {
  c->click_wp = -1;
  server_client_key_timers(c);
  server_client_set_key_table(c, nullptr);
}

void server_client_free_keys(struct client *c) {
  if (event_initialized(&c->repeat_timer))
    evtimer_del(&c->repeat_timer);
  if (event_initialized(&c->click_timer))
    evtimer_del(&c->click_timer);
  if (c->keytable != nullptr)
    key_bindings_unref_table(c->keytable);
  c->keytable = nullptr;
}

const char *server_client_get_key_table(struct client *c) {
  struct session *s = c->session;
  if (s == nullptr)
    return "root";
  const char *name = options_get_string(s->options, "key-table");
  if (*name == '\0')
    return "root";
  return name;
}

int server_client_is_default_key_table(struct client *c, struct key_table *table) {
  return strcmp(table->name, server_client_get_key_table(c)) == 0;
}

void server_client_set_key_table(struct client *c, const char *name) {
  if (name == nullptr)
    name = server_client_get_key_table(c);
  struct key_table *table = key_bindings_get_table(name, 1);
  table->references++;
  if (c->keytable != nullptr)
    key_bindings_unref_table(c->keytable);
  c->keytable = table;
  if (gettimeofday(&table->activity_time, nullptr) != 0)
    fatal("gettimeofday failed");
}

// Milliseconds a binding keeps its table: none for a binding that does not repeat.
static uint64_t server_client_repeat_time(struct client *c, struct key_binding *bd) {
  if (!(bd->flags & KEY_BINDING_REPEAT))
    return 0;
  struct session *s = c->session;
  uint64_t repeat = (uint64_t)options_get_number(s->options, "repeat-time");
  if (repeat == 0)
    return 0;
  uint64_t initial = (uint64_t)options_get_number(s->options, "initial-repeat-time");
  if (initial != 0 && (!(c->flags & CLF_REPEAT) || bd->key != c->last_key))
    repeat = initial;
  return repeat;
}

static uint64_t server_client_ms(const struct timeval *tv) {
  return (uint64_t)tv->tv_sec * 1000 + (uint64_t)tv->tv_usec / 1000;
}

// Whether a key is part of a paste the terminal did not bracket: keys arriving faster than
// "assume-paste-time" after the one before.
static int server_client_assume_paste(struct client *c) {
  struct session *s = c->session;
  if (c->flags & CLF_BRACKET_PASTE)
    return 0;
  uint64_t t = (uint64_t)options_get_number(s->options, "assume-paste-time");
  if (t == 0 || (c->tty.term != nullptr && tty_term_has(c->tty.term, TTYC_ENBP)))
    return 0;

  struct timeval tv;
  timersub(&c->activity_time, &c->last_activity_time, &tv);
  if (tv.tv_sec == 0 && (uint64_t)tv.tv_usec < t * 1000) {
    if (c->flags & CLF_ASSUME_PASTE)
      return 1;
    c->flags |= CLF_ASSUME_PASTE;
    c->paste_time = c->activity_time;
    log_debug("%s: assume paste on", c->name);
  } else if (c->flags & CLF_ASSUME_PASTE) {
    c->flags &= ~CLF_ASSUME_PASTE;
    log_debug("%s: assume paste off", c->name);
  }
  return 0;
}

// A dead pane kept by "remain-on-exit" key or failed-key goes at the first real key pressed in
// it. 1 when it went.
static int server_client_pane_gone_on_key(struct window_pane *wp, key_code key) {
  if (wp == nullptr || wp->fd != -1 || wp->options == nullptr)
    return 0;
  long long remain = options_get_number(wp->options, "remain-on-exit");
  if (remain != REMAIN_ON_EXIT_KEY && remain != REMAIN_ON_EXIT_FAILED_KEY)
    return 0;
  if (server_client_is_mouse_key(key) || (key & KEYC_MASK_KEY) == KEYC_MOUSE ||
      server_client_is_paste_key(key))
    return 0;
  options_set_number(wp->options, "remain-on-exit", 0);
  server_destroy_pane(wp, 0);
  return 1;
}

static void server_client_paste(struct client *c, struct window_pane *wp, struct key_event *event) {
  if ((c->flags & CLF_READ_ONLY) || wp == nullptr)
    return;
  // The pane tells the bracket markers by their bare key: the terminal's flags do not count.
  if (event->buf != nullptr && event->len != 0)
    window_pane_paste(wp, event->key & KEYC_MASK_KEY, event->buf, event->len);
}

// Looks the key up in the client's key tables and runs its binding, or hands it on to the pane.
static enum cmd_retval server_client_key_callback(struct cmdq_item *item, void *data) {
  auto *kd = static_cast<struct server_client_key_data *>(data);
  struct key_event *event = kd->event;
  struct client *c = kd->c != nullptr ? kd->c : cmdq_get_client(item);
  struct mouse_event *m = &event->m;
  struct session *s = c->session;
  key_code key = event->key, key0;
  struct cmd_find_state fs;
  struct window_pane *wp;
  struct key_table *table, *first;
  struct key_binding *bd;
  uint64_t flags, prefix_delay, repeat;

  if (s == nullptr || s->curw == nullptr || (c->flags & CLF_UNATTACHEDFLAGS))
    goto out;

  c->last_activity_time = c->activity_time;
  if (gettimeofday(&c->activity_time, nullptr) != 0)
    fatal("gettimeofday failed");
  session_update_activity(s, &c->activity_time);
  m->valid = 0;

  if ((key & KEYC_MASK_KEY) == KEYC_MOUSE || (key & KEYC_MASK_KEY) == KEYC_DOUBLECLICK) {
    if (c->flags & CLF_READ_ONLY)
      goto out;
    key = server_client_check_mouse(c, event);
    if (key == KEYC_UNKNOWN)
      goto out;
    m->valid = 1;
    m->key = key;
    if (key == KEYC_DRAGGING) {
      if (c->tty.mouse_drag_update != nullptr)
        c->tty.mouse_drag_update(c, m);
      goto out;
    }
    event->key = key;
  }

  // A key dismisses a message, unless the message keeps keys away until it times out.
  if (c->message_string != nullptr && !(c->flags & CLF_READ_ONLY)) {
    if (c->message_ignore_keys)
      goto out;
    status_message_clear(c);
  }

  // A menu on the window takes keys and the mouse after the overlay, before the key tables.
  if (s->curw->window->menu != nullptr && !server_client_is_paste_key(key)) {
    struct window *mw = s->curw->window;
    if (menu_key(c, mw->menu, event))
      menu_close(mw);
    goto out;
  }

  // Mouse keys act on what is under the mouse, every other key on the client's current pane.
  if (!server_client_is_mouse_key(key) || cmd_find_from_mouse(&fs, m, 0) != 0)
    cmd_find_from_client(&fs, c, 0);
  wp = fs.wp;

  if (server_client_is_mouse_key(key) && !options_get_number(s->options, "mouse"))
    goto forward_key;

  // Pastes go to the pane as they are, whatever the bindings.
  if ((key & KEYC_MASK_KEY) == KEYC_PASTE_END) {
    c->flags &= ~CLF_BRACKET_PASTE;
    log_debug("%s: bracket paste off", c->name);
    server_client_paste(c, wp, event);
    goto out;
  }
  if ((key & KEYC_MASK_KEY) == KEYC_PASTE_START) {
    c->flags |= CLF_BRACKET_PASTE;
    c->paste_time = c->activity_time;
    log_debug("%s: bracket paste on", c->name);
    server_client_paste(c, wp, event);
    goto out;
  }
  if (c->flags & CLF_BRACKET_PASTE) {
    server_client_paste(c, wp, event);
    goto out;
  }
  if (!server_client_is_mouse_key(key) && (key & KEYC_MASK_KEY) != KEYC_FOCUS_IN &&
      (key & KEYC_MASK_KEY) != KEYC_FOCUS_OUT && !(key & KEYC_SENT) &&
      server_client_assume_paste(c)) {
    server_client_paste(c, wp, event);
    goto out;
  }

  if (wp != nullptr && (wp->flags & PANE_KEYSDIRECT) && wp->fd != -1 &&
      (key & KEYC_MASK_KEY) != KEYC_MOUSE && !server_client_is_mouse_key(key)) {
    if ((key & KEYC_MASK_KEY) == KEYC_FOCUS_IN || (key & KEYC_MASK_KEY) == KEYC_FOCUS_OUT ||
        wp->modes.empty())
      goto forward_key;
  } else if ((key & KEYC_MASK_KEY) == KEYC_FOCUS_IN ||
             (key & KEYC_MASK_KEY) == KEYC_FOCUS_OUT) {
    goto forward_key;
  }

  // Clicks on a prompt are known only once classified here; other keys reached the prompts
  // before they were queued.
  if (server_client_is_mouse_key(key) && c->prompt != nullptr && !(c->flags & CLF_READ_ONLY)) {
    int rv = status_prompt_key(c, key, m->valid ? m : nullptr);
    if (rv == 1 || rv == 2)
      goto out;
  }
  if (server_client_is_mouse_key(key) && wp != nullptr && window_pane_has_prompt(wp) &&
      !(c->flags & CLF_READ_ONLY)) {
    int rv = window_pane_prompt_key(wp, c, key, m->valid ? m : nullptr);
    if (rv == 1 || rv == 2)
      goto out;
  }

  // A pane mode with a key table of its own takes the keys first.
  if (c->keytable == nullptr)
    server_client_set_key_table(c, nullptr);
  if (server_client_is_default_key_table(c, c->keytable) && wp != nullptr && !wp->modes.empty() &&
      wp->modes.front()->mode->key_table != nullptr)
    table = key_bindings_get_table(wp->modes.front()->mode->key_table(wp->modes.front()), 1);
  else
    table = c->keytable;
  first = table;

table_changed:
  // The prefix switches to the prefix table from any other.
  key0 = key & (KEYC_MASK_KEY | KEYC_MASK_MODIFIERS);
  if ((key0 == (key_code)options_get_number(s->options, "prefix") ||
       key0 == (key_code)options_get_number(s->options, "prefix2")) &&
      strcmp(table->name, "prefix") != 0) {
    server_client_set_key_table(c, "prefix");
    server_status_client(c);
    goto out;
  }
  flags = c->flags;

try_again:
  if (wp == nullptr)
    log_debug("key table %s (no pane)", table->name);
  else
    log_debug("key table %s (pane %%%u)", table->name, wp->id);
  if (c->flags & CLF_REPEAT)
    log_debug("currently repeating");

  bd = key_bindings_get(table, key0);

  // A prefix pressed too long ago no longer counts, unless a repeat keeps it alive.
  prefix_delay = (uint64_t)options_get_number(global_options, "prefix-timeout");
  if (prefix_delay > 0 && strcmp(table->name, "prefix") == 0 &&
      server_client_ms(&c->activity_time) >
          server_client_ms(&table->activity_time) + prefix_delay) {
    if (bd != nullptr && (bd->flags & KEY_BINDING_REPEAT) && (c->flags & CLF_REPEAT)) {
      log_debug("prefix timeout ignored, repeat is active");
    } else {
      log_debug("prefix timeout exceeded");
      server_client_set_key_table(c, nullptr);
      first = table = c->keytable;
      server_status_client(c);
      goto table_changed;
    }
  }

  if (bd != nullptr) {
    // Repeating ends at the first key that is not repeatable: it is looked up afresh.
    if ((c->flags & CLF_REPEAT) && !(bd->flags & KEY_BINDING_REPEAT)) {
      log_debug("found in key table %s (not repeating)", table->name);
      server_client_set_key_table(c, nullptr);
      first = table = c->keytable;
      c->flags &= ~CLF_REPEAT;
      server_status_client(c);
      goto table_changed;
    }
    log_debug("found in key table %s", table->name);

    // The binding may change or free the table; hold it for the call.
    table->references++;
    repeat = server_client_repeat_time(c, bd);
    if (repeat != 0) {
      c->flags |= CLF_REPEAT;
      c->last_key = bd->key;
      struct timeval tv = {(time_t)(repeat / 1000), (suseconds_t)((repeat % 1000) * 1000)};
      server_client_key_timers(c);
      evtimer_del(&c->repeat_timer);
      evtimer_add(&c->repeat_timer, &tv);
    } else {
      c->flags &= ~CLF_REPEAT;
      server_client_set_key_table(c, nullptr);
    }
    server_status_client(c);
    key_bindings_dispatch(bd, item, c, event, &fs);
    key_bindings_unref_table(table);
    goto out;
  }

  // Not bound: the table's "Any" binding, looked up by the same rules.
  if (key0 != KEYC_ANY) {
    key0 = KEYC_ANY;
    goto try_again;
  }

  // Moving the mouse over a pane or its surroundings without a binding reaches the pane.
  if ((key & KEYC_MASK_MODIFIERS) == 0 &&
      ((key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT) == MOUSE_TYPE_MOVE &&
      (key & 0xff) <= MOUSE_LOCATION_BORDER)
    goto forward_key;

  log_debug("not found in key table %s", table->name);
  if (!server_client_is_default_key_table(c, table) || (c->flags & CLF_REPEAT)) {
    log_debug("trying in root table");
    server_client_set_key_table(c, nullptr);
    table = c->keytable;
    if (c->flags & CLF_REPEAT)
      first = table;
    c->flags &= ~CLF_REPEAT;
    server_status_client(c);
    goto table_changed;
  }

  // Unbound in the default table after starting elsewhere (a mode's table): the key is used up.
  if (first != table && !(flags & CLF_REPEAT)) {
    server_client_set_key_table(c, nullptr);
    server_status_client(c);
    goto out;
  }

forward_key:
  if (wp == nullptr || server_client_pane_gone_on_key(wp, key))
    goto out;
  if (!(c->flags & CLF_READ_ONLY))
    window_pane_key(wp, c, s, fs.wl != nullptr ? fs.wl : s->curw, key, m);

out:
  if (s != nullptr && (key & KEYC_MASK_KEY) != KEYC_FOCUS_OUT && !(c->flags & CLF_DEAD))
    server_client_update_latest(c);
  if (kd->c != nullptr)
    server_client_unref(kd->c);
  server_client_free_event(event);
  free(kd);
  return CMD_RETURN_NORMAL;
}

// Gives a key that is not a mouse event to the client's status prompt, then to the prompt of
// the active pane or else of the first visible pane that shows one; true when a prompt took it.
// A status message goes first, as the prompt's row is where it shows.
static bool server_client_prompt_key(struct client *c, struct window *w, key_code key) {
  struct window_pane *wp = w->active;
  if (wp == nullptr || !window_pane_has_prompt(wp)) {
    wp = nullptr;
    for (struct window_pane *loop : w->panes) {
      if (window_pane_has_prompt(loop) && window_pane_is_visible(loop)) {
        wp = loop;
        break;
      }
    }
  }
  if (c->prompt == nullptr && wp == nullptr)
    return false;
  if (c->message_string != nullptr) {
    if (c->message_ignore_keys)
      return true;
    status_message_clear(c);
  }
  if (c->prompt != nullptr) {
    int rv = status_prompt_key(c, key, nullptr);
    if (rv == PROMPT_KEY_CONSUMED || rv == PROMPT_KEY_FINISHED)
      return true;
  }
  if (wp != nullptr && window_pane_find_by_id(wp->id) == wp && window_pane_has_prompt(wp)) {
    int rv = window_pane_prompt_key(wp, c, key, nullptr);
    if (rv == PROMPT_KEY_CONSUMED || rv == PROMPT_KEY_FINISHED)
      return true;
  }
  return false;
}

// The synchronous part: what takes the event before it is queued. 1 when it was queued (the
// callback frees it), 0 when the caller frees it.
static int server_client_filter_key(struct client *c, struct key_event *event) {
  struct session *s = c->session;
  if (s == nullptr || (c->flags & CLF_UNATTACHEDFLAGS))
    return 0;
  key_code key = event->key;
  key_code bare = key & KEYC_MASK_KEY;

  // The terminal's theme reports change the client's theme and are not passed on.
  if (bare == KEYC_REPORT_DARK_THEME || bare == KEYC_REPORT_LIGHT_THEME) {
    int theme = bare == KEYC_REPORT_DARK_THEME ? 2 : 1;
    events_fire_client(theme == 2 ? "client-dark-theme" : "client-light-theme", c);
    if (theme != c->theme) {
      c->theme = theme;
      server_client_update_theme_colours(c);
      session_theme_changed(s);
      c->flags |= CLF_REDRAW_ALL;
    }
    tty_repeat_requests(&c->tty, 1);
    return -1;
  }

  if (c->flags & CLF_READ_ONLY)
    return 1;

  // An overlay takes keys first; one without a use for keys goes at the first.
  if (c->overlay_draw != nullptr) {
    if (c->overlay_key != nullptr) {
      switch (c->overlay_key(c, c->overlay_data, event)) {
      case 0:
        return -1;
      case 1:
        server_client_clear_overlay(c);
        return -1;
      default:
        server_client_clear_overlay(c);
        break;
      }
    } else {
      server_client_clear_overlay(c);
    }
  }
  if (c->session == nullptr || c->session->curw == nullptr)
    return -1;

  struct window *w = c->session->curw->window;
  struct window_pane *wp = w->active;
  if (wp != nullptr && server_client_pane_gone_on_key(wp, key))
    return -1;
  if (wp != nullptr && wp == w->modal && (wp->flags & PANE_ESCAPECLOSE) &&
      ((key & ~KEYC_MASK_FLAGS) == (KEYC_CTRL | 'c') || (key & ~KEYC_MASK_FLAGS) == '\033')) {
    server_kill_pane(wp);
    return -1;
  }
  if (wp != nullptr && (wp->flags & PANE_KEYSDIRECT) && wp->modes.empty() && wp->fd != -1 &&
      bare != KEYC_MOUSE && !server_client_is_mouse_key(key)) {
    window_pane_key(wp, c, s, s->curw, key, &event->m);
    return -1;
  }

  // A prompt edits with keys as they come: the command that opened it may be waiting in the
  // client's queue until the prompt ends, and a key queued behind it would never reach it.
  if (bare != KEYC_MOUSE && !server_client_is_mouse_key(key) &&
      server_client_prompt_key(c, w, key))
    return -1;
  return 1;
}

int server_client_handle_key_after(struct client *c, struct key_event *event,
                                   struct cmdq_item *after, struct cmdq_item **new_item) {
  int rv = server_client_filter_key(c, event);
  if (rv <= 0)
    return 0;
  auto *kd = static_cast<struct server_client_key_data *>(
      xcalloc(1, sizeof(struct server_client_key_data)));
  kd->event = event;
  struct cmdq_item *item = cmdq_get_callback(server_client_key_callback, kd);
  if (after != nullptr) {
    kd->c = c;
    c->references++;
    item = cmdq_insert_after(after, item);
  } else {
    cmdq_append(c, item);
  }
  if (new_item != nullptr)
    *new_item = item;
  return 1;
}

int server_client_handle_key(struct client *c, struct key_event *event) {
  return server_client_handle_key_after(c, event, nullptr, nullptr);
}
