/*
 * Computes pane, divider, handle and overlay rectangles for a tab, starting from contentRect(),
 * the area that pane frames, dividers and drop targets share. A divider drag runs through
 * dividerAt(), grabOffset() and then dragRatio() for each pointer position; a pane drag runs
 * through grabbablePane() and dropTarget(), which tries the move on a new tree and leaves the tab
 * alone. TabPlacements is the one part that keeps state between calls: it compares each pass with
 * the one before and reports the differences. The remaining functions work from their arguments
 * alone.
 */
#include "Kavro/window_rules/tab_geometry.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {

namespace {

// Half-open test: the left and top edges belong to the rectangle, the right and bottom edges do
// not. Two rectangles sharing an edge therefore never both claim a point on it, and one of zero
// width or height contains nothing.
bool contains(const Rect& r, Point p) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

}  // namespace

double cornerRadius(double windowRadius) { return windowRadius - 8 > 8 ? windowRadius - 8 : 8; }

// The origin stays at the insets even when the size collapses: a 15-point-wide tab with a left
// inset of 8 gives x 8 and width max(15 - 8 - 8, 0) = 0.
Rect TabGeometry::contentRect() const {
  return Rect{leftInset, topInset, std::max(bounds.width - leftInset - kTabMargin, 0.0),
              std::max(bounds.height - topInset - kTabMargin, 0.0)};
}

std::vector<Uuid> TabGeometry::visiblePaneIDs() const {
  if (zoomed) return {*zoomed};
  std::vector<Uuid> ids;
  for (const tabs::Pane& pane : layout.panes()) ids.push_back(pane.id);
  return ids;
}

std::vector<PaneFrame> TabGeometry::paneFrames() const {
  std::vector<PaneFrame> out;
  LayoutScratch scratch;
  paneFrames(out, scratch);
  return out;
}

void TabGeometry::paneFrames(std::vector<PaneFrame>& out, LayoutScratch& scratch) const {
  Rect content = contentRect();
  // A lone or zoomed pane takes the content rectangle directly, without a split computation. The
  // clear() matters because `out` may still hold the frames of an earlier pass.
  if (zoomed || layout.isPane()) {
    out.clear();
    out.push_back({zoomed ? *zoomed : layout.pane().id, content});
    return;
  }
  layout.paneFrames(content, tabs::kPaneSpacing, tabs::kPaneMinimum, true, out, scratch);
}

std::vector<Divider> TabGeometry::dividers() const {
  // The overlay removes the dividers but not the panes: paneFrames() does not look at
  // overlayShown, so the panes keep their frames beneath it.
  if (overlayShown || zoomed || layout.isPane()) return {};
  return layout.computeFrames(contentRect(), tabs::kPaneSpacing, tabs::kPaneMinimum, true).dividers;
}

bool TabGeometry::allowsPaneRearrangement() const { return !zoomed && !layout.isPane() && !overlayShown; }

void TabPlacements::place(const Uuid& id, Entry& entry, const PanePlacement& next) {
  // Stamped before the early return, since pass() hides each entry without the current stamp; an
  // unchanged visible pane would otherwise be hidden.
  entry.pass = passes_;
  PanePlacement& now = entry.placement;
  if (next == now) return;
  changes_.push_back({id, next, next.shown != now.shown, next.frame != now.frame, next.radius != now.radius});
  now = next;
}

// The returned list is a member that the next call clears, so use or copy it before then. The
// counter is at least 1 here while a new entry's stamp is 0, so a fresh pane never passes for one
// already placed.
const std::vector<PlacementChange>& TabPlacements::pass(const TabGeometry& tab) {
  changes_.clear();
  ++passes_;
  tab.paneFrames(frames_, scratch_);
  double radius = tab.radius();
  for (const PaneFrame& f : frames_) {
    // A pane in the tree that was never added, or was forgotten, is skipped rather than recorded
    // here.
    auto it = placed_.find(f.id);
    if (it != placed_.end()) place(f.id, it->second, PanePlacement{true, f.frame, radius});
  }
  for (auto& [id, entry] : placed_) {
    if (entry.pass == passes_) continue;
    // Copying the old placement keeps frame and radius, so hiding reports only shownChanged. A
    // radius that changes meanwhile is reported when the pane is next visible.
    PanePlacement hidden = entry.placement;
    hidden.shown = false;
    place(id, entry, hidden);
  }
  return changes_;
}

// The pointer leads into the map: later passes update what it points to, and forgetting that id
// invalidates it. Null means the pane is not recorded.
const PanePlacement* TabPlacements::find(const Uuid& id) const {
  auto it = placed_.find(id);
  return it == placed_.end() ? nullptr : &it->second.placement;
}

// A split to the right has a vertical strip, so the band widens along x only: a gap from 446 to
// 454 answers from 440 up to, but not including, 460.
Rect dividerHitArea(const Divider& d) {
  Rect r = d.rect;
  if (d.direction == Direction::right) {
    r.x -= kDividerBand;
    r.width += 2 * kDividerBand;
  } else {
    r.y -= kDividerBand;
    r.height += 2 * kDividerBand;
  }
  return r;
}

std::optional<Divider> dividerAt(const std::vector<Divider>& dividers, Point p) {
  for (auto it = dividers.rbegin(); it != dividers.rend(); ++it)
    if (contains(dividerHitArea(*it), p)) return *it;
  return std::nullopt;
}

// The offset is signed: pressing at x 448 on a centre of 450 gives -2, and dragRatio() then reads
// a pointer at 600 as 602. Without it the divider would jump to the pointer at the start of a
// drag.
double grabOffset(const Divider& d, Point press) {
  return d.direction == Direction::down ? press.y - d.rect.midY() : press.x - d.rect.midX();
}

double dragRatio(const Divider& d, double offset, Point p) {
  if (d.direction == Direction::right)
    p.x -= offset;
  else
    p.y -= offset;
  return Layout::ratioAt(d, p, tabs::kPaneSpacing);
}

std::array<Rect, 8> handleRects(const Rect& c) {
  // Capping each arm at half the card keeps opposite corners from overlapping. A 30 × 20 card gets
  // horizontal arms of 15 × 6 and vertical arms of 6 × 10.
  double hw = std::min(c.width / 2, kHandleArm), hh = std::min(c.height / 2, kHandleThickness);
  double vw = std::min(c.width / 2, kHandleThickness), vh = std::min(c.height / 2, kHandleArm);
  return {
      Rect{c.minX(), c.minY(), hw, hh},           Rect{c.minX(), c.minY(), vw, vh},
      Rect{c.maxX() - hw, c.minY(), hw, hh},      Rect{c.maxX() - vw, c.minY(), vw, vh},
      Rect{c.minX(), c.maxY() - hh, hw, hh},      Rect{c.minX(), c.maxY() - vh, vw, vh},
      Rect{c.maxX() - hw, c.maxY() - hh, hw, hh}, Rect{c.maxX() - vw, c.maxY() - vh, vw, vh},
  };
}

bool handleContains(const Rect& card, Point p) {
  if (!contains(card, p)) return false;
  for (const Rect& r : handleRects(card))
    if (contains(r, p)) return true;
  return false;
}

std::optional<Uuid> grabbablePane(const TabGeometry& tab, const std::vector<PaneFrame>& cards, Point p) {
  if (!tab.allowsPaneRearrangement()) return std::nullopt;
  for (const PaneFrame& card : cards)
    if (handleContains(card.frame, p)) return card.id;
  return std::nullopt;
}

Direction4 dropDirection(Point p, const Rect& f) {
  const std::pair<Direction4, double> candidates[] = {{Direction4::left, p.x - f.minX()},
                                                      {Direction4::right, f.maxX() - p.x},
                                                      {Direction4::up, p.y - f.minY()},
                                                      {Direction4::down, f.maxY() - p.y}};
  auto best = candidates[0];
  // The strict comparison lets the earlier candidate win a tie, so the array order is the tie
  // order. At (10, 10) in a 100 × 100 frame, left and up are both 10 and left stays.
  for (const auto& c : candidates)
    if (c.second < best.second) best = c;
  return best.first;
}

std::optional<Layout> fittingMove(const TabGeometry& tab, const Uuid& source, const Uuid& target,
                                  Direction4 side) {
  std::optional<Layout> moved = Layout::movePane(source, target, side, tab.layout);
  if (!moved) return std::nullopt;
  Size minimum = moved->minimumSize(tabs::kPaneSpacing, tabs::kPaneMinimum);
  Rect content = tab.contentRect();
  // A minimum exactly equal to the content still fits; being too large on either axis refuses the
  // move.
  if (minimum.width > content.width || minimum.height > content.height) return std::nullopt;
  return moved;
}

std::optional<PaneDropTarget> dropTarget(const TabGeometry& tab, const std::vector<PaneFrame>& cards,
                                         const Uuid& dragged, Point p) {
  Rect content = tab.contentRect();
  if (!contains(content, p)) return std::nullopt;
  for (const PaneFrame& card : cards) {
    if (card.id == dragged || !contains(card.frame, p)) continue;
    Direction4 side = dropDirection(p, card.frame);
    std::optional<Layout> moved = fittingMove(tab, dragged, card.id, side);
    // A refused move ends the search instead of trying a later card, so the result depends only on
    // the card under the pointer.
    if (!moved) return std::nullopt;
    tabs::LayoutFrames frames = moved->computeFrames(content, tabs::kPaneSpacing, tabs::kPaneMinimum, true);
    auto it = frames.frames.find(dragged);
    if (it == frames.frames.end()) return std::nullopt;
    return PaneDropTarget{dragged, card.id, side, it->second};
  }
  return std::nullopt;
}

// Both edges are rounded outward, so the width can grow by a point. In a 500-point pane a
// 200.3-point label gives w = 201 + 32 = 233 and x = 133.5; the edges 133.5 and 366.5 become 133
// and 367, 234 wide.
Rect endedNoteFrame(const Rect& pane, Size label) {
  double w = std::ceil(label.width) + 32, h = std::ceil(label.height) + 16;
  double x = pane.midX() - w / 2, y = pane.maxY() - kEndedNoteLift - h;
  double x0 = std::floor(x), y0 = std::floor(y);
  return Rect{x0, y0, std::ceil(x + w) - x0, std::ceil(y + h) - y0};
}

// Coordinates are relative to the note, not the pane; the 16 on each side matches the 32 that
// endedNoteFrame() adds.
Rect endedNoteLabelFrame(Size note, double labelHeight) {
  return Rect{16, std::round((note.height - labelHeight) / 2), note.width - 32, labelHeight};
}

double paneOverlayStatusWidth(double width, bool spins) {
  // The spinner's room comes off the 32 points of sides; a pane too narrow for both wraps at 0.
  double w = std::max(width - 32, 0.0) - (spins ? 24 : 0);
  return std::clamp(w, 0.0, 360.0);
}

PaneOverlayLayout paneOverlayLayout(Size bounds, bool spins, Size status, Size buttons) {
  PaneOverlayLayout out;
  double g = spins ? 16 : 0;
  // The row is as tall as the taller of status and spinner, and the shorter one is centred in it.
  double m = std::max(status.height, g);
  // A button height of 0 means no buttons and drops their 12-point gap too. With bounds of 400 ×
  // 300, a spinner and a 100 × 16 status, top is (300 - 16) / 2 = 142 and left is (400 - 124) / 2
  // = 138, which puts the status at 162.
  double top = std::round((bounds.height - ((buttons.height > 0 ? buttons.height + 12 : 0) + m)) / 2);
  double left = std::round((bounds.width - (status.width + (spins ? g + 8 : 0))) / 2);
  if (spins) {
    out.spinner = Rect{left, top + std::round((m - g) / 2), 16, 16};
    left += 24;
  }
  out.status = Rect{left, top + std::round((m - status.height) / 2), status.width, status.height};
  if (buttons.height > 0)
    out.buttons = Rect{std::round((bounds.width - buttons.width) / 2), top + m + 12, buttons.width, buttons.height};
  return out;
}

double tabOverlayMaxWidth(double width) { return std::max(width - 48, 0.0); }
double tabOverlayStatusWidth(double width) { return std::min(tabOverlayMaxWidth(width), 480.0); }

TabOverlayLayout tabOverlayLayout(Size bounds, Size logo, Size name, Size status, bool spins, Size buttons) {
  TabOverlayLayout out;
  // This sum must use the same gaps as the placement below, or the stack goes off centre. Heights
  // of 40, 44 and 18 with a spinner make 40 + 12 + 44 + 6 + 18 + 30 = 150, so top is 225 in a
  // 600-point tab.
  double block = logo.height + 12 + name.height + 6 + status.height;
  if (spins) block += 16 + 14;
  if (buttons.height > 0) block += buttons.height + 20;
  double top = std::round((bounds.height - block) / 2);
  auto centred = [&](double w) { return std::round((bounds.width - w) / 2); };
  out.logo = Rect{centred(logo.width), top, logo.width, logo.height};
  double nameWidth = std::min(tabOverlayMaxWidth(bounds.width), name.width);
  double y = top + logo.height + 12;
  out.name = Rect{centred(nameWidth), y, nameWidth, name.height};
  y += name.height + 6;
  out.status = Rect{centred(status.width), y, status.width, status.height};
  y += status.height;
  if (spins) {
    out.spinner = Rect{centred(16), y + 14, 16, 16};
    // Moving y past the spinner keeps the buttons 20 below whichever item comes last, spinner or
    // status.
    y += 14 + 16;
  }
  if (buttons.height > 0) out.buttons = Rect{centred(buttons.width), y + 20, buttons.width, buttons.height};
  return out;
}

std::optional<OverlayText> overlayText(SessionPhase phase, bool hasStarted, const std::string& reason) {
  switch (phase) {
    case SessionPhase::waiting:
      return OverlayText{kStartingText, true, {}};
    case SessionPhase::failed:
      // A failure after the start gets no overlay because showsEndedNote() covers that case.
      if (hasStarted) return std::nullopt;
      return OverlayText{reason.empty() ? kCouldNotStartText : reason, false, {kTryAgainText}};
    case SessionPhase::connected:
    case SessionPhase::ended:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Rect> zoomBadgeFrame(const Rect& frame, Size text) {
  constexpr double kInset = 10, kPadX = 10, kPadY = 4;
  const double w = std::ceil(text.width) + 2 * kPadX, h = std::ceil(text.height) + 2 * kPadY;
  // The margin is required on all four sides although the badge sits at the top right: a 280 × 16
  // text makes a 300 × 24 badge and needs a frame of at least 320 × 44.
  if (w + 2 * kInset > frame.width || h + 2 * kInset > frame.height) return std::nullopt;
  return Rect{frame.maxX() - kInset - w, frame.y + kInset, w, h};
}

bool showsEndedNote(SessionPhase phase, bool hasStarted) {
  return phase == SessionPhase::ended || (phase == SessionPhase::failed && hasStarted);
}

}  // namespace kavro::window
