/*
 * Runs callables once each on GLib's default main context: as soon as it gets to them, after a
 * delay, or after other work on a thread of its own.
 */
#include "platform/ui/main_queue.h"

#include <glib.h>

#include <thread>
#include <utility>

namespace platform::ui {

void postToMainQueue(std::function<void()> work) {
  // GLib carries a bare pointer, so the callable lives on the heap until the source's destroy
  // callback deletes it.
  auto* held = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void postToMainQueueAfter(unsigned milliseconds, std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void runInBackgroundThenOnMainQueue(std::function<void()> work, std::function<void()> done) {
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    work();
    // Moving `done` lets its captures be used and destroyed by the main loop, not this thread.
    postToMainQueue(std::move(done));
  }).detach();
}

}  // namespace platform::ui
