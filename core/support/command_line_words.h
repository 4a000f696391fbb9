#pragma once
// Splits a command given as one string into its words, with double quotes grouping and
// backslashes escaping them, so that shell-integration set-up can look at the program name and
// its flags. Single quotes have no meaning here.

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvath {

struct CommandLineIterator {
  std::string_view input;
  size_t index = 0;
  // Output: every word followed by a NUL; at least input.size() + 1 bytes.
  char* buffer = nullptr;
  size_t start = 0;
  size_t end = 0;

  // The next word (valid while the buffer lives), or none when the input is exhausted.
  std::optional<std::string_view> next();
};

}  // namespace corvath
