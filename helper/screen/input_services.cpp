// The stand-ins of the pane services: a pane behaves as one with no server, no modes, no clients,
// no alerts and no paste buffers would.
#include "helper/screen/input_services.h"

#include <cstdlib>

namespace {

// A size of 0 tells the parser that nothing is unread, so it does not go on to the null pointer.
void *stand_in_no_new_data(struct window_pane *, size_t *size) {
  *size = 0;
  return nullptr;
}
void stand_in_no_used_data(struct window_pane *, size_t) {}
void stand_in_no_window(struct window *) {}
void stand_in_no_pane(struct window_pane *) {}
int stand_in_no_colour(struct window_pane *) { return -1; }
int stand_in_no_theme(struct window_pane *) { return 0; }
int stand_in_visible(struct window_pane *) { return 1; }
void stand_in_no_name(struct window *, const char *) {}
int stand_in_not_in_session(struct session *, struct window *) { return 0; }
void stand_in_no_alert(struct window *, int) {}
// The name is optional for the caller; when asked for, it is cleared so that no stale pointer is
// read.
struct paste_buffer *stand_in_no_top(const char **name) {
  if (name != nullptr)
    *name = nullptr;
  return nullptr;
}
const char *stand_in_no_data(struct paste_buffer *, size_t *size) {
  *size = 0;
  return nullptr;
}
// This entry takes ownership of the data, so dropping the paste means freeing it, or each copy
// would leak.
void stand_in_drop_paste(const char *, char *data, size_t) { free(data); }
void stand_in_keep_colours(struct grid_cell *, struct window_pane *, int *) {}
// Returns -1 and leaves both coordinates unwritten.
int stand_in_outside(struct window_pane *, struct mouse_event *, unsigned int *, unsigned int *,
                     int) {
  return -1;
}

}  // namespace

// Entries follow the order of the struct's fields, as C++ designated initializers require. Each is
// set, so callers need no null check.
const struct pane_services pane_services_stand_ins = {
    .pane_new_data = stand_in_no_new_data,
    .pane_mark_data_used = stand_in_no_used_data,
    .window_note_activity = stand_in_no_window,
    .pane_leave_modes = stand_in_no_pane,
    .pane_theme = stand_in_no_theme,
    .pane_fg = stand_in_no_colour,
    .pane_bg = stand_in_no_colour,
    .pane_control_client_fg = stand_in_no_colour,
    .pane_visible = stand_in_visible,
    .window_rename = stand_in_no_name,
    .session_holds_window = stand_in_not_in_session,
    .redraw_borders = stand_in_no_window,
    .redraw_window_status = stand_in_no_window,
    .queue_alert = stand_in_no_alert,
    .paste_top = stand_in_no_top,
    .paste_data = stand_in_no_data,
    .paste_push = stand_in_drop_paste,
    .pane_default_colours = stand_in_keep_colours,
    .mouse_position = stand_in_outside,
};

// A copy, so replacing entries here leaves the constant table intact to go back to.
struct pane_services pane_services = pane_services_stand_ins;
