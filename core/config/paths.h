#pragma once
// Home and configuration directories, path joining and "~/" expansion.
//
// On Linux the user's configuration directory is $XDG_CONFIG_HOME, else ~/.config; the home
// directory is $HOME, else the user database's entry for the real user id.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/errors.h"

namespace corvath::config {

// A snapshot of an environment as name/value pairs (never the live process environment).
class EnvironmentMap {
 public:
  EnvironmentMap() = default;
  static EnvironmentMap fromProcess();
  void set(std::string_view name, std::string_view value);
  const std::string* get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> vars_;
};

inline constexpr size_t kHomeDirBufferSize = 1024;  // the expansion buffer of "~/" paths

// The home directory: "HOME", else the user database. Error BufferTooSmall past 1024 bytes.
[[nodiscard]] Error homeDir(const EnvironmentMap& env, std::optional<std::string>& out);

// The configuration directory with an optional sub-path. NoHomeDir, BufferTooSmall.
[[nodiscard]] Error xdgConfigDir(const EnvironmentMap& env, std::optional<std::string_view> subpath,
                                 std::optional<std::string_view> homeOverride, std::string& out);

// Joins components with single "/" separators, skipping empty ones.
std::string pathJoin(const std::vector<std::string_view>& parts);

// base joined with path, "." and ".." removed.
std::string pathResolve(std::string_view base, std::string_view path);

// POSIX dirname, or none for a bare file name, the root itself and an empty path.
std::optional<std::string> pathDirname(std::string_view path);

// "~/" expanded with the home directory, or the path unchanged (with a warning) when it cannot be.
std::string expandHome(std::string_view path);

// A copy of one variable of an environment. EnvironmentVariableMissing.
[[nodiscard]] Error readEnvVar(const EnvironmentMap& env, std::string_view name, std::string& out);

// True when started by the desktop launcher: "CORVATH_MAC_LAUNCH_SOURCE" is exactly "app", or the
// parent process id is 1.
bool launchSource();

}  // namespace corvath::config
