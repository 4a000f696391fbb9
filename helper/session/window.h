// Windows, winlinks and panes (their records are in screen/records.h). A window is a set of panes
// laid out in one rectangle and shared by every session that links it; a winlink is its place in
// one session; a pane is one program on a pseudo-terminal with the screen its output builds.
// window.cpp holds windows and winlinks, window_active.cpp the active pane and focus,
// window_lookup.cpp the small questions about a window's panes, window_pane.cpp the panes and
// their pty output (window_pane_size.cpp their sizes), window_float.cpp the z-order, floating
// panes and visible ranges.
// Everything runs on the server's one thread.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "helper/screen/records.h"
#include "helper/vesk.h"

struct mouse_event;
struct redraw_scene;
struct window_mode_entry;

// Every window by id, every pane by id.
extern std::map<unsigned int, struct window *> windows;
extern std::map<unsigned int, struct window_pane *> all_window_panes;

// Windows and winlinks (window.cpp).
struct window *window_create(unsigned int sx, unsigned int sy, unsigned int xpixel,
                             unsigned int ypixel);
void window_add_ref(struct window *w, const char *from);
void window_remove_ref(struct window *w, const char *from);
struct window *window_find_by_id(unsigned int id);
struct window *window_find_by_id_str(const char *s);
const char *window_set_name(struct window *w, const char *new_name, int escape);
// Names the window without telling anyone; window_notify_renamed tells of the change later (a new
// window is named before it is linked, but its name is announced only once it is known).
const char *window_set_name_quietly(struct window *w, const char *new_name, int escape);
void window_notify_renamed(struct window *w, const char *old_name);
// A name a program gave its window: "#(" is made harmless so that no format runs a command.
void window_set_name(struct window *w, const char *new_name);
void window_resize(struct window *w, unsigned int sx, unsigned int sy, int xpixel, int ypixel);
void window_update_activity(struct window *w);
unsigned int window_count_panes(struct window *w, int all);
// Whether the pane is one of the window's (window_lookup.cpp).
int window_has_pane(struct window *w, struct window_pane *wp);
void window_fire_pane_moved(struct window_pane *wp, struct window *ow, int oidx,
                            struct window *nw, int nidx);

struct winlink *winlink_add(std::map<int, struct winlink *> &wwl, int idx);
void winlink_set_window(struct winlink *wl, struct window *w);
void winlink_remove(std::map<int, struct winlink *> &wwl, struct winlink *wl);
struct winlink *winlink_find_by_index(std::map<int, struct winlink *> &wwl, int idx);
struct winlink *winlink_find_by_window(std::map<int, struct winlink *> &wwl, struct window *w);
struct winlink *winlink_find_by_window_id(std::map<int, struct winlink *> &wwl, unsigned int id);
unsigned int winlink_count(std::map<int, struct winlink *> &wwl);
struct winlink *winlink_next(struct winlink *wl);
struct winlink *winlink_previous(struct winlink *wl);
struct winlink *winlink_next_by_number(struct winlink *wl, struct session *s, int n);
struct winlink *winlink_previous_by_number(struct winlink *wl, struct session *s, int n);
void winlink_stack_push(std::vector<struct winlink *> &stack, struct winlink *wl);
void winlink_stack_remove(std::vector<struct winlink *> &stack, struct winlink *wl);
int winlink_shuffle_up(struct session *s, struct winlink *wl, int before);
void winlink_clear_flags(struct winlink *wl);
const char *window_printable_flags(struct winlink *wl, int escape);

// The active pane (window_active.cpp).
int window_set_active_pane(struct window *w, struct window_pane *wp, int notify);
void window_lost_pane(struct window *w, struct window_pane *wp);
void window_redraw_active_switch(struct window *w, struct window_pane *wp);
// The last-panes stack, pane indexes and the border status row (window_lookup.cpp).
void window_pane_stack_push(std::vector<struct window_pane *> &stack, struct window_pane *wp);
void window_pane_stack_remove(std::vector<struct window_pane *> &stack, struct window_pane *wp);
int window_pane_index(struct window_pane *wp, unsigned int *i);
int window_pane_last_index(struct window_pane *wp, unsigned int *i);
int window_get_pane_status(struct window *w);

// Zoom (window_zoom.cpp).
int window_zoom(struct window_pane *wp);
int window_unzoom(struct window *w, int notify);
int window_push_zoom(struct window *w, int always, int flag);
int window_pop_zoom(struct window *w);
struct window_pane *window_zoomed_pane(struct window *w);
int window_active_pane_is_over_zoom(struct window *w);
// Focus events for the active pane's program (window_active.cpp).
void window_update_focus(struct window *w);
void window_pane_update_focus(struct window_pane *wp);

// Keys, pastes, search, colours and theme reports (window_input.cpp).
int window_pane_key(struct window_pane *wp, struct client *c, struct session *s,
                    struct winlink *wl, key_code key, struct mouse_event *m);
void window_pane_paste(struct window_pane *wp, key_code key, const char *data, size_t size);
unsigned int window_pane_search(struct window_pane *wp, const char *term, int regex, int ignore);
int window_pane_get_bg(struct window_pane *wp);
int window_pane_get_fg(struct window_pane *wp);
int window_pane_get_bg_control_client(struct window_pane *wp);
int window_pane_get_fg_control_client(struct window_pane *wp);
int window_get_bg_client(struct window_pane *wp);
int window_pane_get_theme(struct window_pane *wp);
void window_pane_send_theme_update(struct window_pane *wp);

// Scrollbars (window_scrollbar.cpp).
#define PANE_SCROLLBARS_OFF 0
#define PANE_SCROLLBARS_MODAL 1
#define PANE_SCROLLBARS_ALWAYS 2
#define PANE_SCROLLBARS_AUTOHIDE 3
#define PANE_SCROLLBARS_RIGHT 0
#define PANE_SCROLLBARS_LEFT 1
void window_update_scrollbar_options(struct window *w);
int window_pane_show_scrollbar(struct window_pane *wp);
int window_pane_scrollbar_visible(struct window_pane *wp);
int window_pane_scrollbar_overlay(struct window_pane *wp);
int window_pane_scrollbar_overlay_visible(struct window_pane *wp);
int window_pane_scrollbar_reserve(struct window_pane *wp);
// The pane's outer left column, a scrollbar on its left included.
int window_pane_outer_left(struct window_pane *wp);
void window_pane_scrollbar_redraw(struct window_pane *wp);
void window_pane_scrollbar_show(struct window_pane *wp, int restart_timer);
void window_pane_scrollbar_start_timer(struct window_pane *wp);
void window_pane_scrollbar_hide(struct window_pane *wp);

// Fill cells, borders and pane status lines (window_border.cpp).
void window_set_fill_cells(struct window *w);
void window_get_fill_cell(struct window *w, int inside, struct grid_cell *gc);
void window_get_border_cell(struct window_pane *wp, int lines, int cell_type,
                            struct grid_cell *gc);
void window_pane_get_border_cell(struct window_pane *wp, int cell_type, struct grid_cell *gc);
void window_pane_get_border_style(struct window_pane *wp, struct client *c,
                                  struct grid_cell *gc);
int window_pane_get_pane_status(struct window_pane *wp);
int window_make_pane_status(struct window_pane *wp, struct client *c, unsigned int width,
                            struct redraw_scene *scene);
const struct style_range *window_pane_status_get_range(struct window_pane *wp, unsigned int x,
                                                       unsigned int y);

// Panes by number, direction and position word (window_find.cpp).
struct window_pane *window_pane_at_index(struct window *w, unsigned int idx);
struct window_pane *window_pane_next_by_number(struct window *w, struct window_pane *wp,
                                               unsigned int n);
struct window_pane *window_pane_previous_by_number(struct window *w, struct window_pane *wp,
                                                   unsigned int n);
struct window_pane *window_pane_find_up(struct window_pane *wp);
struct window_pane *window_pane_find_down(struct window_pane *wp);
struct window_pane *window_pane_find_left(struct window_pane *wp);
struct window_pane *window_pane_find_right(struct window_pane *wp);
struct window_pane *window_find_string(struct window *w, const char *s);
const char *window_pane_printable_flags(struct window_pane *wp);

// Floating panes, z-order and visible ranges (window_float.cpp).
int window_has_floating_panes(struct window *w);
int window_pane_is_floating(struct window_pane *wp);
int window_pane_is_floating_with_hidden(struct window_pane *wp);
int window_pane_is_visible(struct window_pane *wp);
int window_pane_get_pane_lines(struct window_pane *wp);
int window_get_pane_lines(struct window *w);
int window_pane_contains(struct window_pane *wp, int x, int y);
struct window_pane *window_get_active_at(struct window *w, int x, int y);
int window_pane_floating_overlaps(struct window_pane *wp, struct window_pane *other);
int window_pane_zindex(struct window_pane *wp, unsigned int *out);
struct visible_ranges *window_visible_ranges(struct window_pane *wp, int x, int y, int width,
                                             struct visible_ranges *r);
int window_position_is_visible(struct visible_ranges *r, unsigned int x);

// How a new pane is placed, and how it is spawned (the flags of a spawn context, ipc/spawn.h).
#define SPAWN_KILL 0x1
#define SPAWN_DETACHED 0x2
#define SPAWN_RESPAWN 0x4
#define SPAWN_BEFORE 0x8
#define SPAWN_NONOTIFY 0x10
#define SPAWN_FULLSIZE 0x20
#define SPAWN_EMPTY 0x40
#define SPAWN_ZOOM 0x80
#define SPAWN_FLOATING 0x100
#define SPAWN_HORIZONTAL 0x200
#define SPAWN_FLOATSPLIT 0x400
#define SPAWN_MODAL 0x800
#define SPAWN_OVERZOOM 0x1000

// Panes (window_pane.cpp).
struct window_pane *window_add_pane(struct window *w, struct window_pane *other,
                                    unsigned int hlimit, int flags);
void window_remove_pane(struct window *w, struct window_pane *wp);
void window_destroy_panes(struct window *w);
void window_pane_add_ref(struct window_pane *wp, const char *from);
void window_pane_remove_ref(struct window_pane *wp, const char *from);
struct window_pane *window_pane_find_by_id(unsigned int id);
struct window_pane *window_pane_find_by_id_str(const char *s);
void window_pane_set_event(struct window_pane *wp);
void window_pane_close_pty(struct window_pane *wp);
// Starts or stops reading the pane's output; off while those who take it are behind.
void window_pane_set_reading(struct window_pane *wp, int on);
void window_pane_close_pipe(struct window_pane *wp);
int window_pane_destroy_ready(struct window_pane *wp);
int window_pane_exited(struct window_pane *wp);
void window_pane_wait_finish(struct window_pane *wp);
int window_pane_exit_value(struct window_pane *wp);
// Sizes (window_pane_size.cpp).
void window_pane_resize(struct window_pane *wp, unsigned int sx, unsigned int sy);
void window_pane_send_resize(struct window_pane *wp, unsigned int sx, unsigned int sy);
void window_pane_clear_resizes(struct window_pane *wp, struct window_pane_resize *keep);
void *window_pane_get_new_data(struct window_pane *wp, struct window_pane_offset *wpo,
                               size_t *size);
void window_pane_update_used_data(struct window_pane *wp, struct window_pane_offset *wpo,
                                  size_t size);
// The same for the pane parser, which reads at the pane's own offset.
void *window_pane_get_new_data(struct window_pane *wp, size_t *size);
void window_pane_update_used_data(struct window_pane *wp, size_t size);
int window_pane_set_mode(struct window_pane *wp, struct window_pane *swp,
                         const struct window_mode *mode, struct cmdq_item *item,
                         struct cmd_find_state *fs, struct args *args);
// Leaving a mode entered with -k kills the pane, but only once the server's loop is back between
// commands (window_pane_kill_doomed), so that no caller is left holding a freed pane.
void window_pane_reset_mode(struct window_pane *wp);
void window_pane_reset_mode_all(struct window_pane *wp);
// Kills the panes whose owning mode was left; returns how many.
unsigned int window_pane_kill_doomed(void);
// 1 in copy mode, 2 in view mode, else 0 (window_lookup.cpp).
int window_pane_mode(struct window_pane *wp);
int window_pane_start_input(struct window_pane *wp, struct cmdq_item *item, char **cause);
void window_pane_default_cursor(struct window_pane *wp);
