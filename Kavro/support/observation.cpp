/*
 * Links fields to routines through a shared Tracking: a read during `apply` adds the thread's
 * current one to the field, and the first change marks it fired and calls its handler.
 */
#include "Kavro/support/observation.h"

#include <algorithm>

namespace kavro {

namespace detail {

struct Tracking {
  std::function<void()> onChange;
  bool fired = false;
};

// The tracking of the routine running now on this thread, if any.
thread_local std::shared_ptr<Tracking> current;

}  // namespace detail

void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange) {
  auto tracking = std::make_shared<detail::Tracking>();
  tracking->onChange = std::move(onChange);
  // The outer tracking is put back afterwards, so nested calls each record their own reads.
  std::shared_ptr<detail::Tracking> outer = std::exchange(detail::current, tracking);
  apply();
  detail::current = std::move(outer);
}

void ObservableBase::noteRead() const {
  const std::shared_ptr<detail::Tracking>& tracking = detail::current;
  if (!tracking) return;
  // A fired tracking lingers in the other fields it read until swept here.
  std::erase_if(trackers_, [](const std::shared_ptr<detail::Tracking>& t) { return t->fired; });
  for (const auto& t : trackers_)
    if (t == tracking) return;
  trackers_.push_back(tracking);
}

void ObservableBase::willChange() {
  // Emptied first, as a handler may track this field again.
  std::vector<std::shared_ptr<detail::Tracking>> trackers = std::move(trackers_);
  trackers_.clear();
  for (const auto& tracking : trackers) {
    if (tracking->fired) continue;
    tracking->fired = true;
    std::function<void()> handler = std::move(tracking->onChange);
    handler();
  }
}

}  // namespace kavro
