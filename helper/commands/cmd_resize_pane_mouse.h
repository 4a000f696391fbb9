// The drag updates of resize-pane -M and move-pane -M, set on a client's terminal while a mouse
// button is held.
#pragma once

#include "helper/vesk.h"

struct mouse_event;

void cmd_resize_pane_mouse_update_tiled(struct client *c, struct mouse_event *m);
void cmd_resize_pane_mouse_update_floating(struct client *c, struct mouse_event *m);
void cmd_move_pane_mouse_update(struct client *c, struct mouse_event *m);
