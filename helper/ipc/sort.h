// Sort orders and sorted lists of sessions, winlinks, panes, clients, paste buffers and key
// bindings, for the list commands, the chooser modes, format loops and session stepping. Each list
// function keeps its own array, valid until its next call; the objects in it are not referenced,
// so callers use the array at once. Everything runs on the server's one thread.
#pragma once

#include "helper/vesk.h"

struct client;
struct key_binding;
struct key_table;
struct paste_buffer;
struct session;
struct window;
struct window_pane;
struct winlink;

enum sort_order {
  SORT_ACTIVITY = 0,
  SORT_CREATION = 1,
  SORT_INDEX = 2,
  SORT_MODIFIER = 3,
  SORT_NAME = 4,
  SORT_ORDER = 5,
  SORT_SIZE = 6,
  SORT_Z = 7,
  SORT_END = 8,  // no order: the collection order is kept; also ends an orders list
};

struct sort_state {
  int order;
  int reverse;
  const int *orders;  // the orders a chooser cycles through, ended by SORT_END, or null
};

int sort_order_from_string(const char *s);
const char *sort_order_to_string(int order);
void sort_next_order(struct sort_state *ss);

int sort_session_cmp(struct session *a, struct session *b, const struct sort_state *ss);
int sort_winlink_cmp(struct winlink *a, struct winlink *b, const struct sort_state *ss);
int sort_pane_cmp(struct window_pane *a, struct window_pane *b, const struct sort_state *ss);
int sort_client_cmp(struct client *a, struct client *b, const struct sort_state *ss);
int sort_buffer_cmp(struct paste_buffer *a, struct paste_buffer *b, const struct sort_state *ss);
int sort_key_binding_cmp(struct key_binding *a, struct key_binding *b,
                         const struct sort_state *ss);
int sort_would_window_tree_swap(const struct sort_state *ss, struct winlink *a, struct winlink *b);

// Sorts an array already collected (the format loops collect their own).
void sort_sessions(struct session **l, unsigned int n, const struct sort_state *ss);
void sort_winlinks(struct winlink **l, unsigned int n, const struct sort_state *ss);
void sort_panes(struct window_pane **l, unsigned int n, const struct sort_state *ss);
void sort_clients(struct client **l, unsigned int n, const struct sort_state *ss);
void sort_buffers(struct paste_buffer **l, unsigned int n, const struct sort_state *ss);

struct session **sort_get_sessions(unsigned int *n, const struct sort_state *ss);
struct winlink **sort_get_winlinks(unsigned int *n, const struct sort_state *ss);
struct winlink **sort_get_winlinks_session(struct session *s, unsigned int *n,
                                           const struct sort_state *ss);
struct window_pane **sort_get_panes(unsigned int *n, const struct sort_state *ss);
struct window_pane **sort_get_panes_session(struct session *s, unsigned int *n,
                                            const struct sort_state *ss);
struct window_pane **sort_get_panes_window(struct window *w, unsigned int *n,
                                           const struct sort_state *ss);
struct paste_buffer **sort_get_buffers(unsigned int *n, const struct sort_state *ss);
struct client **sort_get_clients(unsigned int *n, const struct sort_state *ss);
struct key_binding **sort_get_key_bindings(unsigned int *n, const struct sort_state *ss);
struct key_binding **sort_get_key_bindings_table(struct key_table *table, unsigned int *n,
                                                 const struct sort_state *ss);
