#pragma once
// Test helpers for the session host, over the general ones of support/: a plain shell, a stand-in
// helper script that logs its words and answers from files, and a recorder of the system log.

#include <string>
#include <vector>

#include "Kavro/session/terminal_command.h"
#include "Kavro/support/test_util.h"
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
            "[ -f \"$d/delay-$w\" ] && sleep \"$(cat \"$d/delay-$w\")\"\n"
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
