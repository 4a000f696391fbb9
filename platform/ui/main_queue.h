#pragma once
// The main queue: work run on the main thread by the GLib default main context, in the order it
// was queued. `post` may be called from any thread.

#include <functional>

namespace platform::ui {

void postToMainQueue(std::function<void()> work);
// `work` on the main thread once `milliseconds` have passed. Main thread.
void postToMainQueueAfter(unsigned milliseconds, std::function<void()> work);
// `work` on a thread of its own, then `done` on the main queue. Any thread.
void runInBackgroundThenOnMainQueue(std::function<void()> work, std::function<void()> done);

}  // namespace platform::ui
