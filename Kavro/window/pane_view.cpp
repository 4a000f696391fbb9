#include "Kavro/window/pane_view.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Kavro/window/canvas.h"
#include "Kavro/window/symbol_pictures.h"
#include "platform/ui/gl_frames.h"
#include "platform/ui/surface_widget.h"

namespace kavro::window {

bool prefersDark() { return platform::ui::settingsPreferDark(gtk_settings_get_default()); }

GskRenderNode* cornerCap(double r, const GdkRGBA& colour, int corner, int width, int height) {
  // The corner's square less the quarter disc a round clip of radius r keeps; the disc's centre is
  // the square's corner that points into the pane. The node's bounds are whole pixels, so that its
  // image is not resampled where the radius is not.
  const double x = (corner == 1 || corner == 2) ? width - r : 0, y = corner >= 2 ? height - r : 0;
  const double cx = (corner == 1 || corner == 2) ? x : x + r, cy = corner >= 2 ? y : y + r;
  const float left = std::floor(float(x)), top = std::floor(float(y));
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(left, top, std::ceil(float(x + r)) - left, std::ceil(float(y + r)) - top);
  GskRenderNode* node = gsk_cairo_node_new(&bounds);
  cairo_t* cr = gsk_cairo_node_get_draw_context(node);
  cairo_rectangle(cr, x, y, r, r);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, x, y, r, r);
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_fill(cr);
  cairo_destroy(cr);
  return node;
}

GdkRGBA contentBackground(bool dark) {
  return dark ? GdkRGBA{0.14f, 0.14f, 0.15f, 0.94f} : GdkRGBA{0.93f, 0.93f, 0.94f, 0.94f};
}

std::optional<GdkRGBA> flatBackdrop(GtkWidget* widget) {
  if (!platform::ui::windowFramesDrawnFlat()) return std::nullopt;
  const bool dark = prefersDark();
  // The content's background over the theme's (the window's own), then the dark tint: as the
  // content view lays them in its translucent form.
  GdkRGBA c = contentBackground(dark);
  GdkRGBA under{c.red, c.green, c.blue, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (widget) gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "theme_bg_color", &under);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto over = [](float below, float above, float alpha) { return above * alpha + below * (1 - alpha); };
  GdkRGBA out{over(under.red, c.red, c.alpha), over(under.green, c.green, c.alpha), over(under.blue, c.blue, c.alpha), 1};
  if (dark) out = GdkRGBA{over(out.red, 0, 0.18f), over(out.green, 0, 0.18f), over(out.blue, 0, 0.18f), 1};
  return out;
}

namespace {

// A colour component as GTK's GL renderer hands it to GL: a half float, rounded to the nearest.
double asHalf(float v) {
  if (v <= 0) return 0;
  int e = 0;
  std::frexp(v, &e);
  // Eleven significant bits, and no finer than the smallest step of half floats.
  const double quantum = std::ldexp(1.0, std::max(e - 11, -24));
  return std::nearbyint(double(v) / quantum) * quantum;
}

}  // namespace

GdkRGBA laidOver(const GdkRGBA& below, const GdkRGBA& above) {
  // The buffer holds steps of 1/255; the blend adds the premultiplied colour to what lies below
  // times what the colour leaves of it, each in those steps.
  auto step = [](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255); };
  const double alpha = asHalf(above.alpha);
  const long keep = 255 - step(alpha);
  auto channel = [&](float b, float a) {
    long v = step(asHalf(a) * alpha) + std::lround(double(step(asHalf(b)) * keep) / 255);
    return float(std::min(v, 255L)) / 255;
  };
  return GdkRGBA{channel(below.red, above.red), channel(below.green, above.green), channel(below.blue, above.blue), 1};
}

void drawPaneCard(GtkSnapshot* s, int w, int h, double radius, bool dark, const std::optional<GdkRGBA>& backdrop) {
  if (w <= 0 || h <= 0) return;
  const GdkRGBA glass = PaneCard::glass(dark), tint = PaneCard::tint(dark);
  const float r = float(std::max(0.0, std::min({radius, w / 2.0, h / 2.0})));
  graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
  GskRoundedRect round;
  gsk_rounded_rect_init_from_rect(&round, &all, r);
  if (!backdrop) {
    for (const GdkRGBA& layer : {glass, tint}) {
      gtk_snapshot_push_rounded_clip(s, &round);
      gtk_snapshot_append_color(s, &layer, &all);
      gtk_snapshot_pop(s);
    }
    return;
  }
  // Pixels whose centres lie in one of these rectangles are painted once, whatever the radius.
  const GdkRGBA card = cardColour(*backdrop, dark);
  const float fw = float(w), fh = float(h);
  const graphene_rect_t cross[] = {GRAPHENE_RECT_INIT(r, 0, fw - 2 * r, fh), GRAPHENE_RECT_INIT(0, r, r, fh - 2 * r),
                                   GRAPHENE_RECT_INIT(fw - r, r, r, fh - 2 * r)};
  for (const graphene_rect_t& part : cross)
    if (part.size.width > 0 && part.size.height > 0) gtk_snapshot_append_color(s, &card, &part);
  if (r <= 0) return;
  const graphene_rect_t corners[] = {GRAPHENE_RECT_INIT(0, 0, r, r), GRAPHENE_RECT_INIT(fw - r, 0, r, r),
                                     GRAPHENE_RECT_INIT(fw - r, fh - r, r, r), GRAPHENE_RECT_INIT(0, fh - r, r, r)};
  for (const GdkRGBA& layer : {glass, tint}) {
    gtk_snapshot_push_rounded_clip(s, &round);
    for (const graphene_rect_t& corner : corners) gtk_snapshot_append_color(s, &layer, &corner);
    gtk_snapshot_pop(s);
  }
}

GdkRGBA cardColour(const GdkRGBA& backdrop, bool dark) {
  return laidOver(laidOver(backdrop, PaneCard::glass(dark)), PaneCard::tint(dark));
}

namespace {

// Marks a card's widget with its card, for opaqueCardParts.
constexpr char kCardKey[] = "kavro-pane-card";

// `rect` less its part outside `widget`'s bounds in `ancestor`'s coordinates; false when nothing is
// left or the bounds are unknown.
bool cutToWidget(cairo_rectangle_int_t& rect, GtkWidget* widget, GtkWidget* ancestor) {
  graphene_rect_t b;
  if (!gtk_widget_compute_bounds(widget, ancestor, &b)) return false;
  const int x0 = std::max(rect.x, int(std::ceil(b.origin.x))), y0 = std::max(rect.y, int(std::ceil(b.origin.y)));
  const int x1 = std::min(rect.x + rect.width, int(std::floor(b.origin.x + b.size.width)));
  const int y1 = std::min(rect.y + rect.height, int(std::floor(b.origin.y + b.size.height)));
  if (x1 <= x0 || y1 <= y0) return false;
  rect = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

void collectOpaqueCardParts(GtkWidget* widget, GtkWidget* ancestor, std::vector<cairo_rectangle_int_t>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_is_drawable(c) || gtk_widget_get_opacity(c) < 1) continue;
    auto* card = static_cast<PaneCard*>(g_object_get_data(G_OBJECT(c), kCardKey));
    if (!card) {
      collectOpaqueCardParts(c, ancestor, out);
      continue;
    }
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(c, ancestor, &b)) continue;
    // A card lies on whole pixels where its holders do; elsewhere its pixels are left alone.
    if (b.origin.x != std::floor(b.origin.x) || b.origin.y != std::floor(b.origin.y)) continue;
    const int w = gtk_widget_get_width(c), h = gtk_widget_get_height(c);
    // The straight parts of drawPaneCard's cross, grown to whole pixels of the corners' radius.
    const int r = int(std::ceil(std::max(0.0, std::min({card->radius(), w / 2.0, h / 2.0}))));
    const cairo_rectangle_int_t cross[] = {{r, 0, w - 2 * r, h}, {0, r, w, h - 2 * r}};
    for (cairo_rectangle_int_t part : cross) {
      if (part.width <= 0 || part.height <= 0) continue;
      part.x += int(b.origin.x);
      part.y += int(b.origin.y);
      bool kept = true;
      for (GtkWidget* holder = gtk_widget_get_parent(c); kept && holder && holder != ancestor;
           holder = gtk_widget_get_parent(holder))
        kept = cutToWidget(part, holder, ancestor);
      if (kept) out.push_back(part);
    }
  }
}

}  // namespace

std::vector<cairo_rectangle_int_t> opaqueCardParts(GtkWidget* ancestor) {
  std::vector<cairo_rectangle_int_t> out;
  if (ancestor) collectOpaqueCardParts(ancestor, ancestor, out);
  return out;
}

void appendColourAround(GtkSnapshot* s, const GdkRGBA& colour, int w, int h,
                        const std::vector<cairo_rectangle_int_t>& holes) {
  const cairo_rectangle_int_t all{0, 0, w, h};
  cairo_region_t* region = cairo_region_create_rectangle(&all);
  for (const cairo_rectangle_int_t& hole : holes) cairo_region_subtract_rectangle(region, &hole);
  for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
    gtk_snapshot_append_color(s, &colour, &bounds);
  }
  cairo_region_destroy(region);
}

namespace {

// Whether the widget is laid out once its window is: it and every container up to the window are
// visible. The window itself may not be shown yet.
bool shownInItsWindow(GtkWidget* widget) {
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(widget));
  for (GtkWidget* w = widget; w && w != root; w = gtk_widget_get_parent(w))
    if (!gtk_widget_get_visible(w)) return false;
  return true;
}

}  // namespace

SessionPhase sessionPhase(TerminalSession::Phase phase) {
  switch (phase) {
    case TerminalSession::Phase::waiting: return SessionPhase::waiting;
    case TerminalSession::Phase::connected: return SessionPhase::connected;
    case TerminalSession::Phase::ended: return SessionPhase::ended;
    case TerminalSession::Phase::failed: return SessionPhase::failed;
  }
  return SessionPhase::waiting;
}

ButtonRow::ButtonRow(int spacing, bool large) : box_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing)), large_(large) {}

std::vector<GtkWidget*> ButtonRow::buttons() const {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(box_); c; c = gtk_widget_get_next_sibling(c)) out.push_back(c);
  return out;
}

void ButtonRow::apply(const std::vector<OverlayState::Button>& buttons) {
  std::vector<std::string> now;
  for (GtkWidget* c : this->buttons()) {
    const char* label = GTK_IS_BUTTON(c) ? gtk_button_get_label(GTK_BUTTON(c)) : nullptr;
    now.push_back(label ? label : "");
  }
  std::vector<std::string> next;
  for (const OverlayState::Button& b : buttons) next.push_back(b.title);
  if (now != next) {
    for (GtkWidget* c : this->buttons()) gtk_box_remove(GTK_BOX(box_), c);
    for (size_t i = 0; i < buttons.size(); ++i) {
      // The title is plain text: set as a label, never parsed as markup or a mnemonic.
      GtkWidget* button = gtk_button_new_with_label(buttons[i].title.c_str());
      if (large_) gtk_widget_add_css_class(button, "pill");
      g_object_set_data(G_OBJECT(button), "kavro-tag", GINT_TO_POINTER(int(i)));
      connections_.connect(button, "clicked", [this](GtkButton* b) {
        press(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "kavro-tag")));
      });
      gtk_box_append(GTK_BOX(box_), button);
    }
  }
  actions_.clear();
  for (const OverlayState::Button& b : buttons) actions_.push_back(b.action);
}

void ButtonRow::press(int index) {
  if (index < 0 || size_t(index) >= actions_.size()) return;
  auto action = actions_[size_t(index)];  // the action may replace the row's actions
  if (action) action();
}

OverlayBlock::OverlayBlock(GtkWidget* canvas, double fontSize, int buttonSpacing, bool largeButtons)
    : status(gtk_label_new("")), spinner(gtk_spinner_new()), row(buttonSpacing, largeButtons), canvas_(canvas) {
  gtk_label_set_wrap(GTK_LABEL(status), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(status), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(status), GTK_JUSTIFY_CENTER);
  gtk_widget_add_css_class(status, "dim-label");
  setLabelFont(status, fontSize);
  gtk_widget_set_visible(spinner, FALSE);
  useSymbolSpinner(spinner);
  for (GtkWidget* w : {status, spinner, row.widget()}) gtk_widget_set_parent(w, canvas_);
}

void OverlayBlock::apply(const OverlayState& state) {
  gtk_label_set_text(GTK_LABEL(status), state.status.c_str());
  spins = state.spins;
  gtk_spinner_set_spinning(GTK_SPINNER(spinner), spins);
  gtk_widget_set_visible(spinner, spins);
  row.apply(state.buttons);
  gtk_widget_queue_allocate(canvas_);
}

Size OverlayBlock::buttonsSize() {
  // The row is measured while shown: a row hidden for an earlier state without buttons has no size.
  bool any = !row.buttons().empty();
  gtk_widget_set_visible(row.widget(), any);
  return any ? fittingSize(row.widget()) : Size{};
}

void OverlayBlock::place(const std::optional<Rect>& spinnerRect, const Rect& statusRect,
                         const std::optional<Rect>& buttons) {
  if (spinnerRect) placeChild(spinner, *spinnerRect);
  placeChild(status, statusRect);
  gtk_widget_set_visible(row.widget(), buttons.has_value());
  if (buttons) placeChild(row.widget(), *buttons);
}

PaneOverlay::PaneOverlay() : canvas_(canvasNew("kavro-pane-overlay")), block_(canvas_, 13, 8, false) {
  gtk_widget_set_visible(canvas_, FALSE);
  canvasHooks(connections_, canvas_).allocate = [this](int w, int h) { layout(w, h); };
  GtkGesture* click = gtk_gesture_click_new();
  connections_.connect(click, "pressed", [this](GtkGestureClick*, int, double, double) { onClick(); });
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(click));
}

void PaneOverlay::apply(const OverlayState& state) { block_.apply(state); }

void PaneOverlay::layout(int width, int height) {
  Size status = fittingSize(block_.status, paneOverlayStatusWidth(width, block_.spins));
  Size buttons = block_.buttonsSize();
  PaneOverlayLayout l = paneOverlayLayout({double(width), double(height)}, block_.spins, status, buttons);
  block_.place(l.spinner, l.status, l.buttons);
}

TabNote::TabNote(const std::string& text) : canvas_(canvasNew("kavro-tab-note")) {
  label_ = gtk_label_new(text.c_str());
  setLabelFont(label_, 12);
  gtk_widget_set_parent(label_, canvas_);
  gtk_widget_set_can_target(canvas_, FALSE);
  gtk_widget_set_visible(canvas_, FALSE);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.drawBelow = [](GtkSnapshot* s, int w, int h) {
    GdkRGBA glass = prefersDark() ? GdkRGBA{0.16f, 0.16f, 0.17f, 0.82f} : GdkRGBA{0.98f, 0.98f, 0.98f, 0.82f};
    fillRounded(s, 0, 0, w, h, 14, glass);
  };
  hooks.allocate = [this](int w, int h) {
    placeChild(label_, endedNoteLabelFrame({double(w), double(h)}, labelSize().height));
  };
}

Size TabNote::labelSize() const { return fittingSize(label_); }

void TabNote::setText(const std::string& text) {
  if (text == gtk_label_get_text(GTK_LABEL(label_))) return;
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_queue_allocate(canvas_);
}

PaneCard::PaneCard() : canvas_(canvasNew("kavro-pane-card")) {
  gtk_widget_set_can_target(canvas_, FALSE);
  g_object_set_data(G_OBJECT(canvas_.get()), kCardKey, this);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.contains = [](double, double) { return false; };
  hooks.drawBelow = [this](GtkSnapshot* s, int w, int h) {
    if (!covered_) drawPaneCard(s, w, h, radius_, prefersDark(), flatBackdrop(canvas_));
  };
}

void PaneCard::setCovered(bool covered) {
  if (covered == covered_) return;
  covered_ = covered;
  gtk_widget_queue_draw(canvas_);
}

void PaneCard::setRadius(double radius) {
  radius_ = radius;
  gtk_widget_queue_draw(canvas_);
}

GdkRGBA PaneCard::glass(bool dark) { return dark ? GdkRGBA{0.22f, 0.22f, 0.24f, 0.55f} : GdkRGBA{1, 1, 1, 0.55f}; }

GdkRGBA PaneCard::tint(bool dark) { return dark ? GdkRGBA{0, 0, 0, 0.2f} : GdkRGBA{0, 0, 0, 0}; }

PaneView::PaneView(std::shared_ptr<TerminalSession> session)
    : session_(std::move(session)), canvas_(canvasNew("kavro-pane")) {
  session_->isLifted = true;
  if (session_->surface()) session_->surface()->setLifted(true);
  std::optional<_GtkWidget*> view = session_->makeContentView();
  if (view && *view) content_ = *view;
  gtk_widget_set_overflow(canvas_, GTK_OVERFLOW_HIDDEN);
  if (content_) gtk_widget_set_parent(content_, canvas_);
  if (std::optional<GdkRGBA> backdrop = content_ ? flatBackdrop(canvas_) : std::nullopt) layTerminalOver(*backdrop);
  gtk_widget_set_parent(note_.widget(), canvas_);
  gtk_widget_set_parent(overlay_.widget(), canvas_);
  overlay_.onClick = [this] { focusContent(); };

  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { layout(w, h); };
  // The terminal and its overlays are clipped to the pane's rounded corners; over a flat backdrop
  // the corners are caps of the backdrop's colour drawn over them (see flatBackdrop).
  hooks.drawBelow = [this](GtkSnapshot* s, int w, int h) {
    const double radius = std::min({radius_, w / 2.0, h / 2.0});
    std::optional<GdkRGBA> backdrop = radius > 0 || coversCard_ ? flatBackdrop(canvas_) : std::nullopt;
    // The appearance changed: the terminal follows with its next frame, given the colour once
    // this drawing is done.
    if (coversCard_ && backdrop && terminalBackdrop_) {
      const GdkRGBA card = cardColour(*backdrop, prefersDark());
      if (!gdk_rgba_equal(&*terminalBackdrop_, &card)) {
        const GdkRGBA now = *backdrop;
        connections_.idle([this, now] { layTerminalOver(now); });
      }
    }
    if (radius <= 0) backdrop.reset();
    clipped_ = !backdrop;
    if (!clipped_) {
      caps_.make(radius, *backdrop, w, h);
      return;
    }
    GskRoundedRect clip;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    gsk_rounded_rect_init_from_rect(&clip, &bounds, float(radius));
    gtk_snapshot_push_rounded_clip(s, &clip);
  };
  hooks.drawAbove = [this](GtkSnapshot* s, int, int) {
    if (clipped_) {
      gtk_snapshot_pop(s);
      return;
    }
    for (GskRenderNode* cap : caps_.nodes)
      if (cap) gtk_snapshot_append_node(s, cap);
  };
  hooks.rooted = [this] {
    if (session_->phase.get() != TerminalSession::Phase::waiting) return;
    if (!content_) {
      session_->attach(false);
      return;
    }
    // A pane that is shown attaches at its first layout, once its terminal knows the grid it is
    // shown at: the session's program then starts at that size instead of being resized as soon as
    // it has drawn. Whether the pane is shown is settled once the work that added it is done (a
    // tab view shows its panes after adding them); one that is not (a hidden tab) gets no layout
    // and attaches then.
    attachesAtLayout_ = true;
    session_->prepareAttach();
    connections_.idle([this] {
      if (!attachesAtLayout_ || !gtk_widget_get_root(canvas_) || shownInItsWindow(canvas_)) return;
      attachesAtLayout_ = false;
      if (session_->phase.get() == TerminalSession::Phase::waiting) session_->attach(false);
    });
  };
}

PaneView::~PaneView() {
  // Ended before the terminal view leaves, so nothing of the pane runs while it goes.
  connections_.clear();
  // The terminal view belongs to the session's surface; the pane only lends it a place.
  if (content_) gtk_widget_unparent(content_);
}

void PaneView::focusContent() {
  if (!content_ || !gtk_widget_get_root(canvas_)) return;
  GtkRoot* root = gtk_widget_get_root(canvas_);
  if (gtk_root_get_focus(root) == content_) return;
  gtk_widget_grab_focus(content_);
}

bool PaneView::handleReturnKey(guint keyval, GdkModifierType modifiers) {
  return reconnectsOnReturn(*session_, keyval, modifiers);
}

bool reconnectsOnReturn(TerminalSession& session, guint keyval, GdkModifierType modifiers) {
  TerminalSession::Phase phase = session.phase.get();
  if (phase != TerminalSession::Phase::ended && phase != TerminalSession::Phase::failed) return false;
  if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) return false;
  if (modifiers & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
  session.attach(true);
  return true;
}

PaneView::CornerCaps::~CornerCaps() {
  for (GskRenderNode*& n : nodes) g_clear_pointer(&n, gsk_render_node_unref);
}

void PaneView::CornerCaps::make(double r, const GdkRGBA& c, int w, int h) {
  if (nodes[0] && r == radius && gdk_rgba_equal(&c, &colour) && w == width && h == height) return;
  radius = r;
  colour = c;
  width = w;
  height = h;
  for (int i = 0; i < 4; ++i) {
    g_clear_pointer(&nodes[i], gsk_render_node_unref);
    nodes[i] = cornerCap(r, c, i, w, h);
  }
}

void PaneView::layTerminalOver(const GdkRGBA& backdrop) {
  terminalkit::TerminalSurface* surface = session_->surface();
  if (!surface) return;
  const GdkRGBA card = cardColour(backdrop, prefersDark());
  if (terminalBackdrop_ && gdk_rgba_equal(&*terminalBackdrop_, &card)) return;
  terminalBackdrop_ = card;
  coversCard_ = surface->setBackdrop(terminalkit::TerminalColor{card.red, card.green, card.blue, 1});
}

void PaneView::setRadius(double radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  gtk_widget_queue_draw(canvas_);
}

void PaneView::layout(int width, int height) {
  if (content_) allocateChild(content_, 0, 0, width, height);
  // Only a layout of the shown window counts: the tab view also places its panes by the size it
  // expects before its window first lays it out.
  if (attachesAtLayout_ && gtk_widget_get_mapped(canvas_)) {
    attachesAtLayout_ = false;
    if (session_->phase.get() == TerminalSession::Phase::waiting) session_->attach(false);
  }
  allocateChild(overlay_.widget(), 0, 0, width, height);
  if (gtk_widget_get_visible(note_.widget())) {
    Rect note = endedNoteFrame({0, 0, double(width), double(height)}, note_.labelSize());
    placeChild(note_.widget(), note);
  }
}

}  // namespace kavro::window
