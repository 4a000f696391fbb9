// Output to client terminals: the tty record of one attached client's terminal, its opening,
// start and stop, the output buffer with its discard protection, the mode bits kept in step with
// the pane shown, the queries that identify the terminal, and the drawing command context the
// screen writer fills (tty_ctx) with tty_write, through which every command reaches the clients.
#pragma once

#include <event2/event.h>
#include <event2/event_struct.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "helper/screen/grid.h"
#include "helper/screen/tty_ctx.h"
#include "helper/screen/records.h"
#include "helper/vesk.h"


struct evbuffer;
struct mouse_event;
struct tty_key;
struct tty_term;

// tty flags.
#define TTYF_HIDE_CURSOR 0x1
#define TTYF_FROZEN 0x2
#define TTYF_KEY_TIMER 0x4
#define TTYF_NO_DISCARD 0x8
#define TTYF_STARTED 0x10
#define TTYF_OPENED 0x20
#define TTYF_CLIPBOARD_WAIT 0x40
#define TTYF_BLOCKED 0x80
#define TTYF_GOT_DA 0x100
#define TTYF_GOT_XDA 0x200
#define TTYF_SYNCING 0x400
#define TTYF_GOT_DA2 0x800
#define TTYF_PIXELS_ASKED 0x1000
#define TTYF_FG_WAIT 0x2000
#define TTYF_BG_WAIT 0x4000
#define TTYF_PASTING 0x8000
#define TTYF_GOT_SYNC 0x10000
#define TTYF_ALL_REQUESTS (TTYF_GOT_DA | TTYF_GOT_XDA | TTYF_GOT_DA2 | TTYF_GOT_SYNC)

// Output thrown away on a stuck terminal is counted per 100 ms period.
#define TTY_DISCARD_MSEC 100
// Output that is never discarded otherwise (clipboard selections, passthrough strings) is still
// dropped past this many bytes, so that a terminal that stopped reading cannot grow the server.
#define TTY_NO_DISCARD_MAX (16 * 1024 * 1024)
// Output queued while the terminal is not writable at all is bounded too: past this many times
// the discard threshold it is thrown away at once.
#define TTY_OUT_SLACK 4
// Reported terminal sizes are clamped to this many columns and rows.
#define TTY_SIZE_MAX 10000


typedef void (*tty_mouse_drag_cb)(struct client *, struct mouse_event *);

struct tty {
  struct client *client;
  struct event start_timer;
  struct event clipboard_timer;
  time_t last_requests;

  unsigned int sx;
  unsigned int sy;
  unsigned int xpixel;
  unsigned int ypixel;

  unsigned int cx;
  unsigned int cy;
  unsigned int cstyle;
  int ccolour;

  int oflag;
  unsigned int oox;
  unsigned int ooy;
  unsigned int osx;
  unsigned int osy;

  int mode;
  int fg;
  int bg;

  unsigned int rlower;
  unsigned int rupper;
  unsigned int rleft;
  unsigned int rright;

  struct event event_in;
  struct evbuffer *in;
  struct event event_out;
  struct evbuffer *out;
  struct event discard_timer;
  size_t discarded;

  struct termios tio;
  struct visible_ranges r;

  struct grid_cell cell;
  struct grid_cell last_cell;

  int flags;

  struct tty_term *term;

  // Mouse state kept for the server's mouse handling.
  unsigned int mouse_last_x;
  unsigned int mouse_last_y;
  unsigned int mouse_last_b;
  int mouse_drag_flag;
  int mouse_scrolling_flag;
  int mouse_slider_mpos;
  unsigned int mouse_drag_x;
  unsigned int mouse_drag_y;
  int mouse_drag_in_status;
  int mouse_last_wp;
  tty_mouse_drag_cb mouse_drag_update;
  tty_mouse_drag_cb mouse_drag_release;

  struct event key_timer;
  struct tty_key *key_tree;
};

extern int tty_log_fd;

void tty_create_log(void);
int tty_init(struct tty *tty, struct client *c);
int tty_open(struct tty *tty, char **cause);
void tty_close(struct tty *tty);
void tty_free(struct tty *tty);
void tty_start_tty(struct tty *tty);
void tty_stop_tty(struct tty *tty);
void tty_resize(struct tty *tty);
void tty_set_size(struct tty *tty, unsigned int sx, unsigned int sy, unsigned int xpixel,
                  unsigned int ypixel);
void tty_invalidate(struct tty *tty);
void tty_add_output(struct tty *tty, const void *buf, size_t len);
void tty_puts(struct tty *tty, const char *s);
void tty_putcode(struct tty *tty, int code);
void tty_putcode_i(struct tty *tty, int code, int a);
void tty_putcode_ii(struct tty *tty, int code, int a, int b);
void tty_putcode_iii(struct tty *tty, int code, int a, int b, int c);
void tty_putcode_s(struct tty *tty, int code, const char *a);
void tty_putcode_ss(struct tty *tty, int code, const char *a, const char *b);
void tty_raw(struct tty *tty, const char *s);
void tty_update_mode(struct tty *tty, int mode, struct screen *s);
void tty_set_cursor_colour(struct tty *tty, int c);
void tty_send_requests(struct tty *tty);
void tty_repeat_requests(struct tty *tty, int force);
void tty_update_features(struct tty *tty);
int tty_window_bigger(struct tty *tty);
int tty_window_offset(struct tty *tty, unsigned int *ox, unsigned int *oy, unsigned int *sx,
                      unsigned int *sy);
void tty_update_window_offset(struct window *w);
void tty_update_client_offset(struct client *c);
// Works the client's view out again when the window's or the client's size changed since.
void tty_check_client_offset(struct client *c);
// The write event's work, also run by tests: writes what the descriptor takes and applies the
// discard rule to what remains.
void tty_write_out(struct tty *tty);
// The write event's work done now, when it waits with output queued: for a loop that is busy
// parsing a flood and would reach the event only after its turn.
void tty_write_queued(struct tty *tty);
void tty_discard_timer_fire(struct tty *tty);


// Drawing helpers of the commands (tty_cmd.cpp).
void tty_draw_pane(struct tty *tty, const struct tty_ctx *ctx, unsigned int py);
int tty_clamp_line(struct tty *tty, const struct tty_ctx *ctx, unsigned int px, unsigned int py,
                   unsigned int nx, unsigned int *i, unsigned int *x, unsigned int *rx,
                   unsigned int *ry);
void tty_clear_line(struct tty *tty, const struct grid_cell *defaults, unsigned int py,
                    unsigned int px, unsigned int nx, unsigned int bg);
void tty_clear_pane_line(struct tty *tty, const struct tty_ctx *ctx, unsigned int py,
                         unsigned int px, unsigned int nx, unsigned int bg);
void tty_clear_pane_rows(struct tty *tty, const struct tty_ctx *ctx, unsigned int py,
                         unsigned int ny, unsigned int nx, unsigned int bg);
void tty_cursor_pane_unless_wrap(struct tty *tty, const struct tty_ctx *ctx, unsigned int cx,
                                 unsigned int cy);
void tty_put_repeated(struct tty *tty, int code, int code1, unsigned int n);
void tty_margin_to_pane(struct tty *tty, const struct tty_ctx *ctx);
void tty_sync_start(struct tty *tty);
void tty_sync_end(struct tty *tty);
void tty_set_selection_tty(struct tty *tty, const char *clip, const char *buf, size_t len);
void tty_set_selection(struct client *c, const char *flags, const char *buf, size_t len);
void tty_clipboard_query(struct tty *tty);
void tty_set_progress_bar(struct tty *tty, int state, int value);
void tty_set_title(struct tty *tty, const char *title);
void tty_set_path(struct tty *tty, const char *path);

// Where tty_write hands commands. Nothing is drawn while no sink is attached: the server attaches
// its clients' terminals here.
typedef void (*tty_write_sink)(tty_cmd_fn cmdfn, struct tty_ctx *ctx, void *data);
void tty_write_set_sink(tty_write_sink sink, void *data);
void tty_write(tty_cmd_fn cmdfn, struct tty_ctx *ctx);
// Whether tty_write can reach anything now: a client with a terminal and a session, or a sink.
int tty_write_has_target(void);
// Whether a change of the pane's screen can reach a client's terminal now.
int tty_write_pane_has_target(struct window_pane *wp);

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

