#pragma once
// When a decorative animation may run: only while somebody can see it. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>

#include "platform/ui/connections.h"

namespace kavro::window {

// Animations are on in the toolkit's settings (the reduce-motion choice), the widget is drawn
// (mapped, every ancestor shown, its window mapped) and its window is not minimized.
bool animationCanBeSeen(GtkWidget* widget);

// Calls `changed` whenever something animationCanBeSeen reads may have changed: the widget mapped
// or unmapped, its window's state, the animations setting.
class SeenWatch {
 public:
  SeenWatch(GtkWidget* widget, std::function<void()> changed);
  ~SeenWatch();
  SeenWatch(const SeenWatch&) = delete;
  SeenWatch& operator=(const SeenWatch&) = delete;

 private:
  void watchSurface();
  void unwatchSurface();
  GtkWidget* widget_;
  std::function<void()> changed_;
  GdkSurface* surface_ = nullptr;
  gulong surfaceHandler_ = 0;
  platform::ui::Connections connections_;  // last: ends first
};

}  // namespace kavro::window
