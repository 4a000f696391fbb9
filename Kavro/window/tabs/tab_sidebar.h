#pragma once
// TerminalTabSidebar: the tabs as 36-point rows in a scrolling list down the window's left side,
// below a 52-point header band that holds the header views beside the window buttons, moves the
// window when dragged and runs the double-click action. Rows reorder by dragging; a changed tab set
// cancels a drag, a rename or a new selection does not. SidebarTabRow is one row. Both report
// through callbacks only. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Kavro/controller/terminal_tab_item.h"
#include "Kavro/window/canvas.h"
#include "Kavro/window/tabs/energy_view.h"
#include "Kavro/window/tabs/session_icon_view.h"
#include "Kavro/window/tabs/slides.h"
#include "Kavro/window/tabs/tab_pill.h"
#include "Kavro/window/tabs/tab_press.h"
#include "Kavro/window/tabs/title_bar_drag.h"
#include "Kavro/window/tabs/title_field.h"
#include "Kavro/window_rules/sidebar_layout.h"

namespace kavro::window {

// One tab of the sidebar: glass on its capsule when selected or hovered.
class SidebarTabRow : public TabItemView {
 public:
  SidebarTabRow();

  void setHovered(bool hovered) { changeHovered(hovered); }
  RowLayout layout() const;
  TerminalSessionIconView& logo() { return icon_; }

  // Points in the list.
  std::function<void(bool commit)> onEndDrag = [](bool) {};

 private:
  void place(int width, int height);
};

class TerminalTabSidebar : public TabBarCallbacks {
 public:
  TerminalTabSidebar();
  ~TerminalTabSidebar();
  TerminalTabSidebar(const TerminalTabSidebar&) = delete;
  TerminalTabSidebar& operator=(const TerminalTabSidebar&) = delete;

  GtkWidget* widget() const { return canvas_; }
  void setItems(std::vector<TerminalTabItem> tabs, std::optional<Uuid> selectedID);
  // The views stay the caller's; the sidebar places them in its header band.
  void setHeaderViews(std::vector<GtkWidget*> views);
  void beginRenaming(const Uuid& id);
  void cancelRenaming();
  // The row's frame in the sidebar, cut to the visible part of the list; none without a row or
  // when it is scrolled out of sight.
  std::optional<Rect> frameOfTab(const Uuid& id) const;
  void setUsesStableGeometry(bool stable);
  std::function<std::optional<Rect>()> windowButtons = []() -> std::optional<Rect> { return std::nullopt; };

  bool beginReordering(const Uuid& id, Point inList);
  void updateReordering(Point inList);
  void endReordering(bool commit);
  const std::optional<SidebarReordering>& reordering() const { return reordering_; }

  SidebarTabRow* row(const Uuid& id) const;
  GtkWidget* list() const { return list_; }
  GtkWidget* scrollView() const { return scroll_; }
  const SidebarLayout& lastLayout() const { return layout_; }
  TitleBarDrag& titleBarDrag() { return *drag_; }


 private:
  SidebarTabRow& makeRow(const Uuid& id);
  void layout(int width, int height);
  void layoutRows(int width);
  void revealSelected(const Rect& scroll);
  std::vector<Uuid> ids() const;

  OwnedWidget canvas_;
  GtkWidget* scroll_;
  GtkWidget* list_;
  std::vector<TerminalTabItem> tabs_;
  std::optional<Uuid> selectedID_;
  std::map<Uuid, std::unique_ptr<SidebarTabRow>> rows_;
  std::vector<GtkWidget*> header_;
  SidebarLayout layout_;
  std::optional<SidebarReordering> reordering_;
  Slides slides_;
  std::map<Uuid, Rect> placed_;  // each row's frame after the last pass
  void slideRows();
  bool stable_ = false;
  bool revealSelected_ = false;  // the next layout scrolls the selected row into view
  std::unique_ptr<TitleBarDrag> drag_;
  FullscreenWatch fullscreen_{[this](bool fullscreen) { setUsesStableGeometry(fullscreen); }};
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
