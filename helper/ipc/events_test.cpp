/*
 * Drives the event bus through sinks that log their calls into a Recorder or a local string, then
 * compares the log with what should have run. The payload tests set, read, print and free items
 * directly, and use reference counts to show who still holds an object. The option tests change an
 * option, push it by name and look at the pane's grid or flags. Sinks live in one process-wide
 * table, so a test takes its own out before it ends. A payload given to a fire is freed by that
 * fire, so the tests make a new one each time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <event2/buffer.h>

#include "helper/cmd/cmd_find.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/testing/format_test_util.h"
#include "helper/format/options.h"
#include "helper/screen/screen.h"
#include "helper/session/window.h"
#include "helper/ipc/options_push.h"

namespace {

// Passed as the sink's data, it both logs calls and scripts what record does during one. The
// remove flags stay set from call to call, while add_on_call and nested are used up by the first.
struct Recorder {
  std::vector<std::string> calls;
  struct event_sink *self = nullptr;
  struct event_sink *other = nullptr;
  bool remove_self = false;
  bool remove_other = false;
  bool add_on_call = false;
  const char *nested = nullptr;
};

static void record(const char *name, struct event_payload *ep, void *data) {
  Recorder *r = (Recorder *)data;
  // Reading the item makes the fire add its pending name, so the log shows the name passed to the
  // sink beside the one stored in the payload.
  const char *event = event_payload_get_string(ep, "event");
  r->calls.push_back(std::string(name) + "/" + (event != nullptr ? event : "?"));
  if (r->remove_self) {
    // A fire is in progress, so this marks the sink without freeing it, and the pointer is still
    // good for the second call.
    events_remove_sink(r->self);
    events_remove_sink(r->self);  // a second removal is ignored
  }
  if (r->remove_other)
    events_remove_sink(r->other);
  if (r->add_on_call) {
    // Cleared first because the new sink shares this Recorder: left set, later calls would go on
    // adding sinks and overwrite other, losing the pointer needed to remove the earlier one.
    r->add_on_call = false;
    r->other = events_add_sink(name, record, r);
  }
  if (r->nested != nullptr) {
    const char *nested = r->nested;
    // Cleared before firing, so a nested event that came back to this Recorder would not recurse
    // without end.
    r->nested = nullptr;
    events_fire(nested, event_payload_create());
  }
}

TEST(Events, SinksRunInRegistrationOrderAndNamesMatchExactly) {
  std::vector<std::string> seq;
  struct event_sink *sa = events_add_sink("pane-bell", [](const char *, struct event_payload *,
                                                          void *d) {
    ((std::vector<std::string> *)d)->push_back("a");
  }, &seq);
  struct event_sink *sb = events_add_sink("pane-bell", [](const char *, struct event_payload *,
                                                          void *d) {
    ((std::vector<std::string> *)d)->push_back("b");
  }, &seq);
  // Differs from the others in case alone, which is enough for strcmp to reject it.
  struct event_sink *sc = events_add_sink("Pane-Bell", [](const char *, struct event_payload *,
                                                          void *d) {
    ((std::vector<std::string> *)d)->push_back("c");
  }, &seq);
  events_fire("pane-bell", event_payload_create());
  EXPECT_EQ(seq, (std::vector<std::string>{"a", "b"}));
  events_remove_sink(sa);
  events_remove_sink(sb);
  events_remove_sink(sc);
  // With no fire running the removals unlinked the sinks at once, so the log keeps its two
  // entries.
  events_fire("pane-bell", event_payload_create());
  EXPECT_EQ(seq.size(), 2u);
}

TEST(Events, ASinkRemovedDuringAFireIsSafeAndNotCalledAgain) {
  Recorder r;
  r.remove_self = true;
  r.self = events_add_sink("ev-remove", record, &r);
  Recorder after;
  after.self = events_add_sink("ev-remove", record, &after);

  struct event_payload *ep = event_payload_create();
  // The fire's own name is expected to win over this value, hence "ev-remove/ev-remove" in the
  // log.
  event_payload_set_string(ep, "event", "%s", "caller's own");
  events_fire("ev-remove", ep);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"ev-remove/ev-remove"}));
  // The sink after the removed one still runs, because the removed one keeps its next pointer
  // until the outermost fire ends.
  EXPECT_EQ(after.calls.size(), 1u);

  events_fire("ev-remove", event_payload_create());
  EXPECT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(after.calls.size(), 2u);
  events_remove_sink(after.self);
}

// The victim is registered first, so it has already run when the killer fires ev-inner. The inner
// sink removes it at depth 2; the inner fire ends at depth 1 and leaves it linked, and it is
// unlinked when the outer fire brings the depth to 0.
TEST(Events, RemovingAnotherSinkInsideANestedFireDefersItsFree) {
  Recorder victim;
  victim.self = events_add_sink("ev-outer", record, &victim);
  Recorder killer;
  killer.nested = "ev-inner";
  killer.self = events_add_sink("ev-outer", record, &killer);
  Recorder inner;
  inner.remove_other = true;
  inner.other = victim.self;
  inner.self = events_add_sink("ev-inner", record, &inner);

  events_fire("ev-outer", event_payload_create());
  EXPECT_EQ(victim.calls.size(), 1u);
  EXPECT_EQ(killer.calls.size(), 1u);
  EXPECT_EQ(inner.calls.size(), 1u);
  // The killer's nested name was used up by the first fire, so ev-inner does not run again. That
  // matters because inner.other still holds the address of the freed victim.
  events_fire("ev-outer", event_payload_create());
  EXPECT_EQ(victim.calls.size(), 1u);
  EXPECT_EQ(killer.calls.size(), 2u);
  events_remove_sink(killer.self);
  events_remove_sink(inner.self);
}

TEST(Events, ASinkAddedDuringAFireWaitsForTheNextOne) {
  Recorder r;
  r.add_on_call = true;
  r.self = events_add_sink("ev-add", record, &r);
  events_fire("ev-add", event_payload_create());
  EXPECT_EQ(r.calls.size(), 1u);
  events_fire("ev-add", event_payload_create());
  // The added sink has a newer generation than the first fire, which skips it though it sits at
  // the tail of the list being walked. Both sinks run in the second fire and log to the same
  // Recorder: 1 + 2 = 3.
  EXPECT_EQ(r.calls.size(), 3u);
  events_remove_sink(r.self);
  events_remove_sink(r.other);
}

static void free_counter(void *p) {
  (*(int *)p)++;
}

static void print_hello(void *, struct evbuffer *evb) {
  evbuffer_add_printf(evb, "hello");
}

class EventPayload : public FormatWorld {};

TEST_F(EventPayload, ItemsAreTypedReplacedAndPrinted) {
  struct session *s = add_session("main", 3);
  struct window *w = add_window("editor", 7);
  struct window_pane *wp = add_pane(w, 9, "t");
  struct event_payload *ep = event_payload_create();

  event_payload_set_string(ep, "x", "%s", "text");
  // Setting a name again replaces the item along with its type, so the string getter then finds
  // nothing to return.
  event_payload_set_int(ep, "x", -4);
  EXPECT_EQ(event_payload_get_string(ep, "x"), nullptr);
  int i = 0;
  EXPECT_EQ(event_payload_get_int(ep, "x", &i), 0);
  EXPECT_EQ(i, -4);
  // A getter of the wrong type returns -1 and leaves the output alone, which the 77 shows.
  unsigned int u = 77;
  EXPECT_EQ(event_payload_get_uint(ep, "x", &u), -1);
  EXPECT_EQ(u, 77u);

  event_payload_set_session(ep, "session", s);
  event_payload_set_session(ep, "session", s);
  // One reference is the session's own and one is the item's; replacing the item gives back the
  // reference the first one took.
  EXPECT_EQ(s->references, 2);
  event_payload_set_window(ep, "window", w);
  event_payload_set_pane(ep, "pane", wp);
  int freed = 0;
  event_payload_set_pointer(ep, "_x", &freed, free_counter, nullptr);
  // Shares the counter with "_x" but has no free callback, so freeing the payload raises freed to
  // 1, not 2.
  event_payload_set_pointer(ep, "greeting", &freed, nullptr, print_hello);
  event_payload_set_string(ep, "empty", "%s", "");

  char *p = event_payload_print(ep, "empty");
  EXPECT_STREQ(p, "");
  free(p);
  // A missing item prints as null, while an empty one gives an allocated string that the caller
  // frees.
  EXPECT_EQ(event_payload_print(ep, "missing"), nullptr);

  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  event_payload_add_formats(ep, ft, "hook_");
  EXPECT_EQ(expand(ft, "#{hook_session} #{hook_session_name} #{hook_window_name} #{hook_pane}"),
            "$3 main editor %9");
  // The "_x" item adds nothing to the expansion, leaving "hello" from the print callback and "-4"
  // from the replaced item.
  EXPECT_EQ(expand(ft, "#{hook_greeting}#{hook__x}#{hook_x}"), "hello-4");
  format_free(ft);

  std::vector<std::string> names;
  for (struct event_payload_item *item = event_payload_first(ep); item != nullptr;
       item = event_payload_next(item))
    names.push_back(event_payload_item_name(item));
  // The map keeps items sorted by name, not in the order they were set; '_' comes before the
  // lowercase letters in ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "empty", "greeting", "pane", "session",
                                              "window", "x"}));

  event_payload_free(ep);
  event_payload_free(nullptr);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(s->references, 1);
  EXPECT_EQ(w->references, 1);
  EXPECT_EQ(wp->references, 1);
}

TEST_F(EventPayload, TargetsAreRebuiltFromWhatRemains) {
  struct session *s = add_session("main", 1);
  struct window *w1 = add_window("a", 1);
  struct window *w2 = add_window("b", 2);
  struct window_pane *p1 = add_pane(w1, 1, "t");
  add_pane(w2, 2, "t");
  struct winlink *wl = link(s, w1, 2);

  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  ASSERT_EQ(cmd_find_from_winlink(&fs, wl, 0), 0);
  event_payload_set_target(ep, &fs);

  struct cmd_find_state out;
  cmd_find_clear_state(&out, 0);
  ASSERT_EQ(event_payload_get_target(ep, &out), 1);
  EXPECT_EQ(out.wl, wl);
  EXPECT_EQ(out.wp, p1);

  // Index 2 now holds another window: the pane decides, through its own link.
  struct winlink *wl3 = link(s, w1, 3);
  // Moves the link at index 2 from w1 to w2 by hand, so the window pointer and both windows' link
  // lists must change together. The session still reaches w1 through index 3.
  wl->window = w2;
  w1->winlinks.erase(w1->winlinks.begin());
  w2->winlinks.push_back(wl);
  cmd_find_clear_state(&out, 0);
  ASSERT_EQ(event_payload_get_target(ep, &out), 1);
  EXPECT_EQ(out.wl, wl3);
  EXPECT_EQ(out.w, w1);
  EXPECT_EQ(out.wp, p1);
  event_payload_free(ep);
}

TEST_F(EventPayload, StandardPayloadsNameTheirObjects) {
  struct session *s = add_session("main", 4);
  struct window *w = add_window("a", 5);
  struct window_pane *wp = add_pane(w, 6, "t");
  link(s, w, 1);

  // A sink that reads only the firer's own items comes first: the rest are made for the next.
  struct event_sink *first = events_add_sink("pane-bell", [](const char *, struct event_payload *ep,
                                                             void *) {
    EXPECT_EQ(event_payload_get_pointer(ep, "_none"), nullptr);
  }, nullptr);
  // Static so that the lambda can write to it without a capture, since a lambda that captures does
  // not convert to a plain function pointer.
  static std::string seen;
  struct event_sink *sink = events_add_sink("pane-bell", [](const char *, struct event_payload *ep,
                                                            void *) {
    struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
    event_payload_add_formats(ep, ft, "hook_");
    seen = expand(ft, "#{hook_event} #{hook_pane} #{hook_window} #{hook_window_name}");
    format_free(ft);
  }, nullptr);
  events_fire_pane("pane-bell", wp);
  EXPECT_EQ(seen, "pane-bell %6 @5 a");
  // Both the references held for the fire and those taken by the items are gone once it returns.
  EXPECT_EQ(wp->references, 1);
  EXPECT_EQ(w->references, 1);
  events_remove_sink(sink);
  events_remove_sink(first);
}

}  // namespace

namespace {

class OptionChanges : public FormatWorld {};

TEST_F(OptionChanges, AChangedOptionTakesEffectAtOnce) {
  struct session *s = add_session("main", 1);
  struct window *w = add_window("a", 1);
  struct window_pane *wp = add_pane(w, 1, "t");
  // Belongs to no session, so its pane shows whether a push reaches beyond linked windows.
  struct window *unlinked = add_window("b", 2);
  struct window_pane *other = add_pane(unlinked, 2, "t");
  link(s, w, 0);
  // The title is released before screen_init sets the screen up afresh; the history limit check
  // below needs the grid this gives the pane.
  free(wp->base.title);
  screen_init(&wp->base, 10, 2, 100);

  options_set_number(s->options, "history-limit", 7);
  options_push_changes("history-limit");
  EXPECT_EQ(wp->base.grid->hlimit, 7u);

  options_push_changes("@colour");
  EXPECT_TRUE(wp->flags & PANE_STYLECHANGED);
  // A user option marks the style but not the theme, which leaves this flag clear for the
  // window-style check that follows.
  EXPECT_FALSE(wp->flags & PANE_THEMECHANGED);
  EXPECT_FALSE(other->flags & PANE_STYLECHANGED);

  options_push_changes("window-style");
  EXPECT_TRUE(wp->flags & PANE_THEMECHANGED);

  options_set_number(w->options, "automatic-rename", 1);
  options_push_changes("automatic-rename");
  EXPECT_TRUE(wp->flags & PANE_CHANGED);

  options_push_changes("buffer-limit");
  screen_free(&wp->base);
  // Clears the pointers that screen_free leaves behind, so that nothing later reaches the freed
  // screen through the pane.
  wp->base = {};
}

}  // namespace
