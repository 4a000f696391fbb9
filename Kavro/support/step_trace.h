#pragma once
// Step trace: with KAVRO_TRACE_STEPS set in the environment, the steps of the application's
// start-up and quit, and the helper ceasing and coming back to answer, are written to standard
// error as "kavro-step <monotonic ns> <step>", so that a benchmark or a test that started the
// process can place each step on its own clock. Without the variable a step costs one load of a
// flag. Any thread.

namespace kavro {

bool stepTraceEnabled();
void traceStep(const char* step);

}  // namespace kavro
