// Weak stand-ins for the services of tty_services.h. A module that defines one of these functions
// replaces the stand-in at link time.
#include "helper/tty/tty_services.h"

#include "helper/base/colour.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/screen/input_keys.h"
#include "helper/tty/tty_keys.h"

#define VESK_WEAK __attribute__((weak))

VESK_WEAK struct window_pane *server_client_get_pane(struct client *c) {
  if (c->session == nullptr || c->session->curw == nullptr)
    return nullptr;
  return c->session->curw->window->active;
}

