// What the pane's writer hands the clients' terminals with each command: the screen, the cell or
// text, the cursor and scroll region when the command was made, where the pane sits, and the two
// calls back that decide, per client, whether and where it is drawn.
#pragma once

#include "helper/screen/grid.h"
#include "helper/vesk.h"

struct colour_palette;

struct hyperlinks;
struct tty_ctx;

typedef void (*tty_ctx_redraw_cb)(const struct tty_ctx *);
typedef int (*tty_ctx_set_client_cb)(struct tty_ctx *, struct client *);
typedef void (*tty_cmd_fn)(struct tty *, const struct tty_ctx *);

// tty_ctx flags.
#define TTY_CTX_WRAPPED 0x1
#define TTY_CTX_ALLOW_HIDDEN 0x2
#define TTY_CTX_LARGER 0x4
#define TTY_CTX_SYNC 0x8
#define TTY_CTX_NO_PANE 0x10
#define TTY_CTX_COMBINED_WIDE 0x20
#define TTY_CTX_OBSCURED 0x40

// What attribute and line drawing need besides the cell.
struct tty_style_defaults {
  const struct grid_cell *defaults;
  struct colour_palette *palette;
  int dim;
  struct hyperlinks *hyperlinks;
};

struct tty_ctx {
  struct screen *s;

  tty_ctx_redraw_cb redraw_cb;
  tty_ctx_set_client_cb set_client_cb;
  void *arg;

  const struct grid_cell *cell;
  int flags;

  unsigned int num;
  const void *ptr;
  const void *ptr2;

  // Screen cursor and scroll region when the command was made.
  unsigned int ocx;
  unsigned int ocy;
  unsigned int orupper;
  unsigned int orlower;

  // Pane offsets in the window (xoff and yoff include a status line at the top).
  unsigned int xoff;
  unsigned int yoff;
  unsigned int rxoff;
  unsigned int ryoff;

  unsigned int sx;
  unsigned int sy;

  unsigned int bg;

  struct grid_cell defaults;
  struct tty_style_defaults style;
  struct colour_palette *palette;

  // The client's view of the window.
  unsigned int wox;
  unsigned int woy;
  unsigned int wsx;
  unsigned int wsy;
};
