/*
 * Implements a GTK widget class whose virtual functions forward to a `CanvasHooks` object held by
 * each instance, along with helpers to measure, place and paint. GTK calls allocate, snapshot,
 * contains, root and unroot; each looks up its hook and, when it is empty, uses a default or does
 * nothing. The hooks object is created with the instance and freed in finalize, so the overrides
 * use it without a null check. Views normally set hooks through `canvasHooks` and place children
 * from `allocate` with `allocateChild`.
 */
#include "Kavro/window/canvas.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {
namespace {

// `parent` must stay the first field: GObject and the casts here treat a pointer to the instance
// as a pointer to the widget. The instance owns `hooks`.
struct KavroCanvas {
  GtkWidget parent;
  CanvasHooks* hooks;
};
struct KavroCanvasClass {
  GtkWidgetClass parent;
};

G_DEFINE_TYPE(KavroCanvas, kavro_canvas, GTK_TYPE_WIDGET)

void canvasMeasure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int*, int*) {
  // A canvas takes the size it is given; its parent decides.
  *minimum = 0;
  *natural = 0;
}

void canvasAllocate(GtkWidget* widget, int width, int height, int) {
  CanvasHooks* hooks = reinterpret_cast<KavroCanvas*>(widget)->hooks;
  if (hooks->allocate) {
    hooks->allocate(width, height);
  } else {
    // Without a hook, each visible child that is not a popover gets the whole area, so several
    // children overlap.
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
      if (!GTK_IS_POPOVER(c)) allocateChild(c, 0, 0, width, height);
  }
  // A popover is a surface of its own that only its parent sizes again: a menu whose separators
  // appear after it was first shown would otherwise keep its first height and hide its last item.
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GTK_IS_POPOVER(c) && gtk_widget_get_visible(c)) gtk_popover_present(GTK_POPOVER(c));
}

// The order of calls is the stacking order: what is appended later covers what came before.
void canvasSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  CanvasHooks* hooks = reinterpret_cast<KavroCanvas*>(widget)->hooks;
  int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  if (hooks->drawBelow) hooks->drawBelow(snapshot, w, h);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    gtk_widget_snapshot_child(widget, c, snapshot);
  if (hooks->drawAbove) hooks->drawAbove(snapshot, w, h);
}

gboolean canvasContains(GtkWidget* widget, double x, double y) {
  CanvasHooks* hooks = reinterpret_cast<KavroCanvas*>(widget)->hooks;
  if (hooks->contains) return hooks->contains(x, y);
  return GTK_WIDGET_CLASS(kavro_canvas_parent_class)->contains(widget, x, y);
}

// The parent class roots the children, so it runs first and `rooted` finds the whole subtree in
// its window.
void canvasRoot(GtkWidget* widget) {
  GTK_WIDGET_CLASS(kavro_canvas_parent_class)->root(widget);
  CanvasHooks* hooks = reinterpret_cast<KavroCanvas*>(widget)->hooks;
  if (hooks->rooted) hooks->rooted();
}

// The reverse of `canvasRoot`: the hook runs while the canvas and its children are still rooted,
// so it can still reach the window.
void canvasUnroot(GtkWidget* widget) {
  CanvasHooks* hooks = reinterpret_cast<KavroCanvas*>(widget)->hooks;
  if (hooks->unrooted) hooks->unrooted();
  GTK_WIDGET_CLASS(kavro_canvas_parent_class)->unroot(widget);
}

// GTK expects a widget to have no children left when it is finalized. Dispose can run more than
// once; a second pass finds no child and does nothing. The hooks stay, since a disposed canvas may
// still be referenced and called.
void canvasDispose(GObject* object) {
  canvasClear(GTK_WIDGET(object));
  G_OBJECT_CLASS(kavro_canvas_parent_class)->dispose(object);
}

void canvasFinalize(GObject* object) {
  delete reinterpret_cast<KavroCanvas*>(object)->hooks;
  G_OBJECT_CLASS(kavro_canvas_parent_class)->finalize(object);
}

void kavro_canvas_class_init(KavroCanvasClass* cls) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(cls);
  widget->measure = canvasMeasure;
  widget->size_allocate = canvasAllocate;
  widget->snapshot = canvasSnapshot;
  widget->contains = canvasContains;
  widget->root = canvasRoot;
  widget->unroot = canvasUnroot;
  G_OBJECT_CLASS(cls)->dispose = canvasDispose;
  G_OBJECT_CLASS(cls)->finalize = canvasFinalize;
}

void kavro_canvas_init(KavroCanvas* self) { self->hooks = new CanvasHooks; }

GskRoundedRect rounded(double x, double y, double w, double h, double radius) {
  GskRoundedRect r;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(x), float(y), float(w), float(h));
  // The radius is held to half the shorter side, so corners never overlap: 16 on a 100 × 20
  // rectangle becomes 10. A negative radius gives square corners.
  float rr = float(std::min({radius, w / 2, h / 2}));
  if (rr < 0) rr = 0;
  gsk_rounded_rect_init_from_rect(&r, &bounds, rr);
  return r;
}

}  // namespace

GtkWidget* canvasNew(const char* cssName) {
  GtkWidget* w = GTK_WIDGET(g_object_new(kavro_canvas_get_type(), nullptr));
  if (cssName) gtk_widget_add_css_class(w, cssName);
  return w;
}

// The role is passed at construction because GTK does not let it change once the widget's
// accessible object is in use.
GtkWidget* canvasNew(const char* cssName, GtkAccessibleRole role) {
  GtkWidget* w = GTK_WIDGET(g_object_new(kavro_canvas_get_type(), "accessible-role", role, nullptr));
  if (cssName) gtk_widget_add_css_class(w, cssName);
  return w;
}

// The cast is unchecked, so `canvas` must come from `canvasNew`. The reference is good until the
// canvas is finalized.
CanvasHooks& canvasHooks(GtkWidget* canvas) { return *reinterpret_cast<KavroCanvas*>(canvas)->hooks; }

CanvasHooks& canvasHooks(platform::ui::Connections& connections, GtkWidget* canvas) {
  static const char key = 0;
  // Assigning empty hooks also destroys their captures, so nothing calls into a view that has
  // gone; the canvas falls back to its defaults. `key` serves by its address alone.
  connections.atEnd(canvas, &key, [](GObject* c) { canvasHooks(GTK_WIDGET(c)) = {}; });
  return canvasHooks(canvas);
}

// GTK wants a widget measured before it is allocated, and warns about a size below the minimum, so
// the minimum wins: a width of 10.4 for a child that needs 24 gives 24. The child may then reach
// past the rectangle asked for.
void allocateChild(GtkWidget* child, double x, double y, double width, double height) {
  if (!gtk_widget_get_visible(child)) return;
  int minW = 0, minH = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minW, nullptr, nullptr, nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minH, nullptr, nullptr, nullptr);
  GtkAllocation a{int(std::lround(x)), int(std::lround(y)), std::max(int(std::lround(width)), minW),
                  std::max(int(std::lround(height)), minH)};
  gtk_widget_size_allocate(child, &a, -1);
}

void placeChild(GtkWidget* child, const tabs::Rect& r) { allocateChild(child, r.x, r.y, r.width, r.height); }

tabs::Size fittingSize(GtkWidget* w, double maxWidth) {
  if (!gtk_widget_get_visible(w)) return {};
  int minimum = 0, natural = 0, height = 0;
  gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  // With a natural width of 180 and a minimum of 40, a `maxWidth` of 120 gives 120 and one of 30
  // gives 40. Zero counts as a limit and yields the minimum; a negative value means no limit.
  double width = maxWidth >= 0 ? std::min<double>(natural, maxWidth) : natural;
  width = std::max<double>(width, minimum);
  gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, int(width), nullptr, &height, nullptr, nullptr);
  return {width, double(height)};
}

// Replaces the attributes the label had before. The label takes its own reference to the list, so
// the one made here is dropped.
void setLabelFont(GtkWidget* label, double size, PangoWeight weight) {
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_size_new_absolute(int(size * PANGO_SCALE)));
  pango_attr_list_insert(attrs, pango_attr_weight_new(weight));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

// Asks for the first child anew each time, since unparenting removes it from the list and may
// destroy it. A child with another owner, such as an `OwnedWidget`, survives without a parent.
void canvasClear(GtkWidget* canvas) {
  while (GtkWidget* c = gtk_widget_get_first_child(canvas)) gtk_widget_unparent(c);
}

void fillRounded(GtkSnapshot* snapshot, double x, double y, double w, double h, double radius,
                 const GdkRGBA& colour) {
  if (w <= 0 || h <= 0) return;
  GskRoundedRect r = rounded(x, y, w, h, radius);
  // The colour fills the full bounds and the clip cuts the corners. Each push needs its pop, or
  // later drawing would stay clipped.
  gtk_snapshot_push_rounded_clip(snapshot, &r);
  gtk_snapshot_append_color(snapshot, &colour, &r.bounds);
  gtk_snapshot_pop(snapshot);
}

void strokeRounded(GtkSnapshot* snapshot, double x, double y, double w, double h, double radius,
                   double width, const GdkRGBA& colour) {
  if (w <= 0 || h <= 0) return;
  // The radius is that of the outer edge: a radius of 8 with a width of 2 leaves an inner curve of
  // 6.
  GskRoundedRect r = rounded(x, y, w, h, radius);
  float bw = float(width);
  const float widths[4] = {bw, bw, bw, bw};
  const GdkRGBA colours[4] = {colour, colour, colour, colour};
  gtk_snapshot_append_border(snapshot, &r, widths, colours);
}

}  // namespace kavro::window
