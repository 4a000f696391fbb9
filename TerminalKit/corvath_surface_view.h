#pragma once
// CorvathSurfaceView: the view that hosts one core surface, with its child, io and renderer
// threads. It makes and frees the surface, keeps the core told of everything the window system
// reports about the view (pixel size, scale, display, visibility, focus, light or dark), and
// turns the runtime actions the core addresses to its surface into view state and callbacks.
// Keys come from the window's one key controller, which hands each key of the focused view to
// `keyPressed` once; an input method context is fed inside key-down. The pointer,
// the wheel and dropped files come from a click gesture, a motion and a scroll controller and a
// drop target on the view; a capture-phase controller on the view sees every button press first.
//
// Main thread only. Work queued for later (the child's exit) holds the view weakly (`WeakSelf`) and
// is dropped when `generation` changed meanwhile; what the view set up on GTK's objects is held in
// its `Connections` and ends with it.

#include <cstdint>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TerminalKit/corvath_settings.h"
#include "TerminalKit/key_bindings.h"
#include "TerminalKit/surface_client.h"
#include "TerminalKit/terminal_cursor_repeat.h"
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

class CorvathSurfaceView : public SurfaceClient, private platform::ui::SurfaceWidgetObserver {
 public:
  using Environment = std::map<std::string, std::string>;
  // Whether the terminals' GL context is still loading (platform::ui::terminalDrawingLoads); a
  // test puts its own answer in place.
  static bool (*drawingContextLoads)();

  CorvathSurfaceView(CorvathTerminal& terminal, TerminalConfiguration configuration);
  ~CorvathSurfaceView() override;
  CorvathSurfaceView(const CorvathSurfaceView&) = delete;
  CorvathSurfaceView& operator=(const CorvathSurfaceView&) = delete;

  GtkWidget* widget() const override { return widget_.widget(); }
  // A handle that reads null once the view has gone, for work queued for later.
  platform::ui::WeakSelf<CorvathSurfaceView>::Ref ref() const { return self_.ref(); }
  platform::ui::SurfaceWidget& platformView() { return widget_; }

  // Makes a new surface running `arguments` (stopping the current one first); true when a surface
  // exists afterwards. An empty argument list changes nothing else and gives false.
  bool start(const std::vector<std::string>& arguments, const Environment& environment,
             const std::optional<std::string>& workingDirectory);
  void stop();
  // The grid `start` would give its command now, with the current settings and the view's size;
  // none while the view has no size.
  std::optional<TerminalGrid> startingGrid();
  // Hangs the command up and leaves the view without a surface at once; `stop` (or `start`)
  // frees the core surface, waiting for what it still runs.
  void beginStop();

  bool performBindingAction(const std::string& action);
  void changeFontSize(TerminalFontSize change);
  std::optional<std::string> selectedText();
  // Reads the foreground process's working directory off the main thread into
  // `lastWorkingDirectory`, told to `onWorkingDirectory` too when `tell`.
  void refreshWorkingDirectory(bool tell = false);
  CorvathSettings settingsSnapshot() const;

  // A runtime action the core addressed to this view's surface; true when handled.
  bool handleAction(const corvath_action_s& action) override;

  // State the other parts read and write.
  corvath_surface_t surface() const override { return surface_; }
  SurfaceClient::Ref clientRef() const override { return clientSelf_.ref(); }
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
  bool usesFastCursorRepeat() const { return usesFastCursorRepeat_; }
  void setUsesFastCursorRepeat(bool enabled);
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

  // Builds a configuration from the settings snapshot and applies it to the surface.
  void applySurfaceConfig() override;

  // The window system's reports (also called directly by tests).
  void updateBacking();
  void updateSize(PointSize size);
  void updateDisplay();
  void applyOcclusion();
  void applyFocus();
  void updateAppearance(bool dark);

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
  void sendKeysBeforeStart();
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
  // The context menu, popped up at a point of the view (made on first use).
  void showContextMenu(double x, double y);
  GtkWidget* contextMenu() const { return contextMenu_; }
  const std::set<int32_t>& pressedButtons() const { return pressedButtons_; }
  bool suppressNextLeftMouseUp() const { return suppressNextLeftMouseUp_; }
  // The fast cursor repeat, and whether it may run now.
  TerminalCursorRepeat& cursorRepeat() { return *cursorRepeat_; }
  bool fastRepeatAllowed() const;
  // Stand-in for tests: whether the application is active and the view's window the key window.
  std::function<bool()> windowIsKey;

  // Edit commands, also the context menu's and the "view." actions "copy", "paste" and
  // "select-all", and whether a menu item for one is enabled.
  enum class EditCommand { none, copy, paste, selectAll, other };
  void copy();
  void paste();
  void selectAll();
  bool validateMenuItem(EditCommand command);
  GActionGroup* editActions() const { return G_ACTION_GROUP(actions_); }

  // The accessibility model: the terminal's whole text (read at most once per half second) and
  // the answers about it, in UTF-16 units. GTK 4.8 has no accessible text interface to hand them
  // to; the widget says it is a multi-line, read-only text box.
  struct TextRange {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const TextRange&) const = default;
  };
  static constexpr int64_t kNotFound = INT64_MAX;
  struct AttributedText {
    std::string text;
    std::optional<std::string> font;  // fontconfig's name of the terminal's font
  };
  std::string screenText();
  TextRange selectedRange();
  int64_t numberOfCharacters();
  TextRange visibleCharacterRange();
  int64_t lineForIndex(int64_t index);
  std::optional<std::string> stringForRange(TextRange range);
  std::optional<AttributedText> attributedStringForRange(TextRange range);
  // How many times the selected text was told to have changed.
  int selectedTextNotifications() const { return selectedTextNotifications_; }
  // Stand-in for tests: the monotonic clock in microseconds.
  std::function<int64_t()> clock;

  // The core button of a platform button number (GDK's 1, 3, 2, 8, 9, ... are 0, 1, 2, 3, 4, ...);
  // the platform number of a GDK button, -1 for the wheel's buttons.
  static int32_t coreButton(int platformButton);
  static int platformButton(guint gdkButton);


 private:
  // Applies the occlusion of a surface started out of sight for the context once it has loaded.
  void awaitDrawingContext();
  void widgetGeometryChanged() override;
  void widgetVisibilityChanged() override;
  void widgetFocusChanged() override;
  void widgetDisplayChanged() override;
  void widgetAppearanceChanged() override;
  void widgetPointerMoved() override;

  // A surface configuration with the view's scale, font size, dots per inch and size in pixels.
  corvath_surface_config_s measuredConfig();
  void applyBackground();
  void setUpKeys();
  bool applicationShortcut(const KeyEvent& key) const;
  void modifierKeyChanged(const KeyEvent& key, bool press);
  int32_t rightHandHeld() const;
  guint keyvalWith(const KeyEvent& key, GdkModifierType state) const;
  corvath_input_key_s standardKey(const KeyEvent& key, int32_t action, GdkModifierType consumedState) const;
  void updatePreedit(bool clearWhenEmpty);
  void sendFastRepeat(const TerminalCursorRepeat::Key& held);
  void updateCursorLocation();
  void setCursorShape(uint32_t shape);
  void setUpMouse();
  void sendMousePos(const MouseEvent& e);
  void reportButton(bool press, int32_t button, const MouseEvent& e);
  void leftButton(bool press, const MouseEvent& e);
  bool platformHoldsButton(GdkModifierType state) const;
  void releaseStuckButtons(GdkModifierType state);
  void pasteSelection();
  void offerHostedSelection();
  // Pastes the PRIMARY selection, or `hosted` typed as it is, once the paste check lets it.
  void pasteSelectionText(const std::optional<std::string>& hosted);
  bool acceptsDrop(GdkDragAction offered) const;
  void scheduleHostedSelectionNotification();
  void selectedTextChanged();
  // Runs `work` from the main loop, later, while this view still shows the same surface. The core
  // calls back with its terminal lock held; what can make GTK deliver events (a dialog, a launch,
  // a beep) must not run inside that call, or an event handler waits for the lock on this thread.
  void postOutsideCore(std::function<void(CorvathSurfaceView&)> work);
  void setUpEditCommands();
  void validateMenuItems();
  int64_t nowUs() const;

  CorvathTerminal& terminal_;
  TerminalConfiguration configuration_;
  platform::ui::SurfaceWidget widget_;

  corvath_surface_t surface_ = nullptr;
  // A surface that beginStop let go of, until stop frees it.
  corvath_surface_t closingSurface_ = nullptr;
  bool isRunning_ = false;
  bool rendererDeferred_ = false;
  std::optional<TerminalSelectionHandler> selectionHandler_;
  std::optional<std::string> lastWorkingDirectory_;
  bool isInputEnabled_ = true;
  bool usesFastCursorRepeat_ = false;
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
  // Counts the offers of a hosted selection as PRIMARY: only the latest one's answer is taken.
  uint64_t primaryOffers_ = 0;
  int lastScale_ = 0;

  // Keys.
  KeyBindingsRef bindings_;
  GtkIMContext* im_ = nullptr;
  std::set<uint32_t> heldKeycodes_;
  // Presses typed while input is on but the program has not started yet (a pane whose session is
  // still being made): they reach the program once it starts, in their order.
  std::vector<KeyEvent> keysBeforeStart_;
  std::map<guint, int32_t> heldModifiers_;  // modifier keyval -> its core bits (with the right-hand one)
  std::optional<uint32_t> lastLayout_;
  std::string markedText_;
  std::optional<std::vector<std::string>> keyTextAccumulator_;

  std::unique_ptr<TerminalCursorRepeat> cursorRepeat_ = std::make_unique<TerminalCursorRepeat>();

  // Pointer.
  std::set<int32_t> pressedButtons_;  // core buttons
  std::set<guint> heldHighButtons_;   // GDK buttons above 5, which GDK's state does not hold
  bool suppressNextLeftMouseUp_ = false;
  bool leftMouseDragged_ = false;
  GtkWidget* contextMenu_ = nullptr;

  // Edit commands and accessibility.
  GSimpleActionGroup* actions_ = nullptr;
  bool hostedSelectionNotificationPending_ = false;
  guint selectionNotificationSource_ = 0;
  // Set while a started surface waits for the terminals' GL context to make its renderer.
  guint drawingContextSource_ = 0;
  int selectedTextNotifications_ = 0;
  struct ScreenText {
    std::string text;
    int64_t readAt = 0;
  };
  std::optional<ScreenText> screenText_;

  platform::ui::WeakSelf<CorvathSurfaceView> self_{this};
  platform::ui::WeakSelf<SurfaceClient> clientSelf_{this};
  // Last: ends first.
  platform::ui::Connections connections_;
};

// Where a Ctrl+click on a link goes: the URI to hand to the desktop's handler, or, when it is
// empty, the reason the link is refused.
struct ClickedLink {
  std::string uri;
  std::string refusal;
};
ClickedLink clickedLinkTarget(uint32_t kind, std::string_view text);

}  // namespace terminalkit
