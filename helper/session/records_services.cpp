// The table of records_services.h; the server's floor fills every entry as the program loads.
#include "helper/session/records_services.h"

struct records_services records_services;
