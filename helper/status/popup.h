// Popups: a box over one client's terminal running a program in its own pty, drawn as the
// client's overlay with the program's output parsed into the popup's own screen.
#pragma once

#include "helper/vesk.h"

struct client;
struct cmdq_item;
struct environ;
struct session;

// Close flags.
#define POPUP_CLOSEEXIT 0x1       // close when the program exits
#define POPUP_CLOSEEXITZERO 0x2   // close when the program exits with status 0
#define POPUP_CLOSEANYKEY 0x4     // once the program has exited, any key closes

// Border lines "none" among the choices of popup-border-lines.
#define POPUP_LINES_NONE 6

typedef void (*popup_close_cb)(int status, void *data);

int popup_display(int flags, int lines, struct cmdq_item *item, unsigned int px, unsigned int py,
                  unsigned int sx, unsigned int sy, struct environ *env, const char *shellcmd,
                  int argc, char **argv, const char *cwd, const char *title, struct client *c,
                  struct session *s, const char *style, const char *border_style,
                  popup_close_cb cb, void *arg);
void popup_modify(struct client *c, const char *title, const char *style,
                  const char *border_style, int lines, int flags);
int popup_present(struct client *c);

// Whether a popup of sx by sy fits a terminal of tw by th with or without a border.
int popup_size_ok(int lines, unsigned int sx, unsigned int sy, unsigned int tw, unsigned int th);
// Whether a key closes the popup given its close flags and whether the program has exited:
// 1 close, 0 hand it to the program, -1 ignore it.
int popup_key_closes(int flags, int exited, key_code key);
