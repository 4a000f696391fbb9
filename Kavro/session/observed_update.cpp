#include "Kavro/session/observed_update.h"

#include "Kavro/support/main_queue.h"
#include "Kavro/support/observation.h"

namespace kavro {

void ObservedUpdate::start(std::shared_ptr<ObservedUpdate>& slot, std::function<void()> update) {
  if (slot) slot->cancel();
  slot = std::make_shared<ObservedUpdate>(std::move(update));
  slot->runTracked();
}

void ObservedUpdate::runTracked() {
  std::weak_ptr<ObservedUpdate> weak = weak_from_this();
  withObservationTracking(update_, [weak] {
    // Called before the new value is stored, so the re-run must wait for the main queue.
    runOnMainQueue([weak] {
      std::shared_ptr<ObservedUpdate> token = weak.lock();
      if (token && !token->isCancelled()) token->runTracked();
    });
  });
}

}  // namespace kavro
