#include "core/config/finalize.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "core/config/loader.h"
#include "core/config/paths.h"
#include "core/support/log.h"

namespace corvath::config {

namespace {

size_t processArgumentCount() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  size_t n = 0;
  char c;
  while (in.get(c))
    if (c == '\0') ++n;
  return n;
}

void addThemeDiagnostic(Config& c, std::string message) {
  Diagnostic d;
  d.message = std::move(message);
  c._diagnostics.append(std::move(d));
}

std::string_view fileKindName(mode_t m) {
  if (S_ISBLK(m)) return "block_device";
  if (S_ISCHR(m)) return "character_device";
  if (S_ISDIR(m)) return "directory";
  if (S_ISFIFO(m)) return "named_pipe";
  if (S_ISLNK(m)) return "sym_link";
  if (S_ISSOCK(m)) return "unix_domain_socket";
  return "unknown";
}

// Opens the theme file for a name, or adds the diagnostic that says why not.
int openTheme(Config& config, const std::string& name, std::string& path) {
  auto q = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
  if (!name.empty() && name.front() == '/') {
    // Not blocking: what is not a regular file is refused once it is open.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT)
        addThemeDiagnostic(config, "failed to load theme from the path " + q(name));
      else
        addThemeDiagnostic(config, "failed to load theme from the path " + q(name) + ": error." +
                                       std::string(errorName(errorFromErrno(err))));
      return -1;
    }
    path = name;
    return fd;
  }
  if (name.find('/') != std::string::npos) {
    addThemeDiagnostic(config, "theme " + q(name) + " cannot include path separators unless it is an absolute path");
    return -1;
  }
  std::vector<std::string> dirs;
  ThemeDirIterator it;
  while (auto dir = it.next()) dirs.push_back(std::move(*dir));
  for (const auto& dir : dirs) {
    std::string candidate = pathJoin({dir, name});
    int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
      path = candidate;
      return fd;
    }
    int err = errno;
    if (err == ENOENT) continue;
    addThemeDiagnostic(config, "failed to load theme " + q(name) + " from the file " + q(candidate) + ": error." +
                                   std::string(errorName(errorFromErrno(err))));
    return -1;
  }
  for (const auto& dir : dirs)
    addThemeDiagnostic(config, "theme " + q(name) + " not found, tried path " + q(pathJoin({dir, name})));
  return -1;
}

// Loads the theme underneath the configuration: defaults, then the theme's lines (recorded as
// steps that apply only in the current light/dark state), then every recorded user step.
Error applyTheme(Config& config) {
  Theme& theme = *config.theme;
  theme.light = expandHome(theme.light);
  theme.dark = expandHome(theme.dark);
  bool differ = theme.light != theme.dark;
  bool dark = config._conditional_state.theme == ConditionalState::Theme::dark;
  std::string name = dark ? theme.dark : theme.light;

  std::string path;
  int fd = openTheme(config, name, path);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      addThemeDiagnostic(config, "not reading theme from \"" + path + "\": error." +
                                     std::string(errorName(errorFromErrno(errno))));
    } else if (!S_ISREG(st.st_mode)) {
      addThemeDiagnostic(config, "not reading theme from \"" + path + "\": it is a " + std::string(fileKindName(st.st_mode)));
    } else {
      Config fresh = Config::makeDefault();
      fresh._conditional_state = config._conditional_state;
      LineIterator lines(fd, path);
      Error e = fresh.loadIter(lines, LoadMode::theme);
      if (e != Error::None) {
        ::close(fd);
        return e;
      }
      ReplayCondition cond{ReplayCondition::Key::theme, ReplayCondition::Compare::equal, dark ? "dark" : "light"};
      for (auto& step : fresh._replay_steps) {
        if (auto* a = std::get_if<ReplayStep::Arg>(&step.step)) {
          step.step = ReplayStep::ConditionalArg{{cond}, std::move(a->text)};
        } else if (auto* c = std::get_if<ReplayStep::ConditionalArg>(&step.step)) {
          c->conditions.insert(c->conditions.begin(), cond);
        } else if (!std::holds_alternative<ReplayStep::Expand>(step.step) &&
                   !std::holds_alternative<ReplayStep::DiagnosticStep>(step.step)) {
          break;
        }
      }
      ReplayIterator replay(fresh, config._replay_steps);
      e = fresh.loadIter(replay);
      if (e != Error::None) {
        ::close(fd);
        return e;
      }
      config = std::move(fresh);
    }
    ::close(fd);
  }
  if (differ) {
    if (config.window_theme == WindowTheme::auto_) config.window_theme = WindowTheme::system;
    config._conditional_set |= kConditionTheme;
  }
  return Error::None;
}

}  // namespace

FinalizeEnvironment& finalizeEnvironment() {
  static FinalizeEnvironment env;
  return env;
}

std::optional<std::string> ThemeDirIterator::next() {
  while (pos_ < 2) {
    int at = pos_++;
    if (at == 0) {
      std::string user;
      if (xdgConfigDir(EnvironmentMap::fromProcess(), "corvath/themes", std::nullopt, user) == Error::None) return user;
    } else if (const auto& res = finalizeEnvironment().resources_dir) {
      return pathJoin({*res, "themes"});
    }
  }
  return std::nullopt;
}

PasswdEntry getPasswdEntry() {
  struct passwd pw, *result = nullptr;
  char buf[1024];
  int rc = getpwuid_r(getuid(), &pw, buf, sizeof buf, &result);
  if (rc != 0) {
    log::warn("passwd", "error retrieving pw entry code=", rc);
    return {};
  }
  if (!result) {
    log::warn("passwd", "no pw entry to detect default shell, will default to 'sh'");
    return {};
  }
  PasswdEntry e;
  if (pw.pw_shell && *pw.pw_shell) e.shell = pw.pw_shell;
  if (pw.pw_dir && *pw.pw_dir) e.home = pw.pw_dir;
  if (pw.pw_name && *pw.pw_name) e.name = pw.pw_name;
  return e;
}

Error Config::finalize() {
  Config& config = *this;
  // 1. Theme.
  if (config.theme) {
    if (Error e = applyTheme(config); e != Error::None) return e;
  }

  // 2. Launch kind.
  const FinalizeEnvironment& fenv = finalizeEnvironment();
  EnvironmentMap env = EnvironmentMap::fromProcess();
  bool probableCli = false;
  if (!launchSource()) {
    const std::string* tp = env.get("TERM_PROGRAM");
    size_t argc = fenv.argument_count ? fenv.argument_count() : processArgumentCount();
    probableCli = (tp && !tp->empty()) || argc > 1;
  }

  // 3. Related font families.
  if (!config.font_family.list.empty()) {
    for (RepeatableString* f : {&config.font_family_bold, &config.font_family_italic, &config.font_family_bold_italic})
      if (f->list.empty()) f->list = config.font_family.list;
  }

  // 4. Terminal name.
  if (config.term.empty()) config.term = "xterm-corvath";

  // 5. Working directory and shell.
  WorkingDirectory wd = config.working_directory
                            ? *config.working_directory
                            : WorkingDirectory{probableCli ? WorkingDirectory::Kind::inherit : WorkingDirectory::Kind::home, {}};
  auto isHome = [&] { return wd.kind == WorkingDirectory::Kind::home; };
  const bool configuredCommand = config.command.has_value();
  bool done = config.command && !isHome();
  if (!done && !config.command && probableCli) {
    std::string shell;
    Error e = readEnvVar(env, "SHELL", shell);
    if (e == Error::None) {
      log::info("config", "default shell source=env value=", shell);
      config.command = Command{Command::Kind::shell, shell, {}};
      if (!isHome()) done = true;
    } else if (e != Error::EnvironmentVariableMissing) {
      return e;
    }
  }
  if (!done) {
    if (configuredCommand) log::info("config", "shell src=config value=", formatCommand(*config.command));
    PasswdEntry pw = getPasswdEntry();
    if (!config.command && pw.shell) {
      log::info("config", "default shell src=passwd value=", *pw.shell);
      config.command = Command{Command::Kind::shell, *pw.shell, {}};
    }
    if (isHome()) {
      if (pw.home) {
        log::info("config", "default working directory src=passwd value=", *pw.home);
        wd = {WorkingDirectory::Kind::path, *pw.home};
      } else {
        wd = {WorkingDirectory::Kind::inherit, {}};
      }
    }
    if (!config.command) log::warn("config", "no default shell found, will default to using sh");
  }

  // 6. The working directory, with "~/" expanded.
  if (wd.kind == WorkingDirectory::Kind::path) wd.path = expandHome(wd.path);
  config.working_directory = wd;

  // 7. Double-click interval.
  if (config.click_repeat_interval == 0) {
    std::optional<double> seconds = fenv.double_click_interval ? fenv.double_click_interval() : std::nullopt;
    config.click_repeat_interval = seconds ? static_cast<uint32_t>(*seconds * 1000.0) : 500;
  }

  // 8. Clamps.
  auto& msm = config.mouse_scroll_multiplier;
  msm.precision = std::clamp(msm.precision, 0.01, 10000.0);
  msm.discrete = std::clamp(msm.discrete, 0.01, 10000.0);
  config.unfocused_split_opacity = std::clamp(config.unfocused_split_opacity, 0.15, 1.0);
  config.minimum_contrast = std::clamp(config.minimum_contrast, 1.0, 21.0);
  if (config.window_width != 0) config.window_width = std::max<uint32_t>(config.window_width, 10);
  if (config.window_height != 0) config.window_height = std::max<uint32_t>(config.window_height, 4);

  // 9. The built-in URL matcher.
  if (!config.link_url && !config.link.links.empty()) config.link.links.erase(config.link.links.begin());

  // 10. A very short quit delay.
  if (config.quit_after_last_window_closed_delay && config.quit_after_last_window_closed_delay->ns < 5000000000ULL)
    log::warn("config", "quit-after-last-window-closed-delay is set to a very short value (",
              formatDuration(config.quit_after_last_window_closed_delay->ns), "), which might cause problems");

  // 11. Update channel.
  if (!config.auto_update_channel) config.auto_update_channel = AutoUpdateChannel::tip;

  // 12. Faint opacity.
  config.faint_opacity = std::min(1.0, std::max(0.0, config.faint_opacity));

  // 13. Right-side remaps first.
  config.key_remap.reorderRightFirst();
  return Error::None;
}

Error Config::changeConditionalState(ConditionalState state, std::optional<Config>& out) const {
  out.reset();
  bool themeMatters = (_conditional_set & kConditionTheme) && _conditional_state.theme != state.theme;
  bool osMatters = (_conditional_set & kConditionOs) && _conditional_state.os != state.os;
  if (!themeMatters && !osMatters) return Error::None;
  Config n = Config::makeDefault();
  n._conditional_state = state;
  ReplayIterator replay(n, _replay_steps);
  if (Error e = n.loadIter(replay); e != Error::None) return e;
  if (Error e = n.finalize(); e != Error::None) return e;
  out = std::move(n);
  return Error::None;
}

}  // namespace corvath::config
