/*
 * Runs one process's end of a socket conversation on libevent: ready sockets become framed
 * messages for a callback, signals become ordinary loop callbacks, and the server can be forked
 * off with a socket pair to its parent. Each peer owns its descriptor, its message buffer and a
 * single event, which is armed again after a successful send or a completed pass of its handler.
 * Loss of a peer is reported by calling its callback with a null message, after which the handler
 * no longer touches the peer. Peer and signal events go on proc_event_base, so it must be set
 * before any are added.
 */
#include "helper/ipc/proc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <paths.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/vesk.h"
#include "helper/base/xmalloc.h"


static void proc_update_event(struct peer *peer);

// The event is not persistent, so a pass that keeps the peer must end by arming it again. Paths
// that report a loss return at once, because the callback may have removed the peer. After
// dispatching a real message the loop goes on using the peer, so a callback must not free it then.
static void proc_peer_event(int, short events, void *arg) {
  struct peer *peer = static_cast<struct peer *>(arg);

  if (!(peer->flags & PEER_BAD) && (events & EV_READ)) {
    int n = imsgbuf_read(&peer->ibuf);
    // A result of 1 means data arrived; end of file and errors both count as the loss of the peer.
    if (n != 1) {
      peer->dispatchcb(nullptr, peer->arg);
      return;
    }
    // One read can bring several messages or just part of one. The loop hands out the whole ones
    // and stops at 0, leaving a partial message buffered for the next read.
    for (;;) {
      struct imsg imsg;
      n = imsgbuf_get(&peer->ibuf, &imsg);
      if (n == -1) {
        peer->dispatchcb(nullptr, peer->arg);
        return;
      }
      if (n == 0)
        break;
      log_debug("peer %p message %d", peer, imsg.hdr.type);

      // MSG_VERSION is exempt so that two sides with different versions can still tell each other.
      // Only the low byte counts: a peer id of 0x108 gives 8 and passes, 7 does not.
      if (imsg.hdr.type != MSG_VERSION && (imsg.hdr.peerid & 0xff) != PROTOCOL_VERSION) {
        log_debug("peer %p bad version %d", peer, imsg.hdr.peerid & 0xff);
        // The reply must be queued before the flag is set, since proc_send refuses a bad peer.
        proc_send(peer, MSG_VERSION, -1, nullptr, 0);
        peer->flags |= PEER_BAD;
        imsg_free(&imsg);
        break;
      }

      peer->dispatchcb(&imsg, peer->arg);
      imsg_free(&imsg);
    }
  }

  if (events & EV_WRITE) {
    if (imsgbuf_write(&peer->ibuf) == -1) {
      peer->dispatchcb(nullptr, peer->arg);
      return;
    }
  }

  // A bad peer is kept until its queued output, such as the version reply, has been written; only
  // then is it reported lost.
  if ((peer->flags & PEER_BAD) && imsgbuf_queuelen(&peer->ibuf) == 0) {
    peer->dispatchcb(nullptr, peer->arg);
    return;
  }

  proc_update_event(peer);
}

static void proc_signal_event(int signo, short, void *arg) {
  struct proc *tp = static_cast<struct proc *>(arg);
  tp->signalcb(signo);
}

static void proc_update_event(struct peer *peer) {
  // An event must not be assigned again while it is pending. The check covers the first call, when
  // the peer is still zeroed and its event was never set up.
  if (event_initialized(&peer->event))
    event_del(&peer->event);
  short events = EV_READ;
  // A socket is writable most of the time, so asking for EV_WRITE with nothing queued would wake
  // the loop over and over.
  if (imsgbuf_queuelen(&peer->ibuf) > 0)
    events |= EV_WRITE;
  event_assign(&peer->event, proc_event_base, peer->ibuf.fd, events, proc_peer_event, peer);
  event_add(&peer->event, nullptr);
}

// Returning 0 means the message was queued, not delivered; the write happens later in
// proc_peer_event or in a flush. For a bad peer the descriptor is closed here, so the caller must
// not use it afterwards.
int proc_send(struct peer *peer, enum msgtype type, int fd, const void *buf, size_t len) {
  if (peer->flags & PEER_BAD) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  log_debug("sending message %d to peer %p (%zu bytes)", type, peer, len);

  if (imsg_compose(&peer->ibuf, type, PROTOCOL_VERSION, -1, fd, buf, len) != 1)
    return -1;
  proc_update_event(peer);
  return 0;
}

struct proc *proc_start(const char *name) {
  log_open(name);

  struct utsname u;
  if (uname(&u) < 0)
    memset(&u, 0, sizeof u);

  log_debug("%s started (%ld): version %s, socket %s, protocol %d", name, (long)getpid(),
            getversion(), socket_path, PROTOCOL_VERSION);
  log_debug("on %s %s %s", u.sysname, u.release, u.version);
  log_debug("using libevent %s %s", event_get_version(),
            proc_event_base != nullptr ? event_base_get_method(proc_event_base) : "");
  log_debug("using ncurses %s %06u", "6.0", 20150808u);

  // The zeroed memory matters: exit starts at 0, and event_initialized in proc_clear_signals can
  // tell that no signal event has been set up.
  struct proc *tp = static_cast<struct proc *>(xcalloc(1, sizeof *tp));
  tp->name = xstrdup(name);
  TAILQ_INIT(&tp->peers);
  return tp;
}

// Each turn waits for events and runs their callbacks before the tests, so the body runs at least
// once and an exit requested in a callback takes effect when that turn ends.
void proc_loop(struct proc *tp, int (*loopcb)(void)) {
  log_debug("%s loop enter", tp->name);
  do
    event_base_loop(proc_event_base, EVLOOP_ONCE);
  while (!tp->exit && (loopcb == nullptr || !loopcb()));
  log_debug("%s loop exit", tp->name);
}

// Queued messages are flushed here because the loop may not turn again to write them. The
// structure and its peers are not freed.
void proc_exit(struct proc *tp) {
  struct peer *peer;
  TAILQ_FOREACH(peer, &tp->peers, entry)
    imsgbuf_flush(&peer->ibuf);
  tp->exit = 1;
}

// Sets the disposition of signo (SIG_IGN or SIG_DFL), restarting interrupted calls.
static void proc_set_disposition(int signo, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = handler;
  sigaction(signo, &sa, nullptr);
}

static void proc_ignore(int signo) {
  proc_set_disposition(signo, SIG_IGN);
}

static void proc_default(int signo) {
  proc_set_disposition(signo, SIG_DFL);
}

void proc_set_signals(struct proc *tp, void (*signalcb)(int)) {
  tp->signalcb = signalcb;

  proc_ignore(SIGPIPE);
  proc_ignore(SIGTSTP);
  proc_ignore(SIGTTIN);
  proc_ignore(SIGTTOU);
  proc_ignore(SIGQUIT);

  struct {
    struct event *ev;
    int signo;
  } signals[] = {
      {&tp->ev_sigint, SIGINT},   {&tp->ev_sighup, SIGHUP},   {&tp->ev_sigchld, SIGCHLD},
      {&tp->ev_sigcont, SIGCONT}, {&tp->ev_sigterm, SIGTERM}, {&tp->ev_sigusr1, SIGUSR1},
      {&tp->ev_sigusr2, SIGUSR2}, {&tp->ev_sigwinch, SIGWINCH},
  };
  for (auto &s : signals) {
    // EV_PERSIST keeps these events armed after each delivery. The callback runs from the event
    // loop rather than in signal context, so it is not held to async-signal-safe calls.
    event_assign(s.ev, proc_event_base, s.signo, EV_SIGNAL | EV_PERSIST, proc_signal_event, tp);
    event_add(s.ev, nullptr);
  }
}

// Ignored dispositions survive an exec, so SIGPIPE and SIGTSTP are reset in either case; with
// defaults set, SIGQUIT and the signals that had events are reset too.
void proc_clear_signals(struct proc *tp, int defaults) {
  proc_default(SIGPIPE);
  proc_default(SIGTSTP);

  struct event *events[] = {&tp->ev_sigint,  &tp->ev_sighup,  &tp->ev_sigchld, &tp->ev_sigcont,
                            &tp->ev_sigterm, &tp->ev_sigusr1, &tp->ev_sigusr2, &tp->ev_sigwinch};
  for (struct event *ev : events) {
    if (event_initialized(ev))
      event_del(ev);
  }

  if (defaults) {
    int signals[] = {SIGINT,  SIGQUIT, SIGHUP,  SIGCHLD, SIGCONT,
                     SIGTERM, SIGUSR1, SIGUSR2, SIGWINCH};
    for (int signo : signals)
      proc_default(signo);
  }
}

// The peer takes over fd, which proc_remove_peer closes. The returned peer is already listed and
// armed for reading.
struct peer *proc_add_peer(struct proc *tp, int fd, peer_dispatch_cb dispatchcb, void *arg) {
  struct peer *peer = static_cast<struct peer *>(xcalloc(1, sizeof *peer));
  peer->parent = tp;
  peer->dispatchcb = dispatchcb;
  peer->arg = arg;

  if (imsgbuf_init(&peer->ibuf, fd) == -1)
    fatal("imsgbuf_init");
  imsgbuf_allow_fdpass(&peer->ibuf);

  struct ucred cred;
  socklen_t len = sizeof cred;
  // When the credentials cannot be read, or come back with another size, both ids become -1, the
  // value reserved for no user or group.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    peer->uid = (uid_t)-1;
    peer->gid = (gid_t)-1;
  } else {
    peer->uid = cred.uid;
    peer->gid = cred.gid;
  }

  log_debug("add peer %p: %d (%p)", peer, fd, arg);
  TAILQ_INSERT_TAIL(&tp->peers, peer, entry);

  proc_update_event(peer);
  return peer;
}

// The event is deleted before the memory is freed, or libevent would keep a pointer into it.
// Output still queued is discarded, so call proc_flush_peer first if it matters.
void proc_remove_peer(struct peer *peer) {
  TAILQ_REMOVE(&peer->parent->peers, peer, entry);
  log_debug("remove peer %p", peer);

  if (event_initialized(&peer->event))
    event_del(&peer->event);
  imsgbuf_clear(&peer->ibuf);

  close(peer->ibuf.fd);
  free(peer);
}

// Nothing is closed here. On the peer's next event, proc_peer_event skips reading and reports the
// loss once the queue is empty.
void proc_kill_peer(struct peer *peer) {
  peer->flags |= PEER_BAD;
}

void proc_flush_peer(struct peer *peer) {
  imsgbuf_flush(&peer->ibuf);
}

void proc_toggle_log(struct proc *tp) {
  log_toggle(tp->name);
}

// Returns in both processes: 0 in the child and the child's pid in the parent, each with its own
// end of the pair in fd. Each closes the other's end, so that it sees end of file when the other
// side goes away.
pid_t proc_fork_and_daemon(int *fd) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, PF_UNSPEC, pair) != 0)
    fatal("socketpair failed");
  pid_t pid = fork();
  switch (pid) {
  case -1:
    fatal("fork failed");
  case 0: {
    close(pair[0]);
    *fd = pair[1];
    // A new session is all the server needs to be rid of the client's terminal, and a child of
    // the client is never a process group leader, so setsid cannot fail for it. daemon() made
    // the same session leader with its standard streams on /dev/null, only after forking a
    // second time: a second copy of the address space for the server to fault back in.
    if (setsid() == -1)
      fatal("setsid failed");
    int null = open(_PATH_DEVNULL, O_RDWR);
    if (null == -1)
      fatal("open " _PATH_DEVNULL " failed");
    for (int stdfd = STDIN_FILENO; stdfd <= STDERR_FILENO; stdfd++) {
      if (dup2(null, stdfd) == -1)
        fatal("dup2 failed");
    }
    // If a standard stream was closed beforehand, open may itself have returned 0, 1 or 2; closing
    // it then would undo the redirection just made.
    if (null > STDERR_FILENO)
      close(null);
    return 0;
  }
  default:
    close(pair[1]);
    *fd = pair[0];
    return pid;
  }
}

uid_t proc_get_peer_uid(struct peer *peer) {
  return peer->uid;
}

gid_t proc_get_peer_gid(struct peer *peer) {
  return peer->gid;
}
