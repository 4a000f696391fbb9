// The main menu read back from the menu model the application shows: menus, titles, order,
// separators, accelerators and targets, and every item reaching an action of the application or
// of its window.
#include "Kavro/app/main_menu.h"

#include <gtest/gtest.h>

#include "Kavro/app/kavro_application.h"
#include "Kavro/window/fake_window.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new window::testing::TestDisplay);

// One line per item: title, target action and accelerators; "--" for a separator.
std::vector<std::string> readMenu(GtkApplication* app, GMenuModel* menu) {
  std::vector<std::string> lines;
  for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
    if (!section) continue;
    if (!lines.empty()) lines.push_back("--");
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
      gchar *label = nullptr, *action = nullptr;
      g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      std::string line = std::string(label ? label : "?") + " | " + (action ? action : "none");
      if (action) {
        gchar** accels = gtk_application_get_accels_for_action(app, action);
        for (gchar** a = accels; a && *a; ++a) line += std::string(" | ") + *a;
        g_strfreev(accels);
      }
      // A submenu shows its choices with their targets.
      if (GMenuModel* sub = g_menu_model_get_item_link(section, i, G_MENU_LINK_SUBMENU)) {
        for (int c = 0; c < g_menu_model_get_n_items(sub); ++c) {
          gchar *choice = nullptr, *target = nullptr;
          g_menu_model_get_item_attribute(sub, c, G_MENU_ATTRIBUTE_LABEL, "s", &choice);
          g_menu_model_get_item_attribute(sub, c, G_MENU_ATTRIBUTE_TARGET, "s", &target);
          line += std::string(c ? ", " : " | ") + (choice ? choice : "?") + ": " + (target ? target : "");
          g_free(choice);
          g_free(target);
        }
        g_object_unref(sub);
      }
      lines.push_back(line);
      g_free(label);
      g_free(action);
    }
    g_object_unref(section);
  }
  return lines;
}

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(window::testing::TestDisplay::ready, window::testing::TestDisplay::missing);
    app_ = gtk_application_new("dev.kavro.MenuTest", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    installMainMenu(app_);
  }
  void TearDown() override {
    if (app_) g_object_unref(app_);
  }
  GtkApplication* app_ = nullptr;
};

TEST_F(MainMenu, TheMenuBarHoldsTheSixMenusWithTheirItemsInOrder) {
  GMenuModel* bar = gtk_application_get_menubar(app_);
  ASSERT_TRUE(bar);
  std::map<std::string, std::vector<std::string>> menus;
  std::vector<std::string> titles;
  for (int m = 0; m < g_menu_model_get_n_items(bar); ++m) {
    gchar* title = nullptr;
    g_menu_model_get_item_attribute(bar, m, G_MENU_ATTRIBUTE_LABEL, "s", &title);
    GMenuModel* submenu = g_menu_model_get_item_link(bar, m, G_MENU_LINK_SUBMENU);
    ASSERT_TRUE(title && submenu);
    titles.push_back(title);
    menus[title] = readMenu(app_, submenu);
    g_object_unref(submenu);
    g_free(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Kavro", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(menus["Kavro"], (std::vector<std::string>{
                                "About Kavro | app.about",
                                "Check for Updates\u2026 | app.check-for-updates",
                                "Download Updates Automatically | app.toggle-automatic-updates",
                                "--",
                                "Hide Kavro | win.hide | <Super>h",
                                "--",
                                "Quit Kavro | app.quit | <Super>q",
                            }));
  EXPECT_EQ(menus["File"], (std::vector<std::string>{
                               "New Tab | app.new-tab | <Super>t",
                               "New SSH Connection\u2026 | app.new-ssh | <Shift><Super>k",
                               "--",
                               "Split Right | win.splitTerminalRight | <Super>d",
                               "Split Down | win.splitTerminalDown | <Shift><Super>d",
                               "--",
                               "Close Pane | win.closeTerminalTab | <Super>w",
                               "Close Window | win.close-window | <Shift><Super>w",
                           }));
  EXPECT_EQ(menus["Edit"], (std::vector<std::string>{
                               "Undo | win.undo | <Super>z",
                               "Redo | win.redo | <Shift><Super>z",
                               "--",
                               "Cut | win.cut | <Super>x",
                               "Copy | win.copy | <Super>c",
                               "Paste | win.paste | <Super>v",
                               "Select All | win.select-all | <Super>a",
                               "--",
                               "Clear Screen | win.clearTerminal | <Super>k",
                           }));
  EXPECT_EQ(menus["View"], (std::vector<std::string>{
                               "Bigger | win.makeTerminalTextBigger | <Super>plus | <Super>equal",
                               "Smaller | win.makeTerminalTextSmaller | <Super>minus",
                               "Actual Size | win.makeTerminalTextActualSize | <Super>0",
                               "Faster Cursor Movement | app.toggle-fast-cursor-repeat",
                               "--",
                               "Zoom Pane | win.zoomTerminalPane | <Shift><Super>Return",
                               "Tab Placement | none | Top: top, Left: left",
                               "Enter Full Screen | win.toggle-fullscreen | <Control><Super>f",
                           }));
  EXPECT_EQ(menus["Window"], (std::vector<std::string>{
                                 "Minimize | win.minimize | <Super>m",
                                 "Zoom | win.zoom",
                                 "--",
                                 "Show Previous Tab | win.selectPreviousTab | <Shift><Super>bracketleft | <Super>braceleft",
                                 "Show Next Tab | win.selectNextTab | <Shift><Super>bracketright | <Super>braceright",
                                 "Select Previous Pane | win.selectPreviousTerminalPane | <Super>bracketleft",
                                 "Select Next Pane | win.selectNextTerminalPane | <Super>bracketright",
                                 "Select Pane Above | win.selectTerminalPaneAbove | <Alt><Super>Up",
                                 "Select Pane Below | win.selectTerminalPaneBelow | <Alt><Super>Down",
                                 "Select Pane on the Left | win.selectTerminalPaneLeft | <Alt><Super>Left",
                                 "Select Pane on the Right | win.selectTerminalPaneRight | <Alt><Super>Right",
                             }));
  EXPECT_EQ(menus["Help"], (std::vector<std::string>{"Acknowledgements | app.acknowledgements"}));
}

TEST_F(MainMenu, EveryItemReachesAnActionOfTheApplicationOrOfItsWindow) {
  KavroApplication application;
  char* dir = g_dir_make_tmp("kavro-menu-XXXXXX", nullptr);
  {
    window::FakeWindowWorld world(dir);
    world.openTab();
    ASSERT_TRUE(world.controller);
    GActionGroup* windowActions = world.controller->actions();
    // An application that is not registered answers no action group questions; its map does.
    GActionMap* appActions = G_ACTION_MAP(application.application());
    for (const MenuTable& table : mainMenuTables()) {
      for (const MenuEntry& entry : table.entries) {
        if (entry.title.empty() || entry.action.empty()) continue;
        std::string name = entry.action.substr(4);
        bool app = entry.action.starts_with("app.");
        // Nothing in a terminal to undo, redo or cut: those items have no action and stay disabled.
        bool none = name == "undo" || name == "redo" || name == "cut";
        bool found = app ? g_action_map_lookup_action(appActions, name.c_str()) != nullptr
                         : g_action_group_has_action(windowActions, name.c_str());
        ASSERT_EQ(found, !none) << entry.action;
        if (none || !app) continue;
        // The application's toggles show check marks: their state is a Bool.
        GVariant* state = g_action_get_state(g_action_map_lookup_action(appActions, name.c_str()));
        EXPECT_EQ(state && g_variant_is_of_type(state, G_VARIANT_TYPE_BOOLEAN), name.starts_with("toggle-"))
            << entry.action;
        if (state) g_variant_unref(state);
      }
    }
  }
  std::string rm = std::string("rm -rf '") + dir + "'";
  g_free(dir);
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
}  // namespace kavro
