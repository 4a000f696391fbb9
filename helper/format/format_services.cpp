// The table of format_services.h; the server's floor fills every entry as the program loads.
#include "helper/format/format_services.h"

struct format_services format_services;
