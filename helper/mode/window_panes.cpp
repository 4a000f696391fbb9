// The display-panes picker: every pane of a window drawn to scale over the zoomed target pane,
// each with its number (big digits when there is room) and display-panes-format, the borders
// between the tiled panes in line-drawing characters and each floating pane in its box; a digit,
// letter or click picks a pane and runs the command template with its id.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_write.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

// Longest -d the picker accepts, in milliseconds.
#define WINDOW_PANES_MAX_DURATION 4294967295LL

// The screen area one pane was drawn in, in cells after scaling and clipping. Mouse clicks are
// matched against these areas, so they have to describe the latest drawing.
struct window_panes_rect {
  unsigned int id, x, y, w, h;
};

// State of one open picker. window_panes_init allocates it and hangs it on wme->data, and
// window_panes_free releases it with all it owns.
struct window_panes_data {
  struct window_pane *wp;
  // Held without a reference, so session_alive is asked about it before each use.
  struct session *fallback;  // the target's session, used while it lives
  int session_id;            // the shown window's session, -1 for none
  // Kept as an id and looked up again at each draw and key, so a window that has closed meanwhile
  // yields nullptr instead of a stale pointer.
  unsigned int window_id;
  struct screen screen;
  struct event timer;
  // Set once the timer has been assigned. window_panes_free must not call evtimer_del on an event
  // that was never initialised, as happens with a duration of 0.
  int timer_set;
  // The prepared command template. It has to live until a pick has turned it into commands.
  struct args_command_state *state;
  unsigned long long duration;
  int no_select;
  int zoomed;  // -1 never zoom or unzoom, else whether the window was zoomed at entry
  // The pane's own visible screen as it was before zooming resized it.
  struct screen saved;
  // Tells whether saved was initialised, and so whether it may be read and must be freed.
  int has_saved;
  // In drawing order, later entries lying over earlier ones. The click search walks it backwards
  // for that reason.
  std::vector<struct window_panes_rect> rects;
};

static struct screen *window_panes_init(struct window_mode_entry *, struct cmdq_item *,
                                        struct cmd_find_state *, struct args *);
static void window_panes_free(struct window_mode_entry *);
static void window_panes_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_panes_key(struct window_mode_entry *, struct client *, struct session *,
                             struct winlink *, key_code, struct mouse_event *);

const struct window_mode window_panes_mode = {
    .name = "panes-mode",
    .default_format = nullptr,
    .flags = 0xF,
    .init = window_panes_init,
    .free = window_panes_free,
    .resize = window_panes_resize,
    .update = nullptr,
    .style_changed = nullptr,
    .key = window_panes_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

// Border cells: a byte per screen cell of the lines through it.
#define WINDOW_PANES_LEFT 0x1
#define WINDOW_PANES_RIGHT 0x2
#define WINDOW_PANES_UP 0x4
#define WINDOW_PANES_DOWN 0x8

// How layout positions map onto the mode's screen: as they are when the layout fits, else each
// direction scaled down by the screen's share of the layout's size.
struct window_panes_scale {
  int scaled;
  unsigned int layout_x, layout_y;  // A x B, the layout's size
  unsigned int screen_x, screen_y;  // C x R, the screen's size
};

// Rounds towards minus infinity, so positions left of the screen stay negative. With an 80-column
// screen and a 200-column layout, 100 becomes 40 and -1 becomes -1; plain division would turn -1
// into 0 and pull an off-screen border into view. The product is taken in long long so that it
// can't overflow an int.
static int window_panes_scale_x(const struct window_panes_scale *sc, int v) {
  if (!sc->scaled || sc->layout_x == 0)
    return v;
  long long n = (long long)sc->screen_x * v;
  return (int)(n >= 0 ? n / sc->layout_x : -((-n + sc->layout_x - 1) / sc->layout_x));
}

// The same rounding for rows. A layout size of zero returns the position unchanged instead of
// dividing by zero.
static int window_panes_scale_y(const struct window_panes_scale *sc, int v) {
  if (!sc->scaled || sc->layout_y == 0)
    return v;
  long long n = (long long)sc->screen_y * v;
  return (int)(n >= 0 ? n / sc->layout_y : -((-n + sc->layout_y - 1) / sc->layout_y));
}

// The line-drawing character for a cell's direction bits.
static char window_panes_border_char(unsigned int bits) {
  // The value is the sum of the WINDOW_PANES_ bits: 5 is left plus up, the lower right corner 'j',
  // and 14 is right, up and down, the tee 't'.
  switch (bits) {
  // A lone left or right bit is the end of a horizontal line and looks like the rest of it.
  case 1: case 2: case 3:
    return 'q';
  case 5:
    return 'j';
  case 6:
    return 'm';
  case 7:
    return 'v';
  case 9:
    return 'k';
  case 10:
    return 'l';
  case 11:
    return 'w';
  case 13:
    return 'u';
  case 14:
    return 't';
  case 15:
    return 'n';
  default:
    // Below 16 this catches the vertical cases 4, 8 and 12. A cell with no bits isn't passed in,
    // since window_panes_lines_draw skips it.
    return bits >= 16 ? '~' : 'x';
  }
}

// The direction bits of every cell of an area, with the line ends that may join a perpendicular
// line once every line is in.
struct window_panes_lines {
  unsigned int sx, sy;
  // Row by row: cell (x, y) is at y * sx + x.
  std::vector<unsigned char> bits;
  struct line_end {
    unsigned int x, y;
    unsigned char outward;  // the direction the line would go on in
  };
  std::vector<struct line_end> ends;
};

static void window_panes_lines_init(struct window_panes_lines *wl, unsigned int sx,
                                    unsigned int sy) {
  wl->sx = sx;
  wl->sy = sy;
  wl->bits.assign((size_t)sx * sy, 0);
  wl->ends.clear();
}

// Positions are signed and clipped here, so callers may pass lines that run partly or wholly
// outside the area. Bits are added with OR, which is how crossing lines merge into corners and
// tees.
static void window_panes_lines_or(struct window_panes_lines *wl, int x, int y, unsigned char b) {
  if (x >= 0 && y >= 0 && (unsigned int)x < wl->sx && (unsigned int)y < wl->sy)
    wl->bits[(size_t)y * wl->sx + (unsigned int)x] |= b;
}

// A vertical line from row y0 to row y1 (both included): the ends point only inward.
static void window_panes_vline(struct window_panes_lines *wl, int x, int y0, int y1) {
  // An empty range adds neither cells nor ends. It arises when scaling shrinks a split to no rows,
  // as the caller then passes y1 = y0 - 1.
  if (y1 < y0)
    return;
  for (int y = y0; y <= y1; y++) {
    // A line of a single cell gets no bits here, so it stays invisible unless another line or the
    // join adds some.
    unsigned char b = 0;
    if (y > y0)
      b |= WINDOW_PANES_UP;
    if (y < y1)
      b |= WINDOW_PANES_DOWN;
    window_panes_lines_or(wl, x, y, b);
  }
  // A negative position becomes a huge unsigned one here; the range check in
  // window_panes_lines_join then drops that end.
  wl->ends.push_back({(unsigned int)x, (unsigned int)y0, WINDOW_PANES_UP});
  wl->ends.push_back({(unsigned int)x, (unsigned int)y1, WINDOW_PANES_DOWN});
}

// A horizontal line from column x0 to column x1 (both included).
static void window_panes_hline(struct window_panes_lines *wl, int y, int x0, int x1) {
  if (x1 < x0)
    return;
  for (int x = x0; x <= x1; x++) {
    unsigned char b = 0;
    if (x > x0)
      b |= WINDOW_PANES_LEFT;
    if (x < x1)
      b |= WINDOW_PANES_RIGHT;
    window_panes_lines_or(wl, x, y, b);
  }
  wl->ends.push_back({(unsigned int)x0, (unsigned int)y, WINDOW_PANES_LEFT});
  wl->ends.push_back({(unsigned int)x1, (unsigned int)y, WINDOW_PANES_RIGHT});
}

// Where a line ends against a perpendicular line, both cells take the bits that join them.
static void window_panes_lines_join(struct window_panes_lines *wl) {
  // Must run after every line has been added, because it tests the bits of the neighbouring cell.
  // Example: a divider in column 40 and a horizontal line starting at column 41 of row 12. The
  // line's first cell goes from 2 to 3, and the divider's cell from 12 to 14, which draws as a
  // tee.
  for (const auto &end : wl->ends) {
    int x = (int)end.x, y = (int)end.y;
    unsigned char back, across;
    switch (end.outward) {
    case WINDOW_PANES_UP:
      y--;
      back = WINDOW_PANES_DOWN;
      across = WINDOW_PANES_LEFT | WINDOW_PANES_RIGHT;
      break;
    case WINDOW_PANES_DOWN:
      y++;
      back = WINDOW_PANES_UP;
      across = WINDOW_PANES_LEFT | WINDOW_PANES_RIGHT;
      break;
    case WINDOW_PANES_LEFT:
      x--;
      back = WINDOW_PANES_RIGHT;
      across = WINDOW_PANES_UP | WINDOW_PANES_DOWN;
      break;
    default:
      x++;
      back = WINDOW_PANES_LEFT;
      across = WINDOW_PANES_UP | WINDOW_PANES_DOWN;
      break;
    }
    // The line already reaches the edge of the area, so there is no neighbour to join.
    if (x < 0 || y < 0 || (unsigned int)x >= wl->sx || (unsigned int)y >= wl->sy)
      continue;
    // The end itself can lie outside while its neighbour is inside, for instance at column sx
    // pointing left. Without this check the write below would leave the vector.
    if (end.x >= wl->sx || end.y >= wl->sy)
      continue;
    // Only a line running across is joined; one that merely continues in the same direction is
    // left alone.
    if (!(wl->bits[(size_t)y * wl->sx + (unsigned int)x] & across))
      continue;
    wl->bits[(size_t)end.y * wl->sx + end.x] |= end.outward;
    wl->bits[(size_t)y * wl->sx + (unsigned int)x] |= back;
  }
}

// Draws the lines' cells from (ox, oy) of the screen in the border style.
static void window_panes_lines_draw(struct window_panes_lines *wl, struct screen_write_ctx *ctx,
                                    const struct grid_cell *border, int ox, int oy) {
  // Works on a copy, so the character set attribute doesn't leak into the caller's style, which is
  // also used to fill boxes with spaces.
  struct grid_cell gc = *border;
  gc.attr |= GRID_ATTR_CHARSET;
  unsigned int sx = screen_size_x(ctx->s), sy = screen_size_y(ctx->s);
  for (unsigned int y = 0; y < wl->sy; y++) {
    for (unsigned int x = 0; x < wl->sx; x++) {
      unsigned char b = wl->bits[(size_t)y * wl->sx + x];
      int px = ox + (int)x, py = oy + (int)y;
      // Cells without a line are skipped so that the pane contents under them stay visible.
      if (b == 0 || px < 0 || py < 0 || (unsigned int)px >= sx || (unsigned int)py >= sy)
        continue;
      screen_write_cursormove(ctx, px, py, 0);
      screen_write_putc(ctx, &gc, (u_char)window_panes_border_char(b));
    }
  }
}

// The lines between neighbouring tiled children of every split below lc.
static void window_panes_split_lines(struct window_panes_lines *wl,
                                     const struct window_panes_scale *sc, struct layout_cell *lc) {
  // A single pane has nothing to divide, which also ends the recursion.
  if (lc->type == LAYOUT_WINDOWPANE)
    return;
  struct layout_cell *prev = nullptr;
  for (struct layout_cell *child : lc->cells) {
    // A child with no tiled pane takes no part, so prev stays at the last tiled one and no divider
    // is drawn for it.
    if (!layout_cell_has_tiled_child(child))
      continue;
    if (prev != nullptr) {
      if (lc->type == LAYOUT_LEFTRIGHT) {
        // The divider is the column just past the previous child: a child at offset 0 that is 40
        // wide gives column 40. It spans the full height of the split. The end is scaled first and
        // then reduced by one, because vline includes its last row.
        window_panes_vline(wl, window_panes_scale_x(sc, prev->xoff + (int)prev->sx),
                           window_panes_scale_y(sc, lc->yoff),
                           window_panes_scale_y(sc, lc->yoff + (int)lc->sy) - 1);
      } else {
        window_panes_hline(wl, window_panes_scale_y(sc, prev->yoff + (int)prev->sy),
                           window_panes_scale_x(sc, lc->xoff),
                           window_panes_scale_x(sc, lc->xoff + (int)lc->sx) - 1);
      }
    }
    prev = child;
    window_panes_split_lines(wl, sc, child);
  }
}

// The cell a pane is drawn from: the one zooming set aside, else its own while it shows.
static struct layout_cell *window_panes_cell(struct window_pane *wp) {
  // While the window is zoomed this holds the place in the split layout, which is what the picker
  // shows. Without a cell, a pane is neither drawn nor clickable.
  if (wp->saved_layout_cell != nullptr)
    return wp->saved_layout_cell;
  return window_pane_is_visible(wp) ? wp->layout_cell : nullptr;
}

static void window_panes_draw_pane(struct window_panes_data *data, struct screen_write_ctx *ctx,
                                   struct window *w, struct session *s, struct winlink *wl,
                                   struct window_pane *wp, const struct window_panes_scale *sc,
                                   struct layout_cell *root, const int *box) {
  // box is nullptr for a tiled pane. For a floating one it holds the left, top, right and bottom
  // border cells, all belonging to the border.
  struct screen *ms = &data->screen;
  unsigned int sx = screen_size_x(ms), sy = screen_size_y(ms);
  struct layout_cell *lc = window_panes_cell(wp);
  if (lc == nullptr || lc->sx == 0 || lc->sy == 0)
    return;
  int x0 = window_panes_scale_x(sc, lc->xoff), y0 = window_panes_scale_y(sc, lc->yoff);
  // Both edges are scaled instead of the size, so rounding can't open gaps that grow along the
  // row. x1 and y1 are the first cells past the pane.
  int x1 = window_panes_scale_x(sc, lc->xoff + (int)lc->sx);
  int y1 = window_panes_scale_y(sc, lc->yoff + (int)lc->sy);
  if (box != nullptr) {
    // Inside the box's border, whatever the scaling did to either.
    x0 = std::max(x0, box[0] + 1);
    y0 = std::max(y0, box[1] + 1);
    x1 = std::min(x1, box[2]);
    y1 = std::min(y1, box[3]);
  }
  // From here on x < sx and y < sy hold, so the subtractions that clip the size below can't wrap
  // around.
  if (x0 < 0 || y0 < 0 || (unsigned int)x0 >= sx || (unsigned int)y0 >= sy)
    return;
  unsigned int x = (unsigned int)x0, y = (unsigned int)y0;
  // A pane scaled down to nothing still gets one cell, so it can be seen and clicked.
  unsigned int pw = x1 > x0 ? (unsigned int)(x1 - x0) : 1;
  unsigned int ph = y1 > y0 ? (unsigned int)(y1 - y0) : 1;
  pw = std::min(pw, sx - x);
  ph = std::min(ph, sy - y);
  int status = window_get_pane_status(w);
  // A tiled pane gives up one row to its status border. At status 1 the border is on top, so the
  // contents also move down: 10 rows from row 0 become 9 rows from row 1.
  if (box == nullptr && status != 0 && layout_add_horizontal_border(root, lc, status)) {
    if (ph > 1)
      ph--;
    if (status == 1 && y + 1 < sy)
      y++;
  }
  unsigned int idx;
  if (window_pane_index(wp, &idx) != 0)
    return;
  // Recorded before the early return for narrow panes below, so a pane too small for its number
  // can still be clicked.
  data->rects.push_back({wp->id, x, y, pw, ph});

  struct screen *src = wp->screen;
  // The target pane was resized by zooming, so the copy taken beforehand is preferred. If that
  // copy is smaller than the area, the pane's base screen is used.
  if (wp == data->wp) {
    if (data->has_saved && screen_size_x(&data->saved) >= pw && screen_size_y(&data->saved) >= ph)
      src = &data->saved;
    else
      src = &wp->base;
  }
  screen_write_cursormove(ctx, (int)x, (int)y, 0);
  // At full size the cells are copied one to one, starting after the history and limited to what
  // the source has. Otherwise a preview fitted to the area is drawn.
  if (!sc->scaled)
    screen_write_fast_copy(ctx, src, 0, screen_hsize(src), std::min(pw, screen_size_x(src)),
                           std::min(ph, screen_size_y(src)));
  else
    screen_write_preview(ctx, src, pw, ph);

  char digits[16];
  int dlen = snprintf(digits, sizeof digits, "%u", idx);
  // Index 12 gets 'c', which window_panes_key turns back into 10 + 2.
  char letter = idx >= 10 && idx <= 34 ? (char)('a' + idx - 10) : 0;
  if (pw < (unsigned int)dlen)
    return;
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, s, wl, wp);
  struct grid_cell colour;
  style_apply(&colour, w->options,
              wp == w->active ? "display-panes-active-colour" : "display-panes-colour", ft);
  const char *fmt = options_get_string(w->options, "display-panes-format");
  // The digits are 5 rows high. With a format text two more are required: at 7 rows the text is in
  // the first, the digits in the next five and the letter in the last.
  unsigned int min_h = *fmt == '\0' ? 5 : 7;
  struct grid_cell gc = grid_default_cell;
  gc.fg = colour.fg;
  // Each glyph takes 5 columns plus a gap of one between glyphs, so two digits need 11. With less
  // room the number is written as plain text in the middle.
  if (pw < 6 * (unsigned int)dlen - 1 || ph < min_h) {
    // The letter adds a space and itself, as in "12 c", and is dropped when those two columns
    // don't fit.
    unsigned int len = (unsigned int)dlen + (letter != 0 && pw >= (unsigned int)dlen + 2 ? 2 : 0);
    screen_write_cursormove(ctx, (int)(x + (pw - std::min(pw, len)) / 2), (int)(y + ph / 2), 0);
    if (len > (unsigned int)dlen)
      screen_write_puts(ctx, &gc, "%s %c", digits, letter);
    else
      screen_write_puts(ctx, &gc, "%s", digits);
  } else {
    // Centres the digits: 20 columns and two digits give an offset of 4. At the minimum of 11
    // columns, 11 - 12 wraps around as unsigned and the + 1 brings it back to 0.
    unsigned int gx = x + (pw - 6 * dlen + 1) / 2, gy = y + (ph - 5) / 2;
    struct grid_cell lit = grid_default_cell;
    lit.bg = colour.fg;
    for (int i = 0; i < dlen; i++) {
      int g = window_clock_glyph(digits[i]);
      for (int j = 0; j < 5; j++) {
        for (int k = 0; k < 5; k++) {
          // Unlit cells are skipped, leaving the pane contents visible around the strokes.
          if (!window_clock_table[g][j][k])
            continue;
          screen_write_cursormove(ctx, (int)(gx + 6 * i + k), (int)(gy + j), 0);
          screen_write_putc(ctx, &lit, ' ');
        }
      }
    }
    // The letter goes in the row under the last digit, in the fourth of its five columns.
    if (letter != 0 && ph >= 7 && gy + 5 < y + ph) {
      screen_write_cursormove(ctx, (int)(gx + 6 * dlen - 3), (int)(gy + 5), 0);
      screen_write_putc(ctx, &gc, (unsigned char)letter);
    }
  }
  // Drawn last, over the pane's first row. A pane of one row keeps its number instead.
  if (*fmt != '\0' && ph > 1) {
    char *expanded = format_expand(ft, fmt);
    screen_write_cursormove(ctx, (int)x, (int)y, 0);
    format_draw(ctx, &gc, pw, expanded, nullptr, 0);
    free(expanded);
  }
  format_free(ft);
}

// A floating pane: its box (one cell around it) filled in the border style, the pane inside, and
// the box's four sides.
static void window_panes_draw_floating(struct window_panes_data *data,
                                       struct screen_write_ctx *ctx, struct window *w,
                                       struct session *s, struct winlink *wl,
                                       struct window_pane *wp,
                                       const struct window_panes_scale *sc,
                                       struct layout_cell *root, const struct grid_cell *border) {
  struct layout_cell *lc = window_panes_cell(wp);
  if (lc == nullptr || lc->sx == 0 || lc->sy == 0)
    return;
  // One cell outside the pane on each side, before scaling: a pane at column 10 with 20 columns
  // has its border in columns 9 and 30.
  int box[4] = {window_panes_scale_x(sc, lc->xoff - 1), window_panes_scale_y(sc, lc->yoff - 1),
                window_panes_scale_x(sc, lc->xoff + (int)lc->sx),
                window_panes_scale_y(sc, lc->yoff + (int)lc->sy)};
  // Scaling can drop both sides into the same cell. The box is kept at least two cells wide and
  // high, so that it still has two separate sides.
  if (box[2] <= box[0])
    box[2] = box[0] + 1;
  if (box[3] <= box[1])
    box[3] = box[1] + 1;
  int sx = (int)screen_size_x(&data->screen), sy = (int)screen_size_y(&data->screen);
  // The blanks hide whatever was drawn beneath the floating pane.
  for (int y = std::max(box[1], 0); y <= box[3] && y < sy; y++) {
    int x = std::max(box[0], 0);
    if (x >= sx)
      break;
    screen_write_cursormove(ctx, x, y, 0);
    for (; x <= box[2] && x < sx; x++)
      screen_write_putc(ctx, border, ' ');
  }
  window_panes_draw_pane(data, ctx, w, s, wl, wp, sc, root, box);

  unsigned int bw = (unsigned int)(box[2] - box[0] + 1), bh = (unsigned int)(box[3] - box[1] + 1);
  // The sides are drawn after the contents, since in a minimal box the pane's one cell falls on
  // the border. They have an area of their own, with positions relative to the box, so they don't
  // merge with lines beneath. The corners need no join: the top left gets right from one side and
  // down from the other, 10, which is 'l'.
  struct window_panes_lines sides;
  window_panes_lines_init(&sides, bw, bh);
  window_panes_hline(&sides, 0, 0, (int)bw - 1);
  window_panes_hline(&sides, (int)bh - 1, 0, (int)bw - 1);
  window_panes_vline(&sides, 0, 0, (int)bh - 1);
  window_panes_vline(&sides, (int)bw - 1, 0, (int)bh - 1);
  window_panes_lines_draw(&sides, ctx, border, box[0], box[1]);
}

// Redraws everything from the current layout. If the window has gone, the result is a blank screen
// with no clickable areas.
static void window_panes_draw(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  struct window *w = window_find_by_id(data->window_id);
  data->rects.clear();
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &data->screen);
  screen_write_clearscreen(&ctx, 8);
  struct layout_cell *root = nullptr;
  if (w != nullptr)
    root = (w->flags & WINDOW_ZOOMED) && w->saved_layout_root != nullptr ? w->saved_layout_root
                                                                         : w->layout_root;
  if (root != nullptr) {
    // The stored session when it still shows the window, else the target's.
    struct session *s =
        data->session_id >= 0 ? session_find_by_id((unsigned int)data->session_id) : nullptr;
    struct winlink *wl = s != nullptr ? winlink_find_by_window(s->windows, w) : nullptr;
    if (wl == nullptr) {
      s = session_alive(data->fallback) ? data->fallback : nullptr;
      wl = s != nullptr ? winlink_find_by_window(s->windows, w) : nullptr;
    }
    struct window_panes_scale sc;
    sc.layout_x = root->sx;
    sc.layout_y = root->sy;
    sc.screen_x = screen_size_x(&data->screen);
    sc.screen_y = screen_size_y(&data->screen);
    // If either direction doesn't fit, both are scaled. A 200 x 50 layout on a 100 x 60 screen has
    // its columns halved, while row 25 moves to row 30.
    sc.scaled = !(sc.screen_x >= sc.layout_x && sc.screen_y >= sc.layout_y);

    for (struct window_pane *loop : w->panes) {
      if (!window_pane_is_floating_with_hidden(loop))
        window_panes_draw_pane(data, &ctx, w, s, wl, loop, &sc, root, nullptr);
    }

    struct window_panes_lines lines;
    window_panes_lines_init(&lines, sc.screen_x, sc.screen_y);
    // The lines go over the tiled panes because scaling can put both in the same column: from 200
    // columns to 80, a divider at 100 and a pane starting at 101 both land on 40.
    window_panes_split_lines(&lines, &sc, root);
    int status = window_get_pane_status(w);
    if (status != 0) {
      // The status rows are added as lines before the join, so they connect to the dividers beside
      // them.
      for (struct window_pane *loop : w->panes) {
        struct layout_cell *lc = window_panes_cell(loop);
        if (lc == nullptr || window_pane_is_floating_with_hidden(loop) ||
            !layout_add_horizontal_border(root, lc, status))
          continue;
        int y = status == 1 ? lc->yoff : lc->yoff + (int)lc->sy - 1;
        window_panes_hline(&lines, window_panes_scale_y(&sc, y),
                           window_panes_scale_x(&sc, lc->xoff),
                           window_panes_scale_x(&sc, lc->xoff + (int)lc->sx) - 1);
      }
    }
    window_panes_lines_join(&lines);
    struct grid_cell border;
    style_apply(&border, w->options, "display-panes-border-style", nullptr);
    window_panes_lines_draw(&lines, &ctx, &border, 0, 0);

    // Bottom of the z order first, so that the top pane ends up drawn over the others.
    for (auto it = w->z_order.rbegin(); it != w->z_order.rend(); ++it) {
      if (window_pane_is_floating_with_hidden(*it))
        window_panes_draw_floating(data, &ctx, w, s, wl, *it, &sc, root, &border);
    }
  }
  screen_write_stop(&ctx);
  wme->wp->flags |= PANE_REDRAW;
}

static void window_panes_timer(evutil_socket_t, short, void *arg) {
  // The event keeps a bare pointer to wme, which is why window_panes_free deletes the timer.
  // Running out closes the picker without a pick.
  auto *wme = static_cast<struct window_mode_entry *>(arg);
  window_pane_reset_mode(wme->wp);
}

static struct screen *window_panes_init(struct window_mode_entry *wme, struct cmdq_item *item,
                                        struct cmd_find_state *fs, struct args *args) {
  // Returning nullptr here or on a bad -d happens before anything is allocated, so there is
  // nothing to undo.
  if (item == nullptr || cmdq_get_cmd(item) == nullptr || fs == nullptr || args == nullptr)
    return nullptr;
  struct window_pane *wp = wme->wp;
  struct window *w = fs->wl != nullptr ? fs->wl->window : wp->window;
  unsigned long long duration;
  if (args_has(args, 'd')) {
    char *cause = nullptr;
    duration = (unsigned long long)args_strtonum(args, 'd', 0, WINDOW_PANES_MAX_DURATION, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "delay %s", cause);
      free(cause);
      return nullptr;
    }
  } else
    duration = (unsigned long long)options_get_number(w->options, "display-panes-time");

  auto *data = new window_panes_data();
  wme->data = data;
  data->wp = wp;
  data->fallback = fs->s;
  data->session_id = fs->s != nullptr ? (int)fs->s->id : -1;
  screen_init(&data->screen, screen_size_x(&wp->base), screen_size_y(&wp->base), 0);
  data->screen.mode &= ~MODE_CURSOR;
  // The template is parsed now and completed with the pane id on a pick. The default selects the
  // chosen pane.
  data->state = args_make_commands_prepare(cmdq_get_cmd(item), item, 0,
                                           "select-pane -t \"%%%\"", 0, 0);
  struct cmd_find_state *source = cmdq_get_source(item);
  // With -s the source's window is shown, but the picker still sits in the target pane, and the
  // duration and the zooming remain those of the target's window.
  if (args_has(args, 's') && source != nullptr && source->wl != nullptr) {
    w = source->wl->window;
    if (source->s != nullptr)
      data->session_id = (int)source->s->id;
  }
  data->window_id = w->id;
  data->no_select = args_has(args, 'N');
  if (args_has(args, 'Z'))
    data->zoomed = -1;
  else {
    data->zoomed = (wp->window->flags & WINDOW_ZOOMED) != 0;
    if (!data->zoomed) {
      // The copy has to be taken before window_zoom, which resizes the pane's screen.
      struct screen *own = wp->screen;
      screen_init(&data->saved, screen_size_x(own), screen_size_y(own), 0);
      data->has_saved = 1;
      struct screen_write_ctx ctx;
      screen_write_start(&ctx, &data->saved);
      screen_write_fast_copy(&ctx, own, 0, screen_hsize(own), screen_size_x(own),
                             screen_size_y(own));
      screen_write_stop(&ctx);
      data->saved.mode = own->mode;
      data->saved.cx = own->cx;
      data->saved.cy = own->cy;
      if (window_zoom(wp) == 0)
        server_redraw_window(wp->window);
    }
  }
  data->duration = duration;
  // With a duration of 0 no timer runs, and the picker stays until a key or click ends it.
  if (duration != 0) {
    struct event_base *base = osdep_event_base();
    if (base != nullptr) {
      evtimer_assign(&data->timer, base, window_panes_timer, wme);
      data->timer_set = 1;
      // 1500 ms becomes 1 second and 500000 microseconds.
      struct timeval tv = {(time_t)(duration / 1000), (suseconds_t)((duration % 1000) * 1000)};
      evtimer_add(&data->timer, &tv);
    }
  }
  window_panes_draw(wme);
  return &data->screen;
}

static void window_panes_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  // Done first, so the timer can't fire on state that is about to be deleted.
  if (data->timer_set)
    evtimer_del(&data->timer);
  struct window *w = wme->wp->window;
  // Undoes the zoom when the window wasn't zoomed at entry. Values 1 and -1 leave it as it is.
  if (data->zoomed == 0)
    window_unzoom(w, 1);
  server_redraw_window(w);
  server_redraw_window_borders(w);
  server_status_window(w);
  if (data->state != nullptr)
    args_make_commands_free(data->state);
  if (data->has_saved)
    screen_free(&data->saved);
  screen_free(&data->screen);
  delete data;
}

static void window_panes_resize(struct window_mode_entry *wme, unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  screen_resize(&data->screen, sx, sy, 0);
  // The scale and the clickable areas depend on the screen size, so a full redraw is needed.
  window_panes_draw(wme);
}

static void window_panes_pick(struct window_mode_entry *wme, struct client *c,
                              struct window_pane *pick) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  struct window *w = window_find_by_id(data->window_id);
  // The shown window, which with -s may differ from the picker's own, is unzoomed before the
  // command is queued.
  if (w != nullptr && (w->flags & WINDOW_ZOOMED))
    window_unzoom(w, 1);
  char *expanded = nullptr;
  // Pane id 5 becomes "%5", the argument put into the template.
  xasprintf(&expanded, "%%%u", pick->id);
  char *argv[] = {expanded};
  char *error = nullptr;
  struct cmd_list *cmdlist = args_make_commands(data->state, 1, argv, &error);
  if (cmdlist == nullptr) {
    // A template that fails to parse is reported through the queue, and the picker closes all the
    // same.
    cmdq_append(c, cmdq_get_error(error));
    free(error);
  } else {
    cmdq_append(c, cmdq_get_command(cmdlist, nullptr));
    cmd_list_free(cmdlist);  // the queued item holds its own reference
  }
  free(expanded);
  // Must come last, because closing the mode releases data and the command state used above.
  window_pane_reset_mode(wme->wp);
}

static void window_panes_key(struct window_mode_entry *wme, struct client *c, struct session *,
                             struct winlink *, key_code key, struct mouse_event *m) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  int mouse = (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST) ||
              (key & KEYC_MASK_KEY) == KEYC_MOUSE;
  // Tested before no_select, so these two keys close the picker even with -N.
  if (key == 'q' || key == '\033') {
    window_pane_reset_mode(wme->wp);
    return;
  }
  if (data->no_select)
    return;
  struct window *w = window_find_by_id(data->window_id);
  int index = -1;
  if (key >= '0' && key <= '9')
    index = (int)(key - '0');
  else if (key >= 'a' && key <= 'z')
    index = 10 + (int)(key - 'a');
  if (index != -1) {
    struct window_pane *pick = w != nullptr ? window_pane_at_index(w, (unsigned int)index) : nullptr;
    // A digit or letter with no matching pane closes the picker without running anything.
    if (pick == nullptr)
      window_pane_reset_mode(wme->wp);
    else
      window_panes_pick(wme, c, pick);
    return;
  }
  // Mouse events that pick nothing are swallowed here. Otherwise they would reach the last line
  // and close the picker.
  if (mouse) {
    unsigned int x, y;
    if (m != nullptr && strcmp(key_string_lookup_key(key, 0), "MouseDown1Pane") == 0 &&
        cmd_mouse_at(wme->wp, m, &x, &y, 0) == 0) {
      // Backwards, so where areas overlap the pane drawn on top wins.
      for (auto it = data->rects.rbegin(); it != data->rects.rend(); ++it) {
        if (x >= it->x && x < it->x + it->w && y >= it->y && y < it->y + it->h) {
          // Looked up by id, as the pane may have gone since the last drawing. In that case the
          // click does nothing and the picker stays open.
          struct window_pane *pick = window_pane_find_by_id(it->id);
          if (pick != nullptr)
            window_panes_pick(wme, c, pick);
          return;
        }
      }
    }
    return;
  }
  window_pane_reset_mode(wme->wp);
}
