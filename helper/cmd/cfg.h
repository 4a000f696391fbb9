// Configuration loading at server start. The files are not read yet: the server counts its
// configuration as loaded at once, and the first identified client is not held.
#pragma once

#include "helper/vesk.h"

extern int cfg_finished;
extern struct client *cfg_client;

void start_cfg(void);
void cfg_add_cause(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
