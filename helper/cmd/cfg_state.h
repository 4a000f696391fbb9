// What loading the configuration (cfg.h) leaves for the rest of the server: whether it has
// finished, the client it was loaded for, and the errors found, kept as causes until a client or
// an attached session can be shown them.
#pragma once

#include <vector>

struct client;

extern int cfg_finished;
extern struct client *cfg_client;

// Never destroyed, so that causes still kept at exit stay reachable.
extern std::vector<char *> &cfg_causes;

void cfg_add_cause(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The causes kept so far (shown nowhere yet), for the server's log and tests.
unsigned int cfg_cause_count(void);
// Forgets every cause kept, once shown.
void cfg_clear_causes(void);
