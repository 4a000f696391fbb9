#pragma once
// Test helpers for the session host: private temporary directories, a stand-in helper script that
// logs its words and answers from files, and polling with a generous bound.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kavro/session/terminal_command.h"
#include "platform/oslog/oslog.h"

namespace kavro::testing {

// /bin/sh with a small fixed environment and a "$ " prompt.
inline TerminalCommand plainShell() {
  TerminalCommand command;
  command.title = "sh";
  command.arguments = {"/bin/sh"};
  command.environment = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}, {"PS1", "$ "}};
  return command;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// A 0700 directory removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kvt-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Polls `done` every 20 ms for up to 30 s.
inline bool eventually(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Runs what the main context has ready now, without waiting for more.
inline void drainMainQueue() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A stand-in helper at DIR/kavro-vesk: appends "[word] [word] ..." to DIR/log for every run, the
// content of every sourced command file after it, and answers a run whose first command word is
// W with the output in DIR/out-W and the exit status in DIR/status-W (0 when absent); a run that
// sources a command file is answered for the file's first word.
inline std::string writeStandInHelper(const std::string& dir) {
  std::string path = dir + "/kavro-vesk";
  writeFile(path,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "{ for a in \"$@\"; do printf '[%s] ' \"$a\"; done; printf '\\n'; } >> \"$d/log\"\n"
            "shift 5\n"
            "w=$1\n"
            "for a in \"$@\"; do last=$a; done\n"
            "case \"$last\" in *create-*.conf)\n"
            "  cat \"$last\" >> \"$d/log\"; w=$(sed -n '1s/^\"\\([^\"]*\\)\".*/\\1/p' \"$last\");;\n"
            "esac\n"
            "[ -f \"$d/out-$w\" ] && cat \"$d/out-$w\"\n"
            "[ -f \"$d/status-$w\" ] && exit $(cat \"$d/status-$w\")\n"
            "exit 0\n",
            0755);
  return path;
}

// Collects the lines written to the system log while installed.
class LogRecorder : public platform::oslog::Sink {
 public:
  bool typeEnabled(const platform::oslog::Log&, uint8_t) override { return true; }
  void write(const platform::oslog::Log&, uint8_t, const char* message) override { lines.push_back(message); }
  std::vector<std::string> lines;
};

}  // namespace kavro::testing
