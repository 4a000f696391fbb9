/*
 * Gathers the helper's dealings with the operating system: shells, clocks, directories, the event
 * loop and the process in a terminal's foreground. Ownership of returned strings varies: some are
 * heap copies for the caller to free, others point to static storage or the environment and must
 * not be freed. Names are also validated and escaped here.
 */
#include "helper/base/osdep.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <event2/event.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/vesk.h"
#include "helper/base/xmalloc.h"

bool checkshell(const char *shell) {
  if (shell == nullptr || *shell != '/')
    return false;
  // The leading slash checked above guarantees a match, so adding 1 is valid. Comparing the last
  // component refuses the program itself as a shell, whatever its directory.
  const char *last = strrchr(shell, '/') + 1;
  if (vesk_progname != nullptr && strcmp(last, vesk_progname) == 0)
    return false;
  return access(shell, X_OK) == 0;
}

char *shell_argv0(const char *shell, int login) {
  const char *slash = strrchr(shell, '/');
  // "/bin/sh" gives "sh", or "-sh" for a login shell, the usual sign to a shell that it is one. A
  // path ending in a slash has no last component and is used whole.
  const char *name = (slash != nullptr && slash[1] != '\0') ? slash + 1 : shell;
  char *argv0;
  if (login)
    xasprintf(&argv0, "-%s", name);
  else
    xasprintf(&argv0, "%s", name);
  return argv0;
}

void setblocking(int fd, int state) {
  // Reads the flags first so that others, such as O_APPEND, survive the change. A nonzero state
  // means blocking.
  int mode = fcntl(fd, F_GETFL);
  if (mode == -1)
    return;
  if (!state)
    mode |= O_NONBLOCK;
  else
    mode &= ~O_NONBLOCK;
  fcntl(fd, F_SETFL, mode);
}

uint64_t get_timer(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
    clock_gettime(CLOCK_REALTIME, &ts);
  // Milliseconds: 2 s and 345678901 ns give 2345. The monotonic clock has no fixed origin, so only
  // differences mean anything.
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

const char *sig2name(int signo) {
  static char s[11];
  // Names come without the SIG prefix, so 15 gives "TERM". Numbers outside 1 to 31 are printed in
  // decimal into a static buffer that the next such call overwrites.
  if (signo > 0 && signo < 32) {
    const char *name = sigabbrev_np(signo);
    if (name != nullptr)
      return name;
  }
  xsnprintf(s, sizeof s, "%d", signo);
  return s;
}

const char *find_cwd(void) {
  static char cwd[1024];
  if (getcwd(cwd, sizeof cwd) == nullptr)
    return nullptr;

  // Keep the user's spelling of the directory (through a symbolic link, as the shell shows it)
  // when PWD still names the same place.
  const char *pwd = getenv("PWD");
  if (pwd == nullptr || *pwd == '\0')
    return cwd;
  char resolved1[PATH_MAX], resolved2[PATH_MAX];
  if (realpath(pwd, resolved1) == nullptr)
    return cwd;
  if (realpath(cwd, resolved2) == nullptr)
    return cwd;
  if (strcmp(resolved1, resolved2) != 0)
    return cwd;
  // Points into the environment, so it holds only while PWD is left unchanged.
  return pwd;
}

const char *find_home(void) {
  static char *home;
  if (home != nullptr)
    return home;
  const char *value = getenv("HOME");
  if (value == nullptr || *value == '\0') {
    struct passwd *pw = getpwuid(getuid());
    if (pw == nullptr)
      return nullptr;
    value = pw->pw_dir;
  }
  // Copied because the environment or passwd storage may change later. The first success is kept
  // for good, so later changes to HOME go unseen; a failure is tried again.
  home = xstrdup(value);
  return home;
}

const char *getversion(void) {
  return VESK_VERSION;
}

char *osdep_get_name(int fd, char *) {
  // A process group's id is the process id of its leader, so this reads the leader's name.
  pid_t pgrp = tcgetpgrp(fd);
  if (pgrp == -1)
    return nullptr;
  char path[64];
  snprintf(path, sizeof path, "/proc/%lld/comm", (long long)pgrp);
  FILE *f = fopen(path, "r");
  if (f == nullptr)
    return nullptr;
  char name[256];
  size_t n = fread(name, 1, sizeof name - 1, f);
  fclose(f);
  while (n > 0 && name[n - 1] == '\n')
    n--;
  if (n == 0)
    return nullptr;
  name[n] = '\0';
  return strdup(name);
}

char *osdep_get_cwd(int fd) {
  static char target[1024];
  pid_t pgrp = tcgetpgrp(fd);
  if (pgrp == -1)
    return nullptr;
  char path[64];
  snprintf(path, sizeof path, "/proc/%lld/cwd", (long long)pgrp);
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink(path, target, sizeof target - 1);
  if (n <= 0)
    return nullptr;
  target[n] = '\0';
  return target;
}

static struct event_base *osdep_base;

struct event_base *osdep_event_base(void) {
  return osdep_base;
}

struct event_base *osdep_event_init(void) {
  // poll: select ends the process once a descriptor reaches FD_SETSIZE (1024), which a server
  // with a thousand panes or idle connections holds; epoll refuses descriptors the helper
  // watches, such as regular files and /dev/null. Every process runs the same back end.
  struct event_config *config = event_config_new();
  event_config_avoid_method(config, "epoll");
  event_config_avoid_method(config, "select");
  event_config_avoid_method(config, "kqueue");
  struct event_base *base = event_base_new_with_config(config);
  event_config_free(config);
  if (base == nullptr)
    fatalx("event_base_new failed");
  // Stored only after success; until then osdep_event_base returns null.
  osdep_base = base;
  return base;
}

int daemon_darwin(void) {
  return 0;
}

char *clean_name(const char *name, int neutralise) {
  if (!utf8_isvalid(name))
    return nullptr;
  char *copy = xstrdup(name);
  if (neutralise) {
    for (char *cp = copy; *cp != '\0'; cp++) {
      // Only the # is replaced: "a#(b)" becomes "a_(b)". At the last character cp[1] is the
      // terminator, so the look ahead stays inside the string.
      if (cp[0] == '#' && cp[1] == '(')
        *cp = '_';
    }
  }
  char *out;
  utf8_stravis(&out, copy, VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL);
  free(copy);
  return out;
}

bool check_name(const char *name) {
  return utf8_isvalid(name);
}
