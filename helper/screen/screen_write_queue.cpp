// The screen writer's queues: made for a screen's size and freed with it (screen_write_queue.h).
#include "helper/screen/screen_write_queue.h"

#include <cstdlib>

// Spare collect items: an item is in exactly one place, a context, a line's list or here, and is
// never freed while the process runs.
struct screen_write_citem_list screen_write_citem_freelist =
    TAILQ_HEAD_INITIALIZER(screen_write_citem_freelist);

void screen_write_make_list(struct screen *s) {
  unsigned int sy = screen_size_y(s);
  // The queues and the table of their addresses in one allocation.
  s->write_list = static_cast<struct screen_write_cline *>(
      xcalloc(1, sy * sizeof *s->write_list + 2 * sy * sizeof *s->write_rows));
  struct screen_write_cline **ring = screen_write_ring(s);
  for (unsigned int y = 0; y < sy; y++) {
    TAILQ_INIT(&s->write_list[y].items);
    ring[y] = ring[y + sy] = &s->write_list[y];
  }
  s->write_rows = ring;
}

void screen_write_free_list(struct screen *s) {
  for (unsigned int y = 0; y < screen_size_y(s); y++) {
    screen_write_discard_line(&s->write_list[y]);
    free(s->write_list[y].data);
  }
  free(s->write_list);
  s->write_list = nullptr;
  s->write_rows = nullptr;
}
