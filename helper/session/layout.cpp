#include "helper/session/layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "helper/base/log.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

static const char *layout_type_name(enum layout_type type) {
  switch (type) {
  case LAYOUT_LEFTRIGHT:
    return "LEFTRIGHT";
  case LAYOUT_TOPBOTTOM:
    return "TOPBOTTOM";
  case LAYOUT_WINDOWPANE:
    return "WINDOWPANE";
  }
  return "UNKNOWN";
}

struct layout_cell *layout_create_cell(struct layout_cell *lcparent) {
  struct layout_cell *lc = new layout_cell();
  lc->type = LAYOUT_WINDOWPANE;
  lc->flags = 0;
  lc->parent = lcparent;
  lc->sx = LAYOUT_UNSET_SIZE;
  lc->sy = LAYOUT_UNSET_SIZE;
  lc->xoff = LAYOUT_UNSET_OFFSET;
  lc->yoff = LAYOUT_UNSET_OFFSET;
  lc->floating = {LAYOUT_UNSET_SIZE, LAYOUT_UNSET_SIZE, LAYOUT_UNSET_OFFSET, LAYOUT_UNSET_OFFSET};
  lc->wp = nullptr;
  return lc;
}

void layout_free_cell(struct layout_cell *lc, int keep_panes) {
  if (lc == nullptr)
    return;
  if (keep_panes) {
    // Pane cells stay with their panes; only the nodes between them go.
    if (lc->type == LAYOUT_WINDOWPANE)
      return;
    for (auto it = lc->cells.begin(); it != lc->cells.end();) {
      if ((*it)->type != LAYOUT_WINDOWPANE) {
        layout_free_cell(*it, 1);
        it = lc->cells.erase(it);
      } else
        ++it;
    }
    delete lc;
    return;
  }
  switch (lc->type) {
  case LAYOUT_LEFTRIGHT:
  case LAYOUT_TOPBOTTOM:
    for (struct layout_cell *child : lc->cells)
      layout_free_cell(child, 0);
    break;
  case LAYOUT_WINDOWPANE:
    if (lc->wp != nullptr && lc->wp->layout_cell == lc)
      lc->wp->layout_cell = nullptr;
    break;
  }
  delete lc;
}

void layout_free(struct window *w, int keep_panes) {
  layout_free_cell(w->layout_root, keep_panes);
  w->layout_root = nullptr;
}

void layout_print_cell(struct layout_cell *lc, const char *hdr, unsigned int n) {
  log_debug("%s:%*s%p type %s [parent %p] wp=%p [%d,%d %ux%u]", hdr, n, " ", (void *)lc,
            layout_type_name(lc->type), (void *)lc->parent, (void *)lc->wp, lc->xoff, lc->yoff,
            lc->sx, lc->sy);
  for (struct layout_cell *child : lc->cells)
    layout_print_cell(child, hdr, n + 1);
}

void layout_set_size(struct layout_cell *lc, unsigned int sx, unsigned int sy, int xoff,
                     int yoff) {
  lc->sx = sx;
  lc->sy = sy;
  lc->xoff = xoff;
  lc->yoff = yoff;
}

void layout_make_leaf(struct layout_cell *lc, struct window_pane *wp) {
  lc->type = LAYOUT_WINDOWPANE;
  lc->cells.clear();
  wp->layout_cell = lc;
  lc->wp = wp;
}

void layout_make_node(struct layout_cell *lc, enum layout_type type) {
  if (type == LAYOUT_WINDOWPANE)
    fatalx("bad layout type");
  lc->type = type;
  lc->cells.clear();
  if (lc->wp != nullptr)
    lc->wp->layout_cell = nullptr;
  lc->wp = nullptr;
}

void layout_assign_pane(struct layout_cell *lc, struct window_pane *wp, int do_not_resize) {
  layout_make_leaf(lc, wp);
  layout_fix_panes(wp->window, do_not_resize ? wp : nullptr);
}

struct layout_cell *layout_replace_with_node(struct window *w, struct layout_cell *lc,
                                             enum layout_type type) {
  if (type == LAYOUT_WINDOWPANE)
    fatalx("bad layout type");
  struct layout_cell *lcparent = lc->parent;
  struct layout_cell *lcnew = layout_create_cell(lcparent);
  layout_set_size(lcnew, lc->sx, lc->sy, lc->xoff, lc->yoff);
  lcnew->type = type;
  if (lcparent == nullptr)
    w->layout_root = lcnew;
  else
    *std::find(lcparent->cells.begin(), lcparent->cells.end(), lc) = lcnew;
  lc->parent = lcnew;
  lcnew->cells.push_back(lc);
  return lcnew;
}

void layout_init(struct window *w, struct window_pane *wp) {
  struct layout_cell *lc = w->layout_root = layout_create_cell(nullptr);
  layout_set_size(lc, w->sx, w->sy, 0, 0);
  layout_make_leaf(lc, wp);
  layout_fix_panes(w, nullptr);
}

unsigned int layout_count_cells(struct layout_cell *lc, int with_floating) {
  switch (lc->type) {
  case LAYOUT_WINDOWPANE:
    if (!with_floating && (lc->flags & LAYOUT_CELL_FLOATING))
      return 0;
    return 1;
  case LAYOUT_LEFTRIGHT:
  case LAYOUT_TOPBOTTOM: {
    unsigned int n = 0;
    for (struct layout_cell *child : lc->cells)
      n += layout_count_cells(child, with_floating);
    return n;
  }
  }
  fatalx("bad layout type");
}

int layout_cell_is_tiled(struct layout_cell *lc) {
  return lc->type == LAYOUT_WINDOWPANE && !(lc->flags & LAYOUT_CELL_FLOATING);
}

int layout_cell_has_tiled_child(struct layout_cell *lc) {
  if (lc->type == LAYOUT_WINDOWPANE)
    return layout_cell_is_tiled(lc);
  for (struct layout_cell *child : lc->cells) {
    if (layout_cell_has_tiled_child(child))
      return 1;
  }
  return 0;
}

struct layout_cell *layout_first_tiled_pane_cell(struct layout_cell *lc) {
  if (lc->type == LAYOUT_WINDOWPANE)
    return layout_cell_is_tiled(lc) ? lc : nullptr;
  for (struct layout_cell *child : lc->cells) {
    struct layout_cell *found = layout_first_tiled_pane_cell(child);
    if (found != nullptr)
      return found;
  }
  return nullptr;
}

// Tiled cells: pane cells that are not floating and nodes with such a cell below.
static int layout_is_tiled_member(struct layout_cell *lc) {
  return layout_cell_has_tiled_child(lc);
}

unsigned int layout_size_in(struct layout_cell *lc, enum layout_type type) {
  return type == LAYOUT_LEFTRIGHT ? lc->sx : lc->sy;
}

void layout_fix_offsets(struct window *w) {
  struct layout_cell *lc = w->layout_root;
  if (lc == nullptr || (lc->flags & LAYOUT_CELL_FLOATING))
    return;
  lc->xoff = 0;
  lc->yoff = 0;
  layout_fix_offsets_cell(lc);
}

void layout_fix_offsets_cell(struct layout_cell *lc) {
  if (lc->type == LAYOUT_LEFTRIGHT) {
    int x = lc->xoff;
    for (struct layout_cell *child : lc->cells) {
      if (!layout_is_tiled_member(child))
        continue;
      child->xoff = x;
      child->yoff = lc->yoff;
      if (child->type != LAYOUT_WINDOWPANE)
        layout_fix_offsets_cell(child);
      x += (int)child->sx + 1;
    }
  } else if (lc->type == LAYOUT_TOPBOTTOM) {
    int y = lc->yoff;
    for (struct layout_cell *child : lc->cells) {
      if (!layout_is_tiled_member(child))
        continue;
      child->xoff = lc->xoff;
      child->yoff = y;
      if (child->type != LAYOUT_WINDOWPANE)
        layout_fix_offsets_cell(child);
      y += (int)child->sy + 1;
    }
  }
}

static struct layout_cell *layout_first_tiled_child(struct layout_cell *lc) {
  for (struct layout_cell *child : lc->cells) {
    if (layout_is_tiled_member(child))
      return child;
  }
  return nullptr;
}

static struct layout_cell *layout_last_tiled_child(struct layout_cell *lc) {
  for (auto it = lc->cells.rbegin(); it != lc->cells.rend(); ++it) {
    if (layout_is_tiled_member(*it))
      return *it;
  }
  return nullptr;
}

int layout_add_horizontal_border(struct layout_cell *root, struct layout_cell *lc, int status) {
  if (status != 1 && status != 2)
    return 0;
  for (;;) {
    if (lc == root)
      return 1;
    struct layout_cell *parent = lc->parent;
    if (parent == nullptr)
      return 0;
    if (parent->type == LAYOUT_TOPBOTTOM) {
      struct layout_cell *edge =
          status == 1 ? layout_first_tiled_child(parent) : layout_last_tiled_child(parent);
      if (edge != lc)
        return 0;
    }
    lc = parent;
  }
}

void layout_fix_panes(struct window *w, struct window_pane *skip) {
  int status = window_get_pane_status(w);
  bool changed = false;
  for (struct window_pane *wp : w->panes) {
    struct layout_cell *lc = wp->layout_cell;
    if (lc == nullptr || wp == skip)
      continue;
    int xoff = lc->xoff, yoff = lc->yoff;
    unsigned int sx = lc->sx, sy = lc->sy;
    if (!window_pane_is_floating(wp) && layout_add_horizontal_border(w->layout_root, lc, status)) {
      if (status == 1)
        yoff++;
      if (sy > 1)
        sy--;
    }
    // A scrollbar with columns of its own takes them from the pane's side.
    if (window_pane_scrollbar_reserve(wp) != 0) {
      unsigned int reserve = (unsigned int)(std::max(wp->scrollbar_style.width, 1) +
                                            std::max(wp->scrollbar_style.pad, 0));
      if (w->pane_scrollbars_pos == PANE_SCROLLBARS_LEFT) {
        if (sx > reserve) {
          xoff += (int)reserve;
          sx -= reserve;
        } else {
          xoff += (int)sx - 1;
          sx = 1;
        }
      } else
        sx = sx > reserve ? sx - reserve : 1;
      wp->flags |= PANE_REDRAWSCROLLBAR;
    }
    if (wp->xoff != xoff || wp->yoff != yoff || wp->sx != sx || wp->sy != sy)
      changed = true;
    wp->xoff = xoff;
    wp->yoff = yoff;
    window_pane_resize(wp, sx, sy);
  }
  if (changed)
    records_services.scene_invalidate(w);
}

unsigned int layout_cell_slack(struct window *w, struct layout_cell *lc, enum layout_type type) {
  if (!layout_cell_has_tiled_child(lc))
    return 0;
  if (lc->type == LAYOUT_WINDOWPANE) {
    unsigned int minimum = 1;
    if (type == LAYOUT_TOPBOTTOM &&
        layout_add_horizontal_border(w->layout_root, lc, window_get_pane_status(w)))
      minimum = 2;
    unsigned int size = layout_size_in(lc, type);
    return size > minimum ? size - minimum : 0;
  }
  if (lc->type == type) {
    unsigned int slack = 0;
    for (struct layout_cell *child : lc->cells) {
      if (layout_is_tiled_member(child))
        slack += layout_cell_slack(w, child, type);
    }
    return slack;
  }
  unsigned int slack = UINT_MAX;
  for (struct layout_cell *child : lc->cells) {
    if (!layout_is_tiled_member(child))
      continue;
    slack = std::min(slack, layout_cell_slack(w, child, type));
  }
  return slack == UINT_MAX ? 0 : slack;
}

void layout_resize_adjust(struct window *w, struct layout_cell *lc, enum layout_type type,
                          int change) {
  if (type == LAYOUT_LEFTRIGHT)
    lc->sx = (unsigned int)((int)lc->sx + change);
  else
    lc->sy = (unsigned int)((int)lc->sy + change);

  if (lc->type == LAYOUT_WINDOWPANE)
    return;
  if (lc->type != type) {
    for (struct layout_cell *child : lc->cells) {
      if (layout_is_tiled_member(child))
        layout_resize_adjust(w, child, type, change);
    }
    return;
  }

  while (change != 0) {
    int changed = 0;
    for (struct layout_cell *child : lc->cells) {
      if (change == 0)
        break;
      if (!layout_is_tiled_member(child))
        continue;
      if (change > 0) {
        layout_resize_adjust(w, child, type, 1);
        change--;
        changed = 1;
      } else if (layout_cell_slack(w, child, type) > 0) {
        layout_resize_adjust(w, child, type, -1);
        change++;
        changed = 1;
      }
    }
    if (!changed)
      break;
  }
}

void layout_resize_set_size(struct window *w, struct layout_cell *lc, enum layout_type type,
                            unsigned int size) {
  layout_resize_adjust(w, lc, type, (int)size - (int)layout_size_in(lc, type));
}

// The change a whole tree can take in one direction: all growth, shrinking only by its slack.
static int layout_limit_change(struct window *w, struct layout_cell *root, enum layout_type type,
                               unsigned int want) {
  int change = (int)want - (int)layout_size_in(root, type);
  if (change >= 0)
    return change;
  int slack = (int)layout_cell_slack(w, root, type);
  return std::max(change, -slack);
}

void layout_resize(struct window *w, unsigned int sx, unsigned int sy) {
  struct layout_cell *lc = w->layout_root;
  if (lc != nullptr && !(lc->flags & LAYOUT_CELL_FLOATING)) {
    int change = layout_limit_change(w, lc, LAYOUT_LEFTRIGHT, sx);
    if (change != 0)
      layout_resize_adjust(w, lc, LAYOUT_LEFTRIGHT, change);
    change = layout_limit_change(w, lc, LAYOUT_TOPBOTTOM, sy);
    if (change != 0)
      layout_resize_adjust(w, lc, LAYOUT_TOPBOTTOM, change);
    lc->xoff = 0;
    lc->yoff = 0;
    layout_fix_offsets_cell(lc);
  }
  layout_fit_floating_cells(w, sx, sy);
  layout_fix_panes(w, nullptr);
}

static std::vector<struct layout_cell *>::iterator layout_position(struct layout_cell *lc) {
  auto &cells = lc->parent->cells;
  return std::find(cells.begin(), cells.end(), lc);
}

static struct layout_cell *layout_next_tiled(struct layout_cell *lc) {
  if (lc->parent == nullptr)
    return nullptr;
  auto &cells = lc->parent->cells;
  for (auto it = layout_position(lc) + 1; it != cells.end(); ++it) {
    if (layout_is_tiled_member(*it))
      return *it;
  }
  return nullptr;
}

static struct layout_cell *layout_previous_tiled(struct layout_cell *lc) {
  if (lc->parent == nullptr)
    return nullptr;
  auto &cells = lc->parent->cells;
  for (auto it = layout_position(lc); it != cells.begin();) {
    --it;
    if (layout_is_tiled_member(*it))
      return *it;
  }
  return nullptr;
}

void layout_resize_layout(struct window *w, struct layout_cell *lc, enum layout_type type,
                          int change, int opposite) {
  int needed = change;
  while (needed != 0) {
    int size = 0;
    if (change > 0) {
      struct layout_cell *giver = layout_next_tiled(lc);
      while (giver != nullptr && layout_cell_slack(w, giver, type) == 0)
        giver = layout_next_tiled(giver);
      if (giver == nullptr && opposite) {
        giver = layout_previous_tiled(lc);
        while (giver != nullptr && layout_cell_slack(w, giver, type) == 0)
          giver = layout_previous_tiled(giver);
      }
      if (giver == nullptr)
        break;
      size = std::min((int)layout_cell_slack(w, giver, type), needed);
      layout_resize_adjust(w, lc, type, size);
      layout_resize_adjust(w, giver, type, -size);
      needed -= size;
    } else {
      struct layout_cell *giver = lc;
      while (giver != nullptr && layout_cell_slack(w, giver, type) == 0)
        giver = layout_previous_tiled(giver);
      if (giver == nullptr)
        break;
      struct layout_cell *receiver = layout_next_tiled(lc);
      if (receiver == nullptr)
        break;
      size = std::min((int)layout_cell_slack(w, giver, type), -needed);
      layout_resize_adjust(w, receiver, type, size);
      layout_resize_adjust(w, giver, type, -size);
      needed += size;
    }
    if (size == 0)
      break;
  }

  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  records_services.fire_window_event("window-layout-changed", w);
}

// The cell whose far border a pane's resize moves: the pane's ancestor-side cell in the first
// ancestor of that direction, or its previous tiled sibling when it is the last one.
static struct layout_cell *layout_resize_target(struct window_pane *wp, enum layout_type type,
                                                int *last) {
  struct layout_cell *lc = wp->layout_cell;
  if (lc == nullptr)
    return nullptr;
  while (lc->parent != nullptr && lc->parent->type != type)
    lc = lc->parent;
  if (lc->parent == nullptr)
    return nullptr;
  *last = layout_last_tiled_child(lc->parent) == lc;
  return lc;
}

void layout_resize_pane(struct window_pane *wp, enum layout_type type, int change, int opposite) {
  int last;
  struct layout_cell *lc = layout_resize_target(wp, type, &last);
  if (lc == nullptr)
    return;
  if (last) {
    lc = layout_previous_tiled(lc);
    if (lc == nullptr)
      return;
  }
  layout_resize_layout(wp->window, lc, type, change, opposite);
}

void layout_resize_pane_to(struct window_pane *wp, enum layout_type type, unsigned int new_size) {
  int last;
  struct layout_cell *lc = layout_resize_target(wp, type, &last);
  if (lc == nullptr)
    return;
  int change = (int)new_size - (int)layout_size_in(lc, type);
  if (last)
    change = -change;
  layout_resize_pane(wp, type, change, 1);
}

static int layout_cell_contains(struct layout_cell *lc, unsigned int x, unsigned int y) {
  return (int)x >= lc->xoff && x < (unsigned int)lc->xoff + lc->sx && (int)y >= lc->yoff &&
         y < (unsigned int)lc->yoff + lc->sy;
}

struct layout_cell *layout_search_by_border(struct layout_cell *lc, unsigned int x,
                                            unsigned int y) {
  struct layout_cell *last = nullptr;
  for (size_t i = 0; i < lc->cells.size(); i++) {
    struct layout_cell *child = lc->cells[i];
    if (layout_cell_contains(child, x, y)) {
      if (child->type == LAYOUT_WINDOWPANE)
        return nullptr;
      lc = child;
      last = nullptr;
      i = (size_t)-1;
      continue;
    }
    if (last != nullptr) {
      if (lc->type == LAYOUT_TOPBOTTOM) {
        if ((int)y < child->yoff && y >= (unsigned int)last->yoff + last->sy)
          return last;
      } else if (lc->type == LAYOUT_LEFTRIGHT) {
        if ((int)x < child->xoff && x >= (unsigned int)last->xoff + last->sx)
          return last;
      }
    }
    last = child;
  }
  return nullptr;
}

struct layout_cell *layout_cell_get_neighbour(struct layout_cell *lc) {
  if (lc->parent == nullptr)
    return nullptr;
  struct layout_cell *n;
  if (layout_last_tiled_child(lc->parent) == lc) {
    n = layout_previous_tiled(lc);
    if (n == nullptr)
      n = layout_next_tiled(lc);
  } else {
    n = layout_next_tiled(lc);
    if (n == nullptr)
      n = layout_previous_tiled(lc);
  }
  return n;
}
