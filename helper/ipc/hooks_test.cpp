/*
 * Checks that firing an event queues the hook's commands directly behind the running queue item,
 * and that a monitored value reaches them only as a format variable. The queue tests append a
 * callback, which cmdq_next then runs. Inside it the event fires or the monitor is polled, and the
 * callback copies what now follows it in the queue into a struct on the test's stack. The
 * expectations read that struct after the queue has moved on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/testing/format_test_util.h"
#include "helper/ipc/hooks.h"
#include "helper/ipc/monitor.h"
#include "helper/base/osdep.h"

namespace {

// What follows the running item in its queue, as "name" (commands) or the item's own name.
static std::vector<std::string> queued_after(struct cmdq_item *item) {
  std::vector<std::string> out;
  for (struct cmdq_item *next = TAILQ_NEXT(item, entry); next != nullptr;
       next = TAILQ_NEXT(next, entry)) {
    if (next->cmd != nullptr) {
      char *s = cmd_print(next->cmd);
      out.push_back(s);
      free(s);
    } else
      out.push_back("callback");
  }
  return out;
}

// Gives a test one session, window and pane on top of FormatWorld. The expected strings depend on
// these names and ids: editor shows up in hook_window_name and pane 1 as %1.
class Hooks : public FormatWorld {
 protected:
  void SetUp() override {
    FormatWorld::SetUp();
    if (osdep_event_base() == nullptr)
      osdep_event_init();
    hooks_build_events();
    s = add_session("main", 1);
    w = add_window("editor", 1);
    wp = add_pane(w, 1, "plain");
    link(s, w, 0);
  }

  struct session *s;
  struct window *w;
  struct window_pane *wp;
};

// Filled inside fire_renamed, while the queued items and their state still wait to run; the test
// compares these copies later.
struct Fired {
  Hooks *test;
  std::vector<std::string> after;
  std::string hook_window;
  int nohooks = 0;
};

static enum cmd_retval fire_renamed(struct cmdq_item *item, void *data) {
  Fired *f = (Fired *)data;
  struct event_payload *ep = event_payload_create();
  event_payload_set_pointer(ep, "_cmdq_item", item, nullptr, nullptr);
  struct cmd_find_state fs;
  cmd_find_from_session(&fs, sessions.begin()->second, 0);
  event_payload_set_target(ep, &fs);
  event_payload_set_window(ep, "window", fs.w);
  // The queue is inspected straight after this call, so the hook has to insert its commands before
  // events_fire returns.
  events_fire("window-renamed", ep);

  f->after = queued_after(item);
  struct cmdq_item *next = TAILQ_NEXT(item, entry);
  if (next != nullptr && next->cmd != nullptr) {
    f->nohooks = (next->state->flags & CMDQ_STATE_NOHOOKS) != 0;
    if (next->state->formats != nullptr)
      f->hook_window = expand(next->state->formats, "#{hook}:#{hook_window_name}");
  }
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval noop(struct cmdq_item *, void *) {
  return CMD_RETURN_NORMAL;
}

// Array element 0 holds one command and element 1 holds two, so three start-server entries are
// expected. The noop callback was queued before the event fired, yet must come after them. The
// fire count is 1, as it counts the event and not its commands.
TEST_F(Hooks, HookCommandsRunRightAfterTheCommandThatFiredThem) {
  struct options_entry *o = options_get_only(global_s_options, "window-renamed");
  if (o == nullptr)
    o = options_default(global_s_options, options_search("window-renamed"));
  char *cause = nullptr;
  ASSERT_EQ(options_array_set(o, "0", "start-server", 0, &cause), 0) << cause;
  ASSERT_EQ(options_array_set(o, "1", "start-server ; start-server", 0, &cause), 0) << cause;

  Fired f;
  cmdq_append(nullptr, cmdq_get_callback(fire_renamed, &f));
  cmdq_append(nullptr, cmdq_get_callback(noop, nullptr));
  cmdq_next(nullptr);
  cmdq_next(nullptr);

  EXPECT_EQ(f.after, (std::vector<std::string>{"start-server", "start-server", "start-server",
                                               "callback"}));
  EXPECT_EQ(f.nohooks, 1);
  EXPECT_EQ(f.hook_window, "window-renamed:editor");
  EXPECT_EQ(options_get_fire_count(o), 1u);
  options_array_clear(o);
}

// A hook set to no commands queues nothing, but still counts as fired, as hook monitors see it.
TEST_F(Hooks, AHookWithNoCommandsCountsAsFiredAndQueuesNothing) {
  struct options_entry *o = options_get_only(global_s_options, "window-renamed");
  if (o == nullptr)
    o = options_default(global_s_options, options_search("window-renamed"));
  options_array_clear(o);
  // An earlier test may have raised the count already, so only the difference of one is checked.
  const unsigned int before = options_get_fire_count(o);

  Fired f;
  cmdq_append(nullptr, cmdq_get_callback(fire_renamed, &f));
  cmdq_append(nullptr, cmdq_get_callback(noop, nullptr));
  cmdq_next(nullptr);
  cmdq_next(nullptr);

  EXPECT_EQ(f.after, (std::vector<std::string>{"callback"}));
  EXPECT_EQ(options_get_fire_count(o), before + 1);
}

// A name starting with @ passes though nothing here adds it, while paste-buffer-changed is refused
// in spite of its event-like form.
TEST_F(Hooks, ValidEventNames) {
  EXPECT_TRUE(hooks_valid_event_name("@anything"));
  EXPECT_TRUE(hooks_valid_event_name("pane-exited"));
  EXPECT_FALSE(hooks_valid_event_name("paste-buffer-changed"));
  EXPECT_TRUE(hooks_is_event("window-renamed"));
}

struct MonitorRun {
  std::vector<std::string> after;
  std::string value, last, pane;
};

static enum cmd_retval run_monitor(struct cmdq_item *item, void *data) {
  MonitorRun *r = (MonitorRun *)data;
  struct options_entry *o = options_get_only(global_s_options, "@titles");
  struct hooks_monitor *hm = options_get_monitor_data(o);
  monitor_timer_pass(hm->set);
  r->after = queued_after(item);
  struct cmdq_item *next = TAILQ_NEXT(item, entry);
  if (next != nullptr && next->cmd != nullptr && next->state->formats != nullptr) {
    struct format_tree *ft = next->state->formats;
    r->value = expand(ft, "#{hook_value}");
    r->last = expand(ft, "#{hook_last}");
    r->pane = expand(ft, "#{hook_pane}");
  }
  return CMD_RETURN_NORMAL;
}

// A title set by a program ends up in the value of a hook monitor. It must never become command
// text: a crafted title that closes a quote and adds a command stays one variable.
TEST_F(Hooks, MonitoredValuesReachHookCommandsOnlyAsVariables) {
  options_set_string(global_s_options, "@titles", 0, "%s",
                     "display-message \"#{hook_value}\"");
  // Id -1 goes with the all-panes kind and prints as %* in the string form. MONITOR_REPORT_FIRST
  // makes the first pass fire, when there is no earlier value, hence the empty hook_last.
  ASSERT_EQ(hooks_monitor_add(nullptr, global_s_options, "@titles", MONITOR_ALL_PANES, -1,
                              "#{pane_title}", MONITOR_REPORT_FIRST, nullptr, nullptr),
            0);
  free(wp->base.title);
  wp->base.title = xstrdup("x\" ; kill-server ; \"#(touch /nonexistent)");

  MonitorRun r;
  cmdq_append(nullptr, cmdq_get_callback(run_monitor, &r));
  cmdq_next(nullptr);

  ASSERT_EQ(r.after.size(), 1u);
  EXPECT_EQ(r.after[0], "display-message \"#{hook_value}\"");
  EXPECT_EQ(r.value, "x\" ; kill-server ; \"#(touch /nonexistent)");
  EXPECT_EQ(r.last, "");
  EXPECT_EQ(r.pane, "%1");

  struct options_entry *o = options_get_only(global_s_options, "@titles");
  char *text = hooks_monitor_to_string(o);
  EXPECT_STREQ(text, "@titles:%*:#{pane_title}");
  free(text);
  EXPECT_EQ(hooks_monitor_get_fire_count(o), 1u);
  // Only the monitor goes: the option entry o is still read right after this.
  hooks_monitor_remove(global_s_options, "@titles");
  EXPECT_EQ(options_get_monitor_data(o), nullptr);
  // Runs the display-message that run_monitor only looked at, so that it does not wait in the
  // queue for a later test.
  cmdq_next(nullptr);
}

}  // namespace
