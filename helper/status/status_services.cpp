// The table of status_services.h; the server's floor fills every entry as the program loads.
#include "helper/status/status_services.h"

struct status_services status_services;
