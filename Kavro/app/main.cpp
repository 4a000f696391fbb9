// Kavro: the terminal application.
#include "Kavro/app/kavro_application.h"
#include "Kavro/support/step_trace.h"

int main(int argc, char** argv) {
  kavro::traceStep("main");
  int status = 0;
  {
    kavro::KavroApplication application;
    status = application.run(argc, argv);
    kavro::traceStep("run-returned");
  }
  kavro::traceStep("application-freed");
  return status;
}
