// Client terminal input: the byte stream a client's terminal sends (typed keys, mouse reports,
// pastes and the answers to the queries sent at start) turned into key events for the server's
// key dispatch and into updates of the terminal's description and state.
#pragma once

#include <cstddef>

#include "helper/screen/input_keys.h"
#include "helper/vesk.h"

struct tty;


// Longest answer of a device attributes query, and of the string answers (version, colours).
#define TTY_KEYS_DA_MAX 128
#define TTY_KEYS_STRING_MAX 127
// Longest clipboard answer taken (its Base64 text); a longer one is read as keys.
#define TTY_KEYS_CLIPBOARD_MAX (4 * 1024 * 1024)
// Longest extended key or window size report.
#define TTY_KEYS_REPORT_MAX 64

void tty_keys_build(struct tty *tty);
void tty_keys_free(struct tty *tty);
int tty_keys_next(struct tty *tty);
int tty_keys_colours(struct tty *tty, const char *buf, size_t len, size_t *size, int *fg,
                     int *bg);

// Where complete keys go: the server's key dispatch, or a sink set by tests. The sink returns 1
// when it kept the event.
typedef int (*tty_keys_sink)(struct client *c, struct key_event *event);
void tty_keys_set_sink(tty_keys_sink sink);

// The escape timer's work, also run by tests: the incomplete input is given up on.
void tty_keys_timer_fire(struct tty *tty);
