/*
 * Appends a line with a monotonic time stamp for each call to a file chosen by the environment.
 */
#include "helper/base/key_trace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

static int key_trace_file(void) {
  // Runs once per process, so a failed open stays -1 and is not retried.
  static const int fd = [] {
    const char *path = getenv("KAVRO_TRACE_KEYS");
    return path != nullptr && *path != '\0' ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

void key_trace(const char *point) {
  int fd = key_trace_file();
  if (fd < 0)
    return;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  int n = snprintf(line, sizeof line, "kavro-step %lld %s\n",
                   (long long)now.tv_sec * 1000000000LL + now.tv_nsec, point);
  if (n <= 0)
    return;
  // snprintf counts the untruncated length: 200 is capped to 159.
  ssize_t written = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  (void)written;
}
