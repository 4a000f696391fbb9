// Resizing panes with the mouse (resize-pane -M): the drag updates a client's terminal calls while
// a button is held. A tiled pane's borders follow the mouse; a floating pane's edges and corners
// follow it, and dragging its top border moves it.
#include "helper/commands/cmd_resize_pane_mouse.h"

#include <algorithm>
#include <climits>

#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// The window the mouse is over, when the client's session shows it.
static struct window *cmd_resize_pane_mouse_window(struct client *c, struct mouse_event *m) {
  if (c->session == nullptr || m->w < 0)
    return nullptr;
  struct window *w = window_find_by_id((unsigned int)m->w);
  if (w == nullptr || !session_has(c->session, w))
    return nullptr;
  return w;
}

// A terminal row as a window row: the status line's rows are not part of the window.
static unsigned int cmd_resize_pane_mouse_row(struct mouse_event *m, unsigned int y) {
  if (m->statusat == 0 && y >= m->statuslines)
    return y - m->statuslines;
  if (m->statusat > 0 && y >= (unsigned int)m->statusat)
    return (unsigned int)m->statusat - 1;
  return y;
}

void cmd_resize_pane_mouse_update_tiled(struct client *c, struct mouse_event *m) {
  struct window *w = cmd_resize_pane_mouse_window(c, m);
  if (w == nullptr || w->layout_root == nullptr) {
    c->tty.mouse_drag_update = nullptr;
    return;
  }
  unsigned int x = m->x + m->ox, y = cmd_resize_pane_mouse_row(m, m->y) + m->oy;
  unsigned int lx = m->lx + m->ox, ly = cmd_resize_pane_mouse_row(m, m->ly) + m->oy;
  if (x >= w->sx || y >= w->sy) {
    c->tty.mouse_drag_update = nullptr;
    return;
  }

  // The border under the previous position, or next to it.
  const int around[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  struct layout_cell *cells[5];
  unsigned int ncells = 0;
  for (auto &d : around) {
    if ((d[0] < 0 && lx == 0) || (d[1] < 0 && ly == 0))
      continue;
    struct layout_cell *lc = layout_search_by_border(w->layout_root, lx + d[0], ly + d[1]);
    if (lc == nullptr || std::find(cells, cells + ncells, lc) != cells + ncells)
      continue;
    cells[ncells++] = lc;
  }

  int resized = 0;
  for (unsigned int i = 0; i < ncells; i++) {
    struct layout_cell *lc = cells[i];
    if (lc->parent == nullptr)
      continue;
    if (y != ly && lc->parent->type == LAYOUT_TOPBOTTOM) {
      layout_resize_layout(w, lc, LAYOUT_TOPBOTTOM, (int)y - (int)ly, 0);
      resized = 1;
    }
    if (x != lx && lc->parent->type == LAYOUT_LEFTRIGHT) {
      layout_resize_layout(w, lc, LAYOUT_LEFTRIGHT, (int)x - (int)lx, 0);
      resized = 1;
    }
  }
  if (resized)
    server_redraw_window(w);
}

void cmd_resize_pane_mouse_update_floating(struct client *c, struct mouse_event *m) {
  struct window *w = cmd_resize_pane_mouse_window(c, m);
  struct window_pane *wp = w != nullptr ? w->active : nullptr;
  if (wp == nullptr || !window_pane_is_floating(wp)) {
    c->tty.mouse_drag_update = nullptr;
    return;
  }
  struct layout_cell *lc = wp->layout_cell;
  long long cx = m->x + m->ox, cy = cmd_resize_pane_mouse_row(m, m->y) + m->oy;
  long long px = m->lx + m->ox, py = cmd_resize_pane_mouse_row(m, m->ly) + m->oy;
  long long left = lc->xoff - 1, right = lc->xoff + (long long)lc->sx;
  long long top = lc->yoff - 1, bottom = lc->yoff + (long long)lc->sy;
  long long sx = lc->sx, sy = lc->sy, xoff = lc->xoff, yoff = lc->yoff;
  int at_left = px == left || px == left + 1, at_right = px == right || px == right + 1;

  if (at_left && py == top) {
    sx += px - cx;
    sy += py - cy;
    xoff = cx + 1;
    yoff = cy + 1;
  } else if (at_right && py == top) {
    sx = cx - xoff;
    sy += py - cy;
    yoff = cy + 1;
  } else if (at_left && py == bottom) {
    if (cy - yoff > 0) {
      sy = cy - yoff;
      sx += px - cx;
      xoff = cx + 1;
    }
  } else if (at_right && py == bottom) {
    sx = cx - xoff;
    sy = cy - yoff;
  } else if (px == right) {
    if (cx - xoff > 0)
      sx = cx - xoff;
  } else if (px == left) {
    if (left + sx - cx > 0) {
      sx = left + sx - cx;
      xoff = cx + 1;
    }
  } else if (py == bottom) {
    if (cy - yoff > 0)
      sy = cy - yoff;
  } else if (py == top) {
    xoff += cx - px;
    yoff = cy + 1;
  } else
    return;

  sx = std::clamp(sx, 1LL, (long long)WINDOW_MAXIMUM);
  sy = std::clamp(sy, 1LL, (long long)window_maximum_rows((unsigned int)sx));
  layout_set_size(lc, (unsigned int)sx, (unsigned int)sy,
                  (int)std::clamp(xoff, (long long)-WINDOW_MAXIMUM, (long long)WINDOW_MAXIMUM),
                  (int)std::clamp(yoff, (long long)-WINDOW_MAXIMUM, (long long)WINDOW_MAXIMUM));
  layout_fix_panes(w, nullptr);
  server_redraw_window(w);
  server_redraw_window_borders(w);
}

// move-pane -M: the floating pane moves by as much as the mouse did since the previous event.
void cmd_move_pane_mouse_update(struct client *c, struct mouse_event *m) {
  struct window *w = cmd_resize_pane_mouse_window(c, m);
  struct window_pane *wp = w != nullptr ? w->active : nullptr;
  if (wp == nullptr || !window_pane_is_floating(wp) || wp->layout_cell == nullptr) {
    c->tty.mouse_drag_update = nullptr;
    return;
  }
  struct layout_cell *lc = wp->layout_cell;
  long long dx = (long long)m->x - (long long)m->lx;
  long long dy = (long long)cmd_resize_pane_mouse_row(m, m->y) -
                 (long long)cmd_resize_pane_mouse_row(m, m->ly);
  if (dx == 0 && dy == 0)
    return;
  long long xoff = std::clamp(lc->xoff + dx, (long long)-WINDOW_MAXIMUM, (long long)WINDOW_MAXIMUM);
  long long yoff = std::clamp(lc->yoff + dy, (long long)-WINDOW_MAXIMUM, (long long)WINDOW_MAXIMUM);
  layout_set_size(lc, lc->sx, lc->sy, (int)xoff, (int)yoff);
  layout_fix_panes(w, nullptr);
  server_redraw_window(w);
}
