#pragma once
// The grace after a termination signal. The application handles SIGTERM, SIGINT and SIGHUP on its
// main loop, as a quit; when that loop does not come round to end the process within the grace
// (a main thread held by something it waits for), a thread of its own ends the process the way
// kill -9 would: at once, nothing more written, the helper's sessions left to the helper. Files
// are only ever replaced whole, so none is left half written. Once the loop has come round and
// begun the quit, the quit's own bounded steps run on a longer backstop: on a loaded machine they
// are slow, not waiting.

#include <chrono>
#include <initializer_list>

namespace kavro {

inline constexpr std::chrono::milliseconds kTerminationGrace{1500};
inline constexpr std::chrono::milliseconds kTerminationBackstop{10000};

// Installs itself in front of the handlers already set for `signals` (the main loop's), which
// still run first of all. Once per process; later calls do nothing.
void armTerminationGrace(std::initializer_list<int> signals, std::chrono::milliseconds grace = kTerminationGrace);

// Called on the main loop when it handles the signal: the process then ends at the backstop, not
// at the grace, if the quit has not ended it by then. Async-signal-safe.
void terminationReachedMainLoop();

}  // namespace kavro
