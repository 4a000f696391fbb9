#include "helper/session/alerts.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/ipc/events.h"
#include "helper/session/names.h"
#include "helper/testing/session_test_util.h"

namespace {

// Records the winlink index of each event of one name.
class AlertEvents {
 public:
  explicit AlertEvents(const char *name) { sink_ = events_add_sink(name, record, this); }
  ~AlertEvents() { events_remove_sink(sink_); }
  std::vector<int> indexes;

 private:
  static void record(const char *, struct event_payload *ep, void *data) {
    int idx = -1;
    event_payload_get_int(ep, "window_index", &idx);
    static_cast<AlertEvents *>(data)->indexes.push_back(idx);
  }
  struct event_sink *sink_;
};

// A session with windows at 0 (current) and 2; attached when asked, so that the current window
// counts as seen.
class Alerts : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    s_ = new_session("s");
    current_ = new_window(s_, 0);
    other_ = new_window(s_, 2);
    s_->curw = current_;
    s_->attached = 1;
  }
  void TearDown() override {
    s_->attached = 0;
    ObjectWorld::TearDown();
  }
  struct session *s_ = nullptr;
  struct winlink *current_ = nullptr;
  struct winlink *other_ = nullptr;
};

TEST_F(Alerts, BellInTheCurrentWindowFiresButDoesNotMark) {
  AlertEvents bells("alert-bell");
  alerts_queue(current_->window, WINDOW_BELL);
  // Nothing happens inside the code that rang: the check waits for the loop pass.
  EXPECT_TRUE(bells.indexes.empty());
  alerts_run_pending();
  EXPECT_EQ(bells.indexes, std::vector<int>{0});
  EXPECT_FALSE(current_->flags & WINLINK_BELL);
  EXPECT_FALSE(current_->window->flags & WINDOW_BELL);
}

TEST_F(Alerts, BellElsewhereMarksTheWinlinkAndTwoBellsAreCheckedOnce) {
  AlertEvents bells("alert-bell");
  alerts_queue(other_->window, WINDOW_BELL);
  alerts_queue(other_->window, WINDOW_BELL);
  alerts_run_pending();
  EXPECT_EQ(bells.indexes, std::vector<int>{2});
  EXPECT_TRUE(other_->flags & WINLINK_BELL);
}

TEST_F(Alerts, ActionOptionsChooseWhichWinlinksAct) {
  struct {
    int action;  // 0 none, 1 any, 2 current, 3 other
    bool current_fires, other_fires;
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {3, false, true}};
  for (auto &c : cases) {
    options_set_number(s_->options, "bell-action", c.action);
    AlertEvents bells("alert-bell");
    alerts_queue(current_->window, WINDOW_BELL);
    alerts_queue(other_->window, WINDOW_BELL);
    alerts_run_pending();
    std::vector<int> want;
    if (c.current_fires)
      want.push_back(0);
    if (c.other_fires)
      want.push_back(2);
    EXPECT_EQ(bells.indexes, want) << "bell-action " << c.action;
    // Whatever the action, a bell not seen marks its winlink.
    EXPECT_TRUE(other_->flags & WINLINK_BELL);
  }
}

TEST_F(Alerts, ActivityOnlyWhenMonitoredAndOnlyOncePerWinlink) {
  AlertEvents activity("alert-activity");
  alerts_queue(other_->window, WINDOW_ACTIVITY);
  alerts_run_pending();
  EXPECT_TRUE(activity.indexes.empty());  // monitor-activity is off by default
  EXPECT_FALSE(other_->flags & WINLINK_ACTIVITY);

  options_set_number(other_->window->options, "monitor-activity", 1);
  alerts_queue(other_->window, WINDOW_ACTIVITY);
  alerts_run_pending();
  alerts_queue(other_->window, WINDOW_ACTIVITY);
  alerts_run_pending();
  EXPECT_EQ(activity.indexes, std::vector<int>{2});
  EXPECT_TRUE(other_->flags & WINLINK_ACTIVITY);
}

// Each window's own option decides, however the windows' output alternates, and a change of the
// value is seen at the next output.
TEST_F(Alerts, EachWindowsMonitorOptionDecidesForItsOwnOutput) {
  AlertEvents activity("alert-activity");
  struct winlink *third = new_window(s_, 5);
  options_set_number(other_->window->options, "monitor-activity", 1);
  options_set_number(third->window->options, "monitor-activity", 0);
  for (int round = 0; round < 2; round++) {
    alerts_queue(third->window, WINDOW_ACTIVITY);
    alerts_queue(other_->window, WINDOW_ACTIVITY);
    alerts_queue(third->window, WINDOW_ACTIVITY);
    alerts_run_pending();
    other_->flags &= ~WINLINK_ACTIVITY;
  }
  EXPECT_EQ(activity.indexes, (std::vector<int>{2, 2}));
  EXPECT_FALSE(third->flags & WINLINK_ACTIVITY);

  options_set_number(third->window->options, "monitor-activity", 1);
  options_set_number(other_->window->options, "monitor-activity", 0);
  alerts_queue(other_->window, WINDOW_ACTIVITY);
  alerts_queue(third->window, WINDOW_ACTIVITY);
  alerts_run_pending();
  EXPECT_EQ(activity.indexes, (std::vector<int>{2, 2, 5}));
  EXPECT_TRUE(third->flags & WINLINK_ACTIVITY);
}

TEST_F(Alerts, SilenceTimerRaisesASilenceAlert) {
  AlertEvents silence("alert-silence");
  options_set_number(other_->window->options, "monitor-silence", 1);
  alerts_reset_all();
  // The silence timer fires on the loop after a second of no bell or activity; a timer of the
  // test's own bounds the wait.
  bool expired = false;
  struct event *limit = evtimer_new(
      osdep_event_base(), [](evutil_socket_t, short, void *arg) { *(bool *)arg = true; },
      &expired);
  struct timeval tv = {10, 0};
  evtimer_add(limit, &tv);
  while (silence.indexes.empty() && !expired)
    event_base_loop(osdep_event_base(), EVLOOP_ONCE);
  event_free(limit);
  EXPECT_EQ(silence.indexes, std::vector<int>{2});
  EXPECT_TRUE(other_->flags & WINLINK_SILENCE);
  options_set_number(other_->window->options, "monitor-silence", 0);
  alerts_reset_all();
}

using WindowNameChecks = ObjectWorld;

TEST_F(WindowNameChecks, RenamesAtMostEveryHalfSecondAndOnlyWhenOn) {
  struct session *s = new_session("s");
  struct window *w = new_window(s, 0)->window;
  options_set_string(w->options, "automatic-rename-format", 0, "%s", "#{@tag}");
  options_set_string(w->options, "@tag", 0, "%s", "first");
  w->active->flags |= PANE_CHANGED;
  // A new window waits half a second before its first rename too.
  check_window_name(w);
  EXPECT_STRNE(w->name, "first");
  w->name_time.tv_sec -= 1;
  check_window_name(w);
  EXPECT_STREQ(w->name, "first");
  EXPECT_FALSE(w->active->flags & PANE_CHANGED);

  // A change right after a rename waits for the timer; the flag stays set.
  options_set_string(w->options, "@tag", 0, "%s", "second");
  w->active->flags |= PANE_CHANGED;
  check_window_name(w);
  EXPECT_STREQ(w->name, "first");
  EXPECT_TRUE(w->active->flags & PANE_CHANGED);
  EXPECT_TRUE(evtimer_pending(&w->name_event, nullptr));

  // Once the interval has passed, the next check renames.
  w->name_time.tv_sec -= 1;
  check_window_name(w);
  EXPECT_STREQ(w->name, "second");
  EXPECT_FALSE(evtimer_pending(&w->name_event, nullptr));

  options_set_number(w->options, "automatic-rename", 0);
  options_set_string(w->options, "@tag", 0, "%s", "third");
  w->active->flags |= PANE_CHANGED;
  w->name_time.tv_sec -= 1;
  check_window_name(w);
  EXPECT_STREQ(w->name, "second");
}

TEST_F(WindowNameChecks, TheFormatSeesTheActivePaneDead) {
  struct session *s = new_session("s");
  struct window *w = new_window(s, 0)->window;
  options_set_string(w->options, "automatic-rename-format", 0, "%s", "x#{?pane_dead,[dead],}");
  w->active->flags |= PANE_CHANGED | PANE_STATUSREADY;
  w->active->fd = -1;
  w->name_time.tv_sec -= 1;
  check_window_name(w);
  EXPECT_STREQ(w->name, "x[dead]");
}

}  // namespace
