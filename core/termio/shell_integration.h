#pragma once
// Shell integration: recognises the shell a pane's command starts and points it at the core's
// integration scripts under the resources directory ("shell-integration"), by rewriting its
// command line, setting environment variables, or both, without touching the user's own shell
// configuration. The scripts restore the shell's normal start-up and then report prompts,
// commands and the working directory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/compound.h"
#include "core/config/paths.h"
#include "core/config/values.h"

namespace corvath::termio {

enum class ShellKind : uint8_t { bash, elvish, fish, nushell, zsh };
std::string_view shellKindName(ShellKind kind);

// The longest path built under the resources directory (bytes, the path buffer).
inline constexpr size_t kShellIntegrationPathMax = 1024;
// The longest CORVATH_BASH_INJECT value.
inline constexpr size_t kBashInjectMax = 32;

struct ShellIntegrationResult {
  enum class Error : uint8_t { none, OutOfMemory, NoSpaceLeft, BufferTooSmall };
  Error error = Error::none;
  // Set when a shell was recognised and integrated.
  std::optional<ShellKind> shell;
  config::Command command;
};
std::string_view errorName(ShellIntegrationResult::Error e);

// Recognises the shell of `command` (or uses `forced`) and integrates it: the result holds the
// shell and the command to run, no shell when none could be integrated, or an error. `process_env`
// is the application's own environment, where the home directory is looked up.
ShellIntegrationResult setupShellIntegration(std::string_view resources_dir,
                                             const config::Command& command, config::EnvMap& env,
                                             std::optional<ShellKind> forced,
                                             const config::EnvironmentMap& process_env);

// Puts R/shell-integration in front of XDG_DATA_DIRS and sets CORVATH_SHELL_INTEGRATION_XDG_DIR;
// false when the directory is not there.
ShellIntegrationResult::Error setupXdgDataDirs(std::string_view resources_dir, config::EnvMap& env,
                                               bool& found);

// The words of a command: a direct command's list, or a shell text split as its shell would group
// double quotes (single quotes are ordinary characters).
std::vector<std::string> commandWords(const config::Command& command);

// Adds one word to a command text that a shell will parse: a blank first unless the text is empty;
// a word holding anything outside [A-Za-z0-9_@%+=:,./-] goes in POSIX single quotes, so that it
// stays one word and nothing in it runs. An empty word adds nothing.
void appendArgument(std::string& text, std::string_view word);

}  // namespace corvath::termio
