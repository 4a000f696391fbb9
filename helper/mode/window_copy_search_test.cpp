// Copy mode search against its two time limits, walked through a fake clock: the 200 ms budget
// of the whole-history count (which then reports a lower bound and marks only the visible rows),
// and the 10 s limit after which the mode's searches stop until a new text or an incremental one.
#include <string>
#include <vector>

#include "helper/mode/window_copy_test_util.h"

namespace {

// The fake clock moves on by a fixed step every time it is read: the marking reads it once when
// it starts and once after each line, so a step of 1 is 1 ms per line.
unsigned long long search_fake_now = 0;
unsigned long long fake_step = 0;
unsigned long long fake_clock(void) {
  search_fake_now += fake_step;
  return search_fake_now;
}

class CopyModeSearchLimits : public CopyMode {
 protected:
  void SetUp() override {
    CopyMode::SetUp();
    saved_ = window_copy_search_clock;
    window_copy_search_clock = fake_clock;
    search_fake_now = 0;
    fake_step = 0;
  }
  void TearDown() override {
    window_copy_search_clock = saved_;
    CopyMode::TearDown();
  }

  unsigned long long (*saved_)(void) = nullptr;
};

TEST_F(CopyModeSearchLimits, TheCountStopsAtItsBudgetAndReportsALowerBound) {
  struct case_ {
    unsigned int lines;    // lines written, the last 5 on screen
    unsigned int matched;  // how many of them, from the first, hold matches
    unsigned int per_line;
    const char *count;     // search_count:search_count_partial
  };
  const std::vector<case_> cases = {
      {150, 150, 1, "151:0"},  // under the budget: the exact count (one more on the last line)
      {300, 300, 1, "100:1"},  // 201 found when the budget ran out
      {300, 300, 10, "1000:1"},
      {300, 20, 1, "10:1"},
      {300, 5, 1, ":"},  // too few to report: no count at all
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " " + std::to_string(c.matched) + " " +
                 std::to_string(c.per_line));
    struct window_pane *wp = pane(40, 5);
    std::vector<std::string> lines;
    for (unsigned int i = 0; i < c.lines; i++) {
      std::string line = "l" + std::to_string(i);
      for (unsigned int k = 0; i < c.matched && k < c.per_line; k++)
        line += " ab";
      lines.push_back(line);
    }
    lines.back() += " ab";  // one match on the visible rows
    write_lines(wp, lines);
    ASSERT_EQ(enter_copy_mode(wp), 0);
    fake_step = 1;
    run(wp, {"search-backward", "ab"});
    EXPECT_EQ(fmt(wp, "#{search_count}:#{search_count_partial}"), c.count);
    // The visible rows are marked whether or not the count ran out.
    unsigned int at;
    struct window_copy_data *d = copy_data(wp);
    ASSERT_EQ(window_copy_search_mark_at(d, d->cursor_x, d->cursor_y, &at), 0);
    EXPECT_NE(d->search_marks[at], 0);
    run(wp, {"cancel"});
  }
}

TEST_F(CopyModeSearchLimits, MarkingPastTheTimeLimitStopsSearchingUntilANewText) {
  struct window_pane *wp = pane(40, 5);
  write_lines(wp, {"ab one", "two", "ab three", "four", "five", "six", "ab seven"});
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"cursor-up"}, 2);
  fake_step = 10001;
  run(wp, {"search-backward", "ab"});
  EXPECT_EQ(fmt(wp, "#{search_timed_out}:#{search_count}"), "1:");
  EXPECT_EQ(copy_data(wp)->search_marks, nullptr);
  EXPECT_NE(row(wp, 0).find("(timed out)"), std::string::npos) << row(wp, 0);

  // The same text again does nothing, even with time to spare.
  fake_step = 0;
  unsigned int y = copy_data(wp)->cursor_y, offset = copy_data(wp)->scroll_offset;
  run(wp, {"search-again"});
  EXPECT_EQ(copy_data(wp)->cursor_y, y);
  EXPECT_EQ(copy_data(wp)->scroll_offset, offset);
  EXPECT_EQ(fmt(wp, "#{search_timed_out}"), "1");

  // A new text searches again.
  run(wp, {"search-backward", "ab "});
  EXPECT_EQ(fmt(wp, "#{search_timed_out}:#{search_count}"), "0:3");
  EXPECT_EQ(row(wp, 0).find("(timed out)"), std::string::npos);

  // An incremental search also starts afresh after a time-out.
  fake_step = 10001;
  run(wp, {"search-backward", "o"});
  EXPECT_EQ(fmt(wp, "#{search_timed_out}"), "1");
  fake_step = 0;
  run(wp, {"search-backward-incremental", "=o"});
  EXPECT_EQ(fmt(wp, "#{search_timed_out}"), "0");
  EXPECT_NE(copy_data(wp)->search_marks, nullptr);
}

}  // namespace
