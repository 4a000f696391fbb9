#pragma once
// KeyBindings: the keys of the window a terminal view is in. The window holds the one key
// controller and hands each key press once to its focused view (TerminalSurface::keyPressed); the
// view asks these bindings first, then the core's own bindings, and only then sends the key to its
// program. The window implements them and hands them to every view it places. Main thread only.

#include <cstdint>

#include "platform/ui/weak_self.h"

// The toolkit's event, named without including the toolkit.
struct _GdkEvent;

namespace terminalkit {

// A key as the window's controller read it.
struct PressedKey {
  uint32_t keyval = 0;
  uint32_t keycode = 0;  // the hardware key code
  uint32_t state = 0;    // the toolkit's modifier state
  _GdkEvent* event = nullptr;  // the toolkit's event; none from tests
};

class KeyBindings {
 public:
  virtual ~KeyBindings() = default;
  // The window's own keys (tab keys, the session's edit keys, Return on an ended pane): true when
  // it took the key, which then goes no further.
  virtual bool windowKey(const PressedKey& key) = 0;
};

// How a view holds the bindings: the window may go first.
using KeyBindingsRef = platform::ui::WeakSelf<KeyBindings>::Ref;

}  // namespace terminalkit
