#pragma once
// TerminalCommand: what a pane runs (the user's login shell or an ssh connection), with the title
// and symbol its tab shows and the argument vector and environment of the program. A plain value;
// ssh destinations are validated here so that nothing typed by a user reaches ssh as an option.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro {

struct TerminalCommand {
  enum class Kind { local, ssh };
  using Environment = std::map<std::string, std::string>;

  Kind kind = Kind::local;
  std::string title;
  std::string symbol;
  std::vector<std::string> arguments;  // the first is the program path
  Environment environment;

  bool operator==(const TerminalCommand&) const = default;

  // The user's login shell with the process's own environment, as last looked up off the main
  // thread (LocalShell): a new tab does no blocking look-up.
  static TerminalCommand localShell();
  // The shell that `local` would run for the user's login shell (password database) and
  // `environment`. Blocks: for a thread of its own, which is given the environment rather than
  // reading the process's, which the main thread may be changing meanwhile.
  static std::string lookUpShell(const Environment& environment);
  static TerminalCommand local(const std::optional<std::string>& shell, Environment environment);
  // The first of the login shell, $SHELL, /bin/zsh and /bin/sh that is an executable file.
  // Looks at the disk.
  static std::string chooseShell(const std::optional<std::string>& shell, const Environment& environment);
  // The command that runs `chosen`; looks at nothing on disk.
  static TerminalCommand localRunning(const std::string& chosen, Environment environment);
  // None when the destination is refused (`invalidDestination`, text below).
  static std::optional<TerminalCommand> ssh(const std::string& destination, Environment environment);

  // The process's own environment as a map.
  static Environment processEnvironment();
};

inline constexpr const char* kInvalidDestinationText =
    "Enter a hostname, SSH config alias, or user@host. Use ~/.ssh/config for ports, keys, and other options.";

// Whether `path` begins with "/", holds no NUL and names an executable regular file for this process.
bool isExecutableFile(const std::string& path);

}  // namespace kavro
