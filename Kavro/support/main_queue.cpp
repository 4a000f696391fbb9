/*
 * Queues each piece of work as a one-shot GLib source.
 */
#include "Kavro/support/main_queue.h"

#include <glib.h>

namespace kavro {

void runOnMainQueue(std::function<void()> work) {
  // GLib carries only a pointer; the destroy notify frees this copy after its run.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kavro
