// Window sizes: the size of every window decided from the clients that show it under the window
// option window-size ("largest", "smallest", "manual", "latest"), applying a size to a window
// and its layout, and the size of a new window.
#pragma once

#include "helper/vesk.h"

enum window_size_type {
  WINDOW_SIZE_LARGEST,
  WINDOW_SIZE_SMALLEST,
  WINDOW_SIZE_MANUAL,
  WINDOW_SIZE_LATEST,
};

typedef int (*skip_client_cb)(struct client *, int, int, struct session *, struct window *);

void recalculate_sizes(void);
void recalculate_sizes_now(int now);
void recalculate_size(struct window *w, int now);
void default_window_size(struct client *c, struct session *s, struct window *w, unsigned int *sx,
                         unsigned int *sy, unsigned int *xpixel, unsigned int *ypixel, int type);
int clients_calculate_size(int type, int current, struct client *c, struct session *s,
                           struct window *w, skip_client_cb skip_client, unsigned int *sx,
                           unsigned int *sy, unsigned int *xpixel, unsigned int *ypixel);
void resize_window(struct window *w, unsigned int sx, unsigned int sy, int xpixel, int ypixel);
