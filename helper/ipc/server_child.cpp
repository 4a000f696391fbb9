// What the server does when one of its children changes state: a pane's program that ended
// leaves its status in the pane, and a pane program stopped by a signal other than terminal
// input or output is continued at once; a job is told the same.
#include <csignal>
#include <sys/wait.h>

#include "helper/base/log.h"
#include "helper/ipc/job.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_fn.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"

static void server_child_exited(pid_t pid, int status) {
  // A copy: destroying a pane can destroy its window.
  std::vector<struct window_pane *> done;
  for (auto &it : windows) {
    for (struct window_pane *wp : it.second->panes) {
      if (wp->pid == pid)
        done.push_back(wp);
    }
  }
  for (struct window_pane *wp : done) {
    if (window_pane_find_by_id(wp->id) != wp)
      continue;
    wp->status = status;
    wp->flags |= PANE_STATUSREADY | PANE_EXITED;
    log_debug("%%%u exited", wp->id);
    window_pane_wait_finish(wp);
    spawn_editor_finish(wp);
    if (window_pane_destroy_ready(wp))
      server_destroy_pane(wp, 1);
  }
}

static void server_child_stopped(pid_t pid, int status) {
  if (WSTOPSIG(status) == SIGTTIN || WSTOPSIG(status) == SIGTTOU)
    return;
  for (auto &it : windows) {
    for (struct window_pane *wp : it.second->panes) {
      if (wp->pid == pid && killpg(pid, SIGCONT) != 0)
        kill(pid, SIGCONT);
    }
  }
}

void server_child_status(pid_t pid, int status) {
  if (WIFSTOPPED(status))
    server_child_stopped(pid, status);
  else if (WIFEXITED(status) || WIFSIGNALED(status))
    server_child_exited(pid, status);
  else
    return;
  job_check_died(pid, status);
}
