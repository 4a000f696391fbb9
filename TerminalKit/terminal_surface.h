#pragma once
// TerminalSurface: the one interface through which the application layer uses a terminal. It
// starts and stops the pane's command, hears its exit, title and working directory, switches
// input and its other flags, drives the selection and the clipboard, clears the screen and
// changes the font size. The application never sees the core or the view behind it. Main thread
// only; callbacks are called on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TerminalKit/key_bindings.h"
#include "TerminalKit/terminal_values.h"

// The toolkit's widget, named without including the toolkit.
struct _GtkWidget;

namespace terminalkit {

class TerminalSurface {
 public:
  using Environment = std::map<std::string, std::string>;
  using ExitHandler = std::function<void(std::optional<int32_t>)>;
  using TextHandler = std::function<void(const std::string&)>;
  // Asked before every paste: true lets it go on now. False stops it; a check that must first ask
  // something that answers later calls `again` once it has, which runs the same paste anew (and
  // asks again).
  using PasteCheck = std::function<bool(const std::function<void()>& again)>;

  virtual ~TerminalSurface() = default;

  virtual _GtkWidget* view() = 0;

  // Keys come from the window the view is in, which holds the only key controller: it hands each
  // press and release to its focused view once. A press goes to the window's bindings first (given
  // here by the window), then to the core's, then to the program; true when the key was used. An
  // implementation that leaves these out takes no keys.
  virtual void setKeyBindings(KeyBindingsRef bindings) { (void)bindings; }
  virtual bool keyPressed(const PressedKey& key) {
    (void)key;
    return false;
  }
  virtual void keyReleased(const PressedKey& key) { (void)key; }
  virtual void start(const std::vector<std::string>& arguments, const Environment& environment) = 0;
  // An implementation that leaves this out ignores the directory.
  virtual void start(const std::vector<std::string>& arguments, const Environment& environment,
                     const std::optional<std::string>& workingDirectory) {
    (void)workingDirectory;
    start(arguments, environment);
  }
  virtual void stop() = 0;
  // The first half of `stop`, which waits for nothing: the command is hung up and the surface
  // runs no more; `stop` must follow and then waits for the rest. Ending many surfaces, each one's
  // command ends while the next is asked. An implementation that leaves this out does it all in
  // `stop`.
  virtual void beginStop() {}
  virtual bool isRunning() const = 0;
  // The grid a command started now would get: the one the view is shown at. None while the view
  // has no size yet (or for an implementation that leaves this out).
  virtual std::optional<TerminalGrid> startingGrid() { return std::nullopt; }

  virtual ExitHandler onExit() const = 0;
  virtual void setOnExit(ExitHandler handler) = 0;
  virtual TextHandler onTitle() const = 0;
  virtual void setOnTitle(TextHandler handler) = 0;
  virtual std::optional<std::string> workingDirectory() = 0;
  virtual TextHandler onWorkingDirectory() const = 0;
  virtual void setOnWorkingDirectory(TextHandler handler) = 0;

  virtual bool isInputEnabled() const = 0;
  virtual void setInputEnabled(bool enabled) = 0;
  virtual bool usesFastCursorRepeat() const = 0;
  virtual void setUsesFastCursorRepeat(bool enabled) = 0;
  virtual bool allowsClipboardWrites() const = 0;
  virtual void setAllowsClipboardWrites(bool allowed) = 0;
  virtual bool isLifted() const = 0;
  virtual void setLifted(bool lifted) = 0;
  // The opaque colour a lifted terminal is laid over (what lies under its view), or none. True
  // when the view then paints all of its room opaque, what lies under it never showing; false
  // when it leaves that to what lies under it.
  virtual bool setBackdrop(std::optional<TerminalColor> colour) {
    (void)colour;
    return false;
  }

  virtual void send(const std::string& text) = 0;
  virtual bool hasSelection() const = 0;
  // An implementation that leaves these out has no handler and discards what is written.
  virtual std::optional<TerminalSelectionHandler> selectionHandler() const { return std::nullopt; }
  virtual void setSelectionHandler(std::optional<TerminalSelectionHandler> handler) { (void)handler; }
  virtual void copy() = 0;
  virtual void paste() = 0;
  virtual PasteCheck prepareForPaste() const = 0;
  virtual void setPrepareForPaste(PasteCheck check) = 0;
  virtual void selectAll() = 0;
  virtual bool clearScreen() = 0;
  virtual void changeFontSize(TerminalFontSize change) = 0;
  virtual double fontSize() const = 0;
};

}  // namespace terminalkit
