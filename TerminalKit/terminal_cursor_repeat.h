#pragma once
// TerminalCursorRepeat: while an arrow or a delete key is held, a view's fast cursor repeat sends
// the key again at a fixed rate (60 a second for arrows, 30 for the delete keys) from the
// window system's first repeat on, and swallows the window system's own repeats of that key.
// States: idle (nothing stored), armed (a first press and what one repeat does), running (a timer
// too). The view decides when the repeat may run and what one repeat sends.
//
// Main thread only: the timer runs on the GLib main context, after the window system's events.

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/weak_self.h"

namespace terminalkit {

// A repeating timer; destroying it stops it.
class RepeatingTimer {
 public:
  virtual ~RepeatingTimer() = default;
};

// Makes a timer that first fires one interval from now, then every interval after.
using RepeatingTimerFactory =
    std::function<std::unique_ptr<RepeatingTimer>(double intervalSeconds, std::function<void()> fire)>;

// The GLib timer: a source whose firings are kept on the interval's grid (to the microsecond)
// rather than drifting by the time each one took. A firing the busy main loop let slip is not
// lost: the next dispatch makes up for it, for stalls of up to half a second.
std::unique_ptr<RepeatingTimer> makeMainLoopTimer(double intervalSeconds, std::function<void()> fire);

class TerminalCursorRepeat {
 public:
  // What the repeat needs of a key-down: GDK's keyval, the hardware key code, the modifiers and
  // the layout, and whether the window system marks it as a repeat.
  struct Key {
    guint keyval = 0;
    uint32_t keycode = 0;
    GdkModifierType state{};
    uint32_t layout = 0;
    bool repeat = false;
  };
  using Action = std::function<void(const Key&)>;

  explicit TerminalCursorRepeat(RepeatingTimerFactory makeTimer = makeMainLoopTimer);
  TerminalCursorRepeat(const TerminalCursorRepeat&) = delete;
  TerminalCursorRepeat& operator=(const TerminalCursorRepeat&) = delete;

  // The interval of a qualifying key, none for any other or while a modifier is held.
  static std::optional<double> repeatInterval(const Key& key);
  // After the core consumed a first press and the view allows the fast repeat.
  void arm(const Key& key, Action action);
  // Offered every key-down first: true when the repeat consumed it.
  bool handle(const Key& key);
  void stop();

  bool armed() const { return event_.has_value() && action_ != nullptr; }
  bool running() const { return timer_ != nullptr; }
  // The key code of the stored press.
  std::optional<uint32_t> keycode() const {
    return event_ ? std::optional<uint32_t>(event_->keycode) : std::nullopt;
  }

 private:
  RepeatingTimerFactory makeTimer_;
  std::optional<Key> event_;
  Action action_;
  std::unique_ptr<RepeatingTimer> timer_;
  // Held by the timer's firings; last, so that it ends first.
  platform::ui::WeakSelf<TerminalCursorRepeat> self_{this};
};

}  // namespace terminalkit
