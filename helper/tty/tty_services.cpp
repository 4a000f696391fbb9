// The table of tty_services.h, with its stand-ins: a client without a pane.
#include "helper/tty/tty_services.h"

namespace {

struct window_pane *no_pane(struct client *) { return nullptr; }

}  // namespace

const struct tty_services tty_services_stand_ins = {no_pane};

struct tty_services tty_services = tty_services_stand_ins;
