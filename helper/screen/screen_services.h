// What the pane's screen and its writer ask of the modules above them: the clients' terminals
// (every command the writer draws goes to draw_on_clients with one of the draw_* commands below),
// the options, the events a pane fires, the menu and status line over a pane, the style parser,
// and the references that keep windows and panes alive while an event runs. They call through
// this table and never those modules themselves. It starts out with stand-ins that do the least
// (what a screen with no server and no clients would see: no terminal to draw on, no options set,
// no one listening to events); the server fills it with its own functions at start, before it
// accepts a client (server_services_install), and a test may fill it with fakes of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "helper/screen/tty_ctx.h"
#include "helper/vesk.h"

struct cmd_find_state;
struct event_payload;
struct input_requests;
struct options;
struct options_entry;
struct style;
struct style_cell;
struct style_range;
struct utf8_data;

struct screen_services {
  // The clients' terminals: where the writer's commands go, and whether any client sees them.
  void (*draw_on_clients)(tty_cmd_fn cmdfn, struct tty_ctx *ctx);
  int (*any_client_draws)(void);
  int (*pane_drawn_anywhere)(struct window_pane *wp);
  void (*client_set_selection)(struct client *c, const char *flags, const char *buf, size_t len);
  // The commands the writer hands draw_on_clients.
  tty_cmd_fn draw_alignment_test;
  tty_cmd_fn draw_one_cell;
  tty_cmd_fn draw_run_of_cells;
  tty_cmd_fn draw_clear_characters;
  tty_cmd_fn draw_clear_to_end;
  tty_cmd_fn draw_clear_whole_screen;
  tty_cmd_fn draw_clear_to_start;
  tty_cmd_fn draw_delete_characters;
  tty_cmd_fn draw_delete_lines;
  tty_cmd_fn draw_insert_characters;
  tty_cmd_fn draw_insert_lines;
  tty_cmd_fn draw_raw_bytes;
  tty_cmd_fn draw_line_again;
  tty_cmd_fn draw_reverse_index;
  tty_cmd_fn draw_scroll_down;
  tty_cmd_fn draw_scroll_up;
  tty_cmd_fn draw_set_selection;
  tty_cmd_fn draw_sync_start;
  // The line-drawing characters of the border styles.
  const struct utf8_data *(*border_double)(int cell_type);
  const struct utf8_data *(*border_heavy)(int cell_type);
  const struct utf8_data *(*border_rounded)(int cell_type);

  // Whether and where a change of a pane is drawn on one client: the set_client_cb of the
  // writer's tty_ctx (0 skips the client, -1 stops the command for every client, 1 draws).
  int (*pane_set_client)(struct tty_ctx *ttyctx, struct client *c);
  // The client a pane's question goes to: of those that see the pane's window and whose terminal
  // has started, the one most recently active; null when there is none.
  struct client *(*pane_asking_client)(struct window_pane *wp, int (*started)(struct client *));
  // The questions that wait for a client's answer.
  struct input_requests *(*client_requests)(struct client *c);
  // Formats, styles and key names.
  void (*draw_format)(struct screen_write_ctx *octx, const struct grid_cell *base,
                      unsigned int available, const char *expanded,
                      std::vector<struct style_range> *srs, int default_colours);
  void (*style_from_cell)(struct style *sy, const struct style_cell *gc);
  int (*parse_style)(struct style *sy, const struct style_cell *base, const char *in);
  const struct style_cell *(*default_style_cell)(void);
  const char *(*key_name)(key_code key, int with_flags);

  // Options.
  struct options_entry *(*option_entry)(struct options *oo, const char *name);
  struct options_entry *(*option_entry_here)(struct options *oo, const char *name);
  const char *(*option_string)(struct options *oo, const char *name);
  long long (*option_number)(struct options *oo, const char *name);
  long long (*option_number_refresh)(struct options_number_cache *cache, struct options *oo,
                                     const char *name);
  int (*option_holds_string)(struct options_entry *o);
  int (*option_unset)(struct options_entry *o, const char *index, char **cause);
  struct options_entry *(*option_set_number)(struct options *oo, const char *name, long long value);

  // Events a pane fires, and what they carry.
  struct event_payload *(*payload_new)(void);
  void (*payload_string)(struct event_payload *ep, const char *name, const char *fmt, ...);
  void (*payload_time)(struct event_payload *ep, const char *name, time_t t);
  void (*payload_int)(struct event_payload *ep, const char *name, int value);
  void (*payload_uint)(struct event_payload *ep, const char *name, unsigned int value);
  void (*payload_session)(struct event_payload *ep, const char *name, struct session *s);
  void (*payload_window)(struct event_payload *ep, const char *name, struct window *w);
  void (*payload_pane)(struct event_payload *ep, const char *name, struct window_pane *wp);
  void (*payload_target)(struct event_payload *ep, struct cmd_find_state *fs);
  void (*payload_fill)(struct event_payload *ep, void (*cb)(struct event_payload *, void *),
                       void *arg);
  void (*fire_event)(const char *name, struct event_payload *ep);
  void (*fire_pane_event)(const char *name, struct window_pane *wp);
  int (*target_of_pane)(struct cmd_find_state *fs, struct window_pane *wp, int flags);

  // The references that keep a window and a pane alive while an event about them runs.
  void (*hold_window)(struct window *w, const char *from);
  void (*release_window)(struct window *w, const char *from);
  void (*hold_pane)(struct window_pane *wp, const char *from);
  void (*release_pane)(struct window_pane *wp, const char *from);
};

extern struct screen_services screen_services;
// The stand-ins the table starts with, for a test to go back to.
extern const struct screen_services screen_services_stand_ins;

// options_get_number_cached through the table: the look-up is asked of the options only when
// the cached entry may be stale.
inline long long screen_options_number_cached(struct options_number_cache *cache,
                                              struct options *oo, const char *name) {
  if (cache->oo == oo && cache->generation == options_generation)
    return *cache->number;
  return screen_services.option_number_refresh(cache, oo, name);
}
