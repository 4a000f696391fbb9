/*
 * Holds the one mode table, null until load-time initialisers fill it.
 */
#include "helper/session/mode_services.h"

struct mode_services mode_services;
