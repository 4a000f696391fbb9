// The table of command_services.h; the server's floor fills every entry as the program loads.
#include "helper/cmd/command_services.h"

struct command_services command_services;
