#include "TerminalKit/terminal_cursor_repeat.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <algorithm>
#include <cmath>

namespace terminalkit {

namespace {

constexpr double kArrowInterval = 1.0 / 60;
constexpr double kDeleteInterval = 1.0 / 30;

constexpr auto kModifiers = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK |
                                                         GDK_SUPER_MASK);

// The longest stall of the main loop whose repeats a late firing still sends.
constexpr double kCatchUpLimit = 0.5;

struct TimerSource {
  GSource source;
  gint64 interval_us;
  gint64 most_owed;  // the firings one dispatch sends at most
  std::function<void()>* fire;
};

gboolean dispatchTimer(GSource* source, GSourceFunc, gpointer) {
  auto* t = reinterpret_cast<TimerSource*>(source);
  // GTK draws on this thread: on a software renderer one frame can take several intervals, and
  // a repeat that ran once per frame would fall far below its rate. A late firing sends every
  // repeat that fell due meanwhile, up to half a second of them after a longer stall;
  // the next firing stays on the grid.
  const gint64 due = g_source_get_ready_time(source);
  const gint64 now = g_source_get_time(source);
  const gint64 late = now > due ? (now - due) / t->interval_us : 0;
  const gint64 owed = std::min(1 + late, t->most_owed);
  g_source_set_ready_time(source, due + (late + 1) * t->interval_us);
  // A firing may stop the repeat, which destroys this source.
  for (gint64 i = 0; i < owed && !g_source_is_destroyed(source); ++i) (*t->fire)();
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
    t->most_owed = std::max<gint64>(1, std::llround(kCatchUpLimit / intervalSeconds));
    t->fire = new std::function<void()>(std::move(fire));
    // At the window system's events' priority, above drawing. Not below them: the wakeups the
    // renderer posts at that priority would starve it while frames keep coming. Sources of one
    // priority are dispatched in the order they were attached, so after a stall a release of
    // the held key waiting in GDK's source (attached with the display) is handled, and the
    // repeat stopped, before this firing sends what fell due.
    g_source_set_priority(source_, GDK_PRIORITY_EVENTS);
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
    : makeTimer_(std::move(makeTimer)) {}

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
    timer_ = makeTimer_(*interval, [weak = self_.ref()] {
      TerminalCursorRepeat* self = weak.get();
      if (!self) return;
      TerminalCursorRepeat& r = *self;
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
