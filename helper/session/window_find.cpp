// Finding panes of a window by number, by direction from another pane and by position words, as
// targets name them. A scrollbar with columns of its own counts as part of its pane.
#include <strings.h>

#include "helper/format/options.h"
#include "helper/session/window.h"

#define WINDOW_PANE_STATUS_TOP 1
#define WINDOW_PANE_STATUS_BOTTOM 2

// With pane-base-index 1 and three panes, numbers 1 to 3 give panes[0] to panes[2], and 0 and 4
// give nullptr. The test against base comes first because the unsigned subtraction would wrap.
struct window_pane *window_pane_at_index(struct window *w, unsigned int idx) {
  unsigned int base = (unsigned int)options_get_number(w->options, "pane-base-index");
  if (idx < base || idx - base >= w->panes.size())
    return nullptr;
  return w->panes[idx - base];
}

// A pane that is not in the list yields 0, the same as the first pane, so stepping by number then
// starts from there.
static size_t window_pane_position(struct window *w, struct window_pane *wp) {
  for (size_t i = 0; i < w->panes.size(); i++) {
    if (w->panes[i] == wp)
      return i;
  }
  return 0;
}

struct window_pane *window_pane_next_by_number(struct window *w, struct window_pane *wp,
                                               unsigned int n) {
  if (w->panes.empty())
    return nullptr;
  size_t size = w->panes.size();
  size_t at = window_pane_position(w, wp);
  // n is reduced before the sum, so a large count cannot overflow it. With 4 panes, from position
  // 3 by 6: 6 % 4 is 2, and (3 + 2) % 4 gives position 1.
  return w->panes[(at + n % size) % size];
}

struct window_pane *window_pane_previous_by_number(struct window *w, struct window_pane *wp,
                                                   unsigned int n) {
  if (w->panes.empty())
    return nullptr;
  size_t size = w->panes.size();
  size_t at = window_pane_position(w, wp);
  // size is added before the subtraction to keep the unsigned value from going below zero. With 4
  // panes, from position 1 by 6: (1 + 4 - 2) % 4 gives position 3.
  return w->panes[(at + size - n % size) % size];
}

// The columns a pane's scrollbar takes beside it.
static int window_pane_reserve(struct window_pane *wp) { return window_pane_scrollbar_reserve(wp); }

// Whether [start, end] and [lo, hi] share a position.
static int window_span_overlaps(int start, int end, int lo, int hi) {
  return start <= hi && end >= lo;
}

// Of the candidates, the most recently active; the first listed on a tie.
static struct window_pane *window_pane_choose_best(std::vector<struct window_pane *> &list) {
  struct window_pane *best = nullptr;
  for (struct window_pane *wp : list) {
    // A strict comparison keeps the earlier pane on a tie. The larger active_point belongs to the
    // pane window_set_active_pane switched to later.
    if (best == nullptr || wp->active_point > best->active_point)
      best = wp;
  }
  return best;
}

struct window_pane *window_pane_find_up(struct window_pane *wp) {
  if (wp == nullptr)
    return nullptr;
  struct window *w = wp->window;
  int status = window_get_pane_status(w);
  // edge is the row at which a neighbour above must end, border included: a pane at row 0 with 11
  // lines ends at 0 + 11 + 1 = 12 and so lies above a pane at yoff 12.
  int edge = wp->yoff;
  // A pane at the top wraps to the panes at the bottom. In a window of 24 lines without status
  // lines, a bottom pane at row 12 with 12 lines gives 25, which is sy + 1. With status lines at
  // the bottom that pane is one line shorter, so the sum is 24.
  if (status == WINDOW_PANE_STATUS_BOTTOM && edge == 0)
    edge = (int)w->sy;
  else if ((status == WINDOW_PANE_STATUS_TOP && edge == 1) || (status == 0 && edge == 0))
    edge = (int)w->sy + 1;
  int left = window_pane_outer_left(wp);
  int right = left + (int)wp->sx + window_pane_reserve(wp);
  std::vector<struct window_pane *> list;
  for (struct window_pane *next : w->panes) {
    if (next == wp || next->yoff + (int)next->sy + 1 != edge)
      continue;
    int nl = window_pane_outer_left(next);
    if (window_span_overlaps(nl, nl + (int)next->sx + window_pane_reserve(next) - 1, left, right))
      list.push_back(next);
  }
  return window_pane_choose_best(list);
}

struct window_pane *window_pane_find_down(struct window_pane *wp) {
  if (wp == nullptr)
    return nullptr;
  struct window *w = wp->window;
  int status = window_get_pane_status(w);
  int edge = wp->yoff + (int)wp->sy + 1;
  // Past the limit the search wraps to the first row that panes start on, 0, or 1 when status
  // lines are at the top. In a window of 24 lines, a pane at row 12 with 12 lines gives edge 25
  // and wraps; one at row 0 with 11 lines gives 12 and does not.
  int limit = status == WINDOW_PANE_STATUS_BOTTOM ? (int)w->sy - 1 : (int)w->sy;
  if (edge >= limit)
    edge = status == WINDOW_PANE_STATUS_TOP ? 1 : 0;
  int left = wp->xoff, right = wp->xoff + (int)wp->sx;
  std::vector<struct window_pane *> list;
  for (struct window_pane *next : w->panes) {
    if (next == wp || next->yoff != edge)
      continue;
    int nl = window_pane_outer_left(next);
    if (window_span_overlaps(nl, nl + (int)next->sx + window_pane_reserve(next) - 1, left, right))
      list.push_back(next);
  }
  return window_pane_choose_best(list);
}

struct window_pane *window_pane_find_left(struct window_pane *wp) {
  if (wp == nullptr)
    return nullptr;
  struct window *w = wp->window;
  int edge = window_pane_outer_left(wp);
  // A pane at the left edge wraps to the right. In a window 80 wide, a pane at column 41 with 39
  // columns gives 41 + 39 + 1 = 81, which is sx + 1.
  if (edge == 0)
    edge = (int)w->sx + 1;
  int top = wp->yoff, bottom = wp->yoff + (int)wp->sy;
  std::vector<struct window_pane *> list;
  for (struct window_pane *next : w->panes) {
    int nl = window_pane_outer_left(next);
    if (next == wp || nl + (int)next->sx + window_pane_reserve(next) + 1 != edge)
      continue;
    if (window_span_overlaps(next->yoff, next->yoff + (int)next->sy - 1, top, bottom))
      list.push_back(next);
  }
  return window_pane_choose_best(list);
}

struct window_pane *window_pane_find_right(struct window_pane *wp) {
  if (wp == nullptr)
    return nullptr;
  struct window *w = wp->window;
  // The next pane starts after this one's columns, its scrollbar and one border column: 0 + 40 + 1
  // = 41 without a scrollbar. From the pane at 41 with 39 columns the sum is 81, beyond a width of
  // 80, so the search wraps to column 0.
  int edge = window_pane_outer_left(wp) + (int)wp->sx + window_pane_reserve(wp) + 1;
  if (edge >= (int)w->sx)
    edge = 0;
  int top = wp->yoff, bottom = wp->yoff + (int)wp->sy;
  std::vector<struct window_pane *> list;
  for (struct window_pane *next : w->panes) {
    if (next == wp || window_pane_outer_left(next) != edge)
      continue;
    if (window_span_overlaps(next->yoff, next->yoff + (int)next->sy - 1, top, bottom))
      list.push_back(next);
  }
  return window_pane_choose_best(list);
}

// Turns the word, in upper or lower case, into a position and asks which pane is there. An unknown
// word gives nullptr, and so can a known one, for instance when a modal pane does not cover the
// position.
struct window_pane *window_find_string(struct window *w, const char *s) {
  int status = window_get_pane_status(w);
  int top = status == WINDOW_PANE_STATUS_TOP ? 1 : 0;
  // The last row belongs to the status lines when they are at the bottom, so the row above it is
  // used: in 80 by 24, "bottom-right" is then 79, 22.
  int bottom = status == WINDOW_PANE_STATUS_BOTTOM ? (int)w->sy - 2 : (int)w->sy - 1;
  // Words that name one side keep the middle of the other axis: "top" in 80 by 24 looks at column
  // 40.
  int x = (int)w->sx / 2, y = (int)w->sy / 2;
  if (strcasecmp(s, "top") == 0)
    y = top;
  else if (strcasecmp(s, "bottom") == 0)
    y = bottom;
  else if (strcasecmp(s, "left") == 0)
    x = 0;
  else if (strcasecmp(s, "right") == 0)
    x = (int)w->sx - 1;
  else if (strcasecmp(s, "top-left") == 0)
    x = 0, y = top;
  else if (strcasecmp(s, "top-right") == 0)
    x = (int)w->sx - 1, y = top;
  else if (strcasecmp(s, "bottom-left") == 0)
    x = 0, y = bottom;
  else if (strcasecmp(s, "bottom-right") == 0)
    x = (int)w->sx - 1, y = bottom;
  else
    return nullptr;
  return window_get_active_at(w, x, y);
}
