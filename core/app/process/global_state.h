#pragma once
// `GlobalState`: the core's process-wide state, filled once by `corvath_init` on the main thread
// before any other core thread exists, and only read afterwards (by any thread, without locks).
//
// The steps of the set-up are separate functions so that each can be tested on its own input.

#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/log.h"

namespace corvath::app {

// What the core's blocking work (waits, sleeps, file access) may use: one thread per logical
// processor but the calling one, each with a 16 MiB stack. A failed processor query is kept here
// and leaves no limit; it does not fail the set-up.
struct IoContext {
  static constexpr size_t kStackSize = size_t{16} << 20;
  std::optional<unsigned> concurrency_limit;
  int processor_query_error = 0;  // errno of the failed query, 0 when it worked
  size_t stack_size = kStackSize;
};

// The context for `processors` logical processors (sysconf's answer: -1 with `error` on failure).
IoContext prepareIoContext(long processors, int error);

struct GlobalState {
  IoContext io;
  std::vector<std::string> argv;
  char** environ = nullptr;
  size_t environ_count = 0;
  std::string tmpdir;
  std::optional<rlimit> rlimits;  // the open-file limit before the set-up raised it
  std::optional<std::string> resources_dir;
  log::Switches logging;
  bool initialized = false;
};

// The state as `corvath_init` left it.
const GlobalState& globalState();

// The set-up's error names (as log lines write them after "error.").
enum class InitError : uint8_t { none, InvalidAction, MultipleActions, GlslangInitFailed, NoSpaceLeft, OutOfMemory };
std::string_view initErrorName(InitError e);

// The temporary directory of an environment: TMPDIR, else TMP, without trailing "/"; "/tmp".
std::string tmpDir(const std::vector<std::string_view>& environment);

// The command-line action check. Ok with the action found (none: no action).
struct ActionCheck {
  InitError error = InitError::none;
  std::optional<std::string> action;
};
ActionCheck checkActions(const std::vector<std::string_view>& args);

// Raises the soft open-file limit (to the hard limit, or the highest value up to 2^20 the system
// accepts when the hard limit is infinite). Returns the limit before, none when it cannot be read.
// `set` replaces setrlimit in tests.
std::optional<rlimit> raiseOpenFileLimit(int (*get)(int, rlimit*) = nullptr, int (*set)(int, const rlimit*) = nullptr);

// Makes the C locale usable and "LANG" set (messages in scope `os_locale`).
void ensureLocale();

// The resources directory: "CORVATH_RESOURCES_DIR" when set and not empty, else the first
// D/share/kavro/terminfo/x/xterm-corvath above the executable gives D/share/kavro/corvath.
std::optional<std::string> findResourcesDir(std::optional<std::string_view> env_value,
                                            std::optional<std::string_view> executable);

// The process-wide initialisers of the libraries the core links: the shader compiler's (0 means
// it failed) and the regular-expression library's (negative means it failed). Null: the real ones.
struct LibraryInits {
  int (*shader_compiler)() = nullptr;
  int (*regex)() = nullptr;
};

// Where the set-up reads "CORVATH_LOG" and "CORVATH_RESOURCES_DIR": an owned copy of the value,
// none when the variable is not set. The copy is an allocation and may throw std::bad_alloc, which
// fails the set-up with OutOfMemory. Null: the process environment.
using EnvironmentLookup = std::optional<std::string> (*)(const char* name);

// The whole set-up: 0 on success, 1 after logging "failed to initialize corvath error=".
int initProcess(uintptr_t argc, char** argv, LibraryInits libraries = {}, EnvironmentLookup environment = nullptr);

}  // namespace corvath::app
