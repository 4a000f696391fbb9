// The status line of each attached client: up to five lines at the top or bottom of its terminal
// drawn from status-format, temporary messages, and the status prompt. The client redraw copies
// the active status screen to the terminal; the key dispatch gives the prompt its keys.
#pragma once

#include <event2/event.h>
#include <event2/event_struct.h>

#include <vector>

#include "helper/screen/screen.h"
#include "helper/format/style.h"
#include "helper/tty/client_record.h"
#include "helper/vesk.h"

struct cmd_find_state;
struct mouse_event;

// The status line record, struct status_line, is in tty/client_record.h with the client that holds
// it.

// Input callback of a status prompt: returns 1 when the prompt is to close.
typedef int (*status_prompt_input_cb)(struct client *c, void *data, const char *text, int done);
typedef void (*status_prompt_free_cb)(void *data);

// Caches the session's "status" line count and position: -1 no status line, 0 top, 1 bottom.
void status_update_cache(struct session *s);
// How many rows of the client's terminal the status line takes.
unsigned int status_line_size(struct client *c);
unsigned int status_prompt_line_at(struct client *c);
int status_at_line(struct client *c);
const struct style_range *status_get_range(struct client *c, unsigned int x, unsigned int y);

void status_init(struct client *c);
void status_free(struct client *c);
void status_timer_start(struct client *c);
void status_timer_start_all(void);
int status_redraw(struct client *c);

// Shows a message on the client's status line for delay milliseconds (-1: "display-time");
// without a client the text only goes to the server's message log.
void status_message_set(struct client *c, int delay, int ignore_styles, int ignore_keys,
                        int no_freeze, const char *fmt, ...) __attribute__((format(printf, 6, 7)));
void status_message_clear(struct client *c);
int status_message_redraw(struct client *c);

void status_prompt_set(struct client *c, struct cmd_find_state *fs, const char *msg,
                       const char *input, status_prompt_input_cb inputcb,
                       status_prompt_free_cb freecb, void *data, int flags, unsigned int type);
void status_prompt_clear(struct client *c);
void status_prompt_update(struct client *c, const char *msg, const char *input);
int status_prompt_redraw(struct client *c);
void status_prompt_cursor(struct client *c, unsigned int *x, unsigned int *y);
int status_prompt_key(struct client *c, key_code key, struct mouse_event *m);
