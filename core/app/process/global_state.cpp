/*
 * Fills the process-wide state in one pass: initProcess empties it, records arguments and
 * environment, runs the steps in a fixed order and marks it initialized only at the end. Results
 * are stored in the state or applied to the process itself, as with signals, locale and limits. A
 * failed step leaves through one shared exit that restores the two signal handlers, logs an error
 * name and returns 1. Order matters: the action check decides the log switches, and the locale
 * step may change the environment, which is then recorded again.
 */
#include "core/app/process/global_state.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "core/config/derived.h"
#include "core/renderer/custom_shader.h"
#include "core/termio/exec.h"
#include "platform/ui/system_locale.h"

extern char** environ;

namespace corvath::app {

namespace {

GlobalState g_state;

// Exclusive top of the limit search, so 1048575 is the largest value attempted.
constexpr uint64_t kMaxOpenFiles = uint64_t{1} << 20;
// The buffers of the resources search: the executable path and each candidate.
constexpr size_t kPathBuffer = 1024;

// Names are matched whole and without the leading "+".
constexpr std::string_view kActions[] = {
    "version",     "help",        "list-fonts",      "list-keybinds", "list-themes",    "list-colors", "list-actions",
    "ssh",         "ssh-cache",   "edit-config",     "show-config",   "explain-config", "validate-config",
    "show-face",   "crash-report", "boo",            "new-window",    "new-tab",        "toggle-quick-terminal",
};

// An empty handler differs from SIG_IGN: the signal still interrupts a blocking call, and exec
// resets it to the default, whereas an ignored signal stays ignored.
void noop(int) {}

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

const GlobalState& globalState() { return g_state; }

IoContext prepareIoContext(long processors, int error) {
  IoContext io;
  // Eight processors give a limit of 7, one gives 0. sysconf can return -1 without setting errno,
  // so EINVAL is recorded then and a failed query never looks like a good one.
  if (processors <= 0)
    io.processor_query_error = error != 0 ? error : EINVAL;
  else
    io.concurrency_limit = static_cast<unsigned>(processors - 1);
  return io;
}

std::string_view initErrorName(InitError e) {
  // With no default label, the compiler can warn about an enumerator that lacks a name.
  switch (e) {
    case InitError::none: return "none";
    case InitError::InvalidAction: return "InvalidAction";
    case InitError::MultipleActions: return "MultipleActions";
    case InitError::GlslangInitFailed: return "GlslangInitFailed";
    case InitError::NoSpaceLeft: return "NoSpaceLeft";
    case InitError::OutOfMemory: return "OutOfMemory";
  }
  return "Unknown";
}

std::string tmpDir(const std::vector<std::string_view>& environment) {
  // Names form the outer loop, so TMPDIR wins even when TMP comes earlier: "TMP=/a" followed by
  // "TMPDIR=/b//" gives "/b".
  for (const char* name : {"TMPDIR=", "TMP="}) {
    for (std::string_view e : environment) {
      if (e.rfind(name, 0) != 0) continue;
      std::string v(e.substr(std::strlen(name)));
      while (!v.empty() && v.back() == '/') v.pop_back();
      return v;
    }
  }
  return "/tmp";
}

ActionCheck checkActions(const std::vector<std::string_view>& args) {
  ActionCheck out;
  for (std::string_view a : args) {
    // Arguments after "-e" are not examined, but only if no action came before it; after "+help"
    // the scan goes on.
    if (a == "-e" && !out.action) break;
    // Ends the scan and replaces an action already found, so "+help --version" gives "version". An
    // error met earlier has already returned.
    if (a == "--version") {
      out.action = "version";
      break;
    }
    if (a.empty() || a[0] != '+') continue;
    const std::string_view name = a.substr(1);
    bool known = false;
    for (std::string_view k : kActions) known = known || k == name;
    if (!known) return {InitError::InvalidAction, {}};
    if (out.action) return {InitError::MultipleActions, {}};
    out.action = std::string(name);
  }
  return out;
}

std::optional<rlimit> raiseOpenFileLimit(int (*get)(int, rlimit*), int (*set)(int, const rlimit*)) {
  using Get = int (*)(int, rlimit*);
  using Set = int (*)(int, const rlimit*);
  // Null selects the real call. The cast is there because glibc can declare the resource parameter
  // as an enum in C++, which an int does not convert to.
  const Get getter = get ? get : +[](int r, rlimit* l) { return getrlimit(static_cast<__rlimit_resource>(r), l); };
  const Set setter =
      set ? set : +[](int r, const rlimit* l) { return setrlimit(static_cast<__rlimit_resource>(r), l); };
  rlimit lim{};
  if (getter(RLIMIT_NOFILE, &lim) != 0) {
    log::warn("os", "failed to query file handle limit, may limit max windows");
    return std::nullopt;
  }
  const rlimit before = lim;
  // Nothing to raise; this also covers a soft limit that is already infinite.
  if (lim.rlim_cur >= lim.rlim_max) return before;
  if (lim.rlim_max != RLIM_INFINITY) {
    lim.rlim_cur = lim.rlim_max;
    (void)setter(RLIMIT_NOFILE, &lim);
    return before;
  }
  uint64_t low = lim.rlim_cur, high = kMaxOpenFiles;
  // Bisects between low, the last accepted value, and high, taken as refused. From 1024 the first
  // try is 524800. A refused setrlimit changes nothing, so the process ends with the limit at low.
  while (low + 1 < high) {
    const uint64_t mid = low + (high - low) / 2;
    rlimit attempt = lim;
    attempt.rlim_cur = mid;
    if (setter(RLIMIT_NOFILE, &attempt) == 0)
      low = mid;
    else
      high = mid;
  }
  return before;
}

void ensureLocale() {
  const char* lang = std::getenv("LANG");
  // An empty LANG counts as unset and takes the system's locale instead.
  if (lang != nullptr && *lang != '\0') {
    if (const char* r = std::setlocale(LC_ALL, "")) {
      log::info("os_locale", "setlocale from env result=", r);
      return;
    }
  } else {
    const platform::ui::SystemLocale sys = platform::ui::systemLocale();
    if (!sys.lang) {
      log::warn("os_locale", "languageCode or countryCode not found. Locale may be incorrect.");
    } else {
      log::info("os_locale", "detected system locale=", *sys.lang);
      if (setenv("LANG", sys.lang->c_str(), 1) != 0) {
        log::warn("os_locale", "error setting locale env var");
      } else if (sys.language && setenv("LANGUAGE", sys.language->c_str(), 1) != 0) {
        log::warn("os_locale", "error setting locale env var");
      }
    }
    if (const char* r = std::setlocale(LC_ALL, "")) {
      log::info("os_locale", "setlocale from env result=", r);
      return;
    }
  }
  // Read again, since the branch above may have set it. A LANG that reaches this point did not
  // give a usable locale, so it is removed and the remaining locale variables or the default get a
  // try.
  lang = std::getenv("LANG");
  if (lang != nullptr && *lang != '\0') {
    (void)setenv("LANG", "", 1);
    (void)unsetenv("LANG");
    if (const char* r = std::setlocale(LC_ALL, "")) {
      log::info("os_locale", "setlocale after unset lang result=", r);
      return;
    }
  }
  log::warn("os_locale", "setlocale failed with LANG and system default. Falling back to en_US.UTF-8");
  // en_US.UTF-8 is often not generated on Linux systems; C.UTF-8 always exists.
  for (const char* fallback : {"en_US.UTF-8", "C.UTF-8"}) {
    // LANG is set only after setlocale accepts the name, so it matches the locale in force.
    if (const char* r = std::setlocale(LC_ALL, fallback)) {
      (void)setenv("LANG", fallback, 1);
      log::info("os_locale", "setlocale default result=", r);
      return;
    }
  }
  log::warn("os_locale", "setlocale failed even with the fallback, uncertain results");
}

std::optional<std::string> findResourcesDir(std::optional<std::string_view> env_value,
                                            std::optional<std::string_view> executable) {
  if (env_value && !env_value->empty()) return std::string(*env_value);
  if (!executable || executable->empty() || executable->size() >= kPathBuffer) return std::nullopt;
  std::error_code ec;
  // Resolves symbolic links, so the search starts from the real location of the executable and not
  // from a link to it.
  std::filesystem::path exe = std::filesystem::canonical(std::filesystem::path(*executable), ec);
  if (ec || exe.native().size() >= kPathBuffer) return std::nullopt;
  // For /opt/app/bin/x this tries /opt/app/bin, /opt/app, /opt and then /. With the terminfo entry
  // under /opt/app/share/kavro the result is /opt/app/share/kavro/corvath. The root test comes
  // after the probe, so the root is searched too, and it ends the loop, as the root is its own
  // parent.
  for (std::filesystem::path dir = exe.parent_path();; dir = dir.parent_path()) {
    const std::string share = (dir / "share" / "kavro").native();
    const std::string probe = share + "/terminfo/x/xterm-corvath";
    struct stat st {};
    if (probe.size() < kPathBuffer && ::stat(probe.c_str(), &st) == 0) return share + "/corvath";
    if (dir == dir.root_path() || dir.empty()) return std::nullopt;
  }
}

int initProcess(uintptr_t argc, char** argv, LibraryInits libraries, EnvironmentLookup environment) {
  const EnvironmentLookup lookup = environment ? environment : processEnvironment;
  GlobalState& s = g_state;
  // Drops the results of an earlier call, so initialized stays false until every step has
  // succeeded.
  s = GlobalState{};
  std::vector<std::string_view> args;
  // Stops at argc or at a null entry, whichever comes first. The state owns copies, while args
  // only views the caller's strings during this call.
  for (uintptr_t i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    s.argv.emplace_back(argv[i]);
    args.emplace_back(argv[i]);
  }
  auto refreshEnviron = [] {
    g_state.environ = ::environ;
    g_state.environ_count = 0;
    while (g_state.environ && g_state.environ[g_state.environ_count]) ++g_state.environ_count;
  };
  refreshEnviron();

  // Blocking calls in threads that receive these return with EINTR instead of ending the process.
  struct sigaction sa {};
  sa.sa_handler = noop;
  sigemptyset(&sa.sa_mask);
  // The previous handlers are kept so that a failed set-up can put them back.
  struct sigaction old_io {}, old_pipe {};
  sigaction(SIGIO, &sa, &old_io);
  sigaction(SIGPIPE, &sa, &old_pipe);
  // Cleared so that a nonzero value after the call can only come from sysconf.
  errno = 0;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  s.io = prepareIoContext(processors, errno);
  // Takes a name and not an InitError because the regex step reports its own error names. Only the
  // signal handlers and resources_dir are undone; a raised file limit, the locale and the log
  // switches stay as they are.
  auto failNamed = [&](std::string_view name) {
    sigaction(SIGIO, &old_io, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    s.resources_dir.reset();
    log::err("", "failed to initialize corvath error=", log::Err{name});
    return 1;
  };
  auto fail = [&](InitError e) { return failNamed(initErrorName(e)); };

  std::vector<std::string_view> env;
  for (size_t i = 0; i < s.environ_count; ++i) env.emplace_back(s.environ[i]);
  s.tmpdir = tmpDir(env);

  const ActionCheck actions = checkActions(args);
  if (actions.error != InitError::none) return fail(actions.error);

  // An action's output is the user's, so a found action turns standard error off first; a
  // "CORVATH_LOG" that is set then decides, so a user can still ask for the log with an action.
  if (actions.action) {
    log::Switches quiet = log::switches();
    quiet.to_stderr = false;
    log::setSwitches(quiet);
  }
  std::optional<std::string> log_value;
  try {
    log_value = lookup("CORVATH_LOG");
  } catch (const std::bad_alloc&) {
    return fail(InitError::OutOfMemory);
  }
  // Starts from the switches in force, including the quieting just done for an action.
  s.logging = log::parseSwitches(log_value ? log_value->c_str() : nullptr, log::switches());
  log::setSwitches(s.logging);

  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  // Replaces the empty SIGPIPE handler set earlier. old_pipe still holds the disposition from
  // before the set-up, so a later failure restores that one.
  sigaction(SIGPIPE, &ign, nullptr);

  log::info("", "corvath version=", KAVRO_CORE_VERSION);
  log::info("", "corvath build optimize=", "fast");
  log::info("", "runtime=", log::Tag{"none"});
  log::info("", "font_backend=", log::Tag{"freetype"});
  log::info("", "renderer=", "renderer.generic.Renderer(renderer.OpenGL)");
  log::info("", "libxev default backend=", "epoll");

  s.rlimits = raiseOpenFileLimit();
  // Passes on the limit from before the raise, not the raised one.
  if (s.rlimits) termio::setSavedOpenFileLimit(*s.rlimits);

  ensureLocale();
  // setenv and unsetenv may move or shorten the environment array, so the pointer and count taken
  // at the start could be stale.
  refreshEnviron();

  const int shaders = libraries.shader_compiler ? libraries.shader_compiler() : renderer::initCustomShaderCompiler();
  // The two libraries report failure differently: the shader compiler with 0, the regex library
  // with a code that must first be turned into an error name.
  if (shaders == 0) return fail(InitError::GlslangInitFailed);
  const config::OnigResult regex = config::onigErrorFromCode(libraries.regex ? libraries.regex() : config::initOniguruma());
  if (!regex.error.empty()) return failNamed(regex.error);

  // Copying the variable, the executable's path or the found directory can run out of memory;
  // that fails the set-up like any other step instead of ending the process.
  try {
    const std::optional<std::string> res_env = lookup("CORVATH_RESOURCES_DIR");
    std::optional<std::string> exe;
    char buf[kPathBuffer + 1];
    // readlink adds no terminator, so the length comes from n. A path cut off at 1024 bytes yields
    // a string of exactly that size, which findResourcesDir rejects.
    const ssize_t n = readlink("/proc/self/exe", buf, kPathBuffer);
    if (n > 0) exe = std::string(buf, static_cast<size_t>(n));
    s.resources_dir = findResourcesDir(res_env, exe);
  } catch (const std::bad_alloc&) {
    return fail(InitError::OutOfMemory);
  }
  s.initialized = true;
  return 0;
}

}  // namespace corvath::app
