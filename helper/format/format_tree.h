// A format tree: the variables describing one object (a client, session, window, pane or paste
// buffer) that a format is expanded against, each a value, a time or a callback by key.
#pragma once

#include <ctime>
#include <sys/time.h>
#include <vector>

#include "helper/vesk.h"

enum format_type {
  FORMAT_TYPE_UNKNOWN,
  FORMAT_TYPE_SESSION,
  FORMAT_TYPE_WINDOW,
  FORMAT_TYPE_PANE
};

typedef void *(*format_cb)(struct format_tree *);

// Values this short (most are numbers and flags) are kept in the entry itself.
#define FORMAT_ENTRY_SMALL 24

struct format_entry {
  char *key;    // allocated with the entry
  char *value;  // owned, or small, or none
  time_t time;  // non-zero: a time variable
  format_cb cb;
  char small[FORMAT_ENTRY_SMALL];
};

struct format_tree {
  enum format_type kind;
  struct client *c;
  struct session *s;
  struct winlink *wl;
  struct window *w;
  struct window_pane *wp;
  struct paste_buffer *pb;

  struct cmdq_item *item;
  struct client *client;  // owns "#()" jobs started by this tree
  int flags;
  unsigned int tag;

  // In name order (byte-wise). Loops make a tree of a dozen entries per item, so they are an
  // array searched by halves rather than a tree of separately allocated nodes.
  std::vector<struct format_entry *> entries;
};

struct format_tree *format_create(struct client *c, struct cmdq_item *item, unsigned int tag,
                                  int flags);
void format_free(struct format_tree *ft);
void format_add(struct format_tree *ft, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void format_add_tv(struct format_tree *ft, const char *key, struct timeval *tv);
void format_add_cb(struct format_tree *ft, const char *key, format_cb cb);
void format_merge(struct format_tree *ft, struct format_tree *from);
struct window_pane *format_get_pane(struct format_tree *ft);
// The entry named key, or none.
struct format_entry *format_entry_lookup(struct format_tree *ft, const char *key);
