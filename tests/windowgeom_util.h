// What the tests of the windowgeom program share: running it with a command line.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace windowgeom_test {

struct Result {
  int status = -1;
  std::string out;
};

// Runs windowgeom with `args`, its errors discarded; its output and exit status.
inline Result windowgeom(const std::string& args) {
  Result run;
  std::string command = std::string(WINDOWGEOM_BINARY) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace windowgeom_test
