// The client process: every run of kavro-vesk starts as one.
#pragma once

#include <cstdint>

#include "helper/vesk.h"

// Client flags that `main` sets (the 64-bit client flags word).
#define CLIENT_LOGIN 0x2ULL
#define CLIENT_NOSTARTSERVER 0x1000ULL
#define CLIENT_CONTROL 0x2000ULL
#define CLIENT_CONTROLCONTROL 0x4000ULL
#define CLIENT_UTF8 0x10000ULL
#define CLIENT_DEFAULTSOCKET 0x8000000ULL
#define CLIENT_NOFORK 0x40000000ULL

int client_main(struct event_base *base, int argc, char **argv, uint64_t flags, int feat);
