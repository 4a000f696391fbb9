#pragma once
// `Exec`: the child back end of one surface. `Exec::init` (on the main thread, while the surface
// is set up) turns the configuration into the child's argument vector, environment and working
// directory; the io thread later opens the pty and starts the child from it (exec_start.cpp) and
// ends it with `killCommand`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "core/config/compound.h"
#include "core/config/enums.h"
#include "core/config/finalize.h"
#include "core/config/values.h"
#include "core/termio/shell_integration.h"

namespace corvath::termio {

using config::EnvMap;

struct ExecOptions {
  std::optional<config::Command> command;
  // The starting environment prepared by the surface; taken over.
  EnvMap env;
  // The configuration's `env` entries, set last so they win.
  EnvMap extra_env;
  std::optional<std::string> working_directory;
  std::optional<std::string> resources_dir;
  std::string term;
  config::ShellIntegration shell_integration = config::ShellIntegration::detect;
  config::ShellIntegrationFeatures features;
  std::optional<bool> cursor_blink;
};

// What `Exec::init` asks of the process; tests put their own answers in place.
struct ExecPlatform {
  // The running executable's path, none when the platform cannot say.
  std::function<std::optional<std::string>()> executable_path;
  std::function<config::PasswdEntry()> passwd;
  // The shell-integration step (shell_integration.h) with the resources directory, the command,
  // the child's environment and the forced shell (none: detect). Absent: no shell is recognised.
  std::function<ShellIntegrationResult(std::string_view resources_dir, const config::Command&,
                                       EnvMap&, std::optional<ShellKind> forced)>
      shell_integration;
};
const ExecPlatform& defaultExecPlatform();

struct Pty {
  int master = -1;  // close-on-exec
  int slave = -1;   // the child's terminal; the parent closes its copy after the fork
};

// Everything the forked child needs, built before the fork.
struct ChildCommand {
  std::string path;
  std::vector<char*> argv;       // into Exec::argv, null-terminated
  std::vector<std::string> env;  // "NAME=value"
  std::vector<char*> envp;       // into env, null-terminated; empty: the process's environment
  pid_t pid = 0;
  bool reaped = false;
};

// first + ":" + second.
std::string joinWithColon(std::string_view first, std::string_view second);

// The value of CORVATH_SHELL_FEATURES for the feature flags (at most 50 bytes), empty for none.
std::string shellFeaturesText(const config::ShellIntegrationFeatures& features,
                              std::optional<bool> cursor_blink);

class Exec {
 public:
    // BufferTooSmall: the home directory, looked up for shell integration, is too long.
  enum class InitError : uint8_t { none, OutOfMemory, NoSpaceLeft, BufferTooSmall };

  // The longest TERMINFO, XDG_DATA_DIRS and MANPATH entry built (bytes, the path buffer).
  static constexpr size_t kPathBuffer = 1024;

  Exec() = default;
  ~Exec();
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;

  [[nodiscard]] static InitError init(ExecOptions options, Exec& out,
                                      const ExecPlatform& platform = defaultExecPlatform());

  // Ends the child: SIGHUP to its own process group every 10 ms until it is reaped; SIGKILL after
  // `kKillGraceNs`. A child still in our process group is signalled by its process id only.
  void killCommand();
  // How long a child may ignore SIGHUP before it is killed (a shell saving its history gets time).
  static constexpr int64_t kKillGraceNs = 2'000'000'000;

  std::optional<std::string> working_directory;
  std::optional<EnvMap> env;
  std::vector<std::string> argv;
  std::optional<Pty> pty;
  // The pty's master for the main thread's process queries (the foreground process group):
  // published by the io thread while the pty is open, -1 otherwise.
  std::atomic<int> master_for_queries{-1};
  std::optional<ChildCommand> child;
  uint32_t screen_width = 1, screen_height = 1;
  uint16_t grid_columns = 0, grid_rows = 0;
};

// The child's starting environment as a surface builds it: the process environment without the
// build-tool and launch variables and "CORVATH_LOG", and "CORVATH_SURFACE_ID" for the surface.
// `launched_as_app` also drops "LANGUAGE".
EnvMap startingEnvironment(uint64_t surface_id, bool launched_as_app);

// Process set-up records the open-file limit in force before it raised it; the child gets it
// back.
void setSavedOpenFileLimit(const rlimit& limit);

}  // namespace corvath::termio
