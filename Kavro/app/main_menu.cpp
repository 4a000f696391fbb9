#include "Kavro/app/main_menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Kavro/window/window_controller.h"

namespace kavro {

namespace {

MenuEntry separator() { return {}; }

// Stands for the window's own "Tab Placement" submenu item in the table.
constexpr const char* kTabPlacementEntry = "Tab Placement";

}  // namespace

// Services, Hide Others, Show All, Bring All to Front and the window list have nothing to stand
// for here and are left out. Undo, Redo and Cut name no action: there is nothing to undo or cut in
// a terminal, so their items stay disabled, show no keys and leave every key to the terminal.
// Window > Zoom is named for what it does on Linux, where the window fills the screen:
// "Maximize", checked while the window is maximized.
//
// The keys are the ones Linux terminal users' hands know: Control with Shift and a letter for the
// application's commands, so that plain Control-letter, Alt-letter and the function keys stay the
// programs'. A pair of commands that differ by Shift alone elsewhere takes Alt as well for the
// second one. Super with the same key follows as a second shortcut where the desktop lets it
// through. Keys are matched by their unshifted key, so Control-plus and Control-equal are the
// same key on layouts where plus is shifted; where the window's shortcuts match a shifted key by
// what it types (a brace), that form is listed too.
const std::vector<MenuTable>& mainMenuTables() {
  static const std::vector<MenuTable> tables = {
      {"Kavro",
       {
           {"About Kavro", "app.about", {}},
           {"Check for Updates\u2026", "app.check-for-updates", {}},
           {"Download Updates Automatically", "app.toggle-automatic-updates", {}},
           separator(),
           {"Hide Kavro", "win.hide", {"<Control><Shift>h", "<Super>h"}},
           separator(),
           {"Quit Kavro", "app.quit", {"<Control><Shift>q", "<Super>q"}},
       }},
      {"File",
       {
           {"New Tab", "app.new-tab", {"<Control><Shift>t", "<Super>t"}},
           {"New SSH Connection\u2026", "app.new-ssh", {"<Control><Shift>s", "<Super><Shift>k"}},
           separator(),
           {"Split Right", "win.splitTerminalRight", {"<Control><Shift>d", "<Super>d"}},
           {"Split Down", "win.splitTerminalDown", {"<Control><Shift><Alt>d", "<Super><Shift>d"}},
           separator(),
           {"Close Pane", "win.closeTerminalTab", {"<Control><Shift>w", "<Super>w"}},
           {"Close Window", "win.close-window", {"<Control><Shift><Alt>w", "<Super><Shift>w"}},
       }},
      {"Edit",
       {
           {"Undo", "win.undo", {}},
           {"Redo", "win.redo", {}},
           separator(),
           {"Cut", "win.cut", {}},
           {"Copy", "win.copy", {"<Control><Shift>c", "<Super>c"}},
           {"Paste", "win.paste", {"<Control><Shift>v", "<Super>v"}},
           {"Select All", "win.select-all", {"<Control><Shift>a", "<Super>a"}},
           separator(),
           {"Clear Screen", "win.clearTerminal", {"<Control><Shift>k", "<Super>k"}},
       }},
      {"View",
       {
           {"Bigger", "win.makeTerminalTextBigger", {"<Control>plus", "<Control>equal", "<Control>KP_Add", "<Super>plus", "<Super>equal"}},
           {"Smaller", "win.makeTerminalTextSmaller", {"<Control>minus", "<Control>KP_Subtract", "<Super>minus"}},
           {"Actual Size", "win.makeTerminalTextActualSize", {"<Control>0", "<Super>0"}},
           {"Faster Cursor Movement", "app.toggle-fast-cursor-repeat", {}},
           separator(),
           {"Zoom Pane", "win.zoomTerminalPane", {"<Control><Shift>Return", "<Super><Shift>Return"}},
           {kTabPlacementEntry, "", {}},
           {"Enter Full Screen", "win.toggle-fullscreen", {"<Control><Shift>f", "<Super><Control>f"}},
       }},
      {"Window",
       {
           {"Minimize", "win.minimize", {"<Control><Shift>m", "<Super>m"}},
           {"Maximize", "win.zoom", {}},
           separator(),
           {"Show Previous Tab", "win.selectPreviousTab", {"<Control>Page_Up", "<Control><Shift>ISO_Left_Tab", "<Super><Shift>bracketleft", "<Super>braceleft"}},
           {"Show Next Tab", "win.selectNextTab", {"<Control>Page_Down", "<Control>Tab", "<Super><Shift>bracketright", "<Super>braceright"}},
           {"Select Previous Pane", "win.selectPreviousTerminalPane", {"<Control><Shift>bracketleft", "<Control>braceleft", "<Super>bracketleft"}},
           {"Select Next Pane", "win.selectNextTerminalPane", {"<Control><Shift>bracketright", "<Control>braceright", "<Super>bracketright"}},
           {"Select Pane Above", "win.selectTerminalPaneAbove", {"<Control><Shift>Up", "<Super><Alt>Up"}},
           {"Select Pane Below", "win.selectTerminalPaneBelow", {"<Control><Shift>Down", "<Super><Alt>Down"}},
           {"Select Pane on the Left", "win.selectTerminalPaneLeft", {"<Control><Shift>Left", "<Super><Alt>Left"}},
           {"Select Pane on the Right", "win.selectTerminalPaneRight", {"<Control><Shift>Right", "<Super><Alt>Right"}},
       }},
      {"Help",
       {
           {"Acknowledgements", "app.acknowledgements", {}},
       }},
  };
  return tables;
}

namespace {

// The sections of a table's menu, each separator beginning a new one. The caller owns them.
std::vector<GMenu*> tableSections(const MenuTable& table) {
  std::vector<GMenu*> sections;
  GMenu* section = g_menu_new();
  auto close = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
      sections.push_back(section);
    else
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
  return sections;
}

// The menus of a bar installed with their items later, each with the sections it takes, in bar
// order; kept on the bar.
struct PendingMenus {
  std::vector<std::pair<GMenu*, std::vector<GMenu*>>> menus;
  PendingMenus() = default;
  PendingMenus(const PendingMenus&) = delete;
  PendingMenus& operator=(const PendingMenus&) = delete;
  ~PendingMenus() {
    for (auto& [menu, sections] : menus) {
      for (GMenu* section : sections) g_object_unref(section);
      g_object_unref(menu);
    }
  }
};
constexpr const char* kPendingMenus = "kavro-pending-menus";

PendingMenus* pendingMenusOf(GtkApplication* application) {
  GMenuModel* bar = application ? gtk_application_get_menubar(application) : nullptr;
  return bar ? static_cast<PendingMenus*>(g_object_get_data(G_OBJECT(bar), kPendingMenus)) : nullptr;
}

GMenu* buildBar(bool itemsLater) {
  GMenu* bar = g_menu_new();
  auto* pending = itemsLater ? new PendingMenus() : nullptr;
  for (const MenuTable& table : mainMenuTables()) {
    GMenu* menu = g_menu_new();
    std::vector<GMenu*> sections = tableSections(table);
    if (pending) {
      pending->menus.emplace_back(G_MENU(g_object_ref(menu)), std::move(sections));
    } else {
      for (GMenu* section : sections) {
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
      }
    }
    g_menu_append_submenu(bar, table.title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  if (pending)
    g_object_set_data_full(G_OBJECT(bar), kPendingMenus, pending,
                           [](gpointer p) { delete static_cast<PendingMenus*>(p); });
  return bar;
}

// Puts the items into the first menu of the bar that has none yet; whether one was left to fill.
bool fillNextMenu(GtkApplication* application) {
  PendingMenus* pending = pendingMenusOf(application);
  if (!pending || pending->menus.empty()) return false;
  auto [menu, sections] = pending->menus.front();
  pending->menus.erase(pending->menus.begin());
  for (GMenu* section : sections) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  g_object_unref(menu);
  return true;
}

}  // namespace

GMenu* buildMainMenu() { return buildBar(false); }

void installMainMenu(GtkApplication* application, MenuItems items) {
  for (const MenuTable& table : mainMenuTables()) {
    for (const MenuEntry& entry : table.entries) {
      if (entry.accels.empty()) continue;
      std::vector<const char*> accels;
      for (const std::string& accel : entry.accels) accels.push_back(accel.c_str());
      accels.push_back(nullptr);
      gtk_application_set_accels_for_action(application, entry.action.c_str(), accels.data());
    }
  }
  GMenu* bar = buildBar(items == MenuItems::later);
  gtk_application_set_menubar(application, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

void fillMainMenu(GtkApplication* application) {
  while (fillNextMenu(application)) {
  }
}

void fillMainMenuAfterFirstFrame(GtkWindow* window, GtkApplication* application) {
  if (!pendingMenusOf(application)) return;
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer app) {
                     GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
                     if (!clock) {
                       fillMainMenu(GTK_APPLICATION(app));
                       return;
                     }
                     // Once: the handler takes itself away as the first frame is done.
                     auto* handler = new gulong(0);
                     *handler = g_signal_connect_data(
                         clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
                           auto* handler = static_cast<gulong*>(g_object_get_data(G_OBJECT(clock), "kavro-menu-fill"));
                           if (handler) g_signal_handler_disconnect(clock, *handler);
                           g_object_set_data(G_OBJECT(clock), "kavro-menu-fill", nullptr);
                           // A menu at a time, after whatever else the main loop has to do, so
                           // that no one step holds it for long.
                           g_idle_add_full(
                               G_PRIORITY_LOW,
                               +[](gpointer app) -> gboolean {
                                 return fillNextMenu(GTK_APPLICATION(app)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                               },
                               g_object_ref(data), g_object_unref);
                         }),
                         g_object_ref(app), +[](gpointer app, GClosure*) { g_object_unref(app); }, GConnectFlags(0));
                     g_object_set_data_full(G_OBJECT(clock), "kavro-menu-fill", handler,
                                            [](gpointer p) { delete static_cast<gulong*>(p); });
                   }),
                   application);
}

bool retitleMainMenuItems(GtkApplication* application, const char* action, const std::string& title) {
  GMenuModel* bar = gtk_application_get_menubar(application);
  if (!bar) return false;
  bool found = window::retitleMenuItems(bar, action, title);
  if (PendingMenus* pending = pendingMenusOf(application))
    for (auto& [menu, sections] : pending->menus)
      for (GMenu* section : sections) found = window::retitleMenuItems(G_MENU_MODEL(section), action, title) || found;
  return found;
}

std::string shortcutLabel(const std::string& accel) {
  guint key = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel.c_str(), &key, &mods) || key == 0) return "";
  std::string label;
  if (mods & GDK_CONTROL_MASK) label += "Ctrl+";
  if (mods & GDK_SHIFT_MASK) label += "Shift+";
  if (mods & GDK_ALT_MASK) label += "Alt+";
  if (mods & GDK_SUPER_MASK) label += "Super+";
  char* name = gtk_accelerator_get_label(key, GdkModifierType(0));
  label += name ? name : "";
  g_free(name);
  return label;
}

namespace {

// The toolkit's label of each shown accelerator, and ours.
const std::map<std::string, std::string>& shortcutLabels() {
  static const std::map<std::string, std::string> labels = [] {
    std::map<std::string, std::string> out;
    for (const MenuTable& table : mainMenuTables())
      for (const MenuEntry& entry : table.entries) {
        if (entry.accels.empty()) continue;
        guint key = 0;
        GdkModifierType mods{};
        if (!gtk_accelerator_parse(entry.accels.front().c_str(), &key, &mods)) continue;
        char* theirs = gtk_accelerator_get_label(key, mods);
        if (theirs) out[theirs] = shortcutLabel(entry.accels.front());
        g_free(theirs);
      }
    return out;
  }();
  return labels;
}

// The menu items' accelerator labels below `widget` are written our way.
void relabel(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_widget_get_css_name(widget), "accelerator") == 0) {
    auto found = shortcutLabels().find(gtk_label_get_label(GTK_LABEL(widget)));
    if (found != shortcutLabels().end()) gtk_label_set_label(GTK_LABEL(widget), found->second.c_str());
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    relabel(child);
}

// Calls `first` once for each menu below `widget` (menus within menus too) that it was not called
// for under `key` before.
void eachNewMenu(GtkWidget* widget, const char* key, const std::function<void(GtkWidget*)>& first) {
  if (GTK_IS_POPOVER(widget) && !g_object_get_data(G_OBJECT(widget), key)) {
    g_object_set_data(G_OBJECT(widget), key, GINT_TO_POINTER(1));
    first(widget);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    eachNewMenu(child, key, first);
}

// Every menu below `widget` relabels itself whenever it opens, once set up.
void followMenus(GtkWidget* widget) {
  eachNewMenu(widget, "kavro-shortcut-labels", [](GtkWidget* menu) {
    g_signal_connect(menu, "map", G_CALLBACK(+[](GtkWidget* popover, gpointer) { relabel(popover); }), nullptr);
    relabel(menu);
  });
}

// Whether one of the menus below `widget` is open.
bool menuOpenIn(GtkWidget* widget) {
  if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget)) return true;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (menuOpenIn(child)) return true;
  return false;
}

// Where a window's typing went before its menu bar took the focus.
struct TypingFocus {
  GWeakRef last;
  guint check = 0;
  // Since the last check: a menu of the bar closed; an item of one was clicked or pressed Return on.
  bool menuClosed = false, itemChosen = false;
  ~TypingFocus() {
    if (check) g_source_remove(check);
    g_weak_ref_clear(&last);
  }
};

gboolean returnTypingFocus(gpointer data);

// Checks the focus once GTK is done with the event at hand (a click has opened its menu by then)
// and before it takes the next one (a key typed next must not reach the menu bar).
void checkTypingFocus(GtkWindow* window) {
  auto* state = static_cast<TypingFocus*>(g_object_get_data(G_OBJECT(window), "kavro-typing-focus"));
  if (state && !state->check) state->check = g_idle_add_full(G_PRIORITY_HIGH, returnTypingFocus, window, nullptr);
}

// The window's menu bar, when it shows one.
GtkWidget* menuBarOf(GtkWindow* window) {
  std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
    if (GTK_IS_POPOVER_MENU_BAR(w)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      if (GtkWidget* bar = find(c)) return bar;
    return nullptr;
  };
  return find(GTK_WIDGET(window));
}

void closeOpenMenus(GtkWidget* widget) {
  if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget)) gtk_popover_popdown(GTK_POPOVER(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    closeOpenMenus(child);
}

void onMenuClosed(GtkWindow* window) {
  if (auto* state = static_cast<TypingFocus*>(g_object_get_data(G_OBJECT(window), "kavro-typing-focus")))
    state->menuClosed = true;
  checkTypingFocus(window);
}

void onItemChosen(GtkWindow* window) {
  if (auto* state = static_cast<TypingFocus*>(g_object_get_data(G_OBJECT(window), "kavro-typing-focus")))
    state->itemChosen = true;
  checkTypingFocus(window);
}

// Whether the focused item of `menu` opens a submenu: Right is then that item's.
bool focusOpensSubmenu(GtkWidget* menu) {
  GtkRoot* root = gtk_widget_get_root(menu);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  if (!focus || !gtk_widget_is_ancestor(focus, menu)) return false;
  // Such an item ends in an arrow (its submenu is made only as it first opens).
  std::function<bool(GtkWidget*)> arrow = [&](GtkWidget* w) {
    if (g_strcmp0(gtk_widget_get_css_name(w), "arrow") == 0) return true;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      if (arrow(c)) return true;
    return false;
  };
  return arrow(focus);
}

// Left and Right in one of the bar's menus open the menu beside it, wrapping round, as menu bars
// do: GTK 4.8's menu bar leaves the keys to the menu, which does nothing with them.
bool openMenuBeside(GtkWidget* menu, int step) {
  GtkWidget* item = gtk_widget_get_parent(menu);
  GtkWidget* bar = item ? gtk_widget_get_parent(item) : nullptr;
  if (!bar || !GTK_IS_POPOVER_MENU_BAR(bar)) return false;
  std::vector<GtkWidget*> items;
  for (GtkWidget* c = gtk_widget_get_first_child(bar); c; c = gtk_widget_get_next_sibling(c)) items.push_back(c);
  auto at = std::find(items.begin(), items.end(), item);
  if (at == items.end()) return false;
  const long n = long(items.size());
  GtkWidget* next = items[size_t(((at - items.begin()) + step + n) % n)];
  GtkWidget* nextMenu = nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(next); c && !nextMenu; c = gtk_widget_get_next_sibling(c))
    if (GTK_IS_POPOVER(c)) nextMenu = c;
  if (!nextMenu || nextMenu == menu) return false;
  gtk_popover_popdown(GTK_POPOVER(menu));
  gtk_popover_popup(GTK_POPOVER(nextMenu));
  gtk_widget_child_focus(nextMenu, GTK_DIR_TAB_FORWARD);
  return true;
}

// Every menu below `bar` not yet watched has its closing checked, and its items' choosing noted
// (a click, or Return or Space on one), before the item itself takes the click or the key.
void watchMenus(GtkWidget* bar, GtkWindow* window) {
  eachNewMenu(bar, "kavro-typing-focus-watch", [window](GtkWidget* menu) {
    g_signal_connect_swapped(menu, "closed", G_CALLBACK(onMenuClosed), window);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect_swapped(click, "released", G_CALLBACK(onItemChosen), window);
    gtk_widget_add_controller(menu, GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* k, guint keyval, guint, GdkModifierType state,
                                    gpointer window) -> gboolean {
                       if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter ||
                           keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space)
                         onItemChosen(GTK_WINDOW(window));
                       if (state & gtk_accelerator_get_default_mod_mask()) return FALSE;
                       GtkWidget* menu = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(k));
                       if (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) return openMenuBeside(menu, -1);
                       if ((keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right) && !focusOpensSubmenu(menu))
                         return openMenuBeside(menu, 1);
                       return FALSE;
                     }),
                     window);
    gtk_widget_add_controller(menu, keys);
  });
}

// Gives the focus back to where typing went if it sits in the menu bar with no menu open. An open
// menu is checked again when it closes: the focus then returns to the menu bar.
gboolean returnTypingFocus(gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  auto* state = static_cast<TypingFocus*>(g_object_get_data(G_OBJECT(window), "kavro-typing-focus"));
  state->check = 0;
  const bool closed = std::exchange(state->menuClosed, false);
  const bool chosen = std::exchange(state->itemChosen, false) && closed;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  GtkWidget* bar = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) : nullptr;
  if (!bar) return G_SOURCE_REMOVE;
  watchMenus(bar, window);
  // A choice in a submenu closes the submenu and then its menu; GTK 4.8 moves the focus on as the
  // chosen item goes and, with the outer menu still open, opens the bar's first menu on the way.
  // A menu open once a choice has closed the menus was opened by nobody: it is closed again, else
  // it takes every key typed next.
  if (chosen)
    closeOpenMenus(bar);
  else if (menuOpenIn(bar))
    return G_SOURCE_REMOVE;
  if (auto* last = static_cast<GtkWidget*>(g_weak_ref_get(&state->last))) {
    if (gtk_widget_get_root(last) == GTK_ROOT(window) && gtk_widget_is_visible(last)) gtk_widget_grab_focus(last);
    g_object_unref(last);
  }
  return G_SOURCE_REMOVE;
}

void onFocusWidget(GtkWindow* window, GParamSpec*, TypingFocus* state) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  if (!focus) return;
  if (!gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR)) {
    g_weak_ref_set(&state->last, focus);
    return;
  }
  checkTypingFocus(window);
}

}  // namespace

void useShortcutLabels(GtkWindow* window) {
  followMenus(GTK_WIDGET(window));
  // The menu bar may be made again when the window is shown (or its application's bar changes).
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { followMenus(w); }), nullptr);
}

void keepTypingOutOfMenuBar(GtkWindow* window) {
  auto* state = new TypingFocus();
  g_weak_ref_init(&state->last, nullptr);
  g_object_set_data_full(G_OBJECT(window), "kavro-typing-focus", state,
                         [](gpointer p) { delete static_cast<TypingFocus*>(p); });
  g_signal_connect(window, "notify::focus-widget", G_CALLBACK(onFocusWidget), state);
  // The bar's menus are there once the window is shown; their submenus are watched as the focus
  // enters them.
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     if (GtkWidget* bar = menuBarOf(GTK_WINDOW(w))) watchMenus(bar, GTK_WINDOW(w));
                   }),
                   nullptr);
}

namespace {

constexpr const char* kMenuValidation = "kavro-menu-validation";

// Every menu below the window not yet followed runs the window's validation as it opens.
void validateMenusBelow(GtkWidget* window) {
  eachNewMenu(window, "kavro-menu-validated", [window](GtkWidget* menu) {
    g_signal_connect(menu, "map", G_CALLBACK(+[](GtkWidget*, gpointer window) {
                       auto* validate =
                           static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(window), kMenuValidation));
                       if (validate && *validate) (*validate)();
                     }),
                     window);
  });
}

void validateMenusAsTheyOpen(GtkWindow* window, std::function<void()> validate) {
  g_object_set_data_full(G_OBJECT(window), kMenuValidation, new std::function<void()>(std::move(validate)),
                         [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  validateMenusBelow(GTK_WIDGET(window));
  // The menu bar may be made again when the window is shown.
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { validateMenusBelow(w); }), nullptr);
}

}  // namespace

void showMenuBarIn(GtkWindow* window) {
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  useShortcutLabels(window);
  keepTypingOutOfMenuBar(window);
}

void showMenuBarIn(window::TerminalWindowController& controller) {
  showMenuBarIn(controller.window());
  validateMenusAsTheyOpen(controller.window(), [c = &controller] { c->validateEditItems(); });
}

}  // namespace kavro
