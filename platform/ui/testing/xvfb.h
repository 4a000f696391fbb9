#pragma once
// A private Xvfb display for tests: started on a display number it picks itself (-displayfd),
// set as DISPLAY with GDK_BACKEND=x11 for this process and the programs it starts, and ended
// with the object.

#include <sys/types.h>

#include <string>

namespace platform::ui::testing {

// Loads Mesa's software GL driver and keeps it loaded to the end of the process; nothing where it
// is not installed. GDK's first try at EGL as GTK starts loads the driver and unloads it again
// before it settles on GLX, and the leak checker can no longer name the blocks the driver kept
// (see platform/testing/leak_checker.h). Before GTK starts; XvfbDisplay::start calls it.
void keepGlDriverLoaded();

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Starts the server with one screen of that size; false when Xvfb could not start.
  bool start(int width = 1280, int height = 1024);
  // ":N", empty before a successful start.
  const std::string& name() const { return name_; }
  // Why the last start failed, naming the missing tool where one is missing.
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string failure_;
};

// The process's one display for tests that share it, started on first use and ended with the
// process: empty when it runs, else why it could not start.
const std::string& sharedDisplayFailure();

}  // namespace platform::ui::testing
