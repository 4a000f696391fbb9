#include "platform/ui/main_queue.h"

#include <glib.h>

namespace platform::ui {

void postToMainQueue(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace platform::ui
