#include "Kavro/support/step_trace.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/oslog/key_trace.h"

namespace kavro {

bool stepTraceEnabled() {
  static const bool enabled = std::getenv("KAVRO_TRACE_STEPS") != nullptr;
  return enabled;
}

void traceStep(const char* step) {
  // One write per line, so that lines of several threads never interleave.
  if (stepTraceEnabled()) platform::oslog::writeStepLine(STDERR_FILENO, step);
}

}  // namespace kavro
