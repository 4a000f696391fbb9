#pragma once
// The matches in the pages that the viewport shows (whole pages, with the pages around them that
// soft-wrap into them). The window is rebuilt only when the viewport moved to other pages, a page
// was renewed, or the active area changed under a viewport that shows it.
//
// update reads pages: the caller holds the terminal mutex. Matches are then taken from `window`
// without it.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/search/screen_search.h"
#include "core/search/sliding_window.h"

namespace corvath::search {

class ViewportSearch {
 public:
  explicit ViewportSearch(std::string_view needle)
      : window(SlidingWindow::Direction::forward, needle) {}

  // Whether the window was rebuilt, or none when memory ran out.
  std::optional<bool> update(PageList& pages);
  // Forgets the fingerprint, so the next update rebuilds.
  void reset() {
    fingerprint_.clear();
    window.clearAndRetainCapacity();
  }

  SlidingWindow window;
  std::optional<bool> active_dirty = true;

 private:
  std::vector<std::pair<PageList::Node*, uint64_t>> fingerprint_;
};

}  // namespace corvath::search
