#pragma once
// Frames that slide to their new places over 0.12 s, eased in and out, on the owner's frame clock
// (pills and rows making room during a reorder). GTK 4, main thread only.

#include <gtk/gtk.h>

#include <map>

#include "Kavro/support/uuid.h"
#include "platform/ui/connections.h"
#include "Kavro/window_rules/strip_layout.h"

namespace kavro::window {

class Slides {
 public:
  Slides() = default;
  // The widget whose frame clock drives the slides and that lays out again on every frame.
  void setOwner(GtkWidget* owner) { owner_ = owner; }

  Slides(const Slides&) = delete;
  Slides& operator=(const Slides&) = delete;

  // Slides `key` from `from` to `to`, replacing a slide under way; each frame asks for a new layout.
  void slide(const Uuid& key, const Rect& from, const Rect& to);
  // Where `key` lies now on its way to `to`; `to` itself when it does not slide.
  Rect at(const Uuid& key, const Rect& to) const;
  bool sliding() const { return !slides_.empty(); }
  void clear();

 private:
  struct Slide {
    Rect from, to;
    gint64 start = 0;
  };
  GtkWidget* owner_ = nullptr;
  std::map<Uuid, Slide> slides_;
  guint tick_ = 0;
  platform::ui::Connections connections_;  // last: ends first
};

}  // namespace kavro::window
