/*
 * Puts the strip, sidebar, container, divider handle and window buttons on one canvas and places
 * them at each allocation. The setters and placeFlyer only store a value and queue an allocation;
 * layout then computes frames_ and places every part from it. A divider drag reads those frames
 * back, so it works from what is on screen and not from the width that was asked for. Flying
 * images are children of the same canvas and are placed last.
 */
#include "Kavro/window/window_content_view.h"

#include <algorithm>

#include "Kavro/window/pane_view.h"

namespace kavro::window {

TerminalWindowContentView::TerminalWindowContentView(GtkWidget* strip, GtkWidget* sidebar, GtkWidget* container)
    : canvas_(canvasNew("kavro-window-content")), strip_(strip), sidebar_(sidebar), container_(container) {
  handle_ = canvasNew("kavro-sidebar-divider");
  gtk_widget_set_cursor_from_name(handle_, "col-resize");
  controls_ = gtk_window_controls_new(GTK_PACK_START);
  // Names before the colon belong to the start side, the side this widget shows. Maximize comes
  // last, which windowButtonsFrame relies on.
  gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls_), "close,minimize,maximize:");
  gtk_widget_set_valign(controls_, GTK_ALIGN_CENTER);
  // Bottom to top: the sidebar, the container, the divider's handle, the strip, the window buttons.
  gtk_widget_set_parent(sidebar_, canvas_);
  gtk_widget_set_parent(container_, canvas_);
  gtk_widget_set_parent(handle_, canvas_);
  gtk_widget_set_parent(strip_, canvas_);
  gtk_widget_set_parent(controls_, canvas_);

  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { layout(w, h); };
  hooks.drawBelow = [this](GtkSnapshot* s, int w, int h) {
    graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    // A flat backdrop replaces both the background and the dark tint, and is painted only around
    // the opaque cards.
    if (std::optional<GdkRGBA> flat = flatBackdrop(canvas_)) {
      // The panes' cards paint their glass opaque over it.
      appendColourAround(s, *flat, w, h, opaqueCardParts(canvas_));
      return;
    }
    bool dark = prefersDark();
    // The window's own background, then the dark appearance's tint over it.
    GdkRGBA background = contentBackground(dark);
    gtk_snapshot_append_color(s, &background, &r);
    if (dark) {
      GdkRGBA tint{0, 0, 0, 0.18f};
      gtk_snapshot_append_color(s, &tint, &r);
    }
  };

  GtkGesture* drag = gtk_gesture_drag_new();
  connections_.connect(drag, "drag-begin", [this](GtkGestureDrag*, double, double) { beginDividerDrag(); });
  // Only the horizontal offset counts, measured from where the drag began.
  connections_.connect(drag, "drag-update", [this](GtkGestureDrag*, double dx, double) { dragDivider(dx); });
  gtk_widget_add_controller(handle_, GTK_EVENT_CONTROLLER(drag));
}

TerminalWindowContentView::~TerminalWindowContentView() {
  // Ended before the bars and the container leave, so nothing of the view runs while they go.
  connections_.clear();
  // This drops the canvas's hold on the image; whoever started the flight keeps a separate
  // reference.
  for (auto& [flyer, frame] : flyers_) gtk_widget_unparent(flyer);
  // The bars and the container belong to the window controller, which outlives this view's parts.
  for (GtkWidget* w : {sidebar_, container_, strip_})
    if (gtk_widget_get_parent(w) == canvas_.get()) gtk_widget_unparent(w);
}

void TerminalWindowContentView::setPlacement(TerminalTabPlacement placement) {
  // The early return spares a layout when nothing has changed.
  if (placement == placement_) return;
  placement_ = placement;
  gtk_widget_queue_allocate(canvas_);
}

void TerminalWindowContentView::setSidebarWidth(double width) {
  if (width == sidebarWidth_) return;
  sidebarWidth_ = width;
  gtk_widget_queue_allocate(canvas_);
}

void TerminalWindowContentView::layout(int width, int height) {
  frames_ = contentFrames({double(width), double(height)}, placement_, sidebarWidth_, kDivider);
  // The window buttons first: the bars place their own views beside them.
  Size controls = fittingSize(controls_);
  // Centred in the band: with a band of 52, buttons 20 high sit at y 16. Buttons taller than the
  // band start at 0 instead of above the window.
  placeChild(controls_, Rect{14, std::max(0.0, (kStripHeight - controls.height) / 2), controls.width, controls.height});
  // A part without a frame is hidden, and the divider's handle comes and goes with the sidebar.
  gtk_widget_set_visible(strip_, frames_.strip.has_value());
  gtk_widget_set_visible(sidebar_, frames_.sidebar.has_value());
  gtk_widget_set_visible(handle_, frames_.sidebar.has_value());
  if (frames_.strip) placeChild(strip_, *frames_.strip);
  if (frames_.sidebar) {
    placeChild(sidebar_, *frames_.sidebar);
    const Rect& s = *frames_.sidebar;
    // With the sidebar's right edge at 220 the handle runs from 214 to 227, 6 on either side of
    // the 1-wide divider. It starts below the band, so it takes no presses there.
    placeChild(handle_, Rect{s.maxX() - kDividerSlop, s.y + kStripHeight, kDivider + 2 * kDividerSlop,
                             std::max(s.height - kStripHeight, 0.0)});
  }
  placeChild(container_, frames_.container);
  // Flyers keep their last frame, so a layout for another reason leaves them in place.
  for (auto& [flyer, frame] : flyers_) placeChild(flyer, frame);
}

// Starts from the width laid out, which can differ from sidebarWidth_ when the window limits it.
// Offsets are added to this fixed start, so they do not pile up from one update to the next.
void TerminalWindowContentView::beginDividerDrag() { dragStart_ = frames_.sidebar ? frames_.sidebar->width : 0; }

void TerminalWindowContentView::dragDivider(double dx) {
  if (!frames_.sidebar) return;
  double width = draggedSidebarWidth(dragStart_, dx, frames_.split.width, kDivider);
  // Compared with the width on screen: pulling on past a limit reports nothing more, and a stored
  // width that is only limited for now is not overwritten.
  if (width == laidOutSidebarWidth(sidebarWidth_, frames_.split.width, kDivider)) return;
  // Stored before the callback runs, so sidebarWidth() already gives the new value there.
  setSidebarWidth(width);
  onSidebarResize(width);
}

std::optional<Rect> TerminalWindowContentView::windowButtonsFrame(GtkWidget* band) const {
  if (!gtk_widget_get_visible(controls_) || !band) return std::nullopt;
  // The last of the buttons (maximize) is the one the bars measure from.
  GtkWidget* last = nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(controls_); c; c = gtk_widget_get_next_sibling(c))
    if (gtk_widget_get_visible(c)) last = c;
  if (!last) return std::nullopt;
  graphene_rect_t bounds;
  // No frame is given when the button cannot be measured against the band or has no width yet, so
  // callers must handle an empty result.
  if (!gtk_widget_compute_bounds(last, band, &bounds) || bounds.size.width <= 0) return std::nullopt;
  return Rect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

void TerminalWindowContentView::placeFlyer(GtkWidget* flyer, std::optional<Rect> frame) {
  auto it = std::find_if(flyers_.begin(), flyers_.end(), [&](const auto& f) { return f.first == flyer; });
  if (!frame) {
    // Removing an image that is not here does nothing, so a flight may be ended twice.
    if (it == flyers_.end()) return;
    gtk_widget_unparent(flyer);
    flyers_.erase(it);
    return;
  }
  if (it == flyers_.end()) {
    // Added as the last child, it is drawn above the parts set up in the constructor. Later calls
    // for the same image only change its frame.
    gtk_widget_set_parent(flyer, canvas_);
    flyers_.push_back({flyer, *frame});
  } else {
    it->second = *frame;
  }
  gtk_widget_queue_allocate(canvas_);
}

}  // namespace kavro::window
