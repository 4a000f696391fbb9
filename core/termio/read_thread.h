#pragma once
// The pty read pair. "io-gather" only reads: it fills a ring of four 64 KiB slots and decides when
// a slot is handed over. "io-reader" takes filled slots in order and runs each through the
// terminal under the terminal mutex, letting a waiting renderer go first between slots. The io
// thread ends both with one byte on the quit pipe.

#include <cstddef>
#include <cstdint>

namespace corvath::termio {

class Termio;

inline constexpr size_t kReadSlotSize = 65536;
inline constexpr size_t kReadSlots = 4;

// Starts io-reader with the master descriptor, the `Termio` and the quit pipe's read end, which
// the reader owns from then on (also when this fails).
struct ReadThreadStart {
  int pty_fd = -1;
  Termio* termio = nullptr;
  int quit_fd = -1;
};
void* readThreadMain(void* start);

}  // namespace corvath::termio
