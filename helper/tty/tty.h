// Output to client terminals. What exists so far is the drawing command context the screen
// writer fills (tty_ctx), the names of the drawing commands and tty_write, the one seam through
// which every command reaches the attached terminals.
#pragma once

#include <cstdint>

#include "helper/screen/grid.h"
#include "helper/vesk.h"

struct colour_palette;

// A client's terminal. What exists so far is its size, which window sizes are decided from.
struct tty {
  struct client *client;
  unsigned int sx;  // in cells, 80 x 24 when unknown
  unsigned int sy;
  unsigned int xpixel;  // pixels of one cell, 0 when unknown
  unsigned int ypixel;
  int flags;
};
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

// Where tty_write hands commands. Nothing is drawn while no sink is attached: the server attaches
// its clients' terminals here.
typedef void (*tty_write_sink)(tty_cmd_fn cmdfn, struct tty_ctx *ctx, void *data);
void tty_write_set_sink(tty_write_sink sink, void *data);
void tty_write(tty_cmd_fn cmdfn, struct tty_ctx *ctx);

// Drawing commands; the terminal output draws each on one client's terminal.
void tty_cmd_alignmenttest(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_cell(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_cells(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_clearcharacter(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_clearendofscreen(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_clearscreen(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_clearstartofscreen(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_deletecharacter(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_deleteline(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_insertcharacter(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_insertline(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_rawstring(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_redrawline(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_reverseindex(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_scrolldown(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_scrollup(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_setselection(struct tty *tty, const struct tty_ctx *ctx);
void tty_cmd_syncstart(struct tty *tty, const struct tty_ctx *ctx);

