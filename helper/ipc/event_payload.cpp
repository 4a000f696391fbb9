/*
 * Keeps the named, typed values that travel with an event, together with the place the event
 * refers to. Setters hand their value to one insert function, which owns it from then on and
 * replaces an earlier item of the same name. Two kinds of content are delayed: the event's name
 * and a fill callback are stored first and turned into items when a reader asks. Readers get
 * borrowed pointers, which hold until the item is replaced or the payload is freed. The target is
 * kept apart from the items and looked up anew when it is read, because sessions and windows can
 * change in the meantime.
 */
#include "helper/ipc/event_payload.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <string>

#include "helper/cmd/cmd_find.h"
#include "helper/format/format.h"
#include "helper/base/log.h"
#include "helper/ipc/server_clients.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// Orders keys by their text, not by address, so a caller's string finds the item's own copy of the
// name. It also makes every walk over the items alphabetical.
bool event_payload_name_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

// Made with new because the payload holds a map that needs its constructor; event_payload_free
// uses delete to match.
struct event_payload *event_payload_create(void) {
  struct event_payload *ep = new event_payload();
  cmd_find_clear_state(&ep->target, 0);
  return ep;
}

// Gives back what the item owns: the string's memory, or the one reference taken by the matching
// setter. Times and numbers own nothing and fall to the default.
static void event_payload_free_value(struct event_payload_item *item) {
  switch (item->type) {
  case EVENT_PAYLOAD_STRING:
    free(item->value.string);
    break;
  case EVENT_PAYLOAD_CLIENT:
    server_client_unref((struct client *)item->value.pointer);
    break;
  case EVENT_PAYLOAD_SESSION:
    session_remove_ref((struct session *)item->value.pointer, __func__);
    break;
  case EVENT_PAYLOAD_WINDOW:
    window_remove_ref((struct window *)item->value.pointer, __func__);
    break;
  case EVENT_PAYLOAD_PANE:
    window_pane_remove_ref((struct window_pane *)item->value.pointer, __func__);
    break;
  case EVENT_PAYLOAD_POINTER:
    // Without a free callback the pointer still belongs to whoever set it.
    if (item->freecb != nullptr)
      item->freecb(item->value.pointer);
    break;
  default:
    break;
  }
}

// The map's key is the item's name, so the item has to be out of the map, or the map about to be
// cleared, before this runs.
static void event_payload_free_item(struct event_payload_item *item) {
  event_payload_free_value(item);
  free(item->name);
  delete item;
}

// Drops the target's references and leaves its pointers null, which event_payload_set_target
// relies on. No winlink is released because the target never stores one, only its index.
static void event_payload_clear_target(struct event_payload *ep) {
  struct cmd_find_state *fs = &ep->target;
  if (fs->s != nullptr)
    session_remove_ref(fs->s, "event_payload_free_target");
  if (fs->w != nullptr)
    window_remove_ref(fs->w, "event_payload_free_target");
  if (fs->wp != nullptr)
    window_pane_remove_ref(fs->wp, "event_payload_free_target");
  cmd_find_clear_state(fs, 0);
}

void event_payload_free(struct event_payload *ep) {
  if (ep == nullptr)
    return;
  for (auto &it : ep->items)
    event_payload_free_item(it.second);
  // The keys point to freed names at this stage. Clearing the map destroys its entries without
  // comparing them, so the keys are not read.
  ep->items.clear();
  event_payload_clear_target(ep);
  delete ep;
}

// Takes over the value, including any memory or reference behind it. The new value is complete
// before the old item is freed, so setting the same object again under one name never lets go of
// its last reference in between.
static void event_payload_insert(struct event_payload *ep, const char *name,
                                 enum event_payload_type type, union event_payload_value value,
                                 event_payload_free_cb freecb, event_payload_print_cb printcb) {
  struct event_payload_item *item = new event_payload_item();
  item->type = type;
  item->value = value;
  item->freecb = freecb;
  item->printcb = printcb;
  item->owner = ep;
  item->name = xstrdup(name);
  auto it = ep->items.find(name);
  if (it != ep->items.end()) {
    struct event_payload_item *old = it->second;
    // Has to come before the new item is added: emplace does nothing when the key exists. It also
    // has to precede the free, since the key lives inside the old item.
    ep->items.erase(it);
    event_payload_free_item(old);
  }
  // The key is the item's copy of the name, because the caller's string need not last as long as
  // the payload.
  ep->items.emplace(item->name, item);
}

// Stores a copy, so the arguments may go away afterwards. The format is not optional: "%%9" is
// stored as "%9".
void event_payload_set_string(struct event_payload *ep, const char *name, const char *fmt, ...) {
  union event_payload_value v;
  va_list ap;
  va_start(ap, fmt);
  // Every event carries its name as a string: a plain string is copied without formatting it.
  const char *plain = fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0' ? va_arg(ap, const char *)
                                                                       : nullptr;
  va_end(ap);
  // A null argument to "%s" leaves plain null too and takes the formatting path. That path starts
  // the argument list again, since the first pass may already have used up an argument.
  if (plain != nullptr)
    v.string = xstrdup(plain);
  else {
    va_start(ap, fmt);
    xvasprintf(&v.string, fmt, ap);
    va_end(ap);
  }
  event_payload_insert(ep, name, EVENT_PAYLOAD_STRING, v, nullptr, nullptr);
}

void event_payload_set_time(struct event_payload *ep, const char *name, time_t t) {
  union event_payload_value v;
  v.time = t;
  event_payload_insert(ep, name, EVENT_PAYLOAD_TIME, v, nullptr, nullptr);
}

void event_payload_set_int(struct event_payload *ep, const char *name, int value) {
  union event_payload_value v;
  v.i = value;
  event_payload_insert(ep, name, EVENT_PAYLOAD_INT, v, nullptr, nullptr);
}

void event_payload_set_uint(struct event_payload *ep, const char *name, unsigned int value) {
  union event_payload_value v;
  v.u = value;
  event_payload_insert(ep, name, EVENT_PAYLOAD_UINT, v, nullptr, nullptr);
}

// Inserts a client, session, window or pane the caller has taken a reference to.
static void event_payload_insert_object(struct event_payload *ep, const char *name,
                                        enum event_payload_type type, void *object) {
  union event_payload_value v;
  v.pointer = object;
  event_payload_insert(ep, name, type, v, nullptr, nullptr);
}

// Takes the reference that event_payload_free_value gives back through server_client_unref. The
// client must not be null.
void event_payload_set_client(struct event_payload *ep, const char *name, struct client *c) {
  c->references++;
  event_payload_insert_object(ep, name, EVENT_PAYLOAD_CLIENT, c);
}

void event_payload_set_session(struct event_payload *ep, const char *name, struct session *s) {
  session_add_ref(s, __func__);
  event_payload_insert_object(ep, name, EVENT_PAYLOAD_SESSION, s);
}

void event_payload_set_window(struct event_payload *ep, const char *name, struct window *w) {
  window_add_ref(w, __func__);
  event_payload_insert_object(ep, name, EVENT_PAYLOAD_WINDOW, w);
}

void event_payload_set_pane(struct event_payload *ep, const char *name, struct window_pane *wp) {
  window_pane_add_ref(wp, __func__);
  event_payload_insert_object(ep, name, EVENT_PAYLOAD_PANE, wp);
}

// With a free callback the payload owns the pointer from here on. Both callbacks may be null;
// without a print callback the item prints as an address.
void event_payload_set_pointer(struct event_payload *ep, const char *name, void *value,
                               event_payload_free_cb freecb, event_payload_print_cb printcb) {
  union event_payload_value v;
  v.pointer = value;
  event_payload_insert(ep, name, EVENT_PAYLOAD_POINTER, v, freecb, printcb);
}

// The callback runs at most once, on the first read that needs it, so costly items are built only
// when wanted. arg must stay valid until then. A payload that is freed unread never runs it.
void event_payload_set_fill(struct event_payload *ep, event_payload_fill_cb cb, void *arg) {
  ep->fill = cb;
  ep->fill_arg = arg;
}

// Keeps the pointer without copying the text, so the name must live until the first read.
void event_payload_set_pending_event(struct event_payload *ep, const char *name) {
  ep->pending_event = name;
}

// Adds the items left for a reader.
static void event_payload_fill(struct event_payload *ep) {
  if (ep->pending_event != nullptr) {
    const char *name = ep->pending_event;
    // Cleared first, so the name is added only once. It becomes an item before the callback runs,
    // so the callback can already see or replace "event".
    ep->pending_event = nullptr;
    event_payload_set_string(ep, "event", "%s", name);
  }
  if (ep->fill != nullptr) {
    event_payload_fill_cb cb = ep->fill;
    // Also cleared before the call: if the callback reads from the payload, it comes back into
    // this function and must not start itself again.
    ep->fill = nullptr;
    cb(ep, ep->fill_arg);
  }
}

static struct event_payload_item *event_payload_find(struct event_payload *ep, const char *name,
                                                     enum event_payload_type type) {
  // Names with a leading underscore are looked up as they stand, without triggering the delayed
  // items.
  if (*name != '_')
    event_payload_fill(ep);
  auto it = ep->items.find(name);
  // An item of another type counts as missing, so a getter never reads the wrong member of the
  // union.
  if (it == ep->items.end() || it->second->type != type)
    return nullptr;
  return it->second;
}

const char *event_payload_get_string(struct event_payload *ep, const char *name) {
  struct event_payload_item *item = event_payload_find(ep, name, EVENT_PAYLOAD_STRING);
  return item != nullptr ? item->value.string : nullptr;
}

// A missing item and a stored time of 0 both give 0.
time_t event_payload_get_time(struct event_payload *ep, const char *name) {
  struct event_payload_item *item = event_payload_find(ep, name, EVENT_PAYLOAD_TIME);
  return item != nullptr ? item->value.time : 0;
}

// Returns 0 when found. On -1 the caller's variable keeps its old value.
int event_payload_get_int(struct event_payload *ep, const char *name, int *out) {
  struct event_payload_item *item = event_payload_find(ep, name, EVENT_PAYLOAD_INT);
  if (item == nullptr)
    return -1;
  *out = item->value.i;
  return 0;
}

int event_payload_get_uint(struct event_payload *ep, const char *name, unsigned int *out) {
  struct event_payload_item *item = event_payload_find(ep, name, EVENT_PAYLOAD_UINT);
  if (item == nullptr)
    return -1;
  *out = item->value.u;
  return 0;
}

// No reference is taken for the caller, who has to take one to keep the object beyond the payload.
static void *event_payload_get_object(struct event_payload *ep, const char *name,
                                      enum event_payload_type type) {
  struct event_payload_item *item = event_payload_find(ep, name, type);
  return item != nullptr ? item->value.pointer : nullptr;
}

struct client *event_payload_get_client(struct event_payload *ep, const char *name) {
  return (struct client *)event_payload_get_object(ep, name, EVENT_PAYLOAD_CLIENT);
}

struct session *event_payload_get_session(struct event_payload *ep, const char *name) {
  return (struct session *)event_payload_get_object(ep, name, EVENT_PAYLOAD_SESSION);
}

struct window *event_payload_get_window(struct event_payload *ep, const char *name) {
  return (struct window *)event_payload_get_object(ep, name, EVENT_PAYLOAD_WINDOW);
}

struct window_pane *event_payload_get_pane(struct event_payload *ep, const char *name) {
  return (struct window_pane *)event_payload_get_object(ep, name, EVENT_PAYLOAD_PANE);
}

void *event_payload_get_pointer(struct event_payload *ep, const char *name) {
  return event_payload_get_object(ep, name, EVENT_PAYLOAD_POINTER);
}

struct event_payload_item *event_payload_first(struct event_payload *ep) {
  event_payload_fill(ep);
  return ep->items.empty() ? nullptr : ep->items.begin()->second;
}

// Searches by name instead of holding an iterator, so items may be added during a walk: with "a"
// and "c" present, a "b" added while at "a" comes next. The current item itself must still be in
// the payload.
struct event_payload_item *event_payload_next(struct event_payload_item *item) {
  auto it = item->owner->items.upper_bound(item->name);
  return it == item->owner->items.end() ? nullptr : it->second;
}

const char *event_payload_item_name(struct event_payload_item *item) {
  return item->name;
}

int event_payload_item_type(struct event_payload_item *item) {
  return item->type;
}

// Always returns a new string, which the caller frees.
char *event_payload_item_print(struct event_payload_item *item) {
  char *s = nullptr;
  switch (item->type) {
  case EVENT_PAYLOAD_STRING:
    return xstrdup(item->value.string);
  case EVENT_PAYLOAD_TIME:
    xasprintf(&s, "%lld", (long long)item->value.time);
    return s;
  case EVENT_PAYLOAD_INT:
    xasprintf(&s, "%d", item->value.i);
    return s;
  case EVENT_PAYLOAD_UINT:
    xasprintf(&s, "%u", item->value.u);
    return s;
  case EVENT_PAYLOAD_CLIENT: {
    struct client *c = (struct client *)item->value.pointer;
    return xstrdup(c->name != nullptr ? c->name : "");
  }
  case EVENT_PAYLOAD_SESSION:
    xasprintf(&s, "$%u", ((struct session *)item->value.pointer)->id);
    return s;
  case EVENT_PAYLOAD_WINDOW:
    xasprintf(&s, "@%u", ((struct window *)item->value.pointer)->id);
    return s;
  case EVENT_PAYLOAD_PANE:
    // The first two percent signs print one, so pane 3 becomes "%3".
    xasprintf(&s, "%%%u", ((struct window_pane *)item->value.pointer)->id);
    return s;
  case EVENT_PAYLOAD_POINTER:
    if (item->printcb != nullptr) {
      struct evbuffer *evb = evbuffer_new();
      if (evb == nullptr)
        fatalx("out of memory");
      item->printcb(item->value.pointer, evb);
      size_t len = evbuffer_get_length(evb);
      s = (char *)xmalloc(len + 1);
      // An empty buffer may have no memory to point to, so nothing is copied and the result is
      // just the terminator.
      if (len != 0)
        memcpy(s, evbuffer_pullup(evb, -1), len);
      s[len] = '\0';
      evbuffer_free(evb);
      return s;
    }
    xasprintf(&s, "%p", item->value.pointer);
    return s;
  }
  return xstrdup("");
}

// Works for any type, and returns null only if there is no such item. Unlike the typed getters it
// adds the delayed items even for an underscore name.
char *event_payload_print(struct event_payload *ep, const char *name) {
  event_payload_fill(ep);
  auto it = ep->items.find(name);
  if (it == ep->items.end())
    return nullptr;
  return event_payload_item_print(it->second);
}

// With the prefix "x_", a session item called "session" gives x_session with its id, such as $1,
// and x_session_name with its name. Windows get the same pair; other types get one entry.
void event_payload_add_formats(struct event_payload *ep, struct format_tree *ft,
                               const char *prefix) {
  if (prefix == nullptr)
    prefix = "";
  event_payload_fill(ep);
  for (auto &it : ep->items) {
    struct event_payload_item *item = it.second;
    // Underscore names stay out of formats, though they do appear in the log.
    if (*item->name == '_')
      continue;
    char *value = event_payload_item_print(item);
    char *key;
    xasprintf(&key, "%s%s", prefix, item->name);
    // The value goes through "%s" because it may hold percent signs of its own, as a pane id does.
    format_add(ft, key, "%s", value);
    free(value);
    if (item->type == EVENT_PAYLOAD_SESSION) {
      char *name;
      xasprintf(&name, "%s_name", key);
      format_add(ft, name, "%s", ((struct session *)item->value.pointer)->name);
      free(name);
    } else if (item->type == EVENT_PAYLOAD_WINDOW) {
      struct window *w = (struct window *)item->value.pointer;
      char *name;
      xasprintf(&name, "%s_name", key);
      format_add(ft, name, "%s", w->name != nullptr ? w->name : "");
      free(name);
    }
    free(key);
  }
}

void event_payload_log(struct event_payload *ep, const char *fmt, ...) {
  char *prefix;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&prefix, fmt, ap);
  va_end(ap);

  std::string body;
  event_payload_fill(ep);
  for (auto &it : ep->items) {
    if (!body.empty())
      body += ", ";
    char *value = event_payload_item_print(it.second);
    body += it.second->name;
    body += '=';
    body += value;
    free(value);
  }
  // Gives the prefix followed by pairs such as "a=1, b=2". Nothing is put between the two, so the
  // prefix has to bring its own separator.
  log_debug("%s%s", prefix, body.c_str());
  free(prefix);
}

// Copies the place with references of its own. The old target is released first, so fs must not be
// the payload's own target, and its objects must be held by someone else.
void event_payload_set_target(struct event_payload *ep, struct cmd_find_state *fs) {
  event_payload_clear_target(ep);
  struct cmd_find_state *t = &ep->target;
  if (fs->s != nullptr) {
    session_add_ref(fs->s, "event_payload_set_target");
    t->s = fs->s;
  }
  if (fs->wl != nullptr) {
    // The link is remembered by its index rather than by pointer, because no reference is held on
    // it and it may be gone when the target is read.
    t->idx = fs->wl->idx;
    if (t->s == nullptr) {
      session_add_ref(fs->wl->session, "event_payload_set_target");
      t->s = fs->wl->session;
    }
    t->w = fs->w != nullptr ? fs->w : fs->wl->window;
    window_add_ref(t->w, "event_payload_set_target");
  } else {
    // Tells event_payload_get_target that there was no link to look for.
    t->idx = -1;
    if (fs->w != nullptr) {
      window_add_ref(fs->w, "event_payload_set_target");
      t->w = fs->w;
    }
  }
  if (fs->wp != nullptr) {
    window_pane_add_ref(fs->wp, "event_payload_set_target");
    t->wp = fs->wp;
  }
}

// Tries the stored place first and then steadily looser ones: the pane, the link, the window in
// its session, the session, and finally whatever can be found. Returns 1 with a valid state in fs,
// or 0 with fs cleared. The flags in fs are read at the start and survive the clearing. Pointers
// taken from the target carry no reference for the caller.
int event_payload_get_target(struct event_payload *ep, struct cmd_find_state *fs) {
  struct cmd_find_state *t = &ep->target;
  int flags = fs->flags;
  struct winlink *wl = nullptr;

  // A reference keeps the session's memory but not the session itself alive, hence the check
  // before its links are searched.
  if (t->idx != -1 && t->s != nullptr && t->w != nullptr && session_alive(t->s)) {
    wl = winlink_find_by_index(t->s, t->idx);
    // The index may have been given to another window since. If index 2 held the stored window and
    // now shows a different one, the link is not used.
    if (wl != nullptr && wl->window != t->w)
      wl = nullptr;
  }

  cmd_find_clear_state(fs, flags);
  fs->s = t->s;
  fs->w = t->w;
  fs->wp = t->wp;
  fs->wl = wl;

  if (wl != nullptr) {
    fs->idx = wl->idx;
    if (cmd_find_valid_state(fs))
      return 1;
    if (t->wp == nullptr)
      goto from_winlink;
    // The link still leads to the right window, so the state is rebuilt around the pane if the
    // pane has not left it.
    if (window_has_pane(wl->window, t->wp)) {
      cmd_find_from_winlink_pane(fs, wl, t->wp, flags);
      if (cmd_find_valid_state(fs))
        return 1;
    }
  } else {
    fs->idx = -1;
    if (cmd_find_valid_state(fs))
      return 1;
  }

  // Follows the pane on its own, wherever it is now.
  if (t->wp != nullptr && cmd_find_from_pane(fs, t->wp, flags) == 0 && cmd_find_valid_state(fs))
    return 1;

from_winlink:
  if (wl != nullptr) {
    cmd_find_from_winlink(fs, wl, flags);
    if (cmd_find_valid_state(fs))
      return 1;
  }
  if (t->s != nullptr) {
    if (t->w != nullptr && session_alive(t->s) &&
        cmd_find_from_session_window(fs, t->s, t->w, flags) == 0 && cmd_find_valid_state(fs))
      return 1;
    // The window is no longer of use, so the session alone decides.
    if (session_alive(t->s)) {
      cmd_find_from_session(fs, t->s, flags);
      if (cmd_find_valid_state(fs))
        return 1;
    }
  }
  if (cmd_find_from_nothing(fs, flags) == 0)
    return 1;
  // Removes what the failed attempts left in fs.
  cmd_find_clear_state(fs, flags);
  return 0;
}
