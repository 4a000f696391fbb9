// Control mode: a client started with -C speaks a line protocol instead of drawing a terminal.
// control.cpp holds the client's state, its command input, the line writer, guards and
// subscriptions; control_output.cpp the pane output with its flow control; control_notify.cpp
// the notification sinks of the event bus. Everything runs on the server's one event loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "helper/session/window.h"
#include "helper/vesk.h"

struct client;
struct control_client_state;

// The write callback fills a client's output buffer up to this many bytes per round.
#define CONTROL_BUFFER_HIGH 8192
// Low-water mark of the write side: a client holding this much unwritten output counts as not
// keeping up, and panes it alone watches stop being read.
#define CONTROL_BUFFER_LOW 512
// Each pending pane gets a third of an equal share of the free space per round, at least this.
#define CONTROL_WRITE_MINIMUM 32
// Milliseconds: output this old without pause-after means the client cannot keep up at all.
#define CONTROL_MAXIMUM_AGE 300000
// Replies buffered plus queued lines reaching this many bytes also means "too far behind".
#define CONTROL_REPLY_LIMIT (64 * 1024 * 1024)
// One command line from a peer: far above any command a person or program sends in one line
// (a long send-keys or set-buffer), small enough that no peer can make the server hold its input
// without bound. Longer lines are dropped and answered with a parse error block.
#define CONTROL_LINE_MAX (1024 * 1024)

void control_start(struct client *c);
void control_ready(struct client *c);
void control_stop(struct client *c);

void control_write(struct client *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void control_notify_write(struct client *c, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
void control_write_guard(struct client *c, const char *name, long t, unsigned int number,
                         int flags);

void control_write_output(struct client *c, struct window_pane *wp);
struct window_pane_offset *control_pane_offset(struct client *c, struct window_pane *wp,
                                               int *off);
void control_reset_offsets(struct client *c);
void control_set_pane_on(struct client *c, struct window_pane *wp);
void control_set_pane_off(struct client *c, struct window_pane *wp);
void control_pause_pane(struct client *c, struct window_pane *wp);
void control_continue_pane(struct client *c, struct window_pane *wp);
void control_reset_pane(struct client *c, struct window_pane *wp);
void control_discard(struct client *c);
void control_discard_all(struct client *c);
int control_all_done(struct client *c);

void control_add_sub(struct client *c, const char *name, int kind, int id, const char *format);
void control_remove_sub(struct client *c, const char *name);

void control_set_window_size(struct client *c, unsigned int id, unsigned int sx,
                             unsigned int sy);
int control_get_window_size(struct client *c, unsigned int id, unsigned int *sx,
                            unsigned int *sy);
void control_clear_window_size(struct client *c, unsigned int id);

void control_build_events(void);

// Client side, for wait-exit: reads the descriptor until an empty line or its end.
void control_wait_exit(int fd);

// The write side, callable directly so that a test or benchmark can play the event loop: it
// runs whenever the client's output descriptor can take more.
void control_write_callback(struct bufferevent *bufev, void *data);
// The output buffer the client's lines and pane output go to.
struct evbuffer *control_get_output(struct client *c);
// The clock block ages are measured with (milliseconds); null restores the real one.
void control_set_clock(uint64_t (*now)(void));
// Pane output escaping: bytes below 0x20 and the backslash as "\ooo". out needs 4 * size bytes;
// returns the end of what was written.
char *control_escape(char *out, const unsigned char *data, size_t size);
