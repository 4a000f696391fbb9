// Wait channels and event waits: the server lets waiting items go when their client is lost and
// when it shuts down.
#pragma once

#include "helper/vesk.h"

// Continues every waiting item of the client and drops channels left empty.
void cmd_wait_for_client_lost(struct client *c);
// Continues every waiting item and removes every channel.
void cmd_wait_for_flush(void);

// The wait-for command's entry, listed in the command table with the others.
struct cmd_entry;
extern const struct cmd_entry cmd_wait_for_entry;
