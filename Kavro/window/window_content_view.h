#pragma once
// TerminalWindowContentView: the terminal window's content. It draws the window's translucent
// background (with a dark tint in dark appearance), lays out the tab strip in the 52-point band on
// top or the tab sidebar down the left beside the container of the tab views, lets the user drag
// the invisible divider between the sidebar and the container within the sidebar's limits, and
// reports a width the user chose. It also holds the window buttons at the leading end of the band
// and the images that fly across the window. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"
#include "Kavro/window_rules/tab_geometry.h"
#include "Kavro/window_rules/window_model.h"

namespace kavro::window {

class TerminalWindowContentView {
 public:
  // The divider between the sidebar and the container.
  static constexpr double kDivider = 1;
  // A divider drag may start this far on either side of it.
  static constexpr double kDividerSlop = 6;

  TerminalWindowContentView(GtkWidget* strip, GtkWidget* sidebar, GtkWidget* container);
  ~TerminalWindowContentView();
  TerminalWindowContentView(const TerminalWindowContentView&) = delete;
  TerminalWindowContentView& operator=(const TerminalWindowContentView&) = delete;

  GtkWidget* widget() const { return canvas_; }
  GtkWidget* windowControls() const { return controls_; }
  GtkWidget* dividerHandle() const { return handle_; }

  // Setting a different value asks for a new layout; the same value does nothing.
  void setPlacement(TerminalTabPlacement placement);
  void setSidebarWidth(double width);
  TerminalTabPlacement placement() const { return placement_; }
  double sidebarWidth() const { return sidebarWidth_; }
  // Told only of widths the user dragged to, never of what the layout itself sets.
  std::function<void(double)> onSidebarResize = [](double) {};

  // What the last layout gave each part.
  const ContentFrames& frames() const { return frames_; }
  // A divider drag by dx from where it started (the pointer handlers call these).
  void beginDividerDrag();
  void dragDivider(double dx);
  // The window buttons' maximize button, in `band`'s coordinates.
  std::optional<Rect> windowButtonsFrame(GtkWidget* band) const;
  // Adds, moves or (with none) removes an image that flies above everything else.
  void placeFlyer(GtkWidget* flyer, std::optional<Rect> frame);

 private:
  void layout(int width, int height);
  OwnedWidget canvas_;
  GtkWidget* strip_;
  GtkWidget* sidebar_;
  GtkWidget* container_;
  GtkWidget* handle_;
  GtkWidget* controls_;
  std::vector<std::pair<GtkWidget*, Rect>> flyers_;
  TerminalTabPlacement placement_ = TerminalTabPlacement::top;
  double sidebarWidth_ = kSidebarDefaultWidth;
  double dragStart_ = 0;
  ContentFrames frames_;
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
