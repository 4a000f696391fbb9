// Every client the server holds (the record is in tty/client_record.h): the list, the references
// that keep a lost client's record until the last holder lets it go, and the small questions
// other parts of the server ask about one. The rest of a client's life is in server_client.h.
#pragma once

#include <sys/queue.h>

#include "helper/ipc/proc.h"
#include "helper/tty/client_record.h"
#include "helper/vesk.h"

// Every client, in creation order.
extern struct clients clients;

int server_client_how_many(void);
// A lost client is held here until its last reference goes; then its record is freed.
void server_client_keep_lost(struct client *c);
// The queues of lost clients that are still held run with the others; a lost client whose record
// is about to be freed keeps the server for one more pass.
unsigned int server_client_run_lost_queues(void);
int server_client_lost_pending(void);
void server_client_unref(struct client *c);
const char *server_client_get_cwd(struct client *c, struct session *s);
void server_client_detach(struct client *c, enum msgtype msgtype);
// Whether the client's process belongs to another user than the server's (or to an unknown one).
int server_client_other_user(struct client *c);
// The pane a client's keys and cursor go to: the active pane of its current window.
struct window_pane *server_client_get_pane(struct client *c);
