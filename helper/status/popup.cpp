// Popups: the program runs on a pty of the content size; its output is parsed into the popup's
// own screen, which the client's redraw draws inside the border over everything else.
#include "helper/status/popup.h"
#include "helper/base/job_start.h"
#include "helper/status/status_services.h"

#include <sys/wait.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include <cstdlib>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/options.h"
#include "helper/screen/input.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_draw.h"

// Runs a program in a box laid over one client's terminal. popup_display starts the job and then
// installs the callbacks as the client's overlay. Output comes in through popup_job_update_cb and
// is painted by popup_draw_cb, while popup_key_cb sends input to the program, drags the box or
// asks for it to close. A null pd->job means that the program has ended, which changes what keys
// do and stops writes to it. popup_free_cb is where the state is torn down, also when the program
// could not be started.
enum popup_drag { POPUP_DRAG_OFF, POPUP_DRAG_MOVE, POPUP_DRAG_SIZE };

// Mouse button bits of a mouse event.
#define POPUP_MOUSE_DRAG 0x20
// The three masks do not overlap, so each part of the button value can be tested alone: 0x22 is a
// drag (0x20) with the third button (0x22 & 0xc3 is 2).
#define POPUP_MOUSE_BUTTONS 0xc3
#define POPUP_MOUSE_BUTTON_1 0
#define POPUP_MOUSE_BUTTON_3 2
#define POPUP_MOUSE_MODIFIERS 0x1c
#define POPUP_MOUSE_META 0x8

// Owns its title and style strings, its screen and its palette, and holds a reference on the
// client for as long as it lives.
struct popup_data {
  struct cmdq_item *item;
  int flags;
  char *title;
  struct grid_cell border_cell;
  int border_lines;
  struct screen s;
  struct grid_cell defaults;
  struct colour_palette palette;
  char *style;
  char *border_style;
  struct client *c;
  struct job *job;
  struct input_ctx *ictx;
  int status;
  // Where the popup is now; px and py are terminal coordinates, and the size includes the border.
  unsigned int px, py, sx, sy;
  // The place and size asked for, by the caller or by a drag. popup_resize_cb fits these afresh
  // each time, so a popup squeezed by a small terminal gets its size back later.
  unsigned int ppx, ppy, psx, psy;
  enum popup_drag dragging;
  unsigned int dx, dy;  // pointer minus the popup's corner when the drag started
  unsigned int lx, ly, lb;  // the last mouse event seen
  struct visible_ranges r;
  popup_close_cb cb;
  void *arg;
};

// A border takes two columns and two rows, so 3 is the least that leaves a cell of content. A
// popup larger than the terminal is refused, not shrunk.
int popup_size_ok(int lines, unsigned int sx, unsigned int sy, unsigned int tw, unsigned int th) {
  if (lines == POPUP_LINES_NONE) {
    if (sx == 0 || sy == 0)
      return 0;
  } else if (sx < 3 || sy < 3) {
    return 0;
  }
  return sx <= tw && sy <= th;
}

// Returns 1 to close the popup, 0 to give the key to the program and -1 to do neither.
int popup_key_closes(int flags, int exited, key_code key) {
  int mouse = (key & KEYC_MASK_KEY) == KEYC_MOUSE;
  unsigned long long type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  if (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST)
    mouse = 1;
  if (mouse)
    return -1;
  // Flags such as "sent by send-keys" do not change which key it is.
  key_code bare = key & ~KEYC_MASK_FLAGS;
  // Escape and Ctrl-C close the popup if no close-on-exit flag is set or the program has ended.
  // With such a flag and a running program they go to the program like other keys.
  if ((!(flags & (POPUP_CLOSEEXIT | POPUP_CLOSEEXITZERO)) || exited) &&
      (bare == '\033' || bare == ('c' | KEYC_CTRL)))
    return 1;
  if (exited) {
    // The markers around a paste do not count as a key press here.
    if ((flags & POPUP_CLOSEANYKEY) && bare != KEYC_PASTE_START && bare != KEYC_PASTE_END)
      return 1;
    return -1;
  }
  return 0;
}

static int popup_bordered(struct popup_data *pd) { return pd->border_lines != POPUP_LINES_NONE; }

// A cell from a style option with an override text parsed over it; only colours are kept.
static void popup_make_cell(struct grid_cell *gc, struct options *oo, const char *option,
                            const char *text) {
  memcpy(gc, &grid_default_cell, sizeof *gc);
  style_apply(gc, oo, option, nullptr);
  if (text != nullptr) {
    struct style sy;
    struct style_cell base = style_default_cell;
    base.fg = gc->fg;
    base.bg = gc->bg;
    style_set(&sy, &base);
    if (style_parse(&sy, &base, text) == 0) {
      gc->fg = sy.gc.fg;
      gc->bg = sy.gc.bg;
    }
  }
  gc->attr = 0;
}

static struct visible_ranges *popup_check_cb(struct client *, void *data, unsigned int px,
                                             unsigned int py, unsigned int nx) {
  auto *pd = static_cast<struct popup_data *>(data);
  // The answer is stored in pd->r and returned by pointer, so the next call overwrites it.
  status_services.overlay_visible_ranges(pd->px, pd->py, pd->sx, pd->sy, px, py, nx, &pd->r);
  return &pd->r;
}

static struct screen *popup_mode_cb(struct client *, void *data, unsigned int *cx,
                                    unsigned int *cy) {
  auto *pd = static_cast<struct popup_data *>(data);
  // Turns the program's cursor into a terminal position: column 4 of a bordered popup at px 10 is
  // column 15.
  unsigned int b = popup_bordered(pd) ? 1 : 0;
  *cx = pd->px + b + pd->s.cx;
  *cy = pd->py + b + pd->s.cy;
  return &pd->s;
}

static void popup_draw_cb(struct client *c, void *data) {
  auto *pd = static_cast<struct popup_data *>(data);
  // Styles are read again at each draw, so option changes show; without a current window the cells
  // from last time are used.
  if (c->session != nullptr && c->session->curw != nullptr) {
    struct options *oo = c->session->curw->window->options;
    popup_make_cell(&pd->defaults, oo, "popup-style", pd->style);
    popup_make_cell(&pd->border_cell, oo, "popup-border-style", pd->border_style);
  }
  struct screen s;
  // Border and content are put together on a temporary screen first, then sent to the terminal row
  // by row.
  screen_init(&s, pd->sx, pd->sy, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_clearscreen(&ctx, 8);
  if (!popup_bordered(pd)) {
    screen_write_cursormove(&ctx, 0, 0, 0);
    screen_write_fast_copy(&ctx, &pd->s, 0, 0, pd->sx, pd->sy);
  } else if (pd->sx > 2 && pd->sy > 2) {
    screen_write_box(&ctx, pd->sx, pd->sy, pd->border_lines, &pd->border_cell, pd->title);
    screen_write_cursormove(&ctx, 1, 1, 0);
    screen_write_fast_copy(&ctx, &pd->s, 0, 0, pd->sx - 2, pd->sy - 2);
  }
  screen_write_stop(&ctx);

  struct grid_cell defaults;
  memcpy(&defaults, &pd->defaults, sizeof defaults);
  if (defaults.fg == 8)
    defaults.fg = pd->palette.fg;
  if (defaults.bg == 8)
    defaults.bg = pd->palette.bg;
  struct tty_style_defaults style = {&defaults, &pd->palette, 0, pd->s.hyperlinks};
  // The overlay's own rows are drawn whole: its range check would hide them.
  overlay_check_cb check = c->overlay_check;
  c->overlay_check = nullptr;
  // Rows below the terminal's last one are left out.
  for (unsigned int i = 0; i < pd->sy && pd->py + i < c->tty.sy; i++)
    tty_draw_line(&c->tty, &s, 0, i, pd->sx, pd->px, pd->py + i, &style);
  c->overlay_check = check;
  screen_free(&s);
}

static void popup_free_cb(struct client *c, void *data) {
  auto *pd = static_cast<struct popup_data *>(data);
  // The callback gets the status while the popup's state is still whole; the waiting command is
  // resumed after it.
  if (pd->cb != nullptr)
    pd->cb(pd->status, pd->arg);
  if (pd->item != nullptr) {
    struct client *ic = cmdq_get_client(pd->item);
    // A client without a session gets the program's status as its own return value.
    if (ic != nullptr && ic->session == nullptr)
      ic->retval = pd->status;
    cmdq_continue(pd->item);
  }
  status_services.release_client(c);
  // The job is still set only if the popup goes away before the program ends;
  // popup_job_complete_cb clears it otherwise.
  if (pd->job != nullptr)
    status_services.free_job(pd->job);
  // Null if the job never started. It was given a pointer to the palette, so it is freed before
  // the palette.
  if (pd->ictx != nullptr)
    input_free(pd->ictx);
  screen_free(&pd->s);
  colour_palette_free(&pd->palette);
  free(pd->title);
  free(pd->style);
  free(pd->border_style);
  delete pd;
}

// The content screen and the program's pty follow the popup's size.
static void popup_resize_content(struct popup_data *pd) {
  unsigned int b = popup_bordered(pd) ? 2 : 0;
  // Without room for content the screen and the pty keep their last size; this also keeps the
  // subtractions below from wrapping.
  if (pd->sx <= b || pd->sy <= b)
    return;
  screen_resize(&pd->s, pd->sx - b, pd->sy - b, 0);
  if (pd->job != nullptr)
    status_services.resize_job(pd->job, pd->sx - b, pd->sy - b);
}

static void popup_resize_cb(struct client *c, void *data) {
  auto *pd = static_cast<struct popup_data *>(data);
  unsigned int tw = c->tty.sx, th = c->tty.sy;
  // The size is fitted first, then the position. A popup 80 wide at column 20 moves to 10 on a
  // terminal of 90 columns and returns to 20 when the terminal is 100 or wider again.
  pd->sx = pd->psx < tw ? pd->psx : tw;
  pd->sy = pd->psy < th ? pd->psy : th;
  pd->px = pd->ppx + pd->sx > tw ? tw - pd->sx : pd->ppx;
  pd->py = pd->ppy + pd->sy > th ? th - pd->sy : pd->ppy;
  if (!popup_bordered(pd) || (pd->sx >= 3 && pd->sy >= 3))
    popup_resize_content(pd);
  status_services.redraw_client_whole(c);
}

static int popup_is_mouse(key_code key) {
  unsigned long long type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return (key & KEYC_MASK_KEY) == KEYC_MOUSE ||
         (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST);
}

// A drag in progress: the popup follows the pointer (moving) or its bottom right corner does
// (resizing), inside the terminal; what it becomes is also what it returns to after a resize.
static void popup_handle_drag(struct client *c, struct popup_data *pd, struct mouse_event *m) {
  // The first event without the drag bit ends the drag and leaves the popup as it is.
  if (!(m->b & POPUP_MOUSE_DRAG)) {
    pd->dragging = POPUP_DRAG_OFF;
    return;
  }
  if (pd->dragging == POPUP_DRAG_MOVE) {
    unsigned int px = m->x > pd->dx ? m->x - pd->dx : 0;
    unsigned int py = m->y > pd->dy ? m->y - pd->dy : 0;
    if (px + pd->sx > c->tty.sx)
      px = c->tty.sx > pd->sx ? c->tty.sx - pd->sx : 0;
    if (py + pd->sy > c->tty.sy)
      py = c->tty.sy > pd->sy ? c->tty.sy - pd->sy : 0;
    pd->px = pd->ppx = px;
    pd->py = pd->ppy = py;
    // The offset is taken again after fitting, so a popup held at an edge follows as soon as the
    // pointer turns back. With 20 columns on a terminal of 80 and an offset of 5, pointer 70 gives
    // px 60 and offset 10, and pointer 69 then gives 59.
    pd->dx = m->x - px;
    pd->dy = m->y - py;
  } else if (pd->dragging == POPUP_DRAG_SIZE) {
    // A pointer too near the top left corner is ignored, so the popup never gets too small for its
    // border and one cell.
    unsigned int least = popup_bordered(pd) ? 3 : 1;
    if (m->x < pd->px + least || m->y < pd->py + least)
      return;
    pd->sx = pd->psx = m->x - pd->px;
    pd->sy = pd->psy = m->y - pd->py;
    popup_resize_content(pd);
  }
  status_services.redraw_client_whole(c);
}

// A mouse event outside a drag: over the content it goes to the program (unless only Meta is
// held, which lets the content be dragged too); over the border a drag with the first button
// starts moving and with the third resizing.
static void popup_handle_mouse(struct popup_data *pd, struct mouse_event *m) {
  // Events outside the popup are swallowed: they neither close it nor reach what lies under it.
  if (m->x < pd->px || m->x >= pd->px + pd->sx || m->y < pd->py || m->y >= pd->py + pd->sy)
    return;
  unsigned int b = popup_bordered(pd) ? 1 : 0;
  int border = 0;
  if (b != 0) {
    int left = m->x == pd->px, top = m->y == pd->py;
    int right = m->x == pd->px + pd->sx - 1, bottom = m->y == pd->py + pd->sy - 1;
    // Resizing moves the bottom right corner, so it starts from the right or bottom border and not
    // from the left or top.
    if ((m->b & POPUP_MOUSE_BUTTONS) == POPUP_MOUSE_BUTTON_3 && (left || top))
      return;
    // The previous event must not have been a drag, so a drag that began in the content and
    // wanders onto the border goes on to the program and does not grab the popup.
    border = (left || top || right || bottom) && !(pd->lb & POPUP_MOUSE_DRAG);
  }
  if (!border && (m->b & POPUP_MOUSE_MODIFIERS) != POPUP_MOUSE_META) {
    if (pd->job == nullptr)
      return;
    unsigned int x = m->x - pd->px, y = m->y - pd->py;
    // Positions become relative to the content. A drag that strays onto the left or top border is
    // reported as column or row 0.
    x = x > b ? x - b : 0;
    y = y > b ? y - b : 0;
    const char *buf;
    size_t len;
    if (input_key_get_mouse(&pd->s, m, x, y, &buf, &len))
      bufferevent_write(status_services.job_buffer_event(pd->job), buf, len);
    return;
  }
  if (m->b & POPUP_MOUSE_DRAG) {
    // The button and the offset come from the event before, the press, so the movement is measured
    // from where the button went down. The popup itself first moves with the next event.
    if ((pd->lb & POPUP_MOUSE_BUTTONS) == POPUP_MOUSE_BUTTON_1)
      pd->dragging = POPUP_DRAG_MOVE;
    else if ((pd->lb & POPUP_MOUSE_BUTTONS) == POPUP_MOUSE_BUTTON_3)
      pd->dragging = POPUP_DRAG_SIZE;
    pd->dx = pd->lx > pd->px ? pd->lx - pd->px : 0;
    pd->dy = pd->ly > pd->py ? pd->ly - pd->py : 0;
  }
}

static int popup_key_cb(struct client *c, void *data, struct key_event *event) {
  auto *pd = static_cast<struct popup_data *>(data);
  if (popup_is_mouse(event->key)) {
    struct mouse_event *m = &event->m;
    if (pd->dragging != POPUP_DRAG_OFF)
      popup_handle_drag(c, pd, m);
    else
      popup_handle_mouse(pd, m);
    // Stored only after handling, because popup_handle_mouse compares the new event with the
    // previous one.
    pd->lx = m->x;
    pd->ly = m->y;
    pd->lb = m->b;
    return 0;
  }
  int closes = popup_key_closes(pd->flags, pd->job == nullptr, event->key);
  if (closes == 1)
    return 1;
  if (closes == 0 && pd->job != nullptr)
    input_key(&pd->s, status_services.job_buffer_event(pd->job), event->key);
  return 0;
}

static void popup_job_update_cb(struct job *job) {
  auto *pd = static_cast<struct popup_data *>(status_services.job_user_data(job));
  struct evbuffer *evb = bufferevent_get_input(status_services.job_buffer_event(job));
  size_t len = evbuffer_get_length(evb);
  if (len == 0)
    return;
  // The pullup joins the buffered pieces into one block that can be parsed in a single call; only
  // then is it drained.
  input_parse_screen(pd->ictx, &pd->s, nullptr, nullptr, evbuffer_pullup(evb, -1), len);
  evbuffer_drain(evb, len);
  // Only the popup changed: the client redraws its overlay, not the panes and status under it.
  pd->c->flags |= CLF_REDRAW_OVERLAY;
}

static void popup_job_complete_cb(struct job *job) {
  auto *pd = static_cast<struct popup_data *>(status_services.job_user_data(job));
  // Output still buffered is shown before the program is forgotten.
  popup_job_update_cb(job);
  int status = status_services.job_exit_status(job);
  // An exit code is passed on as it is, and a program killed by a signal gives the plain signal
  // number, so SIGTERM becomes 15.
  if (WIFEXITED(status))
    pd->status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    pd->status = WTERMSIG(status);
  else
    pd->status = 0;
  // Cleared before the overlay, because popup_free_cb would free a job that is still set. Clearing
  // the overlay comes last, since pd may be gone after it.
  pd->job = nullptr;
  if ((pd->flags & POPUP_CLOSEEXIT) || ((pd->flags & POPUP_CLOSEEXITZERO) && pd->status == 0))
    status_services.overlay_clear(pd->c);
}

// The draw callback tells a popup from other overlays; only when it matches may c->overlay_data be
// read as popup_data.
int popup_present(struct client *c) { return c->overlay_draw == popup_draw_cb; }

// Returns 0 once the popup is up and -1 if the size does not fit or the program cannot be started.
// On -1 cb is not called and item is not continued, so both stay with the caller.
int popup_display(int flags, int lines, struct cmdq_item *item, unsigned int px, unsigned int py,
                  unsigned int sx, unsigned int sy, struct environ *env, const char *shellcmd,
                  int argc, char **argv, const char *cwd, const char *title, struct client *c,
                  struct session *s, const char *style, const char *border_style,
                  popup_close_cb cb, void *arg) {
  if (s == nullptr)
    s = c->session;
  struct options *wo = global_w_options;
  if (s != nullptr && s->curw != nullptr)
    wo = s->curw->window->options;
  if (lines == -1)
    lines = (int)options_get_number(wo, "popup-border-lines");
  if (!popup_size_ok(lines, sx, sy, c->tty.sx, c->tty.sy))
    return -1;
  unsigned int b = lines == POPUP_LINES_NONE ? 0 : 2;
  // Cannot wrap: popup_size_ok has just required at least 3 by 3 for a popup with a border.
  unsigned int jx = sx - b, jy = sy - b;

  auto *pd = new popup_data();
  pd->item = item;
  pd->flags = flags;
  pd->title = xstrdup(title != nullptr ? title : "");
  pd->border_lines = lines;
  if (style != nullptr)
    pd->style = xstrdup(style);
  if (border_style != nullptr)
    pd->border_style = xstrdup(border_style);
  popup_make_cell(&pd->border_cell, wo, "popup-border-style", pd->border_style);
  popup_make_cell(&pd->defaults, wo, "popup-style", pd->style);
  // Dropped again by the release_client call in popup_free_cb; it keeps the client alive while
  // pd->c points to it.
  c->references++;
  pd->c = c;
  screen_init(&pd->s, jx, jy, 0);
  screen_set_default_cursor(&pd->s, global_w_options);
  colour_palette_init(&pd->palette);
  colour_palette_from_option(&pd->palette, global_w_options);
  // A callback hears this value if the popup is closed while the program still runs.
  pd->status = 129;  // until the program ends
  pd->px = pd->ppx = px;
  pd->py = pd->ppy = py;
  pd->sx = pd->psx = sx;
  pd->sy = pd->psy = sy;
  pd->cb = cb;
  pd->arg = arg;

  pd->job = status_services.run_job(
      shellcmd, argc, argv, env, s, cwd, popup_job_update_cb, popup_job_complete_cb, nullptr, pd,
      JOB_NOWAIT | JOB_PTY | JOB_KEEPWRITE | JOB_DEFAULTSHELL, (int)jx, (int)jy);
  if (pd->job == nullptr) {
    // Both are cleared so that popup_free_cb only cleans up, without resuming the command or
    // reporting a status.
    pd->item = nullptr;
    pd->cb = nullptr;
    popup_free_cb(c, pd);
    return -1;
  }
  // Needs the job's buffer, so it can only be made now. The overlay is set last, when the
  // callbacks have everything they use.
  pd->ictx = input_init(nullptr, status_services.job_buffer_event(pd->job), &pd->palette, c);
  status_services.overlay_set(c, 0, popup_check_cb, popup_mode_cb, popup_draw_cb, popup_key_cb,
                              popup_free_cb, popup_resize_cb, pd);
  return 0;
}

// A null string or a -1 leaves that setting alone, and nothing happens if the client shows no
// popup.
void popup_modify(struct client *c, const char *title, const char *style,
                  const char *border_style, int lines, int flags) {
  if (!popup_present(c))
    return;
  auto *pd = static_cast<struct popup_data *>(c->overlay_data);
  if (title != nullptr) {
    free(pd->title);
    pd->title = xstrdup(title);
  }
  if (style != nullptr) {
    free(pd->style);
    pd->style = xstrdup(style);
  }
  if (border_style != nullptr) {
    free(pd->border_style);
    pd->border_style = xstrdup(border_style);
  }
  if (lines != -1) {
    int was = popup_bordered(pd);
    pd->border_lines = lines;
    // Only a change between some border and none alters the room for content, by two columns and
    // two rows; another kind of border just needs the redraw.
    if (was != popup_bordered(pd)) {
      popup_resize_content(pd);
      // The popup's rows and columns on the terminal are worked out again from its real size.
      if (c->fd != -1)
        tty_resize(&c->tty);
    }
  }
  // Replaces the whole set of flags; the new ones count from the next key or when the program
  // ends.
  if (flags != -1)
    pd->flags = flags;
  status_services.redraw_client_whole(c);
}
