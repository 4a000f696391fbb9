// Background jobs: child processes of the server whose output it reads on its event loop, over a
// socket pair or a pseudo-terminal. A job is complete once both its process has exited and its
// output has ended, in either order.
#pragma once

#include <sys/types.h>

#include "helper/base/job_start.h"
#include "helper/vesk.h"

struct bufferevent;
struct cmdq_item;
struct job;

// The longest pseudo-terminal name kept for a job.
#define JOB_TTY_SIZE 32

struct job *job_run(const char *cmd, int argc, char **argv, struct environ *e, struct session *s,
                    const char *cwd, job_update_cb updatecb, job_complete_cb completecb,
                    job_free_cb freecb, void *data, int flags, int sx, int sy);
int job_transfer(struct job *job, pid_t *pid, char *tty, size_t ttylen);
void job_free(struct job *job);
void job_resize(struct job *job, unsigned int sx, unsigned int sy);
void job_check_died(pid_t pid, int status);
int job_get_status(struct job *job);
void *job_get_data(struct job *job);
struct bufferevent *job_get_event(struct job *job);
pid_t job_get_pid(struct job *job);
void job_kill_all(void);
int job_still_running(void);
// One line per job, newest first, after an empty line when blank is set; nothing without jobs.
void job_print_summary(struct cmdq_item *item, int blank);
