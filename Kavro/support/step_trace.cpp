#include "Kavro/support/step_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kavro {

bool stepTraceEnabled() {
  static const bool enabled = std::getenv("KAVRO_TRACE_STEPS") != nullptr;
  return enabled;
}

void traceStep(const char* step) {
  if (!stepTraceEnabled()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  int n = std::snprintf(line, sizeof line, "kavro-step %lld %s\n",
                        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec, step);
  if (n <= 0) return;
  // One write per line, so that lines of several threads never interleave.
  ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof line ? size_t(n) : sizeof line - 1);
  (void)written;
}

}  // namespace kavro
