/*
 * Checks the parsing of descriptions, then the reporting rules on a small world of one session,
 * one window and two panes. The tests call monitor_timer_pass directly instead of waiting for the
 * timer, change a title or name between passes, and compare the strings that on_change collected.
 * Each string reads "name=value<last", with "null" as the last value of a first report.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helper/testing/format_test_util.h"
#include "helper/ipc/monitor.h"
#include "helper/base/osdep.h"

namespace {

TEST(MonitorParse, DescriptionsNameTargetsAndKeepTheFormatWhole) {
  struct {
    const char *text;
    int ok, kind, id;
    const char *name, *format;
  } cases[] = {
      {"n::#{pane_title}", 1, MONITOR_NONE, -1, "n", "#{pane_title}"},
      {"n:%3:f", 1, MONITOR_PANE, 3, "n", "f"},
      {"n:%*:f", 1, MONITOR_ALL_PANES, -1, "n", "f"},
      {"n:@*:f", 1, MONITOR_ALL_WINDOWS, -1, "n", "f"},
      {"n:@7x:f", 1, MONITOR_WINDOW, 7, "n", "f"},
      {":: a:b", 1, MONITOR_NONE, -1, "", " a:b"},
      {"n::#{?a,x:y,z}", 1, MONITOR_NONE, -1, "n", "#{?a,x:y,z}"},
      {"n:%-1:f", 0, 0, 0, nullptr, nullptr},
      {"n:word:f", 0, 0, 0, nullptr, nullptr},
      {"no colon", 0, 0, 0, nullptr, nullptr},
      {"one:colon", 0, 0, 0, nullptr, nullptr},
  };
  for (auto &c : cases) {
    // Failed parses leave name and format untouched, so they stay null here and the frees below do
    // nothing.
    char *name = nullptr, *format = nullptr;
    int kind = -9, id = -9;
    int r = monitor_parse(c.text, &name, &kind, &id, &format);
    EXPECT_EQ(r == 0, c.ok == 1) << c.text;
    if (r == 0) {
      EXPECT_EQ(kind, c.kind) << c.text;
      EXPECT_EQ(id, c.id) << c.text;
      EXPECT_STREQ(name, c.name) << c.text;
      EXPECT_STREQ(format, c.format) << c.text;
    }
    free(name);
    free(format);
  }
}

struct Reports {
  std::vector<std::string> seen;
};

static void on_change(struct monitor_report_data *rd, void *data) {
  ((Reports *)data)->seen.push_back(std::string(rd->name) + "=" + rd->value + "<" +
                                    (rd->last != nullptr ? rd->last : "null"));
}

class Monitors : public FormatWorld {
 protected:
  void SetUp() override {
    FormatWorld::SetUp();
    // monitor_add attaches its timer to the event base, so one must exist, although the loop is
    // never run.
    if (osdep_event_base() == nullptr)
      osdep_event_init();
    s = add_session("main", 1);
    w = add_window("editor", 1);
    p1 = add_pane(w, 1, "one");
    p2 = add_pane(w, 2, "two");
    link(s, w, 0);
    set = monitor_create_session(s, on_change, &reports);
  }
  void TearDown() override {
    monitor_destroy(set);
    // The set took a reference on the session when it was created; a count of 1 shows that
    // destroying it gave that back.
    EXPECT_EQ(s->references, 1);
    FormatWorld::TearDown();
  }

  void title(struct window_pane *wp, const char *t) {
    free(wp->base.title);
    wp->base.title = xstrdup(t);
  }

  struct session *s;
  struct window *w;
  struct window_pane *p1, *p2;
  struct monitor_set *set;
  Reports reports;
};

TEST_F(Monitors, FirstValuesAreReportedOnlyWhenAskedAndChangesAlways) {
  monitor_add(set, "quiet", MONITOR_NONE, -1, "#{window_name}", 0);
  monitor_add(set, "loud", MONITOR_NONE, -1, "#{window_name}", MONITOR_REPORT_FIRST);
  monitor_timer_pass(set);
  // "quiet" stored its first value silently, which is why it can report "shell<editor" after the
  // rename.
  EXPECT_EQ(reports.seen, (std::vector<std::string>{"loud=editor<null"}));

  monitor_timer_pass(set);
  EXPECT_EQ(reports.seen.size(), 1u);
  EXPECT_EQ(monitor_get_fire_count(set, "loud"), 1u);

  free(w->name);
  w->name = xstrdup("shell");
  monitor_timer_pass(set);
  // Reports within a pass come in name order, so "loud" precedes "quiet" whatever order they were
  // added in.
  EXPECT_EQ(reports.seen, (std::vector<std::string>{"loud=editor<null", "loud=shell<editor",
                                                    "quiet=shell<editor"}));

  // Adding under an existing name forgets its values and count.
  monitor_add(set, "loud", MONITOR_NONE, -1, "#{window_name}", 0);
  EXPECT_EQ(monitor_get_fire_count(set, "loud"), 0u);
  EXPECT_EQ(monitor_get_fire_count(set, "missing"), 0u);
}

TEST_F(Monitors, OnlyTrueValuesAreReportedWithTheFlag) {
  monitor_add(set, "flag", MONITOR_PANE, 1, "#{==:#{pane_title},on}",
              MONITOR_REPORT_FIRST | MONITOR_ONLY_TRUE);
  // A single-pane monitor skips panes whose fd is -1; any other value lets this one be evaluated.
  p1->fd = 0;
  monitor_timer_pass(set);
  // The first value is "0", which is stored without a report and so appears as the last value once
  // the title is "on".
  EXPECT_TRUE(reports.seen.empty());
  title(p1, "on");
  monitor_timer_pass(set);
  title(p1, "off");
  monitor_timer_pass(set);
  title(p1, "on");
  monitor_timer_pass(set);
  EXPECT_EQ(reports.seen, (std::vector<std::string>{"flag=1<0", "flag=1<0"}));
  p1->fd = -1;
}

TEST_F(Monitors, EveryPaneIsATargetAndClosedPanesAreDropped) {
  monitor_add(set, "t", MONITOR_ALL_PANES, -1, "#{pane_title}", MONITOR_REPORT_FIRST);
  monitor_timer_pass(set);
  EXPECT_EQ(reports.seen, (std::vector<std::string>{"t=one<null", "t=two<null"}));

  title(p2, "changed");
  // With p2 out of the window, the next pass drops its target and the stored "two". Had the target
  // survived, the final report would read "t=again<two".
  w->panes.pop_back();
  monitor_timer_pass(set);
  title(p2, "again");
  w->panes.push_back(p2);
  monitor_timer_pass(set);
  // The pane came back as a new target: its first value is reported afresh.
  EXPECT_EQ(reports.seen.back(), "t=again<null");
}

}  // namespace
