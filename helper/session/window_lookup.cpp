// Small questions about a window's panes that the layout, the borders, the scrollbars and the
// zoom ask: whether a pane is in it, a pane's index and place among the last used, the row of
// pane border status and the mode a pane shows.
#include <algorithm>

#include "helper/format/options.h"
#include "helper/session/mode_services.h"
#include "helper/session/window.h"

int window_has_pane(struct window *w, struct window_pane *wp) {
  return std::find(w->panes.begin(), w->panes.end(), wp) != w->panes.end();
}

void window_pane_stack_push(std::vector<struct window_pane *> &stack, struct window_pane *wp) {
  if (wp == nullptr)
    return;
  window_pane_stack_remove(stack, wp);
  stack.insert(stack.begin(), wp);
  wp->flags |= PANE_VISITED;
}

// Searched whatever the pane's flag says: the flag is one for all windows, so a removal from
// another window's stack (a pane swapped between windows) clears it while this stack still holds
// the pane, which would stay there after the pane is freed.
void window_pane_stack_remove(std::vector<struct window_pane *> &stack, struct window_pane *wp) {
  if (wp == nullptr)
    return;
  auto it = std::find(stack.begin(), stack.end(), wp);
  if (it != stack.end())
    stack.erase(it);
  wp->flags &= ~PANE_VISITED;
}

int window_pane_index(struct window_pane *wp, unsigned int *i) {
  struct window *w = wp->window;
  unsigned int n = 0;
  for (struct window_pane *loop : w->panes) {
    if (loop == wp) {
      *i = n + (unsigned int)options_get_number(w->options, "pane-base-index");
      return 0;
    }
    n++;
  }
  return -1;
}

int window_pane_last_index(struct window_pane *wp, unsigned int *i) {
  auto &stack = wp->window->last_panes;
  for (size_t n = 0; n < stack.size(); n++) {
    if (stack[n] == wp) {
      *i = (unsigned int)n;
      return 0;
    }
  }
  return -1;
}

int window_get_pane_status(struct window *w) {
  int status = (int)options_get_number(w->options, "pane-border-status");
  // "top-floating" and "bottom-floating" only concern floating panes.
  return status > 2 ? 0 : status;
}

int window_pane_mode(struct window_pane *wp) {
  if (wp->modes.empty())
    return 0;
  const struct window_mode *mode = wp->modes.front()->mode;
  if (mode == mode_services.copy_mode_table)
    return 1;
  if (mode == mode_services.view_mode_table)
    return 2;
  return 0;
}
