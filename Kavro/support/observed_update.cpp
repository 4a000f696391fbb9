#include "Kavro/support/observed_update.h"

#include "Kavro/support/observation.h"
#include "platform/ui/main_queue.h"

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
    platform::ui::postToMainQueue([weak] {
      std::shared_ptr<ObservedUpdate> token = weak.lock();
      if (token && !token->isCancelled()) token->runTracked();
    });
  });
}

}  // namespace kavro
