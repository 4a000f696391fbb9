#pragma once
// Reading in tests what a non-blocking descriptor holds now: everything up to the point where a
// read would wait (or the other end has closed), without waiting for more.

#include <unistd.h>

#include <string>

namespace corvath::testing {

inline std::string readAvailable(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace corvath::testing
