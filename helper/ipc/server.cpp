#include "helper/ipc/server.h"
#include "helper/screen/input_keys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/cmd/cfg.h"
#include "helper/ipc/client.h"
#include "helper/ipc/control.h"
#include "helper/ipc/job.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/base/compat.h"
#include "helper/format/format.h"
#include "helper/ipc/hooks.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/ipc/cmd_wait_for.h"
#include "helper/ipc/server_acl.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_services.h"
#include "helper/ipc/server_socket.h"
#include "helper/status/prompt.h"
#include "helper/session/paste.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/format_loop.h"

struct proc *server_proc;
int server_fd = -1;
uint64_t server_start_flags;
static int server_exiting;

struct message_list message_log = TAILQ_HEAD_INITIALIZER(message_log);
static unsigned int message_next;

static struct event server_ev_accept;
static struct event server_ev_tidy;

// Seconds between two tidy passes.
#define SERVER_TIDY_SECONDS 3600

static void server_accept(int fd, short events, void *data);
static void server_stop_listening(void);

static int server_loop(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  current_time = (uint64_t)tv.tv_sec;

  unsigned int items;
  do {
    items = cmdq_next(nullptr);
    struct client *c;
    TAILQ_FOREACH(c, &clients, entry) {
      if (c->flags & CLF_IDENTIFIED)
        items += cmdq_next(c);
    }
    items += server_client_run_lost_queues();
    // Panes left by a mode that owned them go now, between commands and before the redraw.
    items += window_pane_kill_doomed();
  } while (items != 0);

  server_client_loop();

  if (!options_get_number(global_options, "exit-empty") && !server_exiting)
    return 0;
  if (!options_get_number(global_options, "exit-unattached") && !sessions.empty())
    return 0;

  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session != nullptr)
      return 0;
  }

  if (!TAILQ_EMPTY(&clients) || server_client_lost_pending())
    return 0;
  // A job the server started on someone's behalf keeps it until the job ends; those that do not
  // wait (a status line's #() commands) do not.
  if (job_still_running())
    return 0;

  // A client whose connection is still waiting to be accepted has already been told a server
  // runs here: accept it first rather than leave it with a closed connection. Otherwise stop
  // listening at once, so that a client arriving while the process ends is refused (and starts a
  // server of its own) instead of being dropped.
  if (server_fd != -1) {
    struct pollfd pfd = {server_fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0)
      return 0;
    server_stop_listening();
  }
  return 1;
}

// An ending server takes no new clients. The socket is closed at once rather than kept to accept
// and close each newcomer: a client arriving while connections that are slow to go keep the
// process alive then finds no server (and may start one) instead of one that hangs up on it.
static void server_stop_listening(void) {
  if (server_fd == -1)
    return;
  if (event_initialized(&server_ev_accept))
    event_del(&server_ev_accept);
  close(server_fd);
  server_fd = -1;
}

static void server_send_exit(void) {
  // Every waiting item goes on before the clients are told to leave.
  cmd_wait_for_flush();
  struct client *c, *next;
  for (c = TAILQ_FIRST(&clients); c != nullptr; c = next) {
    next = TAILQ_NEXT(c, entry);
    if (c->flags & CLF_SUSPENDED)
      server_client_lost(c);
    else {
      c->flags |= CLF_EXIT;
      c->exit_type = CLIENT_EXIT_SHUTDOWN;
    }
    c->session = nullptr;
  }
  std::vector<struct session *> all;
  for (auto &it : sessions)
    all.push_back(it.second);
  for (struct session *s : all)
    session_destroy(s, 1, __func__);
}

static void server_tidy_event(int, short, void *) {
  uint64_t t = get_timer();
  format_tidy_jobs();
  log_debug("%s: took %llu milliseconds", __func__, (unsigned long long)(get_timer() - t));
  struct timeval tv = {SERVER_TIDY_SECONDS, 0};
  evtimer_add(&server_ev_tidy, &tv);
}

static void server_accept(int fd, short events, void *) {
  server_add_accept(0);
  if (!(events & EV_READ))
    return;

  struct sockaddr_storage sa;
  socklen_t slen = sizeof sa;
  int newfd = accept4(fd, (struct sockaddr *)&sa, &slen, SOCK_CLOEXEC);
  if (newfd == -1) {
    if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
      return;
    if (errno == ENFILE || errno == EMFILE) {
      // Out of descriptors: wait a while rather than spin on the readable socket.
      server_add_accept(1);
      return;
    }
    fatal("accept failed");
  }

  if (server_exiting) {
    close(newfd);
    return;
  }
  struct client *c = server_client_create(newfd);
  if (!server_acl_join(c)) {
    c->exit_message = xstrdup("access not allowed");
    c->retval = 1;
    c->flags |= CLF_EXIT;
    c->denied = 1;
  }
}

void server_add_accept(int timeout) {
  if (server_fd == -1)
    return;
  if (event_initialized(&server_ev_accept))
    event_del(&server_ev_accept);
  if (timeout == 0) {
    event_assign(&server_ev_accept, proc_event_base, server_fd, EV_READ, server_accept, nullptr);
    event_add(&server_ev_accept, nullptr);
  } else {
    struct timeval tv = {timeout, 0};
    event_assign(&server_ev_accept, proc_event_base, server_fd, EV_TIMEOUT, server_accept,
                 nullptr);
    event_add(&server_ev_accept, &tv);
  }
}

static void server_child_signal(void) {
  for (;;) {
    int status;
    pid_t pid = waitpid(WAIT_ANY, &status, WNOHANG | WUNTRACED);
    switch (pid) {
    case -1:
      if (errno == ECHILD)
        return;
      fatal("waitpid failed");
    case 0:
      return;
    }
    log_debug("%s: child %ld status %d", __func__, (long)pid, status);
    server_child_status(pid, status);
  }
}

static void server_signal(int sig) {
  log_debug("%s: %s", __func__, strsignal(sig));
  switch (sig) {
  case SIGINT:
  case SIGTERM:
    server_exiting = 1;
    server_stop_listening();
    server_send_exit();
    break;
  case SIGCHLD:
    server_child_signal();
    break;
  case SIGUSR1: {
    if (server_exiting)
      break;
    if (event_initialized(&server_ev_accept))
      event_del(&server_ev_accept);
    int fd = server_create_socket(server_start_flags, nullptr);
    if (fd != -1) {
      close(server_fd);
      server_fd = fd;
      server_update_socket();
    }
    server_add_accept(0);
    break;
  }
  case SIGUSR2:
    proc_toggle_log(server_proc);
    break;
  default:
    break;
  }
}

int server_start(struct proc *client, uint64_t flags, struct event_base *base, int lockfd,
                 char *lockfile) {
  sigset_t set, oldset;
  sigfillset(&set);
  sigprocmask(SIG_BLOCK, &set, &oldset);

  int fd = -1;
  if (!(flags & CLF_NO_FORK)) {
    if (proc_fork_and_daemon(&fd) != 0) {
      sigprocmask(SIG_SETMASK, &oldset, nullptr);
      return fd;
    }
  }
  proc_clear_signals(client, 0);
  server_start_flags = flags;

  if (event_reinit(base) != 0)
    fatalx("event_reinit failed");
  server_proc = proc_start("server");
  proc_set_signals(server_proc, server_signal);
  sigprocmask(SIG_SETMASK, &oldset, nullptr);

  // The panes and terminals reach the server's records through these from the first pane on.
  server_services_install();

  // At the highest debug level everything drawn to clients is logged too.
  if (log_get_level() > 1)
    tty_create_log();

  // Widths of the `codepoint-widths` option apply from the start; before this every width
  // comes from wcwidth.
  utf8_update_width_cache();
  input_key_build();
  server_client_install_terminal();
  TAILQ_INIT(&clients);
  // The defaults are made before any binding is read or changed, so that configuration files
  // can change them.
  key_bindings_init();
  gettimeofday(&start_time, nullptr);

  char *cause = nullptr;
  server_fd = server_create_socket(flags, &cause);
  if (server_fd != -1)
    server_update_socket();

  struct client *c = nullptr;
  if (!(flags & CLF_NO_FORK))
    c = server_client_create(fd);
  else
    options_set_number(global_options, "exit-empty", 0);

  if (lockfd >= 0) {
    unlink(lockfile);
    free(lockfile);
    close(lockfd);
  }

  if (cause != nullptr) {
    if (c != nullptr) {
      c->exit_message = cause;
      c->retval = 1;
      c->flags |= CLF_EXIT;
    } else {
      fprintf(stderr, "%s\n", cause);
      exit(1);
    }
  }

  // Control-mode notification writers are registered before the hooks, so that their lines are
  // always written before an event's hooks run.
  control_build_events();
  hooks_build_events();

  evtimer_assign(&server_ev_tidy, proc_event_base, server_tidy_event, nullptr);
  struct timeval tv = {SERVER_TIDY_SECONDS, 0};
  evtimer_add(&server_ev_tidy, &tv);

  server_acl_init();
  server_add_accept(0);
  proc_loop(server_proc, server_loop);

  prompt_save_history();
  job_kill_all();
  // What is still held is freed, so that a leak checker run at exit reports only real leaks.
  paste_free_all();
  exit(0);
}

void server_add_message(const char *fmt, ...) {
  char *s;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&s, fmt, ap);
  va_end(ap);
  log_debug("message: %s", s);

  struct message_entry *msg = static_cast<struct message_entry *>(xcalloc(1, sizeof *msg));
  gettimeofday(&msg->msg_time, nullptr);
  msg->msg_num = message_next++;
  msg->msg = s;
  TAILQ_INSERT_TAIL(&message_log, msg, entry);

  unsigned int limit = (unsigned int)options_get_number(global_options, "message-limit");
  struct message_entry *m;
  while ((m = TAILQ_FIRST(&message_log)) != nullptr && m->msg_num + limit < message_next) {
    free(m->msg);
    TAILQ_REMOVE(&message_log, m, entry);
    free(m);
  }
}
