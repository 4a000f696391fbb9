// Running a command line through the shell for its standard output and exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_command {

struct Output {
  int status = -1;  // the exit status; -1 when the command could not run or a signal ended it
  std::string out;
};

// Runs `command` with its errors discarded.
inline Output run(const std::string& command) {
  Output r;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace test_command
