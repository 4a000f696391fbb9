#pragma once
// Sessions for the window's views without a terminal: a TerminalSurface whose view is a plain GTK
// widget that records the keys it receives, and an in-memory defaults store. For tests and
// screenshots only.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/session/terminal_session.h"

namespace kavro::window {

class MemoryDefaults : public UserDefaults {
 public:
  std::optional<double> doubleValue(const std::string& key) const override;
  std::optional<bool> boolValue(const std::string&) const override { return std::nullopt; }
  std::optional<std::string> stringValue(const std::string& key) const override;
  void setDouble(const std::string& key, double value) override { doubles_[key] = value; }
  void setBool(const std::string&, bool) override {}
  void setString(const std::string& key, const std::string& value) override { strings_[key] = value; }
  void remove(const std::string& key) override {
    doubles_.erase(key);
    strings_.erase(key);
  }

 private:
  std::map<std::string, double> doubles_;
  std::map<std::string, std::string> strings_;
};

class FakeSurface : public terminalkit::TerminalSurface {
 public:
  // `lines` are drawn in the view as a terminal would show them.
  FakeSurface(std::vector<std::string> lines, bool startSucceeds);
  ~FakeSurface() override;

  _GtkWidget* view() override { return view_; }
  void setKeyBindings(terminalkit::KeyBindingsRef bindings) override { bindings_ = std::move(bindings); }
  // As the real view: the window's bindings first, then the key is the terminal's.
  bool keyPressed(const terminalkit::PressedKey& key) override;
  void start(const std::vector<std::string>& arguments, const Environment& environment) override;
  void stop() override { running_ = false; }
  bool isRunning() const override { return running_; }
  ExitHandler onExit() const override { return onExit_; }
  void setOnExit(ExitHandler handler) override { onExit_ = std::move(handler); }
  TextHandler onTitle() const override { return onTitle_; }
  void setOnTitle(TextHandler handler) override { onTitle_ = std::move(handler); }
  std::optional<std::string> workingDirectory() override { return std::nullopt; }
  TextHandler onWorkingDirectory() const override { return onDirectory_; }
  void setOnWorkingDirectory(TextHandler handler) override { onDirectory_ = std::move(handler); }
  bool isInputEnabled() const override { return input_; }
  void setInputEnabled(bool enabled) override { input_ = enabled; }
  bool usesFastCursorRepeat() const override { return false; }
  void setUsesFastCursorRepeat(bool) override {}
  bool allowsClipboardWrites() const override { return false; }
  void setAllowsClipboardWrites(bool) override {}
  bool isLifted() const override { return lifted_; }
  void setLifted(bool lifted) override { lifted_ = lifted; }
  bool setBackdrop(std::optional<terminalkit::TerminalColor> colour) override {
    backdrop = colour;
    return paintsBackdrop && colour;
  }
  void send(const std::string&) override {}
  bool hasSelection() const override { return selection; }
  void copy() override { commands.push_back("copy"); }
  void paste() override { commands.push_back("paste"); }
  PasteCheck prepareForPaste() const override { return paste_; }
  void setPrepareForPaste(PasteCheck check) override { paste_ = std::move(check); }
  void selectAll() override { commands.push_back("select-all"); }
  bool clearScreen() override {
    commands.push_back("clear");
    return true;
  }
  void changeFontSize(terminalkit::TerminalFontSize size) override {
    commands.push_back(size == terminalkit::TerminalFontSize::bigger    ? "bigger"
                       : size == terminalkit::TerminalFontSize::smaller ? "smaller"
                                                                        : "actual-size");
  }
  double fontSize() const override { return 13; }

  bool startSucceeds;
  // Whether the view says it paints a backdrop it is given over all of its room.
  bool paintsBackdrop = false;
  std::optional<terminalkit::TerminalColor> backdrop;  // as last given
  int starts = 0;
  std::vector<guint> keys;  // key values the view received
  int bindingsAsked = 0;    // presses it asked the window's bindings about
  std::vector<std::string> commands;  // the edit and font size commands, in order
  bool selection = false;             // what hasSelection answers

 private:
  GtkWidget* view_;
  bool running_ = false, input_ = true, lifted_ = false;
  ExitHandler onExit_;
  TextHandler onTitle_, onDirectory_;
  PasteCheck paste_;
  terminalkit::KeyBindingsRef bindings_;
};

// A session without a helper whose surface is a FakeSurface; `surface` receives it.
std::shared_ptr<TerminalSession> makeFakeSession(UserDefaults& defaults, const std::string& title,
                                                 const std::string& symbol, std::vector<std::string> lines,
                                                 bool startSucceeds, FakeSurface** surface = nullptr);

}  // namespace kavro::window
