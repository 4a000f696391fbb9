#pragma once
// KeyInput: the keyboard and the input method of one view. Keys come from the window's one key
// controller, which hands each key of the focused view to `keyPressed` once; the window's bindings
// are asked first, then the core's bindings and the application's shortcuts, then the key goes to
// the surface. An input method context is fed inside key-down, and its commits and preedit become
// the core's text and preedit. It holds the keys and modifiers held, the text being composed and
// the fast cursor repeat, and drives the surface through its `SurfaceState`.
//
// Main thread only. The repeat's ticks hold it weakly (`WeakSelf`); the input method's signals are
// held in its `Connections` and end with it.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TerminalKit/key_bindings.h"
#include "TerminalKit/terminal_cursor_repeat.h"
#include "core/include/corvath.h"
#include "platform/ui/connections.h"
#include "platform/ui/weak_self.h"

namespace terminalkit {

class SurfaceState;

class KeyInput {
 public:
  explicit KeyInput(SurfaceState& state);
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  // A key as the window system reports it. `event` feeds the input method (none in tests);
  // `characters` replaces the keyval's own text (the key-equivalent path's Control-/).
  struct KeyEvent {
    guint keyval = 0;
    uint32_t keycode = 0;  // the hardware key code
    GdkModifierType state{};
    uint32_t layout = 0;
    GdkEvent* event = nullptr;
    std::optional<std::string> characters;
    uint32_t time = 0;  // the window system's time of the event, in ms
  };
  // The one way in for keys: the window's controller hands each press and release of the focused
  // view here once. A press asks the window's bindings first, then goes through `keyEquivalent`
  // (keys with Control or Super) and `keyDown`; true when handled.
  bool keyPressed(const KeyEvent& key);
  void keyReleased(const KeyEvent& key);
  // The window's bindings, asked first for every key press but the modifier keys.
  void setKeyBindings(KeyBindingsRef bindings) { bindings_ = std::move(bindings); }
  // Key down, key up and the look at Control and Super keys that comes before the application's
  // shortcuts; true when handled.
  bool keyDown(const KeyEvent& key);
  void keyUp(const KeyEvent& key);
  // Presses typed while input is on but the program has not started yet (a pane whose session is
  // still being made) reach the program once it starts, in their order; forgotten when input is
  // turned off or the surface stops.
  void sendKeysBeforeStart();
  void forgetKeysBeforeStart() { keysBeforeStart_.clear(); }
  bool keyEquivalent(const KeyEvent& key);
  // What the input method reports: committed text, the text being composed, the end of composing.
  void insertText(const std::string& text);
  void setMarkedText(const std::string& text);
  void unmarkText();
  const std::string& markedText() const { return markedText_; }
  // Stand-ins for tests: the input method's look at a key (true when it took it), and whether the
  // application has an accelerator for an accelerator name.
  std::function<bool(const KeyEvent&)> inputMethodFilter;
  std::function<bool(const std::string&)> hasAccelerator;

  // The view gained or lost the keyboard focus in an active window. Releases that happen while
  // another widget or window has the keyboard never reach the view: losing it forgets what is held.
  void focusChanged(bool focused);
  // The core bits of the right-hand modifier keys held now.
  int32_t rightHandHeld() const;

  // The fast cursor repeat, and whether it may run now.
  TerminalCursorRepeat& cursorRepeat() { return *cursorRepeat_; }
  bool fastRepeatAllowed() const;
  bool usesFastCursorRepeat() const { return usesFastCursorRepeat_; }
  void setUsesFastCursorRepeat(bool enabled);

 private:
  bool applicationShortcut(const KeyEvent& key) const;
  void modifierKeyChanged(const KeyEvent& key, bool press);
  guint keyvalWith(const KeyEvent& key, GdkModifierType state) const;
  corvath_input_key_s standardKey(const KeyEvent& key, int32_t action, GdkModifierType consumedState) const;
  void updatePreedit(bool clearWhenEmpty);
  void sendFastRepeat(const TerminalCursorRepeat::Key& held);
  void updateCursorLocation();

  SurfaceState& state_;
  KeyBindingsRef bindings_;
  GtkIMContext* im_ = nullptr;
  std::set<uint32_t> heldKeycodes_;
  std::vector<KeyEvent> keysBeforeStart_;
  std::map<guint, int32_t> heldModifiers_;  // modifier keyval -> its core bits (with the right-hand one)
  std::optional<uint32_t> lastLayout_;
  std::string markedText_;
  std::optional<std::vector<std::string>> keyTextAccumulator_;
  bool usesFastCursorRepeat_ = false;
  std::unique_ptr<TerminalCursorRepeat> cursorRepeat_ = std::make_unique<TerminalCursorRepeat>();

  platform::ui::WeakSelf<KeyInput> self_{this};
  // Last: ends first.
  platform::ui::Connections connections_;
};

}  // namespace terminalkit
