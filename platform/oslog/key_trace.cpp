/*
 * Appends timestamped points to the file an environment variable names. The descriptor is opened
 * on first use and shared by every later call, so changing the variable afterwards has no effect.
 */
#include "platform/oslog/key_trace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::oslog {

namespace {

int traceFile() {
  // Static initialisation runs the lambda once even when threads race here; a -1 from a failed
  // open is kept too, with no retry.
  static const int fd = [] {
    const char* path = std::getenv("KAVRO_TRACE_KEYS");
    return path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

}  // namespace

bool keyTraceEnabled() { return traceFile() >= 0; }

void writeStepLine(int fd, const char* point) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  int n = std::snprintf(line, sizeof line, "kavro-step %lld %s\n",
                        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec, point);
  if (n <= 0) return;
  ssize_t written = write(fd, line, static_cast<size_t>(n) < sizeof line ? size_t(n) : sizeof line - 1);
  (void)written;
}

void traceKey(const char* point) {
  const int fd = traceFile();
  if (fd >= 0) writeStepLine(fd, point);
}

}  // namespace platform::oslog
