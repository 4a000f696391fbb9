/*
 * Builds the two glass buttons and runs their drawing, menu and animations. Both start from the
 * same canvas with a flat GtkButton inside, whose round glass the canvas paints underneath. The
 * update button redraws itself from each state it is given. The saved-directories button asks its
 * provider for a menu at each press, and its folder flight ends in a pulse of the button. Flight
 * and pulse are driven by frame ticks held in connections_, with the tick ids and start times kept
 * in the object between frames.
 */
#include "Kavro/window/window_buttons.h"

#include <cmath>

#include "Kavro/window/pane_view.h"
#include "Kavro/window/symbol_pictures.h"
#include "Kavro/window_rules/tab_symbols.h"

namespace kavro::window {

namespace {

constexpr double kFlightSeconds = 0.4;
constexpr double kPulseSeconds = 0.12;
constexpr double kPulseOpacity = 0.45;

void ensureButtonStyles() {
  static GdkDisplay* styled = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  // The style sheet is added once for a display: later buttons find it remembered and return here.
  // With no display nothing is remembered, so a later call tries again.
  if (!display || styled == display) return;
  styled = display;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "button.kavro-glass-button { background: none; border: none; box-shadow: none;"
                                  " padding: 0; min-width: 0; min-height: 0; border-radius: 18px; }"
                                  "button.kavro-glass-button:focus-visible { outline: none; }"
                                  ".kavro-tint-green { color: #26a269; }"
                                  ".kavro-flying-folder { color: @accent_color; }",
                                  -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display keeps its own reference to the provider, so this one can go.
  g_object_unref(css);
}

GtkWidget* glassButton(GtkWidget* canvas, const char* cssName) {
  ensureButtonStyles();
  gtk_widget_set_size_request(canvas, int(kGlassButtonSize), int(kGlassButtonSize));
  GtkWidget* button = gtk_button_new();
  gtk_widget_add_css_class(button, "kavro-glass-button");
  gtk_widget_set_name(button, cssName);
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_widget_set_parent(button, canvas);
  // The canvas gives the button its whole area, so the click target is as large as the glass drawn
  // below it.
  canvasHooks(canvas).allocate = [button](int w, int h) { allocateChild(button, 0, 0, w, h); };
  canvasHooks(canvas).drawBelow = [](GtkSnapshot* s, int w, int h) {
    bool dark = prefersDark();
    GdkRGBA glass = dark ? GdkRGBA{0.24f, 0.24f, 0.26f, 0.6f} : GdkRGBA{1, 1, 1, 0.6f};
    GdkRGBA rim = dark ? GdkRGBA{1, 1, 1, 0.12f} : GdkRGBA{0, 0, 0, 0.08f};
    double r = std::min(w, h) / 2.0;
    fillRounded(s, 0, 0, w, h, r, glass);
    strokeRounded(s, 0, 0, w, h, r, 1, rim);
  };
  // A press on the button never moves the window: the bars' own drag gestures sit below it.
  GtkGesture* claim = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(claim), GTK_PHASE_CAPTURE);
  gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(claim));
  return button;
}

GtkWidget* symbolImage(const std::string& symbol, int size) {
  GtkWidget* image = gtk_image_new();
  setSymbolPicture(GTK_IMAGE(image), symbolIconName(symbol), size);
  return image;
}

// Smooth start and stop for t in 0...1: the speed is zero at both ends, 0.25 gives about 0.16 and
// 0.5 gives 0.5.
double easeInOut(double t) { return t * t * (3 - 2 * t); }

void setTooltip(GtkWidget* w, const std::string& text) { gtk_widget_set_tooltip_text(w, text.c_str()); }

}  // namespace

bool animationsEnabled() {
  GtkSettings* settings = gtk_settings_get_default();
  // Must be a gboolean, as g_object_get writes a full int through the pointer. It stays TRUE when
  // there are no settings to ask.
  gboolean enabled = TRUE;
  if (settings) g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return enabled;
}

void drawProgressRing(cairo_t* cr, double value, const GdkRGBA& track, const GdkRGBA& accent) {
  // The inset leaves a radius of 7.5. With the 2-wide line the ring reaches 8.5 from the centre,
  // inside the 9 available.
  const double inset = 1.5, side = kProgressRingSize - 2 * inset;
  const double cx = kProgressRingSize / 2, cy = kProgressRingSize / 2, radius = side / 2;
  cairo_set_line_width(cr, 2);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  gdk_cairo_set_source_rgba(cr, &track);
  cairo_stroke(cr);
  // An arc without length could still show its round caps as a dot at the top.
  if (value <= 0) return;
  // From the top, clockwise on the screen, which is the direction of growing angles here.
  cairo_new_path(cr);
  // A value of 0.25 ends at angle 0, the three o'clock position; 1 closes the circle.
  cairo_arc(cr, cx, cy, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * value);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  gdk_cairo_set_source_rgba(cr, &accent);
  cairo_stroke(cr);
}

UpdateToolbarButton::UpdateToolbarButton() : canvas_(canvasNew("kavro-update-button")) {
  button_ = glassButton(canvas_, "update");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  image_ = gtk_image_new();
  gtk_image_set_pixel_size(GTK_IMAGE(image_), 17);
  ring_ = canvasNew("kavro-progress-ring");
  gtk_widget_set_size_request(ring_, int(kProgressRingSize), int(kProgressRingSize));
  // The hook reads state_ when it draws, so applyState only has to store the state and queue a
  // redraw. It captures this, so it is registered through connections_, which is destroyed before
  // the members it reads.
  canvasHooks(connections_, ring_).drawBelow = [this](GtkSnapshot* s, int w, int h) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    cairo_t* cr = gtk_snapshot_append_cairo(s, &bounds);
    bool dark = prefersDark();
    GdkRGBA track = dark ? GdkRGBA{1, 1, 1, 0.26f} : GdkRGBA{0, 0, 0, 0.26f};
    GdkRGBA accent{0.21f, 0.52f, 0.89f, 1};
    drawProgressRing(cr, progressRingValue(state_.fraction), track, accent);
    cairo_destroy(cr);
  };
  gtk_box_append(GTK_BOX(box), image_);
  gtk_box_append(GTK_BOX(box), ring_);
  gtk_button_set_child(GTK_BUTTON(button_), box);
  connections_.connect(button_, "clicked", [this](GtkButton*) { onPress(); });
  // Starts idle, so the button is hidden until a state says otherwise.
  applyState(UpdateButtonState{});
}

void UpdateToolbarButton::applyState(const UpdateButtonState& state) {
  state_ = state;
  look_ = updateButtonLook(state);
  gtk_widget_set_visible(canvas_, look_.visible);
  gtk_widget_set_sensitive(button_, look_.enabled);
  // Showing or hiding the canvas changes the room the bar has to share out. Before the canvas is
  // put in a bar there is no parent to ask.
  if (GtkWidget* bar = gtk_widget_get_parent(canvas_)) gtk_widget_queue_allocate(bar);
  // Picture and ring share one box and exactly one of them is visible; an empty symbol chooses the
  // ring.
  bool ring = look_.symbol.empty();
  gtk_widget_set_visible(ring_, ring);
  gtk_widget_set_visible(image_, !ring);
  if (!ring) {
    setSymbolPicture(GTK_IMAGE(image_), symbolIconName(look_.symbol), 17);
  }
  if (look_.tint == UpdateButtonLook::Tint::green)
    gtk_widget_add_css_class(image_, "kavro-tint-green");
  else
    gtk_widget_remove_css_class(image_, "kavro-tint-green");
  gtk_widget_queue_draw(ring_);
  setTooltip(button_, look_.tooltip);
  setTooltip(canvas_, look_.tooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_PROPERTY_LABEL, look_.label.c_str(), -1);
  if (look_.percentValue) {
    std::string text = localizedPercent(*look_.percentValue);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, text.c_str(), -1);
  } else {
    // Without the reset, assistive technology would go on reading the percentage of an earlier
    // download.
    gtk_accessible_reset_property(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT);
  }
}

SavedDirectoriesButton::SavedDirectoriesButton() : canvas_(canvasNew("kavro-saved-directories-button")) {
  button_ = glassButton(canvas_, "saved-directories");
  GtkWidget* image = symbolImage("folder", 17);
  gtk_button_set_child(GTK_BUTTON(button_), image);
  setTooltip(button_, "Saved working directories");
  setTooltip(canvas_, "Saved working directories");
  gtk_accessible_update_property(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_PROPERTY_LABEL, "Saved Directories", -1);
  connections_.connect(button_, "clicked", [this](GtkButton*) { press(); });
}

SavedDirectoriesButton::~SavedDirectoriesButton() {
  // Ended before the flyer and the menu go, so nothing of the button runs while they do.
  connections_.clear();
  if (flight_) {
    // The flyer is taken out of the window first, while the button's own reference still keeps the
    // pointer valid; then that reference is dropped.
    placeFlyer(flight_, std::nullopt);
    g_object_unref(flight_);
  }
  if (popover_) gtk_popover_popdown(GTK_POPOVER(popover_));
}

void SavedDirectoriesButton::press() {
  std::optional<PopupMenu> menu = menuProvider();
  // With nothing to show, a menu from an earlier press is left as it is.
  if (!menu || !menu->model) return;
  if (popover_) gtk_widget_unparent(popover_);
  popover_ = gtk_popover_menu_new_from_model(menu->model);
  // The popover holds its own reference to the model, so the one received with the menu is
  // released here.
  g_object_unref(menu->model);
  // Each row fills the custom item of the same id in the model, so the popover has to be built
  // from the model first.
  for (auto& [id, row] : menu->rows) gtk_popover_menu_add_child(GTK_POPOVER_MENU(popover_), row, id.c_str());
  if (menu->actions) {
    // Under this prefix the menu's items reach an action x as "saved.x".
    gtk_widget_insert_action_group(popover_, kSavedDirectoriesActions, menu->actions);
    g_object_unref(menu->actions);
  }
  gtk_widget_set_parent(popover_, canvas_);
  int h = gtk_widget_get_height(canvas_);
  // A 1-point target at the left edge: on a canvas 36 high the menu points to y 40. Together with
  // the start alignment this lines the menu up with the button's left side.
  GdkRectangle at{0, h + 4, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover_), &at);
  gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover_), FALSE);
  gtk_widget_set_halign(popover_, GTK_ALIGN_START);
  connections_.connect(popover_, "closed", [this](GtkPopover* p) {
    // Taken away after the closing has finished, unless a newer menu replaced it. The menu, not
    // the button, holds this work: it runs even when the button has gone meanwhile.
    g_idle_add_once(
        [](gpointer w) {
          if (gtk_widget_get_parent(GTK_WIDGET(w)) && !gtk_widget_get_visible(GTK_WIDGET(w)))
            gtk_widget_unparent(GTK_WIDGET(w));
          g_object_unref(w);
        },
        g_object_ref(p));
    // A newer menu may already be in popover_, and the closing of the old one must not clear it.
    if (popover_ == GTK_WIDGET(p)) popover_ = nullptr;
  });
  gtk_popover_popup(GTK_POPOVER(popover_));
}

void SavedDirectoriesButton::flyFolder(GtkWidget* source, Point point) {
  GtkRoot* root = gtk_widget_get_root(canvas_);
  if (!root || !GTK_IS_WINDOW(root) || !gtk_widget_get_mapped(GTK_WIDGET(root))) return;
  // Both widgets must be in the same window, or their points could not be brought into the
  // content's coordinates.
  if (!source || gtk_widget_get_root(source) != root) return;
  GtkWidget* content = gtk_window_get_child(GTK_WINDOW(root));
  if (!content) return;
  if (!animationsEnabled()) {
    pulse();
    return;
  }
  graphene_point_t in = GRAPHENE_POINT_INIT(float(point.x), float(point.y)), start, end;
  graphene_point_t centre = GRAPHENE_POINT_INIT(float(gtk_widget_get_width(canvas_)) / 2,
                                                float(gtk_widget_get_height(canvas_)) / 2);
  // The points are worked out before anything is changed, so a failure here leaves a flight in
  // progress alone.
  if (!gtk_widget_compute_point(source, content, &in, &start) ||
      !gtk_widget_compute_point(canvas_, content, &centre, &end))
    return;
  // One flight at a time: a new one removes the old image from the window and then releases it.
  if (flight_) {
    placeFlyer(flight_, std::nullopt);
    g_object_unref(flight_);
  }
  // Sinking the floating reference makes the image the button's own. It therefore survives being
  // unparented by placeFlyer and has to be released wherever a flight ends.
  flight_ = GTK_WIDGET(g_object_ref_sink(symbolImage("folder.fill", 24)));
  gtk_widget_add_css_class(flight_, "kavro-flying-folder");
  // The image passes over other widgets and must not catch their clicks.
  gtk_widget_set_can_target(flight_, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(flight_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  // Both frames are centred on their points: a start at (100, 50) gives x 86, y 36 and a side of
  // 28, which shrinks to 12 at the button.
  from_ = Rect{start.x - 14.0, start.y - 14.0, 28, 28};
  to_ = Rect{end.x - 6.0, end.y - 6.0, 12, 12};
  placeFlyer(flight_, from_);
  // Zero means not started; the first tick puts in its frame time, so a delay before that frame
  // does not shorten the flight.
  flightStart_ = 0;
  // An earlier tick left running would move the new image as well.
  connections_.cancelTick(flightTick_);
  flightTick_ = connections_.tick(canvas_, [this](GdkFrameClock* clock) {
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (!flightStart_) flightStart_ = now;
    // After 0.1 s, t is 0.25 and k about 0.16: the frame is 25.5 wide, the picture 22 pixels and
    // the opacity 0.84.
    double t = std::min(1.0, double(now - flightStart_) / (kFlightSeconds * G_USEC_PER_SEC));
    double k = easeInOut(t);
    auto mix = [k](double a, double b) { return a + (b - a) * k; };
    Rect r{mix(from_.x, to_.x), mix(from_.y, to_.y), mix(from_.width, to_.width), mix(from_.height, to_.height)};
    gtk_widget_set_opacity(flight_, 1 - k);
    gtk_image_set_pixel_size(GTK_IMAGE(flight_), std::max(1, int(std::lround(r.width * 24 / 28))));
    if (t < 1) {
      placeFlyer(flight_, r);
      return true;
    }
    // Out of the window first, then released. Clearing flight_ and flightTick_ makes isFlying()
    // false and keeps a later flight or the destructor from using an ended one.
    placeFlyer(flight_, std::nullopt);
    g_object_unref(flight_);
    flight_ = nullptr;
    flightTick_ = 0;
    pulse();
    return false;
  });
}

void SavedDirectoriesButton::pulse() {
  // A second pulse starts again from full opacity.
  pulseStart_ = 0;
  // The running tick sees the zeroed start and counts from its next frame, so a second tick is not
  // needed.
  if (pulseTick_) return;
  pulseTick_ = connections_.tick(button_, [this](GdkFrameClock* clock) {
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (!pulseStart_) pulseStart_ = now;
    double t = double(now - pulseStart_) / (kPulseSeconds * G_USEC_PER_SEC);
    // Down to 0.45 and back up again.
    double k = t < 1 ? t : std::max(0.0, 2 - t);
    // One pulse lasts 0.24 s. At 0.12 s the opacity is 0.45, and at 0.18 s, where t is 1.5 and k
    // 0.5, it is 0.725.
    gtk_widget_set_opacity(button_, 1 - (1 - kPulseOpacity) * k);
    if (t < 2) return true;
    gtk_widget_set_opacity(button_, 1);
    // Returning false ends the tick, so its id is cleared; isPulsing() reads it, and the next
    // pulse needs it to be 0 to start a tick.
    pulseTick_ = 0;
    return false;
  });
}

}  // namespace kavro::window
