// The client that used each window last (the window's latest).
#pragma once

#include "helper/tty/client_record.h"

// The client becomes the one that most recently used its current window.
void server_client_update_latest(struct client *c);
// Windows the lost client used last pass to the other client showing them that was active
// most recently. 1 if any window had the client as its latest.
int server_client_forget_latest(struct client *c);
