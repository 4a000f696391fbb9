/*
 * Drives a client's terminal: it takes the terminal over and gives it back, queues escape
 * sequences and text for it, reads its keys, and tracks what state the terminal is in. Drawing
 * commands go through tty_write to each eligible client, and their bytes pass tty_add_output into
 * tty->out, which the write event empties through tty_write_out. A terminal that falls behind is
 * blocked: its output is dropped until a timer finds little being dropped, and then it is redrawn
 * whole. The functions at the end work out which part of a window larger than the terminal is
 * shown. tty_init comes before tty_open, and tty_close stops the terminal before freeing its
 * buffers.
 */
#include "helper/tty/tty.h"

#include <event2/buffer.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/key_trace.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/options.h"
#include "helper/base/client_flags.h"
#include "helper/tty/client_record.h"
#include "helper/screen/screen.h"
#include "helper/screen/records.h"
#include "helper/tty/tty_acs.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_features.h"
#include "helper/tty/tty_keys.h"
#include "helper/tty/tty_services.h"
#include "helper/tty/tty_term.h"

// One sink serves the whole process. While it is set, both target checks answer yes and tty_write
// never looks at the clients; setting it to null returns to them. The data pointer is kept as
// given, so it must stay valid until the sink is replaced.
static tty_write_sink tty_sink;
static void *tty_sink_data;

void tty_write_set_sink(tty_write_sink sink, void *data) {
  tty_sink = sink;
  tty_sink_data = data;
}

// A looser test than tty_write_pane_has_target: an attached client with an open terminal is
// enough, even when it is suspended, blocked or showing another window.
int tty_write_has_target(void) {
  if (tty_sink != nullptr)
    return 1;
  struct client *c;
  TAILQ_FOREACH(c, tty_services.client_list(), entry) {
    if (c->session != nullptr && c->tty.term != nullptr)
      return 1;
  }
  return 0;
}

// Whether a change of the pane's screen can reach a terminal now. A client takes none while it
// shows another window, is suspended or frozen, waits to redraw its window whole, or throws its
// output away because its terminal fell behind; and no client takes any while the pane waits to
// be redrawn whole. Each of those redraws the pane whole before the pane shows on it again (a
// terminal that fell behind, once it has caught up), so a pane no client takes changes only its
// grid: a flood costs an attached client that cannot keep up what it costs a detached pane.
int tty_write_pane_has_target(struct window_pane *wp) {
  if (tty_sink != nullptr)
    return 1;
  if (wp->flags & PANE_REDRAW)
    return 0;
  struct client *c;
  TAILQ_FOREACH(c, tty_services.client_list(), entry) {
    if (c->session == nullptr || c->tty.term == nullptr || c->session->curw == nullptr)
      continue;
    if (c->session->curw->window != wp->window)
      continue;
    if ((c->flags & (CLF_SUSPENDED | CLF_REDRAW_WINDOW)) ||
        (c->tty.flags & (TTYF_FROZEN | TTYF_BLOCKED)))
      continue;
    return 1;
  }
  return 0;
}

// A sink set by tests receives every command instead of the clients.
void tty_write(tty_cmd_fn cmdfn, struct tty_ctx *ctx) {
  if (tty_sink != nullptr) {
    tty_sink(cmdfn, ctx, tty_sink_data);
    return;
  }
  // A context without this callback has no way to say which clients it concerns, so nothing is
  // drawn.
  if (ctx->set_client_cb == nullptr)
    return;
  struct client *c;
  TAILQ_FOREACH(c, tty_services.client_list(), entry) {
    if (c->session == nullptr || c->tty.term == nullptr)
      continue;
    if (c->flags & CLF_SUSPENDED)
      continue;
    // A client about to redraw its whole window would only draw this change twice, so it is passed
    // over unless the context allows hidden drawing. TTYF_BLOCKED is not tested here: those bytes
    // go on to tty_add_output, which counts them, and the discard timer needs that count to see
    // when the flood is over.
    if (!(ctx->flags & TTY_CTX_ALLOW_HIDDEN) &&
        ((c->flags & CLF_REDRAW_WINDOW) || (c->tty.flags & TTYF_FROZEN)))
      continue;
    // The callback both chooses and prepares: -1 ends the walk for the remaining clients too, 0
    // skips this client alone, and other values let the command draw with the context as the
    // callback left it.
    int state = ctx->set_client_cb(ctx, c);
    if (state == -1)
      break;
    if (state == 0)
      continue;
    cmdfn(&c->tty, ctx);
  }
}


// Stays -1 while output is not being logged, which is also the result when the file cannot be
// opened. tty_add_output copies accepted bytes to it; what tty_raw writes does not appear there.
int tty_log_fd = -1;

static void tty_start_timer_callback(evutil_socket_t, short, void *);
static void tty_clipboard_timer_callback(evutil_socket_t, short, void *);
static void tty_discard_callback(evutil_socket_t, short, void *);
static void tty_read_callback(evutil_socket_t, short, void *);
static void tty_write_callback(evutil_socket_t, short, void *);

static const char *tty_name(struct tty *tty) {
  return tty->client != nullptr && tty->client->name != nullptr ? tty->client->name : "";
}

// Everything drawn to clients holds what panes show, so the log is readable by its owner only.
void tty_create_log(void) {
  char name[64];
  snprintf(name, sizeof name, "vesk-out-%ld.log", (long)getpid());
  tty_log_fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (tty_log_fd != -1 && fcntl(tty_log_fd, F_SETFD, FD_CLOEXEC) == -1)
    fatal("fcntl failed");
}

// Assigning a fresh value, rather than clearing the bytes, lets the vector in tty->r release and
// reset its storage properly.
static struct tty tty_blank(void) { return {}; }

// Returns -1 when the descriptor is no terminal, before the record is touched, or when its
// settings cannot be read, after the record is reset. The settings saved in tty->tio are what
// tty_stop_tty restores, so this must run before tty_start_tty changes them.
int tty_init(struct tty *tty, struct client *c) {
  if (!isatty(c->fd))
    return -1;
  *tty = tty_blank();
  tty->client = c;
  tty->cstyle = 0;
  tty->ccolour = -1;
  tty->fg = tty->bg = -1;
  tty->mouse_last_wp = -1;
  if (tcgetattr(c->fd, &tty->tio) != 0)
    return -1;
  return 0;
}

void tty_resize(struct tty *tty) {
  struct client *c = tty->client;
  struct winsize ws;
  unsigned int sx, sy, xpixel, ypixel;

  // A terminal may report zero columns or rows, which become 80 and 24, and larger values are cut
  // to TTY_SIZE_MAX. The cell size in pixels comes from the raw report: 1200 pixels over 100
  // columns give 12.
  if (ioctl(c->fd, TIOCGWINSZ, &ws) != -1) {
    sx = ws.ws_col;
    if (sx == 0)
      sx = 80;
    sy = ws.ws_row;
    if (sy == 0)
      sy = 24;
    if (sx > TTY_SIZE_MAX)
      sx = TTY_SIZE_MAX;
    if (sy > TTY_SIZE_MAX)
      sy = TTY_SIZE_MAX;
    xpixel = ws.ws_col != 0 ? ws.ws_xpixel / ws.ws_col : 0;
    ypixel = ws.ws_row != 0 ? ws.ws_ypixel / ws.ws_row : 0;
    // Without pixel sizes from the kernel, the terminal itself is asked for its size in cells and
    // in pixels. The flag makes this happen once, so a terminal that never answers is not asked at
    // every resize. Before tty_open there is no buffer or description, and the question waits for
    // a later resize.
    if ((xpixel == 0 || ypixel == 0) && tty->out != nullptr &&
        !(tty->flags & TTYF_PIXELS_ASKED) && tty->term != nullptr &&
        (tty->term->flags & TERM_VT100LIKE)) {
      tty_puts(tty, "\033[18t\033[14t");
      tty->flags |= TTYF_PIXELS_ASKED;
    }
  } else {
    sx = 80;
    sy = 24;
    xpixel = ypixel = 0;
  }
  log_debug("%s: %s now %ux%u (%ux%u)", __func__, tty_name(tty), sx, sy, xpixel, ypixel);
  tty_set_size(tty, sx, sy, xpixel, ypixel);
  tty_invalidate(tty);
}

// Only stores the sizes. The caller must still invalidate the tty, and bring the window offset up
// to date where the visible part depends on it.
void tty_set_size(struct tty *tty, unsigned int sx, unsigned int sy, unsigned int xpixel,
                  unsigned int ypixel) {
  tty->sx = sx;
  tty->sy = sy;
  tty->xpixel = xpixel;
  tty->ypixel = ypixel;
}

// Needs the client's terminal name and capabilities filled in and proc_event_base set. On failure
// it returns -1 with term null; tty_close is then harmless, because TTYF_OPENED has not been set
// and no buffers exist yet.
int tty_open(struct tty *tty, char **cause) {
  struct client *c = tty->client;

  tty->term = tty_term_create(tty, c->term_name, c->term_caps, c->term_ncaps, cause);
  if (tty->term == nullptr) {
    tty_close(tty);
    return -1;
  }
  tty->flags &= ~(TTYF_HIDE_CURSOR | TTYF_FROZEN | TTYF_KEY_TIMER | TTYF_BLOCKED);
  tty->flags |= TTYF_OPENED;

  event_assign(&tty->event_in, proc_event_base, c->fd, EV_PERSIST | EV_READ,
               tty_read_callback, tty);
  tty->in = evbuffer_new();
  if (tty->in == nullptr)
    fatal("out of memory");
  // Unlike the read event, this one has no EV_PERSIST: it fires once and must be added again while
  // output remains, or the loop would spin on a writable terminal with nothing to send.
  event_assign(&tty->event_out, proc_event_base, c->fd, EV_WRITE, tty_write_callback, tty);
  tty->out = evbuffer_new();
  if (tty->out == nullptr)
    fatal("out of memory");
  evtimer_assign(&tty->start_timer, proc_event_base, tty_start_timer_callback, tty);
  evtimer_assign(&tty->clipboard_timer, proc_event_base, tty_clipboard_timer_callback, tty);
  evtimer_assign(&tty->discard_timer, proc_event_base, tty_discard_callback, tty);

  tty_start_tty(tty);
  tty_keys_build(tty);
  return 0;
}

// Stopping comes first because it still needs the terminal description to write the restoring
// sequences. The STARTED and OPENED flags guard the two halves, so a second call does nothing
// more, and the null buffers are what tty_resize and tty_write_queued test for.
void tty_close(struct tty *tty) {
  if (event_initialized(&tty->key_timer) && evtimer_pending(&tty->key_timer, nullptr))
    evtimer_del(&tty->key_timer);
  tty_stop_tty(tty);

  if (tty->flags & TTYF_OPENED) {
    evbuffer_free(tty->in);
    tty->in = nullptr;
    event_del(&tty->event_in);
    evbuffer_free(tty->out);
    tty->out = nullptr;
    event_del(&tty->event_out);

    tty_term_free(tty->term);
    tty->term = nullptr;
    tty_keys_free(tty);
    tty->flags &= ~TTYF_OPENED;
  }
}

void tty_free(struct tty *tty) {
  tty_close(tty);
  // The record lives in a zero-filled client: give the list's memory back by hand.
  std::vector<struct visible_range>().swap(tty->r.ranges);
  tty->r.used = 0;
}

// Ends the wait for the terminal's replies. If none of the three identification replies has
// arrived, the features known so far are applied now, since no reply will trigger it. Clearing the
// colour waits keeps a silent terminal from being waited on forever.
static void tty_start_timer_callback(evutil_socket_t, short, void *data) {
  auto *tty = static_cast<struct tty *>(data);
  log_debug("%s: start timer fired", tty_name(tty));
  if ((tty->flags & (TTYF_GOT_DA | TTYF_GOT_XDA | TTYF_GOT_DA2)) == 0)
    tty_update_features(tty);
  tty->flags &= ~(TTYF_FG_WAIT | TTYF_BG_WAIT);
  tty->flags |= TTYF_ALL_REQUESTS;
}

static void tty_clipboard_timer_callback(evutil_socket_t, short, void *data) {
  auto *tty = static_cast<struct tty *>(data);
  tty->flags &= ~TTYF_CLIPBOARD_WAIT;
}

// Restarts the five seconds from now if the timer is already running. A record whose events were
// never assigned, such as one built without tty_open, is left alone, because adding an unassigned
// event is invalid in libevent.
static void tty_start_timer_arm(struct tty *tty) {
  struct timeval tv = {5, 0};
  if (!event_initialized(&tty->start_timer))
    return;
  evtimer_del(&tty->start_timer);
  evtimer_add(&tty->start_timer, &tv);
}

void tty_start_tty(struct tty *tty) {
  struct client *c = tty->client;
  struct termios tio;

  setblocking(c->fd, 0);
  if (event_initialized(&tty->event_in))
    event_add(&tty->event_in, nullptr);

  // Works on a copy so that tty->tio keeps the settings to restore. Input then arrives byte by
  // byte without echo, signals or newline translation, so Ctrl-C is read as a key, and output is
  // not rewritten on its way to the terminal.
  memcpy(&tio, &tty->tio, sizeof tio);
  tio.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | IMAXBEL | ISTRIP);
  tio.c_iflag |= IGNBRK;
  tio.c_oflag &= ~(OPOST | ONLCR | OCRNL | ONLRET);
  tio.c_lflag &= ~(IEXTEN | ICANON | ECHO | ECHOE | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(c->fd, TCSANOW, &tio) == 0)
    tcflush(c->fd, TCOFLUSH);

  if (options_get_number(global_options, "clear-on-attach")) {
    tty_putcode(tty, TTYC_SMCUP);
    tty_putcode(tty, TTYC_CLEAR);
  } else {
    // Without clear-on-attach the old contents are scrolled off rather than erased, which lets a
    // terminal with scrollback keep them. The region is opened to the full height and the cursor
    // put on the last row, because a line feed scrolls only there. With 24 rows it scrolls by 25.
    // This relies on the size having been set beforehand.
    tty_putcode_ii(tty, TTYC_CSR, 0, (int)tty->sy - 1);
    tty_putcode_ii(tty, TTYC_CUP, (int)tty->sy - 1, 0);
    if (tty_term_has(tty->term, TTYC_INDN)) {
      tty_putcode_i(tty, TTYC_INDN, (int)tty->sy + 1);
    } else if (tty_term_has(tty->term, TTYC_IND)) {
      for (unsigned int i = 0; i < tty->sy + 1; i++)
        tty_putcode(tty, TTYC_IND);
    } else {
      tty_putcode(tty, TTYC_CLEAR);
    }
  }
  tty_putcode(tty, TTYC_SMKX);

  if (tty_acs_needed(tty)) {
    log_debug("%s: using capabilities for ACS", tty_name(tty));
    tty_putcode(tty, TTYC_ENACS);
  } else {
    log_debug("%s: using UTF-8 for ACS", tty_name(tty));
  }

  tty_putcode(tty, TTYC_CNORM);
  if (tty_term_has(tty->term, TTYC_KMOUS)) {
    tty_puts(tty, "\033[?1000l\033[?1002l\033[?1003l");
    tty_puts(tty, "\033[?1006l\033[?1005l");
  }
  if (tty_term_has(tty->term, TTYC_ENBP))
    tty_putcode(tty, TTYC_ENBP);
  if (tty->term->flags & TERM_VT100LIKE)
    tty_puts(tty, "\033[?2031h\033[?996n");

  tty_start_timer_arm(tty);
  log_debug("%s: start timer started", tty_name(tty));

  // Output queued above this line does not arm the write event, as tty_add_output does that only
  // for a started tty. The sequences tty_invalidate queues next arm it, and the whole buffer goes
  // out in order.
  tty->flags |= TTYF_STARTED;
  tty_invalidate(tty);

  if (tty->ccolour != -1)
    tty_putcode(tty, TTYC_CR);
  tty->ccolour = -1;

  tty->mouse_drag_flag = 0;
  tty->mouse_drag_update = nullptr;
  tty->mouse_drag_release = nullptr;
}

// Gives the terminal back as it was found. STARTED is cleared first and the events removed, so the
// queue no longer drains; the restoring sequences therefore go straight to the descriptor through
// tty_raw. Calling it on a tty that is not started does nothing.
void tty_stop_tty(struct tty *tty) {
  struct client *c = tty->client;
  struct winsize ws;

  if (!(tty->flags & TTYF_STARTED))
    return;
  tty->flags &= ~TTYF_STARTED;

  if (event_initialized(&tty->start_timer))
    evtimer_del(&tty->start_timer);
  if (event_initialized(&tty->clipboard_timer))
    evtimer_del(&tty->clipboard_timer);
  if (event_initialized(&tty->discard_timer))
    evtimer_del(&tty->discard_timer);
  tty->flags &= ~TTYF_BLOCKED;

  if (event_initialized(&tty->event_in))
    event_del(&tty->event_in);
  if (event_initialized(&tty->event_out))
    event_del(&tty->event_out);

  // Be flexible about error handling and try not to go too far if the terminal went away.
  if (ioctl(c->fd, TIOCGWINSZ, &ws) == -1)
    return;
  if (tcsetattr(c->fd, TCSANOW, &tty->tio) == -1)
    return;

  // Uses the size just read rather than tty->sy, as the terminal may have been resized since. The
  // region must be full again, or whatever runs next would scroll inside a part of the screen.
  tty_raw(tty, tty_term_string_ii(tty->term, TTYC_CSR, 0, ws.ws_row - 1));
  if (tty_acs_needed(tty))
    tty_raw(tty, tty_term_string(tty->term, TTYC_RMACS));
  tty_raw(tty, tty_term_string(tty->term, TTYC_SGR0));
  tty_raw(tty, tty_term_string(tty->term, TTYC_RMKX));
  if (options_get_number(global_options, "clear-on-attach"))
    tty_raw(tty, tty_term_string(tty->term, TTYC_CLEAR));
  if (tty->cstyle != 0) {
    if (tty_term_has(tty->term, TTYC_SE))
      tty_raw(tty, tty_term_string(tty->term, TTYC_SE));
    else if (tty_term_has(tty->term, TTYC_SS))
      tty_raw(tty, tty_term_string_i(tty->term, TTYC_SS, 0));
  }
  if (tty->ccolour != -1)
    tty_raw(tty, tty_term_string(tty->term, TTYC_CR));

  tty_raw(tty, tty_term_string(tty->term, TTYC_CNORM));
  if (tty_term_has(tty->term, TTYC_KMOUS)) {
    tty_raw(tty, "\033[?1000l\033[?1002l\033[?1003l");
    tty_raw(tty, "\033[?1006l\033[?1005l");
  }
  if (tty_term_has(tty->term, TTYC_DSBP))
    tty_raw(tty, tty_term_string(tty->term, TTYC_DSBP));
  tty_raw(tty, tty_term_string(tty->term, TTYC_DSESC));
  tty_raw(tty, tty_term_string(tty->term, TTYC_DSFCS));
  tty_raw(tty, tty_term_string(tty->term, TTYC_DSEKS));
  if (tty->term->flags & TERM_DECSLRM)
    tty_raw(tty, tty_term_string(tty->term, TTYC_DSMG));

  // Mirrors tty_start_tty: the alternate screen is left only if this same option made it be
  // entered, otherwise the screen is just cleared.
  if (options_get_number(global_options, "clear-on-attach"))
    tty_raw(tty, tty_term_string(tty->term, TTYC_RMCUP));
  else
    tty_raw(tty, tty_term_string(tty->term, TTYC_CLEAR));

  if (tty->term->flags & TERM_VT100LIKE) {
    tty_raw(tty, "\033[?2031l");
    if (tty->mode & MODE_REVERSE_SCREEN)
      tty_raw(tty, "\033[?5l");
  }
  // Non-blocking mode belongs to the open file description, so other processes sharing the
  // terminal would see it too. It is turned back on last, so the writes above cannot hang on a
  // terminal that has stopped reading.
  setblocking(c->fd, 1);
}

// Forgets what the terminal is believed to hold, so that later drawing does not skip a sequence as
// already in effect. UINT_MAX marks the cursor and region as unknown, as no real position has that
// value. On a started tty it also sends sequences to reach a known state, which needs tty->term.
void tty_invalidate(struct tty *tty) {
  memcpy(&tty->cell, &grid_default_cell, sizeof tty->cell);
  memcpy(&tty->last_cell, &grid_default_cell, sizeof tty->last_cell);

  tty->cx = tty->cy = UINT_MAX;
  tty->rupper = tty->rleft = UINT_MAX;
  tty->rlower = tty->rright = UINT_MAX;

  if (tty->flags & TTYF_STARTED) {
    if (tty->term->flags & TERM_DECSLRM)
      tty_putcode(tty, TTYC_ENMG);
    tty_putcode(tty, TTYC_SGR0);

    // Claims that all these mode bits are on, so the update sees each one it is not asked for as
    // changed and really sends the codes turning mouse reporting and reverse screen off. Passing
    // no screen leaves the cursor colour and style alone.
    tty->mode = 0xffffff;
    tty_update_mode(tty, MODE_CURSOR, nullptr);

    tty_cursor(tty, 0, 0);
    tty_region_off(tty);
    tty_margin_off(tty);
  } else {
    tty->mode = MODE_CURSOR;
  }
}

void tty_raw(struct tty *tty, const char *s) {
  struct client *c = tty->client;
  size_t slen = strlen(s);
  // The descriptor may be non-blocking, so a full terminal gives EAGAIN. Five tries with 100
  // microseconds between them bound the delay; what is still unsent then is dropped, and other
  // errors end it at once.
  for (int i = 0; i < 5 && slen > 0; i++) {
    ssize_t n = write(c->fd, s, slen);
    if (n >= 0) {
      s += n;
      slen -= (size_t)n;
      if (slen == 0)
        break;
    } else if (n == -1 && errno != EAGAIN) {
      break;
    }
    usleep(100);
  }
}

// Needed after each partial write, since the write event fires once per add.
static void tty_write_again(struct tty *tty) {
  if (event_initialized(&tty->event_out))
    event_add(&tty->event_out, nullptr);
}

// tv_sec is 0, so TTY_DISCARD_MSEC has to stay below 1000 for tv_usec to be a valid count of
// microseconds.
static void tty_discard_arm(struct tty *tty) {
  struct timeval tv = {0, TTY_DISCARD_MSEC * 1000};
  if (event_initialized(&tty->discard_timer))
    evtimer_add(&tty->discard_timer, &tv);
}

// Throws away everything queued; the client is redrawn whole once the terminal catches up.
static void tty_block(struct tty *tty, size_t size) {
  struct client *c = tty->client;
  if (tty->flags & TTYF_BLOCKED)
    return;
  // The flag makes tty_add_output drop and count new bytes instead of queueing them. The counter
  // is zeroed after the drain so that the timer judges only what arrives from now on, not the
  // backlog already added to the client's total.
  tty->flags |= TTYF_BLOCKED;
  tty->flags &= ~TTYF_NO_DISCARD;
  log_debug("%s: can't keep up, %zu discarded", tty_name(tty), size);
  evbuffer_drain(tty->out, size);
  if (c != nullptr)
    c->discarded += size;
  tty->discarded = 0;
  tty_discard_arm(tty);
}

// The way in for all queued output. Bytes are dropped while the tty is blocked, and a chunk that
// pushes the queue over its limit goes with the rest of the queue. Only bytes that stay queued
// count in c->written and reach the output log.
void tty_add_output(struct tty *tty, const void *buf, size_t len) {
  struct client *c = tty->client;
  if (tty->flags & TTYF_BLOCKED) {
    tty->discarded += len;
    return;
  }
  evbuffer_add(tty->out, buf, len);
  if (log_get_level() != 0)
    log_debug("%s: %.*s", tty_name(tty), (int)len, static_cast<const char *>(buf));

  // A terminal that stops reading never makes the write event fire, so the discard rule of the
  // write callback would never run: bound the buffer here as well.
  size_t size = evbuffer_get_length(tty->out);
  size_t limit = (tty->flags & TTYF_NO_DISCARD) ? (size_t)TTY_NO_DISCARD_MAX
                                                : (size_t)tty->sx * tty->sy * 8 * TTY_OUT_SLACK;
  if (size > limit) {
    tty_block(tty, size);
    return;
  }
  if (c != nullptr)
    c->written += len;
  if (tty_log_fd != -1 && write(tty_log_fd, buf, len) == -1)
    log_debug("%s: output log write failed", tty_name(tty));
  if ((tty->flags & TTYF_STARTED) && event_initialized(&tty->event_out) &&
      !event_pending(&tty->event_out, EV_WRITE, nullptr))
    event_add(&tty->event_out, nullptr);
}

void tty_puts(struct tty *tty, const char *s) {
  if (*s != '\0')
    tty_add_output(tty, s, strlen(s));
}

void tty_putcode(struct tty *tty, int code) { tty_puts(tty, tty_term_string(tty->term, code)); }

// A negative parameter queues nothing at all, so callers may pass a computed value such as sy - 1
// without checking it. The two- and three-parameter forms skip the whole sequence if one value is
// negative, and the string forms do so for null.
void tty_putcode_i(struct tty *tty, int code, int a) {
  if (a < 0)
    return;
  tty_puts(tty, tty_term_string_i(tty->term, code, a));
}

void tty_putcode_ii(struct tty *tty, int code, int a, int b) {
  if (a < 0 || b < 0)
    return;
  tty_puts(tty, tty_term_string_ii(tty->term, code, a, b));
}

void tty_putcode_iii(struct tty *tty, int code, int a, int b, int c) {
  if (a < 0 || b < 0 || c < 0)
    return;
  tty_puts(tty, tty_term_string_iii(tty->term, code, a, b, c));
}

void tty_putcode_s(struct tty *tty, int code, const char *a) {
  if (a != nullptr)
    tty_puts(tty, tty_term_string_s(tty->term, code, a));
}

void tty_putcode_ss(struct tty *tty, int code, const char *a, const char *b) {
  if (a != nullptr && b != nullptr)
    tty_puts(tty, tty_term_string_ss(tty->term, code, a, b));
}

void tty_write_out(struct tty *tty) {
  struct client *c = tty->client;
  size_t size = evbuffer_get_length(tty->out);
  int nwrite = evbuffer_write(tty->out, c->fd);
  if (nwrite == -1)
    return;
  log_debug("%s: wrote %d bytes (of %zu)", tty_name(tty), nwrite, size);
  if (nwrite > 0)
    key_trace("helper-output-written");

  // While a redraw is still going out, the discard rule below is not applied, or a large redraw
  // could be thrown away and started again without end. With 5000 bytes outstanding, a write of
  // 3000 leaves 2000, and the rule is back once the count reaches zero.
  if (c->redraw > 0) {
    if ((size_t)nwrite >= c->redraw)
      c->redraw = 0;
    else
      c->redraw -= (size_t)nwrite;
    log_debug("%s: waiting for redraw, %zu bytes left", tty_name(tty), c->redraw);
    if (evbuffer_get_length(tty->out) != 0)
      tty_write_again(tty);
    return;
  }

  size = evbuffer_get_length(tty->out);
  if (size == 0) {
    tty->flags &= ~TTYF_NO_DISCARD;
    return;
  }
  // Output marked as not to be discarded may wait up to a larger fixed bound. The mark lasts until
  // the queue is found empty or that bound is passed.
  if (tty->flags & TTYF_NO_DISCARD) {
    if (size <= TTY_NO_DISCARD_MAX) {
      tty_write_again(tty);
      return;
    }
    tty_block(tty, size);
    return;
  }
  // Allows eight bytes per cell: an 80x24 terminal may have 15360 bytes waiting after a write
  // before it counts as behind. tty_add_output allows TTY_OUT_SLACK times that, so that one turn's
  // burst gets a chance to be written first.
  if (size > (size_t)tty->sx * tty->sy * 8)
    tty_block(tty, size);
  else
    tty_write_again(tty);
}

// A terminal read as fast as it is written still holds only a few KiB at a time (a pty about
// 12), and the write event runs once a turn of the loop: a turn of a flood draws more than that
// for colour, so the rest queued up turn after turn until the discard rule threw it away. Written
// between the blocks of the turn's parse as well, the terminal takes it while the parse goes on.
void tty_write_queued(struct tty *tty) {
  // A pending write event shows that output has been queued and not yet sent, so this only brings
  // forward a write that was due. The event stays pending and finds whatever is left.
  if (!(tty->flags & TTYF_STARTED) || (tty->flags & TTYF_BLOCKED) || tty->out == nullptr ||
      evbuffer_get_length(tty->out) == 0 || !event_initialized(&tty->event_out) ||
      !event_pending(&tty->event_out, EV_WRITE, nullptr))
    return;
  tty_write_out(tty);
}

static void tty_write_callback(evutil_socket_t, short, void *data) {
  tty_write_out(static_cast<struct tty *>(data));
}

// Runs at the end of each discard interval. If few bytes were dropped, the flood has passed and
// the tty is unblocked; for 80x24 that means fewer than 241 (1920 / 8 + 1). Otherwise counting
// starts again for another interval. The client is marked for a full redraw either way, since its
// screen has missed output.
void tty_discard_timer_fire(struct tty *tty) {
  struct client *c = tty->client;
  log_debug("%s: %zu discarded", tty_name(tty), tty->discarded);
  c->flags |= CLF_REDRAW_ALL;
  c->discarded += tty->discarded;
  if (tty->discarded < (size_t)tty->sx * tty->sy / 8 + 1) {
    // Must come before tty_invalidate, whose sequences would otherwise be dropped by
    // tty_add_output while the record claimed they had been sent.
    tty->flags &= ~TTYF_BLOCKED;
    tty_invalidate(tty);
    return;
  }
  tty->discarded = 0;
  tty_discard_arm(tty);
}

static void tty_discard_callback(evutil_socket_t, short, void *data) {
  tty_discard_timer_fire(static_cast<struct tty *>(data));
}

static void tty_read_callback(evutil_socket_t, short, void *data) {
  auto *tty = static_cast<struct tty *>(data);
  struct client *c = tty->client;
  size_t size = evbuffer_get_length(tty->in);

  // Input that cannot be parsed yet is bounded by the parsers' own limits; a terminal that
  // floods us is read no faster than the keys are handled.
  int nread = evbuffer_read(tty->in, c->fd, -1);
  if (nread == 0 || nread == -1) {
    if (nread == 0)
      log_debug("%s: read closed", tty_name(tty));
    else
      log_debug("%s: read error: %s", tty_name(tty), strerror(errno));
    if (nread == -1 && (errno == EAGAIN || errno == EINTR))
      return;
    // On end of file or a real error the event is removed first, because a closed terminal stays
    // readable and would fire again at once. Nothing here uses the client or tty after
    // client_gone.
    event_del(&tty->event_in);
    tty_services.client_gone(c);
    return;
  }
  log_debug("%s: read %d bytes (already %zu)", tty_name(tty), nread, size);
  key_trace("helper-key-read");
  // One read can hold several keys, so they are taken until none is complete; the start of an
  // unfinished key stays in tty->in for the next read.
  while (tty_keys_next(tty))
    ;
}

void tty_set_cursor_colour(struct tty *tty, int c) {
  struct client *cl = tty->client;
  // A theme colour is an index into the client's resolved table. Without a client, with an index
  // above 9, or with an entry that is itself a theme colour, 8 is used instead, so there is never
  // a second lookup.
  if (c != -1 && (c & COLOUR_FLAG_THEME)) {
    int idx = c & 0xff;
    if (cl == nullptr || idx > 9 || (cl->theme_colours[idx] & COLOUR_FLAG_THEME))
      c = 8;
    else
      c = cl->theme_colours[idx];
  }
  if (c != -1)
    c = colour_force_rgb(c);
  // Compared after conversion to RGB, so two spellings of one colour send nothing. -1 stands for
  // the terminal's own cursor colour, restored with its own capability.
  if (c == tty->ccolour)
    return;
  if (c == -1) {
    tty_putcode(tty, TTYC_CR);
    tty->ccolour = -1;
    return;
  }
  unsigned char r, g, b;
  colour_split_rgb(c, &r, &g, &b);
  char s[32];
  snprintf(s, sizeof s, "rgb:%02hhx/%02hhx/%02hhx", r, g, b);
  tty_putcode_s(tty, TTYC_CS, s);
  tty->ccolour = c;
}

// Brings the terminal from tty->mode to the wanted mode by sending only the differences. The
// screen may be null: the cursor's colour and style then stay as they are. The cursor is hidden,
// whatever the mode asks, while TTYF_HIDE_CURSOR is set or the screen has a selection.
void tty_update_mode(struct tty *tty, int mode, struct screen *s) {
  struct tty_term *term = tty->term;
  unsigned int cstyle = tty->cstyle;

  if (tty->flags & TTYF_HIDE_CURSOR)
    mode &= ~MODE_CURSOR;
  if (s != nullptr && s->sel != nullptr)
    mode &= ~MODE_CURSOR;

  if (s != nullptr) {
    if (s->cursor_colour == -1)
      tty_set_cursor_colour(tty, s->default_cursor_colour);
    else
      tty_set_cursor_colour(tty, s->cursor_colour);
  }

  if (mode & MODE_CURSOR) {
    if (s != nullptr) {
      cstyle = (unsigned int)s->cursor_style;
      // Style 0 means that the program in the pane chose none, so the default style applies. The
      // default blinking applies with it, unless blinking was set explicitly.
      if (cstyle == 0) {
        cstyle = (unsigned int)s->default_cursor_style;
        if (!(mode & MODE_CURSOR_BLINKING_SET)) {
          mode &= ~MODE_CURSOR_BLINKING;
          mode |= (s->default_mode & MODE_CURSOR_BLINKING);
        }
      }
    }
    int changed = mode ^ tty->mode;
    int cursor_bits = MODE_CURSOR | MODE_CURSOR_BLINKING | MODE_CURSOR_VERY_VISIBLE;
    if ((changed & cursor_bits) != 0 || cstyle != tty->cstyle) {
      // Returns the cursor to plain and visible first, so the style or blinking sent next starts
      // from a known state and nothing of the old one lingers.
      tty_putcode(tty, TTYC_CNORM);
      switch (cstyle) {
      case 0:
        if (tty->cstyle != 0) {
          if (tty_term_has(term, TTYC_SE))
            tty_putcode(tty, TTYC_SE);
          else
            tty_putcode_i(tty, TTYC_SS, 0);
        }
        if (mode & (MODE_CURSOR_BLINKING | MODE_CURSOR_VERY_VISIBLE))
          tty_putcode(tty, TTYC_CVVIS);
        break;
      case 1:
      case 2:
      case 3:
        if (tty_term_has(term, TTYC_SS)) {
          // Each style has a blinking code followed by a steady one: style 1 gives 1 or 2, style 2
          // gives 3 or 4, and style 3 gives 5 or 6.
          int n = (int)cstyle * 2 - 1 + ((mode & MODE_CURSOR_BLINKING) ? 0 : 1);
          tty_putcode_i(tty, TTYC_SS, n);
        } else if (mode & MODE_CURSOR_BLINKING) {
          tty_putcode(tty, TTYC_CVVIS);
        }
        break;
      default:
        break;
      }
      tty->cstyle = cstyle;
    }
  } else if (tty->mode & MODE_CURSOR) {
    tty_putcode(tty, TTYC_CIVIS);
  }

  if ((mode & ALL_MOUSE_MODES) != (tty->mode & ALL_MOUSE_MODES) &&
      tty_term_has(term, TTYC_KMOUS)) {
    // The mouse modes are separate switches in the terminal, so all go off before the wanted ones
    // go on. Otherwise going from all motion to buttons only would leave 1003 enabled.
    tty_puts(tty, "\033[?1006l\033[?1000l\033[?1002l\033[?1003l");
    if (mode & ALL_MOUSE_MODES)
      tty_puts(tty, "\033[?1006h");
    if (mode & MODE_MOUSE_ALL)
      tty_puts(tty, "\033[?1000h\033[?1002h\033[?1003h");
    else if (mode & MODE_MOUSE_BUTTON)
      tty_puts(tty, "\033[?1000h\033[?1002h");
    else if (mode & MODE_MOUSE_STANDARD)
      tty_puts(tty, "\033[?1000h");
  }

  // The pane's reverse screen is the terminal's: the terminal reverses its own colours, so the
  // cells and every clear follow without being drawn again.
  if (((mode ^ tty->mode) & MODE_REVERSE_SCREEN) && (term->flags & TERM_VT100LIKE))
    tty_puts(tty, (mode & MODE_REVERSE_SCREEN) ? "\033[?5h" : "\033[?5l");

  if (log_get_level() != 0 && tty->mode != mode) {
    log_debug("%s: current mode %s", tty_name(tty), screen_mode_to_string(tty->mode));
    log_debug("%s: setting mode %s", tty_name(tty), screen_mode_to_string(mode));
  }
  // Stores the mode after the cursor adjustments above, that is, what the terminal was really
  // told, so the next call compares against the right state.
  tty->mode = mode;
}

// Asks who the terminal is, whether it supports synchronized output, and for its foreground and
// background colours. Questions already answered are left out, except the colours, which can
// change. A terminal not like a VT100 is asked nothing and marked as complete, so nobody waits for
// it.
void tty_send_requests(struct tty *tty) {
  if (!(tty->flags & TTYF_STARTED))
    return;
  if (tty->term->flags & TERM_VT100LIKE) {
    if (!(tty->flags & TTYF_GOT_DA))
      tty_puts(tty, "\033[c");
    if (!(tty->flags & TTYF_GOT_DA2))
      tty_puts(tty, "\033[>c");
    if (!(tty->flags & TTYF_GOT_XDA))
      tty_puts(tty, "\033[>q");
    if (!(tty->flags & TTYF_GOT_SYNC))
      tty_puts(tty, "\033[?2026$p");
    tty_puts(tty, "\033]10;?\033\\\033]11;?\033\\");
    tty->flags |= (TTYF_FG_WAIT | TTYF_BG_WAIT);
  } else {
    tty->flags |= TTYF_ALL_REQUESTS;
  }
  tty->last_requests = time(nullptr);
}

// Asks again only for the colours, and not within 30 seconds of the last time unless forced: at 30
// it declines, at 31 it asks. The timer is armed again so that the new waits end even without a
// reply.
void tty_repeat_requests(struct tty *tty, int force) {
  if (!(tty->flags & TTYF_STARTED))
    return;
  time_t t = time(nullptr);
  auto n = (unsigned int)(t - tty->last_requests);
  if (!force && n <= 30) {
    log_debug("%s: not repeating requests (%u seconds)", tty_name(tty), n);
    return;
  }
  log_debug("%s: %srepeating requests (%u seconds)", tty_name(tty), force ? "(force) " : "", n);
  tty->last_requests = t;
  if (tty->term->flags & TERM_VT100LIKE) {
    tty_puts(tty, "\033]10;?\033\\\033]11;?\033\\");
    tty->flags |= (TTYF_FG_WAIT | TTYF_BG_WAIT);
  }
  tty_start_timer_arm(tty);
}

void tty_update_features(struct tty *tty) {
  struct client *c = tty->client;
  // The overrides are applied again after the features, so they act on the changed description.
  // Both must precede the sequences below, which are looked up in it.
  if (tty_apply_features(tty->term))
    tty_term_apply_overrides(tty->term);

  if (tty->term->flags & TERM_DECSLRM)
    tty_putcode(tty, TTYC_ENMG);
  if (options_get_number(global_options, "extended-keys"))
    tty_puts(tty, tty_term_string(tty->term, TTYC_ENEKS));
  if (options_get_number(global_options, "focus-events"))
    tty_puts(tty, tty_term_string(tty->term, TTYC_ENFCS));
  tty_puts(tty, tty_term_string(tty->term, TTYC_ENESC));

  // What is on screen was drawn with the old capabilities, so everything is drawn again, and the
  // remembered terminal state is dropped with it.
  tty_services.redraw_client_whole(c);
  tty_invalidate(tty);
}

// Status lines take rows from the window: an 80x24 terminal with one status line has 23 rows left,
// so an 80x24 window counts as bigger.
int tty_window_bigger(struct tty *tty) {
  struct client *c = tty->client;
  if (c->session == nullptr || c->session->curw == nullptr)
    return 0;
  struct window *w = c->session->curw->window;
  return tty->sx < w->sx || tty->sy - tty_services.status_lines(c) < w->sy;
}

// Hands out the stored result without working it out again, so it is only as fresh as the last
// tty_update_client_offset. The return value is 1 when the window does not fit and just a part of
// it is shown.
int tty_window_offset(struct tty *tty, unsigned int *ox, unsigned int *oy, unsigned int *sx,
                      unsigned int *sy) {
  *ox = tty->oox;
  *oy = tty->ooy;
  *sx = tty->osx;
  *sy = tty->osy;
  return tty->oflag;
}

static int tty_window_offset1(struct tty *tty, unsigned int *ox, unsigned int *oy,
                              unsigned int *sx, unsigned int *sy) {
  struct client *c = tty->client;
  struct window *w = c->session->curw->window;
  struct window_pane *wp = tty_services.client_pane(c);
  unsigned int lines = tty_services.status_lines(c);

  if (tty->sx >= w->sx && tty->sy - lines >= w->sy) {
    *ox = 0;
    *oy = 0;
    *sx = w->sx;
    *sy = w->sy;
    c->pan_window = nullptr;
    return 0;
  }

  *sx = tty->sx;
  *sy = tty->sy - lines;

  // A panned view stays where the user put it, pulled back only so far that it does not run past
  // the window's edge: offset 50 with 80 columns in a window of 100 becomes 20.
  if (c->pan_window == w) {
    if (*sx >= w->sx)
      c->pan_ox = 0;
    else if (c->pan_ox + *sx > w->sx)
      c->pan_ox = w->sx - *sx;
    *ox = c->pan_ox;
    if (*sy >= w->sy)
      c->pan_oy = 0;
    else if (c->pan_oy + *sy > w->sy)
      c->pan_oy = w->sy - *sy;
    *oy = c->pan_oy;
    return 1;
  }

  if (wp == nullptr || !(wp->screen->mode & MODE_CURSOR)) {
    *ox = 0;
    *oy = 0;
  } else {
    unsigned int cx = (unsigned int)wp->xoff + wp->screen->cx;
    unsigned int cy = (unsigned int)wp->yoff + wp->screen->cy;

    // The view follows the cursor. With 80 columns on a window of 300, a cursor at column 150
    // gives offset 110 and sits in the middle, at 40. The test against *sx must stay first: in a
    // window narrower than the view it catches a cursor inside the window before the unsigned
    // w->sx - *sx could wrap.
    if (cx < *sx)
      *ox = 0;
    else if (cx > w->sx - *sx)
      *ox = w->sx - *sx;
    else
      *ox = cx - *sx / 2;

    // Vertically the cursor is kept on the last visible row instead of the middle: 23 rows on a
    // window of 100 with the cursor at row 50 give offset 28, which puts it on view row 22.
    if (cy < *sy)
      *oy = 0;
    else if (cy > w->sy - *sy)
      *oy = w->sy - *sy;
    else
      *oy = cy - *sy + 1;
  }
  c->pan_window = nullptr;
  return 1;
}

void tty_update_window_offset(struct window *w) {
  struct client *c;
  TAILQ_FOREACH(c, tty_services.client_list(), entry) {
    if (c->session != nullptr && c->session->curw != nullptr &&
        c->session->curw->window == w)
      tty_update_client_offset(c);
  }
}

// Whether the part of the window the client shows was worked out for other sizes of the window
// or the client than they have now.
static int tty_client_offset_stale(struct client *c) {
  struct tty *tty = &c->tty;
  struct window *w = c->session->curw->window;
  unsigned int lines = tty_services.status_lines(c);
  unsigned int vsy = tty->sy > lines ? tty->sy - lines : 0;
  // When the window fits, only offset 0,0 with the window's own size is right; otherwise the
  // stored view must have the client's usable size and end inside the window. Cursor movement is
  // not looked at, so a view that merely no longer follows the cursor does not count as stale.
  if (tty->sx >= w->sx && vsy >= w->sy)
    return tty->oflag || tty->oox != 0 || tty->ooy != 0 || tty->osx != w->sx || tty->osy != w->sy;
  return !tty->oflag || tty->osx != tty->sx || tty->osy != vsy || tty->oox + tty->osx > w->sx ||
         tty->ooy + tty->osy > w->sy;
}

void tty_check_client_offset(struct client *c) {
  if (!(c->flags & CLF_TERMINAL) || c->session == nullptr || c->session->curw == nullptr)
    return;
  if (tty_client_offset_stale(c))
    tty_update_client_offset(c);
}

void tty_update_client_offset(struct client *c) {
  if (!(c->flags & CLF_TERMINAL) || c->session == nullptr || c->session->curw == nullptr)
    return;
  unsigned int ox, oy, sx, sy;
  // The flag is stored even when the rest is unchanged. A changed view redraws the window and
  // status line whole, and the redraw flag also makes tty_write pass the client over for ordinary
  // updates, which would otherwise be drawn among contents still placed by the old offset.
  c->tty.oflag = tty_window_offset1(&c->tty, &ox, &oy, &sx, &sy);
  if (ox == c->tty.oox && oy == c->tty.ooy && sx == c->tty.osx && sy == c->tty.osy)
    return;
  log_debug("%s: %s offset has changed (%u,%u %ux%u -> %u,%u %ux%u)", __func__, c->name,
            c->tty.oox, c->tty.ooy, c->tty.osx, c->tty.osy, ox, oy, sx, sy);
  c->tty.oox = ox;
  c->tty.ooy = oy;
  c->tty.osx = sx;
  c->tty.osy = sy;
  c->flags |= (CLF_REDRAW_WINDOW | CLF_REDRAW_STATUS);
}
