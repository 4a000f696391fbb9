/*
 * Gathers sessions, winlinks, panes, clients, paste buffers and key bindings into arrays and sorts
 * them by a chosen order. A sort_get function passes a collecting lambda to the shared sort_get
 * template, which refills a static array, sorts it with the comparison for that type and returns
 * it. The caller does not own the array: it is overwritten by the next call of the same function,
 * and the objects in it are borrowed. Comparisons share one shape: compare by the order, fall back
 * to a name or title on a tie, then apply the reverse flag.
 */
#include "helper/ipc/sort.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/xmalloc.h"
#include "helper/cmd/key_bindings.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_clients.h"
#include "helper/session/paste.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// The result arrays grow by this many entries at a time and never shrink, so a list command run
// every few seconds does not allocate once the array has its size.
#define SORT_ARRAY_STEP 100

// The position of a name is the value of its order, and lookups go both ways, so this list must
// keep the sequence of the SORT_ constants.
static const char *sort_order_names[] = {"activity", "creation", "index", "modifier",
                                         "name",     "order",    "size",  "z"};

// Case does not matter, and null or an unknown word gives SORT_END. The two extra words are
// accepted only on input: "title" gives SORT_NAME, which is printed back as "name".
int sort_order_from_string(const char *s) {
  if (s == nullptr)
    return SORT_END;
  for (int i = 0; i < SORT_END; i++) {
    if (strcasecmp(s, sort_order_names[i]) == 0)
      return i;
  }
  if (strcasecmp(s, "key") == 0)
    return SORT_INDEX;
  if (strcasecmp(s, "title") == 0)
    return SORT_NAME;
  return SORT_END;
}

// SORT_END has no name and gives null, so the result needs a check before it is printed.
const char *sort_order_to_string(int order) {
  if (order < 0 || order >= SORT_END)
    return nullptr;
  return sort_order_names[order];
}

// Steps through the list of allowed orders, which SORT_END must terminate. With name and size in
// the list, size is followed by name again. An order that is not in the list is replaced by the
// first one.
void sort_next_order(struct sort_state *ss) {
  if (ss->orders == nullptr)
    return;
  if (ss->orders[0] == SORT_END) {
    ss->order = SORT_END;
    return;
  }
  for (unsigned int i = 0; ss->orders[i] != SORT_END; i++) {
    if (ss->orders[i] == ss->order) {
      // Reading one entry ahead stays within the list, because the loop runs only on entries
      // before the terminator.
      ss->order = ss->orders[i + 1] != SORT_END ? ss->orders[i + 1] : ss->orders[0];
      return;
    }
  }
  ss->order = ss->orders[0];
}

// Newest first: the larger time sorts earlier.
static int sort_time_newest(const struct timeval *a, const struct timeval *b) {
  if (a->tv_sec != b->tv_sec)
    return a->tv_sec > b->tv_sec ? -1 : 1;
  if (a->tv_usec != b->tv_usec)
    return a->tv_usec > b->tv_usec ? -1 : 1;
  return 0;
}

// Compares instead of subtracting: 3 minus 5 would wrap to a huge unsigned number, and a wide
// difference would not fit the int result.
static int sort_unsigned(unsigned long long a, unsigned long long b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Runs after the tie-break, so a reversed sort turns the order of ties around as well.
static int sort_finish(int result, const struct sort_state *ss) {
  return ss->reverse ? -result : result;
}

// Activity puts the newest first, but creation negates the same comparison and puts the oldest
// first. An order without a case, such as name, leaves the result at 0 and is settled by the name
// comparison.
int sort_session_cmp(struct session *a, struct session *b, const struct sort_state *ss) {
  int result = 0;
  switch (ss->order) {
  case SORT_ACTIVITY:
    result = sort_time_newest(&a->activity_time, &b->activity_time);
    break;
  case SORT_CREATION:
    result = -sort_time_newest(&a->creation_time, &b->creation_time);
    break;
  case SORT_INDEX:
    result = sort_unsigned(a->id, b->id);
    break;
  default:
    break;
  }
  if (result == 0)
    result = strcmp(a->name, b->name);
  return sort_finish(result, ss);
}

// Two winlinks to the same window compare equal by everything except index. Their relative place
// is then unspecified, since qsort is not stable.
int sort_winlink_cmp(struct winlink *a, struct winlink *b, const struct sort_state *ss) {
  struct window *wa = a->window, *wb = b->window;
  int result = 0;
  switch (ss->order) {
  case SORT_ACTIVITY:
    result = sort_time_newest(&wa->activity_time, &wb->activity_time);
    break;
  case SORT_CREATION:
    result = -sort_time_newest(&wa->creation_time, &wb->creation_time);
    break;
  case SORT_INDEX:
    // The index is compared directly, because sort_unsigned would turn a negative one into a huge
    // number.
    result = a->idx < b->idx ? -1 : (a->idx > b->idx ? 1 : 0);
    break;
  case SORT_SIZE:
    // Size is the area, and widening before the multiplication keeps a large product from
    // overflowing: 80 by 24 counts as 1920.
    result = sort_unsigned((unsigned long long)wa->sx * wa->sy,
                           (unsigned long long)wb->sx * wb->sy);
    break;
  default:
    break;
  }
  if (result == 0)
    result = strcmp(wa->name, wb->name);
  return sort_finish(result, ss);
}

// The tie-break passes titles to strcmp, which must not get null, so a pane without a screen or
// title counts as having an empty one.
static const char *sort_pane_title(struct window_pane *wp) {
  const char *title = wp->screen != nullptr ? wp->screen->title : nullptr;
  return title != nullptr ? title : "";
}

// Activity here compares a counter, not a time, and the smaller active_point comes first, the
// opposite direction from the newest-first times of sessions and windows.
int sort_pane_cmp(struct window_pane *a, struct window_pane *b, const struct sort_state *ss) {
  int result = 0;
  unsigned int ia = 0, ib = 0;
  switch (ss->order) {
  case SORT_ACTIVITY:
    result = sort_unsigned(a->active_point, b->active_point);
    break;
  case SORT_CREATION:
    result = sort_unsigned(a->id, b->id);
    break;
  case SORT_INDEX:
    // The results of the lookups are ignored; both numbers start at 0, so they are defined even if
    // a lookup stores nothing.
    window_pane_index(a, &ia);
    window_pane_index(b, &ib);
    result = sort_unsigned(ia, ib);
    break;
  case SORT_SIZE:
    result = sort_unsigned((unsigned long long)a->sx * a->sy, (unsigned long long)b->sx * b->sy);
    break;
  case SORT_Z:
    window_pane_zindex(a, &ia);
    window_pane_zindex(b, &ib);
    result = sort_unsigned(ia, ib);
    break;
  default:
    break;
  }
  if (result == 0)
    result = strcmp(sort_pane_title(a), sort_pane_title(b));
  return sort_finish(result, ss);
}

static const char *sort_client_name(struct client *c) {
  return c->name != nullptr ? c->name : "";
}

int sort_client_cmp(struct client *a, struct client *b, const struct sort_state *ss) {
  int result = 0;
  switch (ss->order) {
  case SORT_ACTIVITY:
    result = sort_time_newest(&a->activity_time, &b->activity_time);
    break;
  case SORT_CREATION:
    result = -sort_time_newest(&a->creation_time, &b->creation_time);
    break;
  case SORT_SIZE:
    // Width decides and height only breaks ties, unlike the area used for windows and panes: a
    // client of 80 by 50 comes before one of 100 by 20.
    result = sort_unsigned(a->tty.sx, b->tty.sx);
    if (result == 0)
      result = sort_unsigned(a->tty.sy, b->tty.sy);
    break;
  default:
    break;
  }
  if (result == 0)
    result = strcmp(sort_client_name(a), sort_client_name(b));
  return sort_finish(result, ss);
}

int sort_buffer_cmp(struct paste_buffer *a, struct paste_buffer *b, const struct sort_state *ss) {
  int result = 0;
  switch (ss->order) {
  case SORT_CREATION:
    // The newest buffer has the largest order number and comes first.
    result = sort_unsigned(paste_buffer_order(b), paste_buffer_order(a));
    break;
  case SORT_SIZE: {
    size_t asize, bsize;
    // Called only for the length it stores; the data itself is not looked at.
    paste_buffer_data(a, &asize);
    paste_buffer_data(b, &bsize);
    result = sort_unsigned(asize, bsize);
    break;
  }
  default:
    break;
  }
  if (result == 0)
    result = strcmp(paste_buffer_name(a), paste_buffer_name(b));
  return sort_finish(result, ss);
}

// After the chosen order, ties are settled by table name and then by key, so the same key bound in
// two tables still has a fixed order.
int sort_key_binding_cmp(struct key_binding *a, struct key_binding *b,
                         const struct sort_state *ss) {
  int result = 0;
  switch (ss->order) {
  case SORT_INDEX:
    result = sort_unsigned(a->key, b->key);
    break;
  case SORT_MODIFIER:
    // Only the eight bits from 40 to 47 are compared; bindings that agree in them go on to the
    // tie-breaks.
    result = sort_unsigned((a->key >> 40) & 0xff, (b->key >> 40) & 0xff);
    break;
  default:
    break;
  }
  if (result == 0)
    result = strcasecmp(a->tablename, b->tablename);
  if (result == 0)
    result = sort_unsigned(a->key, b->key);
  return sort_finish(result, ss);
}

// Tells whether exchanging two windows would show in a sorted list. Under index order the place
// itself is the sort key, so the answer is no. Otherwise any difference counts, whichever its
// sign, so the reverse flag has no influence.
int sort_would_window_tree_swap(const struct sort_state *ss, struct winlink *a,
                                struct winlink *b) {
  if (ss->order == SORT_INDEX)
    return 0;
  return sort_winlink_cmp(a, b, ss) != 0;
}

// qsort takes no context: the state of the sort under way.
static const struct sort_state *sort_current;

// The array holds pointers, so qsort passes the address of a pointer and one more dereference is
// needed. Taking the comparison as a template argument leaves a function with the plain signature
// qsort wants.
template <typename T, int (*cmp)(T *, T *, const struct sort_state *)>
static int sort_qsort_cmp(const void *a, const void *b) {
  return cmp(*(T *const *)a, *(T *const *)b, sort_current);
}

template <typename T, int (*cmp)(T *, T *, const struct sort_state *)>
static void sort_array(T **l, unsigned int n, const struct sort_state *ss) {
  // This also keeps an empty list, whose array may still be null, away from qsort. With SORT_END
  // the collected order stays, even if reverse is set.
  if (n < 2 || ss->order == SORT_END)
    return;
  if (ss->order == SORT_ORDER) {
    if (ss->reverse) {
      // Swaps from both ends towards the middle: with 5 entries, 0 and 4, then 1 and 3, while
      // entry 2 stays.
      for (unsigned int i = 0; i < n / 2; i++) {
        T *tmp = l[i];
        l[i] = l[n - 1 - i];
        l[n - 1 - i] = tmp;
      }
    }
    return;
  }
  // Saving and restoring lets a sort started during another one finish without changing the outer
  // state, and leaves no pointer to the caller's state behind.
  const struct sort_state *saved = sort_current;
  sort_current = ss;
  qsort(l, n, sizeof *l, sort_qsort_cmp<T, cmp>);
  sort_current = saved;
}

void sort_sessions(struct session **l, unsigned int n, const struct sort_state *ss) {
  sort_array<struct session, sort_session_cmp>(l, n, ss);
}
void sort_winlinks(struct winlink **l, unsigned int n, const struct sort_state *ss) {
  sort_array<struct winlink, sort_winlink_cmp>(l, n, ss);
}
void sort_panes(struct window_pane **l, unsigned int n, const struct sort_state *ss) {
  sort_array<struct window_pane, sort_pane_cmp>(l, n, ss);
}
void sort_clients(struct client **l, unsigned int n, const struct sort_state *ss) {
  sort_array<struct client, sort_client_cmp>(l, n, ss);
}

void sort_buffers(struct paste_buffer **l, unsigned int n, const struct sort_state *ss) {
  sort_array<struct paste_buffer, sort_buffer_cmp>(l, n, ss);
}

// One list function's array.
template <typename T> struct sort_list {
  // The array belongs to the list; the objects its entries point at do not, and are never freed
  // through it.
  T **items = nullptr;
  unsigned int size = 0;
  unsigned int used = 0;

  // Only the count is reset, so the memory is used again by the next fill.
  void forget_items() { used = 0; }
  void push_item(T *item) {
    // The first item takes the size from 0 to 100 and item 101 takes it to 200. Growing may move
    // the array, which makes a pointer returned earlier by the same function invalid.
    if (used == size) {
      size += SORT_ARRAY_STEP;
      items = (T **)xreallocarray(items, size, sizeof *items);
    }
    items[used++] = item;
  }
};

// The shape of every list function: fill the function's own array (which stays valid until that
// function runs again, so two lists can be held at once), sort it, return it.
template <typename T, int (*cmp)(T *, T *, const struct sort_state *), typename Collect>
static T **sort_get(sort_list<T> &l, unsigned int *n, const struct sort_state *ss,
                    Collect collect) {
  // The list starts over on each call, because objects collected last time may have been destroyed
  // since.
  l.forget_items();
  collect(l);
  sort_array<T, cmp>(l.items, l.used, ss);
  *n = l.used;
  // Null if this list has never held an item, so callers must go by the count.
  return l.items;
}

static void sort_collect_winlinks(sort_list<struct winlink> &l, struct session *s) {
  for (auto &it : s->windows)
    l.push_item(it.second);
}

static void sort_collect_panes(sort_list<struct window_pane> &l, struct window *w) {
  for (struct window_pane *wp : w->panes)
    l.push_item(wp);
}

// Nothing removes duplicates: a window linked at two indexes of the session contributes its panes
// twice.
static void sort_collect_panes_session(sort_list<struct window_pane> &l, struct session *s) {
  for (auto &it : s->windows)
    sort_collect_panes(l, it.second->window);
}

static void sort_collect_key_bindings(sort_list<struct key_binding> &l, struct key_table *table) {
  for (struct key_binding *bd = key_bindings_first(table); bd != nullptr;
       bd = key_bindings_next(table, bd))
    l.push_item(bd);
}

struct paste_buffer **sort_get_buffers(unsigned int *n, const struct sort_state *ss) {
  static sort_list<struct paste_buffer> l;
  return sort_get<struct paste_buffer, sort_buffer_cmp>(l, n, ss, [](auto &out) {
    // A null argument starts the walk and a null result ends it.
    for (struct paste_buffer *pb = paste_walk(nullptr); pb != nullptr; pb = paste_walk(pb))
      out.push_item(pb);
  });
}

struct session **sort_get_sessions(unsigned int *n, const struct sort_state *ss) {
  static sort_list<struct session> l;
  return sort_get<struct session, sort_session_cmp>(l, n, ss, [](auto &out) {
    for (auto &it : sessions)
      out.push_item(it.second);
  });
}

struct winlink **sort_get_winlinks(unsigned int *n, const struct sort_state *ss) {
  static sort_list<struct winlink> l;
  return sort_get<struct winlink, sort_winlink_cmp>(l, n, ss, [](auto &out) {
    // One entry per link, so a window linked into two sessions appears twice.
    for (auto &it : sessions)
      sort_collect_winlinks(out, it.second);
  });
}

// Has its own array, apart from the one for all sessions. Asking for a second session overwrites
// the first one's list, so finish with one before fetching the next.
struct winlink **sort_get_winlinks_session(struct session *s, unsigned int *n,
                                           const struct sort_state *ss) {
  static sort_list<struct winlink> l;
  return sort_get<struct winlink, sort_winlink_cmp>(
      l, n, ss, [s](auto &out) { sort_collect_winlinks(out, s); });
}

struct window_pane **sort_get_panes(unsigned int *n, const struct sort_state *ss) {
  static sort_list<struct window_pane> l;
  return sort_get<struct window_pane, sort_pane_cmp>(l, n, ss, [](auto &out) {
    for (auto &it : sessions)
      sort_collect_panes_session(out, it.second);
  });
}

struct window_pane **sort_get_panes_session(struct session *s, unsigned int *n,
                                            const struct sort_state *ss) {
  static sort_list<struct window_pane> l;
  return sort_get<struct window_pane, sort_pane_cmp>(
      l, n, ss, [s](auto &out) { sort_collect_panes_session(out, s); });
}

// A caller may walk the panes of a window while holding the list for a session, since the two use
// different arrays, but not the lists of two windows at once.
struct window_pane **sort_get_panes_window(struct window *w, unsigned int *n,
                                           const struct sort_state *ss) {
  static sort_list<struct window_pane> l;
  return sort_get<struct window_pane, sort_pane_cmp>(
      l, n, ss, [w](auto &out) { sort_collect_panes(out, w); });
}

struct client **sort_get_clients(unsigned int *n, const struct sort_state *ss) {
  static sort_list<struct client> l;
  return sort_get<struct client, sort_client_cmp>(l, n, ss, [](auto &out) {
    struct client *c;
    TAILQ_FOREACH(c, &clients, entry) {
      // Clients that are not attached, or are exiting, suspended or dead, are left out, so the
      // count can be smaller than the length of the client list.
      if (!(c->flags & CLF_ATTACHED))
        continue;
      if (c->flags & (CLF_EXIT | CLF_SUSPENDED | CLF_DEAD))
        continue;
      out.push_item(c);
    }
  });
}

struct key_binding **sort_get_key_bindings(unsigned int *n, const struct sort_state *ss) {
  static sort_list<struct key_binding> l;
  return sort_get<struct key_binding, sort_key_binding_cmp>(l, n, ss, [](auto &out) {
    for (struct key_table *table = key_bindings_first_table(); table != nullptr;
         table = key_bindings_next_table(table))
      sort_collect_key_bindings(out, table);
  });
}

// Keeps its array apart from the one for all tables, so both lists can be held together.
struct key_binding **sort_get_key_bindings_table(struct key_table *table, unsigned int *n,
                                                 const struct sort_state *ss) {
  static sort_list<struct key_binding> l;
  return sort_get<struct key_binding, sort_key_binding_cmp>(
      l, n, ss, [table](auto &out) { sort_collect_key_bindings(out, table); });
}
