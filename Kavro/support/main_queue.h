#pragma once
// The main queue: work handed to the GLib default main context, run on the main thread in the
// order it was queued. Safe to call from any thread.

#include <functional>

namespace kavro {

void runOnMainQueue(std::function<void()> work);

}  // namespace kavro
