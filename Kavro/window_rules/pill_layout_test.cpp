#include "Kavro/window_rules/pill_layout.h"

#include <gtest/gtest.h>

namespace kavro::window {
namespace {

PillInput pill(double width, double titleWidth) {
  PillInput in;
  in.size.width = width;
  in.titleWidth = titleWidth;
  return in;
}

TEST(PillLayoutTest, GroupIsCentredAndClosesOnHover) {
  PillLayout l = layoutPill(pill(120, 40));
  EXPECT_FALSE(l.pin);
  EXPECT_FALSE(l.close);
  EXPECT_EQ(l.icon, (Rect{26, 7, 18, 18}));
  EXPECT_EQ(l.title, (Rect{50, 8, 44, 17}));
  EXPECT_FALSE(l.fade);

  PillInput hovered = pill(120, 40);
  hovered.hovered = true;
  l = layoutPill(hovered);
  EXPECT_EQ(l.close, (Rect{92, 6, 20, 20}));
  EXPECT_EQ(l.title, (Rect{50, 8, 44, 17}));
  // The centred title reaches past 2 points before the button, so its last points fade.
  ASSERT_TRUE(l.fade);
  EXPECT_DOUBLE_EQ((*l.fade)[1], 40.0 / 44);
  EXPECT_DOUBLE_EQ((*l.fade)[0], 12.0 / 44);
  hovered.titleWidth = 30;  // ends at 89, before the line at 90
  EXPECT_FALSE(layoutPill(hovered).fade);
  hovered.titleWidth = 40;

  PillInput pinned = hovered;
  pinned.pinned = true;
  l = layoutPill(pinned);
  EXPECT_FALSE(l.close);
  EXPECT_EQ(l.pin, (Rect{17, 10, 12, 12}));
  EXPECT_EQ(l.icon, (Rect{35, 7, 18, 18}));
  EXPECT_EQ(l.title, (Rect{59, 8, 44, 17}));
}

TEST(PillLayoutTest, LongTitleFadesBeforeTheCloseButton) {
  PillInput in = pill(120, 200);
  in.hovered = true;
  PillLayout l = layoutPill(in);
  EXPECT_EQ(l.title, (Rect{38, 8, 68, 17}));
  ASSERT_TRUE(l.fade);
  // Opaque up to 28 points before the line 2 points left of the button, clear from that line on.
  EXPECT_DOUBLE_EQ((*l.fade)[1], 52.0 / 68);
  EXPECT_DOUBLE_EQ((*l.fade)[0], 24.0 / 68);
  EXPECT_DOUBLE_EQ(l.title.minX() + (*l.fade)[1] * l.title.width, l.close->minX() - 2);

  // Without the button showing nothing fades; right to left the title is cut instead.
  in.hovered = false;
  EXPECT_FALSE(layoutPill(in).fade);
  in.hovered = true;
  in.rightToLeft = true;
  l = layoutPill(in);
  EXPECT_FALSE(l.fade);
  EXPECT_EQ(l.title, (Rect{38, 8, 48, 17}));
  in.hovered = false;
  EXPECT_EQ(layoutPill(in).title, (Rect{38, 8, 72, 17}));
}

TEST(PillLayoutTest, CloseButtonHidesWhileRenamingOrDragging) {
  for (int which = 0; which < 5; ++which) {
    PillInput in = pill(120, 200);
    in.hovered = true;
    if (which == 0) in.renaming = true;
    if (which == 1) in.dragPreview = true;
    if (which == 2) in.dragging = true;
    if (which == 3) in.suspendsHover = true;
    if (which == 4) in.pinned = true;
    SCOPED_TRACE(which);
    PillLayout l = layoutPill(in);
    EXPECT_FALSE(l.close);
    EXPECT_FALSE(l.fade);
  }
  // Renaming gives the title all the width beside the icon.
  PillInput in = pill(120, 10);
  in.renaming = true;
  EXPECT_EQ(layoutPill(in).title, (Rect{38, 8, 68, 17}));
}

TEST(PillLayoutTest, NarrowPillsDropThePinAndTheIcon) {
  struct Case {
    double width;
    bool pinned, hovered, icon;
    bool wantPin, wantIcon;
  };
  const Case cases[] = {
      {39, true, false, true, false, false},   // under 40 points no pin marker
      {40, true, false, true, true, false},    // 12 points for the pin, not 42 for both
      {52, false, false, true, false, true},   // 24 points left for the icon
      {51, false, false, true, false, false},
      {70, true, false, true, true, true},     // 42 points with the pin marker
      {69, true, false, true, true, false},
      {60, false, true, true, false, false},   // the close button leaves only 18 before it
      {66, false, true, true, false, true},
      {120, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    PillInput in = pill(c.width, 30);
    in.pinned = c.pinned, in.hovered = c.hovered, in.hasIcon = c.icon;
    PillLayout l = layoutPill(in);
    EXPECT_EQ(bool(l.pin), c.wantPin);
    EXPECT_EQ(bool(l.icon), c.wantIcon);
    if (!c.wantPin && !c.wantIcon) {
      EXPECT_EQ(l.title, (Rect{14, 8, c.width - 28, 17}));
    }
  }
  // The pin alone takes 18 points; a title with no room left is 0 wide.
  PillInput in = pill(40, 10);
  in.pinned = true;
  in.hasIcon = false;
  PillLayout l = layoutPill(in);
  EXPECT_EQ(l.pin, (Rect{14, 10, 12, 12}));
  EXPECT_EQ(l.title, (Rect{32, 8, 0, 17}));
}

TEST(RowLayoutTest, FramesInsideTheCapsule) {
  RowInput in;
  RowLayout l = layoutRow(in);
  EXPECT_EQ(l.capsule, (Rect{8, 2, 204, 32}));
  EXPECT_EQ(l.capsuleRadius, 16);
  EXPECT_EQ(l.icon, (Rect{18, 9, 18, 18}));
  EXPECT_FALSE(l.close);
  EXPECT_EQ(l.title, (Rect{44, 10, 158, 17}));

  in.hovered = true;
  l = layoutRow(in);
  EXPECT_EQ(l.close, (Rect{186, 8, 20, 20}));
  EXPECT_EQ(l.title, (Rect{44, 10, 138, 17}));

  // Pinned: the pin marker, the icon 18 points further right, never a close button.
  in.pinned = true;
  l = layoutRow(in);
  EXPECT_EQ(l.pin, (Rect{20, 12, 12, 12}));
  EXPECT_EQ(l.icon, (Rect{36, 9, 18, 18}));
  EXPECT_FALSE(l.close);
  EXPECT_EQ(l.title, (Rect{62, 10, 140, 17}));

  // No symbol: the title starts 12 points into the capsule, 30 with the pin marker.
  in.hasIcon = false;
  EXPECT_EQ(layoutRow(in).title, (Rect{38, 10, 164, 17}));
  in.pinned = false;
  in.hovered = false;
  EXPECT_EQ(layoutRow(in).title, (Rect{20, 10, 182, 17}));

  in = RowInput{};
  in.hovered = true;
  in.dragging = true;
  EXPECT_FALSE(layoutRow(in).close);
  in.dragging = false;
  in.renaming = true;
  EXPECT_FALSE(layoutRow(in).close);
  in.size.width = 40;  // too narrow: the title collapses to nothing
  EXPECT_EQ(layoutRow(in).title.width, 0);
}

}  // namespace
}  // namespace kavro::window
