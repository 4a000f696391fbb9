#include "TerminalKit/terminal_cursor_repeat.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <cmath>

namespace terminalkit {

namespace {

constexpr double kArrowInterval = 1.0 / 60;
constexpr double kDeleteInterval = 1.0 / 30;

constexpr auto kModifiers = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK |
                                                         GDK_SUPER_MASK);

struct TimerSource {
  GSource source;
  gint64 interval_us;
  std::function<void()>* fire;
};

gboolean dispatchTimer(GSource* source, GSourceFunc, gpointer) {
  auto* t = reinterpret_cast<TimerSource*>(source);
  // The next firing stays on the grid; after a stall it is one interval from now, never a burst.
  gint64 next = g_source_get_ready_time(source) + t->interval_us;
  const gint64 now = g_source_get_time(source);
  if (next <= now) next = now + t->interval_us;
  g_source_set_ready_time(source, next);
  (*t->fire)();
  return G_SOURCE_CONTINUE;
}

void finalizeTimer(GSource* source) {
  auto* t = reinterpret_cast<TimerSource*>(source);
  delete t->fire;
  t->fire = nullptr;
}

GSourceFuncs kTimerFuncs = {nullptr, nullptr, dispatchTimer, finalizeTimer, nullptr, nullptr};

class MainLoopTimer : public RepeatingTimer {
 public:
  MainLoopTimer(double intervalSeconds, std::function<void()> fire) {
    source_ = g_source_new(&kTimerFuncs, sizeof(TimerSource));
    auto* t = reinterpret_cast<TimerSource*>(source_);
    t->interval_us = std::max<gint64>(1, std::llround(intervalSeconds * G_USEC_PER_SEC));
    t->fire = new std::function<void()>(std::move(fire));
    g_source_set_priority(source_, G_PRIORITY_HIGH);
    g_source_set_ready_time(source_, g_get_monotonic_time() + t->interval_us);
    g_source_attach(source_, nullptr);
  }
  ~MainLoopTimer() override {
    g_source_destroy(source_);
    g_source_unref(source_);
  }

 private:
  GSource* source_;
};

}  // namespace

std::unique_ptr<RepeatingTimer> makeMainLoopTimer(double intervalSeconds, std::function<void()> fire) {
  return std::make_unique<MainLoopTimer>(intervalSeconds, std::move(fire));
}

TerminalCursorRepeat::TerminalCursorRepeat(RepeatingTimerFactory makeTimer)
    : makeTimer_(std::move(makeTimer)), self_(std::make_shared<TerminalCursorRepeat*>(this)) {}

std::optional<double> TerminalCursorRepeat::repeatInterval(const Key& key) {
  if (key.state & kModifiers) return std::nullopt;
  switch (key.keyval) {
    case GDK_KEY_BackSpace:
    case GDK_KEY_Delete: return kDeleteInterval;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Down:
    case GDK_KEY_Up: return kArrowInterval;
    default: return std::nullopt;
  }
}

void TerminalCursorRepeat::arm(const Key& key, Action action) {
  if (key.repeat || !repeatInterval(key)) return;
  stop();
  event_ = key;
  action_ = std::move(action);
}

bool TerminalCursorRepeat::handle(const Key& key) {
  const std::optional<double> interval = repeatInterval(key);
  if (!key.repeat || !event_ || event_->keycode != key.keycode || !interval || !action_) {
    stop();
    return false;
  }
  if (!timer_) {
    std::weak_ptr<TerminalCursorRepeat*> weak = self_;
    timer_ = makeTimer_(*interval, [weak] {
      std::shared_ptr<TerminalCursorRepeat*> self = weak.lock();
      if (!self) return;
      TerminalCursorRepeat& r = **self;
      if (r.event_ && r.action_) {
        // The action may stop the repeat: it runs on copies.
        const Key event = *r.event_;
        const Action action = r.action_;
        action(event);
      }
    });
    const Key event = *event_;
    const Action action = action_;
    action(event);
  }
  return true;
}

void TerminalCursorRepeat::stop() {
  timer_.reset();
  event_.reset();
  action_ = nullptr;
}

}  // namespace terminalkit
