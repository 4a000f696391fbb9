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
#include "platform/ui/connections.h"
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

// What a pill of the strip and a row of the sidebar share: their widgets (the energy behind, the
// session icon, the title that turns into a rename field, the pin marker and the close button),
// their press, the title's and the pointer's wiring, configuring from an item, and their end.
// Each kind lays out, draws and hovers in its own way.
class TabItemView {
 public:
  TabItemView(const TabItemView&) = delete;
  TabItemView& operator=(const TabItemView&) = delete;

  GtkWidget* widget() const { return canvas_; }
  void configure(const TerminalTabItem& item, bool selected);
  // The close button's action: closes unless pinned.
  void close();

  bool isSelected() const { return selected_; }
  bool isPinned() const { return pinned_; }
  bool isHovered() const { return hovered_; }
  bool isDragging() const { return press_.dragging(); }

  TabPress& press() { return press_; }
  TerminalTabTitleField& titleField() { return title_; }
  TerminalSessionIconView& icon() { return icon_; }
  TerminalTabEnergyView& energy() { return energy_; }
  GtkWidget* closeButton() const { return close_; }
  GtkWidget* pinMarker() const { return pin_; }

  std::function<void()> onSelect = [] {};
  std::function<void()> onRename = [] {};
  std::function<void(const std::string&)> onRenameCommitted = [](const std::string&) {};
  std::function<void()> onClose = [] {};
  std::function<void()> onTogglePin = [] {};
  std::function<GMenuModel*()> onMenu = []() -> GMenuModel* { return nullptr; };
  std::function<bool(Point)> onBeginDrag = [](Point) { return false; };
  std::function<void(Point)> onMoveDrag = [](Point) {};

 protected:
  // `cssName` names the canvas; `inStrip` whether the title field is the strip's.
  TabItemView(const char* cssName, bool inStrip);
  ~TabItemView();

  // Clicks select (a double click also renames), the middle button closes an unpinned tab, the
  // secondary button opens the menu, and the pointer's entering and leaving go to `hover`.
  void attachPointer(std::function<void(bool inside)> hover);
  // The hover state as both kinds change it: a new layout and a new glass.
  bool changeHovered(bool hovered);

  OwnedWidget canvas_;
  TerminalTabEnergyView energy_;
  TerminalSessionIconView icon_;
  TerminalTabTitleField title_;
  GtkWidget* pin_;
  GtkWidget* close_;
  TabPress press_;
  bool selected_ = false, pinned_ = false, hovered_ = false;
  Connections connections_;  // last: ends first
};

// One tab of the strip: glass when selected or hovered, and a drag preview of itself.
class TabPill : public TabItemView {
 public:
  TabPill(const Uuid& id, bool dragPreview);

  const Uuid& id() const { return id_; }

  // Hovered when the pointer lies inside the pill, hover is not suspended and it is no preview.
  void refreshHover();
  void setHovered(bool hovered);
  // Forgets the press and any drag without reporting (the strip's end of a reorder).
  void endDrag();
  void setSuspendsHover(bool suspends);

  bool isDragPreview() const { return preview_; }
  bool suspendsHover() const { return suspendsHover_; }
  PillLayout layout() const;

  std::function<void(std::optional<Point>)> onEndDrag = [](std::optional<Point>) {};
  std::function<void()> onHoverChanged = [] {};

 private:
  void place(int width, int height);
  Uuid id_;
  bool preview_;
  bool suspendsHover_ = false;
};

// The glass behind a selected or hovered pill or row, drawn as a rounded rectangle.
void drawTabGlass(GtkSnapshot* s, const Rect& r, bool selected, bool hovered);
// Over a busy tab's animation, which covers its glass: a ring in the accent colour round the
// selected one, so that it is told apart from the other busy tabs.
void drawBusySelection(GtkSnapshot* s, const Rect& r, bool selected, bool busy);
inline constexpr GdkRGBA kBusySelectionColour{0.21f, 0.52f, 0.89f, 0.95f};
// An accessory view as the strip and the sidebar lay it out: its natural size, else its own.
LeadingView measuredView(GtkWidget* view);
// Pops up a context menu (taking the model's reference) at a point of the parent.
void popupMenu(GtkWidget* parent, GMenuModel* model, double x, double y);
// The pin marker and the close button of a pill or a row.
GtkWidget* makePinMarker();
GtkWidget* makeCloseButton();
// The item's tool tips, accessible texts and state on a pill or a row and its close button.
void applyTabTexts(GtkWidget* tab, GtkWidget* closeButton, const TerminalTabItem& item, bool selected);
// A small symbolic image for a symbol name, empty when the name has no icon.
GtkWidget* symbolImage(const char* symbol, int pixelSize);

}  // namespace kavro::window
