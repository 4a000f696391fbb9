#pragma once
// TerminalEngine: the factory through which the application gets a terminal. Main thread.

#include <memory>

#include "TerminalKit/terminal_surface.h"
#include "TerminalKit/terminal_values.h"

namespace terminalkit {

struct TerminalEngine {
  // A new terminal, not yet started; null when the core did not start (now and at every later
  // call: the core is started once).
  static std::unique_ptr<TerminalSurface> makeSurface(const TerminalConfiguration& configuration);
  // Begins, beside the caller's own start-up, the slow part of the first surface that needs no
  // terminal yet: the drawing context where GDK has no GL. Optional; call it once the program
  // knows it will show terminals.
  static void prepare();
  // Makes the toolkit's GL renderer compile its programs now, which it otherwise does when it
  // first realizes a window: one set serves every window of the display. For a spell in which the
  // main thread would only wait, such as the helper making the first session. Main thread.
  static void prepareWindowRenderer();
};

}  // namespace terminalkit
