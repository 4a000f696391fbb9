// Background jobs: a shell command run with its output read into a buffer on the server's
// event loop.
#pragma once

#include <sys/types.h>

#include "helper/vesk.h"

struct bufferevent;
struct cmdq_item;
struct job;

typedef void (*job_update_cb)(struct job *);
typedef void (*job_complete_cb)(struct job *);
typedef void (*job_free_cb)(void *);

#define JOB_NOWAIT 0x1
#define JOB_KEEPWRITE 0x2
#define JOB_PTY 0x4
#define JOB_DEFAULTSHELL 0x8

struct job *job_run(const char *cmd, int argc, char **argv, struct environ *e, struct session *s,
                    const char *cwd, job_update_cb updatecb, job_complete_cb completecb,
                    job_free_cb freecb, void *data, int flags, int sx, int sy);
void job_free(struct job *job);
void *job_get_data(struct job *job);
struct bufferevent *job_get_event(struct job *job);
pid_t job_get_pid(struct job *job);
// One line per job, newest first, after an empty line when blank is set; nothing without jobs.
void job_print_summary(struct cmdq_item *item, int blank);
