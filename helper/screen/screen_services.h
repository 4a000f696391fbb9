// What the pane's screen and its writer ask of the modules above them: the clients' terminals
// (every command the writer draws goes to tty_write with one of the tty_cmd_* functions below),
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
  void (*tty_write)(tty_cmd_fn cmdfn, struct tty_ctx *ctx);
  int (*tty_write_has_target)(void);
  int (*tty_write_pane_has_target)(struct window_pane *wp);
  void (*tty_set_selection)(struct client *c, const char *flags, const char *buf, size_t len);
  // The commands the writer hands tty_write.
  tty_cmd_fn tty_cmd_alignmenttest;
  tty_cmd_fn tty_cmd_cell;
  tty_cmd_fn tty_cmd_cells;
  tty_cmd_fn tty_cmd_clearcharacter;
  tty_cmd_fn tty_cmd_clearendofscreen;
  tty_cmd_fn tty_cmd_clearscreen;
  tty_cmd_fn tty_cmd_clearstartofscreen;
  tty_cmd_fn tty_cmd_deletecharacter;
  tty_cmd_fn tty_cmd_deleteline;
  tty_cmd_fn tty_cmd_insertcharacter;
  tty_cmd_fn tty_cmd_insertline;
  tty_cmd_fn tty_cmd_rawstring;
  tty_cmd_fn tty_cmd_redrawline;
  tty_cmd_fn tty_cmd_reverseindex;
  tty_cmd_fn tty_cmd_scrolldown;
  tty_cmd_fn tty_cmd_scrollup;
  tty_cmd_fn tty_cmd_setselection;
  tty_cmd_fn tty_cmd_syncstart;
  // The line-drawing characters of the border styles.
  const struct utf8_data *(*tty_acs_double_borders)(int cell_type);
  const struct utf8_data *(*tty_acs_heavy_borders)(int cell_type);
  const struct utf8_data *(*tty_acs_rounded_borders)(int cell_type);

  // Whether and where a change of a pane is drawn on one client: the set_client_cb of the
  // writer's tty_ctx (0 skips the client, -1 stops the command for every client, 1 draws).
  int (*pane_set_client)(struct tty_ctx *ttyctx, struct client *c);
  // The client a pane's question goes to: of those that see the pane's window and whose terminal
  // has started, the one most recently active; null when there is none.
  struct client *(*pane_asking_client)(struct window_pane *wp, int (*started)(struct client *));
  // The questions that wait for a client's answer.
  struct input_requests *(*client_requests)(struct client *c);
  // Formats, styles and key names.
  void (*format_draw)(struct screen_write_ctx *octx, const struct grid_cell *base,
                      unsigned int available, const char *expanded,
                      std::vector<struct style_range> *srs, int default_colours);
  void (*style_set)(struct style *sy, const struct style_cell *gc);
  int (*style_parse)(struct style *sy, const struct style_cell *base, const char *in);
  const struct style_cell *(*style_default_cell)(void);
  const char *(*key_string_lookup_key)(key_code key, int with_flags);

  // Options.
  struct options_entry *(*options_get)(struct options *oo, const char *name);
  struct options_entry *(*options_get_only)(struct options *oo, const char *name);
  const char *(*options_get_string)(struct options *oo, const char *name);
  long long (*options_get_number)(struct options *oo, const char *name);
  long long (*options_cache_number)(struct options_number_cache *cache, struct options *oo,
                                    const char *name);
  int (*options_is_string)(struct options_entry *o);
  int (*options_remove_or_default)(struct options_entry *o, const char *index, char **cause);
  struct options_entry *(*options_set_number)(struct options *oo, const char *name,
                                              long long value);

  // Events a pane fires, and what they carry.
  struct event_payload *(*event_payload_create)(void);
  void (*event_payload_set_string)(struct event_payload *ep, const char *name, const char *fmt,
                                   ...);
  void (*event_payload_set_time)(struct event_payload *ep, const char *name, time_t t);
  void (*event_payload_set_int)(struct event_payload *ep, const char *name, int value);
  void (*event_payload_set_uint)(struct event_payload *ep, const char *name, unsigned int value);
  void (*event_payload_set_session)(struct event_payload *ep, const char *name,
                                    struct session *s);
  void (*event_payload_set_window)(struct event_payload *ep, const char *name, struct window *w);
  void (*event_payload_set_pane)(struct event_payload *ep, const char *name,
                                 struct window_pane *wp);
  void (*event_payload_set_target)(struct event_payload *ep, struct cmd_find_state *fs);
  void (*event_payload_set_fill)(struct event_payload *ep,
                                 void (*cb)(struct event_payload *, void *), void *arg);
  void (*events_fire)(const char *name, struct event_payload *ep);
  void (*events_fire_pane)(const char *name, struct window_pane *wp);
  int (*cmd_find_from_pane)(struct cmd_find_state *fs, struct window_pane *wp, int flags);

  // The references that keep a window and a pane alive while an event about them runs.
  void (*window_add_ref)(struct window *w, const char *from);
  void (*window_remove_ref)(struct window *w, const char *from);
  void (*window_pane_add_ref)(struct window_pane *wp, const char *from);
  void (*window_pane_remove_ref)(struct window_pane *wp, const char *from);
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
  return screen_services.options_cache_number(cache, oo, name);
}
