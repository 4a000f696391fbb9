#include "helper/status/menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"

namespace {

struct MenuFixture : ::testing::Test {
  struct client c {};
  void SetUp() override { c.tty.sx = 40; }
  void add(struct menu *m, const char *name, const char *key, const char *cmd = "") {
    struct menu_item item = {name, key != nullptr ? key_string_lookup_string(key) : KEYC_NONE,
                             cmd};
    menu_add_item(m, &item, nullptr, &c, nullptr);
  }
};

TEST_F(MenuFixture, SeparatorsAreNeverFirstOrDoubled) {
  struct menu *m = menu_create("");
  menu_add_item(m, nullptr, nullptr, &c, nullptr);
  add(m, "one", nullptr);
  menu_add_item(m, nullptr, nullptr, &c, nullptr);
  menu_add_item(m, nullptr, nullptr, &c, nullptr);
  add(m, "two", nullptr);
  ASSERT_EQ(m->count, 3u);
  EXPECT_STREQ(m->items[0].name, "one");
  EXPECT_EQ(m->items[1].name, nullptr);
  EXPECT_STREQ(m->items[2].name, "two");
  menu_free(m);
}

// On a 40-column client the room is 36: keys up to 9 columns with brackets always show; a label
// too long for the room loses its key and is trimmed with ">".
TEST_F(MenuFixture, KeyColumnAndTrimming) {
  struct menu *m = menu_create("title");
  add(m, "short", "F12");
  add(m, std::string(40, 'a').c_str(), "PageDown");
  add(m, std::string(50, 'b').c_str(), "C-M-PageDown");
  add(m, "-disabled", "x");
  ASSERT_EQ(m->count, 4u);
  EXPECT_STREQ(m->items[0].name, "short#[default] #[align=right](F12)");
  EXPECT_STREQ(m->items[1].name,
               (std::string(27, 'a') + ">#[default] #[align=right](NPage)").c_str());
  EXPECT_STREQ(m->items[2].name, (std::string(35, 'b') + ">").c_str());
  EXPECT_STREQ(m->items[3].name, "-disabled");  // disabled items show no key
  EXPECT_EQ(m->width, 36u);
  menu_free(m);
}

TEST_F(MenuFixture, EmptyExpansionDropsTheItem) {
  struct menu *m = menu_create("");
  add(m, "#{?nothing,x,}", nullptr);
  EXPECT_EQ(m->count, 0u);
  menu_free(m);
}

// Values a program chose reach the command as one argument's data: quotes, separators and "#"
// are taken literally.
TEST(MenuCommand, SubstitutedValuesAreQuotedForTheParser) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_add(ft, "v", "%s", "a\"; kill-server; '#{host}' $HOME ~");
  struct {
    const char *fmt;
    const char *want;
  } cases[] = {
      {"display #{v}", "display \"a\\\"; kill-server; '##{host}' \\$HOME \\~\""},
      {"display \"x #{v}\"", "display \"x a\\\"; kill-server; '##{host}' \\$HOME \\~\""},
      {"display 'x #{v}'", "display 'x '\"a\\\"; kill-server; '##{host}' \\$HOME \\~\"''"},
      {"display #{l:#{v}}", "display \"##{v}\""},  // a literal is data as well
  };
  for (auto &tc : cases) {
    char *out = format_expand_command(ft, tc.fmt);
    EXPECT_STREQ(out, tc.want) << tc.fmt;
    free(out);
  }
  format_free(ft);
}

TEST(MenuPlace, MovesInsideTheWindow) {
  struct {
    unsigned int w, h, ww, wh, x, y, wantx, wanty;
  } cases[] = {
      {10, 5, 80, 24, 3, 4, 3, 4},      // fits
      {100, 5, 80, 24, 50, 0, 0, 0},    // wider than the window: column 0
      {10, 5, 80, 24, 75, 22, 70, 19},  // overflowing right and bottom: moved back
      {10, 30, 80, 24, 0, 10, 0, 0},    // taller than the window
  };
  for (auto &tc : cases) {
    unsigned int x = tc.x, y = tc.y;
    menu_place(tc.w, tc.h, tc.ww, tc.wh, &x, &y);
    EXPECT_EQ(x, tc.wantx);
    EXPECT_EQ(y, tc.wanty);
  }
}

}  // namespace
