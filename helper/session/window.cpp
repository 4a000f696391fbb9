#include "helper/session/window.h"

#include "helper/base/log.h"

// References keep a window or pane record readable by whoever still holds it (an event payload
// being fired while the object is destroyed); freeing the last one belongs to the windows module.
void window_add_ref(struct window *w, const char *from) {
  w->references++;
  log_debug("%s: @%u %s, now %d", __func__, w->id, from, w->references);
}

void window_remove_ref(struct window *w, const char *from) {
  w->references--;
  log_debug("%s: @%u %s, now %d", __func__, w->id, from, w->references);
}

void window_pane_add_ref(struct window_pane *wp, const char *from) {
  wp->references++;
  log_debug("%s: %%%u %s, now %d", __func__, wp->id, from, wp->references);
}

void window_pane_remove_ref(struct window_pane *wp, const char *from) {
  wp->references--;
  log_debug("%s: %%%u %s, now %d", __func__, wp->id, from, wp->references);
}
