#include "Kavro/app/main_menu.h"

#include <gtk/gtk.h>

#include "Kavro/window/window_controller.h"

namespace kavro {

namespace {

MenuEntry separator() { return {}; }

// Stands for the window's own "Tab Placement" submenu item in the table.
constexpr const char* kTabPlacementEntry = "Tab Placement";

}  // namespace

// Services, Hide Others, Show All, Bring All to Front and the window list have nothing to stand
// for here and are left out. Undo, Redo and Cut name no action: there is nothing to undo or cut in
// a terminal, so their items stay disabled and their keys reach the terminal. Plus and braces are shifted keys on most layouts: their unshifted
// keys are offered beside them so that the command is reached either way.
const std::vector<MenuTable>& mainMenuTables() {
  static const std::vector<MenuTable> tables = {
      {"Kavro",
       {
           {"About Kavro", "app.about", {}},
           {"Check for Updates\u2026", "app.check-for-updates", {}},
           {"Download Updates Automatically", "app.toggle-automatic-updates", {}},
           separator(),
           {"Hide Kavro", "win.hide", {"<Super>h"}},
           separator(),
           {"Quit Kavro", "app.quit", {"<Super>q"}},
       }},
      {"File",
       {
           {"New Tab", "app.new-tab", {"<Super>t"}},
           {"New SSH Connection\u2026", "app.new-ssh", {"<Super><Shift>k"}},
           separator(),
           {"Split Right", "win.splitTerminalRight", {"<Super>d"}},
           {"Split Down", "win.splitTerminalDown", {"<Super><Shift>d"}},
           separator(),
           {"Close Pane", "win.closeTerminalTab", {"<Super>w"}},
           {"Close Window", "win.close-window", {"<Super><Shift>w"}},
       }},
      {"Edit",
       {
           {"Undo", "win.undo", {"<Super>z"}},
           {"Redo", "win.redo", {"<Super><Shift>z"}},
           separator(),
           {"Cut", "win.cut", {"<Super>x"}},
           {"Copy", "win.copy", {"<Super>c"}},
           {"Paste", "win.paste", {"<Super>v"}},
           {"Select All", "win.select-all", {"<Super>a"}},
           separator(),
           {"Clear Screen", "win.clearTerminal", {"<Super>k"}},
       }},
      {"View",
       {
           {"Bigger", "win.makeTerminalTextBigger", {"<Super>plus", "<Super>equal"}},
           {"Smaller", "win.makeTerminalTextSmaller", {"<Super>minus"}},
           {"Actual Size", "win.makeTerminalTextActualSize", {"<Super>0"}},
           {"Faster Cursor Movement", "app.toggle-fast-cursor-repeat", {}},
           separator(),
           {"Zoom Pane", "win.zoomTerminalPane", {"<Super><Shift>Return"}},
           {kTabPlacementEntry, "", {}},
           {"Enter Full Screen", "win.toggle-fullscreen", {"<Super><Control>f"}},
       }},
      {"Window",
       {
           {"Minimize", "win.minimize", {"<Super>m"}},
           {"Zoom", "win.zoom", {}},
           separator(),
           {"Show Previous Tab", "win.selectPreviousTab", {"<Super><Shift>bracketleft", "<Super>braceleft"}},
           {"Show Next Tab", "win.selectNextTab", {"<Super><Shift>bracketright", "<Super>braceright"}},
           {"Select Previous Pane", "win.selectPreviousTerminalPane", {"<Super>bracketleft"}},
           {"Select Next Pane", "win.selectNextTerminalPane", {"<Super>bracketright"}},
           {"Select Pane Above", "win.selectTerminalPaneAbove", {"<Super><Alt>Up"}},
           {"Select Pane Below", "win.selectTerminalPaneBelow", {"<Super><Alt>Down"}},
           {"Select Pane on the Left", "win.selectTerminalPaneLeft", {"<Super><Alt>Left"}},
           {"Select Pane on the Right", "win.selectTerminalPaneRight", {"<Super><Alt>Right"}},
       }},
      {"Help",
       {
           {"Acknowledgements", "app.acknowledgements", {}},
       }},
  };
  return tables;
}

GMenu* buildMainMenu() {
  GMenu* bar = g_menu_new();
  for (const MenuTable& table : mainMenuTables()) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    auto close = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
    };
    for (const MenuEntry& entry : table.entries) {
      if (entry.title.empty()) {
        close();
        section = g_menu_new();
        continue;
      }
      GMenuItem* item = entry.action.empty() ? window::TerminalWindowController::placementMenuItem()
                                             : g_menu_item_new(entry.title.c_str(), entry.action.c_str());
      if (!entry.accels.empty()) g_menu_item_set_attribute(item, "accel", "s", entry.accels.front().c_str());
      g_menu_append_item(section, item);
      g_object_unref(item);
    }
    close();
    g_menu_append_submenu(bar, table.title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  return bar;
}

void installMainMenu(GtkApplication* application) {
  for (const MenuTable& table : mainMenuTables()) {
    for (const MenuEntry& entry : table.entries) {
      if (entry.accels.empty()) continue;
      std::vector<const char*> accels;
      for (const std::string& accel : entry.accels) accels.push_back(accel.c_str());
      accels.push_back(nullptr);
      gtk_application_set_accels_for_action(application, entry.action.c_str(), accels.data());
    }
  }
  GMenu* bar = buildMainMenu();
  gtk_application_set_menubar(application, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

}  // namespace kavro
