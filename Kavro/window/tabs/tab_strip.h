#pragma once
// TerminalTabStrip: the tabs as pills on a rounded bar across the title-bar band, right of the
// window buttons and the leading accessory views, with separators, an overflow chevron for the
// tabs that do not fit, reordering by dragging a pill, and the empty strip moving the window. It
// reports every user action through its callbacks and never changes the tab model itself.
// GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Kavro/controller/terminal_tab_item.h"
#include "Kavro/window/canvas.h"
#include "Kavro/window/tabs/slides.h"
#include "Kavro/window/tabs/tab_pill.h"
#include "Kavro/window/tabs/title_bar_drag.h"
#include "Kavro/window_rules/strip_layout.h"

namespace kavro::window {

class TerminalTabStrip : public TabBarCallbacks {
 public:
  TerminalTabStrip();
  ~TerminalTabStrip();
  TerminalTabStrip(const TerminalTabStrip&) = delete;
  TerminalTabStrip& operator=(const TerminalTabStrip&) = delete;

  GtkWidget* widget() const { return canvas_; }

  void setItems(std::vector<TerminalTabItem> tabs, std::optional<Uuid> selectedID);
  // The views stay the caller's; the strip places them left of the bar.
  void setLeadingViews(std::vector<GtkWidget*> views);
  void beginRenaming(const Uuid& id);
  void cancelRenaming();
  std::optional<Rect> frameOfTab(const Uuid& id) const;
  // From the moment the window starts entering full screen until it has left it: the window
  // buttons count as being at their fallback place.
  void setUsesStableGeometry(bool stable);
  // Where the window's buttons are, in the strip; none (the default) uses the fallback place.
  std::function<std::optional<Rect>()> windowButtons = []() -> std::optional<Rect> { return std::nullopt; };

  // Reordering by a dragged pill; x in the strip.
  bool beginReordering(const Uuid& id, double x);
  void moveReordering(double x);
  void endReordering(bool commit);
  const std::optional<StripReordering>& reordering() const { return reordering_; }
  // Whether pills are sliding to new places (only while animations can be seen).
  bool sliding() const { return slides_.sliding(); }

  void showOverflow();
  GtkWidget* overflowButton() const { return overflow_; }
  // The open overflow menu's items, top to bottom; empty when closed.
  std::vector<GtkWidget*> overflowItems() const;

  const std::vector<TerminalTabItem>& tabs() const { return tabs_; }
  const std::vector<Uuid>& visibleTabIDs() const { return visibleIDs_; }
  TabPill* pill(const Uuid& id) const;
  TabPill* preview() const { return preview_.get(); }
  const StripLayout& lastLayout() const { return layout_; }
  // Separators after the last layout: frame and whether it shows.
  struct Separator {
    Rect frame;
    bool shown = false;
  };
  const std::vector<Separator>& separators() const { return separators_; }
  TitleBarDrag& titleBarDrag() { return *drag_; }


 private:
  TabPill& makePill(const Uuid& id);
  void layout(int width, int height);
  void applyReorderOrder(bool animated);
  void updateSeparators();
  void drawBar(GtkSnapshot* s);
  void drawSeparators(GtkSnapshot* s);
  std::vector<Uuid> ids() const;

  OwnedWidget canvas_;
  GtkWidget* separatorLayer_;
  GtkWidget* overflow_;
  GtkWidget* popover_ = nullptr;
  std::vector<TerminalTabItem> tabs_;
  std::optional<Uuid> selectedID_;
  std::map<Uuid, std::unique_ptr<TabPill>> pills_;
  std::vector<GtkWidget*> leading_;
  std::vector<int> visibleIndices_;
  std::vector<Uuid> visibleIDs_;
  StripLayout layout_;
  std::vector<Separator> separators_;
  std::optional<StripReordering> reordering_;
  std::unique_ptr<TabPill> preview_;
  Slides slides_;
  bool stable_ = false;
  guint pendingEnd_ = 0;
  std::unique_ptr<TitleBarDrag> drag_;
  FullscreenWatch fullscreen_{[this](bool fullscreen) { setUsesStableGeometry(fullscreen); }};
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
