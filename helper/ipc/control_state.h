// The records of one control client, shared by the files of control mode only.
#pragma once

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <map>
#include <sys/queue.h>

#include "helper/ipc/control.h"

// glibc's queue.h has no safe walk; this one allows the current element to be removed.
#ifndef TAILQ_FOREACH_SAFE
#define TAILQ_FOREACH_SAFE(var, head, field, tvar) \
  for ((var) = TAILQ_FIRST(head); (var) != nullptr && ((tvar) = TAILQ_NEXT(var, field), 1); \
       (var) = (tvar))
#endif

// One queued piece of the client's output: size bytes of a pane's output still to be written,
// or (size 0) a whole line that must keep its place behind the pane output queued before it.
struct control_output_block {
  size_t size;
  char *line;
  uint64_t t;

  TAILQ_ENTRY(control_output_block) entry;      // the pane's blocks
  TAILQ_ENTRY(control_output_block) all_entry;  // every block of the client, in order
};
TAILQ_HEAD(control_output_blocks, control_output_block);

#define CONTROL_PANE_OFF 0x1
#define CONTROL_PANE_PAUSED 0x2

struct control_pane_state {
  unsigned int pane;

  // Absolute positions in the pane's output: written up to offset, queued as blocks up to
  // queued.
  struct window_pane_offset offset;
  struct window_pane_offset queued;

  int flags;
  int pending_flag;
  TAILQ_ENTRY(control_pane_state) pending_entry;

  struct control_output_blocks blocks;
};
TAILQ_HEAD(control_pane_list, control_pane_state);

struct control_window_size {
  unsigned int window;
  unsigned int sx;
  unsigned int sy;
};

struct control_deferred {
  char *line;
  TAILQ_ENTRY(control_deferred) entry;
};
TAILQ_HEAD(control_deferred_list, control_deferred);

struct control_client_state {
  std::map<unsigned int, struct control_pane_state *> panes;
  std::map<unsigned int, struct control_window_size> windows;

  struct control_pane_list pending_list;
  unsigned int pending_count;

  struct control_output_blocks all_blocks;
  size_t queued_line_bytes;

  struct bufferevent *read_event;
  struct bufferevent *write_event;

  struct monitor_set *subs;

  int guard_depth;
  struct control_deferred_list deferred;

  // Dropping the rest of an input line that passed CONTROL_LINE_MAX.
  int discarding;
};

uint64_t control_now(void);
void control_write_line(struct client *c, const char *line);
void control_free_block(struct control_client_state *cs, struct control_output_block *cb);
void control_flush_all_blocks(struct client *c);
void control_free_pane_state(struct control_client_state *cs, struct control_pane_state *cp);
