#pragma once
// The main menu: six menus of the application's commands, built once as a GMenu and shown as the
// menu bar of the application's windows, with their accelerators: Control with Shift for the
// application's commands, Super with the same key as a second shortcut. Items of the application ("app." actions) are handled by the application delegate;
// the others are window actions ("win."), handled by the window that has the focus.

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

struct _GtkApplication;
struct _GtkWindow;

namespace kavro::window {
class TerminalWindowController;
}

namespace kavro {

struct MenuEntry {
  std::string title;                // empty for a separator
  std::string action;               // detailed action name, "app.…" or "win.…"; empty for the
                                    // window's tab placement submenu
  std::vector<std::string> accels;  // the first is the one the menu shows
};

struct MenuTable {
  std::string title;
  std::vector<MenuEntry> entries;
};

// The menus in menu-bar order.
const std::vector<MenuTable>& mainMenuTables();

// The menu bar: one submenu per table, each separator beginning a new section. The caller owns it.
GMenu* buildMainMenu();

// Whether the menus get their items at once, or only their titles until fillMainMenu: the items
// of a menu bar are made into the toolkit's widgets when the bar is, which then holds up the
// first window of a start.
enum class MenuItems { now, later };

// Sets the menu's accelerators on the application and makes the menu its menu bar. The shortcuts
// work from then on either way.
void installMainMenu(_GtkApplication* application, MenuItems items = MenuItems::now);

// Gives the menus installed with their items later all their items; nothing for the others.
void fillMainMenu(_GtkApplication* application);

// The menus installed with their items later get them once `window` has drawn its first frame, one
// menu at a time when the main loop is otherwise idle. Before the window is realized.
void fillMainMenuAfterFirstFrame(_GtkWindow* window, _GtkApplication* application);

// Gives every item of the application's menu bar that runs `action` the title `title`, items yet
// to be filled in too; whether there was one.
bool retitleMainMenuItems(_GtkApplication* application, const char* action, const std::string& title);

// How a menu writes an accelerator: the modifiers in the order Linux desktops write them, then the
// key ("<Shift><Control>c" is "Ctrl+Shift+C"); empty when it does not parse.
std::string shortcutLabel(const std::string& accel);

// Makes the window's menu bar write its shortcuts as `shortcutLabel` does: the toolkit's menus
// write them in an order of their own ("Shift+Ctrl+C"). Each menu is relabelled as it opens, so
// that items the menu model rebuilt are relabelled too.
void useShortcutLabels(_GtkWindow* window);

// GTK 4.8's menu bar takes the keyboard focus as soon as the pointer crosses one of its menus,
// with none of them open, and keys typed after that went to the menu bar instead of the terminal.
// Focus that lands in the window's menu bar while none of its menus is open goes back to where it
// was; a menu opened by a click or F10 keeps it, and closing the menu gives it back.
void keepTypingOutOfMenuBar(_GtkWindow* window);

// Shows the application's menu bar in its window, with the shortcut labels and the typing focus
// kept as above: what the application does with each terminal window it makes.
void showMenuBarIn(_GtkWindow* window);
// The same for a terminal window, whose Edit items are brought up to date each time one of its
// menus opens: GTK asks nothing of the items then, and what they follow (a selection, text on the
// clipboard) changes with no word to the menu.
void showMenuBarIn(window::TerminalWindowController& controller);

}  // namespace kavro
