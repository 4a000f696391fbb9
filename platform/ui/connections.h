#pragma once
// Connections: the signal handlers, GLib sources, frame-clock ticks and other undo steps a view set
// up, ended with the view. A view keeps one as its last member, so that it ends first, before anything its
// handlers touch: a signal emitted, a source due or a frame drawn after that reaches nothing.
// Handlers are lambdas that may capture (usually `this`); each takes the signal's own arguments,
// the instance first, without the user data. An instance that goes first takes its handlers with
// it; the connections then only forget them. Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::ui {

namespace detail {

// The C handler for a lambda: the signal's arguments, then the user data, which is the lambda.
template <typename F, typename Call>
struct SignalTrampoline;
template <typename F, typename C, typename R, typename... A>
struct SignalTrampoline<F, R (C::*)(A...) const> {
  static R run(A... args, gpointer data) { return (*static_cast<F*>(data))(args...); }
};
template <typename F, typename C, typename R, typename... A>
struct SignalTrampoline<F, R (C::*)(A...)> {
  static R run(A... args, gpointer data) { return (*static_cast<F*>(data))(args...); }
};

}  // namespace detail

class Connections {
 public:
  Connections() = default;
  ~Connections() { clear(); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Connects `handler` to the instance's `signal` until these connections end; the handler id.
  template <typename F>
  gulong connect(gpointer instance, const char* signal, F handler) {
    return connectWith(instance, signal, std::move(handler), GConnectFlags(0));
  }
  // The same, run after the signal's default handler.
  template <typename F>
  gulong connectAfter(gpointer instance, const char* signal, F handler) {
    return connectWith(instance, signal, std::move(handler), G_CONNECT_AFTER);
  }
  // Disconnects one handler early (nothing when it is gone already).
  void disconnect(gulong id);

  // Runs `work` every `milliseconds` while it returns true; the source id.
  guint timeout(unsigned milliseconds, std::function<bool()> work);
  // Runs `work` once when the main loop is idle; the source id.
  guint idle(std::function<void()> work);
  // Runs `work` on each frame of the widget's frame clock while it returns true; the tick id.
  guint tick(GtkWidget* widget, std::function<bool(GdkFrameClock*)> work);
  // Ends one source, or one tick, early (nothing when it ended already); 0 is none. Tick ids are
  // the widget's own, apart from source ids.
  void cancel(guint sourceID);
  void cancelTick(guint tickID);
  // Whether the source, or the tick, is still due.
  bool isActive(guint sourceID) const;
  bool isTicking(guint tickID) const;

  // Runs `undo` on the instance when these connections end, while the instance is still there
  // (it may outlive the view). One undo per instance and `key`: a second is ignored.
  void atEnd(gpointer instance, const void* key, std::function<void(GObject*)> undo);

  // Disconnects every handler, ends every source and tick and empties the hooks.
  void clear();

  // A source's or tick's state, shared with GLib until it ends.
  struct Source {
    guint id = 0;  // 0 once it ended
    GtkWidget* widget = nullptr;  // a tick's widget, weak
    std::function<bool()> run;
    std::function<bool(GdkFrameClock*)> frame;
  };

 private:
  struct Handler {
    GObject* instance;  // weak: cleared when the instance goes
    gulong id;
  };

  template <typename F>
  gulong connectWith(gpointer instance, const char* signal, F handler, GConnectFlags flags) {
    using Trampoline = detail::SignalTrampoline<F, decltype(&F::operator())>;
    auto* held = new F(std::move(handler));
    gulong id = g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(&Trampoline::run), held,
                                      [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, flags);
    remember(G_OBJECT(instance), id);
    return id;
  }
  void remember(GObject* instance, gulong id);
  // GLib holds its own reference to each source's state, so a source that ends after these
  // connections (one removed while it runs) still finds it.
  std::shared_ptr<Source> addSource();
  static void end(Source& source);

  std::vector<std::unique_ptr<Handler>> handlers_;
  std::vector<std::shared_ptr<Source>> sources_;
  struct Undo {
    GObject* instance;  // weak: cleared when the instance goes
    const void* key;
    std::function<void(GObject*)> run;
  };
  std::vector<std::unique_ptr<Undo>> undos_;
};

}  // namespace platform::ui
