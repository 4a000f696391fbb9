// windowgeom's strip, pill, row and sidebar commands run as a program.
#include <gtest/gtest.h>

#include <string>

#include "tests/windowgeom_util.h"

namespace {

using windowgeom_test::Result;
using windowgeom_test::windowgeom;

TEST(WindowgeomTabsTest, StripPrintsBarVisibleTabsSlotsOverflowAndSeparators) {
  // 450 points for 5 tabs: four 105-point tabs and the chevron; the second tab selected.
  Result r = windowgeom("strip --width 553 --tabs 5 --selected 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "bar 91 454\nvisible 0 3\nslot 0 93 105\nslot 1 198 105\nslot 2 303 105\nslot 3 408 105\n"
            "overflow 519\nseparator 0 197.5 hidden\nseparator 1 302.5 hidden\nseparator 2 407.5 shown\n");
  // The selected tab past the first run is the rightmost visible one; a leading view (rounded up to
  // 21) pushes the bar; 102.25-point slots keep whole edges that touch.
  r = windowgeom("strip --width 560 --tabs 10 --selected 7 --buttons-max-x 70 --leading 20.5");
  EXPECT_EQ(r.out,
            "bar 109 443\nvisible 4 7\nslot 0 111 102\nslot 1 213 103\nslot 2 316 102\nslot 3 418 102\n"
            "overflow 526\nseparator 0 212.5 shown\nseparator 1 315.5 shown\nseparator 2 417.5 hidden\n");
  EXPECT_EQ(windowgeom("strip --width 900 --tabs 0").out, "bar hidden\nvisible none\noverflow hidden\n");
  // A selection that names no tab lays out as the first; one tab never overflows.
  EXPECT_EQ(windowgeom("strip --width 120 --tabs 1 --selected none").out,
            "bar 91 21\nvisible 0 0\nslot 0 93 17\noverflow hidden\n");
}

TEST(WindowgeomTabsTest, PillAndRowPrintTheirFrames) {
  EXPECT_EQ(windowgeom("pill --width 120 --title-width 200 --hovered").out,
            "pin hidden\nicon 14 7 18 18\ntitle 38 8 68 17\nclose 92 6 20 20\n"
            "fade 0.3529411764705882 0.7647058823529411\n");
  EXPECT_EQ(windowgeom("pill --width 120 --title-width 40 --pinned --hovered").out,
            "pin 17 10 12 12\nicon 35 7 18 18\ntitle 59 8 44 17\nclose hidden\nfade none\n");
  EXPECT_EQ(windowgeom("pill --width 60 --title-width 40 --no-icon --renaming").out,
            "pin hidden\nicon hidden\ntitle 14 8 32 17\nclose hidden\nfade none\n");
  EXPECT_EQ(windowgeom("row --width 220 --hovered").out,
            "pin hidden\nicon 18 9 18 18\ntitle 44 10 138 17\nclose 186 8 20 20\n");
  EXPECT_EQ(windowgeom("row --width 220 --pinned --no-icon").out,
            "pin 20 12 12 12\nicon hidden\ntitle 38 10 164 17\nclose hidden\n");
}

TEST(WindowgeomTabsTest, SidebarPrintsHeaderListAndRows) {
  EXPECT_EQ(windowgeom("sidebar --size 220x300 --rows 3 --header 28,30").out,
            "header 91\nheader 125\nlist 248\nrow 0 0\nrow 1 36\nrow 2 72\n");
  EXPECT_EQ(windowgeom("sidebar --size 220x100 --rows 2 --buttons-max-x 60").out, "list 72\nrow 0 0\nrow 1 36\n");
}

TEST(WindowgeomTabsTest, BadArgumentsAreUsageErrors) {
  for (const char* args : {"strip --tabs 3", "strip --width 900 --tabs -1", "strip --width 900 --tabs 3 --leading 1,,2",
                           "pill --width 100", "pill --width 100 --title-width 10 --bold", "row",
                           "sidebar --size 220 --rows 1", "sidebar --size 220x600 --rows x"})
    EXPECT_EQ(windowgeom(args).status, 2) << args;
}

}  // namespace
