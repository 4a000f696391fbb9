// The table of tty_services.h, with its stand-ins: a client without a pane.
#include "helper/tty/tty_services.h"

namespace {

struct window_pane *tty_stand_in_no_pane(struct client *) { return nullptr; }

}  // namespace

const struct tty_services tty_services_stand_ins = {tty_stand_in_no_pane};

struct tty_services tty_services = tty_services_stand_ins;
