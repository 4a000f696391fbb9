#pragma once
// Completing a loaded configuration: the theme for the light/dark state, the shell and working
// directory, the terminal name, the double-click interval, clamps.

#include <functional>
#include <optional>
#include <string>

#include "core/config/config.h"

namespace corvath::config {

// What finalisation asks of the process; the core's start-up fills it, tests replace it.
struct FinalizeEnvironment {
  // The resources directory found at start-up (its "themes" folder is the second theme
  // directory).
  std::optional<std::string> resources_dir;
  // The window system's double-click interval in seconds, when it has one.
  std::function<std::optional<double>()> double_click_interval;
  // The number of arguments the process was started with.
  std::function<size_t()> argument_count;
};
FinalizeEnvironment& finalizeEnvironment();

struct PasswdEntry {
  std::optional<std::string> shell, home, name;
};
PasswdEntry getPasswdEntry();

// The theme directories in search order: the user's ($XDG_CONFIG_HOME or ~/.config)
// "corvath/themes", then the resources directory's "themes"; a directory that cannot be named
// is skipped.
class ThemeDirIterator {
 public:
  std::optional<std::string> next();

 private:
  int pos_ = 0;
};

}  // namespace corvath::config
