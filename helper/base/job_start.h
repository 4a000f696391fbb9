// What a background job is started with: the functions called as its output comes and when it
// is complete, and the flags of how it runs. The server runs jobs (ipc/job.h); those who start
// one from a floor below it (a popup) name these without reaching the server's header.
#pragma once

struct job;

typedef void (*job_update_cb)(struct job *);
typedef void (*job_complete_cb)(struct job *);
typedef void (*job_free_cb)(void *);

#define JOB_NOWAIT 0x1       // does not keep the server alive
#define JOB_KEEPWRITE 0x2    // input stays open once all queued input is written
#define JOB_PTY 0x4          // runs on a pseudo-terminal
#define JOB_DEFAULTSHELL 0x8 // runs the command with the "default-shell"
#define JOB_SHOWSTDERR 0x10  // standard error goes to the job's socket too
