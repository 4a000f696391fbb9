/*
 * Builds the commands a terminal session starts: an interactive login shell on this machine, or an
 * ssh client for a destination typed as text. The local paths choose a shell by testing candidates
 * in order, then meet in one function that adjusts the environment and fills in the command. The
 * ssh path checks the text step by step and yields nothing at the first failure, so a command
 * exists only for a destination that passed every check.
 */
#include "Kavro/session/terminal_command.h"

#include <arpa/inet.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Kavro/session/local_shell.h"
#include "Kavro/support/text_split.h"

extern char** environ;

namespace kavro {

namespace {

// ssh destinations are capped so a pasted blob cannot become a command line.
constexpr size_t kMaxDestinationBytes = 1024;

// The ASCII test ignores the locale, so each byte of a multi-byte UTF-8 character fails it.
bool isNameCharacter(char c) {
  return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_';
}

// True for an empty string, so callers test for emptiness first.
bool onlyNameCharacters(const std::string& s) {
  return std::all_of(s.begin(), s.end(), isNameCharacter);
}

// Needs valid UTF-8, since the step to the next character trusts the lead byte, and it stops at a
// NUL. ssh() validates the full length beforehand, which rules out both problems.
bool hasSeparatorOrControl(const std::string& text) {
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    switch (g_unichar_type(g_utf8_get_char(p))) {
      case G_UNICODE_SPACE_SEPARATOR:
      case G_UNICODE_LINE_SEPARATOR:
      case G_UNICODE_PARAGRAPH_SEPARATOR:
      case G_UNICODE_CONTROL:
      case G_UNICODE_FORMAT:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Takes an address with an optional zone: "fe80::1%eth0" splits into "fe80::1" and "eth0". The
// zone is checked here because inet_pton is given the bare address; "fe80::1%" fails on its empty
// zone.
bool isIPv6(const std::string& text) {
  std::vector<std::string> pieces = splitKeepingEmpty(text, '%');
  if (pieces.size() > 2) return false;
  if (pieces.size() == 2) {
    const std::string& zone = pieces[1];
    if (zone.empty() || zone[0] == '-' || !onlyNameCharacters(zone)) return false;
  }
  in6_addr address;
  return inet_pton(AF_INET6, pieces[0].c_str(), &address) == 1;
}

// Brackets must come as a pair around an IPv6 address, so "[::1]" passes and "[example]" does not.
// Without brackets a colon also demands IPv6, hence "example:22" is refused.
bool isValidHost(const std::string& host) {
  if (host.empty() || host[0] == '-') return false;
  bool opens = host.front() == '[', closes = host.back() == ']';
  if (opens || closes) {
    if (!opens || !closes || host.size() < 2) return false;
    std::string inner = host.substr(1, host.size() - 2);
    return inner.find(':') != std::string::npos && isIPv6(inner);
  }
  if (host.find(':') != std::string::npos) return isIPv6(host);
  return onlyNameCharacters(host);
}

std::string lastPathComponent(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  std::string out(base);
  g_free(base);
  return out;
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  // An embedded NUL would cut the path short in c_str(), and the file tested would differ from the
  // string.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  struct stat st;
  // Directories usually carry execute permission too, so the regular file test is needed besides
  // access().
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

TerminalCommand::Environment TerminalCommand::processEnvironment() {
  Environment out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    // Entries with no name or no '=' are skipped; the split is at the first '=', so "A=b=c" gives
    // A the value "b=c".
    if (eq == std::string::npos || eq == 0) continue;
    out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

TerminalCommand TerminalCommand::localShell() {
  return localRunning(LocalShell::shared().shell(), processEnvironment());
}

std::string TerminalCommand::lookUpShell(const Environment& environment) {
  std::optional<std::string> shell;
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) shell = pw->pw_shell;
  return chooseShell(shell, environment);
}

TerminalCommand TerminalCommand::local(const std::optional<std::string>& shell, Environment environment) {
  // Chosen before the environment is moved away, and while SHELL still holds the caller's value.
  std::string chosen = chooseShell(shell, environment);
  return localRunning(chosen, std::move(environment));
}

std::string TerminalCommand::chooseShell(const std::optional<std::string>& shell, const Environment& environment) {
  std::vector<std::string> candidates;
  if (shell) candidates.push_back(*shell);
  if (auto it = environment.find("SHELL"); it != environment.end()) candidates.push_back(it->second);
  candidates.push_back("/bin/zsh");
  candidates.push_back("/bin/sh");
  // Stays the answer even when no candidate passes the test.
  std::string chosen = "/bin/sh";
  for (const std::string& c : candidates) {
    if (isExecutableFile(c)) {
      chosen = c;
      break;
    }
  }
  return chosen;
}

TerminalCommand TerminalCommand::localRunning(const std::string& chosen, Environment environment) {
  environment["TERM"] = "xterm-256color";
  environment["COLORTERM"] = "truecolor";
  environment["TERM_PROGRAM"] = "Kavro";
  environment["SHELL"] = chosen;
  // The terminal reads and writes UTF-8 alone. Started with no locale at all (a bare X session, a
  // service), the shell would run in the C locale, whose line editor takes each byte of a typed
  // non-ASCII character for a key of its own. A locale the user has is kept as it is.
  auto given = [&](const char* name) {
    auto it = environment.find(name);
    // A variable set to an empty string counts as not given.
    return it != environment.end() && !it->second.empty();
  };
  if (!given("LC_ALL") && !given("LC_CTYPE") && !given("LANG")) environment["LANG"] = "C.UTF-8";
  TerminalCommand command;
  command.kind = Kind::local;
  command.title = lastPathComponent(chosen);
  command.symbol = "terminal";
  command.arguments = {chosen, "-l", "-i"};
  command.environment = std::move(environment);
  return command;
}

std::optional<TerminalCommand> TerminalCommand::ssh(const std::string& destination, Environment environment) {
  if (destination.empty() || destination.size() > kMaxDestinationBytes) return std::nullopt;
  if (!g_utf8_validate(destination.data(), static_cast<gssize>(destination.size()), nullptr))
    return std::nullopt;
  if (hasSeparatorOrControl(destination)) return std::nullopt;
  std::vector<std::string> pieces = splitKeepingEmpty(destination, '@');
  if (pieces.size() > 2) return std::nullopt;
  if (pieces.size() == 2) {
    const std::string& user = pieces[0];
    if (user.empty() || user[0] == '-' || !onlyNameCharacters(user)) return std::nullopt;
  }
  // Without an '@' the only piece is the host; "user@" leaves an empty last piece, which is
  // refused.
  if (!isValidHost(pieces.back())) return std::nullopt;
  environment["TERM"] = "xterm-256color";
  environment["COLORTERM"] = "truecolor";
  environment["TERM_PROGRAM"] = "Kavro";
  TerminalCommand command;
  command.kind = Kind::ssh;
  command.title = destination;
  command.symbol = "cloud";
  // The "--" ends ssh's options, so the destination is never read as one.
  command.arguments = {"/usr/bin/ssh", "-t", "--", destination};
  command.environment = std::move(environment);
  return command;
}

}  // namespace kavro
