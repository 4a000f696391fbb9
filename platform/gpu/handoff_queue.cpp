#include "platform/gpu/handoff_queue.h"

#include <glib.h>

namespace platform::gpu {

namespace {

struct QueueSource {
  GSource base;
  HandoffQueue* queue;
};

// Ready once a post set its ready time to now; the dispatch makes it wait again before it drains,
// so a post that lands during the drain makes it ready once more and nothing is left behind.
gboolean dispatchQueue(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  reinterpret_cast<QueueSource*>(source)->queue->drain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kQueueFuncs = {nullptr, nullptr, dispatchQueue, nullptr, nullptr, nullptr};

}  // namespace

HandoffQueue::HandoffQueue() : main_(std::this_thread::get_id()) {
  source_ = g_source_new(&kQueueFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source_)->queue = this;
  g_source_set_name(source_, "drawing hand-off");
  // With the input events, before GTK lays out and draws the windows (GDK's redraw priority is
  // lower), so that a frame finished now is in the window's next drawing.
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_attach(source_, nullptr);
}

HandoffQueue::~HandoffQueue() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

void HandoffQueue::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> g(mu_);
    work_.push_back(std::move(work));
  }
  // Wakes the main context when called from another thread.
  g_source_set_ready_time(source_, 0);
}

size_t HandoffQueue::drain() {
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
