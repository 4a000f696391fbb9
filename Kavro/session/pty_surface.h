#pragma once
// PtySurface: a TerminalSurface without a window, for tests and tools. It runs its argument
// vector in a real 100x30 pty, keeps everything the program writes, and reports the exit on the
// main loop. It draws nothing: the edit and font commands are counted so a test can see them.

#include <sys/types.h>

#include <string>

#include "TerminalKit/terminal_surface.h"

namespace kavro {

class PtySurface : public terminalkit::TerminalSurface {
 public:
  PtySurface();
  ~PtySurface() override;

  _GtkWidget* view() override { return nullptr; }
  void start(const std::vector<std::string>& arguments, const Environment& environment) override;
  void start(const std::vector<std::string>& arguments, const Environment& environment,
             const std::optional<std::string>& workingDirectory) override;
  void stop() override;
  bool isRunning() const override { return running_; }

  ExitHandler onExit() const override { return onExit_; }
  void setOnExit(ExitHandler handler) override { onExit_ = std::move(handler); }
  TextHandler onTitle() const override { return onTitle_; }
  void setOnTitle(TextHandler handler) override { onTitle_ = std::move(handler); }
  std::optional<std::string> workingDirectory() override;
  TextHandler onWorkingDirectory() const override { return onWorkingDirectory_; }
  void setOnWorkingDirectory(TextHandler handler) override { onWorkingDirectory_ = std::move(handler); }

  bool isInputEnabled() const override { return inputEnabled_; }
  void setInputEnabled(bool enabled) override { inputEnabled_ = enabled; }
  bool usesFastCursorRepeat() const override { return fastCursorRepeat_; }
  void setUsesFastCursorRepeat(bool enabled) override { fastCursorRepeat_ = enabled; }
  bool allowsClipboardWrites() const override { return clipboardWrites_; }
  void setAllowsClipboardWrites(bool allowed) override { clipboardWrites_ = allowed; }
  bool isLifted() const override { return lifted_; }
  void setLifted(bool lifted) override { lifted_ = lifted; }

  void send(const std::string& text) override;
  bool hasSelection() const override;
  std::optional<terminalkit::TerminalSelectionHandler> selectionHandler() const override { return selection_; }
  void setSelectionHandler(std::optional<terminalkit::TerminalSelectionHandler> handler) override {
    selection_ = std::move(handler);
  }
  void copy() override { ++copies; }
  void paste() override;
  PasteCheck prepareForPaste() const override { return prepareForPaste_; }
  void setPrepareForPaste(PasteCheck check) override { prepareForPaste_ = std::move(check); }
  void selectAll() override { ++selectAlls; }
  bool clearScreen() override {
    ++clears;
    return true;
  }
  void changeFontSize(terminalkit::TerminalFontSize change) override;
  double fontSize() const override { return fontSize_; }

  // What the program wrote so far (the main loop must run for it to arrive).
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  void setConfiguredFontSize(double size) { configuredFontSize_ = fontSize_ = size; }

  int copies = 0, pastes = 0, selectAlls = 0, clears = 0;

 private:
  void closePty();
  void endProgram();

  ExitHandler onExit_;
  TextHandler onTitle_, onWorkingDirectory_;
  PasteCheck prepareForPaste_;
  std::optional<terminalkit::TerminalSelectionHandler> selection_;
  bool running_ = false, inputEnabled_ = true, fastCursorRepeat_ = false, clipboardWrites_ = true, lifted_ = false;
  double fontSize_ = 13, configuredFontSize_ = 13;
  std::optional<std::string> lastWorkingDirectory_;
  std::string output_;
  int master_ = -1;
  pid_t pid_ = -1;
  unsigned readSource_ = 0, childSource_ = 0;
};

}  // namespace kavro
