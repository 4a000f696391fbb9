// The table of tty_services.h, with its stand-ins: no clients, and none of them with a pane.
#include "helper/tty/tty_services.h"

#include <cstdlib>
#include <sys/queue.h>

#include "helper/tty/client_record.h"

namespace {

// Null is a valid answer here: it says that the client has no current pane.
struct window_pane *tty_stand_in_no_pane(struct client *) { return nullptr; }
struct clients *tty_stand_in_no_clients(void) {
  // One static empty head is handed out at each call, since an empty tail queue holds a pointer to
  // itself and could not be returned by value.
  static struct clients none = TAILQ_HEAD_INITIALIZER(none);
  return &none;
}
void tty_stand_in_no_client(struct client *) {}
unsigned int tty_stand_in_no_lines(struct client *) { return 0; }
int tty_stand_in_drop_key(struct client *, struct key_event *) { return 0; }
void tty_stand_in_no_event(const char *, struct client *) {}
void tty_stand_in_no_window(struct window *) {}
// The callee takes over data, so even a paste that goes nowhere has to be freed here or it would
// leak.
void tty_stand_in_drop_paste(const char *, char *data, size_t) { free(data); }
void tty_stand_in_no_session(struct session *) {}

}  // namespace

const struct tty_services tty_services_stand_ins = {
    .client_pane = tty_stand_in_no_pane,
    .client_list = tty_stand_in_no_clients,
    .client_gone = tty_stand_in_no_client,
    .redraw_client_whole = tty_stand_in_no_client,
    .status_lines = tty_stand_in_no_lines,
    .client_key = tty_stand_in_drop_key,
    .fire_client_event = tty_stand_in_no_event,
    .window_focus_changed = tty_stand_in_no_window,
    .paste_push = tty_stand_in_drop_paste,
    .client_theme_colours = tty_stand_in_no_client,
    .session_retheme = tty_stand_in_no_session,
};

// A writable copy: entries replaced in it leave the const table as it was, to be assigned back
// later.
struct tty_services tty_services = tty_services_stand_ins;
