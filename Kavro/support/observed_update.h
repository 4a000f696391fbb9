#pragma once
// ObservedUpdate: the token of a loop that keeps a view's refresh routine in step with the
// observable values it reads. The routine runs under observation tracking; a change to one of
// those values queues one re-run on the main queue (several changes before it runs coalesce into
// it), which re-arms the loop with what that run reads. Cancelling the token, or releasing its
// last reference, ends the loop at the next change; cancelling never runs the routine.
// Main thread only.

#include <functional>
#include <memory>

namespace kavro {

class ObservedUpdate : public std::enable_shared_from_this<ObservedUpdate> {
 public:
  explicit ObservedUpdate(std::function<void()> update) : update_(std::move(update)) {}

  // Cancels the owner's previous token in `slot`, then starts a new loop there: `update` runs
  // once now under tracking.
  static void start(std::shared_ptr<ObservedUpdate>& slot, std::function<void()> update);

  void cancel() { isCancelled_ = true; }
  bool isCancelled() const { return isCancelled_; }

 private:
  void runTracked();

  std::function<void()> update_;
  bool isCancelled_ = false;
};

}  // namespace kavro
