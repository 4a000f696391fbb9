/*
 * Writes time-stamped, escaped lines to one stream shared by the process. The level has to be
 * raised before opening, or no file is made. Debug text, fatal errors and libevent's messages all
 * meet in one line writer, which drops them while no stream is open.
 */
#include "helper/base/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <event2/event.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "helper/base/compat.h"
#include "helper/base/xmalloc.h"

static FILE *log_file;
int log_level;

static void log_event_cb(int, const char *msg) {
  // Passed as an argument, so percent signs in libevent's text are not taken as a format.
  log_debug("%s", msg);
}

void log_add_level(void) {
  log_level++;
}

char *log_file_name(const char *name, long pid) {
  char *path;
  xasprintf(&path, "vesk-%s-%ld.log", name, pid);
  return path;
}

void log_open(const char *name) {
  if (log_level == 0)
    return;
  // Reopening replaces the old stream; if the open below fails, no log remains.
  log_close();

  // The log records pane output, keys and environments, which can hold secrets: the file is
  // created private to the user, and an existing symbolic link of that name is not followed.
  char *path = log_file_name(name, (long)getpid());
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  free(path);
  if (fd == -1)
    return;
  log_file = fdopen(fd, "a");
  if (log_file == nullptr) {
    // A failed fdopen does not take over the descriptor.
    close(fd);
    return;
  }
  setvbuf(log_file, nullptr, _IOLBF, 0);
  event_set_log_callback(log_event_cb);
}

void log_toggle(const char *name) {
  if (log_level > 0) {
    // Has to come before the level drops to 0, since log_debug tests the level.
    log_debug("log closed");
    log_level = 0;
    log_close();
  } else {
    log_level = 1;
    log_open(name);
    log_debug("log opened");
  }
}

void log_close(void) {
  if (log_file != nullptr)
    fclose(log_file);
  log_file = nullptr;
  event_set_log_callback(nullptr);
}

void log_write_line(const char *fmt, va_list ap, const char *prefix) {
  if (log_file == nullptr)
    return;

  char *msg;
  if (vasprintf(&msg, fmt, ap) == -1)
    return;
  char *out;
  // Escaping turns a newline into the two characters \n, keeping each message on one line.
  if (stravis(&out, msg, VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL) == -1) {
    free(msg);
    return;
  }
  free(msg);

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  if (fprintf(log_file, "%lld.%06d %s%s\n", (long long)tv.tv_sec, (int)tv.tv_usec, prefix, out) != -1)
    fflush(log_file);
  free(out);
}

void log_debug_write(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  log_write_line(fmt, ap, "");
  va_end(ap);
}

void fatal(const char *fmt, ...) {
  // Saved first, before a library call can change errno.
  int saved = errno;
  char prefix[256];
  if (snprintf(prefix, sizeof prefix, "fatal: %s: ", strerror(saved)) < 0)
    exit(1);
  va_list ap;
  va_start(ap, fmt);
  log_write_line(fmt, ap, prefix);
  va_end(ap);
  exit(1);
}

void fatalx(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  log_write_line(fmt, ap, "fatal: ");
  va_end(ap);
  exit(1);
}

void print_fatal_message(const char *msg) {
  fprintf(stderr, "%s\n", msg);
  exit(1);
}
