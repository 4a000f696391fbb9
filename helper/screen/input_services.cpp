// The stand-ins of the pane services: a pane behaves as one with no server, no modes, no clients,
// no alerts and no paste buffers would.
#include "helper/screen/input_services.h"

#include <cstdlib>

namespace {

void *no_new_data(struct window_pane *, size_t *size) {
  *size = 0;
  return nullptr;
}
void no_used_data(struct window_pane *, size_t) {}
void no_window(struct window *) {}
void no_pane(struct window_pane *) {}
int no_colour(struct window_pane *) { return -1; }
int no_theme(struct window_pane *) { return 0; }
int visible(struct window_pane *) { return 1; }
void no_name(struct window *, const char *) {}
int not_in_session(struct session *, struct window *) { return 0; }
void no_alert(struct window *, int) {}
struct paste_buffer *no_top(const char **name) {
  if (name != nullptr)
    *name = nullptr;
  return nullptr;
}
const char *no_data(struct paste_buffer *, size_t *size) {
  *size = 0;
  return nullptr;
}
void drop_paste(const char *, char *data, size_t) { free(data); }
void keep_colours(struct grid_cell *, struct window_pane *, int *) {}
int outside(struct window_pane *, struct mouse_event *, unsigned int *, unsigned int *, int) {
  return -1;
}

}  // namespace

const struct pane_services pane_services_stand_ins = {
    no_new_data, no_used_data, no_window,  no_pane,         no_theme,  no_colour,
    no_colour,   no_colour,    visible,    no_name,         not_in_session,
    no_window,   no_window,    no_alert,   no_top,          no_data,   drop_paste,
    keep_colours, outside,
};

struct pane_services pane_services = pane_services_stand_ins;
