/*
 * Works out where a user's configuration lives and edits paths purely as text. Home lookups read
 * an EnvironmentMap first and turn to the user database only when HOME is absent; xdgConfigDir
 * builds on that lookup and on pathJoin. expandHome takes a fresh snapshot of the process
 * environment whenever a path starts with "~/", while launchSource scans the live environment
 * itself. Functions that return an Error hand their result back through out.
 */
#include "core/config/paths.h"

#include <pwd.h>
#include <unistd.h>

#include "core/support/log.h"

extern char** environ;

namespace corvath::config {

EnvironmentMap EnvironmentMap::fromProcess() {
  EnvironmentMap m;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Only the first "=" splits, so "A=b=c" gives the name "A" and the value "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    m.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return m;
}

// Overwriting an existing name keeps names unique, so the last duplicate wins. Adding a name can
// reallocate vars_, which invalidates pointers returned earlier by get.
void EnvironmentMap::set(std::string_view name, std::string_view value) {
  for (auto& [n, v] : vars_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  vars_.emplace_back(name, value);
}

const std::string* EnvironmentMap::get(std::string_view name) const {
  for (const auto& [n, v] : vars_)
    if (n == name) return &v;
  return nullptr;
}

Error homeDir(const EnvironmentMap& env, std::optional<std::string>& out) {
  // A HOME that is set but empty still counts as found, so the user database is not asked. The
  // limit is inclusive: 1024 bytes pass, 1025 do not.
  if (const std::string* home = env.get("HOME")) {
    if (home->size() > kHomeDirBufferSize) return Error::BufferTooSmall;
    out = *home;
    return Error::None;
  }
  struct passwd pw, *result = nullptr;
  // The strings in pw point into this buffer, so the directory is copied into out before
  // returning.
  char buf[4096];
  // A failed lookup is reported as Error::None with out empty, so callers must check out as well
  // as the error.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) != 0 || !result || !pw.pw_dir) {
    out.reset();
    return Error::None;
  }
  std::string_view dir(pw.pw_dir);
  if (dir.size() > kHomeDirBufferSize) return Error::BufferTooSmall;
  out = std::string(dir);
  return Error::None;
}

std::string pathJoin(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) {
      // Only the boundary is adjusted: "a/" and "/b" drop one slash, "a" and "b" gain one, and
      // both give "a/b".
      bool endSlash = out.back() == '/', startSlash = p.front() == '/';
      if (endSlash && startSlash)
        p.remove_prefix(1);
      else if (!endSlash && !startSlash)
        out.push_back('/');
    }
    out += p;
  }
  return out;
}

Error xdgConfigDir(const EnvironmentMap& env, std::optional<std::string_view> subpath,
                   std::optional<std::string_view> homeOverride, std::string& out) {
  std::string_view sub = subpath.value_or("");
  // An override wins over XDG_CONFIG_HOME and skips the home lookup.
  if (homeOverride) {
    out = pathJoin({*homeOverride, ".config", sub});
    return Error::None;
  }
  if (const std::string* xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    out = subpath ? pathJoin({*xdg, sub}) : *xdg;
    return Error::None;
  }
  std::optional<std::string> home;
  if (Error e = homeDir(env, home); e != Error::None) return e;
  if (!home) return Error::NoHomeDir;
  out = pathJoin({*home, ".config", sub});
  return Error::None;
}

std::string pathResolve(std::string_view base, std::string_view path) {
  std::string joined = path.empty() || path.front() != '/' ? pathJoin({base, path}) : std::string(path);
  bool absolute = !joined.empty() && joined.front() == '/';
  // These views point into joined, which must stay unchanged until out is built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the preceding name. With none left it is dropped at the root but kept in a
      // relative path: "/a/../../b" becomes "/b", "a/../../b" becomes "../b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

std::optional<std::string> pathDirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

std::string expandHome(std::string_view path) {
  if (path.size() < 2 || path.substr(0, 2) != "~/") return std::string(path);
  EnvironmentMap env = EnvironmentMap::fromProcess();
  std::optional<std::string> home;
  Error e = homeDir(env, home);
  if (e == Error::None && (!home || home->empty())) e = Error::HomeDetectionFailed;
  // The "~" is replaced, hence the minus one: a 10-byte home and "~/x" make 12 bytes.
  if (e == Error::None && home->size() + path.size() - 1 > kHomeDirBufferSize) e = Error::BufferTooSmall;
  if (e != Error::None) {
    log::warn("config", "failed to expand home directory in path \"", path, "\": ", log::Err{errorName(e)});
    return std::string(path);
  }
  return *home + std::string(path.substr(1));
}

Error readEnvVar(const EnvironmentMap& env, std::string_view name, std::string& out) {
  const std::string* v = env.get(name);
  if (!v) return Error::EnvironmentVariableMissing;
  out = *v;
  return Error::None;
}

bool launchSource() {
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || entry.substr(0, eq) != "CORVATH_MAC_LAUNCH_SOURCE") continue;
    if (entry.substr(eq + 1) == "app") return true;
    // The first entry with this name settles the search; a value other than "app" leaves the
    // decision to the parent process id.
    break;
  }
  return getppid() == 1;
}

}  // namespace corvath::config
