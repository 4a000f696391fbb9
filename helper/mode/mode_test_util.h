// Test helper: a mode's command arguments made from words, as the command that opens the mode or
// send-keys -X would parse them. Only test binaries include this.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "helper/cmd/arguments.h"

// words parsed as the arguments of command `name` by the flag template tmpl, with lower to upper
// (-1: any number of) positional arguments; null, with the reason in *cause when given, when they
// do not parse.
inline struct args *mode_test_args(const char *name, const std::vector<std::string> &words,
                                   const char *tmpl, int lower, int upper,
                                   std::string *cause = nullptr) {
  std::string command = name;  // parsing skips the first word, as the command's name
  std::vector<char *> argv;
  argv.push_back(command.data());
  for (const auto &w : words)
    argv.push_back(const_cast<char *>(w.c_str()));
  struct args_value *values = args_from_vector((int)argv.size(), argv.data());
  struct args_parse parse = {tmpl, lower, upper, nullptr};
  char *error = nullptr;
  struct args *args = args_parse(&parse, values, (unsigned int)argv.size(), &error);
  args_free_values(values, (unsigned int)argv.size());
  free(values);
  if (cause != nullptr)
    *cause = error != nullptr ? error : "";
  free(error);
  return args;
}
