// The screen writer: the only way anything changes a screen. Every change updates the grid at
// once and, for a pane shown to clients, becomes a drawing command handed to tty_write. Plain
// text is batched per line in collect lists until the end of the write (or the next change the
// lists cannot describe), and lines scrolled meanwhile go out as one scroll.
#pragma once

#include <sys/queue.h>

#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write_queue.h"
#include "helper/screen/tty_ctx.h"
#include "helper/vesk.h"

struct screen_write_ctx;
typedef void (*screen_write_init_ctx_cb)(struct screen_write_ctx *, struct tty_ctx *);

// Context flags.
#define SCREEN_WRITE_SYNC 0x1
#define SCREEN_WRITE_OBSCURED 0x2
#define SCREEN_WRITE_OBSCURED_CHECKED 0x4
// No client can be drawn to while this writer runs: cells are stored without making what drawing
// them needs.
#define SCREEN_WRITE_UNSEEN 0x8
// No line of the screen has anything queued or a whole redraw pending: kept only while unseen and
// outside a synchronized update, where a scroll then has nothing to move (set when the writer
// starts or stops drawing with nothing queued, or everything is discarded; cleared whenever a
// line's queue gains anything).
#define SCREEN_WRITE_NOTHING_QUEUED 0x10
// The pane floods (its reader thread runs): characters of more than one byte are not drawn one
// by one as they are stored, but the lines they land on are drawn whole from the grid when the
// queue is flushed, as ASCII text is drawn from the queue then. Lines that scroll away before
// that are never drawn, and the client ends on the same screen.
#define SCREEN_WRITE_FLOOD 0x20

struct screen_write_ctx {
  struct window_pane *wp;
  struct screen *s;
  int flags;

  screen_write_init_ctx_cb init_ctx_cb;
  void *arg;

  struct screen_write_citem *item;
  unsigned int scrolled;
  unsigned int bg;
};

void screen_write_start_pane(struct screen_write_ctx *ctx, struct window_pane *wp,
                             struct screen *s);
void screen_write_start(struct screen_write_ctx *ctx, struct screen *s);
void screen_write_start_callback(struct screen_write_ctx *ctx, struct screen *s,
                                 screen_write_init_ctx_cb cb, void *arg);
void screen_write_stop(struct screen_write_ctx *ctx);
// Stops drawing a pane's changes once no client takes them any more, as when a client's terminal
// fell behind while the writer was open; the writer then only changes the grid until it stops.
void screen_write_check_seen(struct screen_write_ctx *ctx);
void screen_write_init_tty_ctx(struct screen_write_ctx *ctx, struct tty_ctx *ttyctx, int sync,
                               int check);
void screen_write_place_cursor(struct screen_write_ctx *ctx, int x, int y);

void screen_write_cell(struct screen_write_ctx *ctx, const struct grid_cell *gc);

// One character of a run of text as the parser decoded it: a single code point's bytes, zero
// past its size (the writer copies all four), and its width. ascii, where it is not 0, says that
// this character and the ascii - 1 after it are printable ASCII, one byte and one column each;
// 0 says nothing, and such characters are then told apart one by one. plain, where it is not 0,
// says that the character is of two to four bytes and one or two columns and none of those that
// may join the cell before them: not zero-width, not a ZWJ, selector, Hangul filler or jamo, not
// an emoji that pairs with another (skin tones, flags). After a cell that starts with a plain or
// ASCII character and does not end with a ZWJ, a plain character takes a cell of its own.
struct screen_write_char {
  unsigned char data[4];
  unsigned char size;
  unsigned char width;
  unsigned char ascii;
  unsigned char plain;
};
// The same as screen_write_cell for each character in turn, in the rendition of gc.
void screen_write_chars(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                        const struct screen_write_char *chars, size_t n);
void screen_write_putc(struct screen_write_ctx *ctx, const struct grid_cell *gcp, unsigned char ch);
void screen_write_puts(struct screen_write_ctx *ctx, const struct grid_cell *gcp, const char *fmt,
                       ...) __attribute__((format(printf, 3, 4)));
void screen_write_nputs(struct screen_write_ctx *ctx, ssize_t maxlen, const struct grid_cell *gcp,
                        const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void screen_write_vnputs(struct screen_write_ctx *ctx, ssize_t maxlen,
                         const struct grid_cell *gcp, const char *fmt, va_list ap)
    __attribute__((format(printf, 4, 0)));
size_t screen_write_strlen(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int screen_write_text(struct screen_write_ctx *ctx, unsigned int cx, unsigned int width,
                      unsigned int lines, int more, const struct grid_cell *gcp, const char *fmt,
                      ...) __attribute__((format(printf, 7, 8)));

void screen_write_cursormove(struct screen_write_ctx *ctx, int px, int py, int origin);
void screen_write_cursorup(struct screen_write_ctx *ctx, unsigned int ny);
void screen_write_cursordown(struct screen_write_ctx *ctx, unsigned int ny);
void screen_write_cursorright(struct screen_write_ctx *ctx, unsigned int nx);
void screen_write_cursorleft(struct screen_write_ctx *ctx, unsigned int nx);
void screen_write_backspace(struct screen_write_ctx *ctx);
void screen_write_carriagereturn(struct screen_write_ctx *ctx);
void screen_write_linefeed(struct screen_write_ctx *ctx, int wrapped, unsigned int bg);
void screen_write_reverseindex(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_scrollup(struct screen_write_ctx *ctx, unsigned int lines, unsigned int bg);
void screen_write_scrolldown(struct screen_write_ctx *ctx, unsigned int lines, unsigned int bg);
void screen_write_scrollregion(struct screen_write_ctx *ctx, unsigned int rupper,
                               unsigned int rlower);
void screen_write_insertline(struct screen_write_ctx *ctx, unsigned int ny, unsigned int bg);
void screen_write_deleteline(struct screen_write_ctx *ctx, unsigned int ny, unsigned int bg);
void screen_write_insertcharacter(struct screen_write_ctx *ctx, unsigned int nx, unsigned int bg);
void screen_write_deletecharacter(struct screen_write_ctx *ctx, unsigned int nx, unsigned int bg);
void screen_write_clearcharacter(struct screen_write_ctx *ctx, unsigned int nx, unsigned int bg);
void screen_write_clearline(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_clearendofline(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_clearstartofline(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_clearscreen(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_clearendofscreen(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_clearstartofscreen(struct screen_write_ctx *ctx, unsigned int bg);
void screen_write_clearhistory(struct screen_write_ctx *ctx);
void screen_write_alignmenttest(struct screen_write_ctx *ctx);
void screen_write_reset(struct screen_write_ctx *ctx);
void screen_write_alternateon(struct screen_write_ctx *ctx, struct grid_cell *gc, int cursor);
void screen_write_alternateoff(struct screen_write_ctx *ctx, struct grid_cell *gc, int cursor);
void screen_write_mode_set(struct screen_write_ctx *ctx, int mode);
void screen_write_mode_clear(struct screen_write_ctx *ctx, int mode);
void screen_write_setselection(struct screen_write_ctx *ctx, const char *flags,
                               unsigned char *str, unsigned int len);
void screen_write_rawstring(struct screen_write_ctx *ctx, unsigned char *str, unsigned int len,
                            int allow_invisible_panes);
void screen_write_fullredraw(struct screen_write_ctx *ctx);

void screen_write_collect_add(struct screen_write_ctx *ctx, const struct grid_cell *gc);
void screen_write_collect_add_ascii(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                    const char *text, size_t len);
void screen_write_collect_end(struct screen_write_ctx *ctx);
void screen_write_collect_flush(struct screen_write_ctx *ctx, int scroll_only, const char *from);
int screen_write_should_draw(struct screen_write_ctx *ctx, unsigned int y, unsigned int n);
void screen_write_redraw_line(struct screen_write_ctx *ctx, struct tty_ctx *ttyctx,
                              unsigned int y);
void screen_write_start_sync(struct window_pane *wp);
void screen_write_stop_sync(struct window_pane *wp);
void screen_write_end_sync(struct screen_write_ctx *ctx);
void screen_write_flush_dirty(struct window_pane *wp);
void screen_write_clear_dirty(struct window_pane *wp);

void screen_write_hline(struct screen_write_ctx *ctx, unsigned int nx, int left, int right,
                        int lines, const struct grid_cell *border_gc);
void screen_write_vline(struct screen_write_ctx *ctx, unsigned int ny, int top, int bottom,
                        const struct grid_cell *border_gc);
void screen_write_box(struct screen_write_ctx *ctx, unsigned int nx, unsigned int ny, int lines,
                      const struct grid_cell *gcp, const char *title);
void screen_write_fast_copy(struct screen_write_ctx *ctx, struct screen *src, unsigned int px,
                            unsigned int py, unsigned int nx, unsigned int ny);
void screen_write_preview(struct screen_write_ctx *ctx, struct screen *src, unsigned int nx,
                          unsigned int ny);
