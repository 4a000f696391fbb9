#include "helper/session/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <string>
#include <vector>

#include "helper/ipc/events.h"
#include "helper/session/names.h"
#include "helper/ipc/server_fn.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window.h"

namespace {

// Counts the events of one name while it lives, with the window index each carried.
class EventCounter {
 public:
  explicit EventCounter(const char *name) {
    sink_ = events_add_sink(name, record, this);
  }
  ~EventCounter() { events_remove_sink(sink_); }
  std::vector<int> indexes;
  std::vector<unsigned int> sizes;
  int count = 0;

 private:
  static void record(const char *, struct event_payload *ep, void *data) {
    auto *self = static_cast<EventCounter *>(data);
    self->count++;
    int idx;
    if (event_payload_get_int(ep, "window_index", &idx) == 0)
      self->indexes.push_back(idx);
    unsigned int size;
    if (event_payload_get_uint(ep, "group_size", &size) == 0)
      self->sizes.push_back(size);
  }
  struct event_sink *sink_;
};

using Sessions = ObjectWorld;

TEST_F(Sessions, UnnamedSessionsTakeTheNextFreeIdAsName) {
  next_session_id = 0;
  struct session *a = new_session(nullptr);
  struct session *b = new_session(nullptr);
  EXPECT_STREQ(a->name, "0");
  EXPECT_EQ(a->id, 0u);
  EXPECT_STREQ(b->name, "1");
  EXPECT_EQ(b->id, 1u);
  new_window(a, 0);
  new_window(b, 0);
  session_destroy(a, 0, "test");
  session_destroy(b, 0, "test");

  // A name that is taken costs its id: "1" holds id 0, so the next unnamed session tries 1 (its
  // name taken), then 2.
  next_session_id = 0;
  struct session *one = new_session("1");
  struct session *next = new_session(nullptr);
  EXPECT_EQ(one->id, 0u);
  EXPECT_STREQ(next->name, "2");
  EXPECT_EQ(next->id, 2u);
  struct session *prefixed =
      session_create("work", nullptr, "/", environ_create(), options_create(global_s_options),
                     nullptr);
  EXPECT_STREQ(prefixed->name, "work-3");

  EXPECT_EQ(session_find_by_id_str("$2"), next);
  for (const char *bad : {"$", "$x", "$-1", "$4294967296", "2", "@2"})
    EXPECT_EQ(session_find_by_id_str(bad), nullptr) << bad;
  EXPECT_EQ(session_find("1"), one);
}

TEST_F(Sessions, ADestroyedSessionIsFreedOnlyAfterItsLastReference) {
  struct session *s = new_session("held");
  new_window(s, 0);
  session_add_ref(s, "test");
  session_destroy(s, 0, "test");
  EXPECT_FALSE(session_alive(s));
  session_destroy(s, 0, "again");  // only logs
  event_base_loop(proc_event_base, EVLOOP_NONBLOCK);
  // Still readable: the reference taken keeps the record.
  EXPECT_STREQ(s->name, "held");
  EXPECT_EQ(s->references, 1);
  session_remove_ref(s, "test");
  event_base_loop(proc_event_base, EVLOOP_NONBLOCK);
}

TEST_F(Sessions, FreeIndexesAreFoundUpwardsAndWalksWrap) {
  struct session *s = new_session("s");
  for (int idx : {0, 1, 3})
    new_window(s, idx);
  char *cause = nullptr;
  struct window *w = s->curw->window;
  EXPECT_EQ(session_attach(s, w, 1, &cause), nullptr);
  EXPECT_STREQ(cause, "index in use: 1");
  free(cause);

  std::map<int, struct winlink *> copy = s->windows;
  struct winlink *wl = winlink_add(copy, -1);
  EXPECT_EQ(wl->idx, 2);
  copy.erase(2);
  delete wl;
  wl = winlink_add(copy, -5);
  EXPECT_EQ(wl->idx, 4);
  copy.erase(4);
  delete wl;

  struct winlink *last = s->windows.rbegin()->second;
  EXPECT_EQ(winlink_next_by_number(last, s, 1), s->windows.begin()->second);
  EXPECT_EQ(winlink_previous_by_number(s->windows.begin()->second, s, 2)->idx, 1);
  EXPECT_EQ(winlink_next_by_number(last, s, 0), last);

  // Making room after index 0 moves 1 up to 2; 3 stays where it is.
  EXPECT_EQ(winlink_shuffle_up(s, s->windows.begin()->second, 0), 1);
  EXPECT_EQ(indexes(s), (std::vector<int>{0, 2, 3}));
}

// The largest base-index overflowed a signed int: in the free-index search that new windows
// start from it (-1 - base), and in renumbering past the last window.
TEST_F(Sessions, TheLargestBaseIndexWrapsWithoutOverflow) {
  struct session *s = new_session("s");
  options_set_number(s->options, "base-index", INT_MAX);
  new_window(s, 5);
  std::map<int, struct winlink *> copy = s->windows;
  int from_base = -1 - (int)options_get_number(s->options, "base-index");
  struct winlink *top = winlink_add(copy, from_base);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->idx, INT_MAX);
  struct winlink *wrapped = winlink_add(copy, from_base);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->idx, 0);
  delete top;
  delete wrapped;

  session_renumber_windows(s);
  EXPECT_EQ(indexes(s), (std::vector<int>{INT_MAX}));
  new_window(s, 3);
  session_renumber_windows(s);  // two windows cannot both start at the largest index
  EXPECT_EQ(indexes(s), (std::vector<int>{3, INT_MAX}));
}

TEST_F(Sessions, DetachingTheCurrentWindowChoosesLastThenPreviousThenNext) {
  struct session *s = new_session("s");
  struct winlink *w0 = new_window(s, 0);
  struct winlink *w1 = new_window(s, 1);
  struct winlink *w2 = new_window(s, 2);
  struct window *middle = w1->window;

  ASSERT_EQ(session_select(s, 2), 0);
  s->lastw.clear();
  w0->flags &= ~WINLINK_VISITED;
  w1->flags &= ~WINLINK_VISITED;
  EXPECT_EQ(session_detach(s, w2), 0);
  EXPECT_EQ(s->curw->window, middle);  // the previous one

  session_select(s, 0);
  s->lastw.clear();
  s->curw->flags &= ~WINLINK_VISITED;
  w1->flags &= ~WINLINK_VISITED;
  EXPECT_EQ(session_detach(s, s->curw), 0);
  EXPECT_EQ(s->curw->window, middle);  // the first wraps to the last

  EXPECT_EQ(session_detach(s, s->curw), 1);  // the only window: nothing changes
  EXPECT_EQ(s->windows.size(), 1u);
}

TEST_F(Sessions, NextWithAlertsFindsOnlyWindowsWithAlerts) {
  struct session *s = new_session("s");
  new_window(s, 0);
  new_window(s, 1);
  struct winlink *w2 = new_window(s, 2);
  EXPECT_EQ(session_next(s, 1), -1);

  s->curw->flags |= WINLINK_BELL;
  EXPECT_EQ(session_next(s, 1), 1);  // only the current one has an alert
  EXPECT_EQ(s->curw->idx, 0);

  w2->flags |= WINLINK_ACTIVITY;
  EXPECT_EQ(session_previous(s, 1), 0);
  EXPECT_EQ(s->curw, w2);
  EXPECT_EQ(w2->flags & WINLINK_ALERTFLAGS, 0);  // cleared by becoming current
  EXPECT_EQ(session_next(s, 0), 0);
  EXPECT_EQ(s->curw->idx, 0);  // wrapped
  EXPECT_EQ(session_last(s), 0);
  EXPECT_EQ(s->curw, w2);
}

TEST_F(Sessions, GroupedSessionsShareWindowsAndKeepTheirOwnCurrent) {
  struct session *a = new_session("a");
  new_window(a, 0);
  new_window(a, 1);
  struct session *b = new_session("b");

  EventCounter added("session-added-to-group");
  EventCounter removed("session-removed-from-group");
  struct session_group *sg = session_group_new("g");
  EXPECT_EQ(session_group_new("g"), sg);
  session_group_add(sg, a);
  session_group_add(sg, b);
  session_group_add(sg, b);  // already in a group
  EXPECT_EQ(added.sizes, (std::vector<unsigned int>{1, 2}));
  session_group_synchronize_to(b);
  EXPECT_EQ(indexes(b), (std::vector<int>{0, 1}));
  session_select(b, 1);
  EXPECT_EQ(a->curw->idx, 0);

  EventCounter linked("window-linked");
  char *cause = nullptr;
  struct window *w = window_create(80, 24, 0, 0);
  struct window_pane *wp = window_add_pane(w, nullptr, 0, 0);
  layout_init(w, wp);
  w->active = wp;
  ASSERT_NE(session_attach(a, w, 5, &cause), nullptr);
  EXPECT_EQ(indexes(b), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(winlink_find_by_index(b, 5)->window, w);
  EXPECT_EQ(b->curw->idx, 1);
  EXPECT_EQ(a->curw->idx, 0);
  EXPECT_EQ(w->references, 2);
  EXPECT_TRUE(session_is_linked(a, w) == 0);
  // One link into a, the copy into b and the copies of the other two windows.
  EXPECT_EQ(linked.count, 4);

  session_destroy(a, 0, "test");
  EXPECT_EQ(removed.sizes, (std::vector<unsigned int>{2}));
  EXPECT_EQ(session_group_contains(b), sg);
  session_destroy(b, 0, "test");
  EXPECT_EQ(session_group_find("g"), nullptr);
}

TEST_F(Sessions, RenumberingKeepsTheCurrentAndLastWindows) {
  struct session *s = new_session("s");
  options_set_number(s->options, "base-index", 1);
  struct window *w3 = new_window(s, 3)->window;
  struct window *w7 = new_window(s, 7)->window;
  struct window *w9 = new_window(s, 9)->window;
  session_select(s, 7);
  session_select(s, 9);
  session_renumber_windows(s);
  EXPECT_EQ(indexes(s), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->curw->window, w9);
  ASSERT_FALSE(s->lastw.empty());
  EXPECT_EQ(s->lastw[0]->window, w7);
  EXPECT_EQ(s->lastw[1]->window, w3);
  EXPECT_EQ(s->lastw.size(), 2u);
  for (struct winlink *wl : s->lastw)
    EXPECT_EQ(winlink_find_by_index(s, wl->idx), wl);
}

TEST_F(Sessions, HistoryLimitTrimsEveryPane) {
  struct session *s = new_session("s");
  struct winlink *wl = new_window(s, 0);
  struct grid *gd = wl->window->active->base.grid;
  gd->hlimit = 100;
  options_set_number(s->options, "history-limit", 7);
  session_update_history(s);
  EXPECT_EQ(gd->hlimit, 7u);
}

using Windows = ObjectWorld;

TEST_F(Windows, IdsAreNeverReusedAndMalformedIdsFindNothing) {
  struct window *a = new_unlinked_window(10, 10);
  unsigned int first = a->id;
  struct session *s = new_session("s");
  struct winlink *wl = new_window(s, 0);
  unsigned int second = wl->window->id;
  session_destroy(s, 0, "test");  // the window goes with its last link
  struct window *c = new_unlinked_window(10, 10);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(c->id, first + 2);
  EXPECT_EQ(window_find_by_id(second), nullptr);

  std::string id = "@" + std::to_string(c->id);
  EXPECT_EQ(window_find_by_id_str(id.c_str()), c);
  for (const char *bad : {"@", "@abc", "@-1", "%1", ""})
    EXPECT_EQ(window_find_by_id_str(bad), nullptr) << bad;
  std::string pane = "%" + std::to_string(c->active->id);
  EXPECT_EQ(window_pane_find_by_id_str(pane.c_str()), c->active);
}

TEST_F(Windows, TheLastReleaseFiresWindowClosedOnceBeforeThePanesGo) {
  static int closed;
  static int panes_then;
  closed = 0;
  struct event_sink *sink = events_add_sink(
      "window-closed",
      [](const char *, struct event_payload *ep, void *) {
        closed++;
        panes_then = (int)event_payload_get_window(ep, "window")->panes.size();
      },
      nullptr);
  struct session *s = new_session("s");
  new_window(s, 0);
  struct winlink *wl = new_window(s, 1);
  char *cause = nullptr;
  struct session *t = new_session("t");
  t->curw = session_attach(t, wl->window, 0, &cause);
  ASSERT_NE(t->curw, nullptr);
  session_destroy(s, 0, "test");
  EXPECT_EQ(closed, 1);  // window 0 only; window 1 is still linked into t
  session_destroy(t, 0, "test");
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(panes_then, 1);
  events_remove_sink(sink);
}

TEST_F(Windows, FlagTextListsEveryStateInOrder) {
  struct session *s = new_session("s");
  new_window(s, 0);
  struct winlink *wl = new_window(s, 1);
  session_select(s, 1);
  wl->flags |= WINLINK_ACTIVITY;
  wl->window->flags |= WINDOW_ZOOMED;
  EXPECT_STREQ(window_printable_flags(wl, 1), "##*Z");
  EXPECT_STREQ(window_printable_flags(wl, 0), "#*Z");
  wl->window->flags &= ~WINDOW_ZOOMED;
  EXPECT_STREQ(window_printable_flags(s->windows.begin()->second, 0), "-");
}

}  // namespace

namespace {

using SessionTimers = ObjectWorld;

TEST_F(SessionTimers, TheLockTimerRunsOnlyWhileClientsAreAttached) {
  struct session *s = new_session("lock");
  new_window(s, 0);
  options_set_number(s->options, "lock-after-time", 60);
  session_update_activity(s, nullptr);
  EXPECT_FALSE(evtimer_pending(&s->lock_timer, nullptr));
  s->attached = 1;
  session_update_activity(s, nullptr);
  struct timeval due;
  ASSERT_TRUE(evtimer_pending(&s->lock_timer, &due));
  options_set_number(s->options, "lock-after-time", 0);
  session_update_activity(s, nullptr);
  EXPECT_FALSE(evtimer_pending(&s->lock_timer, nullptr));
}

TEST_F(SessionTimers, WindowSizesAreBoundedWhenWindowsAreMade) {
  struct window *w = new_unlinked_window(70000, 0);
  EXPECT_EQ(w->sx, 10000u);
  EXPECT_EQ(w->sy, 1u);
  EXPECT_EQ(w->active->sx, 10000u);
}

}  // namespace

namespace {

using PaneSizes = ObjectWorld;

// A pty that refused a size ended the whole server.
TEST_F(PaneSizes, ASizeThePtyRefusesIsOnlyLogged) {
  struct window *w = new_unlinked_window(80, 24);
  struct window_pane *wp = w->active;
  wp->fd = open("/dev/null", O_RDWR);
  ASSERT_GE(wp->fd, 0);
  window_pane_send_resize(wp, 100, 30);  // not a terminal: the ioctl fails
  close(wp->fd);
  wp->fd = -1;

  window_pane_resize(wp, 80, 24);  // unchanged: nothing queued
  EXPECT_TRUE(wp->resize_queue.empty());
  window_pane_resize(wp, 90, 20);
  ASSERT_EQ(wp->resize_queue.size(), 1u);
  EXPECT_EQ(wp->resize_queue[0].osx, 80u);
  EXPECT_EQ(wp->resize_queue[0].sx, 90u);
}

}  // namespace

namespace {

TEST(WindowNames, CommandLinesBecomeShortNames) {
  struct {
    const char *line;
    const char *name;
  } cases[] = {
      {"exec -bash", "bash"},
      {"\"/usr/bin/vim\" notes.txt", "vim"},
      {"/opt/tool/run.sh --flag", "run.sh"},
      {"top!!  ", "top!!"},
      {"-- sh", "sh"},
      {"", ""},
      {"\xff\xfe", ""},  // not UTF-8
  };
  for (auto &c : cases) {
    char *name = parse_window_name(c.line);
    EXPECT_STREQ(name, c.name) << c.line;
    free(name);
  }
}

}  // namespace
