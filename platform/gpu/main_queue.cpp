/*
 * Work is appended under the mutex, then taken in whole batches and run with it released, so
 * running work can itself post without deadlock.
 */
#include "platform/gpu/main_queue.h"

namespace platform::gpu {

void MainQueue::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> g(mu_);
    work_.push_back(std::move(work));
  }
  if (wakeup_) wakeup_();
}

size_t MainQueue::drain() {
  size_t ran = 0;
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> g(mu_);
      batch.swap(work_);
    }
    if (batch.empty()) return ran;
    for (auto& w : batch) w();
    ran += batch.size();
  }
}

}  // namespace platform::gpu
