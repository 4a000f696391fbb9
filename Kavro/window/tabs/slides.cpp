/*
 * Moves rectangles from an old place to a new one by the time since each slide began. A single
 * tick serves them all: it drops the finished ones and has the owner allocate again, while the
 * position is computed afresh whenever it is asked for.
 */
#include "Kavro/window/tabs/slides.h"

#include <cmath>

namespace kavro::window {
namespace {

constexpr double kDuration = 0.12;  // seconds

double progress(gint64 start) {
  double t = (g_get_monotonic_time() - start) / (kDuration * G_USEC_PER_SEC);
  return t >= 1 ? 1 : (t <= 0 ? 0 : t);
}

}  // namespace

void Slides::slide(const Uuid& key, const Rect& from, const Rect& to) {
  if (from == to) {
    slides_.erase(key);
    return;
  }
  slides_[key] = Slide{from, to, g_get_monotonic_time()};
  if (tick_ || !owner_) return;
  tick_ = connections_.tick(owner_, [this](GdkFrameClock*) {
    for (auto it = slides_.begin(); it != slides_.end();)
      it = progress(it->second.start) >= 1 ? slides_.erase(it) : std::next(it);
    // Also asked for after the last slide is erased, so that the final layout uses the exact
    // target.
    gtk_widget_queue_allocate(owner_);
    if (!slides_.empty()) return true;
    tick_ = 0;
    return false;
  });
}

Rect Slides::at(const Uuid& key, const Rect& to) const {
  auto it = slides_.find(key);
  // A slide towards another target is ignored.
  if (it == slides_.end() || !(it->second.to == to)) return to;
  double p = progress(it->second.start);
  // At 0.03 s p is 0.25 and eased about 0.146.
  double eased = (1 - std::cos(M_PI * p)) / 2;
  const Rect& a = it->second.from;
  auto mix = [eased](double x, double y) { return x + (y - x) * eased; };
  return Rect{mix(a.x, to.x), mix(a.y, to.y), mix(a.width, to.width), mix(a.height, to.height)};
}

void Slides::clear() {
  slides_.clear();
  connections_.cancelTick(tick_);
  tick_ = 0;
}

}  // namespace kavro::window
