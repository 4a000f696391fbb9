#pragma once
// The main queue: work run on the main thread by the GLib default main context, in the order it
// was queued. `post` may be called from any thread.

#include <functional>

namespace platform::ui {

void postToMainQueue(std::function<void()> work);

}  // namespace platform::ui
