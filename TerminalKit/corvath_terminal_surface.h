/*
 * Gives callers a TerminalSurface whose work is done by a view this object alone owns. Commands
 * and settings go down to the view, which also holds the settings' values, so the getters ask it
 * rather than a copy kept here. Only the exit, title and working directory handlers are stored in
 * this object, where the view's callbacks look them up at the moment of each event.
 */
#pragma once
// CorvathTerminalSurface: the one implementation of TerminalSurface, over a CorvathSurfaceView.
// Dropping it stops the view, which frees the core surface and ends the child. Main thread.

#include <memory>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/terminal_surface.h"

namespace terminalkit {

class CorvathTerminalSurface : public TerminalSurface {
 public:
  CorvathTerminalSurface(CorvathTerminal& terminal, const TerminalConfiguration& configuration);
  ~CorvathTerminalSurface() override;

  // A borrowed reference for code that needs the view itself, as the tests do to feed it core
  // actions; it ends with this object.
  CorvathSurfaceView& surfaceView() { return *view_; }

  _GtkWidget* view() override;
  void setKeyBindings(KeyBindingsRef bindings) override;
  bool keyPressed(const PressedKey& key) override;
  void keyReleased(const PressedKey& key) override;
  void start(const std::vector<std::string>& arguments, const Environment& environment) override;
  std::optional<TerminalGrid> startingGrid() override;
  void start(const std::vector<std::string>& arguments, const Environment& environment,
             const std::optional<std::string>& workingDirectory) override;
  void stop() override;
  void beginStop() override;
  bool isRunning() const override;
  // Returns a copy, so changing it has no effect until it is set again.
  ExitHandler onExit() const override { return callbacks_.onExit; }
  // Can be replaced at any time, even between a failed start and its report. An empty handler is
  // allowed, since it is tested before each call.
  void setOnExit(ExitHandler handler) override { callbacks_.onExit = std::move(handler); }
  TextHandler onTitle() const override { return callbacks_.onTitle; }
  void setOnTitle(TextHandler handler) override { callbacks_.onTitle = std::move(handler); }
  std::optional<std::string> workingDirectory() override;
  TextHandler onWorkingDirectory() const override { return callbacks_.onWorkingDirectory; }
  void setOnWorkingDirectory(TextHandler handler) override { callbacks_.onWorkingDirectory = std::move(handler); }
  bool isInputEnabled() const override;
  void setInputEnabled(bool enabled) override;
  bool usesFastCursorRepeat() const override;
  void setUsesFastCursorRepeat(bool enabled) override;
  bool allowsClipboardWrites() const override;
  void setAllowsClipboardWrites(bool allowed) override;
  bool isLifted() const override;
  void setLifted(bool lifted) override;
  bool setBackdrop(std::optional<TerminalColor> colour) override;
  void send(const std::string& text) override;
  bool hasSelection() const override;
  std::optional<TerminalSelectionHandler> selectionHandler() const override;
  void setSelectionHandler(std::optional<TerminalSelectionHandler> handler) override;
  void copy() override;
  void paste() override;
  PasteCheck prepareForPaste() const override;
  void setPrepareForPaste(PasteCheck check) override;
  void selectAll() override;
  bool clearScreen() override;
  void changeFontSize(TerminalFontSize change) override;
  double fontSize() const override;

  // The parameter of the "text:" action for `text`: backslashes doubled, every byte outside
  // printable ASCII as \xNN.
  static std::string escapeText(const std::string& text);

 private:
  // Declared ahead of view_, and members are destroyed in reverse order, so these handlers outlive
  // the view that reaches them.
  struct Callbacks {
    ExitHandler onExit;
    TextHandler onTitle;
    TextHandler onWorkingDirectory;
  };
  Callbacks callbacks_;
  // The view calls back into this object: it ends first.
  std::unique_ptr<CorvathSurfaceView> view_;
  // Handed to the queued report of a failed start, which may run after this object is gone. As the
  // last member it is the first destroyed.
  platform::ui::WeakSelf<CorvathTerminalSurface> self_{this};
};

}  // namespace terminalkit
