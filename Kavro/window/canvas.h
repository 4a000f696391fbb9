#pragma once
// KavroCanvas: a GTK widget whose children are placed, drawn and hit by C++ callbacks, so that each
// view of the window keeps its own layout rules (from the headless geometry) without a GObject
// class of its own. Main thread only.

#include <gtk/gtk.h>

#include <functional>

#include "Kavro/tabs/split_layout.h"
#include "platform/ui/connections.h"

namespace kavro::window {

using platform::ui::Connections;

struct CanvasHooks {
  // Places the children in a width × height allocation (call allocateChild for each).
  std::function<void(int width, int height)> allocate;
  // Draws before the children.
  std::function<void(GtkSnapshot*, int width, int height)> drawBelow;
  // Draws after the children.
  std::function<void(GtkSnapshot*, int width, int height)> drawAbove;
  // Whether the point (in the canvas) takes the pointer; the default is the whole allocation.
  std::function<bool(double x, double y)> contains;
  // Called when the canvas joins a window (a root) and when it leaves it.
  std::function<void()> rooted;
  std::function<void()> unrooted;
};

// A signal handler from a lambda without captures (a macro would split a lambda at its commas).
template <typename F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(+f);
}

GtkWidget* canvasNew(const char* cssName);
// A canvas that assistive technologies see in the given role.
GtkWidget* canvasNew(const char* cssName, GtkAccessibleRole role);

// Holds a reference to a widget for its C++ owner; on destruction takes it out of its parent.
class OwnedWidget {
 public:
  explicit OwnedWidget(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}
  ~OwnedWidget() {
    GtkWidget* parent = gtk_widget_get_parent(widget_);
    // A window keeps its child itself; it must let go of it through its own call.
    if (parent && GTK_IS_WINDOW(parent) && gtk_window_get_child(GTK_WINDOW(parent)) == widget_)
      gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else if (parent)
      gtk_widget_unparent(widget_);
    g_object_unref(widget_);
  }
  OwnedWidget(const OwnedWidget&) = delete;
  OwnedWidget& operator=(const OwnedWidget&) = delete;
  GtkWidget* get() const { return widget_; }
  operator GtkWidget*() const { return widget_; }

 private:
  GtkWidget* widget_;
};
CanvasHooks& canvasHooks(GtkWidget* canvas);
// The canvas's hooks, emptied when `connections` end (the canvas may outlive the view that set them).
CanvasHooks& canvasHooks(platform::ui::Connections& connections, GtkWidget* canvas);
// Measures the child and gives it the rectangle; a hidden child is left alone.
void allocateChild(GtkWidget* child, double x, double y, double width, double height);
// allocateChild with a rectangle.
void placeChild(GtkWidget* child, const tabs::Rect& r);
// A shown widget's natural width, at most `maxWidth` when that is not negative but never below its
// minimum width, and its natural height for that width; nothing for a hidden widget.
tabs::Size fittingSize(GtkWidget* widget, double maxWidth = -1);
// Sets a label's font size in points and its weight.
void setLabelFont(GtkWidget* label, double size, PangoWeight weight = PANGO_WEIGHT_NORMAL);
// Removes every child (the canvas owns its children as their parent).
void canvasClear(GtkWidget* canvas);

// Appends a rounded rectangle filled with a colour.
void fillRounded(GtkSnapshot* snapshot, double x, double y, double w, double h, double radius,
                 const GdkRGBA& colour);
// Appends a rounded border of the width, lying inside the rectangle.
void strokeRounded(GtkSnapshot* snapshot, double x, double y, double w, double h, double radius,
                   double width, const GdkRGBA& colour);

}  // namespace kavro::window
