/*
 * Prepares a shell's command and environment so that the shell loads the integration scripts below
 * the resources directory `r`. `setupShellIntegration` splits the command into words, takes the
 * forced shell or recognises one from the first word, and passes on to that shell's function.
 * Elvish, fish and zsh are steered by environment variables alone and keep their command; bash and
 * nushell get a rebuilt command line as well. Each branch opens its script directory or file
 * before pointing the shell at it. The environment map is edited in place, and a result with
 * neither shell nor error means no integration.
 */
#include "core/termio/shell_integration.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/support/command_line_words.h"
#include "core/support/log.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kIntegrationScope = "shell_integration";
using Error = ShellIntegrationResult::Error;

void logUnableToOpen(std::string_view path, int err) {
  log::warn(kIntegrationScope, "unable to open ", path, ": ",
            log::Err{config::errorName(config::errorFromErrno(err))});
}

// Tests by really opening, which also shows that the directory may be read; the handle is closed
// at once.
bool openDirectory(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) {
    logUnableToOpen(path, errno);
    return false;
  }
  closedir(d);
  return true;
}

bool openFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    logUnableToOpen(path, errno);
    return false;
  }
  close(fd);
  return true;
}

// R + suffix, or none when it does not fit the path buffer.
std::optional<std::string> underResources(std::string_view r, std::string_view suffix) {
  // A path of exactly `kShellIntegrationPathMax` bytes is refused already.
  if (r.size() + suffix.size() >= kShellIntegrationPathMax) return std::nullopt;
  std::string out(r);
  out.append(suffix);
  return out;
}

// The part after the last "/", trailing "/" ignored.
std::string_view baseName(std::string_view word) {
  while (word.size() > 1 && word.back() == '/') word.remove_suffix(1);
  // "/usr/bin/fish/" gives "fish" and "bash" gives itself. A lone "/" keeps its slash in the loop
  // above and gives an empty name, which matches no shell.
  const size_t slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

std::optional<ShellKind> recognise(std::string_view first) {
  // Only this exact spelling is turned away: "bash" and "/usr/bin/bash" are recognised below, and
  // a forced shell does not come through here.
  if (first == "/bin/bash") return std::nullopt;
  const std::string_view base = baseName(first);
  if (base == "bash") return ShellKind::bash;
  if (base == "elvish") return ShellKind::elvish;
  if (base == "fish") return ShellKind::fish;
  if (base == "nu") return ShellKind::nushell;
  if (base == "zsh") return ShellKind::zsh;
  return std::nullopt;
}

// A short-option cluster ("-ic") that holds "c": the command runs a text, not an interactive
// shell.
bool runsCommandText(std::string_view word) {
  // The test of the second byte keeps long options out: "--rcfile" holds a "c" too but runs no
  // command text.
  return word.size() >= 2 && word[0] == '-' && word[1] != '-' &&
         word.find('c') != std::string_view::npos;
}

// Bytes that a shell takes literally without quotes. Spaces, "$", "*", "~" and non-ASCII bytes are
// not among them, so words holding those get quoted.
bool safeWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("_@%+=:,./-", c) != nullptr;
}

// Removes one variable by moving the map's last entry into its place.
void swapRemove(config::EnvMap& env, std::string_view name) {
  auto& e = env.entries;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i].first != name) continue;
    // Skipped for the last entry, which would otherwise be moved onto itself. The order of the
    // entries is not kept.
    if (i + 1 != e.size()) e[i] = std::move(e.back());
    e.pop_back();
    return;
  }
}

ShellIntegrationResult none() { return {}; }
ShellIntegrationResult failed(Error e) {
  ShellIntegrationResult r;
  r.error = e;
  return r;
}
ShellIntegrationResult integrated(ShellKind shell, config::Command command) {
  ShellIntegrationResult r;
  r.shell = shell;
  r.command = std::move(command);
  return r;
}
config::Command shellText(std::string text) {
  config::Command c;
  c.kind = config::Command::Kind::shell;
  c.shell = std::move(text);
  return c;
}

// For shells that find their integration through XDG_DATA_DIRS. A directory that cannot be opened
// yields no integration rather than an error.
ShellIntegrationResult withDataDirs(std::string_view r, const config::Command& command,
                                    config::EnvMap& env, ShellKind shell) {
  bool found = false;
  if (const Error e = setupXdgDataDirs(r, env, found); e != Error::none) return failed(e);
  if (!found) return none();
  return integrated(shell, command);
}

// Puts the fixed `--execute` option right after the program and the other words behind it: "nu -l"
// becomes "nu --execute 'use corvath *' -l". Commands that run a text or the language server get
// no integration.
ShellIntegrationResult nushell(std::string_view r, const config::Command& command,
                               config::EnvMap& env, const std::vector<std::string>& words) {
  bool found = false;
  if (const Error e = setupXdgDataDirs(r, env, found); e != Error::none) return failed(e);
  if (!found || words.empty()) return none();
  std::string text;
  appendArgument(text, words[0]);
  // Our own fixed text: it is meant to be parsed as the two words it is.
  text.append(" --execute 'use corvath *'");
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--command" || w == "--lsp" || runsCommandText(w)) return none();
    // What follows the dash is no longer an option of the shell, so it is copied unchecked, the
    // dash included.
    if (w == "-" || w == "--") {
      for (size_t k = i; k < words.size(); ++k) appendArgument(text, words[k]);
      break;
    }
    appendArgument(text, w);
  }
  (void)command;
  return integrated(ShellKind::nushell, shellText(std::move(text)));
}

ShellIntegrationResult zsh(std::string_view r, const config::Command& command,
                           config::EnvMap& env) {
  // The user's own value must be saved before ZDOTDIR is replaced below. The string is copied
  // first because `z` may point into the map that `put` changes.
  if (const std::string* z = env.get("ZDOTDIR")) env.put("CORVATH_ZSH_ZDOTDIR", std::string(*z));
  const std::optional<std::string> dir = underResources(r, "/shell-integration/zsh");
  if (!dir) return failed(Error::NoSpaceLeft);
  if (!openDirectory(*dir)) return none();
  env.put("ZDOTDIR", *dir);
  return integrated(ShellKind::zsh, command);
}

// Relies on an interactive bash in POSIX mode reading the file named by ENV. Options about startup
// files are taken off the command line and passed on in variables: "bash --norc --rcfile f -l"
// becomes "bash --posix -l", with " --norc" added to the inject text and "f" as the rcfile.
ShellIntegrationResult bash(std::string_view r, config::EnvMap& env,
                            const std::vector<std::string>& words,
                            const config::EnvironmentMap& process_env) {
  if (words.empty()) return none();
  std::string text;
  appendArgument(text, words[0]);
  appendArgument(text, "--posix");
  std::string inject = "1";
  std::optional<std::string> rcfile;
  auto addInject = [&](std::string_view flag) {
    // A text of exactly `kBashInjectMax` bytes is accepted. Both flags once make 1 + 7 + 12 = 20
    // bytes, and each repeated flag is added again.
    if (inject.size() + flag.size() > kBashInjectMax) return false;
    inject.append(flag);
    return true;
  };
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // With POSIX mode asked for by the user, the command is left alone.
    if (w == "--posix") return none();
    if (w == "--norc" || w == "--noprofile") {
      if (!addInject(w == "--norc" ? " --norc" : " --noprofile")) return failed(Error::NoSpaceLeft);
    } else if (w == "--rcfile" || w == "--init-file") {
      // Steps over the file name so that it is not taken for an option; of several such options
      // the last one wins.
      if (i + 1 < words.size()) rcfile = words[++i];
    } else if (runsCommandText(w)) {
      return none();
    } else if (w == "-" || w == "--") {
      // Stops the option checks: in "bash -- script -c" the "-c" belongs to the script and must
      // not prevent integration.
      for (size_t k = i; k < words.size(); ++k) appendArgument(text, words[k]);
      break;
    } else {
      appendArgument(text, w);
    }
  }
  // Keeps the user's ENV before it is overwritten; the copy is removed again if the script cannot
  // be opened.
  if (const std::string* e = env.get("ENV")) env.put("CORVATH_BASH_ENV", std::string(*e));
  const std::optional<std::string> script = underResources(r, "/shell-integration/bash/corvath.bash");
  if (!script) return failed(Error::NoSpaceLeft);
  if (!openFile(*script)) {
    swapRemove(env, "CORVATH_BASH_ENV");
    return none();
  }
  env.put("ENV", *script);
  env.put("CORVATH_BASH_INJECT", inject);
  if (rcfile) env.put("CORVATH_BASH_RCFILE", *rcfile);
  // In POSIX mode bash would default to another history file, so the usual one is named here. The
  // second variable is set only together with it, marking a HISTFILE that did not come from the
  // user. An existing value is kept, and without a home directory neither is set.
  if (env.get("HISTFILE") == nullptr) {
    std::optional<std::string> home;
    if (const config::Error e = config::homeDir(process_env, home); e != config::Error::None)
      return failed(Error::BufferTooSmall);
    if (home) {
      env.put("HISTFILE", *home + "/.bash_history");
      env.put("CORVATH_BASH_UNEXPORT_HISTFILE", "1");
    }
  }
  return integrated(ShellKind::bash, shellText(std::move(text)));
}

}  // namespace

std::string_view shellKindName(ShellKind kind) {
  switch (kind) {
    case ShellKind::bash: return "bash";
    case ShellKind::elvish: return "elvish";
    case ShellKind::fish: return "fish";
    case ShellKind::nushell: return "nushell";
    case ShellKind::zsh: return "zsh";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new shell is not handled.
  return "bash";
}

std::string_view errorName(ShellIntegrationResult::Error e) {
  switch (e) {
    case Error::none: return "none";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::NoSpaceLeft: return "NoSpaceLeft";
    case Error::BufferTooSmall: return "BufferTooSmall";
  }
  return "none";
}

// Adds one word to a command line that a shell will split again, with a space before it unless the
// text is still empty.
void appendArgument(std::string& text, std::string_view word) {
  if (word.empty()) return;
  if (!text.empty()) text.push_back(' ');
  bool plain = true;
  for (char c : word) plain = plain && safeWordByte(c);
  if (plain) {
    text.append(word);
    return;
  }
  // Inside single quotes only the quote itself is special, so it closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  text.push_back('\'');
  for (char c : word) {
    if (c == '\'')
      text.append("'\\''");
    else
      text.push_back(c);
  }
  text.push_back('\'');
}

std::vector<std::string> commandWords(const config::Command& command) {
  if (command.kind == config::Command::Kind::direct) return command.argv;
  std::vector<std::string> out;
  std::string buffer(command.shell.size() + 1, '\0');
  // The iterator works in `buffer`, which ends with this function, so each word is copied into a
  // string of its own.
  CommandLineIterator it{command.shell, 0, buffer.data()};
  while (const std::optional<std::string_view> w = it.next()) out.emplace_back(*w);
  return out;
}

// `found` separates two outcomes that both return no error: the directory was put in front of the
// search path, or it could not be opened and the environment is untouched.
ShellIntegrationResult::Error setupXdgDataDirs(std::string_view r, config::EnvMap& env,
                                               bool& found) {
  found = false;
  const std::optional<std::string> dir = underResources(r, "/shell-integration");
  if (!dir) return Error::NoSpaceLeft;
  if (!openDirectory(*dir)) return Error::none;
  env.put("CORVATH_SHELL_INTEGRATION_XDG_DIR", *dir);
  // Looked up after the `put` above, since adding an entry may move the others and leave an
  // earlier pointer dangling.
  const std::string* v = env.get("XDG_DATA_DIRS");
  std::string value = *dir;
  if (v == nullptr) {
    // An unset variable stands for these two default directories, which setting it would hide. An
    // empty value gives the directory alone, and "/a:/b" gives the directory followed by ":/a:/b".
    value.append(":/usr/local/share:/usr/share");
  } else if (!v->empty()) {
    value.push_back(':');
    value.append(*v);
  }
  env.put("XDG_DATA_DIRS", value);
  found = true;
  return Error::none;
}

ShellIntegrationResult setupShellIntegration(std::string_view r, const config::Command& command,
                                             config::EnvMap& env, std::optional<ShellKind> forced,
                                             const config::EnvironmentMap& process_env) {
  try {
    const std::vector<std::string> words = commandWords(command);
    std::optional<ShellKind> shell = forced;
    // A forced shell skips recognition and may come with no words at all; bash and nushell then
    // return no integration, as they need a program name to rebuild the command.
    if (!shell) {
      if (words.empty()) return none();
      shell = recognise(words[0]);
    }
    if (!shell) return none();
    switch (*shell) {
      case ShellKind::elvish:
      case ShellKind::fish:
        return withDataDirs(r, command, env, *shell);
      case ShellKind::nushell:
        return nushell(r, command, env, words);
      case ShellKind::zsh:
        return zsh(r, command, env);
      case ShellKind::bash:
        return bash(r, env, words, process_env);
    }
    return none();
  } catch (const std::bad_alloc&) {
    // Turns a failed allocation in any of the steps above into an error value, so callers need not
    // catch it.
    return failed(Error::OutOfMemory);
  }
}

}  // namespace corvath::termio
