#pragma once
// TerminalWindowController: the controller of the one terminal window. It builds the window (the
// content view with the tab strip or the sidebar, the container of the tab views, the window
// buttons, the saved-directories and update buttons), shows the selected tab's view, keeps both
// bars showing the tab items, routes the window's own keys, serves the menu actions as GActions
// ("win.<action>") enabled and checked by validation, builds the tab and saved-directories menus,
// and turns all of it into calls on TerminalTabs, which owns the model and the sessions.
// Menus and saved directories are in window_menus.cpp. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/support/observed_update.h"
#include "Kavro/window/tabs/tab_sidebar.h"
#include "Kavro/window/tabs/tab_strip.h"
#include "Kavro/window/window_buttons.h"
#include "Kavro/window/window_content_view.h"
#include "Kavro/window_rules/saved_directories.h"
#include "Kavro/window_rules/update_state.h"
#include "Kavro/window_rules/window_model.h"
#include "platform/ui/main_queue.h"
#include "platform/ui/weak_self.h"

namespace kavro::window {

class TabViewAdapter;

// What the window controller needs beside the tabs controller.
struct WindowControllerServices {
  UserDefaults* defaults = nullptr;             // required
  SavedDirectories* savedDirectories = nullptr;  // required
  Updates* updates = nullptr;                    // required: the application's update service
  std::function<void()> beep;                    // none: the display's bell
  GtkApplication* application = nullptr;         // the window joins it when given
  // Runs `work` off the main thread, then `done` on the main queue: what looks at the disk (a
  // saved directory on a network mount that hangs) runs there.
  std::function<void(std::function<void()> work, std::function<void()> done)> inBackground =
      platform::ui::runInBackgroundThenOnMainQueue;
};

// Tells every window controller that the stored tab placement changed, on the next main-loop turn.
void postTabPlacementDidChange();

// Gives every item of a menu (its submenus and sections included) whose action is `action` the
// label; true when one was found. The menus holding it must be GMenus.
bool retitleMenuItems(GMenuModel* menu, const char* action, const std::string& label);

class TerminalWindowController : public WindowControllerPort, public terminalkit::KeyBindings {
 public:
  static constexpr const char* kFrameKey = "Kavro.Terminals";
  static constexpr double kWidth = 900, kHeight = 600;

  TerminalWindowController(std::weak_ptr<TerminalTabs> tabs, WindowControllerServices services);
  ~TerminalWindowController() override;
  TerminalWindowController(const TerminalWindowController&) = delete;
  TerminalWindowController& operator=(const TerminalWindowController&) = delete;

  // Called by TerminalTabs.
  bool hasWindow() const override { return true; }
  void present() override;
  // Hides the window (its last tab closed); the same window comes back with present.
  void closeWindow() override;
  void addTabView(TabViewPort& view) override;
  void removeTabView(TabViewPort& view) override;
  void showTabView(TabViewPort* view) override;
  void displayItems(const std::vector<TerminalTabItem>& items, const std::optional<Uuid>& selected) override;
  TabViewPort* selectedView() const override { return selected_; }
  void clearSelectedView() override { selected_ = nullptr; }

  GtkWindow* window() const { return window_; }
  // The menu actions, in the window's action map ("win.").
  GActionGroup* actions() const { return G_ACTION_GROUP(window_); }
  // The window's standard commands by name: "copy", "paste", "select-all", "hide", "minimize",
  // "zoom", "toggle-fullscreen" and "close-window".
  void performWindowCommand(const std::string& name);
  TerminalTabStrip& strip() { return strip_; }
  TerminalTabSidebar& sidebar() { return sidebar_; }
  TerminalWindowContentView& content() { return *content_; }
  GtkWidget* container() const { return container_; }
  UpdateToolbarButton& updateButton() { return updateButton_; }
  SavedDirectoriesButton& directoriesButton() { return directoriesButton_; }
  const std::vector<TerminalTabItem>& displayedItems() const { return displayedItems_; }

  void applyPlacement();
  void saveSidebarWidth(double width);
  void applyUpdateState();
  void focusSelectedPane();

  // Menu actions, their validation, and the menus of the bars and the saved-directories button.
  void perform(WindowAction action, const std::optional<std::string>& target = std::nullopt);
  MenuValidation validate(WindowAction action, const std::optional<std::string>& target = std::nullopt) const;
  // Sets every action's enabling and state from validation; the close item's title is handed
  // to `onCloseItemTitle`.
  void revalidate();
  // Offers the edit items (copy, paste, select all) as the focused pane can perform them; asked
  // as a menu opens, as nothing else tells when a selection or the clipboard changed.
  void validateEditItems();
  std::function<void(const std::string&)> onCloseItemTitle = [](const std::string&) {};
  GMenuModel* tabMenu(const Uuid& tabID);
  GMenuModel* emptySpaceMenu();
  // The rows show each directory as it was last found; the menu has them looked at again, off the
  // main thread, for the next time.
  std::optional<PopupMenu> savedDirectoriesMenu();
  // Both look at the disk off the main thread and act once it answered.
  void openSavedDirectory(const std::string& path, WindowModifiers modifiers);
  void saveWorkingDirectory(const Uuid& tabID);
  void beginRenaming(const Uuid& tabID);
  // The window's own keys, then the focused pane's (when the focus is in it): asked by the focused
  // terminal before it claims a key, and for every key while no terminal has the focus. True when
  // the key was used.
  bool windowKey(const terminalkit::PressedKey& key) override;
  // Hands the window's key bindings to the pane's terminal.
  void paneMade(PaneViewPort& pane) override;

  // The "Tab Placement" submenu item, for the View menu and the empty-space menu.
  static GMenuItem* placementMenuItem();

 private:
  void install(TabBarCallbacks& bar);
  void installWindowActions();
  void insetTabView(TabViewAdapter& view) const;
  void beep();
  PaneViewPort* focusedPane() const;
  bool focusInPane(PaneViewPort* pane) const;
  // The focused pane's terminal while the focus is on its view; none otherwise.
  terminalkit::TerminalSurface* focusedTerminal() const;
  void changeTabPlacement(const std::optional<std::string>& target);
  void giveItemsToShownBar();
  void clearFocusedTerminal();
  void changeFontSize(TerminalSession::EditCommand command);
  void splitSelectedTab(tabs::Direction direction);
  void saveFrame();
  void restoreFrame();
  void openCheckedDirectory(const std::string& path, WindowModifiers modifiers, bool searchable);
  void saveCheckedDirectory(const Uuid& tabID, const std::string& path, bool isDirectory);
  void flyFolderFromTab(const Uuid& tabID);
  // Whether a saved directory was found one that can be entered when it was last looked at (yes
  // before it ever was); `lookAgain` has it looked at off the main thread, once at a time.
  bool lastFoundNavigable(const std::string& path) const;
  void lookAgain(const std::string& path);

  std::weak_ptr<TerminalTabs> tabs_;
  WindowControllerServices services_;
  TerminalTabStrip strip_;
  TerminalTabSidebar sidebar_;
  OwnedWidget containerWidget_;
  GtkWidget* container_;
  std::unique_ptr<TerminalWindowContentView> content_;
  UpdateToolbarButton updateButton_;
  SavedDirectoriesButton directoriesButton_;
  std::shared_ptr<ObservedUpdate> updateObservation_;
  std::vector<TerminalTabItem> displayedItems_;
  std::optional<Uuid> displayedSelection_;
  // Whether the strip or the sidebar shows older tabs than displayedItems_ (while hidden).
  bool stripBehind_ = false;
  bool sidebarBehind_ = false;
  TabViewPort* selected_ = nullptr;
  // The tab views by their widgets. TerminalTabs may let a view go without telling this controller
  // (after taking it out of the window), so only views whose widget is in the container are used.
  std::map<GtkWidget*, TabViewAdapter*> views_;
  std::map<std::string, bool> navigable_;
  std::set<std::string> lookingAt_;
  std::vector<TabViewAdapter*> tabViews() const;
  GtkWindow* window_ = nullptr;
  platform::ui::WeakSelf<TerminalWindowController> self_{this};
  platform::ui::WeakSelf<terminalkit::KeyBindings> keyBindings_{this};
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
