// The window controller's menu actions and their validation, the tab and empty-space menus, the
// saved-directories menu with its rows, and what choosing a saved directory or saving one does.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Kavro/window/pane_view.h"
#include "Kavro/window/symbol_pictures.h"
#include "Kavro/window/window_controller.h"
#include "Kavro/window/window_ports.h"
#include "Kavro/window_rules/tab_symbols.h"

namespace kavro::window {

namespace {

using Handler = std::function<void()>;

// A menu built with its own action group: every item runs a closure ("<prefix>.<n>"). Menus
// that can be open one after the other take different prefixes: a group left on the window by a
// tab's menu would otherwise lend its actions' state to another menu's items of the same names.
struct ClosureMenu {
  explicit ClosureMenu(std::string prefix = "menu") : prefix(std::move(prefix)) {}
  std::string prefix;
  GMenu* menu = g_menu_new();
  GSimpleActionGroup* group = g_simple_action_group_new();
  int next = 0;

  GMenuItem* item(const std::string& title, bool enabled, Handler handler) {
    std::string name = std::to_string(next++);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, enabled);
    auto* stored = new Handler(std::move(handler));
    g_signal_connect_data(action, "activate",
                          callback([](GSimpleAction*, GVariant*, gpointer h) { (*static_cast<Handler*>(h))(); }),
                          stored, [](gpointer h, GClosure*) { delete static_cast<Handler*>(h); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
    // Titles are plain text: an underscore is no mnemonic.
    GMenuItem* it = g_menu_item_new(nullptr, (prefix + "." + name).c_str());
    g_menu_item_set_attribute(it, "label", "s", title.c_str());
    g_menu_item_set_attribute(it, "use-markup", "b", FALSE);
    return it;
  }
};

void appendItem(GMenu* section, GMenuItem* item) {
  g_menu_append_item(section, item);
  g_object_unref(item);
}

void appendSection(GMenu* menu, GMenu* section) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

bool isSearchableDirectory(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) && ::access(path.c_str(), X_OK) == 0;
}

WindowModifiers heldModifiers() {
  WindowModifiers m;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  if (!keyboard) return m;
  GdkModifierType state = gdk_device_get_modifier_state(keyboard);
  // A click's Command is Control on Linux, Super where the desktop lets it through.
  return {bool(state & GDK_SHIFT_MASK), bool(state & GDK_CONTROL_MASK), bool(state & GDK_ALT_MASK),
          bool(state & (GDK_CONTROL_MASK | GDK_SUPER_MASK))};
}

// One row of the saved-directories menu: the folder and the path, which opens the directory, and
// a cross, seen only while the pointer is over the row, which removes it.
struct DirectoryRow {
  std::function<void(WindowModifiers)> onNavigate;
  Handler onRemove;
  GtkWidget* remove = nullptr;
};

double measuredTitleWidth(GtkWidget* label) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
  int w = 0;
  pango_layout_get_pixel_size(layout, &w, nullptr);
  g_object_unref(layout);
  return w;
}

GtkWidget* directoryRow(const std::string& title, bool canNavigate, const std::string& tooltip,
                        std::function<void(WindowModifiers)> onNavigate, Handler onRemove) {
  auto* row = new DirectoryRow{std::move(onNavigate), std::move(onRemove)};
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  g_object_set_data_full(G_OBJECT(box), "kavro-row", row, [](gpointer r) { delete static_cast<DirectoryRow*>(r); });
  gtk_widget_set_tooltip_text(box, tooltip.c_str());
  gtk_widget_set_margin_start(box, 8);
  gtk_widget_set_margin_end(box, 4);

  GtkWidget* navigate = gtk_button_new();
  gtk_button_set_has_frame(GTK_BUTTON(navigate), FALSE);
  gtk_widget_set_hexpand(navigate, TRUE);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* folder = gtk_image_new();
  setSymbolPicture(GTK_IMAGE(folder), symbolIconName("folder"), 13);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  setLabelFont(label, 13);
  gtk_box_append(GTK_BOX(content), folder);
  gtk_box_append(GTK_BOX(content), label);
  gtk_button_set_child(GTK_BUTTON(navigate), content);
  gtk_widget_set_sensitive(navigate, canNavigate);
  gtk_widget_set_tooltip_text(navigate, tooltip.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(navigate), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
  g_signal_connect(navigate, "clicked", callback([](GtkButton* b, gpointer r) {
                     WindowModifiers held = heldModifiers();
                     if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(b), GTK_TYPE_POPOVER))
                       gtk_popover_popdown(GTK_POPOVER(popover));
                     static_cast<DirectoryRow*>(r)->onNavigate(held);
                   }),
                   row);

  GtkWidget* remove = gtk_button_new();
  GtkWidget* removeImage = gtk_image_new();
  // A button's icon is 16 pixels.
  setSymbolPicture(GTK_IMAGE(removeImage), symbolIconName("xmark"), 16);
  gtk_button_set_child(GTK_BUTTON(remove), removeImage);
  gtk_button_set_has_frame(GTK_BUTTON(remove), FALSE);
  std::string removeText = "Remove " + title + " from saved directories";
  gtk_widget_set_tooltip_text(remove, removeText.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(remove), GTK_ACCESSIBLE_PROPERTY_LABEL, removeText.c_str(), -1);
  gtk_widget_set_opacity(remove, 0);
  gtk_widget_set_size_request(remove, 28, 28);
  row->remove = remove;
  g_signal_connect(remove, "clicked", callback([](GtkButton* b, gpointer r) {
                     if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(b), GTK_TYPE_POPOVER))
                       gtk_popover_popdown(GTK_POPOVER(popover));
                     static_cast<DirectoryRow*>(r)->onRemove();
                   }),
                   row);
  gtk_box_append(GTK_BOX(box), navigate);
  gtk_box_append(GTK_BOX(box), remove);

  // The cross shows only while the pointer is over the row.
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "enter", callback([](GtkEventControllerMotion*, double, double, gpointer r) {
                     gtk_widget_set_opacity(static_cast<DirectoryRow*>(r)->remove, 1);
                   }),
                   row);
  g_signal_connect(motion, "leave", callback([](GtkEventControllerMotion*, gpointer r) {
                     gtk_widget_set_opacity(static_cast<DirectoryRow*>(r)->remove, 0);
                   }),
                   row);
  gtk_widget_add_controller(box, motion);

  double width = std::clamp(std::ceil(measuredTitleWidth(label)) + 78, 220.0, 420.0);
  gtk_widget_set_size_request(box, int(width), 32);
  return box;
}

// The two hint lines under the saved directories, below a separator. They are one widget in the
// rows' own section: a section of their own would get its separator from the menu only after the
// menu has taken its size, which at a scale of 2 leaves the second line cut off at the bottom.
GtkWidget* directoryHints() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_margin_top(separator, 6);
  gtk_widget_set_margin_bottom(separator, 6);
  gtk_box_append(GTK_BOX(box), separator);
  for (const char* hint : kSavedDirectoriesHints) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), hint);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Shown whole: the menu is as wide as its widest line, never shortened.
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_widget_add_css_class(label, "dim-label");
    gtk_widget_set_margin_start(label, 12);
    gtk_widget_set_margin_end(label, 12);
    gtk_widget_set_margin_top(label, 4);
    gtk_widget_set_margin_bottom(label, 4);
    gtk_box_append(GTK_BOX(box), label);
  }
  return box;
}

}  // namespace

bool retitleMenuItems(GMenuModel* menu, const char* action, const std::string& label) {
  bool found = false;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU})
      if (GMenuModel* inner = g_menu_model_get_item_link(menu, i, link)) {
        found = retitleMenuItems(inner, action, label) || found;
        g_object_unref(inner);
      }
    gchar* name = nullptr;
    if (!g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_ACTION, "s", &name)) continue;
    bool match = std::string(name) == action;
    g_free(name);
    gchar* current = nullptr;
    bool same = g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &current) && label == current;
    g_free(current);
    if (!match || !G_IS_MENU(menu)) continue;
    found = true;
    if (same) continue;
    // A GMenu's items are replaced, not changed in place.
    GMenuItem* item = g_menu_item_new_from_model(menu, i);
    g_menu_item_set_label(item, label.c_str());
    g_menu_remove(G_MENU(menu), i);
    g_menu_insert_item(G_MENU(menu), i, item);
    g_object_unref(item);
  }
  return found;
}

MenuValidation TerminalWindowController::validate(WindowAction action, const std::optional<std::string>& target) const {
  auto tabs = tabs_.lock();
  MenuContext context;
  context.list = tabs ? &tabs->list : nullptr;
  context.hasFocusedPane = focusedPane() != nullptr;
  context.placement = currentPlacement(*services_.defaults);
  return validateMenuItem(action, target, context);
}

void TerminalWindowController::revalidate() {
  for (int i = 0; i < kWindowActionCount; ++i) {
    auto action = WindowAction(i);
    GAction* a = g_action_map_lookup_action(G_ACTION_MAP(window_), actionName(action));
    MenuValidation v = validate(action);
    if (action == WindowAction::changeTerminalTabPlacement) {
      // Each placement item is checked when its target is the action's state.
      g_simple_action_set_state(G_SIMPLE_ACTION(a),
                                g_variant_new_string(rawValue(currentPlacement(*services_.defaults))));
      v.enabled = !tabs_.expired();
    } else if (v.checked) {
      g_simple_action_set_state(G_SIMPLE_ACTION(a), g_variant_new_boolean(*v.checked));
    }
    g_simple_action_set_enabled(G_SIMPLE_ACTION(a), v.enabled);
    if (action == WindowAction::closeTerminalTab && v.title) onCloseItemTitle(*v.title);
  }
}

void TerminalWindowController::perform(WindowAction action, const std::optional<std::string>& target) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  switch (action) {
    case WindowAction::newTerminalTab: tabs->openTab(TerminalCommand::localShell(), std::nullopt); break;
    case WindowAction::splitTerminalRight: splitSelectedTab(tabs::Direction::right); break;
    case WindowAction::splitTerminalDown: splitSelectedTab(tabs::Direction::down); break;
    case WindowAction::closeTerminalTab: tabs->closeFocusedPane(); break;
    case WindowAction::zoomTerminalPane: tabs->toggleZoom(); break;
    case WindowAction::selectPreviousTerminalPane: tabs->selectAdjacentPane(-1); break;
    case WindowAction::selectNextTerminalPane: tabs->selectAdjacentPane(1); break;
    case WindowAction::selectTerminalPaneAbove: tabs->selectPaneToward(tabs::Direction4::up); break;
    case WindowAction::selectTerminalPaneBelow: tabs->selectPaneToward(tabs::Direction4::down); break;
    case WindowAction::selectTerminalPaneLeft: tabs->selectPaneToward(tabs::Direction4::left); break;
    case WindowAction::selectTerminalPaneRight: tabs->selectPaneToward(tabs::Direction4::right); break;
    case WindowAction::changeTerminalTabPlacement: changeTabPlacement(target); break;
    case WindowAction::clearTerminal: clearFocusedTerminal(); break;
    case WindowAction::makeTerminalTextBigger: changeFontSize(TerminalSession::EditCommand::bigger); break;
    case WindowAction::makeTerminalTextSmaller: changeFontSize(TerminalSession::EditCommand::smaller); break;
    case WindowAction::makeTerminalTextActualSize: changeFontSize(TerminalSession::EditCommand::actualSize); break;
    case WindowAction::selectPreviousTab: tabs->selectNeighborTab(-1); break;
    case WindowAction::selectNextTab: tabs->selectNeighborTab(1); break;
  }
  revalidate();
}

void TerminalWindowController::splitSelectedTab(tabs::Direction direction) {
  auto tabs = tabs_.lock();
  if (!tabs || !tabs->list.selectedID || !tabs->list.tabWithID(*tabs->list.selectedID)) return;
  tabs->splitPane(*tabs->list.selectedID, direction, std::nullopt, std::nullopt);
}

void TerminalWindowController::changeTabPlacement(const std::optional<std::string>& target) {
  std::optional<TerminalTabPlacement> placement = target ? placementFromRaw(*target) : std::nullopt;
  if (!placement) return;
  if (setPlacement(*services_.defaults, *placement)) postTabPlacementDidChange();
}

void TerminalWindowController::clearFocusedTerminal() {
  PaneViewPort* pane = focusedPane();
  if (!pane || !pane->session().surface()) return;
  // Through the helper when the pane has one (a beep when that fails), else the surface's screen.
  pane->session().perform(TerminalSession::EditCommand::clear);
}

void TerminalWindowController::changeFontSize(TerminalSession::EditCommand command) {
  PaneViewPort* pane = focusedPane();
  if (!pane || !pane->session().surface()) return;
  // The session stores the new size for the panes that open later.
  pane->session().perform(command);
}

GMenuItem* TerminalWindowController::placementMenuItem() {
  GMenu* choices = g_menu_new();
  GMenuItem* top = g_menu_item_new("Top", nullptr);
  g_menu_item_set_action_and_target_value(top, "win.changeTerminalTabPlacement", g_variant_new_string("top"));
  appendItem(choices, top);
  GMenuItem* left = g_menu_item_new("Left", nullptr);
  g_menu_item_set_action_and_target_value(left, "win.changeTerminalTabPlacement", g_variant_new_string("left"));
  appendItem(choices, left);
  GMenuItem* item = g_menu_item_new_submenu("Tab Placement", G_MENU_MODEL(choices));
  g_object_unref(choices);
  return item;
}

GMenuModel* TerminalWindowController::emptySpaceMenu() {
  if (tabs_.expired()) return nullptr;
  revalidate();
  GMenu* menu = g_menu_new();
  appendItem(menu, placementMenuItem());
  return G_MENU_MODEL(menu);
}

GMenuModel* TerminalWindowController::tabMenu(const Uuid& tabID) {
  auto tabs = tabs_.lock();
  if (!tabs) return nullptr;
  std::weak_ptr<TerminalTabs> weakTabs = tabs;
  auto weak = self_.ref();
  bool hasDirectory = tabs->workingDirectoryOfTab(tabID).has_value();
  ClosureMenu m;
  GMenu* section = g_menu_new();
  for (const TabMenuItem& item : tabMenuItems(tabs->list, tabID, hasDirectory)) {
    using C = TabMenuItem::Command;
    if (item.command == C::none) {
      appendSection(m.menu, section);
      section = g_menu_new();
      continue;
    }
    Handler run;
    switch (item.command) {
      case C::none: break;
      case C::newTab: run = [weakTabs, tabID] { if (auto t = weakTabs.lock()) t->openTabLike(tabID); }; break;
      case C::rename:
        // The menu runs its item before it has finished closing, and its closing gives the focus
        // back to where it was, which would end the rename at once: the field opens after that.
        run = [weak, tabID] {
          if (auto* self = weak.get()) self->connections_.idle([self, tabID] { self->beginRenaming(tabID); });
        };
        break;
      case C::togglePin: run = [weakTabs, tabID] { if (auto t = weakTabs.lock()) t->togglePin(tabID); }; break;
      case C::splitRight:
        run = [weakTabs, tabID] {
          if (auto t = weakTabs.lock()) t->splitPane(tabID, tabs::Direction::right, std::nullopt, std::nullopt);
        };
        break;
      case C::splitDown:
        run = [weakTabs, tabID] {
          if (auto t = weakTabs.lock()) t->splitPane(tabID, tabs::Direction::down, std::nullopt, std::nullopt);
        };
        break;
      case C::saveDirectory:
        run = [weak, tabID] {
          if (auto* self = weak.get()) self->saveWorkingDirectory(tabID);
        };
        break;
      case C::close: run = [weakTabs, tabID] { if (auto t = weakTabs.lock()) t->closeTabs({tabID}); }; break;
      case C::closeOthers: run = [weakTabs, tabID] { if (auto t = weakTabs.lock()) t->closeOtherTabs(tabID); }; break;
    }
    appendItem(section, m.item(item.title, item.enabled, std::move(run)));
  }
  appendSection(m.menu, section);
  // Only one context menu is open at a time: the newest one's actions replace the last one's.
  // They stay on the window after it closes, so they hold the tabs weakly: the tabs own the
  // window, and a strong hold would keep both alive for good.
  gtk_widget_insert_action_group(GTK_WIDGET(window_), "menu", G_ACTION_GROUP(m.group));
  g_object_unref(m.group);
  return G_MENU_MODEL(m.menu);
}

std::optional<PopupMenu> TerminalWindowController::savedDirectoriesMenu() {
  ClosureMenu m(kSavedDirectoriesActions);
  PopupMenu popup;
  auto tabs = tabs_.lock();
  const std::vector<std::string>& paths = services_.savedDirectories->paths.get();
  if (!tabs || paths.empty()) {
    GMenu* section = g_menu_new();
    appendItem(section, m.item("No Saved Directories", false, [] {}));
    appendItem(section, m.item("Right-click a tab to save its working directory", false, [] {}));
    appendSection(m.menu, section);
  } else {
    auto weak = self_.ref();
    SavedDirectories* saved = services_.savedDirectories;
    const char* home = g_get_home_dir();
    GMenu* rows = g_menu_new();
    for (const std::string& path : paths) {
      bool canNavigate = lastFoundNavigable(path);
      lookAgain(path);
      std::string title = SavedDirectories::abbreviated(path, home ? home : "");
      std::string tooltip = canNavigate ? path : "This directory is unavailable: " + path;
      auto open = [weak, path](WindowModifiers mods) {
        if (auto* self = weak.get()) self->openSavedDirectory(path, mods);
      };
      std::string id = "row" + std::to_string(popup.rows.size());
      GMenuItem* item = m.item(title, true, [open] { open(heldModifiers()); });
      g_menu_item_set_attribute(item, "custom", "s", id.c_str());
      appendItem(rows, item);
      std::weak_ptr<TerminalTabs> weakTabs = tabs;
      popup.rows.push_back({id, directoryRow(title, canNavigate, tooltip, open, [weakTabs, saved, path] {
                              if (!weakTabs.expired()) saved->remove(path);
                            })});
    }
    GMenuItem* hints = g_menu_item_new(nullptr, nullptr);
    g_menu_item_set_attribute(hints, "custom", "s", kSavedDirectoriesHintsID);
    appendItem(rows, hints);
    popup.rows.push_back({kSavedDirectoriesHintsID, directoryHints()});
    appendSection(m.menu, rows);
  }
  popup.model = G_MENU_MODEL(m.menu);
  popup.actions = G_ACTION_GROUP(m.group);
  return popup;
}

bool TerminalWindowController::lastFoundNavigable(const std::string& path) const {
  auto it = navigable_.find(path);
  return it == navigable_.end() || it->second;
}

void TerminalWindowController::lookAgain(const std::string& path) {
  // One look at a time: a mount that hangs holds one thread, not one per menu shown.
  if (!lookingAt_.insert(path).second) return;
  auto found = std::make_shared<bool>(false);
  services_.inBackground([found, path] { *found = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); },
                         [weak = self_.ref(), found, path] {
                           if (auto* self = weak.get()) {
                             self->lookingAt_.erase(path);
                             self->navigable_[path] = *found;
                           }
                         });
}

void TerminalWindowController::openSavedDirectory(const std::string& path, WindowModifiers modifiers) {
  if (tabs_.expired()) {
    beep();
    return;
  }
  // The modifiers are the click's, taken along.
  auto searchable = std::make_shared<bool>(false);
  services_.inBackground([searchable, path] { *searchable = isSearchableDirectory(path); },
                         [weak = self_.ref(), searchable, path, modifiers] {
                           if (auto* self = weak.get()) self->openCheckedDirectory(path, modifiers, *searchable);
                         });
}

void TerminalWindowController::openCheckedDirectory(const std::string& path, WindowModifiers modifiers,
                                                    bool searchable) {
  auto tabs = tabs_.lock();
  if (!tabs || !searchable) {
    beep();
    return;
  }
  if (modifiers.command) {
    tabs->openTab(TerminalCommand::localShell(), path);
    return;
  }
  if (modifiers.option) {
    PaneViewPort* pane = focusedPane();
    // The path reaches the shell only as one quoted word, through the session.
    if (!pane) {
      beep();
    } else {
      // The helper's answer comes later, when this controller may be gone: the beep is taken along.
      pane->session().changeDirectory(path, [beep = services_.beep](bool typed) {
        if (typed) return;
        if (beep)
          beep();
        else if (GdkDisplay* display = gdk_display_get_default())
          gdk_display_beep(display);
      });
    }
    focusSelectedPane();
    return;
  }
  if (!tabs->list.selectedID || !tabs->list.tabWithID(*tabs->list.selectedID)) return;
  tabs->splitPane(*tabs->list.selectedID, modifiers.shift ? tabs::Direction::down : tabs::Direction::right,
                  TerminalCommand::localShell(), path);
}

void TerminalWindowController::saveWorkingDirectory(const Uuid& tabID) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  std::optional<std::string> directory = tabs->workingDirectoryOfTab(tabID);
  if (!directory) return;
  std::optional<std::string> form = SavedDirectories::standardForm(*directory);
  if (!form) {
    beep();
    return;
  }
  // A directory saved twice still flies, with no look at the disk.
  const std::vector<std::string>& paths = services_.savedDirectories->paths.get();
  if (std::find(paths.begin(), paths.end(), *form) != paths.end()) {
    flyFolderFromTab(tabID);
    return;
  }
  auto found = std::make_shared<bool>(false);
  services_.inBackground([found, path = *form] { *found = SavedDirectories::isDirectory(path); },
                         [weak = self_.ref(), found, path = *form, tabID] {
                           if (auto* self = weak.get()) self->saveCheckedDirectory(tabID, path, *found);
                         });
}

void TerminalWindowController::saveCheckedDirectory(const Uuid& tabID, const std::string& path, bool isDirectory) {
  SavedDirectories& saved = *services_.savedDirectories;
  const std::vector<std::string>& paths = saved.paths.get();
  const bool already = std::find(paths.begin(), paths.end(), path) != paths.end();
  // One that is no directory, or cannot be saved, beeps.
  if (!already && !(isDirectory && saved.add(path))) {
    beep();
    return;
  }
  navigable_[path] = true;
  flyFolderFromTab(tabID);
}

void TerminalWindowController::flyFolderFromTab(const Uuid& tabID) {
  bool left = currentPlacement(*services_.defaults) == TerminalTabPlacement::left;
  std::optional<Rect> frame = left ? sidebar_.frameOfTab(tabID) : strip_.frameOfTab(tabID);
  if (!frame || frame->width <= 0 || frame->height <= 0) return;
  GtkWidget* bar = left ? sidebar_.widget() : strip_.widget();
  Point centre{frame->midX(), frame->midY()};
  // The bar is the controller's own: the flight ends with the controller, and so does the bar.
  connections_.idle([this, bar, centre] { directoriesButton_.flyFolder(bar, centre); });
}

void TerminalWindowController::beginRenaming(const Uuid& tabID) {
  auto tabs = tabs_.lock();
  if (!tabs || !tabs->titleOfTab(tabID)) return;
  tabs->selectTab(tabID);
  if (currentPlacement(*services_.defaults) == TerminalTabPlacement::left)
    sidebar_.beginRenaming(tabID);
  else
    strip_.beginRenaming(tabID);
}

}  // namespace kavro::window
