// A pane's size: the change of its screen and mode, the event that tells of it, and the queue of
// size changes that the pty is told of when the server loop next goes over the panes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <vector>

#include "helper/base/log.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/records_services.h"
#include "helper/session/window.h"

// Largest pixel value a pty window size field holds.
#define PANE_PIXEL_MAXIMUM 65535

void window_pane_resize(struct window_pane *wp, unsigned int sx, unsigned int sy) {
  if (sx == wp->sx && sy == wp->sy)
    return;
  screen_write_stop_sync(wp);

  struct window_pane_resize r = {sx, sy, wp->sx, wp->sy};
  wp->resize_queue.push_back(r);
  unsigned int osx = wp->sx, osy = wp->sy;
  wp->sx = sx;
  wp->sy = sy;
  log_debug("%s: %%%u resize %ux%u", __func__, wp->id, sx, sy);

  screen_resize(&wp->base, sx, sy, wp->base.saved_grid == nullptr);
  if (!wp->modes.empty()) {
    struct window_mode_entry *wme = wp->modes.front();
    if (wme->mode->resize != nullptr)
      wme->mode->resize(wme, sx, sy);
  }

  struct event_payload *ep = records_pane_payload(wp);
  records_services.payload_window(ep, "window", wp->window);
  records_services.payload_uint(ep, "width", sx);
  records_services.payload_uint(ep, "height", sy);
  records_services.payload_uint(ep, "old_width", osx);
  records_services.payload_uint(ep, "old_height", osy);
  records_services.fire_event("pane-resized", ep);
}

static unsigned short window_pane_pixels(unsigned int cells, unsigned int cell) {
  unsigned long long v = (unsigned long long)cells * cell;
  return (unsigned short)(v > PANE_PIXEL_MAXIMUM ? PANE_PIXEL_MAXIMUM : v);
}

void window_pane_send_resize(struct window_pane *wp, unsigned int sx, unsigned int sy) {
  if (wp->fd == -1)
    return;
  log_debug("%s: %%%u resize to %u,%u", __func__, wp->id, sx, sy);

  struct window *w = wp->window;
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_col = (unsigned short)std::min(sx, (unsigned int)WINDOW_MAXIMUM);
  ws.ws_row = (unsigned short)std::min(sy, (unsigned int)WINDOW_MAXIMUM);
  ws.ws_xpixel = window_pane_pixels(ws.ws_col, w->xpixel);
  ws.ws_ypixel = window_pane_pixels(ws.ws_row, w->ypixel);
  // A pty that refuses a size (its program gone, the other side closed) is no reason to end
  // the server: the program only misses the change.
  if (ioctl(wp->fd, TIOCSWINSZ, &ws) == -1)
    log_debug("%s: %%%u ioctl failed: %s", __func__, wp->id, strerror(errno));
}

void window_pane_clear_resizes(struct window_pane *wp, struct window_pane_resize *keep) {
  std::vector<struct window_pane_resize> kept;
  if (keep != nullptr)
    kept.push_back(*keep);
  wp->resize_queue.swap(kept);
}
