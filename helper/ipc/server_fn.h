// Server-wide operations on clients, sessions, windows and panes: redraw requests (they only set
// flags; the server loop draws), locking, killing panes and windows, linking and unlinking
// windows, the end of a pane's program, moving clients off a destroyed session, destroying
// unattached sessions, and the single marked pane.
#pragma once

#include "helper/vesk.h"

void server_redraw_client(struct client *c);
void server_status_client(struct client *c);
void server_redraw_session(struct session *s);
void server_redraw_session_group(struct session *s);
void server_status_session(struct session *s);
void server_status_session_group(struct session *s);
void server_redraw_window(struct window *w);
void server_redraw_window_menu(struct window *w);
void server_redraw_window_borders(struct window *w);
void server_status_window(struct window *w);

void server_lock(void);
void server_lock_session(struct session *s);
void server_lock_client(struct client *c);

void server_kill_pane(struct window_pane *wp);
void server_kill_window(struct window *w, int renumber);
void server_unzoom_window(struct window *w);
void server_renumber_session(struct session *s);
void server_renumber_all(void);
int server_link_window(struct session *src, struct winlink *srcwl, struct session *dst, int dstidx,
                       int killflag, int selectflag, char **cause);
void server_unlink_window(struct session *s, struct winlink *wl);
void server_destroy_pane(struct window_pane *wp, int notify);
void server_destroy_session(struct session *s);
void server_check_unattached(void);

void server_set_marked(struct session *s, struct winlink *wl, struct window_pane *wp);
void server_clear_marked(void);
int server_is_marked(struct session *s, struct winlink *wl, struct window_pane *wp);
int server_check_marked(void);
struct cmd_find_state *server_marked_state(void);
