// What the pane parser and the key encoding call of the modules around them: panes and windows,
// the server's redraw flags, alerts, paste buffers and client terminals. Each module declares and
// defines its own; the definitions in input_services.cpp are weak stand-ins that do the least
// (nothing, or what a pane with no clients would see) until that module defines the function.
#pragma once

#include <cstddef>

#include "helper/vesk.h"

struct cmd_find_state;
struct mouse_event;
struct paste_buffer;

// Panes and windows.
void *window_pane_get_new_data(struct window_pane *wp, size_t *size);
void window_pane_update_used_data(struct window_pane *wp, size_t size);
void window_update_activity(struct window *w);
void window_pane_reset_mode_all(struct window_pane *wp);
int window_pane_get_theme(struct window_pane *wp);
int window_pane_get_fg(struct window_pane *wp);
int window_pane_get_bg(struct window_pane *wp);
int window_pane_get_fg_control_client(struct window_pane *wp);
int window_pane_is_visible(struct window_pane *wp);
void window_set_name(struct window *w, const char *new_name);
int session_has(struct session *s, struct window *w);

// Redraw requests and alerts.
void server_redraw_window_borders(struct window *w);
void server_status_window(struct window *w);
void alerts_queue(struct window *w, int flags);

// Paste buffers.
struct paste_buffer *paste_get_top(const char **name);
const char *paste_buffer_data(struct paste_buffer *pb, size_t *size);
void paste_add(const char *prefix, char *data, size_t size);

// Terminal output and mouse positions.
void tty_default_colours(struct grid_cell *gc, struct window_pane *wp, int *dim);
int cmd_mouse_at(struct window_pane *wp, struct mouse_event *m, unsigned int *xp,
                 unsigned int *yp, int last);
