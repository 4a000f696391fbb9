#pragma once
// What the whole-program timings of the real Kavro share: a private Xvfb display and session bus,
// a private home with a login profile and fresh data and configuration folders per start, Kavro
// (this build's or another named by -kavro) started there with its output in a file and ended by
// a signal, and its helper asked about its panes. Only the servers its own runs started are
// killed; another Kavro of this build, or a helper server answering on its socket, stops it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kavro/session/session_host.h"
#include "platform/ui/testing/xvfb.h"

namespace kavro_bench {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d);
// Names the program in failure messages.
void setProgramName(const char* name);
[[noreturn]] void fail(const std::string& what);
// Called once by fail before the program exits, to end what the benchmark started.
void setFailureCleanUp(void (*cleanUp)());
// "1-min 5-min 15-min".
std::string loadAverage();
// The processor time a process has used, all its threads, in milliseconds; -1 when it is gone.
double cpuMs(pid_t pid);
// The sum of two clock-tick fields of /proc/PID/stat (numbered from 1, as proc(5) does), in
// milliseconds; -1 when the process is gone.
double statMs(pid_t pid, int field, int otherField);
bool pollUntil(const std::function<bool()>& done, double seconds, int sleepMicroseconds = 2000);
// Runs a program to its end; its standard output, none on failure.
std::optional<std::string> capture(const std::vector<std::string>& argv);
void writeFile(const std::string& path, const std::string& text);
std::string readAll(const std::string& path);

// A Kavro binary to time and the environment settings it runs with: "-kavro '[NAME=VALUE ...]
// PROGRAM'" (a copy of another build, with a kavro-vesk beside it and share/kavro beside its
// folder). Several of them are run alternately, so that all see the same load.
struct Program {
  std::string path;
  std::vector<std::string> environment;
  std::string name() const;
};
Program thisBuild();
// The helper this build's Kavro runs.
std::string helperBinary();
Program parseProgram(const std::string& spec);

// The interrupted benchmark ends the Kavro it runs and the bus it started.
void installInterruptHandlers();

class KavroHarness {
 public:
  KavroHarness();
  ~KavroHarness();
  KavroHarness(const KavroHarness&) = delete;
  KavroHarness& operator=(const KavroHarness&) = delete;

  // Xvfb with a screen of that size, the bus, the home whose login files all hold `profile`.
  // `defaultHelper`: the runs use this build's own helper directory, which nothing else may hold;
  // without it, their Kavro gets a helper directory of its own and the default one is left alone.
  void setUp(const std::string& name, int screenWidth, int screenHeight, const std::string& profile,
             bool defaultHelper = true);
  void tearDown();

  // A fresh root of config, data, cache and state folders for one start.
  std::string freshFolders(int run);
  // Kavro started with the folders of `root`, its output in root/out; `extra` environment
  // settings come before the program's own. GSK_RENDERER, GDK_DEBUG, LIBGL_ALWAYS_SOFTWARE,
  // LP_NUM_THREADS and MESA_SHADER_CACHE_DISABLE pass through from the benchmark's environment.
  pid_t spawnKavro(const std::string& root, const Program& program, const std::vector<std::string>& extra = {});
  // A termination signal ends the program as Quit does; one that does not end in 30 s is killed.
  bool quitBySignal(pid_t pid);
  // The caller reaped the program itself: an interruption has nothing to end.
  void reaped();

  bool serverAnswers();
  void killServer();
  bool paneShowsPrompt(const kavro::Uuid& pane, const std::string& prompt);
  // The first pane the helper lists, once it lists one within `seconds`.
  std::optional<kavro::Uuid> firstPane(double seconds);
  // The pane's size in cells once it has stayed the same for 300 ms; -1 x -1 when the helper does
  // not answer.
  std::pair<int, int> paneSize(const kavro::Uuid& pane);
  // The last visible top-level window of the process, by xdotool; empty when there is none.
  std::string kavroWindow(pid_t pid);

  kavro::TerminalSessionHost& host() { return host_; }
  const std::string& display() const { return xvfb_.name(); }
  const std::string& tmp() const { return tmp_; }
  const std::string& home() const { return home_; }

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
  kavro::TerminalSessionHost host_;
  pid_t bus_ = -1;
  std::string tmp_, home_, busAddress_;
  // Set once setUp found the default helper directory free for the runs' own use.
  bool privateDirExisted_ = false, ownsHelper_ = false;
};

}  // namespace kavro_bench
