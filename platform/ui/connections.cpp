/*
 * Records signal handlers, GLib sources, frame ticks and undo steps so that clear() can end
 * whatever is still live. Objects are held by weak pointers that GLib sets to null when they go,
 * and a source's id drops to 0 when it ends. Those two marks tell live entries from dead ones,
 * which may stay listed until a later addition sweeps them out. A source's state is shared between
 * the list and GLib, so either may let go first.
 */
#include "platform/ui/connections.h"

#include <algorithm>

namespace platform::ui {

void Connections::remember(GObject* instance, gulong id) {
  if (!id) return;
  // Handlers whose instance went first (a menu's items, say) are forgotten here.
  std::erase_if(handlers_, [](const auto& h) { return h->instance == nullptr; });
  // GLib writes the null through the address registered below, so the entry lives on the heap,
  // where it stays put when handlers_ grows or is swept.
  auto handler = std::make_unique<Handler>(Handler{instance, id});
  g_object_add_weak_pointer(instance, reinterpret_cast<gpointer*>(&handler->instance));
  handlers_.push_back(std::move(handler));
}

void Connections::disconnect(gulong id) {
  auto it = std::find_if(handlers_.begin(), handlers_.end(), [id](const auto& h) { return h->id == id; });
  if (it == handlers_.end()) return;
  std::unique_ptr<Handler> handler = std::move(*it);
  handlers_.erase(it);
  if (!handler->instance) return;
  // Must come before the entry is freed on return, or GLib would later write into freed memory.
  g_object_remove_weak_pointer(handler->instance, reinterpret_cast<gpointer*>(&handler->instance));
  g_signal_handler_disconnect(handler->instance, handler->id);
}

namespace {

using Held = std::shared_ptr<Connections::Source>;

}  // namespace

std::shared_ptr<Connections::Source> Connections::addSource() {
  // Sources that ended by themselves are forgotten here, so a view that queues work often keeps
  // no growing list.
  std::erase_if(sources_, [](const auto& s) { return s->id == 0; });
  // The id is still 0, so the caller has to set it before the next addSource, whose sweep would
  // drop this entry.
  return sources_.emplace_back(std::make_shared<Source>());
}

guint Connections::timeout(unsigned milliseconds, std::function<bool()> work) {
  std::shared_ptr<Source> source = addSource();
  source->run = std::move(work);
  // GLib's destroy callback runs whether the work returned false or the source was removed. It
  // writes the 0 before dropping GLib's reference, which may be the last.
  source->id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) -> gboolean { return (*static_cast<Held*>(data))->run() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
      new Held(source), [](gpointer data) {
        (*static_cast<Held*>(data))->id = 0;
        delete static_cast<Held*>(data);
      });
  return source->id;
}

guint Connections::idle(std::function<void()> work) {
  std::shared_ptr<Source> source = addSource();
  // Returning false makes the callback answer G_SOURCE_REMOVE, so the work runs once.
  source->run = [work = std::move(work)] {
    work();
    return false;
  };
  source->id = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean { return (*static_cast<Held*>(data))->run() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
      new Held(source), [](gpointer data) {
        (*static_cast<Held*>(data))->id = 0;
        delete static_cast<Held*>(data);
      });
  return source->id;
}

guint Connections::tick(GtkWidget* widget, std::function<bool(GdkFrameClock*)> work) {
  std::shared_ptr<Source> source = addSource();
  source->frame = std::move(work);
  source->widget = widget;
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&source->widget));
  source->id = gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        return (*static_cast<Held*>(data))->frame(clock) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new Held(source),
      [](gpointer data) {
        Source& s = **static_cast<Held*>(data);
        s.id = 0;
        // The weak pointer is taken back before the delete below, which may free the Source it
        // points into.
        if (s.widget) g_object_remove_weak_pointer(G_OBJECT(s.widget), reinterpret_cast<gpointer*>(&s.widget));
        s.widget = nullptr;
        delete static_cast<Held*>(data);
      });
  return source->id;
}

void Connections::end(Source& source) {
  if (!source.id) return;
  // Only ticks have frame set, which also keeps a tick apart from a source with the same number in
  // the lookups below.
  if (source.frame) {
    // A tick whose widget went first ended with it.
    if (source.widget) gtk_widget_remove_tick_callback(source.widget, source.id);
    source.id = 0;
  } else {
    // The id is left to the destroy callback, which GLib holds back until the work returns if the
    // source is removed while running.
    g_source_remove(source.id);
  }
}

void Connections::cancel(guint sourceID) {
  if (!sourceID) return;
  for (auto& s : sources_)
    if (s->id == sourceID && !s->frame) return end(*s);
}

void Connections::cancelTick(guint tickID) {
  if (!tickID) return;
  for (auto& s : sources_)
    if (s->id == tickID && s->frame) return end(*s);
}

bool Connections::isActive(guint sourceID) const {
  // Ended entries may still be listed with id 0, so without this test 0 could count as active.
  return sourceID &&
         std::any_of(sources_.begin(), sources_.end(), [sourceID](const auto& s) { return s->id == sourceID && !s->frame; });
}

bool Connections::isTicking(guint tickID) const {
  return tickID &&
         std::any_of(sources_.begin(), sources_.end(), [tickID](const auto& s) { return s->id == tickID && s->frame; });
}

void Connections::atEnd(gpointer instance, const void* key, std::function<void(GObject*)> undo) {
  auto* object = G_OBJECT(instance);
  std::erase_if(undos_, [](const auto& u) { return u->instance == nullptr; });
  if (std::any_of(undos_.begin(), undos_.end(), [&](const auto& u) { return u->instance == object && u->key == key; }))
    return;
  auto held = std::make_unique<Undo>(Undo{object, key, std::move(undo)});
  g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&held->instance));
  undos_.push_back(std::move(held));
}

// Undos run first, while the handlers are still connected, so a signal an undo emits can still
// reach them. Each instance is tested in its turn, since an earlier step may have finalised it.
void Connections::clear() {
  // Taken out first: a handler or source ending may run code that adds or ends others.
  std::vector<std::unique_ptr<Handler>> handlers = std::move(handlers_);
  std::vector<std::shared_ptr<Source>> sources = std::move(sources_);
  std::vector<std::unique_ptr<Undo>> undos = std::move(undos_);
  handlers_.clear();
  sources_.clear();
  undos_.clear();
  for (auto& u : undos) {
    if (!u->instance) continue;
    g_object_remove_weak_pointer(u->instance, reinterpret_cast<gpointer*>(&u->instance));
    u->run(u->instance);
  }
  for (auto& h : handlers) {
    if (!h->instance) continue;
    g_object_remove_weak_pointer(h->instance, reinterpret_cast<gpointer*>(&h->instance));
    g_signal_handler_disconnect(h->instance, h->id);
  }
  for (auto& s : sources) end(*s);
}

}  // namespace platform::ui
