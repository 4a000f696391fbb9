// The server: its start from a client, the accept path, signals, the end-of-pass check of the loop
// and the message log. The socket file itself is in server_socket.h.
#pragma once

#include <sys/queue.h>
#include <sys/time.h>
#include <sys/types.h>

#include "helper/ipc/proc.h"
#include "helper/ipc/server_socket.h"
#include "helper/vesk.h"

struct message_entry {
  char *msg;
  unsigned int msg_num;
  struct timeval msg_time;
  TAILQ_ENTRY(message_entry) entry;
};
TAILQ_HEAD(message_list, message_entry);

extern struct proc *server_proc;
extern int server_fd;
extern uint64_t server_start_flags;
extern struct message_list message_log;

int server_start(struct proc *client, uint64_t flags, struct event_base *base, int lockfd,
                 char *lockfile);
void server_add_accept(int timeout);
void server_add_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A child's new state, collected by the SIGCHLD handler (server_child.cpp).
void server_child_status(pid_t pid, int status);
