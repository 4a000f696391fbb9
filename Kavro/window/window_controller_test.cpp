// The terminal window's controller in a real GTK window on a private Xvfb display, driven by the
// real tabs controller with sessions whose terminals are plain widgets.
#include "Kavro/window/window_controller.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Kavro/window/fake_window.h"
#include "Kavro/window/tabs/energy_view.h"
#include "Kavro/window/tabs/tab_pill.h"
#include "Kavro/window/pane_view.h"
#include "Kavro/window/window_ports.h"
#include "Kavro/window/window_manager_util.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro::window {
namespace {

using testing::spinUntil;
using testing::TestDisplay;
using testing::typeKeys;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
    char* made = g_dir_make_tmp("kavro-window-XXXXXX", nullptr);
    dir = made;
    g_free(made);
    world = std::make_unique<FakeWindowWorld>(dir);
  }
  void TearDown() override {
    world.reset();
    if (dir.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    ASSERT_FALSE(error) << error.message();
  }

  void start() {
    world->openTab();
    tabs = world->tabs;
    controller = world->controller;
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(controller->window())); }));
  }

  TabView& selectedTabView() { return dynamic_cast<TabViewAdapter*>(controller->selectedView())->view(); }

  std::unique_ptr<FakeWindowWorld> world;
  std::shared_ptr<TerminalTabs> tabs;
  TerminalWindowController* controller = nullptr;
  std::string dir;
  int installs = 0;
};

TEST_F(WindowTest, AFirstStartShowsTheSidebarWithBothButtonsAndTheSelectedTabBesideIt) {
  start();
  TerminalWindowContentView& content = controller->content();
  EXPECT_EQ(content.placement(), TerminalTabPlacement::left);
  ASSERT_TRUE(spinUntil([&] { return content.frames().sidebar.has_value() && gtk_widget_get_width(controller->container()) > 0; }));
  EXPECT_EQ(content.frames().sidebar->width, 220);
  EXPECT_FALSE(gtk_widget_get_visible(controller->strip().widget()));
  EXPECT_EQ(gtk_widget_get_parent(controller->directoriesButton().widget()), controller->sidebar().widget());
  EXPECT_EQ(gtk_widget_get_parent(controller->updateButton().widget()), controller->sidebar().widget());
  // Nothing to install: the update button is hidden and disabled.
  EXPECT_FALSE(gtk_widget_get_visible(controller->updateButton().widget()));
  EXPECT_FALSE(gtk_widget_get_sensitive(controller->updateButton().button()));
  // The tab view sits 8 points below the top and flush with the sidebar.
  Rect r = selectedTabView().contentRect();
  EXPECT_EQ(r.y, 8);
  EXPECT_EQ(r.x, 0);
  EXPECT_TRUE(gtk_widget_get_visible(selectedTabView().widget()));
  EXPECT_EQ(std::string(gtk_window_get_title(controller->window())), "sh");
}

TEST_F(WindowTest, ChangingThePlacementMovesTheButtonsAndSwapsTheInsets) {
  start();
  Uuid first = *tabs->list.selectedID;
  controller->sidebar().beginRenaming(first);
  controller->perform(WindowAction::changeTerminalTabPlacement, "top");
  EXPECT_EQ(world->defaults.stringValue(kTabPlacementKey), "top");
  ASSERT_TRUE(spinUntil([&] { return controller->content().placement() == TerminalTabPlacement::top; }));
  EXPECT_FALSE(controller->sidebar().row(first)->titleField().isRenaming());
  EXPECT_EQ(gtk_widget_get_parent(controller->directoriesButton().widget()), controller->strip().widget());
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_visible(controller->strip().widget()) && selectedTabView().contentRect().x == 8; }));
  EXPECT_EQ(selectedTabView().contentRect().y, 0);
  // An unknown placement changes nothing.
  controller->perform(WindowAction::changeTerminalTabPlacement, "Left");
  EXPECT_EQ(world->defaults.stringValue(kTabPlacementKey), "top");
}

// Only the bar the placement shows is kept up to date: the other, shown later, has the tabs as
// they are then, with every tab, title and the selection that changed while it was hidden.
TEST_F(WindowTest, ABarShownLaterHasTheTabsAsTheyAreThen) {
  start();
  const Uuid first = *tabs->list.selectedID;
  EXPECT_NE(controller->sidebar().row(first), nullptr);
  EXPECT_EQ(controller->strip().pill(first), nullptr);
  auto same = [&](TabItemView* view, const TerminalTabItem& item) {
    return view && view->titleField().title() == item.title && view->isSelected() == (item.id == *tabs->list.selectedID);
  };
  world->openTab();
  tabs->renameTab(first, "renamed while the sidebar shows");
  const Uuid second = *tabs->list.selectedID;
  ASSERT_NE(second, first);
  controller->perform(WindowAction::changeTerminalTabPlacement, "top");
  ASSERT_TRUE(spinUntil([&] { return controller->content().placement() == TerminalTabPlacement::top; }));
  ASSERT_EQ(controller->displayedItems().size(), 2u);
  for (const TerminalTabItem& item : controller->displayedItems())
    EXPECT_TRUE(same(controller->strip().pill(item.id), item)) << item.title;
  EXPECT_EQ(controller->strip().tabs(), controller->displayedItems());

  tabs->selectTab(first);
  tabs->renameTab(second, "renamed while the strip shows");
  controller->perform(WindowAction::changeTerminalTabPlacement, "left");
  ASSERT_TRUE(spinUntil([&] { return controller->content().placement() == TerminalTabPlacement::left; }));
  ASSERT_EQ(*tabs->list.selectedID, first);
  for (const TerminalTabItem& item : controller->displayedItems())
    EXPECT_TRUE(same(controller->sidebar().row(item.id), item)) << item.title;
  EXPECT_EQ(controller->sidebar().row(second)->titleField().title(), "renamed while the strip shows");
}

TEST_F(WindowTest, ADividerDragStoresTheWidthWithinItsLimits) {
  start();
  TerminalWindowContentView& content = controller->content();
  ASSERT_TRUE(spinUntil([&] { return content.frames().sidebar.has_value() && content.frames().split.width >= 800; }));
  struct Case {
    double dx, stored;
  } cases[] = {{280, 360}, {-200, 190}, {30.6, 251}};
  for (const Case& c : cases) {
    content.setSidebarWidth(220);
    ASSERT_TRUE(spinUntil([&] { return content.frames().sidebar->width == 220; }));
    content.beginDividerDrag();
    content.dragDivider(c.dx);
    EXPECT_EQ(world->defaults.doubleValue(kSidebarWidthKey), c.stored) << c.dx;
  }
}

TEST_F(WindowTest, MenuActionsAreEnabledAndTitledByTheModel) {
  start();
  GActionGroup* actions = controller->actions();
  ASSERT_NE(actions, nullptr);
  auto enabled = [&](WindowAction a) { return bool(g_action_group_get_action_enabled(actions, actionName(a))); };
  EXPECT_EQ(world->closeItemTitle, "Close Tab");
  EXPECT_TRUE(enabled(WindowAction::closeTerminalTab));
  EXPECT_FALSE(enabled(WindowAction::selectNextTab));
  tabs->togglePin(*tabs->list.selectedID);
  EXPECT_FALSE(enabled(WindowAction::closeTerminalTab));

  g_action_group_activate_action(actions, "splitTerminalRight", nullptr);
  EXPECT_EQ(tabs->list.tabs[0].layout.panes().size(), 2u);
  EXPECT_EQ(world->closeItemTitle, "Close Pane");
  EXPECT_TRUE(enabled(WindowAction::closeTerminalTab));

  g_action_group_activate_action(actions, "zoomTerminalPane", nullptr);
  GVariant* zoomed = g_action_group_get_action_state(actions, "zoomTerminalPane");
  EXPECT_TRUE(g_variant_get_boolean(zoomed));
  g_variant_unref(zoomed);
  GVariant* placement = g_action_group_get_action_state(actions, "changeTerminalTabPlacement");
  EXPECT_STREQ(g_variant_get_string(placement, nullptr), "left");
  g_variant_unref(placement);

  // The tab menu's items run through the window: the third unpins the tab.
  GMenuModel* menu = controller->tabMenu(tabs->list.tabs[0].id);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(g_menu_model_get_n_items(menu), 3);  // three sections
  GMenuModel* first = g_menu_model_get_item_link(menu, 0, G_MENU_LINK_SECTION);
  gchar* action = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(first, 2, G_MENU_ATTRIBUTE_ACTION, "s", &action));
  EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(controller->window()), action, nullptr));
  EXPECT_FALSE(tabs->list.tabs[0].isPinned);
  g_free(action);
  g_object_unref(first);
  g_object_unref(menu);

  // The empty space's placement choice goes through the window action with its target.
  GMenuModel* space = controller->emptySpaceMenu();
  ASSERT_NE(space, nullptr);
  g_object_unref(space);
  EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(controller->window()), "win.changeTerminalTabPlacement", "s", "top"));
  ASSERT_TRUE(spinUntil([&] { return controller->content().placement() == TerminalTabPlacement::top; }));
}

TEST_F(WindowTest, TabKeysGoByPositionAndWrap) {
  KAVRO_NEEDS(testing::hasXdotool(), "xdotool (not found on PATH)");
  start();
  tabs->openTab(TerminalCommand::local("/bin/sh", {}), dir);
  tabs->openTab(TerminalCommand::local("/bin/sh", {}), dir);
  std::vector<Uuid> ids;
  for (const auto& t : tabs->list.tabs) ids.push_back(t.id);
  gtk_window_set_title(controller->window(), "kavro-keys");
  ASSERT_TRUE(typeKeys("kavro-keys", {"super+1"}));
  ASSERT_TRUE(spinUntil([&] { return tabs->list.selectedID == ids[0]; }));
  gtk_window_set_title(controller->window(), "kavro-keys");
  ASSERT_TRUE(typeKeys("kavro-keys", {"super+shift+bracketleft"}));
  ASSERT_TRUE(spinUntil([&] { return tabs->list.selectedID == ids[2]; }));
  gtk_window_set_title(controller->window(), "kavro-keys");
  ASSERT_TRUE(typeKeys("kavro-keys", {"super+shift+bracketright"}));
  ASSERT_TRUE(spinUntil([&] { return tabs->list.selectedID == ids[0]; }));
  gtk_window_set_title(controller->window(), "kavro-keys");
  // With three tabs ⌘8 is swallowed and changes nothing; ⌘9 is the last tab.
  ASSERT_TRUE(typeKeys("kavro-keys", {"super+8", "super+9"}));
  ASSERT_TRUE(spinUntil([&] { return tabs->list.selectedID == ids[2]; }));
}

TEST_F(WindowTest, EditKeysGoToTheFocusedPanesSessionOnlyWhileFocusIsInIt) {
  KAVRO_NEEDS(testing::hasXdotool(), "xdotool (not found on PATH)");
  start();
  auto* surface = dynamic_cast<FakeSurface*>(world->sessions[0]->surface());
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(spinUntil([&] { return gtk_window_get_focus(controller->window()) == surface->view(); }));
  gtk_window_set_title(controller->window(), "kavro-keys");
  const gint64 typed = g_get_monotonic_time();
  // ⌘C is the session's copy and never reaches the terminal; ⌘D is no edit key and goes on.
  ASSERT_TRUE(typeKeys("kavro-keys", {"super+c", "super+d"}));
  auto got = [&](guint key) { return std::count(surface->keys.begin(), surface->keys.end(), key) > 0; };
  ASSERT_TRUE(spinUntil([&] { return got(GDK_KEY_d); }));
  EXPECT_FALSE(got(GDK_KEY_c));
  // The tabs' animations know of the keys (they hold their frames back while the user types).
  EXPECT_GE(lastKeyTyped(GTK_WIDGET(controller->window())), typed);

  // With the focus in a tab title being edited, ⌘A is the field's own.
  surface->keys.clear();
  controller->sidebar().beginRenaming(*tabs->list.selectedID);
  ASSERT_TRUE(spinUntil([&] { return gtk_window_get_focus(controller->window()) != surface->view(); }));
  gtk_window_set_title(controller->window(), "kavro-keys");
  ASSERT_TRUE(typeKeys("kavro-keys", {"super+a", "x"}));
  // Once the field has taken the last key, neither reached the terminal.
  GtkWidget* field = gtk_window_get_focus(controller->window());
  ASSERT_TRUE(GTK_IS_EDITABLE(field)) << (field ? G_OBJECT_TYPE_NAME(field) : "none");
  EXPECT_TRUE(spinUntil([&] { return std::string_view(gtk_editable_get_text(GTK_EDITABLE(field))).ends_with("x"); }))
      << gtk_editable_get_text(GTK_EDITABLE(field));
  EXPECT_FALSE(got(GDK_KEY_a));
  EXPECT_FALSE(got(GDK_KEY_x));
}

// A key went twice through the window's rules (its own controller, then the focused view's look
// at the window's handler), and every pane added controllers to the window.
TEST_F(WindowTest, AKeyIsHandledOnceWithOneTwoAndSixPanes) {
  KAVRO_NEEDS(testing::hasXdotool(), "xdotool (not found on PATH)");
  start();
  GActionGroup* actions = controller->actions();
  auto fakes = [&] {
    std::vector<FakeSurface*> out;
    for (auto& s : world->sessions)
      if (auto* f = dynamic_cast<FakeSurface*>(s->surface())) out.push_back(f);
    return out;
  };
  gtk_window_set_default_size(controller->window(), 1200, 800);
  int splits = 0;
  for (size_t count : {1u, 2u, 6u}) {
    for (int tries = 0; tabs->list.tabs[0].layout.panes().size() < count && tries < 12; ++tries)
      g_action_group_activate_action(actions, splits++ % 2 ? "splitTerminalDown" : "splitTerminalRight", nullptr);
    ASSERT_EQ(tabs->list.tabs[0].layout.panes().size(), count);
    FakeSurface* focused = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      GtkWidget* focus = gtk_window_get_focus(controller->window());
      for (FakeSurface* f : fakes())
        if (f->view() == focus) focused = f;
      return focused != nullptr;
    })) << "no pane's terminal took the focus with " << count << " panes";
    for (FakeSurface* f : fakes()) {
      f->keys.clear();
      f->bindingsAsked = 0;
    }
    gtk_window_set_title(controller->window(), "kavro-keys");
    // The second key tells when the first one is done with.
    ASSERT_TRUE(typeKeys("kavro-keys", {"x", "y"}));
    ASSERT_TRUE(spinUntil([&] { return std::count(focused->keys.begin(), focused->keys.end(), GDK_KEY_y) > 0; }))
        << count << " panes; the focused terminal has " << focused->keys.size() << " keys";
    EXPECT_EQ(focused->keys, (std::vector<guint>{GDK_KEY_x, GDK_KEY_y})) << count << " panes";
    EXPECT_EQ(focused->bindingsAsked, 2) << count << " panes";
    for (FakeSurface* f : fakes()) {
      if (f == focused) continue;
      EXPECT_TRUE(f->keys.empty()) << count << " panes";
      EXPECT_EQ(f->bindingsAsked, 0) << count << " panes";
    }
  }
}

// Keys still queued reach a pane, a tab or a window that closed before they are read: none may
// reach a terminal that has gone, and none reaches one twice.
TEST_F(WindowTest, KeysInFlightWhilePanesTabsAndTheWindowClose) {
  KAVRO_NEEDS(testing::hasXdotool(), "xdotool (not found on PATH)");
  start();
  GActionGroup* actions = controller->actions();
  g_action_group_activate_action(actions, "splitTerminalRight", nullptr);
  g_action_group_activate_action(actions, "splitTerminalDown", nullptr);
  tabs->openTab(TerminalCommand::local("/bin/sh", {}), dir);
  ASSERT_EQ(tabs->list.tabs.size(), 2u);
  auto keysSeen = [&] {
    size_t n = 0;
    for (auto& s : world->sessions)
      if (auto* f = dynamic_cast<FakeSurface*>(s->surface())) n += f->keys.size();
    return n;
  };
  auto typeThenClose = [&](const std::function<void()>& close) {
    gtk_window_set_title(controller->window(), "kavro-keys");
    // Typed into the X server's queue; the window reads them only once the loop runs, after the close.
    ASSERT_TRUE(typeKeys("kavro-keys", {"a", "b", "c"}));
    close();
  };
  typeThenClose([&] { g_action_group_activate_action(actions, "closeTerminalTab", nullptr); });
  ASSERT_TRUE(spinUntil([&] { return tabs->list.tabs.size() == 1; }));
  typeThenClose([&] { g_action_group_activate_action(actions, "closeTerminalTab", nullptr); });
  typeThenClose([&] { gtk_window_close(controller->window()); });
  ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(controller->window())); }));
  EXPECT_TRUE(tabs->list.tabs.empty());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_LE(keysSeen(), 9u) << "a key reached the terminals more than once";
}

TEST_F(WindowTest, ClosingTheWindowEndsTheTabsAndTheSameWindowComesBack) {
  start();
  GtkWindow* window = controller->window();
  TerminalWindowController* first = controller;
  gtk_window_close(window);
  ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }));
  EXPECT_TRUE(tabs->list.tabs.empty());
  EXPECT_TRUE(controller->displayedItems().empty());
  tabs->showWindow();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  EXPECT_EQ(controller, first);
  EXPECT_EQ(tabs->list.tabs.size(), 1u);
  EXPECT_EQ(controller->displayedItems().size(), 1u);
}

TEST_F(WindowTest, TheWindowsSizeAndPlaceComeBackInTheNextRun) {
  start();
  GtkWindow* window = controller->window();
  moveWindowOnScreen(window, {120, 90});
  ASSERT_TRUE(spinUntil([&] {
    std::optional<Rect> f = windowFrameOnScreen(window);
    return f && f->x == 120 && f->y == 90;
  }));
  gtk_window_close(window);
  std::optional<WindowFrame> saved = parseWindowFrame(world->defaults.stringValue(TerminalWindowController::kFrameKey).value_or(""));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->origin, std::make_pair(120, 90));
  EXPECT_EQ(saved->width, 900);

  // A second run over the same defaults.
  std::string stored = *world->defaults.stringValue(TerminalWindowController::kFrameKey);
  tabs.reset();
  world = std::make_unique<FakeWindowWorld>(dir);
  world->defaults.setString(TerminalWindowController::kFrameKey, stored);
  start();
  ASSERT_TRUE(spinUntil([&] {
    std::optional<Rect> f = windowFrameOnScreen(controller->window());
    return f && f->x == 120 && f->y == 90;
  }));
}

// A window saved on a monitor unplugged since came back where no screen showed it, and a
// maximized one came back at its own size.
TEST_F(WindowTest, AWindowSavedOffEveryScreenComesBackOnOneAndAMaximizedOneMaximized) {
  // On a display of its own: the window manager changes how the display places every later window.
  if (testing::inChildProcessWith({}) != testing::Child::here) return;
  testing::TestWindowManager manager;
  KAVRO_NEEDS(manager.start(), manager.failure);
  GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
  ASSERT_EQ(g_list_model_get_n_items(monitors), 1u);
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
  GdkRectangle screen;
  gdk_monitor_get_geometry(monitor, &screen);
  g_object_unref(monitor);
  auto frame = [&] { return windowFrameOnScreen(controller->window()).value_or(Rect{}); };
  auto describe = [&] {
    Rect f = frame();
    return std::to_string(int(f.x)) + "," + std::to_string(int(f.y)) + " " + std::to_string(int(f.width)) + "x" +
           std::to_string(int(f.height)) + (gtk_window_is_maximized(controller->window()) ? " maximized" : "");
  };
  // The corner nearest the saved place, far below and right of the one screen.
  const Rect corner{double(screen.x + screen.width - 900), double(screen.y + screen.height - 600), 900, 600};

  world->defaults.setString(TerminalWindowController::kFrameKey, "5000 3000 900 600");
  start();
  EXPECT_TRUE(spinUntil([&] { return frame() == corner; })) << describe();

  gtk_window_maximize(controller->window());
  ASSERT_TRUE(spinUntil([&] { return gtk_window_is_maximized(controller->window()); })) << describe();
  std::optional<WindowFrame> saved;
  EXPECT_TRUE(spinUntil([&] {
    saved = parseWindowFrame(world->defaults.stringValue(TerminalWindowController::kFrameKey).value_or(""));
    return saved && saved->maximized;
  }));
  // The window's own size and place are kept, not the screen's that it fills.
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->origin, std::make_pair(int(corner.x), int(corner.y)));
  EXPECT_EQ(saved->width, 900);
  EXPECT_EQ(saved->height, 600);

  // Closing the window, as its close button does, keeps all of that. Once the window is hidden the
  // window manager forgets that it was maximized: that is no choice of the user's to remember.
  gtk_window_close(controller->window());
  ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(controller->window())); }));
  ASSERT_TRUE(spinUntil([&] { return !gtk_window_is_maximized(controller->window()); }))
      << "the window manager kept the hidden window maximized";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(parseWindowFrame(world->defaults.stringValue(TerminalWindowController::kFrameKey).value_or("")), saved)
      << world->defaults.stringValue(TerminalWindowController::kFrameKey).value_or("");

  // The next run comes back maximized, and unmaximizing brings the window back to its place.
  std::string stored = *world->defaults.stringValue(TerminalWindowController::kFrameKey);
  tabs.reset();
  world = std::make_unique<FakeWindowWorld>(dir);
  world->defaults.setString(TerminalWindowController::kFrameKey, stored);
  start();
  EXPECT_TRUE(spinUntil([&] {
    Rect f = frame();
    return gtk_window_is_maximized(controller->window()) && f.width == screen.width && f.height == screen.height;
  })) << describe();
  gtk_window_unmaximize(controller->window());
  EXPECT_TRUE(spinUntil([&] { return !gtk_window_is_maximized(controller->window()) && frame() == corner; }))
      << describe();
}

TEST_F(WindowTest, SavedDirectoriesOpenBySplitTabOrBeep) {
  start();
  std::string a = dir + "/a b\"$(x)#{y}";
  ASSERT_EQ(g_mkdir(a.c_str(), 0700), 0);
  Uuid tab = *tabs->list.selectedID;

  std::optional<PopupMenu> empty = controller->savedDirectoriesMenu();
  ASSERT_TRUE(empty);
  EXPECT_EQ(g_menu_model_get_n_items(empty->model), 1);
  EXPECT_TRUE(empty->rows.empty());
  g_object_unref(empty->model);
  g_object_unref(empty->actions);

  // The pane's session connects at the window's first layout; only then is its directory known.
  ASSERT_TRUE(spinUntil([&] { return tabs->workingDirectoryOfTab(tab).has_value(); }));
  controller->saveWorkingDirectory(tab);
  ASSERT_TRUE(spinUntil([&] { return world->saved.paths.get() == std::vector<std::string>{dir}; }));
  EXPECT_EQ(world->beeps, 0);

  // Each acts once the directory was looked at, off the main thread.
  controller->openSavedDirectory(a, {});
  ASSERT_TRUE(spinUntil([&] { return tabs->list.tabs[0].layout.panes().size() == 2u; }));
  EXPECT_EQ(world->sessions.back()->workingDirectory.get(), a);
  controller->openSavedDirectory(a, {.shift = true});
  ASSERT_TRUE(spinUntil([&] { return tabs->list.tabs[0].layout.panes().size() == 3u; }));
  controller->openSavedDirectory(a, {.option = true, .command = true});
  ASSERT_TRUE(spinUntil([&] { return tabs->list.tabs.size() == 2u; }));
  EXPECT_EQ(world->sessions.back()->workingDirectory.get(), a);
  controller->openSavedDirectory(dir + "/missing", {});
  ASSERT_TRUE(spinUntil([&] { return world->beeps == 1; }));

  ASSERT_TRUE(world->saved.add(a));
  std::optional<PopupMenu> menu = controller->savedDirectoriesMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->rows.size(), 3u) << "two directories and the hints";
  EXPECT_EQ(menu->rows.back().first, kSavedDirectoriesHintsID);
  for (auto& [id, row] : menu->rows) {
    if (id == kSavedDirectoriesHintsID) {
      g_object_ref_sink(row);
      g_object_unref(row);
      continue;
    }
    int w = 0, h = 0;
    gtk_widget_get_size_request(row, &w, &h);
    EXPECT_GE(w, 220);
    EXPECT_LE(w, 420);
    EXPECT_EQ(h, 32);
    g_object_ref_sink(row);
    g_object_unref(row);
  }
  g_object_unref(menu->model);
  g_object_unref(menu->actions);
}

// Saving a directory, opening a saved one and showing the saved ones looked at the disk on the
// main thread: a directory on a network mount that hangs froze the window.
TEST_F(WindowTest, SavedDirectoriesAreLookedAtOffTheMainThreadAndActedOnOnceTheDiskAnswers) {
  // A disk that answers only when the test says so: every look waits here.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> looks;
  world->inBackground = [&](std::function<void()> work, std::function<void()> done) {
    looks.emplace_back(std::move(work), std::move(done));
  };
  auto answer = [&] {
    for (auto& [work, done] : std::exchange(looks, {})) {
      std::thread(work).join();
      done();
    }
  };
  start();
  Uuid tab = *tabs->list.selectedID;
  ASSERT_TRUE(spinUntil([&] { return tabs->workingDirectoryOfTab(tab).has_value(); }));
  std::string a = dir + "/a", gone = dir + "/gone";
  ASSERT_EQ(g_mkdir(a.c_str(), 0700), 0);

  // Nothing happens while the disk has not answered, and nothing waited for it.
  controller->saveWorkingDirectory(tab);
  controller->openSavedDirectory(a, {});
  controller->openSavedDirectory(dir + "/missing", {});
  EXPECT_EQ(looks.size(), 3u);
  EXPECT_TRUE(world->saved.paths.get().empty());
  EXPECT_EQ(tabs->list.tabs[0].layout.panes().size(), 1u);
  EXPECT_EQ(world->beeps, 0);
  // The menu shows a directory not yet looked at as one to go to, and has it looked at once
  // however often it is shown.
  ASSERT_TRUE(world->saved.add(gone));
  auto tooltips = [&] {
    std::vector<std::string> out;
    std::optional<PopupMenu> menu = controller->savedDirectoriesMenu();
    for (auto& [id, row] : menu->rows) {
      if (id != kSavedDirectoriesHintsID) out.push_back(gtk_widget_get_tooltip_text(row));
      g_object_ref_sink(row);
      g_object_unref(row);
    }
    g_object_unref(menu->model);
    g_object_unref(menu->actions);
    return out;
  };
  EXPECT_EQ(tooltips(), std::vector<std::string>{gone});
  EXPECT_EQ(tooltips(), std::vector<std::string>{gone});
  EXPECT_EQ(looks.size(), 4u);

  // The disk answers: the working directory is saved, the pane split in the saved directory, the
  // missing one beeps, and the menu says which directory is gone.
  answer();
  EXPECT_EQ(world->saved.paths.get(), (std::vector<std::string>{dir, gone}));
  ASSERT_EQ(tabs->list.tabs[0].layout.panes().size(), 2u);
  EXPECT_EQ(world->sessions.back()->workingDirectory.get(), a);
  EXPECT_EQ(world->beeps, 1);
  EXPECT_EQ(tooltips(), (std::vector<std::string>{dir, "This directory is unavailable: " + gone}));
  // The tab's focused pane is now the one in the saved directory: saved once it was looked at,
  // and saved again, it flies with no look at the disk.
  controller->saveWorkingDirectory(tab);
  EXPECT_EQ(looks.size(), 3u) << "the menu's two, and the save's";
  answer();
  EXPECT_EQ(world->saved.paths.get(), (std::vector<std::string>{a, dir, gone}));
  controller->saveWorkingDirectory(tab);
  EXPECT_TRUE(looks.empty());
  EXPECT_EQ(world->beeps, 1);
}

void collectLabels(GtkWidget* widget, std::vector<GtkLabel*>& out) {
  if (GTK_IS_LABEL(widget)) out.push_back(GTK_LABEL(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    collectLabels(child, out);
}

// The labels in `widget` whose text `wanted` takes, shown and laid out.
std::vector<GtkLabel*> shownLabels(GtkWidget* widget, const std::function<bool(const std::string&)>& wanted) {
  std::vector<GtkLabel*> labels, shown;
  collectLabels(widget, labels);
  for (GtkLabel* label : labels)
    if (wanted(gtk_label_get_text(label)) && gtk_widget_get_mapped(GTK_WIDGET(label)) &&
        gtk_widget_get_width(GTK_WIDGET(label)) > 0)
      shown.push_back(label);
  return shown;
}

// Once a tab's menu had been shown, the empty saved-directories menu drew its notes as items one could choose.
TEST_F(WindowTest, TheEmptySavedDirectoriesMenuKeepsItsNotesDisabledAfterATabMenu) {
  start();
  SavedDirectoriesButton& button = controller->directoriesButton();
  for (bool afterTabMenu : {false, true}) {
    SCOPED_TRACE(afterTabMenu ? "after a tab's menu" : "first");
    if (afterTabMenu) g_object_unref(controller->tabMenu(*tabs->list.selectedID));
    button.press();
    GtkWidget* menu = button.openMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<GtkLabel*> notes;
    ASSERT_TRUE(spinUntil([&] {
      notes = shownLabels(menu, [](const std::string& text) {
        return text == "No Saved Directories" || text.starts_with("Right-click a tab");
      });
      return notes.size() == 2;
    }));
    for (GtkLabel* note : notes) EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(note))) << gtk_label_get_text(note);
    gtk_popover_popdown(GTK_POPOVER(menu));
    ASSERT_TRUE(spinUntil([&] { return button.openMenu() == nullptr; }));
  }
}

// A tab's menu left actions on the window that held the tabs, so the tabs and their window outlived everything else.
TEST_F(WindowTest, ATabsMenuDoesNotKeepTheTabsAlive) {
  start();
  GMenuModel* menu = controller->tabMenu(*tabs->list.selectedID);
  ASSERT_NE(menu, nullptr);
  g_object_unref(menu);
  std::weak_ptr<TerminalTabs> held = tabs;
  tabs.reset();
  controller = nullptr;
  world.reset();
  EXPECT_TRUE(held.expired());
}

// Rename Tab in a tab's menu showed no field: the menu's closing took the focus back and ended the rename.
TEST_F(WindowTest, RenameTabInATabsMenuLeavesTheFieldOpenOnceTheMenuHasClosed) {
  start();
  Uuid tab = *tabs->list.selectedID;
  ASSERT_TRUE(spinUntil([&] { return controller->sidebar().frameOfTab(tab).has_value(); }));
  GtkWidget* owner = gtk_window_get_child(controller->window());
  popupMenu(owner, controller->tabMenu(tab), 10, 10);
  GtkWidget* menu = nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(owner); c; c = gtk_widget_get_next_sibling(c))
    if (GTK_IS_POPOVER(c)) menu = c;
  ASSERT_NE(menu, nullptr);
  g_object_ref(menu);
  GtkWidget* item = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    std::vector<GtkLabel*> labels;
    collectLabels(menu, labels);
    for (GtkLabel* label : labels)
      if (std::string(gtk_label_get_text(label)) == "Rename Tab" && gtk_widget_get_mapped(GTK_WIDGET(label)))
        for (GtkWidget* w = GTK_WIDGET(label); w && w != menu; w = gtk_widget_get_parent(w))
          if (g_signal_lookup("clicked", G_OBJECT_TYPE(w)) != 0) item = w;
    return item != nullptr;
  }));
  // As a click on the item does: the action runs and the menu closes.
  g_signal_emit_by_name(item, "clicked");
  GtkWidget* focus = nullptr;
  bool closed = spinUntil([&] {
    focus = gtk_window_get_focus(controller->window());
    return gtk_widget_get_parent(menu) == nullptr && focus && GTK_IS_EDITABLE(focus);
  });
  ASSERT_TRUE(closed) << "waited for the menu to be gone and the focus in the title field; menu "
                      << (gtk_widget_get_parent(menu) ? "still there" : "gone") << ", focus in "
                      << (focus ? G_OBJECT_TYPE_NAME(focus) : "nothing");
  g_object_unref(menu);
  EXPECT_TRUE(gtk_widget_get_mapped(focus));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(focus)), tabs->titleOfTab(tab)->c_str());
}

// The hint lines named keys with the other desktop's symbols, and a narrow menu could cut them.
TEST_F(WindowTest, TheSavedDirectoriesHintsShowWholeWithKeysInWordsAtEveryWindowSize) {
  start();
  ASSERT_TRUE(world->saved.add(dir));
  std::string second = dir + "/saved two";
  ASSERT_EQ(g_mkdir(second.c_str(), 0700), 0);
  ASSERT_TRUE(world->saved.add(second));
  SavedDirectoriesButton& button = controller->directoriesButton();
  // The smallest window and one as large as the test display holds.
  for (std::pair<int, int> size : {std::pair{800, 500}, std::pair{1260, 1000}}) {
    const int width = size.first, height = size.second;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    gtk_window_set_default_size(controller->window(), width, height);
    // The window's own frame takes a few pixels of the size it is given.
    ASSERT_TRUE(spinUntil([&] {
      return std::abs(gtk_widget_get_width(GTK_WIDGET(controller->window())) - width) <= 20 &&
             std::abs(gtk_widget_get_height(GTK_WIDGET(controller->window())) - height) <= 20;
    }));
    button.press();
    GtkWidget* menu = button.openMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<GtkLabel*> hints;
    ASSERT_TRUE(spinUntil([&] {
      hints = shownLabels(menu, [](const std::string& text) { return text.find("-click") != std::string::npos; });
      return hints.size() == 2;
    }));
    std::vector<GtkLabel*> labels;
    collectLabels(menu, labels);
    for (GtkLabel* label : labels) {
      std::string text = gtk_label_get_text(label);
      for (const char* symbol : {"\u2325", "\u2318", "\u21e7", "\u2303"})
        EXPECT_EQ(text.find(symbol), std::string::npos) << text;
    }
    EXPECT_STREQ(gtk_label_get_text(hints[0]), "Click: Split Right \u00b7 Shift-click: Split Down");
    EXPECT_STREQ(gtk_label_get_text(hints[1]), "Alt-click: Change Directory \u00b7 Ctrl-click: New Tab");
    for (GtkLabel* hint : hints) {
      SCOPED_TRACE(gtk_label_get_text(hint));
      GtkWidget* w = GTK_WIDGET(hint);
      // Whole: on one line, not shortened, as wide as its text and inside the menu.
      PangoLayout* layout = gtk_label_get_layout(hint);
      EXPECT_FALSE(pango_layout_is_ellipsized(layout));
      EXPECT_EQ(pango_layout_get_line_count(layout), 1);
      PangoLayout* whole = gtk_widget_create_pango_layout(w, gtk_label_get_text(hint));
      int textWidth = 0;
      pango_layout_get_pixel_size(whole, &textWidth, nullptr);
      g_object_unref(whole);
      EXPECT_GE(gtk_widget_get_width(w), textWidth);
      // Inside every widget that holds it, the menu's scrolled list included, so none clips it.
      for (GtkWidget* holder = gtk_widget_get_parent(w); holder; holder = gtk_widget_get_parent(holder)) {
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(w, holder, &bounds));
        EXPECT_GE(bounds.origin.x, 0) << G_OBJECT_TYPE_NAME(holder);
        EXPECT_GE(bounds.origin.y, 0) << G_OBJECT_TYPE_NAME(holder);
        EXPECT_LE(bounds.origin.x + bounds.size.width, gtk_widget_get_width(holder)) << G_OBJECT_TYPE_NAME(holder);
        EXPECT_LE(bounds.origin.y + bounds.size.height, gtk_widget_get_height(holder)) << G_OBJECT_TYPE_NAME(holder);
        if (holder == menu) break;
      }
    }
    gtk_popover_popdown(GTK_POPOVER(menu));
    ASSERT_TRUE(spinUntil([&] { return button.openMenu() == nullptr; }));
  }
}

TEST_F(WindowTest, SavingADirectoryFliesAFolderToTheButtonOrOnlyPulsesUnderReducedMotion) {
  start();
  Uuid tab = *tabs->list.selectedID;
  SavedDirectoriesButton& button = controller->directoriesButton();
  ASSERT_TRUE(spinUntil([&] { return controller->sidebar().frameOfTab(tab).has_value(); }));
  ASSERT_TRUE(spinUntil([&] { return tabs->workingDirectoryOfTab(tab).has_value(); }));
  // The test display runs without animations: the button only pulses.
  controller->saveWorkingDirectory(tab);
  ASSERT_TRUE(spinUntil([&] { return button.isPulsing(); }));
  EXPECT_FALSE(button.isFlying());
  ASSERT_TRUE(spinUntil([&] { return !button.isPulsing(); }));

  // Saved again: nothing is added, and the folder still flies, then the button pulses.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  controller->saveWorkingDirectory(tab);
  bool flew = spinUntil([&] { return button.isFlying(); });
  bool pulsed = flew && spinUntil([&] { return button.isPulsing(); });
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  EXPECT_TRUE(flew);
  EXPECT_TRUE(pulsed);
  EXPECT_EQ(world->saved.paths.get().size(), 1u);
  EXPECT_EQ(world->beeps, 0);

  // A directory that is gone beeps and saves nothing.
  std::string gone = dir + "/gone";
  ASSERT_EQ(g_mkdir(gone.c_str(), 0700), 0);
  world->sessions[0]->workingDirectory.set(gone);
  ASSERT_EQ(g_rmdir(gone.c_str()), 0);
  controller->saveWorkingDirectory(tab);
  ASSERT_TRUE(spinUntil([&] { return world->beeps == 1; }));
  EXPECT_EQ(world->saved.paths.get().size(), 1u);
}

TEST_F(WindowTest, TheUpdateButtonShowsOnlyAReadyUpdate) {
  start();
  UpdateToolbarButton& button = controller->updateButton();
  world->updates->setReady(world->updates->makeReady("2.0", [this] { ++installs; }));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_visible(button.widget()); }));
  EXPECT_TRUE(gtk_widget_get_sensitive(button.button()));
  EXPECT_STREQ(gtk_widget_get_tooltip_text(button.button()), "Kavro 2.0 is ready to install");
  g_signal_emit_by_name(button.button(), "clicked");
  EXPECT_EQ(installs, 1);
  // Installing takes the ready update away, so the button hides again.
  ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(button.widget()); }));
  world->updates->download.set(Updates::Download{"2.0", "", 0.5, "Verifying"});
  ASSERT_TRUE(spinUntil([&] { return button.state().kind == UpdateButtonState::Kind::downloading; }));
  EXPECT_FALSE(gtk_widget_get_visible(button.widget()));
  EXPECT_STREQ(gtk_widget_get_tooltip_text(button.button()), "Downloading Update — Verifying");
}

TEST(MenuTitles, AreReplacedWhereverTheActionIsNamed) {
  GMenu* bar = g_menu_new();
  GMenu* file = g_menu_new();
  GMenu* section = g_menu_new();
  g_menu_append(section, "New Tab", "app.new-tab");
  g_menu_append(section, "Close Pane", "win.closeTerminalTab");
  g_menu_append_section(file, nullptr, G_MENU_MODEL(section));
  g_menu_append_submenu(bar, "File", G_MENU_MODEL(file));
  EXPECT_TRUE(retitleMenuItems(G_MENU_MODEL(bar), "win.closeTerminalTab", "Close Tab"));
  EXPECT_FALSE(retitleMenuItems(G_MENU_MODEL(bar), "win.nothing", "x"));
  gchar* label = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(G_MENU_MODEL(section), 1, G_MENU_ATTRIBUTE_LABEL, "s", &label));
  EXPECT_STREQ(label, "Close Tab");
  g_free(label);
  gchar* action = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(G_MENU_MODEL(section), 1, G_MENU_ATTRIBUTE_ACTION, "s", &action));
  EXPECT_STREQ(action, "win.closeTerminalTab");
  g_free(action);
  EXPECT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(section)), 2);
  g_object_unref(section);
  g_object_unref(file);
  g_object_unref(bar);
}

// The ring's pixels: the alpha where the arc or the faint track passes.
TEST(ProgressRing, AFullAnEmptyAndAQuarterRing) {
  auto alphaAt = [](double value, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 18, 18);
    cairo_t* cr = cairo_create(s);
    drawProgressRing(cr, value, GdkRGBA{0, 0, 0, 0.25f}, GdkRGBA{0, 0, 1, 1});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    uint32_t alpha = px[x] >> 24;
    cairo_surface_destroy(s);
    return alpha;
  };
  // Points on the ring: top, right, bottom and left of the centre, 7.5 points out.
  int top[2] = {9, 1}, right[2] = {16, 9}, bottom[2] = {9, 16}, left[2] = {1, 9};
  double full = progressRingValue(1.5), none = progressRingValue(-0.5), quarter = progressRingValue(std::nullopt);
  for (int* p : {top, right, bottom, left}) {
    EXPECT_GT(alphaAt(full, p[0], p[1]), 200u);
    EXPECT_LT(alphaAt(none, p[0], p[1]), 120u);
    EXPECT_GT(alphaAt(none, p[0], p[1]), 0u);
  }
  // A quarter runs clockwise from the top to the right only.
  EXPECT_GT(alphaAt(quarter, 14, 4), 200u);
  EXPECT_LT(alphaAt(quarter, 4, 14), 120u);
  EXPECT_LT(alphaAt(quarter, 4, 4), 120u);
}

// Contrast as the accessibility guidelines count it, from sRGB bytes.
double relativeLuminance(const std::array<double, 3>& rgb) {
  double l[3];
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255.0;
    l[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}

double contrastRatio(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window as GTK draws it, premultiplied blue-first bytes of its own size.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  // The pixel at (x, y) over an opaque backdrop of grey `backdrop`: the window is slightly
  // see-through, and what lies behind it is not known.
  std::array<double, 3> over(int x, int y, double backdrop) const {
    const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
    const double rest = (255 - p[3]) / 255.0 * backdrop;
    return {p[2] + rest, p[1] + rest, p[0] + rest};
  }
};

// The paintable shows what the window last drew: the window draws two frames first.
Picture drawWindow(GtkWidget* window, GdkPaintable* paintable) {
  Picture picture;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
  GskRenderNode* node = nullptr;
  spinUntil([&] {
    gtk_widget_queue_draw(window);
    if (gdk_frame_clock_get_frame_counter(clock) < frame + 2) return false;
    picture.width = gdk_paintable_get_intrinsic_width(paintable);
    picture.height = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, picture.width, picture.height);
    node = gtk_snapshot_free_to_node(snapshot);
    return node != nullptr;
  });
  if (node) {
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(picture.width), float(picture.height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &viewport);
    picture.bgra.resize(size_t(picture.width) * picture.height * 4);
    gdk_texture_download(texture, picture.bgra.data(), size_t(picture.width) * 4);
    if (const char* dir = g_getenv("KAVRO_CONTRAST_PNG_DIR")) {
      // For looking at: every picture the contrast test measured.
      static int n = 0;
      gdk_texture_save_to_png(texture, (std::string(dir) + "/contrast-" + std::to_string(n++) + ".png").c_str());
    }
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  return picture;
}

// What the window shows as text: labels, icons and the session symbols it draws itself.
bool showsText(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return *gtk_label_get_text(GTK_LABEL(w)) != 0;
  if (GTK_IS_IMAGE(w)) return gtk_image_get_storage_type(GTK_IMAGE(w)) != GTK_IMAGE_EMPTY;
  return gtk_widget_has_css_class(w, "kavro-session-icon");
}

void collectTexts(GtkWidget* w, std::vector<GtkWidget*>& out) {
  if (!gtk_widget_get_mapped(w)) return;
  // The stand-in terminals draw their own text; the real ones are checked by their own tests.
  if (gtk_widget_has_css_class(w, "kavro-fake-terminal")) return;
  if (showsText(w) && gtk_widget_get_width(w) > 0 && gtk_widget_get_height(w) > 0) out.push_back(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collectTexts(c, out);
}

std::string describe(GtkWidget* w) {
  std::string path;
  for (GtkWidget* p = w; p && !GTK_IS_WINDOW(p); p = gtk_widget_get_parent(p)) {
    char** classes = gtk_widget_get_css_classes(p);
    std::string name = classes && classes[0] ? std::string(".") + classes[0] : gtk_widget_get_css_name(p);
    g_strfreev(classes);
    path = name + (path.empty() ? "" : " > ") + path;
  }
  if (GTK_IS_LABEL(w)) path += " \"" + std::string(gtk_label_get_text(GTK_LABEL(w))) + "\"";
  if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_ICON_NAME)
    path += std::string(" ") + gtk_image_get_icon_name(GTK_IMAGE(w));
  return path;
}

// A suite of its own, so a process of its own: the menu test's window outlives its test, and a
// placement change reaches every window still alive.
class WindowStyleTest : public WindowTest {};

TEST_F(WindowStyleTest, EveryTextOfTheWindowStandsOutFromItsBackgroundInEveryStyle) {
  // With GTK_THEME=Adwaita:dark GTK's own texts turned white while the sidebar and buttons stayed
  // light grey. Each text's contrast is measured on the drawn window: its most covered pixel
  // against the same pixel with the window's texts hidden.
  start();
  world->openTab();  // a tab that is not the selected one, too
  GtkSettings* settings = gtk_settings_get_default();
  gboolean preferDarkBefore = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDarkBefore, nullptr);
  const char* env = g_getenv("GTK_THEME");
  const std::string envBefore = env ? env : "";
  GtkWidget* window = GTK_WIDGET(controller->window());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  ASSERT_NE(clock, nullptr);
  GdkPaintable* paintable = gtk_widget_paintable_new(window);

  struct Style {
    const char* name;
    gboolean preferDark;
    const char* gtkTheme;  // GTK_THEME, unset when null
    bool dark;
  };
  for (const Style& style : {Style{"light", FALSE, nullptr, false}, Style{"prefer-dark", TRUE, nullptr, true},
                             Style{"GTK_THEME=Adwaita:dark", FALSE, "Adwaita:dark", true}}) {
    {
      // Both the dark preference and the theme's name make GTK parse the whole theme at once.
      platform::ui::testing::MainLoopWatchdog::Excused excused("GTK parses the whole theme at once");
      if (style.gtkTheme) g_setenv("GTK_THEME", style.gtkTheme, TRUE);
      else g_unsetenv("GTK_THEME");
      g_object_set(settings, "gtk-application-prefer-dark-theme", style.preferDark, nullptr);
      // GTK reads GTK_THEME again when its theme is asked for anew.
      g_object_notify(G_OBJECT(settings), "gtk-theme-name");
    }
    ASSERT_EQ(prefersDark(), style.dark) << style.name;
    for (const char* placement : {"left", "top"}) {
      SCOPED_TRACE(std::string(style.name) + ", tabs " + placement);
      controller->perform(WindowAction::changeTerminalTabPlacement, placement);
      // Two frames after the change: the styles and the layout are GTK's new ones.
      const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
      ASSERT_TRUE(spinUntil([&] {
        gtk_widget_queue_draw(window);
        return gdk_frame_clock_get_frame_counter(clock) >= frame + 2 &&
               gtk_widget_get_visible(std::string(placement) == "left" ? controller->sidebar().widget()
                                                                        : controller->strip().widget());
      }));
      std::vector<GtkWidget*> texts;
      collectTexts(window, texts);
      const Picture all = drawWindow(window, paintable);
      std::vector<double> opacity;
      for (GtkWidget* t : texts) {
        opacity.push_back(gtk_widget_get_opacity(t));
        gtk_widget_set_opacity(t, 0);
      }
      const Picture behind = drawWindow(window, paintable);
      for (size_t i = 0; i < texts.size(); ++i) gtk_widget_set_opacity(texts[i], opacity[i]);
      ASSERT_FALSE(all.bgra.empty());
      ASSERT_EQ(behind.bgra.size(), all.bgra.size());

      // The window's own buttons and every tab's title and symbol are among what is measured.
      int titles = 0, symbols = 0;
      bool directories = false;
      for (GtkWidget* t : texts) {
        titles += GTK_IS_LABEL(t) && gtk_widget_has_css_class(gtk_widget_get_parent(t), "kavro-tab-title");
        symbols += gtk_widget_has_css_class(t, "kavro-session-icon");
        directories |= gtk_widget_is_ancestor(t, controller->directoriesButton().widget());
      }
      EXPECT_EQ(titles, 2);
      EXPECT_EQ(symbols, 2);
      EXPECT_TRUE(directories);

      platform::ui::testing::MainLoopWatchdog::Excused excused("the test measures every text's pixels");
      for (GtkWidget* t : texts) {
        graphene_rect_t b;
        ASSERT_TRUE(gtk_widget_compute_bounds(t, window, &b));
        const int x0 = std::max(0, int(b.origin.x)), y0 = std::max(0, int(b.origin.y));
        const int x1 = std::min(all.width, int(std::ceil(b.origin.x + b.size.width)));
        const int y1 = std::min(all.height, int(std::ceil(b.origin.y + b.size.height)));
        for (double backdrop : {0.0, 255.0}) {
          double best = 1;
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, contrastRatio(all.over(x, y, backdrop), behind.over(x, y, backdrop)));
          EXPECT_GE(best, 4.5) << describe(t) << " over a backdrop of " << backdrop;
        }
      }
    }
  }
  platform::ui::testing::MainLoopWatchdog::Excused excused("GTK parses the whole theme at once");
  if (env) g_setenv("GTK_THEME", envBefore.c_str(), TRUE);
  else g_unsetenv("GTK_THEME");
  g_object_set(settings, "gtk-application-prefer-dark-theme", preferDarkBefore, nullptr);
  g_object_notify(G_OBJECT(settings), "gtk-theme-name");
  g_object_unref(paintable);
}

}  // namespace
}  // namespace kavro::window
