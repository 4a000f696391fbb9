// The screen writer's queues: for each row of a screen, the items of text and clears waiting to
// be drawn, and the spare items they are taken from. A screen makes them for its size and frees
// them; the writer fills and empties them.
#pragma once

#include <cstring>
#include <sys/queue.h>

#include "helper/base/xmalloc.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"

enum screen_write_citem_type {
  CLEAR_TEXT,
  CLEAR_CLEAR,
};

struct screen_write_citem {
  unsigned int x;
  int wrapped;
  enum screen_write_citem_type type;
  unsigned int used;
  unsigned int bg;
  struct grid_cell gc;
  TAILQ_ENTRY(screen_write_citem) entry;
};
TAILQ_HEAD(screen_write_citem_list, screen_write_citem);

struct screen_write_cline {
  char *data;
  struct screen_write_citem_list items;
  // Too much of the line changed in pieces for a queue: it is drawn whole from the grid at the
  // next flush, and nothing is queued for it until then.
  bool redraw;
};

void screen_write_make_list(struct screen *s);
void screen_write_free_list(struct screen *s);

// Spare collect items: an item is in exactly one place, a context, a line's list or here, and is
// never freed while the process runs.
extern struct screen_write_citem_list screen_write_citem_freelist;

inline struct screen_write_citem *screen_write_get_citem(void) {
  struct screen_write_citem *ci = TAILQ_FIRST(&screen_write_citem_freelist);
  if (ci != nullptr) {
    TAILQ_REMOVE(&screen_write_citem_freelist, ci, entry);
    memset(ci, 0, sizeof *ci);
    return ci;
  }
  return static_cast<struct screen_write_citem *>(xcalloc(1, sizeof(struct screen_write_citem)));
}

// Spare items are taken from the front and given back to it, so that the next item taken is one
// just used, still in the cache.
inline void screen_write_free_citem(struct screen_write_citem *ci) {
  TAILQ_INSERT_HEAD(&screen_write_citem_freelist, ci, entry);
}

// Row y's queue. The queues are a ring, which a scroll of the whole screen turns by one instead
// of moving every row's queue up: write_rows is a window onto a table of the queues' addresses
// that holds them twice over, so that a row is found without wrapping its index.
inline struct screen_write_cline *screen_write_line(struct screen *s, unsigned int y) {
  return s->write_rows[y];
}

inline struct screen_write_cline **screen_write_ring(struct screen *s) {
  return reinterpret_cast<struct screen_write_cline **>(s->write_list + screen_size_y(s));
}

inline void screen_write_discard_line(struct screen_write_cline *cl) {
  cl->redraw = false;
  // The whole list goes to the front of the spares at once: the spares join the end of the
  // line's list, which then moves over.
  if (!TAILQ_EMPTY(&cl->items)) {
    TAILQ_CONCAT(&cl->items, &screen_write_citem_freelist, entry);
    TAILQ_CONCAT(&screen_write_citem_freelist, &cl->items, entry);
  }
}
