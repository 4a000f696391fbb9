#include "helper/ipc/job.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fcntl.h>
#include <paths.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/format/environ.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"

struct job {
  char *cmd;
  pid_t pid;
  int fd;
  struct bufferevent *event;
  job_update_cb updatecb;
  job_complete_cb completecb;
  job_free_cb freecb;
  void *data;
  int flags;
};

static void job_reap(struct job *job) {
  if (job->pid > 0 && waitpid(job->pid, nullptr, WNOHANG) == job->pid)
    job->pid = -1;
}

static void job_read_callback(struct bufferevent *, void *data) {
  struct job *job = (struct job *)data;
  if (job->updatecb != nullptr)
    job->updatecb(job);
}

static void job_error_callback(struct bufferevent *, short, void *data) {
  struct job *job = (struct job *)data;
  log_debug("job error %p: %s, pid %ld", job, job->cmd, (long)job->pid);
  job_reap(job);
  if (job->completecb != nullptr)
    job->completecb(job);
  job_free(job);
}

struct job *job_run(const char *cmd, int argc, char **argv, struct environ *e, struct session *,
                    const char *cwd, job_update_cb updatecb, job_complete_cb completecb,
                    job_free_cb freecb, void *data, int flags, int, int) {
  // A job's output is read on the event loop; without one (a tool or test that parses or expands
  // outside the server) nothing could ever read or reap it, so nothing is started.
  if (osdep_event_base() == nullptr) {
    log_debug("%s: no event loop, not running %s", __func__, cmd != nullptr ? cmd : "(argv)");
    return nullptr;
  }
  int out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, PF_UNSPEC, out) != 0)
    return nullptr;

  const char *shell = _PATH_BSHELL;
  pid_t pid = fork();
  switch (pid) {
  case -1:
    close(out[0]);
    close(out[1]);
    return nullptr;
  case 0:
    if (cwd == nullptr || chdir(cwd) != 0) {
      const char *home = find_home();
      if (home == nullptr || chdir(home) != 0)
        (void)chdir("/");
    }
    if (e != nullptr) {
      for (struct environ_entry *envent = environ_first(e); envent != nullptr;
           envent = environ_next(e, envent)) {
        if (envent->value != nullptr && !(envent->flags & ENVIRON_HIDDEN))
          setenv(envent->name, envent->value, 1);
      }
    }
    close(out[0]);
    if (dup2(out[1], STDIN_FILENO) == -1 || dup2(out[1], STDOUT_FILENO) == -1)
      _exit(1);
    if (out[1] != STDIN_FILENO && out[1] != STDOUT_FILENO)
      close(out[1]);
    {
      int nullfd = open(_PATH_DEVNULL, O_RDWR);
      if (nullfd != -1) {
        dup2(nullfd, STDERR_FILENO);
        if (nullfd > STDERR_FILENO)
          close(nullfd);
      }
    }
    for (int fd = STDERR_FILENO + 1; fd < 256; fd++)
      close(fd);
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (cmd != nullptr)
      execl(shell, "sh", "-c", cmd, (char *)nullptr);
    else if (argc > 0)
      execvp(argv[0], argv);
    _exit(1);
  }

  close(out[1]);
  struct job *job = (struct job *)xcalloc(1, sizeof *job);
  job->cmd = xstrdup(cmd != nullptr ? cmd : (argc > 0 ? argv[0] : ""));
  job->pid = pid;
  job->fd = out[0];
  job->updatecb = updatecb;
  job->completecb = completecb;
  job->freecb = freecb;
  job->data = data;
  job->flags = flags;
  setblocking(job->fd, 0);
  job->event = bufferevent_socket_new(osdep_event_base(), job->fd, 0);
  if (job->event == nullptr)
    fatalx("out of memory");
  bufferevent_setcb(job->event, job_read_callback, nullptr, job_error_callback, job);
  bufferevent_enable(job->event, EV_READ);
  log_debug("run job %p: %s, pid %ld", job, job->cmd, (long)job->pid);
  return job;
}

// Frees the job; a process still running is ended.
void job_free(struct job *job) {
  log_debug("free job %p: %s", job, job->cmd);
  if (job->freecb != nullptr && job->data != nullptr)
    job->freecb(job->data);
  if (job->pid > 0) {
    kill(job->pid, SIGTERM);
    job_reap(job);
  }
  if (job->event != nullptr)
    bufferevent_free(job->event);
  if (job->fd != -1)
    close(job->fd);
  free(job->cmd);
  free(job);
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
