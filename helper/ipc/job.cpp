#include "helper/ipc/job.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fcntl.h>
#include <list>
#include <paths.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/base/child.h"
#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server.h"
#include "helper/session/session.h"

enum job_state {
  JOB_RUNNING,
  JOB_DEAD,    // the process exited, the output is still open
  JOB_CLOSED,  // the output ended, the process still runs
};

struct job {
  enum job_state state;
  int flags;
  char *cmd;
  pid_t pid;
  char tty[JOB_TTY_SIZE];
  int status;
  int fd;
  struct bufferevent *event;
  job_update_cb updatecb;
  job_complete_cb completecb;
  job_free_cb freecb;
  void *data;
};

// Every job, newest first.
static std::list<struct job *> all_jobs;

static void job_read_callback(struct bufferevent *, void *data);
static void job_write_callback(struct bufferevent *, void *data);
static void job_error_callback(struct bufferevent *, short, void *data);

// Everything a job's child starts with, prepared in the server so that the child only has to
// take its descriptors, enter its directory and exec: the environment (with PWD for whichever
// directory it enters, and SHELL for the default shell set as setenv would), the arguments, and
// /dev/null for errors nobody reads.
struct job_program {
  struct child_exec ce;
  char **envp;
  size_t envc;
  size_t pwd_index;
  char *pwd_entry;
  char *shell_entry;
  const char *cwds[4];
  char *pwds[3];
  char *shell_argv[4];
  int nullfd;
};

static void job_prepare(struct job_program *jp, const char *cmd, char **argv, struct environ *env,
                        const char *cwd, const char *shell, const char *argv0, int flags,
                        int out, const sigset_t *oldset) {
  memset(jp, 0, sizeof *jp);
  child_exec_init(&jp->ce);
  jp->nullfd = -1;
  struct child_exec *ce = &jp->ce;
  ce->mask = oldset;

  if (cwd != nullptr) {
    const char *home = find_home();
    size_t n = 0;
    jp->cwds[n++] = cwd;
    if (home != nullptr)
      jp->cwds[n++] = home;
    jp->cwds[n++] = "/";
    for (size_t i = 0; i < n; i++)
      xasprintf(&jp->pwds[i], "PWD=%s", jp->cwds[i]);
    // The entry goes where setting PWD puts it; the child fills in the directory it entered.
    environ_set(env, "PWD", 0, "%s", cwd);
  }
  char **exports = environ_exports(env);
  size_t count = 0;
  while (exports[count] != nullptr)
    count++;
  // setenv replaces a variable where it is and adds a new one at the end.
  ssize_t shell_at = -1;
  if (cmd != nullptr && (flags & JOB_DEFAULTSHELL)) {
    xasprintf(&jp->shell_entry, "SHELL=%s", shell);
    for (size_t i = 0; i < count; i++) {
      if (strncmp(exports[i], "SHELL=", 6) == 0)
        shell_at = (ssize_t)i;
    }
  }
  jp->envp = static_cast<char **>(xreallocarray(nullptr, count + 2, sizeof *jp->envp));
  size_t n = 0;
  for (size_t i = 0; i < count; i++) {
    if ((ssize_t)i == shell_at)
      jp->envp[n++] = jp->shell_entry;
    else {
      if (cwd != nullptr && strncmp(exports[i], "PWD=", 4) == 0) {
        jp->pwd_index = n;
        jp->pwd_entry = exports[i];
        ce->pwd_slot = &jp->envp[n];
      }
      jp->envp[n++] = exports[i];
    }
    if ((ssize_t)i == shell_at)
      free(exports[i]);
  }
  if (jp->shell_entry != nullptr && shell_at == -1)
    jp->envp[n++] = jp->shell_entry;
  jp->envp[n] = nullptr;
  jp->envc = n;
  free(exports);
  ce->envp = jp->envp;
  if (cwd != nullptr) {
    ce->cwds = jp->cwds;
    ce->pwds = jp->pwds;
  }

  if (!(flags & JOB_PTY)) {
    ce->stdio[STDIN_FILENO] = out;
    ce->stdio[STDOUT_FILENO] = out;
    if (flags & JOB_SHOWSTDERR)
      ce->stdio[STDERR_FILENO] = out;
    else {
      jp->nullfd = open(_PATH_DEVNULL, O_RDWR | O_CLOEXEC);
      if (jp->nullfd == -1)
        ce->fail = 1;
      ce->stdio[STDERR_FILENO] = jp->nullfd;
    }
  }

  if (cmd != nullptr) {
    jp->shell_argv[0] = const_cast<char *>(argv0);
    jp->shell_argv[1] = const_cast<char *>("-c");
    jp->shell_argv[2] = const_cast<char *>(cmd);
    ce->file = shell;
    ce->argv = jp->shell_argv;
  } else if (argv != nullptr && argv[0] != nullptr) {
    ce->file = argv[0];
    ce->argv = argv;
    child_exec_search(ce, jp->envp);
  } else {
    ce->file = "";
    ce->argv = jp->shell_argv;
    ce->fail = 1;
  }
}

static void job_prepared_free(struct job_program *jp) {
  // The child put one of the directory entries in PWD's place, which are freed with the others.
  for (size_t i = 0; i < jp->envc; i++) {
    if (jp->pwd_entry != nullptr && i == jp->pwd_index)
      free(jp->pwd_entry);
    else if (jp->envp[i] != jp->shell_entry)
      free(jp->envp[i]);
  }
  free(jp->envp);
  free(jp->shell_entry);
  for (char *pwd : jp->pwds)
    free(pwd);
  if (jp->nullfd != -1)
    close(jp->nullfd);
}

struct job *job_run(const char *cmd, int argc, char **argv, struct environ *e, struct session *s,
                    const char *cwd, job_update_cb updatecb, job_complete_cb completecb,
                    job_free_cb freecb, void *data, int flags, int sx, int sy) {
  // A job's output is read on the event loop; without one (a tool or test that parses or expands
  // outside the server) nothing could ever read or reap it, so nothing is started.
  if (osdep_event_base() == nullptr) {
    log_debug("%s: no event loop, not running %s", __func__, cmd != nullptr ? cmd : "(argv)");
    return nullptr;
  }

  // Until the configuration is loaded the terminal variables are not known for certain.
  struct environ *env = environ_for_session(s, !cfg_finished);
  if (e != nullptr)
    environ_copy(e, env);

  const char *shell = _PATH_BSHELL;
  if (flags & JOB_DEFAULTSHELL) {
    struct options *oo = s != nullptr ? s->options : global_s_options;
    const char *wanted = oo != nullptr ? options_get_string(oo, "default-shell") : nullptr;
    if (wanted != nullptr && checkshell(wanted))
      shell = wanted;
  }
  char *argv0 = shell_argv0(shell, 0);

  sigset_t set, oldset;
  sigfillset(&set);
  sigprocmask(SIG_BLOCK, &set, &oldset);

  // The child runs in the server's memory until it execs, so nothing of the server is copied
  // for a program that replaces it at once.
  int out[2] = {-1, -1};
  int master = -1, slave = -1;
  char tty[JOB_TTY_SIZE] = "";
  pid_t pid = -1;
  struct job_program jp;
  // exec takes a vector ended by a null pointer; the caller's words have no such end.
  char **words = cmd == nullptr ? cmd_copy_argv(argc, argv) : nullptr;
  if (flags & JOB_PTY) {
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_col = (unsigned short)(sx > 0 ? sx : 80);
    ws.ws_row = (unsigned short)(sy > 0 ? sy : 24);
    char name[256] = "";
    if (openpty(&master, &slave, name, nullptr, &ws) == 0) {
      job_prepare(&jp, cmd, words, env, cwd, shell, argv0, flags, -1, &oldset);
      jp.ce.tty = slave;
      pid = child_exec_start(&jp.ce);
      int saved = errno;
      job_prepared_free(&jp);
      close(slave);
      if (pid == -1)
        close(master);
      else
        strlcpy(tty, name, sizeof tty);
      errno = saved;
    }
  } else {
    if (socketpair(AF_UNIX, SOCK_STREAM, PF_UNSPEC, out) != 0) {
      if (words != nullptr)
        cmd_free_argv(argc, words);
      sigprocmask(SIG_SETMASK, &oldset, nullptr);
      environ_free(env);
      free(argv0);
      return nullptr;
    }
    job_prepare(&jp, cmd, words, env, cwd, shell, argv0, flags, out[1], &oldset);
    pid = child_exec_start(&jp.ce);
    int saved = errno;
    job_prepared_free(&jp);
    errno = saved;
  }
  if (words != nullptr)
    cmd_free_argv(argc, words);

  if (cmd != nullptr)
    log_debug("%s: cmd=%s, cwd=%s, shell=%s", __func__, cmd, cwd == nullptr ? "" : cwd, shell);
  else {
    cmd_log_argv(argc, argv, "%s:", __func__);
    log_debug("%s: cwd=%s, shell=%s", __func__, cwd == nullptr ? "" : cwd, shell);
  }

  if (pid == -1) {
    if (!(flags & JOB_PTY)) {
      close(out[0]);
      close(out[1]);
    }
    sigprocmask(SIG_SETMASK, &oldset, nullptr);
    environ_free(env);
    free(argv0);
    return nullptr;
  }

  sigprocmask(SIG_SETMASK, &oldset, nullptr);
  environ_free(env);
  free(argv0);

  struct job *job = (struct job *)xcalloc(1, sizeof *job);
  job->state = JOB_RUNNING;
  job->flags = flags;
  if (cmd != nullptr)
    job->cmd = xstrdup(cmd);
  else
    job->cmd = cmd_stringify_argv(argc, argv);
  job->pid = pid;
  strlcpy(job->tty, tty, sizeof job->tty);
  job->status = 0;
  job->updatecb = updatecb;
  job->completecb = completecb;
  job->freecb = freecb;
  job->data = data;
  all_jobs.push_front(job);

  if (flags & JOB_PTY)
    job->fd = master;
  else {
    close(out[1]);
    job->fd = out[0];
  }
  setblocking(job->fd, 0);
  job->event = bufferevent_socket_new(osdep_event_base(), job->fd, 0);
  if (job->event == nullptr)
    fatalx("out of memory");
  bufferevent_setcb(job->event, job_read_callback, job_write_callback, job_error_callback, job);
  bufferevent_enable(job->event, EV_READ | EV_WRITE);

  log_debug("run job %p: %s, pid %ld", job, job->cmd, (long)job->pid);
  return job;
}

static void job_unlink(struct job *job) {
  all_jobs.remove(job);
}

int job_transfer(struct job *job, pid_t *pid, char *tty, size_t ttylen) {
  int fd = job->fd;
  log_debug("transfer job %p: %s", job, job->cmd);
  if (pid != nullptr)
    *pid = job->pid;
  if (tty != nullptr)
    strlcpy(tty, job->tty, ttylen);
  job_unlink(job);
  free(job->cmd);
  if (job->freecb != nullptr && job->data != nullptr)
    job->freecb(job->data);
  if (job->event != nullptr)
    bufferevent_free(job->event);
  free(job);
  return fd;
}

void job_free(struct job *job) {
  log_debug("free job %p: %s", job, job->cmd);
  job_unlink(job);
  free(job->cmd);
  if (job->freecb != nullptr && job->data != nullptr)
    job->freecb(job->data);
  // Reaped, like every child, by the server's SIGCHLD handling.
  if (job->pid != -1)
    kill(job->pid, SIGTERM);
  if (job->event != nullptr)
    bufferevent_free(job->event);
  if (job->fd != -1)
    close(job->fd);
  free(job);
}

void job_resize(struct job *job, unsigned int sx, unsigned int sy) {
  if (job->fd == -1 || !(job->flags & JOB_PTY))
    return;
  log_debug("resize job %p: %ux%u", job, sx, sy);
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_col = (unsigned short)sx;
  ws.ws_row = (unsigned short)sy;
  if (ioctl(job->fd, TIOCSWINSZ, &ws) == -1)
    fatal("ioctl failed");
}

static void job_read_callback(struct bufferevent *, void *data) {
  struct job *job = (struct job *)data;
  if (job->updatecb != nullptr)
    job->updatecb(job);
}

// All queued input is written: the job sees the end of its input unless it is to stay open.
static void job_write_callback(struct bufferevent *, void *data) {
  struct job *job = (struct job *)data;
  size_t len = evbuffer_get_length(bufferevent_get_output(job->event));
  log_debug("job write %p: %s, pid %ld, output left %zu", job, job->cmd, (long)job->pid, len);
  if (len == 0 && !(job->flags & JOB_KEEPWRITE)) {
    shutdown(job->fd, SHUT_WR);
    bufferevent_disable(job->event, EV_WRITE);
  }
}

static void job_error_callback(struct bufferevent *, short, void *data) {
  struct job *job = (struct job *)data;
  log_debug("job error %p: %s, pid %ld", job, job->cmd, (long)job->pid);
  if (job->state == JOB_DEAD) {
    if (job->completecb != nullptr)
      job->completecb(job);
    job_free(job);
  } else {
    bufferevent_disable(job->event, EV_READ);
    job->state = JOB_CLOSED;
  }
}

void job_check_died(pid_t pid, int status) {
  struct job *job = nullptr;
  for (struct job *j : all_jobs) {
    if (pid == j->pid) {
      job = j;
      break;
    }
  }
  if (job == nullptr)
    return;
  if (WIFSTOPPED(status)) {
    // Stopped for the terminal: left alone. Stopped otherwise: a job cannot be resumed by
    // anyone, so it goes on at once.
    if (WSTOPSIG(status) == SIGTTIN || WSTOPSIG(status) == SIGTTOU)
      return;
    killpg(job->pid, SIGCONT);
    kill(job->pid, SIGCONT);
    return;
  }
  log_debug("job died %p: %s, pid %ld", job, job->cmd, (long)job->pid);
  job->status = status;
  if (job->state == JOB_CLOSED) {
    if (job->completecb != nullptr)
      job->completecb(job);
    job->pid = -1;
    job_free(job);
  } else {
    job->pid = -1;
    job->state = JOB_DEAD;
  }
}

int job_get_status(struct job *job) {
  return job->status;
}

void *job_get_data(struct job *job) {
  return job->data;
}

struct bufferevent *job_get_event(struct job *job) {
  return job->event;
}

pid_t job_get_pid(struct job *job) {
  return job->pid;
}

void job_kill_all(void) {
  for (struct job *job : all_jobs) {
    if (job->pid != -1)
      kill(job->pid, SIGTERM);
  }
}

int job_still_running(void) {
  for (struct job *job : all_jobs) {
    if (!(job->flags & JOB_NOWAIT) && job->state == JOB_RUNNING)
      return 1;
  }
  return 0;
}

void job_print_summary(struct cmdq_item *item, int blank) {
  unsigned int n = 0;
  for (struct job *job : all_jobs) {
    if (blank) {
      cmdq_print(item, "%s", "");
      blank = 0;
    }
    cmdq_print(item, "Job %u: %s [fd=%d, pid=%ld, status=%d]", n, job->cmd, job->fd,
               (long)job->pid, job->status);
    n++;
  }
}
