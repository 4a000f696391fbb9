/*
 * Carries out the lookups and edits of the window's tab list. A pane edit first finds the tab
 * whose tree holds the pane, then swaps in a new layout and brings the tab's focused and zoomed
 * ids back in line with it. The selection is an id too, so it survives reordering, and removeTabs
 * picks the next one while the old order still stands. isValid states the rules as a whole;
 * rearrangePane runs it on an edited copy before committing. Tab pointers from the lookups point
 * into the tabs vector, so they go stale once tabs are added, moved or erased.
 */
#include "Kavro/tabs/tab_list.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace kavro {

using tabs::Layout;
using tabs::Pane;
using tabs::Rect;

namespace {

bool ratiosValid(const Layout& tree) {
  if (tree.isPane()) return true;
  double r = tree.ratio();
  return std::isfinite(r) && r >= 0 && r <= 1 && ratiosValid(tree.first()) &&
         ratiosValid(tree.second());
}

// Tab to carriage return and U+0085 are control characters in Unicode, not separators, so
// g_unichar_type would miss them and they are tested by value.
bool isWhitespaceOrNewline(gunichar c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_LINE_SEPARATOR ||
         type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

// C++ % keeps the sign of the left operand, hence the second step: for i = -1 and count = 3, -1 %
// 3 is -1, plus 3 is 2, and 2 % 3 is 2. count must be above zero.
int64_t wrapIndex(int64_t i, int64_t count) { return ((i % count) + count) % count; }

}  // namespace

std::string trimmedWhitespaceAndNewlines(const std::string& text) {
  // Titles come from the user and are checked for UTF-8 before they reach here; invalid text is
  // trimmed of ASCII white space only.
  const char* begin = text.data();
  const char* end = begin + text.size();
  // With an explicit length g_utf8_validate also refuses embedded NUL bytes, so such text is
  // trimmed byte by byte.
  if (!g_utf8_validate(begin, static_cast<gssize>(text.size()), nullptr)) {
    while (begin < end && isWhitespaceOrNewline(static_cast<unsigned char>(*begin))) ++begin;
    while (end > begin && isWhitespaceOrNewline(static_cast<unsigned char>(end[-1]))) --end;
    return std::string(begin, end);
  }
  while (begin < end && isWhitespaceOrNewline(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Steps back to the start of the last character, so a multi-byte one is tested and dropped
    // whole.
    const char* prev = g_utf8_prev_char(end);
    if (!isWhitespaceOrNewline(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::vector<int64_t> TerminalTabList::Tab::slots() const {
  std::vector<int64_t> out;
  for (const Pane& p : layout.panes()) out.push_back(p.slot);
  return out;
}

const TerminalTabList::Tab* TerminalTabList::tabWithID(const Uuid& id) const {
  for (const Tab& t : tabs)
    if (t.id == id) return &t;
  return nullptr;
}

const TerminalTabList::Tab* TerminalTabList::tabContainingPane(const Uuid& paneID) const {
  for (const Tab& t : tabs)
    if (t.layout.containsPane(paneID)) return &t;
  return nullptr;
}

// The cast is sound because this method is not const, so the tab it finds belongs to a modifiable
// list.
TerminalTabList::Tab* TerminalTabList::mutableTab(const Uuid& id) {
  return const_cast<Tab*>(tabWithID(id));
}

TerminalTabList::Tab* TerminalTabList::mutableTabContainingPane(const Uuid& paneID) {
  return const_cast<Tab*>(tabContainingPane(paneID));
}

TerminalTabList::Tab* TerminalTabList::selectedTab() {
  return selectedID ? mutableTab(*selectedID) : nullptr;
}

const TerminalTabList::Tab* TerminalTabList::tabForNumber(int64_t n) const {
  if (n < 1 || n > 9 || tabs.empty()) return nullptr;
  // 9 means the last tab however many there are: with 12 tabs it gives the twelfth, with 3 the
  // third, while 4 to 8 then give null.
  if (n == 9) return &tabs.back();
  return static_cast<size_t>(n) <= tabs.size() ? &tabs[static_cast<size_t>(n - 1)] : nullptr;
}

// Counts from the selected tab and wraps at both ends. k is reduced by count before i is added, so
// that even an extreme k cannot overflow the sum.
const TerminalTabList::Tab* TerminalTabList::tabAtOffset(int64_t k) const {
  if (tabs.size() < 2 || !selectedID) return nullptr;
  auto count = static_cast<int64_t>(tabs.size());
  for (int64_t i = 0; i < count; ++i)
    if (tabs[static_cast<size_t>(i)].id == *selectedID)
      return &tabs[static_cast<size_t>(wrapIndex(i + k % count, count))];
  return nullptr;
}

bool TerminalTabList::isValid() const {
  if (tabs.size() > kMaxTabs) return false;
  // A list with tabs must have a selection and an empty one must not.
  if (tabs.empty() != !selectedID.has_value()) return false;
  if (selectedID && !tabWithID(*selectedID)) return false;
  // Tab and pane ids share this one set, so a pane may not reuse a tab's id, nor a pane id from
  // another tab.
  std::unordered_set<Uuid> ids;
  size_t paneCount = 0;
  for (const Tab& tab : tabs) {
    if (!ids.insert(tab.id).second) return false;
    if (tab.customTitle && tab.customTitle->size() > kMaxTitleBytes) return false;
    // Before "::" name lookup skips the member called tabs, so this is the namespace. Testing
    // depth first also bounds the recursion in ratiosValid.
    if (tab.layout.depth() > tabs::kMaxSplitDepth) return false;
    if (!ratiosValid(tab.layout)) return false;
    std::vector<Pane> panes = tab.layout.panes();
    paneCount += panes.size();
    if (paneCount > kMaxPanes) return false;
    // Slots need to be unique within their own tab only, so the set starts afresh for each one.
    std::set<int64_t> slots;
    for (const Pane& p : panes) {
      if (!ids.insert(p.id).second) return false;
      if (p.slot < 1 || !slots.insert(p.slot).second) return false;
    }
    if (!tab.layout.containsPane(tab.focused)) return false;
    // A zoomed pane has to be the focused one and have at least one sibling; the edits below clear
    // zoomed to keep this true.
    if (tab.zoomed && (!tab.layout.containsPane(*tab.zoomed) || *tab.zoomed != tab.focused ||
                       panes.size() < 2))
      return false;
  }
  return true;
}

TerminalTabList::Tab TerminalTabList::appendTab(Uuid tabID, Uuid paneID) {
  Tab tab;
  tab.id = tabID;
  tab.layout = Layout::leaf(Pane{paneID, 1});
  tab.focused = paneID;
  tabs.push_back(tab);
  selectedID = tabID;
  return tab;
}

void TerminalTabList::select(Uuid tabID) {
  if (tabWithID(tabID)) selectedID = tabID;
}

void TerminalTabList::renameTab(Uuid tabID, const std::string& title) {
  Tab* tab = mutableTab(tabID);
  if (!tab) return;
  std::string trimmed = trimmedWhitespaceAndNewlines(title);
  // A title of nothing but white space removes the custom title instead of storing an empty one.
  if (trimmed.empty())
    tab->customTitle.reset();
  else
    tab->customTitle = trimmed;
}

void TerminalTabList::setPinned(Uuid tabID, bool pinned) {
  if (Tab* tab = mutableTab(tabID)) tab->isPinned = pinned;
}

// index is the position after the tab has been taken out: moving A to 1 in A, B, C leaves B, C and
// gives B, A, C. Values out of range go to the nearest end.
void TerminalTabList::moveTab(Uuid tabID, int64_t index) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == tabID; });
  if (it == tabs.end()) return;
  Tab tab = std::move(*it);
  tabs.erase(it);
  int64_t at = std::clamp<int64_t>(index, 0, static_cast<int64_t>(tabs.size()));
  tabs.insert(tabs.begin() + at, std::move(tab));
}

void TerminalTabList::removeTabs(const std::vector<Uuid>& ids) {
  std::unordered_set<Uuid> gone(ids.begin(), ids.end());
  if (selectedID && gone.count(*selectedID)) {
    std::optional<Uuid> next;
    size_t i = 0;
    while (i < tabs.size() && tabs[i].id != *selectedID) ++i;
    // The nearest surviving tab to the right is preferred, then the nearest to the left. With A,
    // B, C, D and B selected, removing B and C selects D; removing B, C and D selects A; removing
    // all four leaves no selection.
    for (size_t j = i + 1; j < tabs.size() && !next; ++j)
      if (!gone.count(tabs[j].id)) next = tabs[j].id;
    for (size_t j = i; j-- > 0 && !next;)
      if (!gone.count(tabs[j].id)) next = tabs[j].id;
    selectedID = next;
  }
  std::erase_if(tabs, [&](const Tab& t) { return gone.count(t.id) > 0; });
}

void TerminalTabList::removeAllTabs() {
  std::vector<Uuid> ids;
  for (const Tab& t : tabs) ids.push_back(t.id);
  removeTabs(ids);
}

std::optional<Pane> TerminalTabList::splitPane(Uuid paneID, Direction direction, Uuid newPaneID) {
  Tab* tab = mutableTabContainingPane(paneID);
  if (!tab) return std::nullopt;
  std::vector<int64_t> used = tab->slots();
  // Takes the lowest free slot, so numbers of closed panes are used again: slots 1 and 3 give 2.
  int64_t slot = 1;
  while (std::find(used.begin(), used.end(), slot) != used.end()) ++slot;
  Pane pane{newPaneID, slot};
  tab->layout = tab->layout.splitting(paneID, direction, pane);
  tab->focused = newPaneID;
  tab->zoomed.reset();
  return pane;
}

void TerminalTabList::closePane(Uuid paneID) {
  Tab* tab = mutableTabContainingPane(paneID);
  if (!tab) return;
  // A tab cannot be left without panes, so closing its last one removes the tab, and removeTabs
  // sees to the selection.
  if (tab->layout.panes().size() < 2) {
    removeTabs({tab->id});
    return;
  }
  tabs::LayoutRemoval removal = tab->layout.removingPane(paneID);
  if (!removal.tree) return;
  tab->layout = *removal.tree;
  if (tab->focused == paneID && removal.successor) tab->focused = removal.successor->id;
  // A zoom on another pane survives only while two panes remain. An empty zoomed never equals
  // paneID.
  if (tab->zoomed == paneID || tab->layout.panes().size() < 2) tab->zoomed.reset();
}

bool TerminalTabList::rearrangePane(Uuid source, Uuid target, Direction4 side) {
  const Tab* tab = tabContainingPane(source);
  if (!tab) return false;
  std::optional<Layout> moved = Layout::movePane(source, target, side, tab->layout);
  if (!moved) return false;
  // tab points into this list, so the tab to change is looked up again in the copy. If the move
  // makes the tree too deep, isValid refuses it and the real list is untouched.
  TerminalTabList copy = *this;
  Tab* changed = copy.mutableTab(tab->id);
  changed->layout = *moved;
  changed->focused = source;
  changed->zoomed.reset();
  if (!copy.isValid()) return false;
  *this = std::move(copy);
  return true;
}

void TerminalTabList::focusPane(Uuid paneID) {
  Tab* tab = mutableTabContainingPane(paneID);
  if (!tab) return;
  tab->focused = paneID;
  // Focusing the pane that is already zoomed keeps the zoom. The selected tab does not change,
  // even when the pane lies in another tab.
  if (tab->zoomed && *tab->zoomed != paneID) tab->zoomed.reset();
}

// Moves the focus to the best pane on the given side and returns it; with no such pane, focus and
// zoom stay as they are. The layout is computed in a unit square, so distances are fractions.
std::optional<Pane> TerminalTabList::neighborPane(Direction4 side) {
  Tab* tab = selectedTab();
  if (!tab) return std::nullopt;
  tabs::LayoutFrames laid = tab->layout.computeFrames(Rect{0, 0, 1, 1}, 0, tabs::Size{0, 0}, false);
  auto focusedFrame = laid.frames.find(tab->focused);
  if (focusedFrame == laid.frames.end()) return std::nullopt;
  const Rect f = focusedFrame->second;
  constexpr double kEpsilon = 1e-9;

  struct Candidate {
    Pane pane;
    double gap, overlap, offset;
  };
  std::optional<Candidate> best;
  for (const Pane& p : tab->layout.panes()) {
    if (p.id == tab->focused) continue;
    const Rect c = laid.frames[p.id];
    double gap, overlap, offset;
    if (side == Direction4::left || side == Direction4::right) {
      // gap is the distance between facing edges, overlap the length they share, and offset how
      // far the focused pane's middle lies outside the candidate's span, 0 when inside it.
      gap = side == Direction4::left ? f.minX() - c.maxX() : c.minX() - f.maxX();
      overlap = std::min(c.maxY(), f.maxY()) - std::max(c.minY(), f.minY());
      offset = std::max({0.0, c.minY() - f.midY(), f.midY() - c.maxY()});
    } else {
      gap = side == Direction4::up ? f.minY() - c.maxY() : c.minY() - f.maxY();
      overlap = std::min(c.maxX(), f.maxX()) - std::max(c.minX(), f.minX());
      offset = std::max({0.0, c.minX() - f.midX(), f.midX() - c.maxX()});
    }
    // Rounding may make touching edges overlap slightly, so a tiny negative gap passes. Panes that
    // meet only at a corner share no edge length and are skipped.
    if (!(gap > -kEpsilon && overlap > kEpsilon)) continue;
    Candidate cand{p, gap, overlap, offset};
    // Smallest gap wins, then smallest offset, then largest overlap; a full tie keeps the earlier
    // pane. Going left from a full-height pane towards a column split at 0.3, both gaps are 0 and
    // the middle is 0.5, so the upper pane has offset 0.2, the lower 0, and the lower wins.
    if (!best) {
      best = cand;
    } else if (std::abs(cand.gap - best->gap) > kEpsilon) {
      if (cand.gap < best->gap) best = cand;
    } else if (std::abs(cand.offset - best->offset) > kEpsilon) {
      if (cand.offset < best->offset) best = cand;
    } else if (cand.overlap - best->overlap > kEpsilon) {
      best = cand;
    }
  }
  if (!best) return std::nullopt;
  tab->focused = best->pane.id;
  tab->zoomed.reset();
  return best->pane;
}

// Steps through the panes in the tree's own order and wraps: from the last of three, offset 1
// leads to the first.
std::optional<Pane> TerminalTabList::adjacentPane(int64_t offset) {
  Tab* tab = selectedTab();
  if (!tab) return std::nullopt;
  std::vector<Pane> panes = tab->layout.panes();
  if (panes.size() < 2) return std::nullopt;
  auto count = static_cast<int64_t>(panes.size());
  for (int64_t j = 0; j < count; ++j) {
    if (panes[static_cast<size_t>(j)].id != tab->focused) continue;
    const Pane& next = panes[static_cast<size_t>(wrapIndex(j + offset % count, count))];
    tab->focused = next.id;
    tab->zoomed.reset();
    return next;
  }
  return std::nullopt;
}

// The result tells whether anything changed; a lone pane cannot be zoomed.
bool TerminalTabList::toggleZoom() {
  Tab* tab = selectedTab();
  if (!tab) return false;
  if (tab->zoomed) {
    tab->zoomed.reset();
    return true;
  }
  if (tab->layout.panes().size() < 2) return false;
  tab->zoomed = tab->focused;
  return true;
}

void TerminalTabList::setRatio(const std::vector<int>& path, Uuid tabID, double ratio) {
  // NaN would pass through std::clamp unchanged, so it is refused first. Infinities are refused
  // too, while a finite 1.5 becomes 1.
  if (!std::isfinite(ratio)) return;
  Tab* tab = mutableTab(tabID);
  if (!tab) return;
  tab->layout = tab->layout.settingRatio(path, std::clamp(ratio, 0.0, 1.0));
}

}  // namespace kavro
