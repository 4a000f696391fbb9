// The loop modifiers of the format language, over the server's sessions, windows, panes,
// clients, options and environment, and the cache of "#()" shell jobs. The format engine below
// reaches them through format_services; the server tidies the jobs and drops a lost client's.
#pragma once

#include "helper/format/format.h"

char *format_loop_sessions(struct format_expand_state *es, const char *fmt,
                           struct format_sort_state *sort);
char *format_loop_windows(struct format_expand_state *es, const char *fmt,
                          struct format_sort_state *sort);
char *format_loop_panes(struct format_expand_state *es, const char *fmt,
                        struct format_sort_state *sort);
char *format_loop_clients(struct format_expand_state *es, const char *fmt,
                          struct format_sort_state *sort);
char *format_loop_options(struct format_expand_state *es, const char *fmt, const char *arg);
char *format_loop_environ(struct format_expand_state *es, const char *fmt, const char *arg);
char *format_job_get(struct format_expand_state *es, const char *cmd);
void format_tidy_jobs(void);
void format_lost_client(struct client *c);
