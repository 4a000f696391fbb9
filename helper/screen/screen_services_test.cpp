#include "helper/screen/screen_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helper/testing/input_test_util.h"

namespace {

// What the writer handed the table, as the fakes below record it.
struct WriterAsked {
  std::vector<std::string> commands;
  std::vector<std::string> events;
  int seen = 1;
  struct screen *drawn = nullptr;
};
WriterAsked *writer_asked;

template <int N>
void fake_command(struct tty *, const struct tty_ctx *) {}

std::string command_name(tty_cmd_fn fn) {
  if (fn == fake_command<0>)
    return "cell";
  if (fn == fake_command<1>)
    return "cells";
  if (fn == fake_command<2>)
    return "clearscreen";
  if (fn == fake_command<3>)
    return "reverseindex";
  return "other";
}

void fake_write(tty_cmd_fn fn, struct tty_ctx *ctx) {
  writer_asked->commands.push_back(command_name(fn));
  writer_asked->drawn = ctx->s;
}
int fake_has_target(void) { return writer_asked->seen; }
int fake_pane_has_target(struct window_pane *) { return writer_asked->seen; }
void fake_fire_pane(const char *name, struct window_pane *) {
  writer_asked->events.emplace_back(name);
}

// A pane whose writer reaches the clients' terminals and the events only through the table.
class ScreenServices : public testing::Test {
 protected:
  void SetUp() override { writer_asked = &asked_; }
  void TearDown() override {
    screen_services = saved_;
    writer_asked = nullptr;
  }
  void fake() {
    saved_ = screen_services;
    screen_services.draw_on_clients = fake_write;
    screen_services.any_client_draws = fake_has_target;
    screen_services.pane_drawn_anywhere = fake_pane_has_target;
    screen_services.draw_one_cell = fake_command<0>;
    screen_services.draw_run_of_cells = fake_command<1>;
    screen_services.draw_clear_whole_screen = fake_command<2>;
    screen_services.draw_reverse_index = fake_command<3>;
    screen_services.fire_pane_event = fake_fire_pane;
  }
  struct screen_services saved_ = screen_services;
  WriterAsked asked_;
};

TEST_F(ScreenServices, TheWriterDrawsThroughTheTable) {
  InputPane pane;
  fake();
  pane.feed("ab");
  pane.feed("\033[2J");
  pane.feed("\033[H\033M");
  pane.feed("\007");

  std::vector<std::string> drawn;
  for (const std::string &c : asked_.commands) {
    if (c != "other")
      drawn.push_back(c);
  }
  ASSERT_FALSE(drawn.empty());
  // The text goes out as cells before the screen is cleared, and the cursor moving up off the
  // top scrolls the screen down: each command the one the table names.
  EXPECT_TRUE(drawn.front() == "cell" || drawn.front() == "cells") << drawn.front();
  auto clear = std::find(drawn.begin(), drawn.end(), "clearscreen");
  ASSERT_NE(clear, drawn.end());
  EXPECT_NE(std::find(clear, drawn.end(), "reverseindex"), drawn.end());
  EXPECT_EQ(asked_.drawn, pane.base_screen());
  EXPECT_NE(std::find(asked_.events.begin(), asked_.events.end(), "pane-bell"),
            asked_.events.end());
}

// A pane no client sees has its text written to its grid alone: no cell goes to the terminals
// (the whole-screen commands still go, for tty_write to drop).
TEST_F(ScreenServices, NothingIsDrawnWhereTheTableSaysNoClientSees) {
  InputPane pane;
  fake();
  asked_.seen = 0;
  pane.feed("ab\033[2J\033[Hcd\033M");
  EXPECT_EQ(std::count(asked_.commands.begin(), asked_.commands.end(), "cell"), 0);
  EXPECT_EQ(std::count(asked_.commands.begin(), asked_.commands.end(), "cells"), 0);
  EXPECT_NE(std::find(asked_.commands.begin(), asked_.commands.end(), "clearscreen"),
            asked_.commands.end());
  EXPECT_EQ(pane.row(1), "cd                  ");
}

}  // namespace
