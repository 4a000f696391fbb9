#pragma once
// Every occurrence of a needle in one screen: the active area, searched again in full on every
// reload, and the history above it, fed page by page upwards into a reverse window. Matches stay
// valid while the terminal scrolls and prunes (results in removed pages are dropped by their node
// serials), and one of them can be selected and moved through.
//
// A match belongs to the active area when it starts in the page holding the active area's top
// row (the boundary page) or below, and to the history when it starts above, even when it runs
// on into the active area.
//
// Numbering: index 0 is the last (lowest) active match, the indexes run backwards through the
// active matches and then upwards through the history.
//
// init, feed, reloadActive, select and deinit(untrack) read pages and track pins: the caller
// holds the terminal mutex. tick only searches copied text and needs no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/search/match_list.h"
#include "core/search/sliding_window.h"
#include "core/terminal/screen.h"

namespace corvath::search {

enum class SearchResult : uint8_t { ok, FeedRequired, SearchComplete, OutOfMemory };
const char* searchResultName(SearchResult r);

enum class SelectDirection : uint8_t { next, previous };

class ScreenSearch {
 public:
  enum class State : uint8_t { active, history, history_feed, complete };

  struct Selected {
    uint64_t index = 0;
    Pin* start = nullptr;
    Pin* end = nullptr;
  };

  // Builds the search and reloads the active area once. None when memory ran out (everything
  // built is freed).
  static std::unique_ptr<ScreenSearch> init(Screen& screen, std::string_view needle);
  ~ScreenSearch();
  ScreenSearch(const ScreenSearch&) = delete;
  ScreenSearch& operator=(const ScreenSearch&) = delete;

  SearchResult tick();
  SearchResult feed();
  SearchResult reloadActive();
  // Whether the selection changed, or OutOfMemory.
  std::optional<bool> select(SelectDirection direction);
  // Frees everything; with `untrack`, the pins go back to the screen's page list (not when the
  // screen is gone).
  void deinit(bool untrack);

  State state() const { return state_; }
  uint64_t total() const { return active_results_.size() + history_results_.size(); }
  const std::optional<Selected>& selected() const { return selected_; }
  // The match of an index; valid until the next call.
  const Highlight* match(uint64_t index) const;
  const Screen& screen() const { return *screen_; }
  const std::string& needle() const { return needle_; }
  bool hasHistory() const { return history_ != nullptr; }

 private:
  struct History {
    SlidingWindow window;
    Pin* feed_pin = nullptr;
    Pin* start_pin = nullptr;
    // The page the window was started with: matches starting in it are the active area's, or,
    // once the active area has moved down, were taken into the history when it moved, so the
    // window leaves them alone even when the move came before the window was searched.
    const PageList::Node* first_node = nullptr;
    uint64_t first_serial = 0;
    History(std::string_view needle) : window(SlidingWindow::Direction::reverse, needle) {}
  };

  ScreenSearch(Screen& screen, std::string_view needle);
  bool sizeChanged() const;
  // Replaces this search by a new one for the same screen and needle.
  SearchResult rebuild();
  SearchResult reloadActiveInner();
  void freeHistory(bool untrack);
  void clearSelection();
  bool chunksValid(const Highlight& h) const;
  void pruneHistory();
  std::optional<bool> selectIndex(uint64_t index);
  std::optional<bool> selectInner(SelectDirection direction);
  void reselect(SelectDirection direction);

  Screen* screen_;
  std::string needle_;
  uint16_t rows_ = 0;
  uint16_t cols_ = 0;
  SlidingWindow active_;
  std::unique_ptr<History> history_;
  State state_ = State::active;
  MatchList active_results_;
  MatchList history_results_;
  mutable Highlight match_;  // what match() returned last
  // What deinit let go of, freed with this object: its owner destroys it after letting go of the
  // terminal mutex, as a search with a million matches takes milliseconds to free.
  struct Retired {
    std::unique_ptr<History> history;
    MatchList active_results;
    MatchList history_results;
  };
  Retired retired_;
  std::optional<Selected> selected_;
  bool freed_ = false;
};

}  // namespace corvath::search
