#include "Kavro/window_rules/sidebar_layout.h"

#include <gtest/gtest.h>

#include "Kavro/window_rules/tab_symbols.h"
#include "Kavro/window_rules/title_bar.h"

namespace kavro::window {
namespace {

std::vector<Uuid> sidebarIds(int n) {
  std::vector<Uuid> out(n);
  for (int i = 0; i < n; ++i) out[i].bytes[15] = static_cast<uint8_t>(i + 1);
  return out;
}

TEST(SidebarLayoutTest, HeaderViewsSitBesideTheButtonsAndTheListFillsTheRest) {
  SidebarInput in;
  in.header = {LeadingView{false, 28, 28, {}}, LeadingView{true, 40, 40, {}},
               LeadingView{false, std::nullopt, std::nullopt, {30.5, 20}}, LeadingView{false, 10, 10, {}}};
  in.rowCount = 5;
  SidebarLayout l = layoutSidebar(in);
  ASSERT_EQ(l.header.size(), 4u);
  EXPECT_EQ(l.header[0], (Rect{91, 12, 28, 28}));
  EXPECT_FALSE(l.header[1]);  // hidden: no room taken
  EXPECT_EQ(l.header[2], (Rect{125, 16, 30.5, 20}));
  EXPECT_EQ(l.header[3], (Rect{161.5, 21, 10, 10}));  // x is not snapped again
  EXPECT_EQ(l.scroll, (Rect{0, 52, 220, 548}));
  // Fewer rows than fit: the list still fills the scroll view, so clicks below the rows reach it.
  EXPECT_EQ(l.listHeight, 548);
  ASSERT_EQ(l.rows.size(), 5u);
  EXPECT_EQ(l.rows[4], (Rect{0, 144, 220, 36}));

  in.rowCount = 20;
  EXPECT_EQ(layoutSidebar(in).listHeight, 720);
  in.bounds = {200, 40};
  l = layoutSidebar(in);
  EXPECT_EQ(l.scroll.height, 0);
  EXPECT_EQ(l.listHeight, 720);
  in.buttons = buttonsFrameEndingAt(140);
  EXPECT_EQ(layoutSidebar(in).header[0]->x, 152);
}

TEST(SidebarReorderingTest, RowFollowsThePointerWithinTheList) {
  std::vector<Uuid> order = sidebarIds(4);
  auto r = SidebarReordering::begin(order[1], order, 50, 36);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->move(-100));
  EXPECT_EQ(r->rowTop(), 0);
  EXPECT_EQ(r->order().front(), order[1]);
  EXPECT_TRUE(r->move(1000));
  EXPECT_EQ(r->rowTop(), 3 * 36);
  EXPECT_EQ(r->committedIndex(order), 3);
  // Back to the slot it came from: nothing to report.
  EXPECT_TRUE(r->move(50));
  EXPECT_FALSE(r->committedIndex(order));
  // The slot is the one under the row's middle.
  EXPECT_FALSE(r->move(14 + 53.99));
  EXPECT_TRUE(r->move(14 + 54));
  EXPECT_EQ(r->committedIndex(order), 2);
  EXPECT_FALSE(r->move(14 + 55));
}

TEST(SidebarReorderingTest, SingleTabsAndChangedTabSetsEndIt) {
  std::vector<Uuid> one = sidebarIds(1);
  EXPECT_FALSE(SidebarReordering::begin(one[0], one, 10, 0));
  std::vector<Uuid> order = sidebarIds(3);
  EXPECT_FALSE(SidebarReordering::begin(sidebarIds(5)[4], order, 10, 0));
  auto r = SidebarReordering::begin(order[0], order, 10, 0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->survives({order[2], order[0], order[1]}));  // a rename or a new selection
  EXPECT_FALSE(r->survives({order[0], order[1]}));            // a closed tab
  EXPECT_FALSE(r->survives(sidebarIds(4)));
}

TEST(TitleBarTest, DoubleClickActionFromThePreference) {
  struct Case {
    std::optional<std::string> stored;
    TitleBarDoubleClick want;
  };
  const Case cases[] = {
      {std::nullopt, TitleBarDoubleClick::zoom},     {"Maximize", TitleBarDoubleClick::zoom},
      {"Minimize", TitleBarDoubleClick::minimize},   {"Fill", TitleBarDoubleClick::fill},
      {"maximize", TitleBarDoubleClick::nothing},    {"FILL", TitleBarDoubleClick::nothing},
      {"", TitleBarDoubleClick::nothing},            {"None", TitleBarDoubleClick::nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(titleBarActionFromPreference(c.stored), c.want) << c.stored.value_or("-");
  EXPECT_EQ(titleBarActionFromPreference(preferenceFromToolkit("toggle-maximize")), TitleBarDoubleClick::zoom);
  EXPECT_EQ(titleBarActionFromPreference(preferenceFromToolkit("minimize")), TitleBarDoubleClick::minimize);
  for (const char* other : {"none", "lower", "menu", "toggle-shade", ""})
    EXPECT_EQ(titleBarActionFromPreference(preferenceFromToolkit(other)), TitleBarDoubleClick::nothing) << other;
}

TEST(TitleBarTest, WindowDragStartsAfterThreePointsAndKeepsTheTopInTheWorkArea) {
  WindowDrag d{{100, 200}, {500, 300}};
  EXPECT_FALSE(d.follow({502, 300}, std::nullopt));
  EXPECT_FALSE(d.follow({502, 302}, std::nullopt));  // 2.83 points
  EXPECT_FALSE(d.moved);
  auto at = d.follow({503, 300}, std::nullopt);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x, 103);
  EXPECT_TRUE(d.moved);
  // Once moving, every step counts, even back to the press.
  at = d.follow({500, 300}, std::nullopt);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x, 100);
  // Upward the top stops at the work area; sideways nothing limits it.
  Rect work{0, 30, 1920, 1050};
  at = d.follow({-3000, 0}, work);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->y, 30);
  EXPECT_EQ(at->x, -3400);
  at = d.follow({500, 900}, work);
  EXPECT_EQ(at->y, 800);
}

TEST(TitleBarTest, FillTakesTheWorkAreaAndASecondFillRestores) {
  Rect work{0, 30, 1920, 1050};
  Rect start{200, 200, 800, 600};
  FillStep first = fillStep(start, std::nullopt, work, std::nullopt);
  EXPECT_EQ(first.frame, work);
  ASSERT_TRUE(first.remember);
  FillStep second = fillStep(first.frame, first.remember, work, std::nullopt);
  EXPECT_EQ(second.frame, start);
  EXPECT_FALSE(second.remember);
  // Moved in between: fill again, and the moved frame is the one to restore.
  Rect moved = first.frame;
  moved.x += 5;
  FillStep again = fillStep(moved, first.remember, work, std::nullopt);
  EXPECT_EQ(again.frame, work);
  EXPECT_EQ(again.remember->previous, moved);
  // A maximum size smaller than the work area, at its top-left corner.
  EXPECT_EQ(fillStep(start, std::nullopt, work, Size{1000, 700}).frame, (Rect{0, 30, 1000, 700}));
}

TEST(TabSymbolsTest, KnownSymbolsHaveIconsAndOthersNone) {
  EXPECT_EQ(symbolIconName("terminal"), "utilities-terminal-symbolic");
  EXPECT_EQ(symbolIconName("exclamationmark.triangle"), "dialog-warning-symbolic");
  EXPECT_EQ(symbolIconName("pin.fill"), "view-pin-symbolic");
  for (const char* unknown : {"", "Terminal", "terminal.fill", "utilities-terminal-symbolic", "gear"})
    EXPECT_FALSE(symbolIconName(unknown)) << unknown;
}

}  // namespace
}  // namespace kavro::window
