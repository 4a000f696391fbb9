/*
 * Draws one tab: its panes with their cards, the dividers' pointer handling, a zoom badge, and two
 * overlays for session state and pane moves. Pointer events set `paneDrag_` or `drag_`; a release
 * turns them into `onMove` or `onResize`, and the model answers through `updateTab`. Each question
 * about positions goes through `geometry()`, built afresh from the tab, bounds and insets, and
 * through `placements_`, which `layout` refreshes. Session changes reach the overlays through
 * `updateOverlays`. `cancelPaneDrag` is the common end of a pane drag, whatever ends it, and may
 * be called when there is none.
 */
#include "Kavro/window/tab_view.h"

#include <algorithm>
#include <cmath>

#include "Kavro/window/symbol_pictures.h"
#include "Kavro/window/tabs/session_icon_view.h"
#include "Kavro/window_rules/tab_symbols.h"

namespace kavro::window {

namespace {

// Half open: the left and top edges belong to the rectangle, the right and bottom ones do not.
// With x 0 and width 100, x = 100 is outside, so a point on the edge two touching panes share
// falls in one of them only.
bool contains(const Rect& r, Point p) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

GdkRGBA white(double alpha) { return GdkRGBA{1, 1, 1, float(alpha)}; }

// Whether the window holding the widget can show animations: mapped, active, not minimized, and
// the toolkit's animations are on.
bool canAnimate(GtkWidget* widget) {
  // The cheap answers come first, and a widget outside a window counts as unable to animate, so no
  // frame clock runs for something nobody can see.
  if (!gtk_widget_get_mapped(widget)) return false;
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean animations = TRUE;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  if (!animations) return false;
  GtkRoot* root = gtk_widget_get_root(widget);
  if (!root || !GTK_IS_WINDOW(root)) return false;
  if (!gtk_window_is_active(GTK_WINDOW(root))) return false;
  // A surface that is missing or is no toplevel has no minimized state to ask for, and does not
  // stop the animation.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
  if (surface && GDK_IS_TOPLEVEL(surface) &&
      (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
    return false;
  return true;
}

}  // namespace

// ---- Tab overlay ----

TabOverlay::TabOverlay() : canvas_(canvasNew("kavro-tab-overlay")), block_(canvas_, 15, 12, true) {
  logo_ = gtk_image_new();
  gtk_image_set_pixel_size(GTK_IMAGE(logo_), 36);
  // The symbol is drawn in the colour of secondary labels, as the status under it, in light and
  // dark alike; the style context keeps the provider.
  logoTint_ = gtk_css_provider_new();
  // The provider goes on this one widget's style context, one step above application priority, so
  // its colour wins over an application-wide rule for images. GTK marks the call deprecated, hence
  // the guards.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_add_provider(gtk_widget_get_style_context(logo_), GTK_STYLE_PROVIDER(logoTint_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(logoTint_);
  // Loads the first colour; the two handlers below reload the same provider in place when the dark
  // preference or the theme changes.
  tintLogo();
  GtkSettings* settings = gtk_settings_get_default();
  connections_.connect(settings, "notify::gtk-application-prefer-dark-theme",
                       [this](GtkSettings*, GParamSpec*) { tintLogo(); });
  connections_.connect(settings, "notify::gtk-theme-name", [this](GtkSettings*, GParamSpec*) { tintLogo(); });
  name_ = gtk_label_new("");
  setLabelFont(name_, 36, PANGO_WEIGHT_LIGHT);
  gtk_label_set_ellipsize(GTK_LABEL(name_), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(name_), TRUE);
  // Logo and name go before the status, the spinner and the buttons.
  gtk_widget_insert_after(name_, canvas_, nullptr);
  // Inserting after null makes a widget the first child, so the one inserted last leads: the logo,
  // then the name, then what `block_` added before them.
  gtk_widget_insert_after(logo_, canvas_, nullptr);
  gtk_widget_set_visible(canvas_, FALSE);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { layout(w, h); };
  // The window's own background, darkened a little in dark appearance.
  hooks.drawBelow = [](GtkSnapshot* s, int w, int h) {
    // Read at each drawing, so a change of appearance needs no state here. In dark the black tint
    // at 0.18 takes the material's 0.14 down to about 0.14 × 0.82 = 0.115.
    bool dark = prefersDark();
    GdkRGBA material = dark ? GdkRGBA{0.14f, 0.14f, 0.15f, 0.97f} : GdkRGBA{0.95f, 0.95f, 0.95f, 0.97f};
    graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    gtk_snapshot_append_color(s, &material, &r);
    if (dark) {
      GdkRGBA tint{0, 0, 0, 0.18f};
      gtk_snapshot_append_color(s, &tint, &r);
    }
  };
  // A shown overlay takes every press over the tab, so nothing reaches the terminal below.
  GtkGesture* swallow = gtk_gesture_click_new();
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(swallow));
}

void TabOverlay::tintLogo() {
  // The text GTK makes of the colour is valid CSS, and it is a fresh string that has to be freed
  // here. Loading replaces the provider's former rule rather than adding to it.
  GdkRGBA colour = tintColour(TerminalTabItem::Tint::secondaryLabel, prefersDark());
  char* text = gdk_rgba_to_string(&colour);
  std::string css = std::string("image { color: ") + text + "; }";
  g_free(text);
  gtk_css_provider_load_from_data(logoTint_, css.c_str(), -1);
}

// Sets contents only; sizes and positions follow in `layout`. A symbol with no icon name empties
// the image, and `layout` then hides the logo and counts it as having no size.
void TabOverlay::apply(const OverlayState& state, const std::string& title, const std::string& symbol) {
  // Commands name symbols, as the tab icons do; the theme knows only the icons they stand for.
  setSymbolPicture(GTK_IMAGE(logo_), symbolIconName(symbol), 36);
  gtk_label_set_text(GTK_LABEL(name_), title.c_str());
  block_.apply(state);
}

void TabOverlay::layout(int width, int height) {
  // Shown before it is measured: a logo hidden for an earlier state without a symbol has no size.
  bool hasLogo = gtk_image_get_storage_type(GTK_IMAGE(logo_)) != GTK_IMAGE_EMPTY;
  gtk_widget_set_visible(logo_, hasLogo);
  Size logo = hasLogo ? fittingSize(logo_) : Size{};
  Size name = fittingSize(name_);
  // The status is measured within the width allowed for it, since its height depends on where its
  // lines break. The other parts are measured at their own fitting size.
  Size status = fittingSize(block_.status, tabOverlayStatusWidth(width));
  Size buttons = block_.buttonsSize();
  TabOverlayLayout l = tabOverlayLayout({double(width), double(height)}, logo, name, status, block_.spins, buttons);
  if (hasLogo) placeChild(logo_, l.logo);
  // A name wider than the room is cut at its tail by the label's own ellipsis.
  placeChild(name_, l.name);
  block_.place(l.spinner, l.status, l.buttons);
}

// ---- Move overlay ----

MoveOverlay::MoveOverlay() : canvas_(canvasNew("kavro-move-overlay")) {
  // The overlay lies above the pointer layer, so it must be passed over when GTK looks for the
  // widget under the pointer; otherwise the highlight would take the press on the handle it marks.
  gtk_widget_set_can_target(canvas_, FALSE);
  gtk_widget_set_visible(canvas_, FALSE);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.contains = [](double, double) { return false; };
  hooks.drawAbove = [this](GtkSnapshot* s, int, int) { draw(s); };
  // The handler and the tick belong to the window being left. Clearing `watchedRoot_` makes
  // `updateAnimations` connect again at the next root, even if that is the same window.
  hooks.unrooted = [this] {
    connections_.disconnect(activeHandler_);
    watchedRoot_ = nullptr;
    activeHandler_ = 0;
    connections_.cancelTick(tick_);
    tick_ = 0;
  };
  // Mapping is one of the conditions in `canAnimate`, and `show` may run before it, so the
  // animation is tried again here.
  connections_.connect(canvas_.get(), "map", [this](GtkWidget*) { updateAnimations(); });
  connections_.connect(canvas_.get(), "unmap", [this](GtkWidget*) {
    connections_.cancelTick(tick_);
    tick_ = 0;
  });
}

MoveOverlay::~MoveOverlay() = default;

// With no `drop`, `draw` marks the source pane with a glowing border; with one, it marks the
// target's frame instead. Called for each pointer move of a drag, it restarts no animation that is
// already running.
void MoveOverlay::show(const Rect& source, double radius, const std::optional<PaneDropTarget>& drop) {
  source_ = source;
  radius_ = radius;
  drop_ = drop;
  gtk_widget_set_visible(canvas_, TRUE);
  gtk_widget_queue_draw(canvas_);
  updateAnimations();
}

void MoveOverlay::hide() {
  drop_.reset();
  gtk_widget_set_visible(canvas_, FALSE);
  updateAnimations();
}

// Brings the frame tick in line with the present state, and may be called at any time. The
// window's active state is watched because losing or gaining it changes the answer without any
// call to `show` or `hide`.
void MoveOverlay::updateAnimations() {
  GtkRoot* root = gtk_widget_get_root(canvas_);
  if (root && GTK_WIDGET(root) != watchedRoot_) {
    connections_.disconnect(activeHandler_);
    watchedRoot_ = GTK_WIDGET(root);
    activeHandler_ = connections_.connect(root, "notify::is-active", [this](GtkWindow*, GParamSpec*) { updateAnimations(); });
  }
  bool run = gtk_widget_get_visible(canvas_) && canAnimate(canvas_);
  if (!run) {
    connections_.cancelTick(tick_);
    tick_ = 0;
    // One more drawing after the tick stops, so the picture settles in its still form instead of
    // staying at the opacity of the last frame.
    gtk_widget_queue_draw(canvas_);
    return;
  }
  if (tick_) return;  // never started twice: a new target keeps the running pulse and sweep
  started_ = g_get_monotonic_time();
  tick_ = connections_.tick(canvas_, [this](GdkFrameClock*) {
    gtk_widget_queue_draw(canvas_);
    return true;
  });
}

void MoveOverlay::draw(GtkSnapshot* s) {
  bool dark = prefersDark();
  // Seconds since the animation began; -1 stands for no running tick, which gives full pulses and
  // leaves out the sweep.
  double t = tick_ ? double(g_get_monotonic_time() - started_) / 1e6 : -1;
  // An autoreversing ease-in-out pulse between two opacities; still at full opacity when idle.
  auto pulse = [&](double from, double to, double period) {
    if (t < 0) return 1.0;
    // One cycle is two periods, there and back. For 0.6 to 1 over 1.4 s: at t = 0.7 the phase is
    // 0.5, eased 0.5, opacity 0.8; at 1.4 it is 1; at 2.1 the phase 1.5 folds back to 0.5 and
    // gives 0.8 again.
    double phase = std::fmod(t, 2 * period) / period;
    double x = phase <= 1 ? phase : 2 - phase;
    double eased = (1 - std::cos(M_PI * x)) / 2;
    return from + (to - from) * eased;
  };
  if (!drop_) {
    double a = pulse(0.6, 1, 1.4);
    const Rect& r = source_;
    // The glow: a few widening faint borders around the rim.
    GdkRGBA shadow = dark ? GdkRGBA{1, 1, 1, float(0.24 * a / 3)} : GdkRGBA{0, 0, 0, float(0.12 * a / 3)};
    // Each ring lies 2 points farther out, with its radius grown by the same amount so the corners
    // stay concentric. The third starts 6 points outside the pane and is 12 wider. The alpha is
    // shared among the three.
    for (int i = 1; i <= 3; ++i)
      strokeRounded(s, r.x - 2 * i, r.y - 2 * i, r.width + 4 * i, r.height + 4 * i, radius_ + 2 * i, 2, shadow);
    strokeRounded(s, r.x, r.y, r.width, r.height, radius_, 1, white((dark ? 0.28 : 0.65) * a));
    return;
  }
  const Rect& f = drop_->frame;
  // The diagonal wash.
  GskRoundedRect clip;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(f.x), float(f.y), float(f.width), float(f.height));
  // The radius is held to half the shorter side, as a larger one would make the corners overlap: a
  // frame 20 wide with radius 14 gets 10.
  gsk_rounded_rect_init_from_rect(&clip, &bounds, float(std::min({radius_, f.width / 2, f.height / 2})));
  gtk_snapshot_push_rounded_clip(s, &clip);
  GskColorStop stops[3] = {{0, white(dark ? 0.12 : 0.22)}, {0.5f, white(0.025)}, {1, white(dark ? 0.055 : 0.11)}};
  graphene_point_t start = GRAPHENE_POINT_INIT(float(f.x), float(f.y));
  graphene_point_t end = GRAPHENE_POINT_INIT(float(f.maxX()), float(f.maxY()));
  gtk_snapshot_append_linear_gradient(s, &bounds, &start, &end, stops, 3);
  // Each push needs its pop. The clip ends here because the halo is stroked partly outside the
  // frame and would be cut off by it.
  gtk_snapshot_pop(s);
  // The halo: a wide soft border that pulses.
  double halo = pulse(0.45, 0.9, 1.8);
  // The first ring lies on the frame itself and the next two 2 and 4 points outside it, at a half
  // and a third of its strength. In light at halo 0.9 that is 0.315, 0.158 and 0.105.
  for (int i = 0; i < 3; ++i)
    strokeRounded(s, f.x - 2 * i, f.y - 2 * i, f.width + 4 * i, f.height + 4 * i, radius_ + 2 * i, 4,
                  white((dark ? 0.16 : 0.35) * halo / (i + 1)));
  // The rim.
  strokeRounded(s, f.x, f.y, f.width, f.height, radius_, 1, white(dark ? 0.55 : 0.9));
  // The light sweeping along the rim: a clear-white-clear band moving along the diagonal, drawn
  // on the 2-point border strips only.
  if (t >= 0) {
    double p = std::fmod(t, 3.6) / 3.6;
    double eased = (1 - std::cos(M_PI * p)) / 2;
    // The band is always 0.7 of the diagonal long. It starts at -0.65 to 0.05, almost wholly
    // before the top left corner, is at 0.15 to 0.85 halfway through, and ends at 0.95 to 1.65,
    // almost wholly past the other corner, so the jump back to the start hardly shows.
    double from = -0.65 + (0.95 - -0.65) * eased, to = 0.05 + (1.65 - 0.05) * eased;
    graphene_point_t a = GRAPHENE_POINT_INIT(float(f.x + f.width * from), float(f.y + f.height * from));
    graphene_point_t b = GRAPHENE_POINT_INIT(float(f.x + f.width * to), float(f.y + f.height * to));
    GskColorStop sweep[3] = {{0, white(0)}, {0.5f, white(0.9)}, {1, white(0)}};
    gtk_snapshot_push_rounded_clip(s, &clip);
    const graphene_rect_t strips[4] = {
        GRAPHENE_RECT_INIT(float(f.x), float(f.y), float(f.width), 2),
        GRAPHENE_RECT_INIT(float(f.x), float(f.maxY() - 2), float(f.width), 2),
        GRAPHENE_RECT_INIT(float(f.x), float(f.y), 2, float(f.height)),
        GRAPHENE_RECT_INIT(float(f.maxX() - 2), float(f.y), 2, float(f.height)),
    };
    // All four strips share the gradient's two end points, so the light runs on unbroken around
    // the corners. The rounded clip trims the square strip ends.
    for (const graphene_rect_t& strip : strips) gtk_snapshot_append_linear_gradient(s, &strip, &a, &b, sweep, 3);
    gtk_snapshot_pop(s);
  }
}

// ---- Tab view ----

TabView::TabView(Tab tab)
    : tab_(std::move(tab)),
      canvas_(canvasNew("kavro-tab")),
      hitLayer_(canvasNew("kavro-tab-pointer")) {
  // Later children lie on top: the pointer layer, then the tab's overlay, then the move overlay.
  // `addPane` puts panes before the pointer layer, which keeps this order.
  gtk_widget_set_parent(hitLayer_, canvas_);
  gtk_widget_set_parent(overlay_.widget(), canvas_);
  gtk_widget_set_parent(moveOverlay_.widget(), canvas_);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { layout(w, h); };
  // The drag's handlers sit on the window, so they must go when the tab leaves it.
  hooks.unrooted = [this] { cancelPaneDrag(); };
  // The pointer layer lies over the panes and takes only the divider bands and the corner handles.
  canvasHooks(connections_, hitLayer_).contains = [this](double x, double y) { return takesPointer({x, y}); };
  // Over the panes too: the zoomed pane's badge, which takes no pointer.
  canvasHooks(connections_, hitLayer_).drawAbove = [this](GtkSnapshot* s, int, int) { drawZoomBadge(s); };

  // A press comes from the click gesture, which counts the presses of a double or triple click by
  // the desktop's double-click time and distance; the drag gesture follows the pointer after it.
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  connections_.connect(click, "pressed", [this](GtkGestureClick*, int presses, double x, double y) {
    pointerDown({x, y}, presses);
  });
  gtk_widget_add_controller(hitLayer_, GTK_EVENT_CONTROLLER(click));
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  connections_.connect(drag, "drag-update", [this](GtkGestureDrag* g, double dx, double dy) {
    double x = 0, y = 0;
    gtk_gesture_drag_get_start_point(g, &x, &y);
    // The gesture reports offsets from its start; adding the start point gives positions in the
    // layer, as `pointerDown` gets them.
    pointerDragged({x + dx, y + dy});
  });
  connections_.connect(drag, "drag-end", [this](GtkGestureDrag* g, double dx, double dy) {
    double x = 0, y = 0;
    gtk_gesture_drag_get_start_point(g, &x, &y);
    pointerUp({x + dx, y + dy});
  });
  gtk_widget_add_controller(hitLayer_, GTK_EVENT_CONTROLLER(drag));

  GtkEventController* motion = gtk_event_controller_motion_new();
  connections_.connect(motion, "motion", [this](GtkEventControllerMotion*, double x, double y) { pointerMoved({x, y}); });
  connections_.connect(motion, "enter", [this](GtkEventControllerMotion*, double x, double y) { pointerMoved({x, y}); });
  connections_.connect(motion, "leave", [this](GtkEventControllerMotion*) { pointerLeft(); });
  // On the canvas rather than the pointer layer, so moves over the panes are heard too and the
  // cursor and highlight are cleared there. Both widgets cover the same area, so their coordinates
  // agree.
  gtk_widget_add_controller(canvas_, motion);
  observeSessions();
}

TabView::~TabView() {
  // The observation's callback uses this view, so it is stopped before anything else is taken
  // apart.
  if (observation_) observation_->cancel();
  endPaneDragMonitoring();
  // Ended before the panes leave, so nothing of the tab runs while they go.
  connections_.clear();
  // A pane view is not owned here and may have been given another parent by now; only those still
  // in this canvas are taken out.
  for (auto& [id, entry] : panes_)
    if (gtk_widget_get_parent(entry.view->widget()) == canvas_.get()) gtk_widget_unparent(entry.view->widget());
}

namespace {

// Returns a new layout that the caller must unref. Measuring and drawing both use it, so the
// badge's frame always fits the text drawn in it.
PangoLayout* zoomBadgeLayout(GtkWidget* widget) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, kZoomedPaneText);
  PangoFontDescription* font = pango_font_description_from_string("Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  return layout;
}

}  // namespace

std::optional<Rect> TabView::zoomBadge() const {
  // A badge is shown only when zooming hides something, so a tab of a single pane has none, and
  // the tab's overlay takes precedence over it.
  if (!tab_.zoomed || tab_.layout.panes().size() < 2 || gtk_widget_get_visible(overlay_.widget())) return std::nullopt;
  const PanePlacement* p = placements_.find(*tab_.zoomed);
  if (!p || !p->shown) return std::nullopt;
  PangoLayout* layout = zoomBadgeLayout(hitLayer_);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return zoomBadgeFrame(p->frame, {double(w), double(h)});
}

void TabView::drawZoomBadge(GtkSnapshot* s) {
  std::optional<Rect> badge = zoomBadge();
  if (!badge) return;
  // Light text on a dark glass, readable over any terminal's colours.
  fillRounded(s, badge->x, badge->y, badge->width, badge->height, badge->height / 2, GdkRGBA{0.1f, 0.1f, 0.12f, 0.78f});
  PangoLayout* layout = zoomBadgeLayout(hitLayer_);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  gtk_snapshot_save(s);
  graphene_point_t at = GRAPHENE_POINT_INIT(float(badge->x + (badge->width - w) / 2), float(badge->y + (badge->height - h) / 2));
  gtk_snapshot_translate(s, &at);
  GdkRGBA white{1, 1, 1, 0.95f};
  gtk_snapshot_append_layout(s, layout, &white);
  gtk_snapshot_restore(s);
  g_object_unref(layout);
}

// A value built at each call, so a caller never works with an old inset or overlay state. Whether
// the overlay is shown is read from the widget itself; no second flag has to be kept in step.
TabGeometry TabView::geometry() const {
  TabGeometry g;
  g.layout = tab_.layout;
  g.zoomed = tab_.zoomed;
  g.bounds = bounds_;
  g.topInset = topInset_;
  g.leftInset = leftInset_;
  g.windowRadius = windowRadius_;
  g.overlayShown = gtk_widget_get_visible(overlay_.widget());
  return g;
}

std::vector<PaneFrame> TabView::shownCards() const {
  std::vector<PaneFrame> out;
  for (const Uuid& id : geometry().visiblePaneIDs()) {
    // Both must agree: the present geometry names the pane, and the last placement pass showed it.
    // A pane added since that pass has no usable frame yet and is left out.
    const PanePlacement* p = placements_.find(id);
    if (p && p->shown) out.push_back({id, p->frame});
  }
  return out;
}

PaneCard* TabView::card(const Uuid& id) const {
  auto it = panes_.find(id);
  return it == panes_.end() ? nullptr : it->second.card.get();
}

void TabView::addPane(PaneView* view, const Uuid& id) {
  // An id already in use gives up its old pane first; overwriting the entry would leave the old
  // view's widget among the canvas's children.
  if (panes_.count(id)) removePane(panes_[id].view);
  auto card = std::make_unique<PaneCard>();
  card->setRadius(cornerRadius(windowRadius_));
  card->setCovered(view->coversItsCard());
  // Hidden until a placement pass gives the pair a frame, so neither appears at a wrong place.
  gtk_widget_set_visible(card->widget(), FALSE);
  // Each card and its pane go directly below the pointer layer and the overlays, so later pairs lie
  // above earlier ones and every pane above its own card.
  gtk_widget_insert_before(card->widget(), canvas_, hitLayer_);
  gtk_widget_set_visible(view->widget(), FALSE);
  gtk_widget_insert_before(view->widget(), canvas_, hitLayer_);
  panes_[id] = Entry{view, std::move(card)};
  placements_.add(id);
  // The set of sessions to follow has changed, so the observation is started anew; `removePane`
  // does the same.
  observeSessions();
}

void TabView::removePane(PaneView* view) {
  auto it = std::find_if(panes_.begin(), panes_.end(), [&](const auto& e) { return e.second.view == view; });
  if (it == panes_.end()) return;
  // The drag may concern this pane or aim at it, so it ends while the entry still exists. The id
  // is then used in `placements_` before the erase, which destroys the key it refers to.
  cancelPaneDrag();
  if (gtk_widget_get_parent(view->widget()) == canvas_.get()) gtk_widget_unparent(view->widget());
  placements_.forget(it->first);
  panes_.erase(it);  // the card leaves with its entry
  observeSessions();
}

void TabView::updateTab(const Tab& tab) {
  // A change of focus alone lets a pane drag go on. A change of tab, layout or zoom ends it, since
  // its frames and target no longer hold.
  if (tab.id != tab_.id || !tab.layout.equals(tab_.layout) || tab.zoomed != tab_.zoomed) cancelPaneDrag();
  tab_ = tab;
  // A divider drag always ends here: `pointerDragged` wrote its ratio into the local layout, which
  // has just been replaced by the model's.
  drag_.reset();
  // Laid out at once, not only at the next allocation, so the placements fit the new tab when
  // pointer events ask for them. Before the first allocation the widget's size is 0 and the last
  // known bounds stand in.
  layout(gtk_widget_get_width(canvas_) > 0 ? gtk_widget_get_width(canvas_) : int(bounds_.width),
         gtk_widget_get_height(canvas_) > 0 ? gtk_widget_get_height(canvas_) : int(bounds_.height));
  gtk_widget_queue_allocate(canvas_);
  updateOverlays();
}

PaneView* TabView::focusedPaneView() const {
  auto it = panes_.find(tab_.focused);
  return it == panes_.end() ? nullptr : it->second.view;
}

void TabView::setInsets(double top, double left) {
  // An unchanged value asks for no allocation, so callers may repeat it freely.
  if (top == topInset_ && left == leftInset_) return;
  topInset_ = top;
  leftInset_ = left;
  gtk_widget_queue_allocate(canvas_);
}

void TabView::setWindowRadius(double radius) {
  if (radius == windowRadius_) return;
  windowRadius_ = radius;
  gtk_widget_queue_allocate(canvas_);
}

void TabView::layout(int width, int height) {
  bounds_ = {double(width), double(height)};
  TabGeometry g = geometry();
  // A pane drag remembers the content rectangle it began in. Once a resize or a new inset changes
  // that, the drag ends.
  if (paneDrag_ && !(paneDrag_->room == g.contentRect())) cancelPaneDrag();
  for (const PlacementChange& change : placements_.pass(g)) {
    Entry& entry = panes_[change.id];
    gtk_widget_set_visible(entry.view->widget(), change.placement.shown);
    gtk_widget_set_visible(entry.card->widget(), change.placement.shown);
    if (change.radiusChanged) {
      entry.view->setRadius(change.placement.radius);
      entry.card->setRadius(change.placement.radius);
    }
  }
  // GTK wants every shown child allocated on each pass; an unchanged allocation costs nothing.
  for (auto& [id, entry] : panes_) {
    const PanePlacement* p = placements_.find(id);
    if (!p || !p->shown) continue;
    placeChild(entry.card->widget(), p->frame);
    placeChild(entry.view->widget(), p->frame);
  }
  Rect all{0, 0, bounds_.width, bounds_.height};
  placeChild(hitLayer_, all);
  gtk_widget_queue_draw(hitLayer_);
  placeChild(overlay_.widget(), all);
  placeChild(moveOverlay_.widget(), all);
  // The panes may have moved under a pointer that stayed still, so the highlight is worked out
  // again without waiting for a motion event.
  if (!paneDrag_) updateHoverHighlight();
}

// Asked for each point over the layer: where it answers false, the press goes on to the pane
// below. It must cover the same handles and dividers as `pointerDown` and `cursorAt`.
bool TabView::takesPointer(Point p) const {
  TabGeometry g = geometry();
  if (grabbablePane(g, shownCards(), p)) return true;
  return dividerAt(g.dividers(), p).has_value();
}

std::string TabView::cursorAt(Point p) const {
  if (paneDragActive_) return "grabbing";
  TabGeometry g = geometry();
  // The handle is tried before the divider, in the same order as `pointerDown`, so where the two
  // overlap the cursor tells what a press will do.
  if (grabbablePane(g, shownCards(), p)) return "grab";
  if (std::optional<Divider> d = dividerAt(g.dividers(), p))
    return d->direction == Direction::down ? "row-resize" : "col-resize";
  return "";
}

void TabView::setCursor(const std::string& name) {
  gtk_widget_set_cursor_from_name(hitLayer_, name.empty() ? nullptr : name.c_str());
}

void TabView::pointerDown(Point p, int clicks) {
  cancelPaneDrag();
  drag_.reset();
  TabGeometry g = geometry();
  if (std::optional<Uuid> grab = grabbablePane(g, shownCards(), p)) {
    // Only armed: nothing moves until the pointer passes the threshold, so a plain click on a
    // handle just focuses the pane.
    paneDrag_ = PaneDrag{*grab, p, g.contentRect()};
    paneDragActive_ = false;
    moveOverlay_.hide();
    beginPaneDragMonitoring();
    auto it = panes_.find(*grab);
    if (it != panes_.end()) it->second.view->focusContent();
    return;
  }
  if (std::optional<Divider> d = dividerAt(g.dividers(), p)) {
    // The first press of a double click has already begun a divider drag, dropped at the top of
    // this call. Returning without a new one means the release that follows does not overwrite the
    // reset ratio.
    if (clicks == 2) {
      onResize(d->path, kResetRatio);
      return;
    }
    // The offset keeps the divider at the same distance from the pointer as when it was grabbed.
    // The ratio stays empty until the pointer moves, which lets `pointerUp` tell a click from a
    // drag.
    drag_ = DividerDrag{*d, grabOffset(*d, p), std::nullopt};
    return;
  }
  for (const PaneFrame& card : shownCards())
    if (contains(card.frame, p)) {
      auto it = panes_.find(card.id);
      if (it != panes_.end()) it->second.view->focusContent();
      return;
    }
}

void TabView::pointerDragged(Point p) {
  pointer_ = p;
  if (paneDrag_) {
    if (!paneDragActive_) {
      // The straight distance from the press, so 3 across and 4 down count as 5. Once passed it is
      // not asked again, and going back to the start keeps the drag active.
      if (std::hypot(p.x - paneDrag_->start.x, p.y - paneDrag_->start.y) < kPaneDragThreshold) return;
      paneDragActive_ = true;
    }
    updatePaneDrop(p);
    // Asked again because `updatePaneDrop` may have cancelled the drag, and the cursor that was
    // put back then must stay.
    if (paneDragActive_) setCursor("grabbing");
    return;
  }
  if (!drag_) return;
  double ratio = dragRatio(drag_->divider, drag_->offset, p);
  drag_->ratio = ratio;
  setCursor(drag_->divider.direction == Direction::down ? "row-resize" : "col-resize");
  // The panes follow the pointer at once; the model hears of it on release.
  tab_.layout = tab_.layout.settingRatio(drag_->divider.path, ratio);
  gtk_widget_queue_allocate(canvas_);
}

void TabView::pointerUp(Point p) {
  if (paneDrag_) {
    std::optional<PaneDropTarget> target;
    if (paneDragActive_) {
      // Found afresh for the release point, which may differ from the last motion. If this cancels
      // the drag, the target is empty and nothing moves.
      updatePaneDrop(p);
      target = paneDropTarget_;
    }
    // The drag is over before `onMove` runs, since that may lead back into `updateTab`. `target`
    // is a copy, as this call clears `paneDropTarget_`.
    cancelPaneDrag();
    if (target && allowsPaneRearrangement() &&
        fittingMove(geometry(), target->source, target->target, target->direction))
      onMove(target->source, target->target, target->direction);
    return;
  }
  if (!drag_) return;
  // Copied and cleared before the callback for the same reason: `onResize` may bring a new tab in.
  // Without a move there is no ratio, and the model hears nothing.
  DividerDrag done = *drag_;
  drag_.reset();
  if (done.ratio) onResize(done.divider.path, *done.ratio);
}

void TabView::pointerMoved(Point p) {
  // Kept so that `cancelPaneDrag` and `updateHoverHighlight` can work from the last position
  // without an event.
  pointer_ = p;
  if (!paneDrag_) setCursor(cursorAt(p));
  updateHoverHighlight();
}

void TabView::pointerLeft() {
  pointer_.reset();
  // During a drag the highlight stays, as the pointer may cross the tab's edge and come back.
  if (!paneDrag_) moveOverlay_.hide();
}

void TabView::updatePaneDrop(Point p) {
  if (!paneDrag_) {
    cancelPaneDrag();
    return;
  }
  if (!allowsPaneRearrangement()) {
    cancelPaneDrag();
    return;
  }
  std::vector<PaneFrame> cards = shownCards();
  // May be empty, when the pointer is over no possible place; the overlay then marks the pane
  // being dragged.
  paneDropTarget_ = dropTarget(geometry(), cards, paneDrag_->id, p);
  const PanePlacement* source = placements_.find(paneDrag_->id);
  if (source && panes_.count(paneDrag_->id))
    moveOverlay_.show(source->frame, cornerRadius(windowRadius_), paneDropTarget_);
}

// Shows the border of the pane whose handle lies under the pointer, in the active window only, and
// hides it in every other case. A running drag owns the move overlay, so it is left alone then.
void TabView::updateHoverHighlight() {
  if (paneDrag_) return;
  GtkRoot* root = gtk_widget_get_root(canvas_);
  bool key = root && GTK_IS_WINDOW(root) && gtk_window_is_active(GTK_WINDOW(root));
  if (key && pointer_ && gtk_widget_is_visible(canvas_)) {
    if (std::optional<Uuid> grab = grabbablePane(geometry(), shownCards(), *pointer_)) {
      const PanePlacement* p = placements_.find(*grab);
      if (p && panes_.count(*grab)) {
        moveOverlay_.show(p->frame, cornerRadius(windowRadius_), std::nullopt);
        return;
      }
    }
  }
  if (gtk_widget_get_visible(moveOverlay_.widget())) moveOverlay_.hide();
}

void TabView::beginPaneDragMonitoring() {
  // Ends any earlier monitoring first, so handlers are never connected twice. Outside a window
  // there is nothing to watch, and the drag goes on without it.
  endPaneDragMonitoring();
  GtkRoot* root = gtk_widget_get_root(canvas_);
  if (!root || !GTK_IS_WINDOW(root)) return;
  monitoredRoot_ = GTK_WIDGET(root);
  // Escape ends the drag before any terminal sees it.
  escapeMonitor_ = gtk_event_controller_key_new();
  // In the capture phase the window gets the key before its focused child, and returning TRUE
  // keeps it from going further. Other keys pass on.
  gtk_event_controller_set_propagation_phase(escapeMonitor_, GTK_PHASE_CAPTURE);
  connections_.connect(escapeMonitor_, "key-pressed",
                       [this](GtkEventControllerKey*, guint keyval, guint, GdkModifierType) -> gboolean {
                         if (!paneDrag_ || keyval != GDK_KEY_Escape) return FALSE;
                         cancelPaneDrag();
                         return TRUE;
                       });
  gtk_widget_add_controller(monitoredRoot_, escapeMonitor_);
  rootHandlers_.push_back(connections_.connect(monitoredRoot_, "notify::is-active", [this](GObject*, GParamSpec*) {
    GtkWindow* window = GTK_WINDOW(monitoredRoot_);
    if (window && !gtk_window_is_active(window)) cancelPaneDrag();
  }));
  rootHandlers_.push_back(connections_.connect(monitoredRoot_, "close-request", [this](GtkWindow*) -> gboolean {
    cancelPaneDrag();
    // FALSE lets the window go on closing; this only ends the drag.
    return FALSE;
  }));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
  if (surface && GDK_IS_TOPLEVEL(surface)) {
    // Holds a reference until `endPaneDragMonitoring`, so the surface is still there when its
    // handler is disconnected.
    monitoredSurface_ = G_OBJECT(g_object_ref(surface));
    surfaceHandler_ = connections_.connect(surface, "notify::state", [this](GObject* s, GParamSpec*) {
      if (gdk_toplevel_get_state(GDK_TOPLEVEL(s)) & GDK_TOPLEVEL_STATE_MINIMIZED) cancelPaneDrag();
    });
  }
}

// May be called with nothing monitored. The fields are cleared at the end, so a second call finds
// nothing left to remove or unref.
void TabView::endPaneDragMonitoring() {
  if (monitoredRoot_) {
    if (escapeMonitor_) gtk_widget_remove_controller(monitoredRoot_, escapeMonitor_);
  }
  for (gulong h : rootHandlers_) connections_.disconnect(h);
  connections_.disconnect(surfaceHandler_);
  if (monitoredSurface_) g_object_unref(monitoredSurface_);
  escapeMonitor_ = nullptr;
  monitoredRoot_ = nullptr;
  monitoredSurface_ = nullptr;
  surfaceHandler_ = 0;
  rootHandlers_.clear();
}

void TabView::cancelPaneDrag() {
  bool existed = paneDrag_.has_value();
  paneDrag_.reset();
  paneDragActive_ = false;
  paneDropTarget_.reset();
  moveOverlay_.hide();
  endPaneDragMonitoring();
  // Last, because `cursorAt` answers "grabbing" while the drag is active. Without a drag the
  // cursor is left as it is, since this is also called where none was running.
  if (existed) setCursor(pointer_ ? cursorAt(*pointer_) : "");
}

std::optional<OverlayState> TabView::overlayState(const std::shared_ptr<TerminalSession>& session) {
  TerminalSession::Phase phase = session->phase.get();
  // Whether the program had started matters only for a failed session; in every other phase it is
  // passed as false.
  bool started = phase == TerminalSession::Phase::failed ? session->hasStarted.get() : false;
  std::optional<OverlayText> text = overlayText(sessionPhase(phase), started, session->failureReason);
  if (!text) return std::nullopt;
  OverlayState state{text->status, text->spins, {}};
  std::weak_ptr<TerminalSession> weak = session;
  for (const std::string& title : text->buttons)
    state.buttons.push_back({title, [weak] {
                               auto s = weak.lock();
                               // The button holds the session weakly, so an overlay does not keep
                               // it alive. A click that comes after the session has gone or left
                               // the failed phase does nothing.
                               if (s && s->phase.get() == TerminalSession::Phase::failed) s->attach(true);
                             }});
  return state;
}

void TabView::updateOverlays() {
  std::vector<Uuid> shown;
  for (const Uuid& id : geometry().visiblePaneIDs())
    if (panes_.count(id)) shown.push_back(id);
  std::optional<OverlayState> tabState;
  // A state belongs to the whole tab when a single pane is visible, also when the others are
  // hidden by zoom. With two or more, each pane shows its own below, so a state is never shown
  // twice.
  if (shown.size() == 1) tabState = overlayState(panes_[shown[0]].view->session().shared_from_this());
  bool wasShown = gtk_widget_get_visible(overlay_.widget());
  gtk_widget_set_visible(overlay_.widget(), tabState.has_value());
  // The zoom badge gives way to the tab's overlay.
  if (wasShown != tabState.has_value()) gtk_widget_queue_draw(hitLayer_);
  if (tabState) {
    const TerminalCommand& command = panes_[shown[0]].view->session().command;
    overlay_.apply(*tabState, command.title, command.symbol);
  }
  // The overlay has just come up over the panes, so a drag begun on them ends; an overlay that was
  // there already does not repeat this.
  if (wasShown != tabState.has_value() && tabState) cancelPaneDrag();
  for (auto& [id, entry] : panes_) {
    std::shared_ptr<TerminalSession> session = entry.view->session().shared_from_this();
    TerminalSession::Phase phase = session->phase.get();
    // A helper that does not answer is said over whatever the pane shows: its terminal may be
    // still while the helper is stopped, and Return would only wait for it too.
    const bool answering = session->helperAnswering.get();
    // A session that failed before it ever started gets no note, only the overlay; one that failed
    // after it had started gets the note as well.
    bool note = !answering || phase == TerminalSession::Phase::ended ||
                (phase == TerminalSession::Phase::failed && session->hasStarted.get());
    // A pane whose attach client alone went away has not ended: its program runs on.
    entry.view->endedNote().setText(!answering                       ? TerminalSession::kHelperNotAnsweringText
                                    : session->connectionLost.get() ? TerminalSession::kConnectionLostText
                                                                    : kEndedNoteText);
    gtk_widget_set_visible(entry.view->endedNote().widget(), note);
    std::optional<OverlayState> paneState;
    if (shown.size() >= 2) paneState = overlayState(session);
    gtk_widget_set_visible(entry.view->overlay().widget(), paneState.has_value());
    if (paneState) entry.view->overlay().apply(*paneState);
    // The note and the overlay inside the pane may have appeared or changed size, so each pane is
    // laid out again, and the canvas after them.
    gtk_widget_queue_allocate(entry.view->widget());
  }
  gtk_widget_queue_allocate(canvas_);
}

void TabView::observeSessions() {
  // The token is cancelled when the view goes, so a queued re-run never reaches it.
  ObservedUpdate::start(observation_, [this] { updateOverlays(); });
}

}  // namespace kavro::window
