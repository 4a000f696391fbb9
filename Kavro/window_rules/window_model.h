#pragma once
// The terminal window's rules as plain functions, so they are checked without a display: where the
// tabs are shown and how wide the sidebar is, the content view's frames, which key presses the
// window takes for itself, and how each menu item is enabled, titled and checked. The GTK
// controller only applies what these answer. Points are logical pixels, y growing downward.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kavro/session/terminal_session.h"
#include "Kavro/support/geometry.h"
#include "Kavro/support/user_defaults.h"
#include "Kavro/tabs/split_layout.h"
#include "Kavro/tabs/tab_list.h"
#include "Kavro/window_rules/sidebar_layout.h"

namespace kavro::window {

// Where the tabs are shown: the strip across the top or the sidebar down the left.
enum class TerminalTabPlacement { top, left };

inline constexpr const char* kTabPlacementKey = "KavroTerminalTabPlacement";
inline constexpr const char* kSidebarWidthKey = "KavroTerminalSidebarWidth";
// The content view's sidebar limits, and the room the tab views keep beside it.
inline constexpr double kSidebarMinimumWidth = 190;
inline constexpr double kSidebarMaximumWidth = 360;
inline constexpr double kContainerMinimumWidth = 240;
// The window's content is never smaller than this.
inline constexpr int kMinimumWindowWidth = 480, kMinimumWindowHeight = 240;
// The strip is as tall as the title band.
inline constexpr double kStripHeight = kTitleBandHeight;

const char* rawValue(TerminalTabPlacement placement);
// Exactly "top" or "left"; any other text, case included, is none.
std::optional<TerminalTabPlacement> placementFromRaw(const std::string& raw);
// The stored choice: only "top" puts the tabs on top; anything else, or nothing, on the left.
TerminalTabPlacement currentPlacement(const UserDefaults& defaults);
// Stores a changed placement and answers true; the caller then announces it. The current
// placement writes nothing and answers false.
bool setPlacement(UserDefaults& defaults, TerminalTabPlacement placement);

// The stored sidebar width as it is read: 220 for none, 0 or below; else kept within 190...360.
double sidebarWidthFromStored(std::optional<double> stored);
// A width the user dragged to, as it is stored: rounded to a whole point, then within 190...360.
double sidebarWidthToStore(double width);

// The content view: the strip in a 52-point band on top, or the sidebar beside the container.
struct ContentFrames {
  std::optional<tabs::Rect> strip;    // none: hidden
  std::optional<tabs::Rect> sidebar;  // none: hidden
  tabs::Rect container;
  // The split area (below the strip, or the whole view) the sidebar and the container share.
  tabs::Rect split;
};
// The widest sidebar a split area of `splitWidth` allows: the container keeps 240 points where it
// can, within 190...360.
double sidebarMaximum(double splitWidth, double divider);
double laidOutSidebarWidth(double preferred, double splitWidth, double divider);
ContentFrames contentFrames(tabs::Size size, TerminalTabPlacement placement, double sidebarWidth, double divider);
// Where a divider drag that started at `startWidth` and moved `dx` leaves the sidebar: within the
// minimum and the maximum for the split width.
double draggedSidebarWidth(double startWidth, double dx, double splitWidth, double divider);

// Modifier keys as the window reads them: Command is Super, Option is Alt.
struct WindowModifiers {
  bool shift = false, control = false, option = false, command = false;
};

// What the window does with a key press before the focused view and the application's shortcuts.
struct WindowKeyRoute {
  enum class Kind { passOn, tabNumber, neighbor, edit };
  Kind kind = Kind::passOn;
  int number = 0;  // tab number 1...9, or -1/+1 for a neighbour
  TerminalSession::EditCommand command = TerminalSession::EditCommand::copy;
  bool operator==(const WindowKeyRoute&) const = default;
};
// `evdevCode` is the key's position (Linux input code), so tab numbers (Alt or Super with a digit)
// follow the main row's digit keys under any layout and the keypad's are not tab keys.
// Control-Page Up/Down and Control-(Shift-)Tab step through the tabs. `characters` is what the
// key types without modifiers, so that Shift never turns "=" into "+"; `focusInPane` whether the
// window's focus lies in the focused pane.
WindowKeyRoute routeWindowKey(uint32_t evdevCode, WindowModifiers modifiers,
                              const std::optional<std::string>& characters, bool focusInPane);
// The tab number of a main-row digit key, none for any other key.
std::optional<int> tabNumberForKey(uint32_t evdevCode);

// The window controller's menu actions; GActions of the same names.
enum class WindowAction {
  newTerminalTab,
  splitTerminalRight,
  splitTerminalDown,
  closeTerminalTab,
  zoomTerminalPane,
  selectPreviousTerminalPane,
  selectNextTerminalPane,
  selectTerminalPaneAbove,
  selectTerminalPaneBelow,
  selectTerminalPaneLeft,
  selectTerminalPaneRight,
  changeTerminalTabPlacement,
  clearTerminal,
  makeTerminalTextBigger,
  makeTerminalTextSmaller,
  makeTerminalTextActualSize,
  selectPreviousTab,
  selectNextTab,
};
inline constexpr int kWindowActionCount = 18;
const char* actionName(WindowAction action);
std::optional<WindowAction> actionFromName(const std::string& name);

// What validation reads of the model.
struct MenuContext {
  const TerminalTabList* list = nullptr;  // none: the tabs controller is gone
  bool hasFocusedPane = false;            // the selected tab view has a focused pane view
  TerminalTabPlacement placement = TerminalTabPlacement::left;
};
struct MenuValidation {
  bool enabled = true;
  std::optional<std::string> title;  // a new title for the item
  std::optional<bool> checked;       // a new check state
  bool operator==(const MenuValidation&) const = default;
};
// `action` none is an item without an action; `target` the item's represented text.
MenuValidation validateMenuItem(std::optional<WindowAction> action, const std::optional<std::string>& target,
                                const MenuContext& context);

// One row of a tab's context menu; a separator has no title.
struct TabMenuItem {
  enum class Command { none, newTab, rename, togglePin, splitRight, splitDown, saveDirectory, close, closeOthers };
  Command command = Command::none;
  std::string title;
  bool enabled = true;
  bool operator==(const TabMenuItem&) const = default;
};
std::vector<TabMenuItem> tabMenuItems(const TerminalTabList& list, const Uuid& tabID, bool hasWorkingDirectory);

// The window's saved frame: "W H", or "X Y W H" where the window system tells the place, then
// " maximized" when the window was. The place and size are the window's own, unmaximized. Sizes
// below the window's minimum or above 16384, and any other text, are no frame.
struct WindowFrame {
  std::optional<std::pair<int, int>> origin;  // x, y
  int width = 0, height = 0;
  bool maximized = false;
  bool operator==(const WindowFrame&) const = default;
};
std::optional<WindowFrame> parseWindowFrame(const std::string& text);
std::string windowFrameText(const WindowFrame& frame);

// Where a window of `frame` goes so that all of it shows on one of the `screens` (the monitors'
// areas): where it is when it lies wholly on one; else on the screen it overlaps most, or the
// nearest one when it overlaps none (a monitor unplugged since), moved in as little as it takes
// and made no bigger than that screen. With no screens it stays.
Rect placedOnScreens(const Rect& frame, const std::vector<Rect>& screens);

// The window title for the items' selection; none keeps the title as it is.
template <typename Item>
std::optional<std::string> titleForSelection(const std::vector<Item>& items, const std::optional<Uuid>& selected) {
  if (!selected) return std::nullopt;
  for (const Item& item : items)
    if (item.id == *selected) return item.title;
  return std::nullopt;
}

}  // namespace kavro::window
