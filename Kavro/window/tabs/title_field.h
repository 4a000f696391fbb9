#pragma once
// TerminalTabTitleField: a tab's title as plain text that turns into an in-place rename field.
// Return, Tab and Shift-Tab commit and give the focus back, Escape cancels and gives it back, and
// leaving the field any other way commits where the focus went. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"

namespace kavro::window {

class TerminalTabTitleField {
 public:
  // `centred` centres the title in its frame (pills); rows start it at the left.
  explicit TerminalTabTitleField(bool centred);
  ~TerminalTabTitleField();
  TerminalTabTitleField(const TerminalTabTitleField&) = delete;
  TerminalTabTitleField& operator=(const TerminalTabTitleField&) = delete;

  GtkWidget* widget() const { return canvas_; }
  GtkWidget* label() const { return label_; }
  // The text field of a rename: none before the first one.
  GtkWidget* editor() const { return editor_; }

  // The committed title; shown unless a rename is in progress.
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  std::string shownText() const;
  // The title's natural width in the field's font.
  double naturalWidth() const;
  // The title fades to clear between these fractions of the field's width; none draws it plainly.
  void setFade(std::optional<std::array<double, 2>> fade);
  const std::optional<std::array<double, 2>>& fade() const { return fade_; }

  bool isRenaming() const { return renaming_; }
  void beginRenaming();
  void finishRenaming(bool commit, bool restoreFocus);

  std::function<void(const std::string&)> onCommit = [](const std::string&) {};
  std::function<void()> onEditingChanged = [] {};

 private:
  void drawFaded(GtkSnapshot* s, int w, int h);
  void ensureEditor();
  OwnedWidget canvas_;
  GtkWidget* label_;
  GtkWidget* editor_ = nullptr;
  std::string title_;
  bool renaming_ = false;
  GtkWidget* previousFocus_ = nullptr;  // weak
  std::optional<std::array<double, 2>> fade_;
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
