// Target finding: which session, window, pane or client a command acts on, from a target text or
// from known objects.
#pragma once

#include "helper/cmd/cmd.h"
#include "helper/screen/records.h"
#include "helper/vesk.h"

struct mouse_event;

#define CMD_FIND_PREFER_UNATTACHED 0x1
#define CMD_FIND_QUIET 0x2
#define CMD_FIND_WINDOW_INDEX 0x4
#define CMD_FIND_DEFAULT_MARKED 0x8
#define CMD_FIND_EXACT_SESSION 0x10
#define CMD_FIND_EXACT_WINDOW 0x20
#define CMD_FIND_CANFAIL 0x40

// The target record, struct cmd_find_state, is in screen/records.h.
void cmd_find_clear_state(struct cmd_find_state *fs, int flags);
int cmd_find_empty_state(struct cmd_find_state *fs);
int cmd_find_valid_state(struct cmd_find_state *fs);
void cmd_find_copy_state(struct cmd_find_state *dst, struct cmd_find_state *src);
int cmd_find_from_client(struct cmd_find_state *fs, struct client *c, int flags);
int cmd_find_from_session(struct cmd_find_state *fs, struct session *s, int flags);
int cmd_find_from_winlink(struct cmd_find_state *fs, struct winlink *wl, int flags);
int cmd_find_from_session_window(struct cmd_find_state *fs, struct session *s, struct window *w,
                                 int flags);
int cmd_find_from_window(struct cmd_find_state *fs, struct window *w, int flags);
int cmd_find_from_winlink_pane(struct cmd_find_state *fs, struct winlink *wl,
                               struct window_pane *wp, int flags);
int cmd_find_from_pane(struct cmd_find_state *fs, struct window_pane *wp, int flags);
int cmd_find_from_mouse(struct cmd_find_state *fs, struct mouse_event *m, int flags);
// The pane the item's mouse event fell on, only when it is one of the requesting client's session
// (whatever the command's target says); null without a mouse event, a client or such a pane.
struct window_pane *cmd_find_mouse_client_pane(struct cmdq_item *item);
int cmd_find_from_nothing(struct cmd_find_state *fs, int flags);
int cmd_find_target(struct cmd_find_state *fs, struct cmdq_item *item, const char *target,
                    enum cmd_find_type type, int flags);
struct client *cmd_find_best_client(struct session *s);
struct session *cmd_find_best_session(struct session **list, unsigned int size, int flags);
struct client *cmd_find_client(struct cmdq_item *item, const char *target, int quiet);
