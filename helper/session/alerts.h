// Alerts: bell, activity and silence in a window, collected per window and checked once per
// event-loop pass, outside the code that raised them. The check marks the winlinks of sessions
// not looking at the window, fires "alert-*" events and rings or tells the clients as the
// session's action options say. Everything runs on the server's one thread.
#pragma once

#include "helper/vesk.h"

void alerts_queue(struct window *w, int flags);
void alerts_check_session(struct session *s);
void alerts_reset_all(void);
// Drops the window's silence timer; the window is going away.
void alerts_window_free(struct window *w);
// Runs the deferred check at once (the loop pass would); for tests.
void alerts_run_pending(void);
