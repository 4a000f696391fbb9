/*
 * Writes one prefixed line straight to standard error, past any stdio buffer, then aborts without
 * returning.
 */
#include "core/support/panic.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace corvath {

void panic(std::string_view message) {
  std::string line = "panic: ";
  line.append(message);
  line.push_back('\n');
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  std::abort();
}

}  // namespace corvath
