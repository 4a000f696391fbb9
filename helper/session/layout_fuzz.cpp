// Random splits, floating panes, window and pane resizes, spreads, kills and preset layouts on
// one window. After every step the tiled tree must hold together: the tiled
// children of a node and the borders between them fill the node, every pane cell points at its
// pane and back, and every pane has the size and place of its cell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <event2/event.h>

#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/session/layout_fuzz_world.h"
#include "helper/session/window.h"

namespace {

// Windows stay small so that each run is quick; the arithmetic is the same at any size.
constexpr unsigned int FUZZ_WINDOW_MAX = 120;
// At this count the steps that add a pane do nothing, while the others go on.
constexpr unsigned int FUZZ_PANES_MAX = 24;

// Aborting is how a broken tree is reported to the fuzzer. The count of tiled leaves is added up
// across the whole recursion for the caller to compare.
void check_cell(struct layout_cell *lc, unsigned int *tiled) {
  if (lc->type == LAYOUT_WINDOWPANE) {
    if (lc->wp == nullptr || lc->wp->layout_cell != lc || !lc->cells.empty())
      abort();
    if (layout_cell_is_tiled(lc))
      (*tiled)++;
    return;
  }
  unsigned int sum = 0, n = 0;
  int next = lc->type == LAYOUT_LEFTRIGHT ? lc->xoff : lc->yoff;
  for (struct layout_cell *child : lc->cells) {
    if (child->parent != lc)
      abort();
    // Descending comes before the tiled test, so floating leaves have their pane links checked
    // too, though they are left out of the sums.
    check_cell(child, tiled);
    if (!layout_cell_has_tiled_child(child))
      continue;
    if (lc->type == LAYOUT_LEFTRIGHT) {
      if (child->sy != lc->sy || child->xoff != next || child->yoff != lc->yoff)
        abort();
      next += (int)child->sx + 1;
      sum += child->sx;
    } else {
      if (child->sx != lc->sx || child->yoff != next || child->xoff != lc->xoff)
        abort();
      next += (int)child->sy + 1;
      sum += child->sy;
    }
    n++;
  }
  // Children 39 and 40 wide with one border fill a node of 80: 39 + 40 + 2 - 1. A node holding
  // only floating cells has nothing to add up, and n - 1 would wrap.
  if (n != 0 && sum + n - 1 != (lc->type == LAYOUT_LEFTRIGHT ? lc->sx : lc->sy))
    abort();
}

void check_fuzzed_layout(struct window *w) {
  unsigned int tiled = 0;
  if (w->layout_root != nullptr) {
    if (w->layout_root->parent != nullptr)
      abort();
    check_cell(w->layout_root, &tiled);
  }
  // The tree and the window's own pane list must agree, which catches a tiled pane that lost its
  // leaf or a leaf left behind.
  if (tiled != window_count_panes(w, 0))
    abort();
  // Floating panes are compared as well, so each step has to bring the panes in line with their
  // cells before it ends.
  for (struct window_pane *wp : w->panes) {
    struct layout_cell *lc = wp->layout_cell;
    if (lc == nullptr || lc->wp != wp || wp->sx != lc->sx || wp->sy != lc->sy ||
        wp->xoff != lc->xoff || wp->yoff != lc->yoff)
      abort();
  }
  if (w->z_order.size() != w->panes.size())
    abort();
}

// The list must not be empty, or the remainder divides by zero; kill_pane keeps the last pane for
// this reason.
struct window_pane *pick(struct window *w, uint8_t b) {
  return w->panes[b % w->panes.size()];
}

void kill_pane(struct window *w, struct window_pane *wp) {
  if (w->panes.size() < 2)
    return;
  // The cell leaves the tree while the pane is still in the window; wp is not used after the
  // removal.
  layout_close_pane(wp);
  window_remove_pane(w, wp);
}

}  // namespace

// Two bytes give the window size, then each step takes three: operation, pane and parameter.
// Leftover bytes are ignored, so an input of 7 bytes runs one step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  layout_fuzz_world_init();
  if (size < 2)
    return 0;

  struct window *w = window_create(1 + data[0] % FUZZ_WINDOW_MAX, 1 + data[1] % FUZZ_WINDOW_MAX,
                                   0, 0);
  window_add_ref(w, "fuzz");
  struct window_pane *first = window_add_pane(w, nullptr, 0, 0);
  layout_init(w, first);
  w->active = first;

  for (size_t i = 2; i + 3 <= size; i += 3) {
    uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    struct window_pane *wp = pick(w, a);
    // Cases 0 and 1 are both splits; the direction comes from the raw byte, so 9 lands in case 0
    // yet splits left to right.
    switch (op % 9) {
    case 0:
    case 1: {
      if (w->panes.size() >= FUZZ_PANES_MAX || window_pane_is_floating(wp))
        break;
      // For b = 43 the low two bits ask for a full-size split before the pane, bit 2 is clear, and
      // 43 >> 3 asks for size 5.
      int flags = ((b & 1) ? SPAWN_BEFORE : 0) | ((b & 2) ? SPAWN_FULLSIZE : 0);
      int want = (b & 4) ? -1 : (int)(b >> 3);
      struct layout_cell *lc =
          layout_split_pane(wp, (op & 1) ? LAYOUT_LEFTRIGHT : LAYOUT_TOPBOTTOM, want, flags);
      if (lc == nullptr)
        break;
      // The order matters: the cell needs its pane, and offsets must be settled before panes take
      // their places from the cells.
      struct window_pane *nwp = window_add_pane(w, wp, 0, flags);
      layout_assign_pane(lc, nwp, 0);
      layout_fix_offsets(w);
      layout_fix_panes(w, nullptr);
      break;
    }
    case 2: {
      if (w->panes.size() >= FUZZ_PANES_MAX)
        break;
      char *cause = nullptr;
      // A floating split is asked for only when the picked pane floats. b % 7 runs through border
      // choices 0 to 6, the last being the one without a border.
      int flags = SPAWN_FLOATING | ((b & 1) && window_pane_is_floating(wp) ? SPAWN_FLOATSPLIT : 0) |
                  ((b & 2) ? SPAWN_HORIZONTAL : 0);
      struct layout_cell *lc = layout_get_floating_cell(nullptr, nullptr, b % 7, w, wp, flags,
                                                        &cause);
      free(cause);
      if (lc == nullptr)
        break;
      struct window_pane *nwp = window_add_pane(w, wp, 0, SPAWN_FLOATING);
      layout_assign_pane(lc, nwp, 0);
      break;
    }
    case 3:
      layout_resize(w, 1 + a % FUZZ_WINDOW_MAX, 1 + b % FUZZ_WINDOW_MAX);
      break;
    case 4:
      kill_pane(w, wp);
      break;
    case 5:
      // The change runs from -64 to 63, often more than the pane or its neighbours can give.
      if (!window_pane_is_floating(wp))
        layout_resize_pane(wp, (b & 1) ? LAYOUT_LEFTRIGHT : LAYOUT_TOPBOTTOM,
                           (int)(b >> 1) - 64, b & 0x80);
      break;
    case 6:
      if (!window_pane_is_floating(wp))
        layout_spread_out(wp);
      break;
    case 7:
      // Sizes from 0 to 127 include ones that no pane in the window could have.
      if (!window_pane_is_floating(wp))
        layout_resize_pane_to(wp, (b & 1) ? LAYOUT_LEFTRIGHT : LAYOUT_TOPBOTTOM, b >> 1);
      break;
    case 8:
      layout_set_select(w, b % 7);
      break;
    }
    // Refused steps are checked too, since a refusal must also leave the tree whole.
    check_fuzzed_layout(w);
  }

  // The reference is dropped before the loop runs, so that frees it defers are handled in that
  // same pass.
  window_remove_ref(w, "fuzz");
  // Work deferred to the next loop pass (alerts, frees) is done before the next input.
  event_base_loop(osdep_event_base(), EVLOOP_NONBLOCK);
  return 0;
}
