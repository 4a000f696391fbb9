#pragma once
// TerminalSessionIconView: a tab's session symbol in its tint, with a pulse or a rotation that runs
// on the frame clock only while it can be seen and the view has an image. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "Kavro/controller/terminal_tab_item.h"
#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"
#include "Kavro/window/tabs/seen.h"

namespace kavro::window {

// The colour of a tint for the appearance; no tint is the label colour.
GdkRGBA tintColour(std::optional<TerminalTabItem::Tint> tint, bool dark);

class TerminalSessionIconView {
 public:
  using Animation = TerminalTabItem::Animation;

  TerminalSessionIconView();
  ~TerminalSessionIconView();
  TerminalSessionIconView(const TerminalSessionIconView&) = delete;
  TerminalSessionIconView& operator=(const TerminalSessionIconView&) = delete;

  GtkWidget* widget() const { return canvas_; }
  // The image is looked up again only when the symbol changes.
  void configure(const std::optional<std::string>& symbol, std::optional<TerminalTabItem::Tint> tint,
                 Animation animation);
  bool hasImage() const { return icon_ != nullptr; }
  const std::optional<std::string>& iconName() const { return iconName_; }
  Animation runningAnimation() const { return running_; }
  // Frames drawn while animating, for checking that nothing is drawn when nothing can be seen.
  unsigned long animatedFrames() const { return frames_; }
  void updateAnimation();

 private:
  void draw(GtkSnapshot* s, int w, int h);
  OwnedWidget canvas_;
  std::optional<std::string> symbol_, iconName_;
  std::optional<TerminalTabItem::Tint> tint_;
  GdkPaintable* icon_ = nullptr;
  Animation animation_ = Animation::none, running_ = Animation::none;
  guint tick_ = 0;
  gint64 started_ = 0;
  unsigned long frames_ = 0;
  std::unique_ptr<SeenWatch> watch_;
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
