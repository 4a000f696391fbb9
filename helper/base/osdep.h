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

// The event base the last osdep_event_init made, which the process's timers run on; none before.
struct event_base *osdep_event_base(void);

// A copy of a name that is safe to keep and show: none when it is not valid UTF-8; with
// neutralise, every "#(" becomes "_(" so that the name cannot run a command when expanded.
char *clean_name(const char *name, int neutralise);
// Whether a name is valid UTF-8 (printable ASCII and complete, well-formed characters).
bool check_name(const char *name);
