#pragma once
// SurfaceState: the core surface of one view and what the core and the view know of each other.
// It makes and frees the surface (with its child, io and renderer threads), keeps the core told of
// the view's pixel size, scale, display, visibility, light or dark and settings, and turns the
// runtime actions the core addresses to the surface into state (title, working directory, cell
// size, pointer shape, read-only, the child's exit) and callbacks. It is the surface's client of
// the owner of the core. The input objects and the widget drive the surface through it.
//
// Main thread only. Work queued for later (the child's exit) holds it weakly (`WeakSelf`) and is
// dropped when `generation` changed meanwhile.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TerminalKit/corvath_settings.h"
#include "TerminalKit/surface_client.h"
#include "TerminalKit/terminal_values.h"
#include "core/include/corvath.h"
#include "platform/ui/connections.h"
#include "platform/ui/surface_widget.h"
#include "platform/ui/weak_self.h"

namespace terminalkit {

class CorvathTerminal;

struct PointSize {
  double width = 0;
  double height = 0;
  bool operator==(const PointSize&) const = default;
};

class SurfaceState : public SurfaceClient {
 public:
  using Environment = std::map<std::string, std::string>;
  // Whether the terminals' GL context is still loading (platform::ui::terminalDrawingLoads); a
  // test puts its own answer in place.
  static bool (*drawingContextLoads)();

  // `widget` is the view's platform widget, which outlives this state.
  SurfaceState(CorvathTerminal& terminal, TerminalConfiguration configuration, platform::ui::SurfaceWidget& widget);
  ~SurfaceState();
  SurfaceState(const SurfaceState&) = delete;
  SurfaceState& operator=(const SurfaceState&) = delete;

  CorvathTerminal& terminal() const { return terminal_; }
  platform::ui::SurfaceWidget& platformWidget() const { return widget_; }
  platform::ui::WeakSelf<SurfaceState>::Ref ref() const { return self_.ref(); }

  // SurfaceClient.
  corvath_surface_t surface() const override { return surface_; }
  GtkWidget* widget() const override { return widget_.widget(); }
  bool handleAction(const corvath_action_s& action) override;
  // Builds a configuration from the settings snapshot and applies it to the surface.
  void applySurfaceConfig() override;
  SurfaceClient::Ref clientRef() const override { return clientSelf_.ref(); }

  // Makes a new surface running `arguments` (stopping the current one first); true when a surface
  // exists afterwards. An empty argument list changes nothing else and gives false.
  bool start(const std::vector<std::string>& arguments, const Environment& environment,
             const std::optional<std::string>& workingDirectory);
  void stop();
  std::optional<TerminalGrid> startingGrid();
  // Hangs the command up and leaves the state without a surface at once; `stop` (or `start`)
  // frees the core surface, waiting for what it still runs.
  void beginStop();

  bool performBindingAction(const std::string& action);
  void changeFontSize(TerminalFontSize change);
  std::optional<std::string> selectedText();
  // Reads the foreground process's working directory off the main thread into
  // `lastWorkingDirectory`, told to `onWorkingDirectory` too when `tell`.
  void refreshWorkingDirectory(bool tell = false);
  CorvathSettings settingsSnapshot() const;

  // The window system's reports, told to the core.
  void updateBacking();
  void updateSize(PointSize size);
  void updateDisplay();
  void applyOcclusion();
  void updateAppearance(bool dark);
  // The widget's geometry as it is now: a new scale or a new size.
  void geometryChanged();
  // Records whether the view has the keyboard focus in an active window; `tellFocus` tells the core.
  void setFocused(bool focused) { focused_ = focused; }
  void tellFocus();
  // The pointer moved: a pointer hidden while typing shows again.
  void pointerMoved();

  bool isRunning() const { return isRunning_; }
  // Whether the surface was made out of sight and has not been shown since: it has no renderer.
  bool rendererDeferred() const { return rendererDeferred_; }
  std::function<void(uint32_t)> onExit;
  std::function<void(const std::string&)> onTitle;
  std::function<void(const std::string&)> onWorkingDirectory;
  std::function<bool(const std::function<void()>& again)> prepareForPaste;
  const std::optional<TerminalSelectionHandler>& selectionHandler() const { return selectionHandler_; }
  void setSelectionHandler(std::optional<TerminalSelectionHandler> handler);
  const std::optional<std::string>& lastWorkingDirectory() const { return lastWorkingDirectory_; }
  void setLastWorkingDirectory(std::optional<std::string> d) { lastWorkingDirectory_ = std::move(d); }
  bool isInputEnabled() const { return isInputEnabled_; }
  void setInputEnabled(bool enabled);
  bool allowsClipboardWrites() const { return allowsClipboardWrites_; }
  void setAllowsClipboardWrites(bool allowed);
  bool isLifted() const { return isLifted_; }
  void setLifted(bool lifted);
  // The opaque colour the terminal is laid over, by the core's renderer in its frames and by the
  // view where no frame covers it: the view then paints all of its room opaque. None: the frames
  // stay translucent where the terminal's background is.
  const std::optional<TerminalColor>& backdrop() const { return backdrop_; }
  void setBackdrop(std::optional<TerminalColor> colour);
  const TerminalConfiguration& configuration() const { return configuration_; }
  double fontSize() const { return fontSize_; }
  bool isDark() const { return isDark_; }
  bool isReadOnly() const { return isReadOnly_; }
  bool focused() const { return focused_; }
  PointSize cellSize() const { return cellSize_; }
  PointSize contentSize() const { return contentSize_; }
  int64_t generation() const { return generation_; }
  const std::string& cursorName() const { return cursorName_; }
  bool pointerHidden() const { return pointerHidden_; }
  bool reportingSuspended() const { return reportingSuspended_; }
  void setReportingSuspended(bool s) { reportingSuspended_ = s; }
  bool isCommandClicking() const { return isCommandClicking_; }
  void setCommandClicking(bool c) { isCommandClicking_ = c; }

  // The selected text changed. GTK 4.8 has no accessible text interface to tell of it: the change
  // is counted, so that it can be seen, and goes no further.
  void selectedTextChanged() { ++selectedTextNotifications_; }
  int selectedTextNotifications() const { return selectedTextNotifications_; }

 private:
  // Applies the occlusion of a surface started out of sight for the context once it has loaded.
  void awaitDrawingContext();
  // A surface configuration with the view's scale, font size, dots per inch and size in pixels.
  corvath_surface_config_s measuredConfig();
  void applyBackground();
  void setCursorShape(uint32_t shape);
  // Runs `work` from the main loop, later, while this state still holds the same surface. The core
  // calls back with its terminal lock held; what can make GTK deliver events (a dialog, a launch,
  // a beep) must not run inside that call, or an event handler waits for the lock on this thread.
  void postOutsideCore(std::function<void(SurfaceState&)> work);

  CorvathTerminal& terminal_;
  TerminalConfiguration configuration_;
  platform::ui::SurfaceWidget& widget_;

  corvath_surface_t surface_ = nullptr;
  // A surface that beginStop let go of, until stop frees it.
  corvath_surface_t closingSurface_ = nullptr;
  bool isRunning_ = false;
  bool rendererDeferred_ = false;
  std::optional<TerminalSelectionHandler> selectionHandler_;
  std::optional<std::string> lastWorkingDirectory_;
  bool isInputEnabled_ = true;
  bool allowsClipboardWrites_ = false;
  bool isLifted_ = false;
  std::optional<TerminalColor> backdrop_;
  double fontSize_ = 13.0;
  bool isDark_ = false;
  bool isReadOnly_ = false;
  bool focused_ = false;
  std::string cursorName_ = "text";
  bool pointerHidden_ = false;  // hidden while typing, until the pointer moves
  PointSize cellSize_;
  PointSize contentSize_;
  bool isCommandClicking_ = false;
  bool reportingSuspended_ = false;
  int64_t generation_ = 0;
  int lastScale_ = 0;
  int selectedTextNotifications_ = 0;
  // Set while a started surface waits for the terminals' GL context to make its renderer.
  guint drawingContextSource_ = 0;

  platform::ui::WeakSelf<SurfaceState> self_{this};
  platform::ui::WeakSelf<SurfaceClient> clientSelf_{this};
  // Last: ends first.
  platform::ui::Connections connections_;
};

}  // namespace terminalkit
