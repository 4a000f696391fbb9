// A process of the helper (the client or the server) with its event loop, its signals turned into
// loop events, and its peers: one framed message channel per connected socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/queue.h>
#include <sys/types.h>

#include "helper/ipc/imsg.h"

// The protocol version, carried in the peer-id field of every message and compared on its low 8
// bits.
#define PROTOCOL_VERSION 8

// The peer is bad: nothing more is read, and it is reported lost once its queue is empty.
#define PEER_BAD 0x1

enum msgtype : int {
  MSG_VERSION = 12,

  MSG_IDENTIFY_FLAGS = 100,
  MSG_IDENTIFY_TERM,
  MSG_IDENTIFY_TTYNAME,
  MSG_IDENTIFY_OLDCWD,  // unused
  MSG_IDENTIFY_STDIN,
  MSG_IDENTIFY_ENVIRON,
  MSG_IDENTIFY_DONE,
  MSG_IDENTIFY_CLIENTPID,
  MSG_IDENTIFY_CWD,
  MSG_IDENTIFY_FEATURES,
  MSG_IDENTIFY_STDOUT,
  MSG_IDENTIFY_LONGFLAGS,
  MSG_IDENTIFY_TERMINFO,

  MSG_COMMAND = 200,
  MSG_DETACH,
  MSG_DETACHKILL,
  MSG_EXIT,
  MSG_EXITED,
  MSG_EXITING,
  MSG_LOCK,
  MSG_READY,
  MSG_RESIZE,
  MSG_SHELL,
  MSG_SHUTDOWN,
  MSG_OLDSTDERR,  // unused
  MSG_OLDSTDIN,   // unused
  MSG_OLDSTDOUT,  // unused
  MSG_SUSPEND,
  MSG_UNLOCK,
  MSG_WAKEUP,
  MSG_EXEC,
  MSG_FLAGS,

  MSG_READ_OPEN = 300,
  MSG_READ,
  MSG_READ_DONE,
  MSG_WRITE_OPEN,
  MSG_WRITE,
  MSG_WRITE_READY,
  MSG_WRITE_CLOSE,
  MSG_READ_CANCEL,
  MSG_WRITE_DONE,
};

// The MSG_COMMAND payload header: the argument count, then the packed arguments.
struct msg_command {
  int argc;
};

// The MSG_READ_OPEN, MSG_READ, ... payload headers.
struct msg_read_open {
  int stream;
  int fd;
};  // followed by the path
struct msg_read_data {
  int stream;
};
struct msg_read_done {
  int stream;
  int error;
};
struct msg_read_cancel {
  int stream;
};
struct msg_write_open {
  int stream;
  int fd;
  int flags;
};  // followed by the path
struct msg_write_data {
  int stream;
};
struct msg_write_ready {
  int stream;
  int error;
};
struct msg_write_close {
  int stream;
};

struct peer;
typedef void (*peer_dispatch_cb)(struct imsg *imsg, void *arg);

struct proc {
  const char *name;
  int exit;
  void (*signalcb)(int);
  struct event ev_sigint;
  struct event ev_sighup;
  struct event ev_sigchld;
  struct event ev_sigcont;
  struct event ev_sigterm;
  struct event ev_sigusr1;
  struct event ev_sigusr2;
  struct event ev_sigwinch;
  TAILQ_HEAD(, peer) peers;
};

struct peer {
  struct proc *parent;
  struct imsgbuf ibuf;
  struct event event;
  uid_t uid;
  gid_t gid;
  int flags;
  peer_dispatch_cb dispatchcb;
  void *arg;
  TAILQ_ENTRY(peer) entry;
};

// The event base every helper process runs on (made by `main`, reinitialised in the server).
extern struct event_base *proc_event_base;

struct proc *proc_start(const char *name);
void proc_loop(struct proc *tp, int (*loopcb)(void));
void proc_exit(struct proc *tp);
void proc_set_signals(struct proc *tp, void (*signalcb)(int));
void proc_clear_signals(struct proc *tp, int defaults);
struct peer *proc_add_peer(struct proc *tp, int fd, peer_dispatch_cb dispatchcb, void *arg);
void proc_remove_peer(struct peer *peer);
void proc_kill_peer(struct peer *peer);
void proc_flush_peer(struct peer *peer);
int proc_send(struct peer *peer, enum msgtype type, int fd, const void *buf, size_t len);
void proc_toggle_log(struct proc *tp);
pid_t proc_fork_and_daemon(int *fd);
uid_t proc_get_peer_uid(struct peer *peer);
gid_t proc_get_peer_gid(struct peer *peer);
