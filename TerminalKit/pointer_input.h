#pragma once
// PointerInput: the pointer of one view: buttons, motion, crossing, the wheel, the window's first
// look at a press, middle-click paste and dropped files, handed to the core's mouse entry points.
// They come from a click gesture, a motion and a scroll controller and a drop target on the view's
// widget; a capture-phase controller on it sees every button press first. It holds the buttons
// held, drives the surface through its `SurfaceState`, reads the modifiers held off `KeyInput`,
// and pops up the context menu of `EditCommands`.
//
// Main thread only. Answers that come later hold it weakly (`WeakSelf`); its controllers' signals
// are held in its `Connections` and end with it.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/connections.h"
#include "platform/ui/weak_self.h"

namespace terminalkit {

class EditCommands;
class KeyInput;
class SurfaceState;

class PointerInput {
 public:
  PointerInput(SurfaceState& state, KeyInput& keys, EditCommands& edit);
  PointerInput(const PointerInput&) = delete;
  PointerInput& operator=(const PointerInput&) = delete;

  // The pointer as GDK reports it: a position in the view (points, origin top-left), GDK's button
  // number, and the modifiers and buttons held (the state before the event, for a press).
  struct MouseEvent {
    double x = 0;
    double y = 0;
    guint button = 0;
    GdkModifierType state{};
  };
  void mouseDown(const MouseEvent& e);
  void mouseUp(const MouseEvent& e);
  // Motion with no button held, or a drag: which one is told by the buttons in the state.
  void mouseMoved(const MouseEvent& e);
  void mouseEntered(const MouseEvent& e);
  void mouseExited(const MouseEvent& e);
  // GDK's deltas (down and right positive); `precise` for deltas in surface pixels.
  void scrollWheel(double dx, double dy, bool precise, GdkModifierType state);
  // The view's first look at a button press at a point of its window, before its own gesture's:
  // true when it swallowed it (a click that only moved the focus into this view).
  bool windowButtonPressed(double x, double y, guint button, GdkModifierType state);
  // Drops of file URIs: the action a drag of `uris` (none while they are not yet known) with the
  // source's `offered` actions gets, and the drop itself (true when its text was typed).
  GdkDragAction dragAction(const std::optional<std::vector<std::string>>& uris, GdkDragAction offered);
  bool performDrop(const std::vector<std::string>& uris, GdkDragAction offered);
  const std::set<int32_t>& pressedButtons() const { return pressedButtons_; }
  // A new surface starts with no button held.
  void forgetButtons() { pressedButtons_.clear(); }
  bool suppressNextLeftMouseUp() const { return suppressNextLeftMouseUp_; }
  // Stand-in for tests: whether the application is active and the view's window the key window.
  std::function<bool()> windowIsKey;

  // The core button of a platform button number (GDK's 1, 3, 2, 8, 9, ... are 0, 1, 2, 3, 4, ...);
  // the platform number of a GDK button, -1 for the wheel's buttons.
  static int32_t coreButton(int platformButton);
  static int platformButton(guint gdkButton);

 private:
  void sendMousePos(const MouseEvent& e);
  void reportButton(bool press, int32_t button, const MouseEvent& e);
  void leftButton(bool press, const MouseEvent& e);
  bool platformHoldsButton(GdkModifierType state) const;
  void releaseStuckButtons(GdkModifierType state);
  void pasteSelection();
  // Pastes the PRIMARY selection, or `hosted` typed as it is, once the paste check lets it.
  void pasteSelectionText(const std::optional<std::string>& hosted);
  bool acceptsDrop(GdkDragAction offered) const;

  SurfaceState& state_;
  KeyInput& keys_;
  EditCommands& edit_;
  std::set<int32_t> pressedButtons_;  // core buttons
  std::set<guint> heldHighButtons_;   // GDK buttons above 5, which GDK's state does not hold
  bool suppressNextLeftMouseUp_ = false;
  bool leftMouseDragged_ = false;
  // When the last left press came (monotonic microseconds), and whether the one being held
  // followed another within the selection owner's click time.
  int64_t lastLeftPress_ = 0;
  bool leftPressFollowedAnother_ = false;

  platform::ui::WeakSelf<PointerInput> self_{this};
  // Last: ends first.
  platform::ui::Connections connections_;
};

}  // namespace terminalkit
