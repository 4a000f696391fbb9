#include "Kavro/window/window_controller.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Kavro/window/tabs/energy_view.h"
#include "Kavro/window/window_ports.h"
#include "TerminalKit/key_translation.h"
#include "platform/ui/gl_frames.h"

namespace kavro::window {

namespace {

// Every live controller, for the placement notification.
std::vector<TerminalWindowController*>& liveControllers() {
  static std::vector<TerminalWindowController*> controllers;
  return controllers;
}

WindowModifiers windowModifiers(GdkModifierType state) {
  return {bool(state & GDK_SHIFT_MASK), bool(state & GDK_CONTROL_MASK), bool(state & GDK_ALT_MASK),
          bool(state & GDK_SUPER_MASK)};
}

}  // namespace

void postTabPlacementDidChange() {
  g_idle_add_once(
      [](gpointer) {
        // A controller may go while another applies the placement; walk a copy of the list.
        std::vector<TerminalWindowController*> controllers = liveControllers();
        for (TerminalWindowController* c : controllers)
          if (std::find(liveControllers().begin(), liveControllers().end(), c) != liveControllers().end())
            c->applyPlacement();
      },
      nullptr);
}

TerminalWindowController::TerminalWindowController(std::weak_ptr<TerminalTabs> tabs, WindowControllerServices services)
    : tabs_(std::move(tabs)),
      services_(std::move(services)),
      containerWidget_(canvasNew("kavro-tab-container")),
      container_(containerWidget_) {
  gtk_widget_set_size_request(strip_.widget(), -1, -1);
  canvasHooks(connections_, container_).allocate = [this](int w, int h) {
    for (GtkWidget* c = gtk_widget_get_first_child(container_); c; c = gtk_widget_get_next_sibling(c))
      allocateChild(c, 0, 0, w, h);
  };
  content_ = std::make_unique<TerminalWindowContentView>(strip_.widget(), sidebar_.widget(), container_);

  window_ = GTK_WINDOW(g_object_new(GTK_TYPE_APPLICATION_WINDOW, nullptr));
  g_object_ref_sink(window_);
  if (services_.application) gtk_window_set_application(window_, services_.application);
  gtk_window_set_title(window_, "Kavro");
  // The bars draw the title band; the window keeps no title bar of its own.
  GtkWidget* noTitleBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(noTitleBar, FALSE);
  gtk_window_set_titlebar(window_, noTitleBar);
  gtk_window_set_hide_on_close(window_, TRUE);
  gtk_widget_set_size_request(content_->widget(), kMinimumWindowWidth, kMinimumWindowHeight);
  gtk_window_set_child(window_, content_->widget());
  // The content view paints all of its room, the bars' and the panes' included.
  platform::ui::setWindowCoveredByContent(window_);
  restoreFrame();

  auto weak = self_.ref();
  connections_.connect(window_, "close-request", [this](GtkWindow*) -> gboolean {
    saveFrame();
    if (auto tabs = tabs_.lock()) tabs->closeWindow();
    return FALSE;  // hidden, not destroyed
  });
  connections_.connect(window_, "notify::is-active", [this](GtkWindow* w, GParamSpec*) {
    if (gtk_window_is_active(w)) focusSelectedPane();
  });
  connections_.connect(window_, "notify::focus-widget", [this](GtkWindow* w, GParamSpec*) {
    if (auto tabs = tabs_.lock()) tabs->focusDidChange(gtk_window_get_focus(w));
  });
  for (const char* size : {"notify::default-width", "notify::default-height", "notify::maximized"})
    connections_.connect(window_, size, [this](GtkWindow*, GParamSpec*) { saveFrame(); });
  connections_.connect(window_, "notify::maximized", [](GtkWindow* w, GParamSpec*) {
    if (GAction* zoom = g_action_map_lookup_action(G_ACTION_MAP(w), "zoom"))
      g_simple_action_set_state(G_SIMPLE_ACTION(zoom), g_variant_new_boolean(gtk_window_is_maximized(w)));
  });

  // The window's one key controller. Added after the application (whose shortcuts GTK looks at in
  // the same phase), it sees every key first: a key for the focused terminal goes to it once, and
  // the terminal asks this window's bindings (`windowKey`) before it claims the key; any other key
  // is looked at by the bindings alone and goes on to the focused widget.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connections_.connect(keys, "key-pressed",
                       [this](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state) -> gboolean {
                         // The tabs' animations hold their frames back while the user types, for the keys' echoes.
                         noteKeyTyped(GTK_WIDGET(window_));
                         terminalkit::PressedKey key{keyval, keycode, uint32_t(state),
                                                   gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))};
                         if (terminalkit::TerminalSurface* terminal = focusedTerminal()) return terminal->keyPressed(key);
                         return windowKey(key);
                       });
  connections_.connect(keys, "key-released",
                       [this](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state) {
                         terminalkit::PressedKey key{keyval, keycode, uint32_t(state),
                                                   gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))};
                         if (terminalkit::TerminalSurface* terminal = focusedTerminal()) terminal->keyReleased(key);
                       });
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);

  // One GAction per menu action, in the window's own action map ("win.").
  for (int i = 0; i < kWindowActionCount; ++i) {
    auto action = WindowAction(i);
    GSimpleAction* a;
    if (action == WindowAction::zoomTerminalPane)
      a = g_simple_action_new_stateful(actionName(action), nullptr, g_variant_new_boolean(FALSE));
    else if (action == WindowAction::changeTerminalTabPlacement)
      a = g_simple_action_new_stateful(actionName(action), G_VARIANT_TYPE_STRING, g_variant_new_string("left"));
    else
      a = g_simple_action_new(actionName(action), nullptr);
    connections_.connect(a, "activate", [this](GSimpleAction* sa, GVariant* parameter) {
      std::optional<std::string> target;
      if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
        target = g_variant_get_string(parameter, nullptr);
      if (std::optional<WindowAction> act = actionFromName(g_action_get_name(G_ACTION(sa)))) perform(*act, target);
    });
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(a));
    g_object_unref(a);
  }
  installWindowActions();

  strip_.windowButtons = [weak]() -> std::optional<Rect> {
    auto* self = weak.get();
    return self ? self->content_->windowButtonsFrame(self->strip_.widget()) : std::nullopt;
  };
  sidebar_.windowButtons = [weak]() -> std::optional<Rect> {
    auto* self = weak.get();
    return self ? self->content_->windowButtonsFrame(self->sidebar_.widget()) : std::nullopt;
  };
  install(strip_);
  install(sidebar_);
  content_->onSidebarResize = [weak](double width) {
    if (auto* self = weak.get()) self->saveSidebarWidth(width);
  };
  updateButton_.onPress = [weak] {
    auto* self = weak.get();
    if (self && self->services_.updates->ready.get()) self->services_.updates->installReadyUpdate();
  };
  directoriesButton_.menuProvider = [weak]() -> std::optional<PopupMenu> {
    auto* self = weak.get();
    return self ? self->savedDirectoriesMenu() : std::nullopt;
  };
  directoriesButton_.placeFlyer = [weak](GtkWidget* flyer, std::optional<Rect> frame) {
    if (auto* self = weak.get()) self->content_->placeFlyer(flyer, frame);
  };
  ObservedUpdate::start(updateObservation_, [weak] {
    if (auto* self = weak.get()) self->applyUpdateState();
  });
  applyPlacement();
  liveControllers().push_back(this);
  revalidate();
}

TerminalWindowController::~TerminalWindowController() {
  std::erase(liveControllers(), this);
  if (updateObservation_) updateObservation_->cancel();
  self_.endRefs();
  strip_.setLeadingViews({});
  sidebar_.setHeaderViews({});
  for (TabViewAdapter* v : tabViews()) gtk_widget_unparent(v->view().widget());
  // Ended before the window goes, so nothing it emits while it does reaches this controller.
  connections_.clear();
  gtk_window_set_child(window_, nullptr);
  content_.reset();
  gtk_window_destroy(window_);
  g_object_unref(window_);
}

void TerminalWindowController::installWindowActions() {
  // The window's standard commands beside the terminal's: the edit commands of the focused pane
  // and the window's own minimizing, zooming, full screen and closing.
  static const char* const kNames[] = {"copy", "paste", "select-all", "hide", "minimize",
                                       "zoom", "toggle-fullscreen", "close-window"};
  for (const char* name : kNames) {
    // Zooming is maximizing here, and its item is checked while the window is maximized.
    GSimpleAction* a = std::string_view(name) == "zoom"
                           ? g_simple_action_new_stateful(name, nullptr, g_variant_new_boolean(FALSE))
                           : g_simple_action_new(name, nullptr);
    connections_.connect(a, "activate",
                         [this](GSimpleAction* sa, GVariant*) { performWindowCommand(g_action_get_name(G_ACTION(sa))); });
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(a));
    g_object_unref(a);
  }
}

void TerminalWindowController::validateEditItems() {
  using Edit = TerminalSession::EditCommand;
  PaneViewPort* pane = focusedPane();
  for (auto [name, command] : {std::pair{"copy", Edit::copy}, std::pair{"paste", Edit::paste},
                               std::pair{"select-all", Edit::selectAll}}) {
    GAction* a = g_action_map_lookup_action(G_ACTION_MAP(window_), name);
    if (a) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), pane && pane->session().canPerform(command));
  }
}

void TerminalWindowController::performWindowCommand(const std::string& name) {
  using Edit = TerminalSession::EditCommand;
  if (name == "copy" || name == "paste" || name == "select-all") {
    if (PaneViewPort* pane = focusedPane())
      pane->session().perform(name == "copy" ? Edit::copy : name == "paste" ? Edit::paste : Edit::selectAll);
  } else if (name == "hide" || name == "minimize") {
    gtk_window_minimize(window_);
  } else if (name == "zoom") {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  } else if (name == "toggle-fullscreen") {
    if (gtk_window_is_fullscreen(window_))
      gtk_window_unfullscreen(window_);
    else
      gtk_window_fullscreen(window_);
  } else if (name == "close-window") {
    gtk_window_close(window_);
  }
}

void TerminalWindowController::install(TabBarCallbacks& bar) {
  std::weak_ptr<TerminalTabs> tabs = tabs_;
  auto weak = self_.ref();
  bar.onSelect = [tabs](const Uuid& id) {
    if (auto t = tabs.lock()) t->selectTab(id);
  };
  bar.onRename = [weak](const Uuid& id) {
    if (auto* self = weak.get()) self->beginRenaming(id);
  };
  bar.onRenameCommitted = [tabs](const Uuid& id, const std::string& title) {
    if (auto t = tabs.lock()) t->renameTab(id, title);
  };
  bar.onClose = [tabs](const Uuid& id) {
    if (auto t = tabs.lock()) t->closeTabs({id});
  };
  bar.onTogglePin = [tabs](const Uuid& id) {
    if (auto t = tabs.lock()) t->togglePin(id);
  };
  bar.onMove = [tabs](const Uuid& id, int index) {
    if (auto t = tabs.lock()) t->moveTab(id, index);
  };
  bar.menuForTab = [weak](const Uuid& id) -> GMenuModel* {
    auto* self = weak.get();
    return self ? self->tabMenu(id) : nullptr;
  };
  bar.menuForEmptySpace = [weak]() -> GMenuModel* {
    auto* self = weak.get();
    return self ? self->emptySpaceMenu() : nullptr;
  };
}

void TerminalWindowController::beep() {
  if (services_.beep)
    services_.beep();
  else if (GdkDisplay* d = gdk_display_get_default())
    gdk_display_beep(d);
}

void TerminalWindowController::present() {
  gtk_window_unminimize(window_);
  gtk_window_present(window_);
}

void TerminalWindowController::closeWindow() {
  saveFrame();
  gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

void TerminalWindowController::applyPlacement() {
  strip_.cancelRenaming();
  sidebar_.cancelRenaming();
  TerminalTabPlacement placement = currentPlacement(*services_.defaults);
  content_->setPlacement(placement);
  giveItemsToShownBar();
  content_->setSidebarWidth(sidebarWidthFromStored(services_.defaults->doubleValue(kSidebarWidthKey)));
  std::vector<GtkWidget*> buttons = {directoriesButton_.widget(), updateButton_.widget()};
  if (placement == TerminalTabPlacement::left) {
    strip_.setLeadingViews({});
    sidebar_.setHeaderViews(buttons);
  } else {
    sidebar_.setHeaderViews({});
    strip_.setLeadingViews(buttons);
  }
  for (TabViewAdapter* v : tabViews()) insetTabView(*v);
  revalidate();
}

std::vector<TabViewAdapter*> TerminalWindowController::tabViews() const {
  std::vector<TabViewAdapter*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(container_); c; c = gtk_widget_get_next_sibling(c))
    if (auto it = views_.find(c); it != views_.end()) out.push_back(it->second);
  return out;
}

void TerminalWindowController::insetTabView(TabViewAdapter& view) const {
  if (content_->placement() == TerminalTabPlacement::left)
    view.view().setInsets(8, 0);
  else
    view.view().setInsets(0, 8);
}

void TerminalWindowController::saveSidebarWidth(double width) {
  double stored = sidebarWidthToStore(width);
  services_.defaults->setDouble(kSidebarWidthKey, stored);
  content_->setSidebarWidth(stored);
}

void TerminalWindowController::addTabView(TabViewPort& port) {
  auto* view = dynamic_cast<TabViewAdapter*>(&port);
  if (!view) return;
  GtkWidget* w = view->view().widget();
  gtk_widget_set_visible(w, FALSE);
  insetTabView(*view);
  gtk_widget_set_parent(w, container_);
  std::map<GtkWidget*, TabViewAdapter*> live;
  for (TabViewAdapter* v : tabViews()) live[v->view().widget()] = v;
  live[w] = view;
  views_ = std::move(live);
  gtk_widget_queue_allocate(container_);
}

void TerminalWindowController::removeTabView(TabViewPort& port) {
  auto* view = dynamic_cast<TabViewAdapter*>(&port);
  if (!view) return;
  view->detach();
  views_.erase(view->view().widget());
  if (selected_ == &port) selected_ = nullptr;
}

void TerminalWindowController::showTabView(TabViewPort* port) {
  if (selected_ != port) {
    if (auto* shown = dynamic_cast<TabViewAdapter*>(selected_)) gtk_widget_set_visible(shown->view().widget(), FALSE);
    selected_ = port;
    if (auto* next = dynamic_cast<TabViewAdapter*>(port)) gtk_widget_set_visible(next->view().widget(), TRUE);
  }
  if (selected_)
    if (PaneViewPort* pane = selected_->focusedPaneView()) pane->focusContent();
  revalidate();
}

void TerminalWindowController::displayItems(const std::vector<TerminalTabItem>& items,
                                            const std::optional<Uuid>& selected) {
  revalidate();
  if (items == displayedItems_ && selected == displayedSelection_) return;
  displayedItems_ = items;
  displayedSelection_ = selected;
  stripBehind_ = sidebarBehind_ = true;
  giveItemsToShownBar();
  std::optional<std::string> title = titleForSelection(items, selected);
  if (title && *title != (gtk_window_get_title(window_) ? gtk_window_get_title(window_) : ""))
    gtk_window_set_title(window_, title->c_str());
}

// Only the bar the placement shows is given the tabs: making the other's pills or rows would cost
// the first window's start its time for a bar nobody sees. The other catches up once it is shown.
void TerminalWindowController::giveItemsToShownBar() {
  if (content_->placement() == TerminalTabPlacement::left) {
    if (std::exchange(sidebarBehind_, false)) sidebar_.setItems(displayedItems_, displayedSelection_);
  } else if (std::exchange(stripBehind_, false)) {
    strip_.setItems(displayedItems_, displayedSelection_);
  }
}

void TerminalWindowController::applyUpdateState() {
  Updates& u = *services_.updates;
  updateButton_.applyState(updateButtonState(u.ready.get(), u.download.get()));
}

void TerminalWindowController::focusSelectedPane() {
  if (!selected_) return;
  if (PaneViewPort* pane = selected_->focusedPaneView()) pane->focusContent();
}

PaneViewPort* TerminalWindowController::focusedPane() const {
  return selected_ && !tabs_.expired() ? selected_->focusedPaneView() : nullptr;
}

bool TerminalWindowController::focusInPane(PaneViewPort* pane) const {
  GtkWidget* focus = gtk_window_get_focus(window_);
  return pane && focus && pane->containsResponder(focus);
}

terminalkit::TerminalSurface* TerminalWindowController::focusedTerminal() const {
  PaneViewPort* pane = focusedPane();
  terminalkit::TerminalSurface* terminal = focusInPane(pane) ? pane->session().surface() : nullptr;
  GtkWidget* focus = gtk_window_get_focus(window_);
  GtkWidget* view = terminal ? terminal->view() : nullptr;
  return view && focus && (focus == view || gtk_widget_is_ancestor(focus, view)) ? terminal : nullptr;
}

void TerminalWindowController::paneMade(PaneViewPort& pane) {
  pane.session().setKeyBindings(keyBindings_.ref());
  // The helper's answer may come while the Edit menu is open.
  pane.session().onSelectionPresenceChanged = [weak = self_.ref()] {
    if (auto* self = weak.get()) self->validateEditItems();
  };
}

bool TerminalWindowController::windowKey(const terminalkit::PressedKey& key) {
  const auto state = GdkModifierType(key.state);
  // Keycodes here are the X keyboard's, eight above the Linux input codes.
  uint32_t evdev = key.keycode >= 8 ? key.keycode - 8 : 0;
  PaneViewPort* pane = focusedPane();
  bool inPane = focusInPane(pane);
  std::optional<std::string> characters;
  if (key.event)
    characters = terminalkit::unmodifiedText(gdk_event_get_display(key.event), key.keycode,
                                             gdk_key_event_get_layout(key.event));
  WindowKeyRoute route = routeWindowKey(evdev, windowModifiers(state), characters, inPane);
  auto tabs = tabs_.lock();
  switch (route.kind) {
    case WindowKeyRoute::Kind::passOn: return inPane && reconnectsOnReturn(pane->session(), key.keyval, state);
    case WindowKeyRoute::Kind::tabNumber:
      if (tabs) tabs->selectTabNumber(route.number);
      return true;
    case WindowKeyRoute::Kind::neighbor:
      if (tabs) tabs->selectNeighborTab(route.number);
      return true;
    case WindowKeyRoute::Kind::edit: pane->session().perform(route.command); return true;
  }
  return false;
}

void TerminalWindowController::saveFrame() {
  // Only a window on screen has a frame of the user's. Once hidden (closed), the window manager
  // forgets that it was maximized and where it stood, and the size and place saved stay those it
  // had when last shown.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  int w = 0, h = 0;
  // The window's own size: GTK keeps it apart from the size a maximized window is given.
  gtk_window_get_default_size(window_, &w, &h);
  if (w <= 0 || h <= 0) return;
  WindowFrame frame{std::nullopt, w, h, bool(gtk_window_is_maximized(window_))};
  if (frame.maximized || gtk_window_is_fullscreen(window_)) {
    // Where the window was before it filled the screen, which is where it goes back to.
    if (std::optional<WindowFrame> stored = parseWindowFrame(services_.defaults->stringValue(kFrameKey).value_or("")))
      frame.origin = stored->origin;
  } else if (std::optional<Rect> onScreen = windowFrameOnScreen(window_)) {
    // Where the window system tells the window's place, it is kept too.
    frame.origin = std::pair<int, int>(int(onScreen->x), int(onScreen->y));
  }
  services_.defaults->setString(kFrameKey, windowFrameText(frame));
}

namespace {

// The monitors' areas, in the window system's coordinates.
std::vector<Rect> screenAreas(GtkWidget* widget) {
  std::vector<Rect> areas;
  GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(widget));
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    areas.push_back(Rect{double(r.x), double(r.y), double(r.width), double(r.height)});
    g_object_unref(monitor);
  }
  return areas;
}

}  // namespace

void TerminalWindowController::restoreFrame() {
  std::optional<WindowFrame> frame = parseWindowFrame(services_.defaults->stringValue(kFrameKey).value_or(""));
  gtk_window_set_default_size(window_, frame ? frame->width : int(kWidth), frame ? frame->height : int(kHeight));
  if (!frame || (!frame->origin && !frame->maximized)) return;
  // Only the first showing goes to the saved place: onto a monitor there is now (the one it was on
  // may be gone), then maximized when it was, so that unmaximizing brings it back to that place.
  connections_.connect(window_, "map", [this, frame, done = std::make_shared<bool>(false)](GtkWindow* w) {
    if (std::exchange(*done, true)) return;
    if (frame->origin) {
      Rect saved{double(frame->origin->first), double(frame->origin->second), double(frame->width),
                 double(frame->height)};
      Rect placed = placedOnScreens(saved, screenAreas(GTK_WIDGET(w)));
      if (placed.width != saved.width || placed.height != saved.height)
        gtk_window_set_default_size(w, int(placed.width), int(placed.height));
      moveWindowOnScreen(w, {placed.x, placed.y});
      // The place it was given is the one a maximized window goes back to.
      WindowFrame now{std::pair<int, int>(int(placed.x), int(placed.y)), int(placed.width), int(placed.height),
                      frame->maximized};
      services_.defaults->setString(kFrameKey, windowFrameText(now));
    }
    if (frame->maximized) gtk_window_maximize(w);
  });
}

}  // namespace kavro::window
