#pragma once
// TabPill: one tab of the strip: glass when selected or hovered, the session icon, the title that
// turns into a rename field, a pin marker, and a close button on hover. It does no tab logic: it
// reports clicks, double clicks, middle clicks, drags and renames through its callbacks. Points it
// reports are in its parent's (the strip's) coordinates. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kavro/controller/terminal_tab_item.h"
#include "Kavro/window/canvas.h"
#include "Kavro/window/tabs/energy_view.h"
#include "Kavro/window/tabs/session_icon_view.h"
#include "Kavro/window/tabs/tab_press.h"
#include "Kavro/window/tabs/title_field.h"
#include "Kavro/window_rules/pill_layout.h"

namespace kavro::window {

// The texts a tab shows to people and to assistive technologies, the title always as plain text.
std::string tabTooltip(const TerminalTabItem& item);
std::string tabAccessibleLabel(const TerminalTabItem& item);
std::string closeTabText(const std::string& title);

class TabPill {
 public:
  TabPill(const Uuid& id, bool dragPreview);
  ~TabPill();
  TabPill(const TabPill&) = delete;
  TabPill& operator=(const TabPill&) = delete;

  GtkWidget* widget() const { return canvas_; }
  const Uuid& id() const { return id_; }

  void configure(const TerminalTabItem& item, bool selected);
  // Hovered when the pointer lies inside the pill, hover is not suspended and it is no preview.
  void refreshHover();
  void setHovered(bool hovered);
  // Forgets the press and any drag without reporting (the strip's end of a reorder).
  void endDrag();
  void setSuspendsHover(bool suspends);

  bool isSelected() const { return selected_; }
  bool isPinned() const { return pinned_; }
  bool isHovered() const { return hovered_; }
  bool isDragging() const { return press_.dragging(); }
  bool isDragPreview() const { return preview_; }
  bool suspendsHover() const { return suspendsHover_; }
  PillLayout layout() const;

  TabPress& press() { return press_; }
  TerminalTabTitleField& titleField() { return title_; }
  TerminalSessionIconView& icon() { return icon_; }
  TerminalTabEnergyView& energy() { return energy_; }
  GtkWidget* closeButton() const { return close_; }
  GtkWidget* pinMarker() const { return pin_; }
  // The close button's action: closes unless pinned.
  void close();

  std::function<void()> onSelect = [] {};
  std::function<void()> onRename = [] {};
  std::function<void(const std::string&)> onRenameCommitted = [](const std::string&) {};
  std::function<void()> onClose = [] {};
  std::function<void()> onTogglePin = [] {};
  std::function<GMenuModel*()> onMenu = []() -> GMenuModel* { return nullptr; };
  std::function<bool(Point)> onBeginDrag = [](Point) { return false; };
  std::function<void(Point)> onMoveDrag = [](Point) {};
  std::function<void(std::optional<Point>)> onEndDrag = [](std::optional<Point>) {};
  std::function<void()> onHoverChanged = [] {};

 private:
  void place(int width, int height);
  void draw(GtkSnapshot* s, int w, int h);
  void showMenu(double x, double y);
  Uuid id_;
  bool preview_;
  OwnedWidget canvas_;
  TerminalTabEnergyView energy_;
  TerminalSessionIconView icon_;
  TerminalTabTitleField title_{true};
  GtkWidget* pin_;
  GtkWidget* close_;
  TabPress press_;
  bool selected_ = false, pinned_ = false, hovered_ = false, suspendsHover_ = false;
};

// The glass behind a selected or hovered pill or row, drawn as a rounded rectangle.
void drawTabGlass(GtkSnapshot* s, const Rect& r, bool selected, bool hovered);
// An accessory view as the strip and the sidebar lay it out: its natural size, else its own.
LeadingView measuredView(GtkWidget* view);
// Pops up a context menu (taking the model's reference) at a point of the parent.
void popupMenu(GtkWidget* parent, GMenuModel* model, double x, double y);
// The pin marker and the close button of a pill or a row.
GtkWidget* makePinMarker();
GtkWidget* makeCloseButton(std::function<void()> clicked);
// Before the owner goes: the button no longer calls into it.
void detachCloseButton(GtkWidget* button);
// The item's tool tips, accessible texts and state on a pill or a row and its close button.
void applyTabTexts(GtkWidget* tab, GtkWidget* closeButton, const TerminalTabItem& item, bool selected);
// A small symbolic image for a symbol name, empty when the name has no icon.
GtkWidget* symbolImage(const char* symbol, int pixelSize);

}  // namespace kavro::window
