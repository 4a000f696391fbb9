// Writing a layout tree as text: the classic string (a checksum, then the tiled cells) that older
// control clients read, and the JSON that every other reader gets. Both are read back by
// layout_parse.cpp and by peers, so every byte of their shape is fixed.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"

// The dump's text grows in place; this is where it starts.
#define LAYOUT_BUFFER_INITIAL 1024

namespace {

struct layout_buffer {
  std::string text;
};

void layout_buffer_printf(struct layout_buffer *lb, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

void layout_buffer_printf(struct layout_buffer *lb, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *piece;
  if (xvasprintf(&piece, fmt, ap) < 0)
    fatalx("layout text too long");
  va_end(ap);
  if (lb->text.capacity() < LAYOUT_BUFFER_INITIAL)
    lb->text.reserve(LAYOUT_BUFFER_INITIAL);
  lb->text += piece;
  free(piece);
}

// The tiled part of a tree: floating pane cells dropped, nodes left with one child replaced by it,
// nodes left with none dropped. The copies still point at the panes.
struct layout_cell *layout_copy_tiled(struct layout_cell *lc) {
  if (lc->type == LAYOUT_WINDOWPANE && (lc->flags & LAYOUT_CELL_FLOATING))
    return nullptr;
  struct layout_cell *copy = layout_create_cell(nullptr);
  copy->type = lc->type;
  copy->flags = lc->flags;
  copy->wp = lc->wp;
  layout_set_size(copy, lc->sx, lc->sy, lc->xoff, lc->yoff);
  if (lc->type == LAYOUT_WINDOWPANE)
    return copy;
  for (struct layout_cell *child : lc->cells) {
    struct layout_cell *sub = layout_copy_tiled(child);
    if (sub == nullptr)
      continue;
    sub->parent = copy;
    copy->cells.push_back(sub);
  }
  if (copy->cells.empty()) {
    delete copy;
    return nullptr;
  }
  if (copy->cells.size() == 1) {
    struct layout_cell *only = copy->cells.front();
    only->parent = nullptr;
    copy->cells.clear();
    delete copy;
    return only;
  }
  return copy;
}

// The copies must not touch the panes when they are freed.
void layout_copy_forget_panes(struct layout_cell *lc) {
  lc->wp = nullptr;
  for (struct layout_cell *child : lc->cells)
    layout_copy_forget_panes(child);
}

int layout_append_string_cell(struct layout_cell *lc, struct layout_buffer *lb) {
  if (lc->type == LAYOUT_WINDOWPANE && lc->wp != nullptr) {
    layout_buffer_printf(lb, "%ux%u,%d,%d,%u", lc->sx, lc->sy, lc->xoff, lc->yoff, lc->wp->id);
    return 0;
  }
  layout_buffer_printf(lb, "%ux%u,%d,%d", lc->sx, lc->sy, lc->xoff, lc->yoff);
  char open, close;
  switch (lc->type) {
  case LAYOUT_LEFTRIGHT:
    open = '{';
    close = '}';
    break;
  case LAYOUT_TOPBOTTOM:
    open = '[';
    close = ']';
    break;
  default:
    return 0;
  }
  layout_buffer_printf(lb, "%c", open);
  for (size_t i = 0; i < lc->cells.size(); i++) {
    if (i != 0)
      layout_buffer_printf(lb, ",");
    if (layout_append_string_cell(lc->cells[i], lb) != 0)
      return -1;
  }
  layout_buffer_printf(lb, "%c", close);
  return 0;
}

char *layout_dump_classic(struct layout_cell *root) {
  if (root == nullptr || !layout_cell_has_tiled_child(root))
    return xstrdup("0000,");
  struct layout_cell *copy = layout_copy_tiled(root);
  if (copy == nullptr)
    return xstrdup("0000,");
  if (copy->type == LAYOUT_WINDOWPANE) {
    copy->xoff = 0;
    copy->yoff = 0;
  }
  struct layout_buffer lb;
  int error = layout_append_string_cell(copy, &lb);
  layout_copy_forget_panes(copy);
  layout_free_cell(copy, 0);
  if (error != 0)
    return xstrdup("0000,");
  char *out;
  xasprintf(&out, "%04hx,%s", layout_checksum(lb.text.c_str()), lb.text.c_str());
  return out;
}

// Whether a pane counts as floating for the tree being written: a zoomed window's saved tree is
// judged by the panes' saved cells.
int layout_dump_is_floating(struct window_pane *wp, int saved) {
  struct layout_cell *lc = saved ? wp->saved_layout_cell : wp->layout_cell;
  return lc != nullptr && (lc->flags & LAYOUT_CELL_FLOATING);
}

// The floating panes above this one in the window's stacking order. A zoomed floating active pane
// is written on top of all the others.
unsigned int layout_dump_zindex(struct layout_cell *lc) {
  struct window_pane *wp = lc->wp;
  struct window *w = wp->window;
  int saved = w->saved_layout_root != nullptr && lc == wp->saved_layout_cell;
  struct window_pane *zoomed = nullptr;
  if (saved && w->active != nullptr && (w->active->flags & PANE_ZOOMED) &&
      layout_dump_is_floating(w->active, 1))
    zoomed = w->active;
  if (wp == zoomed)
    return 0;
  unsigned int z = zoomed != nullptr ? 1 : 0;
  for (struct window_pane *loop : w->z_order) {
    if (loop == wp)
      break;
    if (loop != zoomed && layout_dump_is_floating(loop, saved))
      z++;
  }
  return z;
}

int layout_append_json_cell(struct layout_cell *lc, struct layout_buffer *lb) {
  char type;
  switch (lc->type) {
  case LAYOUT_LEFTRIGHT:
    type = 'h';
    break;
  case LAYOUT_TOPBOTTOM:
    type = 'v';
    break;
  case LAYOUT_WINDOWPANE:
    type = 'p';
    break;
  default:
    return -1;
  }
  layout_buffer_printf(lb, "{\"t\":\"%c\",\"w\":%u,\"h\":%u,\"x\":%d,\"y\":%d", type, lc->sx,
                       lc->sy, lc->xoff, lc->yoff);

  if (lc->type == LAYOUT_WINDOWPANE) {
    struct window_pane *wp = lc->wp;
    if (wp == nullptr)
      return -1;
    struct window *w = wp->window;
    unsigned int idx;
    if (window_pane_index(wp, &idx) != 0)
      return -1;
    if (wp == w->active)
      layout_buffer_printf(lb, ",\"a\":true");
    else {
      auto it = std::find(w->last_panes.begin(), w->last_panes.end(), wp);
      if (it != w->last_panes.end())
        layout_buffer_printf(lb, ",\"l\":%u", (unsigned int)(it - w->last_panes.begin()));
    }
    layout_buffer_printf(lb, ",\"i\":%u", idx);
    if (lc->flags & LAYOUT_CELL_FLOATING)
      layout_buffer_printf(lb, ",\"z\":%u", layout_dump_zindex(lc));
    layout_buffer_printf(lb, ",\"I\":\"%%%u\"}", wp->id);
    return 0;
  }

  if (lc->cells.empty())
    return -1;
  layout_buffer_printf(lb, ",\"c\":[");
  for (size_t i = 0; i < lc->cells.size(); i++) {
    if (i != 0)
      layout_buffer_printf(lb, ",");
    if (layout_append_json_cell(lc->cells[i], lb) != 0)
      return -1;
  }
  layout_buffer_printf(lb, "]}");
  return 0;
}

char *layout_dump_json(struct layout_cell *root) {
  if (root == nullptr)
    return nullptr;
  struct layout_buffer lb;
  if (layout_append_json_cell(root, &lb) != 0)
    return nullptr;
  char *out;
  xasprintf(&out, "{\"V\":2,\"L\":%s}", lb.text.c_str());
  return out;
}

}  // namespace

uint16_t layout_checksum(const char *layout) {
  uint16_t csum = 0;
  for (; *layout != '\0'; layout++) {
    csum = (uint16_t)((csum >> 1) + ((csum & 1) << 15));
    csum = (uint16_t)(csum + (signed char)*layout);
  }
  return csum;
}

char *layout_dump(struct window *, struct layout_cell *root, int flags) {
  if (flags & LAYOUT_DUMP_CLASSIC)
    return layout_dump_classic(root);
  return layout_dump_json(root);
}
