#pragma once
// CorvathSurfaceView: the widget that shows one core surface, and the owner of what it is made of:
// its platform widget (the GTK widget that draws the surface's frames), the core-facing
// `SurfaceState`, and its input: `KeyInput` (keys and the input method), `PointerInput` (buttons,
// motion, the wheel, drops), `EditCommands` (copy, paste, select all and the context menu) and
// `AccessibleText`. It hears what the window system reports about the widget (size, scale,
// display, visibility, focus, light or dark) and hands each report to the parts it concerns.
//
// Main thread only. Each part holds what it set up on GTK's objects in its own `Connections`; the
// parts end before the widget, the input before the state it drives.

#include <optional>
#include <string>
#include <vector>

#include "TerminalKit/accessible_text.h"
#include "TerminalKit/edit_commands.h"
#include "TerminalKit/key_input.h"
#include "TerminalKit/pointer_input.h"
#include "TerminalKit/surface_state.h"
#include "platform/ui/surface_widget.h"

namespace terminalkit {

class CorvathTerminal;

class CorvathSurfaceView : private platform::ui::SurfaceWidgetObserver {
 public:
  using Environment = SurfaceState::Environment;

  CorvathSurfaceView(CorvathTerminal& terminal, TerminalConfiguration configuration);
  ~CorvathSurfaceView() override;
  CorvathSurfaceView(const CorvathSurfaceView&) = delete;
  CorvathSurfaceView& operator=(const CorvathSurfaceView&) = delete;

  GtkWidget* widget() const { return widget_.widget(); }
  platform::ui::SurfaceWidget& platformView() { return widget_; }
  SurfaceState& state() { return state_; }
  const SurfaceState& state() const { return state_; }
  KeyInput& keys() { return keys_; }
  PointerInput& pointer() { return pointer_; }
  EditCommands& edit() { return edit_; }
  AccessibleText& text() { return text_; }

  // Makes a new surface running `arguments` (stopping the current one first); true when a surface
  // exists afterwards. An empty argument list changes nothing else and gives false.
  bool start(const std::vector<std::string>& arguments, const Environment& environment,
             const std::optional<std::string>& workingDirectory);
  void stop();
  // The grid `start` would give its command now, with the current settings and the view's size;
  // none while the view has no size.
  std::optional<TerminalGrid> startingGrid() { return state_.startingGrid(); }
  // Hangs the command up and leaves the view without a surface at once; `stop` (or `start`)
  // frees the core surface, waiting for what it still runs.
  void beginStop();

  void setInputEnabled(bool enabled);

  // The window system's reports (also called directly by tests).
  void applyOcclusion();
  void applyFocus();

 private:
  void widgetGeometryChanged() override { state_.geometryChanged(); }
  void widgetVisibilityChanged() override { applyOcclusion(); }
  void widgetFocusChanged() override;
  void widgetDisplayChanged() override;
  void widgetAppearanceChanged() override { state_.updateAppearance(widget_.isDark()); }
  void widgetPointerMoved() override { state_.pointerMoved(); }

  // Declared in the order they are made: each part is made after, and ends before, what it uses.
  platform::ui::SurfaceWidget widget_;
  SurfaceState state_;
  KeyInput keys_;
  AccessibleText text_;
  EditCommands edit_;
  PointerInput pointer_;
};

}  // namespace terminalkit
