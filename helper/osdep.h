// Operating-system helpers: the shell test, working and home directories, clocks, signal names,
// the foreground process of a terminal and the creation of the event base.
#pragma once

#include <cstdint>

struct event_base;

bool checkshell(const char *shell);
char *shell_argv0(const char *shell, int login);
void setblocking(int fd, int state);
uint64_t get_timer(void);
const char *sig2name(int signo);
const char *find_cwd(void);
const char *find_home(void);
const char *getversion(void);

char *osdep_get_name(int fd, char *tty);
char *osdep_get_cwd(int fd);
struct event_base *osdep_event_init(void);
// Moves a daemonised server into the user's per-user service namespace where the platform has
// one; there is none here, so nothing is done and 0 is returned.
int daemon_darwin(void);
