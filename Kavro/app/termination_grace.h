#pragma once
// The grace after a termination signal. The application handles SIGTERM, SIGINT and SIGHUP on its
// main loop, as a quit; when that loop does not come round to end the process within the grace
// (a main thread held by something it waits for), a thread of its own ends the process the way
// kill -9 would: at once, nothing more written, the helper's sessions left to the helper. Files
// are only ever replaced whole, so none is left half written.

#include <chrono>
#include <initializer_list>

namespace kavro {

inline constexpr std::chrono::milliseconds kTerminationGrace{1500};

// Installs itself in front of the handlers already set for `signals` (the main loop's), which
// still run first of all. Once per process; later calls do nothing.
void armTerminationGrace(std::initializer_list<int> signals, std::chrono::milliseconds grace = kTerminationGrace);

}  // namespace kavro
