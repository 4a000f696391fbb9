// Arbitrary configuration text: loading never crashes or leaks, a clone equals its source, and
// replaying the recorded steps gives the same key bindings.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "core/config/loader.h"

using namespace corvath::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("config", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  Config c = Config::makeDefault();
  LineIterator lines(fd, "fuzz.conf");
  if (c.loadIter(lines) != Error::None) abort();
  close(fd);

  Config copy = c.clone();
  if (!(copy == c)) abort();

  Config replayed = Config::makeDefault();
  ReplayIterator replay(replayed, c._replay_steps);
  if (replayed.loadIter(replay) != Error::None) abort();
  if (!(replayed.keybind == c.keybind) || !(replayed.palette == c.palette)) abort();
  return 0;
}
