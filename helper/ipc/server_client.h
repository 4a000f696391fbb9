// The server's side of each connected client (the record is in tty/client_record.h):
// identification, the messages a client process sends and the end of a client. The list of
// clients and the small services other modules call on one are in server_clients.h.
#pragma once

#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/queue.h>
#include <sys/time.h>

#include "helper/ipc/client.h"
#include "helper/ipc/file.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client_latest.h"
#include "helper/ipc/server_clients.h"
#include "helper/screen/input.h"
#include "helper/screen/input_keys.h"
#include "helper/status/status.h"
#include "helper/tty/client_record.h"
#include "helper/tty/tty.h"
#include "helper/vesk.h"

struct client *server_client_create(int fd);
void server_client_lost(struct client *c);
void server_client_handle_message(struct imsg *imsg, void *arg);
void server_client_check_exit(struct client *c, int force);
void server_client_loop(void);
void server_client_set_flags(struct client *c, const char *flags);
const char *server_client_get_flags(struct client *c);
void server_client_exec(struct client *c, const char *cmd);
void server_client_suspend(struct client *c);
int server_client_open(struct client *c, char **cause);
// The drawing half of the loop (server_client_redraw.cpp).
void server_client_check_redraw(struct client *c);
void server_client_reset_state(struct client *c);
void server_client_install_terminal(void);
int server_client_ranges_is_empty(struct visible_ranges *r);
void server_client_ensure_ranges(struct visible_ranges *r, unsigned int n);
// The parts of the row segment px..px+nx-1 on row py that an overlay rectangle leaves visible.
void server_client_overlay_range(unsigned int x, unsigned int y, unsigned int sx, unsigned int sy,
                                 unsigned int px, unsigned int py, unsigned int nx,
                                 struct visible_ranges *r);
// The server loop's passes over windows and panes (server_client_panes.cpp).
void server_client_check_window_resizes(void);
void server_client_check_panes(void);
// Drops the output of a pane that every reader of it has taken; returns whether reading it must
// stop because every client watching is a control client that cannot take more.
int server_client_drain_pane(struct window_pane *wp);
// Moves the client to another session, or off its session with none.
void server_client_set_session(struct client *c, struct session *s);
int server_client_check_nested(struct client *c);
int server_client_open(struct client *c, char **cause);
void server_client_print(struct client *c, int parse, const char *data, size_t size);

// Named keys of the mouse dispatch: a terminal report not yet classified is "Mouse"; a drag
// handled by a drag callback is "Dragging"; the double click the click timer reports has no name.
#define KEYC_DRAGGING ((2ULL << 32) | 0x32)
#define KEYC_DOUBLECLICK ((2ULL << 32) | 0x33)

// Mouse key types (bits 32-39 of a mouse key) and locations (its low byte).
#define MOUSE_TYPE_MOVE 3ULL
#define MOUSE_TYPE_DOWN 4ULL
#define MOUSE_TYPE_UP 5ULL
#define MOUSE_TYPE_DRAG 6ULL
#define MOUSE_TYPE_DRAG_END 7ULL
#define MOUSE_TYPE_WHEEL_DOWN 8ULL
#define MOUSE_TYPE_WHEEL_UP 9ULL
#define MOUSE_TYPE_SECOND 10ULL
#define MOUSE_TYPE_DOUBLE 11ULL
#define MOUSE_TYPE_TRIPLE 12ULL
#define MOUSE_LOCATION_PANE 0U
#define MOUSE_LOCATION_STATUS 1U
#define MOUSE_LOCATION_STATUS_LEFT 2U
#define MOUSE_LOCATION_STATUS_RIGHT 3U
#define MOUSE_LOCATION_STATUS_DEFAULT 4U
#define MOUSE_LOCATION_BORDER 5U
#define MOUSE_LOCATION_SCROLLBAR_UP 6U
#define MOUSE_LOCATION_SCROLLBAR_SLIDER 7U
#define MOUSE_LOCATION_SCROLLBAR_DOWN 8U
#define MOUSE_LOCATION_EMPTY 9U
#define MOUSE_LOCATION_CONTROL0 10U
#define MOUSE_LOCATION_NOWHERE 20U

// The client's ten theme colours, from its terminal's colours or the theme options
// (server_client_theme.cpp).
void server_client_update_theme_colours(struct client *c);
// Key dispatch (server_client_keys.cpp).
int server_client_handle_key(struct client *c, struct key_event *event);
// The same as server_client_handle_key for a key sent by a command: the key's callback runs
// right after the given item, and is returned.
int server_client_handle_key_after(struct client *c, struct key_event *event,
                                   struct cmdq_item *after, struct cmdq_item **new_item);
// The table keys are looked up in: the given one, or with none the client's default table.
void server_client_set_key_table(struct client *c, const char *name);
const char *server_client_get_key_table(struct client *c);
int server_client_is_default_key_table(struct client *c, struct key_table *table);
void server_client_init_keys(struct client *c);
void server_client_free_keys(struct client *c);
// Mouse reports (server_client_mouse.cpp).
key_code server_client_check_mouse(struct client *c, struct key_event *event);
unsigned int server_client_check_mouse_in_pane(struct window_pane *wp, unsigned int px,
                                               unsigned int py, unsigned int *sl_mpos);
void server_client_mouse_timers(struct client *c);
// Overlays (server_client_overlay.cpp): a popup or menu drawn over the client's view.
void server_client_set_overlay(struct client *c, unsigned int delay, overlay_check_cb checkcb,
                               overlay_mode_cb modecb, overlay_draw_cb drawcb,
                               overlay_key_cb keycb, overlay_free_cb freecb,
                               overlay_resize_cb resizecb, void *data);
void server_client_clear_overlay(struct client *c);
