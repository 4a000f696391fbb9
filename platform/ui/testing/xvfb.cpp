#include "platform/ui/testing/xvfb.h"

#include "platform/testing/needs.h"

#include <dlfcn.h>
#include <glob.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::ui::testing {

void keepGlDriverLoaded() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  glob_t found{};
  if (glob("/usr/lib{,64,/*}/dri/swrast_dri.so", GLOB_BRACE, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i)
      if (dlopen(found.gl_pathv[i], RTLD_LAZY | RTLD_NODELETE)) break;
  globfree(&found);
}

bool XvfbDisplay::start(int width, int height) {
  if (!platform::testing::onPath("Xvfb")) {
    failure_ = "Xvfb (not found on PATH)";
    return false;
  }
  failure_ = "Xvfb (it did not start)";
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    // A test that crashes takes its display with it, rather than leaving it holding the test's
    // output open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: by default the server resets each time its last client leaves. A test that starts
    // a program again right after the previous one ended then connects while the server resets,
    // and now and then that start failed with "cannot open display".
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes the display number once it accepts connections; EOF means it did not start.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  name_ = ":" + number;
  failure_.clear();
  setenv("DISPLAY", name_.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  keepGlDriverLoaded();
  return true;
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

const std::string& sharedDisplayFailure() {
  static XvfbDisplay xvfb;
  static const std::string failure = xvfb.start() ? std::string() : xvfb.failure();
  return failure;
}

}  // namespace platform::ui::testing
