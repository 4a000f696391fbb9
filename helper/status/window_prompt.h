// Prompts shown inside a pane.
#pragma once

#include "helper/status/prompt.h"
#include "helper/vesk.h"

struct mouse_event;

// Input callback of a pane prompt: returns 1 when the prompt is to close.
typedef int (*window_pane_prompt_input_cb)(struct client *c, void *data, const char *text,
                                           int done);

// Replaces any prompt the pane already has. The optional freecb receives data when the prompt is
// freed, however it ends; c may be null.
void window_pane_set_prompt(struct window_pane *wp, struct client *c, struct cmd_find_state *fs,
                            const char *msg, const char *input,
                            window_pane_prompt_input_cb inputcb, prompt_free_cb freecb,
                            void *data, int flags, unsigned int type);
void window_pane_clear_prompt(struct window_pane *wp);
// Does nothing when the pane has no prompt.
void window_pane_update_prompt(struct window_pane *wp, const char *msg, const char *input);
int window_pane_has_prompt(struct window_pane *wp);
unsigned int window_pane_prompt_row(struct window_pane *wp, struct client *c);
// Returns the prompt's result for the key, or 0 if the pane has no prompt or the mouse event is
// not for it. The pane may be gone afterwards.
int window_pane_prompt_key(struct window_pane *wp, struct client *c, key_code key,
                           struct mouse_event *m);
