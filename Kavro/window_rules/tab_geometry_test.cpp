#include "Kavro/window_rules/tab_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavro::window {
namespace {

Uuid id(uint8_t n) {
  Uuid u;
  u.bytes[15] = n;
  return u;
}

const Uuid A = id(1), B = id(2), C = id(3);

// A on the left, B above C on the right, in a 900 × 600 view: the content is (8, 0, 884, 592),
// A gets (8, 0, 438, 592), the gap (446, 0, 8, 592), B (454, 0, 438, 292) and C (454, 300, 438, 292).
TabGeometry threePanes() {
  TabGeometry tab;
  tab.layout = Layout::split(Direction::right, 0.5, Layout::leaf({A, 1}),
                             Layout::split(Direction::down, 0.5, Layout::leaf({B, 2}), Layout::leaf({C, 3})));
  return tab;
}

TEST(TabGeometry, ContentRectKeepsInsetsAndMarginAndIsNeverNegative) {
  struct Case {
    Size bounds;
    double top, left;
    Rect expected;
  } cases[] = {
      {{900, 600}, 0, 8, {8, 0, 884, 592}},
      {{900, 600}, 8, 0, {0, 8, 892, 584}},
      {{15, 600}, 0, 8, {8, 0, 0, 592}},  // narrower than the left inset and the margin
      {{900, 5}, 8, 0, {0, 8, 892, 0}},
      {{0, 0}, 0, 8, {8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TabGeometry tab;
    tab.bounds = c.bounds;
    tab.topInset = c.top;
    tab.leftInset = c.left;
    EXPECT_EQ(tab.contentRect(), c.expected) << c.bounds.width << "x" << c.bounds.height;
  }
}

TEST(TabGeometry, PaneFramesFollowTheTreeOrShowTheZoomedPaneAlone) {
  TabGeometry tab = threePanes();
  std::vector<PaneFrame> frames = tab.paneFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].id, A);
  EXPECT_EQ(frames[0].frame, (Rect{8, 0, 438, 592}));
  EXPECT_EQ(frames[1].id, B);
  EXPECT_EQ(frames[1].frame, (Rect{454, 0, 438, 292}));
  EXPECT_EQ(frames[2].id, C);
  EXPECT_EQ(frames[2].frame, (Rect{454, 300, 438, 292}));

  // Split positions stay on whole points for odd sizes.
  tab.bounds = {901.5, 603.25};
  for (const PaneFrame& f : tab.paneFrames()) {
    EXPECT_EQ(f.frame.x, std::round(f.frame.x));
    EXPECT_EQ(f.frame.y, std::round(f.frame.y));
  }

  tab = threePanes();
  tab.zoomed = C;
  frames = tab.paneFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, C);
  EXPECT_EQ(frames[0].frame, tab.contentRect());
  EXPECT_EQ(tab.visiblePaneIDs(), std::vector<Uuid>{C});

  TabGeometry single;
  single.layout = Layout::leaf({A, 1});
  ASSERT_EQ(single.paneFrames().size(), 1u);
  EXPECT_EQ(single.paneFrames()[0].frame, single.contentRect());
}

TEST(TabGeometry, DividersOnlyWithSeveralVisiblePanesAndNoTabOverlay) {
  TabGeometry tab = threePanes();
  std::vector<Divider> dividers = tab.dividers();
  ASSERT_EQ(dividers.size(), 2u);
  EXPECT_EQ(dividers[0].path, std::vector<int>{});
  EXPECT_EQ(dividers[0].rect, (Rect{446, 0, 8, 592}));
  EXPECT_EQ(dividers[1].path, std::vector<int>{1});
  EXPECT_EQ(dividers[1].rect, (Rect{454, 292, 438, 8}));
  EXPECT_TRUE(tab.allowsPaneRearrangement());

  TabGeometry zoomed = threePanes();
  zoomed.zoomed = A;
  TabGeometry covered = threePanes();
  covered.overlayShown = true;
  TabGeometry single;
  single.layout = Layout::leaf({A, 1});
  for (const TabGeometry& t : {zoomed, covered, single}) {
    EXPECT_TRUE(t.dividers().empty());
    EXPECT_FALSE(t.allowsPaneRearrangement());
  }
}

TEST(TabGeometry, CornerRadiusIsTheWindowsLessEightButAtLeastEight) {
  EXPECT_EQ(cornerRadius(26), 18);
  EXPECT_EQ(cornerRadius(16), 8);
  EXPECT_EQ(cornerRadius(12), 8);
  EXPECT_EQ(threePanes().radius(), 18);
}

TEST(TabGeometry, DividerBandsReachSixPointsAcrossTheGapAndTheLaterDividerWins) {
  std::vector<Divider> dividers = threePanes().dividers();
  struct Case {
    Point p;
    std::optional<std::vector<int>> path;
  } cases[] = {
      {{441, 100}, std::vector<int>{}},   // 5 left of the gap
      {{440, 100}, std::vector<int>{}},   // the band's first point
      {{439, 100}, std::nullopt},         // 7 left of the gap
      {{459, 100}, std::vector<int>{}},   // 5 right of it
      {{460, 100}, std::nullopt},         // the band ends at 6 right
      {{700, 287}, std::vector<int>{1}},  // 5 above the inner gap
      {{700, 306}, std::nullopt},
      {{456, 296}, std::vector<int>{1}},  // where both bands meet
      {{450, 596}, std::nullopt},         // the band does not grow along the gap
  };
  for (const Case& c : cases) {
    std::optional<Divider> d = dividerAt(dividers, c.p);
    ASSERT_EQ(d.has_value(), c.path.has_value()) << c.p.x << "," << c.p.y;
    if (d) {
      EXPECT_EQ(d->path, *c.path) << c.p.x << "," << c.p.y;
    }
  }
}

TEST(TabGeometry, DragRatioKeepsTheGrabOffsetAndClampsToTheMinimums) {
  Divider root = threePanes().dividers()[0];
  double offset = grabOffset(root, {448, 100});
  EXPECT_EQ(offset, -2);
  // The pointer less the offset is at 602: (602 − 8 − 4) / 876.
  EXPECT_DOUBLE_EQ(dragRatio(root, offset, {600, 100}), 590.0 / 876);
  // A press straight on the centre line and no movement keeps the split where it is.
  EXPECT_DOUBLE_EQ(dragRatio(root, grabOffset(root, {450, 50}), {450, 400}), 0.5);
  EXPECT_DOUBLE_EQ(dragRatio(root, offset, {2000, 100}), root.ratios.upper);
  EXPECT_DOUBLE_EQ(dragRatio(root, offset, {-50, 100}), root.ratios.lower);
  EXPECT_DOUBLE_EQ(root.ratios.lower, 160.0 / 876);

  Divider inner = threePanes().dividers()[1];
  offset = grabOffset(inner, {700, 299});
  EXPECT_EQ(offset, 3);
  EXPECT_DOUBLE_EQ(dragRatio(inner, offset, {10, 150}), (147.0 - 4) / 584);
}

TEST(TabGeometry, HandlesAreEightArmsShrunkOnSmallCards) {
  std::array<Rect, 8> big = handleRects({10, 20, 300, 200});
  std::array<Rect, 8> expected = {
      Rect{10, 20, 24, 6},   Rect{10, 20, 6, 24},   Rect{286, 20, 24, 6},  Rect{304, 20, 6, 24},
      Rect{10, 214, 24, 6},  Rect{10, 196, 6, 24},  Rect{286, 214, 24, 6}, Rect{304, 196, 6, 24},
  };
  EXPECT_EQ(big, expected);

  std::array<Rect, 8> small = handleRects({0, 0, 30, 20});
  for (size_t i = 0; i < 8; i += 2) {
    EXPECT_EQ(small[i].width, 15);
    EXPECT_EQ(small[i].height, 6);
    EXPECT_EQ(small[i + 1].width, 6);
    EXPECT_EQ(small[i + 1].height, 10);
  }
  EXPECT_EQ(small[6], (Rect{15, 14, 15, 6}));

  EXPECT_TRUE(handleContains({10, 20, 300, 200}, {33, 25}));
  EXPECT_FALSE(handleContains({10, 20, 300, 200}, {34, 25}));
  EXPECT_FALSE(handleContains({10, 20, 300, 200}, {40, 40}));
}

TEST(TabGeometry, GrabbablePaneNeedsACornerAndARearrangeableTab) {
  TabGeometry tab = threePanes();
  std::vector<PaneFrame> cards = tab.paneFrames();
  EXPECT_EQ(grabbablePane(tab, cards, {9, 1}), A);
  EXPECT_EQ(grabbablePane(tab, cards, {891, 591}), C);
  EXPECT_EQ(grabbablePane(tab, cards, {455, 291}), B);
  EXPECT_EQ(grabbablePane(tab, cards, {200, 200}), std::nullopt);
  tab.zoomed = A;
  EXPECT_EQ(grabbablePane(tab, tab.paneFrames(), {9, 1}), std::nullopt);
  tab = threePanes();
  tab.overlayShown = true;
  EXPECT_EQ(grabbablePane(tab, cards, {9, 1}), std::nullopt);
}

TEST(TabGeometry, DropDirectionTakesTheNearestEdgeWithItsTieOrder) {
  struct Case {
    Rect frame;
    Point p;
    Direction4 side;
  } cases[] = {
      {{0, 0, 100, 100}, {10, 10}, Direction4::left},    // left ties with up
      {{0, 0, 100, 100}, {90, 10}, Direction4::right},   // right ties with up
      {{0, 0, 100, 100}, {50, 50}, Direction4::left},    // all four equal
      {{0, 0, 100, 100}, {50, 10}, Direction4::up},
      {{0, 0, 100, 100}, {50, 95}, Direction4::down},
      {{0, 0, 100, 100}, {90, 90}, Direction4::right},   // right ties with down
      {{0, 0, 200, 100}, {100, 50}, Direction4::up},     // up ties with down, sides farther
      {{50, 50, 100, 100}, {55, 140}, Direction4::left},
  };
  for (const Case& c : cases) EXPECT_EQ(dropDirection(c.p, c.frame), c.side) << c.p.x << "," << c.p.y;
}

TEST(TabGeometry, DropTargetGivesTheMovedFrameOrNothing) {
  TabGeometry tab = threePanes();
  std::vector<PaneFrame> cards = tab.paneFrames();
  // A dropped near C's bottom edge: B above C above A, full width.
  std::optional<PaneDropTarget> t = dropTarget(tab, cards, A, {600, 580});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->source, A);
  EXPECT_EQ(t->target, C);
  EXPECT_EQ(t->direction, Direction4::down);
  EXPECT_EQ(t->frame, (Rect{8, 450, 884, 142}));

  EXPECT_EQ(dropTarget(tab, cards, A, {100, 100}), std::nullopt);  // its own card
  EXPECT_EQ(dropTarget(tab, cards, A, {450, 100}), std::nullopt);  // the gap, on no card
  EXPECT_EQ(dropTarget(tab, cards, A, {895, 100}), std::nullopt);  // the right margin
  EXPECT_EQ(dropTarget(tab, cards, id(9), {600, 580}), std::nullopt);  // not in the tree

  // Three panes stacked need 256 points of height; a 192-point content area refuses the move.
  tab.bounds = {900, 200};
  cards = tab.paneFrames();
  EXPECT_EQ(dropTarget(tab, cards, A, {600, 190}), std::nullopt);
  EXPECT_EQ(fittingMove(tab, A, C, Direction4::down), std::nullopt);
  // Beside C still fits.
  ASSERT_TRUE(dropTarget(tab, cards, A, {890, 150}));
  EXPECT_TRUE(fittingMove(tab, A, C, Direction4::right));
}

TEST(TabGeometry, EndedNoteStaysTwentyFourAboveTheBottomOnWholePoints) {
  for (Rect pane : {Rect{0, 0, 500, 300}, Rect{454, 300, 437, 291}, Rect{8, 0, 161, 81}}) {
    Rect note = endedNoteFrame(pane, {200.3, 15.2});
    EXPECT_EQ(note.maxY(), pane.maxY() - 24);
    EXPECT_EQ(note.height, 32);
    EXPECT_GE(note.width, 233);
    EXPECT_LE(note.width, 234);
    EXPECT_EQ(note.x, std::floor(note.x));
    EXPECT_NEAR(note.midX(), pane.midX(), 0.5);
  }
  EXPECT_EQ(endedNoteFrame({0, 0, 500, 300}, {200.3, 15.2}), (Rect{133, 244, 234, 32}));
  EXPECT_EQ(endedNoteLabelFrame({234, 32}, 15), (Rect{16, 9, 202, 15}));
}

TEST(TabGeometry, PaneOverlayCentresItsBlock) {
  // A spinner and no buttons: the spinner sits 8 left of the text and the pair is centred.
  PaneOverlayLayout spinning = paneOverlayLayout({400, 300}, true, {100, 16}, {0, 0});
  ASSERT_TRUE(spinning.spinner);
  EXPECT_EQ(*spinning.spinner, (Rect{138, 142, 16, 16}));
  EXPECT_EQ(spinning.status, (Rect{162, 142, 100, 16}));
  EXPECT_FALSE(spinning.buttons);

  PaneOverlayLayout failed = paneOverlayLayout({400, 300}, false, {200, 32}, {90, 24});
  EXPECT_FALSE(failed.spinner);
  EXPECT_EQ(failed.status, (Rect{100, 116, 200, 32}));
  ASSERT_TRUE(failed.buttons);
  EXPECT_EQ(*failed.buttons, (Rect{155, 160, 90, 24}));

  EXPECT_EQ(paneOverlayStatusWidth(400, true), 344);
  EXPECT_EQ(paneOverlayStatusWidth(1000, false), 360);
  EXPECT_EQ(paneOverlayStatusWidth(20, false), 0);
  EXPECT_EQ(paneOverlayStatusWidth(40, true), 0);  // never a negative wrap width
}

TEST(TabGeometry, TabOverlayStacksLogoNameStatusSpinnerAndButtons) {
  TabOverlayLayout spinning = tabOverlayLayout({800, 600}, {40, 40}, {200, 44}, {150, 18}, true, {0, 0});
  EXPECT_EQ(spinning.logo, (Rect{380, 225, 40, 40}));
  EXPECT_EQ(spinning.name, (Rect{300, 277, 200, 44}));
  EXPECT_EQ(spinning.status, (Rect{325, 327, 150, 18}));
  ASSERT_TRUE(spinning.spinner);
  EXPECT_EQ(*spinning.spinner, (Rect{392, 359, 16, 16}));
  EXPECT_FALSE(spinning.buttons);

  TabOverlayLayout failed = tabOverlayLayout({800, 600}, {40, 40}, {200, 44}, {150, 18}, false, {100, 30});
  EXPECT_FALSE(failed.spinner);
  ASSERT_TRUE(failed.buttons);
  EXPECT_EQ(*failed.buttons, (Rect{350, 355, 100, 30}));
  EXPECT_EQ(failed.logo.y, 215);

  // A long name is cut to the width left beside the 24-point sides.
  TabOverlayLayout narrow = tabOverlayLayout({100, 400}, {0, 0}, {200, 44}, {52, 18}, false, {0, 0});
  EXPECT_EQ(narrow.name, (Rect{24, 172, 52, 44}));

  EXPECT_EQ(tabOverlayStatusWidth(40), 0);
  EXPECT_EQ(tabOverlayStatusWidth(300), 252);
  EXPECT_EQ(tabOverlayStatusWidth(2000), 480);
}

TEST(TabGeometry, SessionStatesGiveTheirOverlayAndEndedNote) {
  struct Case {
    SessionPhase phase;
    bool started;
    std::optional<OverlayText> text;
    bool note;
  } cases[] = {
      {SessionPhase::waiting, false, OverlayText{"Starting…", true, {}}, false},
      {SessionPhase::waiting, true, OverlayText{"Starting…", true, {}}, false},
      {SessionPhase::failed, false, OverlayText{"The terminal couldn't start.", false, {"Try Again"}}, false},
      {SessionPhase::failed, true, std::nullopt, true},
      {SessionPhase::connected, true, std::nullopt, false},
      {SessionPhase::ended, false, std::nullopt, true},
      {SessionPhase::ended, true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlayText(c.phase, c.started), c.text) << static_cast<int>(c.phase) << c.started;
    EXPECT_EQ(showsEndedNote(c.phase, c.started), c.note) << static_cast<int>(c.phase) << c.started;
  }
  // A known reason is said instead of the plain text; it changes nothing else.
  const std::string reason = "No space left in /run/user/1000/kavro. Free some space in it, then try again.";
  EXPECT_EQ(overlayText(SessionPhase::failed, false, reason), (OverlayText{reason, false, {"Try Again"}}));
  EXPECT_EQ(overlayText(SessionPhase::failed, true, reason), std::nullopt);
  EXPECT_EQ(overlayText(SessionPhase::waiting, false, reason), (OverlayText{"Starting…", true, {}}));
}

TEST(TabGeometry, TheZoomBadgeSitsInThePanesTopRightCornerWhereItFits) {
  EXPECT_EQ(zoomBadgeFrame({8, 0, 884, 592}, {279.4, 15.2}), (Rect{582, 10, 300, 24}));
  EXPECT_EQ(zoomBadgeFrame({0, 0, 320, 44}, {280, 16}), (Rect{10, 10, 300, 24}));
  EXPECT_EQ(zoomBadgeFrame({0, 0, 319, 100}, {280, 16}), std::nullopt);
  EXPECT_EQ(zoomBadgeFrame({0, 0, 400, 43}, {280, 16}), std::nullopt);
}

}  // namespace
}  // namespace kavro::window

namespace kavro::window {
namespace {

TEST(TabPlacements, APassReportsOnlyWhatChanged) {
  TabGeometry tab = threePanes();
  TabPlacements placements;
  for (const Uuid& p : {A, B, C}) placements.add(p);
  ASSERT_EQ(placements.pass(tab).size(), 3u);  // every pane is placed and shown once
  EXPECT_TRUE(placements.pass(tab).empty());

  // Zooming hides the others and gives the zoomed pane the whole content; its radius stays.
  tab.zoomed = B;
  std::vector<PlacementChange> changes = placements.pass(tab);
  ASSERT_EQ(changes.size(), 3u);
  for (const PlacementChange& c : changes) {
    EXPECT_FALSE(c.radiusChanged);
    if (c.id == B) {
      EXPECT_TRUE(c.placement.shown);
      EXPECT_FALSE(c.shownChanged);
      EXPECT_EQ(c.placement.frame, tab.contentRect());
    } else {
      EXPECT_TRUE(c.shownChanged);
      EXPECT_FALSE(c.placement.shown);
      EXPECT_FALSE(c.frameChanged);
    }
  }

  tab.zoomed.reset();
  tab.windowRadius = 16;
  changes = placements.pass(tab);
  ASSERT_EQ(changes.size(), 3u);
  for (const PlacementChange& c : changes) EXPECT_TRUE(c.radiusChanged);
  EXPECT_EQ(placements.find(A)->radius, 8);

  // A pane added later stays hidden until a pass places it; a forgotten one is no longer placed.
  const Uuid D = id(4);
  placements.add(D);
  EXPECT_FALSE(placements.find(D)->shown);
  placements.forget(C);
  EXPECT_EQ(placements.find(C), nullptr);
  changes = placements.pass(tab);
  ASSERT_EQ(changes.size(), 0u);  // D is in no tree: it stays hidden, which it already was
}

}  // namespace
}  // namespace kavro::window
