// The client process (every run of kavro-vesk starts as one); the client flag word it sends is in
// base/client_flags.h.
#pragma once

#include <cstdint>

#include "helper/base/client_flags.h"
#include "helper/vesk.h"

int client_main(struct event_base *base, int argc, char **argv, uint64_t flags, int feat);
