// Client mode's preview: what the client sees (its session's current pane and its status line),
// or the information view of the client and its terminal.
#include <cstdlib>
#include <cstring>

#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_client.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/status.h"
#include "helper/format/style.h"
#include "helper/tty/tty_acs.h"
#include "helper/tty/tty_term.h"

// A label padded to the label column, then the column's bar.
#define WINDOW_CLIENT_LABEL(label) \
  "#[fg=themelightgrey]" label "#[#{E:tree-mode-border-style},acs]x#[default] "
// A terminal feature in green when the client's terminal has it, else grey, padded to 15.
#define WINDOW_CLIENT_FEATURE(name, padded) \
  "#{?#{I/f:" name "},#[fg=themegreen],#[fg=themelightgrey]}" padded "#[default]"

// One string per row: adjacent literals join, and only the comma ends a row, so a lost comma
// merges two. Each label is 14 columns wide, to match WINDOW_CLIENT_INFO_LABEL_WIDTH and keep the
// bars aligned. A full feature row takes 16 + 4 * 15 + 3 = 79 columns. In the acs set x is the
// vertical bar, q the horizontal line and n the crossing. In the option rows red marks a setting
// that is on though the terminal lacks the capability, and the reason stands at the right.
static const char *const window_client_info[WINDOW_CLIENT_INFO_LINES] = {
    WINDOW_CLIENT_LABEL("Client Name   ")
    "#{client_name} #[fg=themelightgrey]#[fg=themelightgrey](PID #{client_pid})#[default]",
    WINDOW_CLIENT_LABEL("Session       ") "#{session_name}",
    WINDOW_CLIENT_LABEL("Attach Time   ")
    "#{t:client_created} #[fg=themelightgrey](#{t/r:client_created})#[default]",
    WINDOW_CLIENT_LABEL("Activity Time ")
    "#{t:client_activity} #[fg=themelightgrey](#{t/r:client_activity})#[default]",
    WINDOW_CLIENT_LABEL("Terminal Type ") "#{?client_termtype,#{client_termtype},Unknown}",
    WINDOW_CLIENT_LABEL("TERM          ") "#{client_termname}",
    WINDOW_CLIENT_LABEL("Size          ")
    "#{client_width}x#{client_height} "
    "#[fg=themelightgrey](cell #{client_cell_width}x#{client_cell_height})#[default]",
    WINDOW_CLIENT_LABEL("Bytes Written ")
    "#{client_written} #[fg=themelightgrey](#{client_discarded} discarded)#[default]",
    WINDOW_CLIENT_LABEL("Features      ")
    WINDOW_CLIENT_FEATURE("256", "256            ") " "
    WINDOW_CLIENT_FEATURE("RGB", "RGB            ") " "
    WINDOW_CLIENT_FEATURE("bpaste", "bpaste         ") " "
    WINDOW_CLIENT_FEATURE("ccolour", "ccolour        "),
    WINDOW_CLIENT_LABEL("              ")
    WINDOW_CLIENT_FEATURE("clipboard", "clipboard      ") " "
    WINDOW_CLIENT_FEATURE("cstyle", "cstyle         ") " "
    WINDOW_CLIENT_FEATURE("extkeys", "extkeys        ") " "
    WINDOW_CLIENT_FEATURE("focus", "focus          "),
    WINDOW_CLIENT_LABEL("              ")
    WINDOW_CLIENT_FEATURE("hyperlinks", "hyperlinks     ") " "
    WINDOW_CLIENT_FEATURE("ignorefkeys", "ignorefkeys    ") " "
    WINDOW_CLIENT_FEATURE("margins", "margins        ") " "
    WINDOW_CLIENT_FEATURE("mouse", "mouse          "),
    WINDOW_CLIENT_LABEL("              ")
    WINDOW_CLIENT_FEATURE("osc7", "osc7           ") " "
    WINDOW_CLIENT_FEATURE("overline", "overline       ") " "
    WINDOW_CLIENT_FEATURE("progressbar", "progressbar    ") " "
    WINDOW_CLIENT_FEATURE("rectfill", "rectfill       "),
    WINDOW_CLIENT_LABEL("              ")
    WINDOW_CLIENT_FEATURE("sixel", "sixel          ") " "
    WINDOW_CLIENT_FEATURE("strikethrough", "strikethrough  ") " "
    WINDOW_CLIENT_FEATURE("sync", "sync           ") " "
    WINDOW_CLIENT_FEATURE("title", "title          "),
    WINDOW_CLIENT_LABEL("              ")
    WINDOW_CLIENT_FEATURE("usstyle", "usstyle        ") " "
    WINDOW_CLIENT_FEATURE("utf8", "utf8           "),
    "#[#{E:tree-mode-border-style},acs]qqqqqqqqqqqqqqn#{R:q,#{window_width}}#[default]",
    WINDOW_CLIENT_LABEL("prefix        ") "#{prefix}",
    WINDOW_CLIENT_LABEL("mouse         ")
    "#{?mouse,#{?#{I/c:kmous},,#[fg=themered]}on,#[fg=themelightgrey]off} "
    "#{?#{I/c:kmous},,#[align=right]unavailable: [kmous] missing}",
    WINDOW_CLIENT_LABEL("set-clipboard ")
    "#{?#{!=:#{set-clipboard},off},#{?#{I/c:Ms},,#[fg=themered]}#{set-clipboard},"
    "#[fg=themelightgrey]off} "
    "#{?#{I/c:Ms},,#[align=right]unavailable: [Ms] #{?clipboard_invalid,invalid,missing}}",
    WINDOW_CLIENT_LABEL("get-clipboard ")
    "#{?#{!=:#{get-clipboard},off},#{?#{I/c:Ms},,#[fg=themered]}#{get-clipboard},"
    "#[fg=themelightgrey]off} "
    "#{?#{I/c:Ms},,#[align=right]unavailable: [Ms] #{?clipboard_invalid,invalid,missing}}",
    WINDOW_CLIENT_LABEL("focus-events  ")
    "#{?focus-events,#{?#{I/f:focus},,#[fg=themered]}on,#[fg=themelightgrey]off} "
    "#{?#{I/f:focus},,#[align=right]unavailable: [Enfcs] or [Dcfcs] missing}",
    WINDOW_CLIENT_LABEL("extended-keys ")
    "#{?#{!=:#{extended-keys},off},#{?#{I/f:extkeys},,#[fg=themered]}#{extended-keys},"
    "#[fg=themelightgrey]off} "
    "#{?#{I/f:extkeys},,#[align=right]unavailable: [Eneks] or [Dseks] missing}",
    WINDOW_CLIENT_LABEL("set-titles    ") "#{?set-titles,on,#[fg=themelightgrey]off}",
    WINDOW_CLIENT_LABEL("escape-time   ") "#{escape-time} ms",
};

// Hands out the static table itself, so the caller indexes 0 to WINDOW_CLIENT_INFO_LINES - 1 and
// frees nothing.
const char *const *window_client_info_lines(void) {
  return window_client_info;
}

// The client's current window's border style, for the separators of both views.
static void window_client_border(struct client *c, struct format_tree *ft, struct grid_cell *gc) {
  // Starting from the default cell leaves gc fully set even when there is no session or current
  // window to take a style from.
  memcpy(gc, &grid_default_cell, sizeof *gc);
  if (c->session != nullptr && c->session->curw != nullptr)
    style_apply(gc, c->session->curw->window->options, "tree-mode-border-style", ft);
}

// Draws the table's rows from the top and cuts them off at sy. If rows are left over, the label
// column's bar is carried on down to the bottom edge.
static void window_client_draw_info(struct client *c, struct screen_write_ctx *ctx,
                                    unsigned int sx, unsigned int sy) {
  // The origin is saved because drawing moves the screen's cursor; all later positions are counted
  // from these two values.
  unsigned int cx = ctx->s->cx, cy = ctx->s->cy;
  struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, c, nullptr, nullptr, nullptr);
  // A client may have no terminal description, which counts as not invalid. The two clipboard rows
  // read this value to choose between "invalid" and "missing", so it has to be added before any
  // row is expanded.
  int invalid = c->tty.term != nullptr && (c->tty.term->flags & TERM_MSINVALID);
  format_add(ft, "clipboard_invalid", "%d", invalid ? 1 : 0);

  // Declared outside the loop because its final value, the number of rows drawn, is where the bar
  // starts.
  unsigned int i;
  for (i = 0; i < WINDOW_CLIENT_INFO_LINES && i < sy; i++) {
    char *expanded = format_expand_display(ft, window_client_info[i]);
    screen_write_cursormove(ctx, (int)cx, (int)(cy + i), 0);
    format_draw(ctx, &grid_default_cell, sx, expanded, nullptr, 0);
    free(expanded);
  }
  // With sy = 30 the loop stops at i = 23 and the bar fills the remaining 7 rows; with sy = 10 it
  // stops at i = 10 and there is no bar. The test on i also keeps sy - i above zero, and the one
  // on sx keeps the bar inside the area.
  if (sx > WINDOW_CLIENT_INFO_LABEL_WIDTH && i < sy) {
    struct grid_cell gc;
    // The style may itself contain formats, so ft must still be alive here.
    window_client_border(c, ft, &gc);
    screen_write_cursormove(ctx, (int)(cx + WINDOW_CLIENT_INFO_LABEL_WIDTH), (int)(cy + i), 0);
    screen_write_vline(ctx, sy - i, 0, 0, &gc);
  }
  format_free(ft);
}

// Called by the mode tree to fill the box for the selected item. The normal view stacks the pane,
// a separator and the status line, with the status line on top if the session puts it there.
void window_client_draw(void *modedata, void *itemdata, struct screen_write_ctx *ctx,
                        unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_client_modedata *>(modedata);
  auto *item = static_cast<struct window_client_itemdata *>(itemdata);
  struct client *c = item->c;
  // Checked again because the client may have exited or lost its session since the build that made
  // this item. The area is then left as it is.
  if (c->session == nullptr || (c->flags & CLF_UNATTACHEDFLAGS) || c->session->curw == nullptr)
    return;
  if (data->info) {
    window_client_draw_info(c, ctx, sx, sy);
    return;
  }

  struct window *w = c->session->curw->window;
  struct window_pane *wp = w->active;
  // The front of last_panes is the pane that was active before the chooser's. If there is none,
  // the pane part stays blank but the separator and status line are still drawn.
  if (data->hide_self && wp == data->wp)
    wp = w->last_panes.empty() ? nullptr : w->last_panes.front();

  unsigned int lines = status_line_size(c);
  // A status line that would fill the whole area is left out. This also keeps the unsigned sy -
  // lines below from wrapping.
  if (lines >= sy)
    lines = 0;
  // With the status line at the top it takes the top rows and the pane follows.
  unsigned int at = status_at_line(c) == 0 ? lines : 0;
  unsigned int cx = ctx->s->cx, cy = ctx->s->cy;
  // Two rows are held back, one of them for the separator. With sy = 10 and one status line the
  // pane gets 7 rows; with fewer than two rows to spare it gets none and is skipped.
  unsigned int pane_rows = sy - lines >= 2 ? sy - lines - 2 : 0;

  if (wp != nullptr && pane_rows != 0) {
    screen_write_cursormove(ctx, (int)cx, (int)(cy + at), 0);
    // base is the screen of the pane's own program, so a pane that is in a mode is previewed
    // without that mode's display.
    screen_write_preview(ctx, &wp->base, sx, pane_rows);
  }

  struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, c, nullptr, nullptr, nullptr);
  struct grid_cell gc;
  window_client_border(c, ft, &gc);
  format_free(ft);
  // With sy = 10 and lines = 1 both branches reach row 8. Under a top status line the pane fills
  // rows 1 to 7, the separator follows directly and row 9 stays blank. Otherwise the pane fills
  // rows 0 to 6, row 7 stays blank and the separator sits just above the status line in row 9.
  if (at != 0)
    screen_write_cursormove(ctx, (int)cx, (int)(cy + at + pane_rows), 0);
  else
    screen_write_cursormove(ctx, (int)cx, (int)(cy + sy - lines - 1), 0);
  screen_write_hline(ctx, sx, 0, 0, BOX_LINES_DEFAULT, &gc);

  if (lines != 0) {
    if (at != 0)
      screen_write_cursormove(ctx, (int)cx, (int)cy, 0);
    else
      screen_write_cursormove(ctx, (int)cx, (int)(cy + sy - lines), 0);
    // Copies the client's status screen as it was last drawn instead of formatting it again,
    // taking its first sx columns and lines rows.
    screen_write_fast_copy(ctx, &c->status.screen, 0, 0, sx, lines);
  }
}
