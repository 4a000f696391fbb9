// The main menu read back from the menu model the application shows: menus, titles, order,
// separators, accelerators and targets, and every item reaching an action of the application or
// of its window.
#include "Kavro/app/main_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "Kavro/app/about_dialog.h"
#include "Kavro/app/display_styles.h"
#include "Kavro/app/kavro_application.h"
#include "Kavro/window/fake_window.h"
#include "Kavro/window/pane_view.h"
#include "Kavro/window/window_manager_util.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

// Last, and its macros undone: Xlib's names would clash with the tests' headers that follow.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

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
    {
      // With no session bus (a test machine's case) GLib runs dbus-launch to look for one and
      // waits for it: the test's own set-up, before any of Kavro runs.
      platform::ui::testing::MainLoopWatchdog::Excused excused("GLib looks for a session bus");
      ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    }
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
                                "Hide Kavro | win.hide | <Shift><Control>h | <Super>h",
                                "--",
                                "Quit Kavro | app.quit | <Shift><Control>q | <Super>q",
                            }));
  EXPECT_EQ(menus["File"], (std::vector<std::string>{
                               "New Tab | app.new-tab | <Shift><Control>t | <Super>t",
                               "New SSH Connection\u2026 | app.new-ssh | <Shift><Control>s | <Shift><Super>k",
                               "--",
                               "Split Right | win.splitTerminalRight | <Shift><Control>d | <Super>d",
                               "Split Down | win.splitTerminalDown | <Shift><Control><Alt>d | <Shift><Super>d",
                               "--",
                               "Close Pane | win.closeTerminalTab | <Shift><Control>w | <Super>w",
                               "Close Window | win.close-window | <Shift><Control><Alt>w | <Shift><Super>w",
                           }));
  EXPECT_EQ(menus["Edit"], (std::vector<std::string>{
                               "Undo | win.undo",
                               "Redo | win.redo",
                               "--",
                               "Cut | win.cut",
                               "Copy | win.copy | <Shift><Control>c | <Super>c",
                               "Paste | win.paste | <Shift><Control>v | <Super>v",
                               "Select All | win.select-all | <Shift><Control>a | <Super>a",
                               "--",
                               "Clear Screen | win.clearTerminal | <Shift><Control>k | <Super>k",
                           }));
  EXPECT_EQ(menus["View"], (std::vector<std::string>{
                               "Bigger | win.makeTerminalTextBigger | <Control>plus | <Control>equal | <Control>KP_Add | <Super>plus | <Super>equal",
                               "Smaller | win.makeTerminalTextSmaller | <Control>minus | <Control>KP_Subtract | <Super>minus",
                               "Actual Size | win.makeTerminalTextActualSize | <Control>0 | <Super>0",
                               "Faster Cursor Movement | app.toggle-fast-cursor-repeat",
                               "--",
                               "Zoom Pane | win.zoomTerminalPane | <Shift><Control>Return | <Shift><Super>Return",
                               "Tab Placement | none | Top: top, Left: left",
                               "Enter Full Screen | win.toggle-fullscreen | <Shift><Control>f | <Control><Super>f",
                           }));
  EXPECT_EQ(menus["Window"], (std::vector<std::string>{
                                 "Minimize | win.minimize | <Shift><Control>m | <Super>m",
                                 "Maximize | win.zoom",
                                 "--",
                                 "Show Previous Tab | win.selectPreviousTab | <Control>Page_Up | <Shift><Control>Tab | <Shift><Super>bracketleft | <Super>braceleft",
                                 "Show Next Tab | win.selectNextTab | <Control>Page_Down | <Control>Tab | <Shift><Super>bracketright | <Super>braceright",
                                 "Select Previous Pane | win.selectPreviousTerminalPane | <Shift><Control>bracketleft | <Control>braceleft | <Super>bracketleft",
                                 "Select Next Pane | win.selectNextTerminalPane | <Shift><Control>bracketright | <Control>braceright | <Super>bracketright",
                                 "Select Pane Above | win.selectTerminalPaneAbove | <Shift><Control>Up | <Alt><Super>Up",
                                 "Select Pane Below | win.selectTerminalPaneBelow | <Shift><Control>Down | <Alt><Super>Down",
                                 "Select Pane on the Left | win.selectTerminalPaneLeft | <Shift><Control>Left | <Alt><Super>Left",
                                 "Select Pane on the Right | win.selectTerminalPaneRight | <Shift><Control>Right | <Alt><Super>Right",
                             }));
  EXPECT_EQ(menus["Help"], (std::vector<std::string>{"Acknowledgements | app.acknowledgements"}));
}

// Every menu of a bar as readMenu reads it, by title.
std::map<std::string, std::vector<std::string>> readBar(GtkApplication* app, GMenuModel* bar) {
  std::map<std::string, std::vector<std::string>> menus;
  for (int m = 0; m < g_menu_model_get_n_items(bar); ++m) {
    gchar* title = nullptr;
    g_menu_model_get_item_attribute(bar, m, G_MENU_ATTRIBUTE_LABEL, "s", &title);
    if (GMenuModel* submenu = g_menu_model_get_item_link(bar, m, G_MENU_LINK_SUBMENU)) {
      menus[title ? title : "?"] = readMenu(app, submenu);
      g_object_unref(submenu);
    }
    g_free(title);
  }
  return menus;
}

// The menus of a window's menu bar; a menu's own submenus lie inside it.
std::vector<GtkWidget*> barMenus(GtkWidget* window) {
  std::vector<GtkWidget*> popovers;
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (GTK_IS_POPOVER(w)) {
      popovers.push_back(w);
      return;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) find(c);
  };
  find(window);
  return popovers;
}

bool holdsLabel(GtkWidget* widget, const char* text) {
  if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_label(GTK_LABEL(widget)), text) == 0) return true;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (holdsLabel(c, text)) return true;
  return false;
}

TEST_F(MainMenu, MenusWhoseItemsComeLaterShowTheTitlesFirstAndTheSameItemsOnceTheWindowHasDrawn) {
  GMenu* whole = buildMainMenu();
  std::map<std::string, std::vector<std::string>> expected = readBar(app_, G_MENU_MODEL(whole));
  g_object_unref(whole);
  for (std::string& line : expected["File"])
    if (line.starts_with("Close Pane |")) line.replace(0, std::strlen("Close Pane"), "Close Tab");

  installMainMenu(app_, MenuItems::later);
  GMenuModel* bar = gtk_application_get_menubar(app_);
  ASSERT_TRUE(bar);
  std::map<std::string, std::vector<std::string>> first = readBar(app_, bar);
  ASSERT_EQ(first.size(), expected.size());
  for (const auto& [title, lines] : first) EXPECT_TRUE(lines.empty()) << title << " has items at once";
  // A title given before the items are in is the one they come with.
  EXPECT_TRUE(retitleMainMenuItems(app_, "win.closeTerminalTab", "Close Tab"));

  GtkWidget* window = gtk_application_window_new(app_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  fillMainMenuAfterFirstFrame(GTK_WINDOW(window), app_);
  gtk_window_present(GTK_WINDOW(window));
  std::map<std::string, std::vector<std::string>> seen;
  const bool filled = window::testing::spinUntil([&] {
    seen = readBar(app_, bar);
    return std::all_of(seen.begin(), seen.end(), [](const auto& menu) { return !menu.second.empty(); });
  });
  ASSERT_TRUE(filled) << "waited for every menu to get its items; File had " << seen["File"].size()
                      << ", Help " << seen["Help"].size();
  EXPECT_EQ(seen, expected);

  // The bar's own menus, made with the window, hold the items that came later.
  const std::vector<GtkWidget*> popovers = barMenus(window);
  ASSERT_EQ(popovers.size(), mainMenuTables().size());
  for (const char* label : {"Close Tab", "Acknowledgements", "Clear Screen"})
    EXPECT_TRUE(std::any_of(popovers.begin(), popovers.end(), [&](GtkWidget* p) { return holdsLabel(p, label); }))
        << label;

  // Filling again adds nothing.
  fillMainMenu(app_);
  EXPECT_EQ(readBar(app_, bar), expected);
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(MainMenu, ShortcutsReadInTheLinuxOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"<Control><Shift>c", "Ctrl+Shift+C"},     {"<Shift><Control>c", "Ctrl+Shift+C"},
      {"<Control><Shift><Alt>w", "Ctrl+Shift+Alt+W"}, {"<Super><Shift>bracketleft", "Shift+Super+["},
      {"<Control>Page_Up", "Ctrl+Page Up"},      {"<Control>plus", "Ctrl++"},
      {"<Control>0", "Ctrl+0"},                 {"nonsense<", ""},
  };
  for (const auto& [accel, label] : cases) EXPECT_EQ(shortcutLabel(accel), label) << accel;

  // The menus of a real window's menu bar, opened: every shortcut in that order, no symbols.
  GtkWidget* window = gtk_application_window_new(app_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  useShortcutLabels(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(window); }));
  const std::vector<GtkWidget*> popovers = barMenus(window);
  ASSERT_EQ(popovers.size(), mainMenuTables().size());
  std::vector<std::string> shown;
  std::function<void(GtkWidget*)> read = [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && g_strcmp0(gtk_widget_get_css_name(w), "accelerator") == 0)
      shown.push_back(gtk_label_get_label(GTK_LABEL(w)));
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) read(c);
  };
  for (GtkWidget* popover : popovers) {
    gtk_popover_popup(GTK_POPOVER(popover));
    ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(popover); }));
    read(popover);
    gtk_popover_popdown(GTK_POPOVER(popover));
  }
  for (const char* expected : {"Ctrl+Shift+C", "Ctrl+Shift+V", "Ctrl+Shift+Alt+W", "Ctrl+Page Up", "Ctrl+Shift+H"})
    EXPECT_NE(std::find(shown.begin(), shown.end(), expected), shown.end()) << expected;
  for (const std::string& label : shown) {
    // Every item with a key shows its Control form: Super is only a second way in.
    EXPECT_FALSE(label.starts_with("Super+") || label.starts_with("Shift+Super")) << label;
    EXPECT_EQ(label.find("Shift+Ctrl"), std::string::npos) << label;
    for (const char* symbol : {"\u2318", "\u2325", "\u21e7", "\u2303"})
      EXPECT_EQ(label.find(symbol), std::string::npos) << label;
  }
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(MainMenu, ThePointerCrossingTheMenuBarLeavesTheTypingWhereItWasUnlessAMenuOpens) {
  KAVRO_NEEDS(window::testing::hasXdotool(), "xdotool");
  GtkWidget* window = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window), "menu-bar-typing");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  keepTypingOutOfMenuBar(GTK_WINDOW(window));
  GtkWidget* text = gtk_text_view_new();
  gtk_window_set_child(GTK_WINDOW(window), text);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(text); }));
  gtk_widget_grab_focus(text);

  // The menu bar's second menu, and where it lies in the window's X surface.
  std::vector<GtkWidget*> items;
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPopoverMenuBarItem") == 0) items.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) find(c);
  };
  find(window);
  ASSERT_GE(items.size(), 2u);
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(items[1], window, &bounds));
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  const std::string x = std::to_string(int(dx + bounds.origin.x + bounds.size.width / 2));
  const std::string y = std::to_string(int(dy + bounds.origin.y + bounds.size.height / 2));
  auto typed = [&] {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = chars;
    g_free(chars);
    return out;
  };

  // Across the menu and away again, then typing: the keys reach the text, as a terminal's would.
  ASSERT_TRUE(window::testing::xdotool({"search", "--sync", "--name", "^menu-bar-typing$", "windowfocus", "--sync",
                                        "mousemove", "--window", "%1", "200", "200", "mousemove", "--window", "%1",
                                        x, y}));
  ASSERT_TRUE(
      window::testing::xdotool({"search", "--name", "^menu-bar-typing$", "mousemove", "--window", "%1", "200", "200"}));
  ASSERT_TRUE(window::testing::typeKeys("menu-bar-typing", {"a", "b"}));
  EXPECT_TRUE(window::testing::spinUntil([&] { return typed() == "ab"; })) << typed();

  // A menu opened keeps the focus while it is open, and gives it back when it closes.
  std::vector<GtkWidget*> popovers;
  std::function<void(GtkWidget*)> menus = [&](GtkWidget* w) {
    if (GTK_IS_POPOVER(w)) popovers.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) menus(c);
  };
  menus(items[1]);
  ASSERT_FALSE(popovers.empty());
  gtk_popover_popup(GTK_POPOVER(popovers[0]));
  ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(popovers[0]); }));
  gtk_widget_grab_focus(items[1]);
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  EXPECT_TRUE(focus && focus != text) << (focus ? G_OBJECT_TYPE_NAME(focus) : "none");
  gtk_popover_popdown(GTK_POPOVER(popovers[0]));
  EXPECT_TRUE(window::testing::spinUntil([&] { return gtk_root_get_focus(GTK_ROOT(window)) == text; }));
  gtk_window_destroy(GTK_WINDOW(window));
}

// The label reading `text` that is on screen below `widget`, open menus and submenus included.
GtkWidget* shownLabel(GtkWidget* widget, const std::string& text) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) && text == gtk_label_get_text(GTK_LABEL(widget)))
    return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = shownLabel(c, text)) return found;
  return nullptr;
}

// Clicks the middle of `widget` through the X server, in the surface that shows it (the window's
// or a menu's own).
bool clickThroughX(GtkWidget* widget) {
  GtkNative* native = gtk_widget_get_native(widget);
  graphene_rect_t bounds;
  if (!native || !gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &bounds)) return false;
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(native, &dx, &dy);
  const std::string xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
  return window::testing::xdotool({"mousemove", "--window", xid,
                                   std::to_string(int(dx + bounds.origin.x + bounds.size.width / 2)),
                                   std::to_string(int(dy + bounds.origin.y + bounds.size.height / 2)), "click", "1"});
}

// Keyboard focus left in the menu bar after a choice in a submenu (View > Tab Placement > Top):
// typing went to the menu bar until a click.
TEST_F(MainMenu, KeysTypedAfterAMenuChoiceADialogOrAClosedTabReachThePane) {
  KAVRO_NEEDS(window::testing::hasXdotool(), "xdotool (not found on PATH)");
  // On a display of its own: the window manager it runs changes how the display's windows get the
  // focus for every test after it.
  if (window::testing::inChildProcessWith({}) != window::testing::Child::here) return;
  window::testing::TestWindowManager manager;
  KAVRO_NEEDS(manager.start(), manager.failure);
  char* dir = g_dir_make_tmp("kavro-menu-XXXXXX", nullptr);
  {
    window::FakeWindowWorld world(dir);
    world.application = app_;
    world.openTab();
    world.openTab();
    ASSERT_TRUE(world.controller);
    GtkWindow* window = world.controller->window();
    showMenuBarIn(window);
    gtk_window_set_title(window, "kavro-menu-focus");
    ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    ASSERT_TRUE(window::testing::typeKeys("kavro-menu-focus"));
    ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_window_is_active(window); }));

    auto selectedSurface = [&]() -> window::FakeSurface* {
      PaneViewPort* pane = world.controller->selectedView() ? world.controller->selectedView()->focusedPaneView() : nullptr;
      return pane ? dynamic_cast<window::FakeSurface*>(pane->session().surface()) : nullptr;
    };
    // A key typed now, with nothing clicked, reaches the selected tab's pane.
    auto typedKeyReachesPane = [&](const char* key) {
      window::FakeSurface* surface = selectedSurface();
      if (!surface) return ::testing::AssertionFailure() << "no pane";
      const guint keyval = gdk_keyval_from_name(key);
      const size_t before = surface->keys.size();
      if (!window::testing::xdotool({"key", key})) return ::testing::AssertionFailure() << "xdotool failed";
      if (window::testing::spinUntil([&] {
            return std::find(surface->keys.begin() + long(before), surface->keys.end(), keyval) != surface->keys.end();
          }))
        return ::testing::AssertionSuccess();
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
      std::string where;
      for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w))
        where += std::string(where.empty() ? "" : " in ") + gtk_widget_get_css_name(w);
      return ::testing::AssertionFailure() << key << " did not reach the pane; the focus is on "
                                           << (focus ? where : "nothing");
    };
    // Opens the menu path by clicks, as a user does, and waits for `done`.
    auto choose = [&](const std::vector<std::string>& path, const std::function<bool()>& done) {
      for (const std::string& title : path) {
        GtkWidget* label = nullptr;
        // Shown, laid out, and on a surface the X server shows: a menu is placed after it maps.
        if (!window::testing::spinUntil([&] {
              label = shownLabel(GTK_WIDGET(window), title);
              GtkNative* native = label ? gtk_widget_get_native(label) : nullptr;
              return native && gtk_widget_get_width(label) > 0 && gdk_surface_get_mapped(gtk_native_get_surface(native));
            }))
          return ::testing::AssertionFailure() << title << " never showed";
        gdk_display_sync(gdk_display_get_default());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!clickThroughX(label)) return ::testing::AssertionFailure() << "could not click " << title;
      }
      if (!window::testing::spinUntil(done)) return ::testing::AssertionFailure() << path.back() << " did nothing";
      return ::testing::AssertionSuccess();
    };
    auto placement = [&] { return world.defaults.stringValue("KavroTerminalTabPlacement").value_or(""); };

    ASSERT_TRUE(typedKeyReachesPane("a"));
    installDisplayStyles(gdk_display_get_default());
    // Left and Right move between the menus, wrapping round; Escape closes them, and the typing is
    // the pane's again.
    auto openMenu = [&] {
      std::string open;
      std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
        if (GTK_IS_POPOVER(w) && gtk_widget_get_visible(w) && g_strcmp0(G_OBJECT_TYPE_NAME(gtk_widget_get_parent(w)), "GtkPopoverMenuBarItem") == 0)
          for (GtkWidget* c = gtk_widget_get_first_child(gtk_widget_get_parent(w)); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_LABEL(c)) open += gtk_label_get_text(GTK_LABEL(c));
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) find(c);
      };
      find(GTK_WIDGET(window));
      return open;
    };
    EXPECT_TRUE(choose({"View"}, [&] { return openMenu() == "View"; })) << openMenu();
    for (const auto& step : std::vector<std::pair<std::string, std::string>>{
             {"Right", "Window"}, {"Right", "Help"}, {"Right", "Kavro"}, {"Left", "Help"}, {"Left", "Window"}}) {
      ASSERT_TRUE(window::testing::xdotool({"key", step.first}));
      EXPECT_TRUE(window::testing::spinUntil([&] { return openMenu() == step.second; }))
          << step.first << " opened " << openMenu();
    }
    ASSERT_TRUE(window::testing::xdotool({"key", "Escape"}));
    EXPECT_TRUE(window::testing::spinUntil([&] { return openMenu().empty(); })) << openMenu();
    EXPECT_TRUE(typedKeyReachesPane("z"));
    // The submenu fills its surface, which a display without compositing paints black where it
    // does not.
    EXPECT_TRUE(choose({"View", "Tab Placement"}, [&] {
      GtkWidget* top = shownLabel(GTK_WIDGET(window), "Top");
      GtkWidget* submenu = top ? gtk_widget_get_ancestor(top, GTK_TYPE_POPOVER) : nullptr;
      if (!submenu || gtk_widget_get_height(submenu) <= 0) return false;
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(submenu));
      return gdk_surface_get_height(surface) == gtk_widget_get_height(submenu) &&
             gdk_surface_get_width(surface) == gtk_widget_get_width(submenu);
    }));
    EXPECT_TRUE(choose({"Top"}, [&] { return placement() == "top"; }));
    EXPECT_TRUE(typedKeyReachesPane("b"));
    EXPECT_TRUE(choose({"View", "Tab Placement", "Left"}, [&] { return placement() == "left"; }));
    EXPECT_TRUE(typedKeyReachesPane("c"));
    window::FakeSurface* surface = selectedSurface();
    ASSERT_TRUE(surface);
    EXPECT_TRUE(choose({"View", "Bigger"}, [&] {
      return !surface->commands.empty() && surface->commands.back() == "bigger";
    }));
    EXPECT_TRUE(typedKeyReachesPane("d"));

    // A dialog closed with Escape gives the typing back to the pane.
    GtkWidget* about = aboutDialog(window);
    gtk_window_present(GTK_WINDOW(about));
    ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(about)); }));
    GWeakRef dialog;
    g_weak_ref_init(&dialog, about);
    ASSERT_TRUE(window::testing::xdotool({"key", "Escape"}));
    EXPECT_TRUE(window::testing::spinUntil([&] {
      GObject* still = static_cast<GObject*>(g_weak_ref_get(&dialog));
      bool shown = still && gtk_widget_get_visible(GTK_WIDGET(still));
      if (still) g_object_unref(still);
      return !shown;
    }));
    g_weak_ref_clear(&dialog);
    EXPECT_TRUE(typedKeyReachesPane("e"));

    // A tab closed from the menu leaves the typing in the tab shown next.
    const size_t tabs = world.tabs->list.tabs.size();
    EXPECT_TRUE(choose({"File", "Close Pane"}, [&] { return world.tabs->list.tabs.size() + 1 == tabs; }));
    EXPECT_NE(selectedSurface(), surface);
    EXPECT_TRUE(typedKeyReachesPane("f"));
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
  g_free(dir);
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
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
  g_free(dir);
}

// A pasteboard that holds text or not, as the test sets it.
struct SwitchedPasteboard : Pasteboard {
  bool text = false;
  bool canReadItem(const std::string&) const override { return text; }
};

// Edit > Copy was offered with nothing selected (and Paste with nothing to paste): the window's
// edit items were never asked what the focused pane could do.
TEST_F(MainMenu, EditOffersCopyOnlyWithASelectionAndPasteOnlyWithTextEachTimeTheMenuOpens) {
  char* dir = g_dir_make_tmp("kavro-menu-XXXXXX", nullptr);
  {
    window::FakeWindowWorld world(dir);
    world.application = app_;
    world.openTab();
    ASSERT_TRUE(world.controller);
    GtkWindow* window = world.controller->window();
    showMenuBarIn(*world.controller);
    ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    ASSERT_EQ(world.sessions.size(), 1u);
    std::shared_ptr<TerminalSession> session = world.sessions.front();
    auto* surface = dynamic_cast<window::FakeSurface*>(session->surface());
    ASSERT_TRUE(surface);
    SwitchedPasteboard pasteboard;
    session->pasteboard = &pasteboard;
    ASSERT_TRUE(window::testing::spinUntil([&] { return session->phase.get() == TerminalSession::Phase::connected; }));

    // The Edit menu of the window's menu bar.
    std::function<GtkWidget*(GtkWidget*)> editMenu = [&](GtkWidget* w) -> GtkWidget* {
      if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPopoverMenuBarItem") == 0) {
        GtkWidget* label = nullptr;
        GtkWidget* popover = nullptr;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
          if (GTK_IS_LABEL(c)) label = c;
          if (GTK_IS_POPOVER(c)) popover = c;
        }
        return label && popover && g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), "Edit") == 0 ? popover : nullptr;
      }
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = editMenu(c)) return found;
      return nullptr;
    };
    GtkWidget* edit = editMenu(GTK_WIDGET(window));
    ASSERT_TRUE(edit);
    auto offered = [&] {
      std::string out;
      for (const char* name : {"copy", "paste", "select-all"})
        if (g_action_group_get_action_enabled(G_ACTION_GROUP(window), name)) out += std::string(out.empty() ? "" : " ") + name;
      return out;
    };
    // Opens the menu, reads what it offers, and closes it.
    auto offeredAsItOpens = [&] {
      gtk_popover_popup(GTK_POPOVER(edit));
      if (!window::testing::spinUntil([&] { return gtk_widget_get_mapped(edit); })) return std::string("never opened");
      std::string out = offered();
      gtk_popover_popdown(GTK_POPOVER(edit));
      window::testing::spinUntil([&] { return !gtk_widget_get_mapped(edit); });
      return out;
    };
    struct Case {
      bool selection, text;
      std::string offered;
    };
    for (const Case& c : std::vector<Case>{{false, false, "select-all"},
                                           {true, false, "copy select-all"},
                                           {false, true, "paste select-all"},
                                           {true, true, "copy paste select-all"},
                                           {false, false, "select-all"}}) {
      surface->selection = c.selection;
      pasteboard.text = c.text;
      EXPECT_EQ(offeredAsItOpens(), c.offered) << "selection " << c.selection << ", text " << c.text;
    }

    // The helper's answer about the selection can come while the menu is open.
    surface->selection = true;
    gtk_popover_popup(GTK_POPOVER(edit));
    ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(edit); }));
    EXPECT_EQ(offered(), "copy select-all");
    surface->selection = false;
    ASSERT_TRUE(session->onSelectionPresenceChanged);
    session->onSelectionPresenceChanged();
    EXPECT_EQ(offered(), "select-all");
    gtk_popover_popdown(GTK_POPOVER(edit));
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
  g_free(dir);
}

struct TextPasteboard : Pasteboard {
  bool canReadItem(const std::string&) const override { return true; }
};

// The xdotool name of an accelerator: "<Control><Shift>t" is "ctrl+shift+t".
std::string xdotoolKeys(const std::string& accel) {
  guint keyval = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel.c_str(), &keyval, &mods)) return "";
  std::string keys;
  if (mods & GDK_CONTROL_MASK) keys += "ctrl+";
  if (mods & GDK_SHIFT_MASK) keys += "shift+";
  if (mods & GDK_ALT_MASK) keys += "alt+";
  if (mods & GDK_SUPER_MASK) keys += "super+";
  return keys + gdk_keyval_name(keyval);
}

// Every shortcut the menus hold, Control form and Super form alike, typed through the X server
// into the real window does what its item does: the item's action runs, or the window's own
// key routing does the same thing to the focused pane or the tabs.
TEST_F(MainMenu, EveryShortcutOfTheMenusDoesWhatItsItemDoes) {
  KAVRO_NEEDS(window::testing::hasXdotool(), "xdotool (not found on PATH)");
  char* dir = g_dir_make_tmp("kavro-menu-XXXXXX", nullptr);
  {
    window::FakeWindowWorld world(dir);
    world.openTab();
    world.openTab();
    ASSERT_TRUE(world.controller);
    GtkWindow* window = world.controller->window();
    gtk_window_set_application(window, app_);
    gtk_window_set_title(window, "kavro-menu-keys");

    // What ran: the actions of the application (stand-ins here) and of the window. The window's
    // own handlers of hiding, minimizing, full screen and closing are held back.
    std::vector<std::string> ran;
    auto record = +[](GSimpleAction* a, GVariant*, gpointer ran) {
      static_cast<std::vector<std::string>*>(ran)->push_back(g_action_get_name(G_ACTION(a)));
    };
    for (const MenuTable& table : mainMenuTables())
      for (const MenuEntry& entry : table.entries) {
        if (entry.action.empty()) continue;
        std::string name = entry.action.substr(4);
        GAction* action = nullptr;
        if (entry.action.starts_with("app.")) {
          GSimpleAction* stand = g_simple_action_new(name.c_str(), nullptr);
          g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(stand));
          g_object_unref(stand);
          action = G_ACTION(stand);
        } else {
          action = g_action_map_lookup_action(G_ACTION_MAP(window), name.c_str());
        }
        if (!action) continue;
        // GLib's *_matched calls ignore a mask of the signal alone: each handler is found and
        // blocked by its id, else Close Window's key really closes the window and every later
        // key finds no pane.
        if (name == "hide" || name == "minimize" || name == "toggle-fullscreen" || name == "close-window") {
          const guint activate = g_signal_lookup("activate", G_TYPE_SIMPLE_ACTION);
          while (gulong id = g_signal_handler_find(action, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                                   activate, 0, nullptr, nullptr, nullptr))
            g_signal_handler_block(action, id);
        }
        g_signal_connect(action, "activate", G_CALLBACK(record), &ran);
      }

    TextPasteboard pasteboard;
    auto commands = [&] {
      std::vector<std::string> all;
      for (auto& session : world.sessions)
        if (auto* surface = dynamic_cast<window::FakeSurface*>(session->surface()))
          all.insert(all.end(), surface->commands.begin(), surface->commands.end());
      return all;
    };
    auto panes = [&] {
      const TerminalTabList::Tab* tab = world.tabs->list.tabWithID(*world.tabs->list.selectedID);
      return tab ? tab->layout.panes().size() : 0;
    };
    // The pane keys need panes to move between and the close keys come last.
    std::vector<const MenuEntry*> entries;
    for (const MenuTable& table : mainMenuTables())
      for (const MenuEntry& entry : table.entries)
        if (!entry.accels.empty() && entry.action != "win.undo" && entry.action != "win.redo" &&
            entry.action != "win.cut")
          entries.push_back(&entry);
    std::stable_partition(entries.begin(), entries.end(), [](const MenuEntry* e) {
      return e->action != "win.closeTerminalTab";
    });
    std::stable_partition(entries.begin(), entries.end(), [](const MenuEntry* e) {
      return e->action == "win.splitTerminalRight" || e->action == "win.splitTerminalDown";
    });

    for (const MenuEntry* entry : entries) {
      for (const std::string& accel : entry->accels) {
        SCOPED_TRACE(entry->title + " " + accel);
        for (auto& session : world.sessions) session->pasteboard = &pasteboard;
        const std::string name = entry->action.substr(4);
        const size_t ranBefore = ran.size(), commandsBefore = commands().size(), panesBefore = panes();
        // A key that closed the window's tabs leaves every later key nothing to act on: stop here
        // rather than wait out each of them.
        ASSERT_GT(panesBefore, 0u) << "an earlier key closed the window's tabs";
        const std::optional<Uuid> tabBefore = world.tabs->list.selectedID;
        const std::string keys = xdotoolKeys(accel);
        ASSERT_FALSE(keys.empty());
        // Without a window manager a window the keys hid is shown again before the next key.
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
          gtk_window_present(window);
          ASSERT_TRUE(window::testing::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
        }
        gtk_window_set_title(window, "kavro-menu-keys");
        ASSERT_TRUE(window::testing::typeKeys("kavro-menu-keys", {keys}));
        std::string command = name == "clearTerminal"                ? "clear"
                              : name == "makeTerminalTextBigger"     ? "bigger"
                              : name == "makeTerminalTextSmaller"    ? "smaller"
                              : name == "makeTerminalTextActualSize" ? "actual-size"
                                                                     : name;
        bool done = window::testing::spinUntil([&] {
          if (ran.size() > ranBefore && ran.back() == name) return true;
          // The window's key routing reaches the same ends without the action.
          std::vector<std::string> now = commands();
          if (now.size() > commandsBefore && now.back() == command) return true;
          if (name == "selectNextTab" || name == "selectPreviousTab") return world.tabs->list.selectedID != tabBefore;
          return false;
        });
        EXPECT_TRUE(done) << keys;
        if (name == "splitTerminalRight" || name == "splitTerminalDown") EXPECT_EQ(panes(), panesBefore + 1);
        if (name == "closeTerminalTab") EXPECT_TRUE(window::testing::spinUntil([&] { return panes() + 1 == panesBefore; }));
      }
    }
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
  g_free(dir);
}

}  // namespace
}  // namespace kavro
