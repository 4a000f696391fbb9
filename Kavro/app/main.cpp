// Kavro: the terminal application.
#include <unistd.h>

#include <cstdio>

#include "Kavro/app/kavro_application.h"
#include "Kavro/support/step_trace.h"

int main(int argc, char** argv) {
  kavro::traceStep("main");
  kavro::KavroApplication application;
  const int status = application.run(argc, argv);
  kavro::traceStep("run-returned");
  // Everything the user's work needs was done while the application ended: the workspace saved,
  // the helper's sessions ended or kept, every terminal's client hung up. The terminals' threads
  // and memory, the toolkit's state and the lock go with the process, all at once, as they would
  // with any other end of it; tearing them down one by one would only make the quit wait.
  std::fflush(nullptr);
  _exit(status);
}
