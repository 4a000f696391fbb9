/*
 * Turns a surface's options into the argument vector, environment and working directory from which
 * its child is later started. Exec::init works on a local environment and passes it through
 * helpers that add or adjust variables; their order decides who wins, since a later put replaces
 * an earlier value. Lookups of the executable path, the user and the shell integration go through
 * ExecPlatform, so other answers can be substituted. The Exec object is written only near the end:
 * a returned path or integration error leaves it unchanged, while running out of memory clears
 * what may be half written.
 */
#include "core/termio/exec.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "core/support/log.h"

#ifndef KAVRO_VERSION_STRING
#define KAVRO_VERSION_STRING "0.0.0+unknown"
#endif

namespace corvath::termio {
namespace {

constexpr std::string_view kExecScope = "io_exec";
// Buffers of the platform's executable-path query and of the canonical path.
constexpr size_t kExePathQuery = 1025;
constexpr size_t kCanonicalPath = 1024;
constexpr size_t kFeaturesMax = 50;

std::optional<std::string> procExecutablePath() {
  char buf[kExePathQuery];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink does not report truncation, so a result that fills all 1025 bytes may be cut short
  // and counts as no path; 1024 bytes is the longest accepted.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// The parent directory of a path; none for a path without one ("/" has none).
std::optional<std::string_view> parentDir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The root is the parent of "/corvath" but has none itself. "/usr/bin/" has lost its trailing
  // slash by now and gives "/usr".
  if (slash == 0) return path.size() > 1 ? std::optional<std::string_view>("/") : std::nullopt;
  return path.substr(0, slash);
}

// Compares whole entries, so "/opt/bin" is not found in "/opt/bin2:/usr/bin". Empty entries never
// match.
bool pathHasEntry(std::string_view path, std::string_view entry) {
  size_t start = 0;
  // Equality lets the empty item after a trailing colon be read; start then moves past the end and
  // the loop stops.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view item = path.substr(start, end - start);
    if (!item.empty() && item == entry) return true;
    start = end + 1;
  }
  return false;
}

// Every early return comes before the first put and leaves the environment as it was: the child
// can start without these variables.
void executableDirectory(EnvMap& env, const ExecPlatform& platform) {
  const std::optional<std::string> exe =
      platform.executable_path ? platform.executable_path() : std::nullopt;
  if (!exe) {
    log::warn(kExecScope, "failed to get corvath exe path err=", log::Err{"NameTooLong"});
    return;
  }
  char canonical[PATH_MAX];
  if (realpath(exe->c_str(), canonical) == nullptr) {
    log::warn(kExecScope, "failed to get corvath exe path err=", log::Err{strerrorname_np(errno)});
    return;
  }
  const std::string_view resolved(canonical);
  if (resolved.size() > kCanonicalPath) {
    log::warn(kExecScope, "failed to get corvath exe path err=", log::Err{"NameTooLong"});
    return;
  }
  const std::optional<std::string_view> bin = parentDir(resolved);
  if (!bin) return;
  env.put("CORVATH_BIN_DIR", *bin);
  const std::string* path = env.get("PATH");
  if (path == nullptr || path->empty()) {
    env.put("PATH", *bin);
  } else if (!pathHasEntry(*path, *bin)) {
    // Appended, so programs found through the earlier entries keep precedence. The joined string
    // is complete before put replaces the value that path points to.
    env.put("PATH", joinWithColon(*path, *bin));
  }
}

// A value that is too long is skipped with a warning here, whereas a TERMINFO that is too long
// makes init fail. The ".." stays unresolved: "/usr/share/corvath" gives "/usr/share/corvath/..".
void dataDirectories(EnvMap& env, std::string_view resources) {
  const std::string data = std::string(resources) + "/..";
  if (data.size() >= Exec::kPathBuffer) {
    log::warn(kExecScope, "error building ", "XDG_DATA_DIRS", "; err=", log::Err{"NoSpaceLeft"});
  } else if (const std::string* v = env.get("XDG_DATA_DIRS"); v == nullptr) {
    // An unset variable stands for these two directories under the XDG base directory rules;
    // naming only our own would hide them from the child.
    env.put("XDG_DATA_DIRS", joinWithColon("/usr/local/share:/usr/share", data));
  } else if (!v->empty()) {
    env.put("XDG_DATA_DIRS", joinWithColon(*v, data));
  } else {
    env.put("XDG_DATA_DIRS", data);
  }
  const std::string man = std::string(resources) + "/../man";
  if (man.size() >= Exec::kPathBuffer) {
    log::warn(kExecScope, "error building ", "MANPATH", "; man pages may not be available; err=",
              log::Err{"NoSpaceLeft"});
    return;
  }
  const std::string* v = env.get("MANPATH");
  // Without a previous value the result starts with a colon, as in ":/usr/share/corvath/../man",
  // which man reads as its default search path followed by ours.
  env.put("MANPATH", joinWithColon(v ? *v : std::string(), man));
}

// A direct command is passed on as it stands. Shell text needs a shell to split and expand it:
// "fish --private" becomes bash running "exec -l fish --private", where exec replaces bash, so the
// child's process id ends up being the shell's, and -l puts a dash before its argv[0].
std::vector<std::string> argumentVector(const config::Command& command,
                                        const ExecPlatform& platform) {
  if (command.kind == config::Command::Kind::direct) return command.argv;
  const std::string& text = command.shell;
  const config::PasswdEntry pw = platform.passwd ? platform.passwd() : config::PasswdEntry{};
  if (!pw.name) {
    log::warn(kExecScope, "failed to get username, not using a login shell");
    return {"/bin/sh", "-c", text};
  }
  // The login program of other systems takes a user and flags this one lacks: bash's own login
  // form gives the shell its login start-up instead.
  return {"/bin/bash", "--noprofile", "--norc", "-c", "exec -l " + text};
}

std::optional<ShellKind> forcedShell(config::ShellIntegration mode) {
  switch (mode) {
    case config::ShellIntegration::bash: return ShellKind::bash;
    case config::ShellIntegration::elvish: return ShellKind::elvish;
    case config::ShellIntegration::fish: return ShellKind::fish;
    case config::ShellIntegration::nushell: return ShellKind::nushell;
    case config::ShellIntegration::zsh: return ShellKind::zsh;
    // "detect" ends here and leaves the choice to the integration step. "none_" would too, but
    // init handles it before calling this.
    default: return std::nullopt;
  }
}

ShellIntegrationResult processShellIntegration(std::string_view resources_dir,
                                               const config::Command& command, EnvMap& env,
                                               std::optional<ShellKind> forced) {
  return setupShellIntegration(resources_dir, command, env, forced,
                               config::EnvironmentMap::fromProcess());
}

}  // namespace

const ExecPlatform& defaultExecPlatform() {
  // Built once, on the first call, and kept until the process exits, so the returned reference can
  // serve as init's default argument.
  static const ExecPlatform platform{procExecutablePath, config::getPasswdEntry,
                                     processShellIntegration};
  return platform;
}

EnvMap startingEnvironment(uint64_t surface_id, bool launched_as_app) {
  EnvMap env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Split at the first "=", so "A=b=c" gives A the value "b=c". An entry without one names no
    // variable and is skipped.
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.put(entry.substr(0, eq), entry.substr(eq + 1));
  }
  if (const std::string* v = env.get("__XCODE_BUILT_PRODUCTS_DIR_PATHS"); v != nullptr && !v->empty()) {
    // The first removal drops the very entry that v points to, so v must not be read from here on.
    for (const char* name : {"__XCODE_BUILT_PRODUCTS_DIR_PATHS", "__XPC_DYLD_LIBRARY_PATH",
                             "DYLD_FRAMEWORK_PATH", "DYLD_INSERT_LIBRARIES", "DYLD_LIBRARY_PATH",
                             "LD_LIBRARY_PATH", "SECURITYSESSIONID", "XPC_SERVICE_NAME"})
      env.remove(name);
  }
  env.remove("CORVATH_MAC_LAUNCH_SOURCE");
  if (launched_as_app) env.remove("LANGUAGE");
  env.remove("CORVATH_LOG");
  char id[32];
  // Padded to a fixed width: id 42 becomes "0x000000000000002a".
  std::snprintf(id, sizeof id, "0x%016llx", static_cast<unsigned long long>(surface_id));
  env.put("CORVATH_SURFACE_ID", id);
  return env;
}

// An empty first part still yields the colon, which dataDirectories relies on for MANPATH. Where a
// leading colon is unwanted, the caller tests for an empty value first.
std::string joinWithColon(std::string_view first, std::string_view second) {
  std::string out;
  out.reserve(first.size() + 1 + second.size());
  out.append(first);
  out.push_back(':');
  out.append(second);
  return out;
}

std::string shellFeaturesText(const config::ShellIntegrationFeatures& f,
                              std::optional<bool> cursor_blink) {
  // Bits in the configuration's order: cursor, sudo, title, ssh-env, ssh-terminfo, path.
  std::string out;
  auto add = [&](std::string_view item) {
    if (!out.empty()) out.push_back(',');
    out.append(item);
  };
  // An unset blink setting counts as blinking; only an explicit false gives steady. The items
  // follow in alphabetical order, not in bit order.
  if (f.has(0)) add(cursor_blink.has_value() && !*cursor_blink ? "cursor:steady" : "cursor:blink");
  if (f.has(5)) add("path");
  if (f.has(3)) add("ssh-env");
  if (f.has(4)) add("ssh-terminfo");
  if (f.has(1)) add("sudo");
  if (f.has(2)) add("title");
  // All six flags with a steady cursor come to exactly 50 characters (13 + 5 + 8 + 13 + 5 + 6,
  // commas included), so nothing is cut; a longer or additional item would lose its tail.
  if (out.size() > kFeaturesMax) out.resize(kFeaturesMax);
  return out;
}

Exec::InitError Exec::init(ExecOptions o, Exec& out, const ExecPlatform& platform) {
  try {
    EnvMap env = std::move(o.env);
    // 1. Terminal identity.
    if (!o.resources_dir) {
      log::warn(kExecScope, "corvath terminfo not found, using xterm-256color");
      log::warn(kExecScope, "the terminfo SHOULD exist on macos, please ensure");
      log::warn(kExecScope, "you're using a valid app bundle.");
      env.put("TERM", "xterm-256color");
      env.put("COLORTERM", "truecolor");
    } else {
      const std::string& r = *o.resources_dir;
      log::info(kExecScope, "found Corvath resources dir: ", r);
      env.put("CORVATH_RESOURCES_DIR", r);
      env.put("TERM", o.term);
      env.put("COLORTERM", "truecolor");
      const std::optional<std::string_view> parent = parentDir(r);
      // The terminfo directory is looked for beside the resources directory: "/usr/share/corvath"
      // gives "/usr/share/terminfo".
      const std::string terminfo = std::string(parent.value_or("")) + "/terminfo";
      if (terminfo.size() >= kPathBuffer) return InitError::NoSpaceLeft;
      env.put("TERMINFO", terminfo);
    }
    // 2. The executable's directory.
    executableDirectory(env, platform);
    // 3. Data and manual directories.
    if (o.resources_dir) dataDirectories(env, *o.resources_dir);
    // 4, 5.
    env.put("TERM_PROGRAM", "corvath");
    env.put("TERM_PROGRAM_VERSION", KAVRO_VERSION_STRING);
    env.remove("VTE_VERSION");
    // 6.
    config::Command command;
    if (o.command) {
      command = *o.command;
    } else {
      command.kind = config::Command::Kind::shell;
      command.shell = "sh";
    }
    // 7.
    if (const std::string features = shellFeaturesText(o.features, o.cursor_blink); !features.empty())
      env.put("CORVATH_SHELL_FEATURES", features);
    // 8.
    if (o.shell_integration == config::ShellIntegration::none_) {
      log::info(kExecScope, "shell integration disabled by configuration");
    } else if (!o.resources_dir) {
      log::warn(kExecScope, "no resources dir set, shell integration disabled");
    } else {
      ShellIntegrationResult found;
      if (platform.shell_integration)
        found = platform.shell_integration(*o.resources_dir, command, env,
                                           forcedShell(o.shell_integration));
      switch (found.error) {
        case ShellIntegrationResult::Error::none: break;
        // Thrown so that the outer handler clears the result as it does for a failed allocation in
        // init itself.
        case ShellIntegrationResult::Error::OutOfMemory: throw std::bad_alloc();
        case ShellIntegrationResult::Error::NoSpaceLeft: return InitError::NoSpaceLeft;
        case ShellIntegrationResult::Error::BufferTooSmall: return InitError::BufferTooSmall;
      }
      // Without a recognised shell, found.command is ignored and the command chosen above runs
      // unchanged.
      if (!found.shell) {
        log::warn(kExecScope, "shell could not be detected, no automatic shell integration will be injected");
      } else {
        log::info(kExecScope, "shell integration automatically injected shell=",
                  log::Tag{shellKindName(*found.shell)});
        command = std::move(found.command);
      }
    }
    // 9. The configuration's own entries win.
    for (const auto& [name, value] : o.extra_env.entries) env.put(name, value);
    // 10.
    try {
      // This step has a handler of its own, so that a failed allocation here still leaves a plain
      // shell to start instead of failing init.
      out.argv = argumentVector(command, platform);
    } catch (const std::bad_alloc&) {
      log::warn(kExecScope, "failed to allocate space for command args, falling back to basic shell");
      out.argv = {"/bin/sh"};
    }
    // 11.
    if (o.working_directory) {
      out.working_directory = *o.working_directory;
      // Set after the configuration's entries, so it replaces a PWD given there.
      env.put("PWD", *o.working_directory);
    }
    // Handed over only when every step has made its additions. execStart reads it for one start
    // and then resets it.
    out.env = std::move(env);
    out.pty.reset();
    out.child.reset();
    out.screen_width = out.screen_height = 1;
    out.grid_columns = out.grid_rows = 0;
    return InitError::none;
  } catch (const std::bad_alloc&) {
    // The exception may have come after argv or the working directory was written, so all three
    // are emptied and no partly built command remains.
    out.env.reset();
    out.argv.clear();
    out.working_directory.reset();
    return InitError::OutOfMemory;
  }
}

}  // namespace corvath::termio
