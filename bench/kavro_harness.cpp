/*
 * Runs Kavro programs for benchmarks on a virtual X display with their own session bus, home and
 * XDG folders, and asks the helper server about their panes. setUp comes first; each run then
 * takes a root from freshFolders, passes it to spawnKavro, and ends in quitBySignal or, if the
 * caller waited for the process itself, in reaped. tearDown has to be called explicitly. Errors
 * end the program through fail, which runs the registered clean-up, while the process ids kept in
 * file-level variables let the signal handler stop the children.
 */
#include "bench/kavro_harness.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

extern char** environ;

namespace kavro_bench {

namespace {

// The pointer is kept, not a copy, so the string given to setProgramName has to last as long as
// messages may be printed.
const char* programName = "bench";
void (*failureCleanUp)() = nullptr;
// The signal handler reads these two, hence the type. Each holds a child's process id from its
// start until it has been reaped, and -1 otherwise.
volatile sig_atomic_t runningKavro = -1;
volatile sig_atomic_t runningBus = -1;

// Calls just kill and _exit, which are allowed in a signal handler; fail and tearDown allocate
// memory and are not. The tests for > 0 matter, since kill(-1, ...) would signal every process the
// user may reach. The exit status follows the shell's custom: SIGINT, 2, gives 130.
void interrupted(int signal) {
  if (runningKavro > 0) kill(runningKavro, SIGTERM);
  if (runningBus > 0) kill(runningBus, SIGTERM);
  _exit(128 + signal);
}

}  // namespace

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void setProgramName(const char* name) { programName = name; }

void setFailureCleanUp(void (*cleanUp)()) { failureCleanUp = cleanUp; }

// Does not return, and callers rely on that. std::exit does not run the destructors of local
// objects, so whatever a caller's harness has to undo must be done by the registered clean-up.
void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", programName, what.c_str());
  // Cleared first: a failure while cleaning up ends the program instead of coming back here.
  if (void (*clean)() = failureCleanUp) {
    failureCleanUp = nullptr;
    clean();
  }
  std::exit(1);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Adds up two fields of the process's stat file, numbered as in the proc manual, and turns clock
// ticks into milliseconds: at 100 ticks a second, fields of 120 and 30 give 1500. The same number
// given twice is counted once.
double statMs(pid_t pid, int field, int otherField) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; the fields after it are numbered from 3.
  size_t close = text.rfind(')');
  // The search runs from the end because the name may itself hold a closing parenthesis. Finding
  // none means the file could not be read, for example because the process is gone.
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= std::max(field, otherField) && fields >> f; ++i)
    if (i == field || i == otherField) ticks += std::atof(f.c_str());
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// User and system time.
double cpuMs(pid_t pid) { return statMs(pid, 14, 15); }

// The condition is tried at least once, even with no time allowed, and the clock is read after a
// failed try. A slow condition can therefore overrun the limit, and one that comes true during the
// last sleep still counts.
bool pollUntil(const std::function<bool()>& done, double seconds, int sleepMicroseconds) {
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  while (!done()) {
    if (Clock::now() > end) return false;
    g_usleep(sleepMicroseconds);
  }
  return true;
}

// Blocks until the command ends. A command that cannot be started, exits with a non-zero status or
// dies from a signal gives nullopt; one that succeeds silently gives an empty string. Its error
// output is dropped.
std::optional<std::string> capture(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr))
    return std::nullopt;
  std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) fail("cannot write " + path);
}

// A file that cannot be opened gives an empty string, not a failure.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the form parseProgram reads: settings first, then the path, separated by spaces.
std::string Program::name() const {
  std::string out;
  for (const std::string& e : environment) out += e + " ";
  return out + path;
}

Program thisBuild() { return Program{KAVRO_BINARY, {}}; }

std::string helperBinary() { return KAVRO_HELPER; }

// Splits at white space, so neither the path nor a value can hold a space: "A=1 B=2 /build" gives
// the path /build and two settings. A last word with an equals sign is taken for a setting without
// a program.
Program parseProgram(const std::string& spec) {
  Program program;
  std::istringstream words(spec);
  std::vector<std::string> all{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  if (all.empty() || all.back().find('=') != std::string::npos) fail("-kavro needs a program: " + spec);
  program.path = all.back();
  all.pop_back();
  program.environment = all;
  // A build folder names the Kavro built in it (a folder passes the executable test as well).
  if (g_file_test(program.path.c_str(), G_FILE_TEST_IS_DIR)) program.path += "/Kavro/Kavro";
  if (access(program.path.c_str(), X_OK) != 0 || g_file_test(program.path.c_str(), G_FILE_TEST_IS_DIR))
    fail("not an executable: " + program.path);
  return program;
}

void installInterruptHandlers() {
  // The loop variable hides the function's name, hence ::signal.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, interrupted);
}

// The Kavro runs get no runtime folder from the environment spawnKavro gives them, and the
// harness's own temporary folder (TMPDIR) when it has one: on a machine where another Kavro of the
// same user runs, a TMPDIR of the benchmark's own keeps the two apart.
namespace {
// A relative TMPDIR counts as none. The constructor and spawnKavro both ask here, so that the
// harness looks for the helper server in the folder its Kavro uses.
const char* temporaryFolder() {
  const char* t = g_getenv("TMPDIR");
  return t && t[0] == '/' ? t : nullptr;
}
}  // namespace

KavroHarness::KavroHarness()
    : host_(helperBinary(), kavro::TerminalSessionHost::directoryFor(nullptr, temporaryFolder())) {}

KavroHarness::~KavroHarness() = default;

void KavroHarness::setUp(const std::string& name, int screenWidth, int screenHeight, const std::string& profile,
                         bool defaultHelper) {
  if (!xvfb_.start(screenWidth, screenHeight)) fail("Xvfb did not start: " + xvfb_.failure());
  char* made = g_dir_make_tmp(("kavro-" + name + "-XXXXXX").c_str(), nullptr);
  if (!made) fail("no temporary directory");
  tmp_ = made;
  g_free(made);
  std::string address = "--address=unix:path=" + tmp_ + "/bus";
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", address.c_str(), nullptr};
  if (posix_spawnp(&bus_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    fail("dbus-daemon did not start");
  runningBus = bus_;
  // The socket file appearing is the sign that the bus has come up; a Kavro started earlier could
  // miss it.
  if (!pollUntil([&] { return access((tmp_ + "/bus").c_str(), F_OK) == 0; }, 30)) fail("no session bus");
  busAddress_ = "unix:path=" + tmp_ + "/bus";
  if (!capture({"xdotool", "version"})) fail("xdotool is missing");

  home_ = tmp_ + "/home";
  if (mkdir(home_.c_str(), 0700) != 0) fail("cannot make " + home_);
  // Login shells of every kind read one of these; bash's own file wins over the plain one.
  for (const char* file : {"/.bash_profile", "/.profile", "/.bashrc"}) writeFile(home_ + file, profile);

  // Another Kavro of this build, or its helper server, would share the private directory.
  privateDirExisted_ = access(host_.directory().c_str(), F_OK) == 0;
  if (privateDirExisted_ && defaultHelper) {
    int fd = open((host_.directory() + "/app.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // The shared lock is refused while another process holds an exclusive one. If it is granted,
      // closing the descriptor gives it up again at once.
      bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
      close(fd);
      if (held) fail("another Kavro of this build runs (" + host_.directory() + "/app.lock is held)");
    }
    // Tested apart from the lock, as a server may still answer when no Kavro holds it.
    if (serverAnswers()) fail("a helper server answers in " + host_.directory() + "; quit it first");
  }
  // Set last, so that when a check above fails, tearDown does not kill a server that this harness
  // did not start.
  ownsHelper_ = defaultHelper;
}

void KavroHarness::tearDown() {
  // A failure that found another Kavro or server there leaves them alone.
  if (ownsHelper_) {
    // Before the folder goes: killServer finds the server by its socket there.
    killServer();
    // A folder that was there before setUp is kept.
    if (!privateDirExisted_) (void)capture({"rm", "-rf", host_.directory()});
  }
  if (bus_ > 0) {
    kill(bus_, SIGTERM);
    waitpid(bus_, nullptr, 0);
    runningBus = -1;
    bus_ = -1;
  }
  if (!tmp_.empty()) (void)capture({"rm", "-rf", tmp_});
  // Together with the other resets, this makes a second tearDown do nothing, and one after a
  // half-finished setUp undoes just what was made.
  tmp_.clear();
  ownsHelper_ = false;
}

// The number must be new for each run, since mkdir fails on a folder that exists. The folders stay
// until tearDown removes the temporary folder around them.
std::string KavroHarness::freshFolders(int run) {
  std::string root = tmp_ + "/run-" + std::to_string(run);
  if (mkdir(root.c_str(), 0700) != 0) fail("cannot make " + root);
  for (const char* d : {"/config", "/data", "/cache", "/state"})
    if (mkdir((root + d).c_str(), 0700) != 0) fail("cannot make " + root + d);
  return root;
}

pid_t KavroHarness::spawnKavro(const std::string& root, const Program& program, const std::vector<std::string>& extra) {
  // Built from nothing, so the caller's own settings do not leak in. The shader cache lies outside
  // the run's root and is shared by the runs, unlike the XDG folders.
  std::vector<std::string> env = {
      "DISPLAY=" + xvfb_.name(),
      "GDK_BACKEND=x11",
      "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
      "HOME=" + home_,
      "SHELL=/bin/bash",
      "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin"),
      "XDG_CONFIG_HOME=" + root + "/config",
      "XDG_DATA_HOME=" + root + "/data",
      "XDG_CACHE_HOME=" + root + "/cache",
      "XDG_STATE_HOME=" + root + "/state",
      "MESA_SHADER_CACHE_DIR=" + tmp_ + "/shader-cache",
      "CORVATH_RESOURCES_DIR=" KAVRO_RESOURCES,
  };
  if (const char* t = temporaryFolder()) env.push_back(std::string("TMPDIR=") + t);
  // The toolkit's and the GL driver's own switches pass through, to compare their renderers.
  for (const char* name :
       {"GSK_RENDERER", "GDK_DEBUG", "LIBGL_ALWAYS_SOFTWARE", "LP_NUM_THREADS", "MESA_SHADER_CACHE_DISABLE"})
    if (const char* value = g_getenv(name)) env.push_back(std::string(name) + "=" + value);
  env.insert(env.end(), extra.begin(), extra.end());
  // Added last, so the program's own settings win over extra, and extra wins over the list above.
  env.insert(env.end(), program.environment.begin(), program.environment.end());
  // A name given again (the caller's TMPDIR over the benchmark's own) takes the later value: the
  // C library's getenv reads the first.
  std::vector<char*> envp;
  for (size_t i = 0; i < env.size(); ++i) {
    // The equals sign is part of the name compared, so that HOME= does not match HOMEPAGE=.
    const std::string name = env[i].substr(0, env[i].find('=') + 1);
    bool later = false;
    for (size_t j = i + 1; j < env.size() && !later; ++j) later = env[j].rfind(name, 0) == 0;
    // These pointers lead into the strings of env, which must not change until the process has
    // been started.
    if (!later) envp.push_back(env[i].data());
  }
  envp.push_back(nullptr);
  std::string out = root + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after the open of descriptor 1, so errors land in the same file as normal output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(program.path.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    fail("Kavro did not start: " + program.path);
  runningKavro = pid;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Returns false if the process had to be killed, so a caller can tell a clean end from a forced
// one. Either way it has been reaped afterwards.
bool KavroHarness::quitBySignal(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30, 5000);
  if (!ended) {
    std::fprintf(stderr, "%s: Kavro did not end within 30 s of SIGTERM; killed\n", programName);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  runningKavro = -1;
  return ended;
}

// For a caller that waited for the process itself. Without it, an interrupt could signal a later
// process given the same id.
void KavroHarness::reaped() { runningKavro = -1; }

// A socket file alone proves nothing, as it can outlast its server; list-sessions has to succeed
// too.
bool KavroHarness::serverAnswers() {
  if (access((host_.directory() + "/server.sock").c_str(), F_OK) != 0) return false;
  auto r = host_.run({"list-sessions"});
  return r.ok() && r.value->status == 0;
}

void KavroHarness::killServer() {
  if (access((host_.directory() + "/server.sock").c_str(), F_OK) == 0) (void)host_.run({"kill-server"});
}

// Looks for the prompt anywhere in the captured text, not just on the last line. A failed helper
// run counts as not shown yet, so this can be polled.
bool KavroHarness::paneShowsPrompt(const kavro::Uuid& pane, const std::string& prompt) {
  auto r = host_.run({"capture-pane", "-p", "-t", kavro::TerminalSessionHost::paneTarget(pane)});
  return r.ok() && r.value->status == 0 && r.value->output.find(prompt) != std::string::npos;
}

std::optional<kavro::Uuid> KavroHarness::firstPane(double seconds) {
  std::optional<kavro::Uuid> pane;
  (void)pollUntil(
      [&] {
        std::map<kavro::Uuid, kavro::TerminalSessionHost::State> panes = host_.poll();
        // The map is ordered by id, so with several panes this is the one with the lowest id, not
        // the oldest.
        if (!panes.empty()) pane = panes.begin()->first;
        return pane.has_value();
      },
      seconds, 20'000);
  return pane;
}

// Waits for the size to settle: 80 × 24 is accepted at its fourth equal reading in a row, 100 ms
// or more apart. After 10 s the last reading is returned, settled or not. A failed reading is -1 ×
// -1 and also counts towards a settled value, so callers have to expect it.
std::pair<int, int> KavroHarness::paneSize(const kavro::Uuid& pane) {
  std::pair<int, int> last{-1, -1};
  int same = 0;
  (void)pollUntil(
      [&] {
        auto r = host_.run({"display-message", "-p", "-t", kavro::TerminalSessionHost::paneTarget(pane),
                            "#{pane_width} #{pane_height}"});
        std::pair<int, int> now{-1, -1};
        if (r.ok() && r.value->status == 0) std::sscanf(r.value->output.c_str(), "%d %d", &now.first, &now.second);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 3;
      },
      10, 100'000);
  return last;
}

// Takes the last window listed when there are several, and gives an empty string when there is
// none or the search fails.
std::string KavroHarness::kavroWindow(pid_t pid) {
  std::optional<std::string> out = capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  std::istringstream lines(out.value_or(""));
  std::string last;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) last = line;
  return last;
}

}  // namespace kavro_bench
