/*
 * Turns configuration text into settings on a Config and records how, so that the result can be
 * rebuilt later. A file is opened and checked, LineIterator rewrites its lines as "--key=value"
 * arguments, loadIter parses these into fields, and expandRelativePaths then makes the paths
 * absolute against the file's directory. loadIter and expandRelativePaths log what they do in
 * _replay_steps, and ReplayIterator hands such steps back as arguments for another pass. Bad
 * settings become diagnostics and do not stop the load; the returned errors are for files,
 * directories and memory.
 */
#include "core/config/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/config/paths.h"
#include "core/support/log.h"

namespace corvath::config {

// ---------------------------------------------------------------------------------------------
// Reading files

bool LineIterator::fill() {
  // Returns false for both the end of the file and a read error; failed_ tells them apart. Bytes
  // already buffered stay readable in either case.
  if (eof_ || failed_) return false;
  if (start_ > 0) {
    // Moves the unread bytes to the front to make room. Pointers into buf_ taken before this call
    // are stale afterwards, and the ranges may overlap, hence memmove.
    std::memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == sizeof buf_) return true;
  for (;;) {
    ssize_t n = ::read(fd_, buf_ + end_, sizeof buf_ - end_);
    // A signal interrupted the read before any data came; this is not a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
  }
}

// Call it before the first next(), since it looks at the current read position. It loops because
// one read may deliver fewer than three bytes. In a shorter file the bytes stay buffered for
// next(), and a read error stays in failed_ for next() to report.
bool LineIterator::skipByteOrderMark() {
  while (end_ - start_ < 3 && fill()) {
  }
  if (end_ - start_ >= 3 && std::memcmp(buf_ + start_, "\xEF\xBB\xBF", 3) == 0) {
    start_ += 3;
    return true;
  }
  return false;
}

std::optional<std::string> LineIterator::next() {
  constexpr size_t kMaxLine = kLineBufferSize - 2;
  for (;;) {
    // Both endings give nullopt. A read error is logged first and then turned into a plain end, so
    // asking again does not log it a second time.
    if (start_ == end_ && !fill()) {
      if (failed_) {
        log::warn("cli", "cannot read from \"", path_, "\": ", log::Err{"ReadFailed"});
        failed_ = false;
        eof_ = true;
      }
      return std::nullopt;
    }
    std::string line;
    bool newline = false;
    // Collects one line across as many buffer loads as it needs; each pass takes everything up to
    // the newline or, without one, the whole buffer.
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(buf_ + start_, '\n', end_ - start_));
      size_t take = nl ? static_cast<size_t>(nl - (buf_ + start_)) : end_ - start_;
      // An overlong line ends the whole file, not just that line: the buffer is dropped and eof_
      // set. Settings from the lines before it stay in force.
      if (line.size() + take > kMaxLine) {
        log::warn("cli", "cannot read from \"", path_, "\": ", log::Err{"WriteFailed"});
        eof_ = true;
        start_ = end_ = 0;
        return std::nullopt;
      }
      line.append(buf_ + start_, take);
      start_ += take;
      if (nl) {
        ++start_;
        newline = true;
        break;
      }
      if (!fill()) {
        // A line cut off by a read error is dropped, as half a value could parse as a different
        // setting. At a normal end of file, a last line without a newline is kept.
        if (failed_) {
          log::warn("cli", "cannot read from \"", path_, "\": ", log::Err{"ReadFailed"});
          eof_ = true;
          return std::nullopt;
        }
        break;
      }
    }
    (void)newline;
    // Counted before blank and comment lines are skipped, so the number in a diagnostic matches
    // the line in the file.
    ++line_;
    std::string_view s = line;
    // The carriage return counts as blank, which makes files with CRLF line ends work.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    // A '#' starts a comment only at the beginning of a line; in "background = #111111" it belongs
    // to the value.
    if (s.empty() || s.front() == '#') continue;
    size_t eq = s.find('=');
    // A bare key yields "--key" with no value, while "key =" yields "--key=" with an empty one.
    // loadIter keeps the two apart.
    if (eq == std::string_view::npos) return "--" + std::string(s);
    // The split is at the first '=', so "keybind = ctrl+a=new_tab" gives the key "keybind" and the
    // value "ctrl+a=new_tab".
    std::string_view key = trimBlanks(s.substr(0, eq));
    std::string_view value = trimBlanks(s.substr(eq + 1));
    // Takes off one outer pair of quotes, which lets a value keep blanks at its ends. Quotes
    // inside stay, and a single lone quote is left as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string arg = "--";
    arg += key;
    arg += '=';
    arg += value;
    return arg;
  }
}

// On None the caller owns fd and must close it; on any error fd is not written and nothing stays
// open. A missing file is returned without a log line, leaving it to the caller whether that
// matters.
Error openConfigFile(std::string_view path, int& fd) {
  std::string p(path);
  // Not blocking: a named pipe in a file's place would hold the start until something wrote to it;
  // it is refused below as not a file.
  int f = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f < 0) {
    // Saved at once, because the calls made for logging may change errno.
    int err = errno;
    if (err == ENOENT) return Error::FileNotFound;
    log::warn("config", "unexpected file open error path=", path, " err=", log::Err{errorName(errorFromErrno(err))});
    return Error::FileOpenFailed;
  }
  struct stat st;
  if (::fstat(f, &st) != 0) {
    log::warn("config", "error getting file stat path=", path, " err=", log::Err{errorName(errorFromErrno(errno))});
    ::close(f);
    return Error::FileOpenFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(f);
    return Error::NotAFile;
  }
  // Tested after the file type, as the size means little for anything but a regular file.
  if (st.st_size == 0) {
    ::close(f);
    return Error::FileIsEmpty;
  }
  fd = f;
  return Error::None;
}

// Leaves fd open for the caller to close. Paths are expanded only after all lines are read, so
// they become relative to this file's directory; those an earlier file already made absolute are
// left alone.
Error Config::loadFile(int fd, std::string_view path) {
  Config& config = *this;
  log::info("", "reading configuration file path=", path);
  LineIterator it(fd, std::string(path));
  if (it.skipByteOrderMark()) log::info("config", "skipping UTF-8 byte order mark");
  if (Error e = config.loadIter(it); e != Error::None) return e;
  std::optional<std::string> dir = pathDirname(path);
  return config.expandRelativePaths(dir ? std::optional<std::string_view>(*dir) : std::nullopt);
}

// Something that is not a regular file is logged and counts as success. A missing or empty file is
// returned as an error, so the caller can tell that nothing was loaded.
Error Config::loadOptionalFile(std::string_view path) {
  Config& config = *this;
  int fd;
  Error e = openConfigFile(path, fd);
  if (e == Error::NotAFile) {
    log::warn("config", "config-file ", path, ": not reading because it is not a file");
    return Error::None;
  }
  if (e != Error::None) return e;
  e = config.loadFile(fd, path);
  ::close(fd);
  return e;
}

// ---------------------------------------------------------------------------------------------
// Replay

std::optional<std::string> ReplayIterator::next() {
  while (pos_ < steps_.size()) {
    // The target records its own steps while it is rebuilt, so steps_ must not be that same list:
    // it would grow during the loop and this reference could go stale.
    const ReplayStep& step = steps_[pos_++];
    if (const auto* a = std::get_if<ReplayStep::Arg>(&step.step)) return a->text;
    if (const auto* x = std::get_if<ReplayStep::Expand>(&step.step)) {
      // An empty base stands for "no base", the way expandRelativePaths records it. A failure,
      // such as a directory since removed, is logged and the replay goes on.
      Error e = target_.expandRelativePaths(x->base.empty() ? std::nullopt : std::optional<std::string_view>(x->base));
      if (e != Error::None) log::warn("config", "error expanding paths err=", log::Err{errorName(e)});
      continue;
    }
    if (const auto* c = std::get_if<ReplayStep::ConditionalArg>(&step.step)) {
      // All conditions have to hold, and an empty list holds. With the target in the light state,
      // "theme equal dark" compares "light" with "dark", gets false where true is wanted, and the
      // argument is skipped.
      bool all = true;
      for (const auto& cond : c->conditions) {
        std::string_view current = cond.key == ReplayCondition::Key::theme
                                       ? (target_._conditional_state.theme == ConditionalState::Theme::dark ? "dark" : "light")
                                       : osName(target_._conditional_state.os);
        bool equal = current == cond.value;
        if (equal != (cond.compare == ReplayCondition::Compare::equal)) all = false;
      }
      if (all) return c->text;
      continue;
    }
    if (const auto* d = std::get_if<ReplayStep::DiagnosticStep>(&step.step)) {
      // Put straight into the list, since no argument would make the parser produce it again.
      target_._diagnostics.append(d->diagnostic);
      continue;
    }
    // The marker loadIter left for -e. Returning "-e" makes loadIter take the arguments that
    // follow as the command, just as in the first pass.
    return std::string("-e");
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Compatibility handlers of renamed keys and changed values

namespace {

using CompatHandler = bool (*)(Config&, std::optional<std::string_view>);

// A key without a value counts as true, so a bare "bold-is-bright" switches it on.
bool compatBool(std::optional<std::string_view> v, bool& out) {
  return parseBool(v.value_or("t"), out) == Error::None;
}

// Parses the value under the new key, so the same rules and limits apply. On failure loadIter
// still adds its diagnostic under the old key, the one the user wrote.
bool compatRename(Config& c, std::string_view newKey, std::optional<std::string_view> v) {
  Error e = parseIntoField(c, newKey, v);
  if (e == Error::None) return true;
  log::warn("cli", "error parsing renamed field ", newKey, ": ", log::Err{errorName(e)});
  return false;
}

// A handler returns true when it has dealt with the value; false lets loadIter report the original
// error.
struct CompatEntry {
  std::string_view key;
  CompatHandler handler;
};

// Consulted only after normal parsing has failed, so an entry needs to know just the old
// spellings. The handlers are plain function pointers, so the lambdas may not capture anything.
const CompatEntry kCompat[] = {
    {"bold-is-bright",
     [](Config& c, std::optional<std::string_view> v) {
       bool b;
       if (!compatBool(v, b)) return false;
       // A false value is accepted but leaves bold_color as it is, so it does not undo a colour
       // set elsewhere.
       if (b) c.bold_color = BoldColor{BoldColor::Kind::bright, {}};
       return true;
     }},
    {"copy-on-select",
     [](Config& c, std::optional<std::string_view> v) {
       std::string_view s = v.value_or("");
       if (s == "true") c.copy_on_select = CopyOnSelect::primary;
       else if (s == "false") c.copy_on_select = CopyOnSelect::none_;
       else return false;
       return true;
     }},
    {"scrollback-limit",
     [](Config& c, std::optional<std::string_view> v) { return compatRename(c, "scrollback-limit-bytes", v); }},
    {"adw-toolbar-style",
     [](Config& c, std::optional<std::string_view> v) { return compatRename(c, "gtk-toolbar-style", v); }},
    {"gtk-tabs-location",
     [](Config& c, std::optional<std::string_view> v) {
       if (v.value_or("") != "hidden") return false;
       c.window_show_tab_bar = WindowShowTabBar::never;
       return true;
     }},
    {"cursor-invert-fg-bg",
     [](Config& c, std::optional<std::string_view> v) {
       bool b;
       if (!compatBool(v, b)) return false;
       if (b) {
         c.cursor_color = TerminalColor{TerminalColor::Kind::cell_foreground, {}};
         c.cursor_text = TerminalColor{TerminalColor::Kind::cell_background, {}};
       }
       return true;
     }},
    {"gtk-single-instance",
     [](Config& c, std::optional<std::string_view> v) {
       if (v.value_or("") != "desktop") return false;
       c.gtk_single_instance = GtkSingleInstance::detect;
       return true;
     }},
    {"background-blur-radius",
     [](Config& c, std::optional<std::string_view> v) { return compatRename(c, "background-blur", v); }},
    {"selection-invert-fg-bg",
     [](Config& c, std::optional<std::string_view> v) {
       bool b;
       if (!compatBool(v, b)) return false;
       if (b) {
         c.selection_foreground = TerminalColor{TerminalColor::Kind::cell_background, {}};
         c.selection_background = TerminalColor{TerminalColor::Kind::cell_foreground, {}};
       }
       return true;
     }},
    {"macos-dock-drop-behavior",
     [](Config& c, std::optional<std::string_view> v) {
       if (v.value_or("") != "window") return false;
       c.macos_dock_drop_behavior = MacDockDropBehavior::new_window;
       return true;
     }},
};

CompatHandler findCompat(std::string_view key) {
  // The bounds are the lengths of the shortest and longest keys in kCompat, "bold-is-bright" with
  // 14 and "macos-dock-drop-behavior" with 24. They must be widened for a new entry outside them,
  // or it will never be found.
  if (key.size() < 14 || key.size() > 24) return nullptr;
  for (const auto& e : kCompat)
    if (e.key == key) return e.handler;
  return nullptr;
}

// Keys that only change how the terminal looks. A theme file may set these and nothing else.
constexpr std::string_view kThemeKeys[] = {
    "background", "foreground", "palette", "palette-generate", "palette-harmonious",
    "selection-foreground", "selection-background", "cursor-color", "cursor-text", "cursor-opacity",
    "cursor-style", "cursor-style-blink", "bold-color", "faint-opacity", "minimum-contrast",
    "search-foreground", "search-background", "search-selected-foreground",
    "search-selected-background", "split-divider-color", "unfocused-split-fill",
    "unfocused-split-opacity", "background-opacity", "background-opacity-cells", "background-blur",
    "window-titlebar-background", "window-titlebar-foreground", "window-theme",
    "window-colorspace", "window-padding-color", "alpha-blending", "font-family",
    "font-family-bold", "font-family-italic", "font-family-bold-italic", "font-style",
    "font-style-bold", "font-style-italic", "font-style-bold-italic", "font-synthetic-style",
    "font-feature", "font-size", "font-variation", "font-variation-bold", "font-variation-italic",
    "font-variation-bold-italic", "font-thicken", "font-thicken-strength",
    "adjust-cell-width", "adjust-cell-height", "adjust-font-baseline", "adjust-underline-position",
    "adjust-underline-thickness", "adjust-strikethrough-position",
    "adjust-strikethrough-thickness", "adjust-overline-position", "adjust-overline-thickness",
    "adjust-cursor-thickness", "adjust-cursor-height", "adjust-box-thickness",
    "adjust-icon-height", "bold-is-bright", "cursor-invert-fg-bg", "selection-invert-fg-bg",
    "background-blur-radius",
};

}  // namespace

// Compares whole keys. The list also holds old names such as "bold-is-bright", because loadIter
// asks here before it parses and they would otherwise not reach their compatibility handler. A new
// appearance key is refused in themes until it is listed.
bool isThemeKey(std::string_view key) {
  for (auto k : kThemeKeys)
    if (k == key) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// The argument loop

Error Config::loadIter(ArgSource& source, LoadMode mode) {
  Config& config = *this;
  // Takes the location from the source at the time of the call, so it has to run before the next
  // argument is fetched.
  auto addDiagnostic = [&](std::string key, std::string message) {
    Diagnostic d;
    d.location = source.location();
    d.key = std::move(key);
    d.message = std::move(message);
    config._diagnostics.append(std::move(d));
  };
  while (std::optional<std::string> arg = source.next()) {
    // Takes everything left in the source as the command, even arguments that look like settings.
    // LineIterator puts "--" before every line, so a configuration file cannot get here. The
    // marker is recorded ahead of the arguments, the order a replay needs.
    if (*arg == "-e") {
      config._replay_steps.push_back({ReplayStep::ExecMarker{}});
      std::vector<std::string> argv;
      while (std::optional<std::string> a = source.next()) {
        config._replay_steps.push_back({ReplayStep::Arg{*a}});
        argv.push_back(std::move(*a));
      }
      // Nothing but the marker and the diagnostic is left behind; the settings below stay
      // untouched.
      if (argv.empty()) {
        addDiagnostic("", "missing command after -e");
        return Error::None;
      }
      config.initial_command = Command{Command::Kind::direct, {}, std::move(argv)};
      config.gtk_single_instance = GtkSingleInstance::false_;
      config.quit_after_last_window_closed = true;
      config.quit_after_last_window_closed_delay.reset();
      // A shell integration that was switched off stays off; any other choice falls back to
      // detection.
      if (config.shell_integration != ShellIntegration::none_) config.shell_integration = ShellIntegration::detect;
      return Error::None;
    }
    if (arg->size() < 2 || arg->substr(0, 2) != "--") {
      // Recorded although it is invalid, so that a rebuild reports it again.
      config._replay_steps.push_back({ReplayStep::Arg{*arg}});
      addDiagnostic(*arg, "invalid field");
      continue;
    }
    std::string_view rest = std::string_view(*arg).substr(2);
    size_t eq = rest.find('=');
    std::string_view key = rest.substr(0, eq);
    // No value and an empty value are different to the parsers: "--term" leaves this unset,
    // "--term=" makes it an empty string.
    std::optional<std::string_view> value;
    if (eq != std::string_view::npos) value = rest.substr(eq + 1);

    if (mode == LoadMode::theme && !isThemeKey(key)) {
      // Not recorded as a step: a rebuild must not replay it either.
      addDiagnostic(std::string(key), "not allowed in a theme file");
      continue;
    }
    // Recorded before parsing, whatever the outcome, so that a replay repeats the failures and
    // their diagnostics too.
    config._replay_steps.push_back({ReplayStep::Arg{*arg}});

    Error e = parseIntoField(config, key, value);
    if (e == Error::None) continue;
    // The one parse error that ends the load; the others are turned into diagnostics below.
    if (e == Error::OutOfMemory) return e;
    if (CompatHandler h = findCompat(key); h && h(config, value)) {
      log::info("cli", "compatibility handler for ", key,
                " handled error, you may be using a deprecated field: ", log::Err{errorName(e)});
      continue;
    }
    std::string message;
    switch (e) {
      case Error::InvalidField: message = "unknown field"; break;
      case Error::ValueRequired:
        message = "value required";
        writeValidValues(key, message);
        break;
      case Error::InvalidValue:
        message = "invalid value \"";
        message += value ? *value : std::string_view("null");
        message += '"';
        writeValidValues(key, message);
        break;
      default:
        message = "unknown error error.";
        message += errorName(e);
        break;
    }
    addDiagnostic(std::string(key), std::move(message));
  }
  return Error::None;
}

// ---------------------------------------------------------------------------------------------
// Relative paths

namespace {

// A limit of its own, because PATH_MAX is larger on some systems, such as 4096 on Linux.
inline constexpr size_t kResolvedPathMax = 1024;

// Rewrites one path in place. Empty and absolute paths are skipped, so running it again over a
// path that is already resolved does no harm.
void expandConfigPath(ConfigPath& p, std::optional<std::string_view> base, DiagnosticList& diags) {
  if (p.path.empty() || p.path.front() == '/') return;
  // The message is built before the path is cleared, as it quotes it. The empty path is then
  // skipped by later expansions, which keeps one bad path from being reported again.
  auto fail = [&](std::string prefix, Error e) {
    Diagnostic d;
    d.message = prefix + p.path + ": error." + std::string(errorName(e));
    diags.append(std::move(d));
    p.path.clear();
    p.required = true;
  };
  if (p.path.size() >= 2 && p.path.substr(0, 2) == "~/") {
    std::optional<std::string> home;
    Error e = homeDir(EnvironmentMap::fromProcess(), home);
    if (e == Error::None && (!home || home->empty())) e = Error::HomeDetectionFailed;
    // The sum is the exact length of the result, since the "~" is replaced: "/home/u" with "~/x"
    // gives 7 + 3 - 1 = 9, the length of "/home/u/x".
    if (e == Error::None && home->size() + p.path.size() - 1 > kHomeDirBufferSize) e = Error::BufferTooSmall;
    if (e != Error::None) return fail("error expanding home directory for path ", e);
    // Keeps the slash after "~". The result is not checked for existence, and links in it are not
    // resolved.
    p.path = *home + p.path.substr(1);
    return;
  }
  // Without a base the path is resolved against the current directory.
  std::string joined = base ? pathJoin({*base, p.path}) : p.path;
  char resolved[PATH_MAX];
  // realpath follows links and needs the file to exist; a missing one is handled below.
  if (::realpath(joined.c_str(), resolved)) {
    if (std::strlen(resolved) > kResolvedPathMax) return fail("error resolving file path ", Error::NameTooLong);
    p.path = resolved;
    return;
  }
  int err = errno;
  // A file that does not exist is no error here. Its name is made absolute as text alone, so
  // whoever opens it later can decide whether it is needed.
  if (err == ENOENT) {
    std::string b;
    if (base) {
      b = std::string(*base);
    } else {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd)) b = cwd;
    }
    p.path = pathResolve(b, p.path);
    return;
  }
  fail("error resolving file path ", errorFromErrno(err));
}

}  // namespace

Error Config::expandRelativePaths(std::optional<std::string_view> base) {
  Config& config = *this;
  // Recorded before anything can fail, with an empty string for "no base".
  config._replay_steps.push_back({ReplayStep::Expand{std::string(base.value_or(""))}});
  if (base) {
    std::string b(*base);
    // Opened only to find out whether the base is a directory that can be read, and closed right
    // away. A bad base is returned before any path has been changed.
    int dirfd = ::open(b.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return errorFromErrno(errno);
    ::close(dirfd);
  }
  auto& diags = config._diagnostics;
  // A new setting that holds a path has to be added here, or its relative values would depend on
  // the process's current directory.
  if (config.background_image) expandConfigPath(*config.background_image, base, diags);
  for (auto& p : config.config_file.list) expandConfigPath(p, base, diags);
  for (auto& p : config.custom_shader.list) expandConfigPath(p, base, diags);
  if (config.bell_audio_path) expandConfigPath(*config.bell_audio_path, base, diags);
  for (auto& p : config.gtk_custom_css.list) expandConfigPath(p, base, diags);
  return Error::None;
}

}  // namespace corvath::config
