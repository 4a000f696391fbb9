#include "core/search/screen_search.h"

#include <algorithm>
#include <new>
#include <span>
#include <unordered_map>

#include "core/support/log.h"

namespace corvath::search {

const char* searchResultName(SearchResult r) {
  switch (r) {
    case SearchResult::ok: return "ok";
    case SearchResult::FeedRequired: return "FeedRequired";
    case SearchResult::SearchComplete: return "SearchComplete";
    case SearchResult::OutOfMemory: return "OutOfMemory";
  }
  return "?";
}

namespace {

uint16_t lastRow(const PageList::Node* n) {
  return static_cast<uint16_t>(n->data.rows ? n->data.rows - 1 : 0);
}
uint16_t lastCol(const PageList::Node* n) {
  return static_cast<uint16_t>(n->data.cols ? n->data.cols - 1 : 0);
}

}  // namespace

ScreenSearch::ScreenSearch(Screen& screen, std::string_view needle)
    : screen_(&screen),
      needle_(needle.substr(0, max_needle_bytes)),
      rows_(screen.pages.rows()),
      cols_(screen.pages.cols()),
      active_(SlidingWindow::Direction::forward, needle_) {}

ScreenSearch::~ScreenSearch() = default;

std::unique_ptr<ScreenSearch> ScreenSearch::init(Screen& screen, std::string_view needle) {
  std::unique_ptr<ScreenSearch> s;
  try {
    s.reset(new ScreenSearch(screen, needle));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (s->reloadActive() != SearchResult::ok) {
    s->deinit(true);
    return nullptr;
  }
  return s;
}

void ScreenSearch::deinit(bool untrack) {
  if (freed_) return;
  freed_ = true;
  if (untrack) {
    if (selected_) {
      screen_->pages.untrackPin(selected_->start);
      screen_->pages.untrackPin(selected_->end);
    }
  }
  selected_.reset();
  if (untrack && history_) {
    screen_->pages.untrackPin(history_->feed_pin);
    screen_->pages.untrackPin(history_->start_pin);
  }
  // Kept until this object goes (see `retired_`), replacing what an earlier deinit kept.
  retired_.history = std::move(history_);
  history_.reset();
  retired_.active_results = std::move(active_results_);
  retired_.history_results = std::move(history_results_);
  active_results_.clear();
  history_results_.clear();
  active_.clearAndRetainCapacity();
}

void ScreenSearch::freeHistory(bool untrack) {
  if (!history_) return;
  if (untrack) {
    screen_->pages.untrackPin(history_->feed_pin);
    screen_->pages.untrackPin(history_->start_pin);
  }
  history_.reset();
}

void ScreenSearch::clearSelection() {
  if (!selected_) return;
  screen_->pages.untrackPin(selected_->start);
  screen_->pages.untrackPin(selected_->end);
  selected_.reset();
}

bool ScreenSearch::sizeChanged() const {
  return screen_->pages.rows() != rows_ || screen_->pages.cols() != cols_;
}

SearchResult ScreenSearch::rebuild() {
  std::unique_ptr<ScreenSearch> fresh = init(*screen_, needle_);
  if (!fresh) return SearchResult::OutOfMemory;
  deinit(true);
  rows_ = fresh->rows_;
  cols_ = fresh->cols_;
  active_ = std::move(fresh->active_);
  history_ = std::move(fresh->history_);
  state_ = fresh->state_;
  active_results_ = std::move(fresh->active_results_);
  history_results_ = std::move(fresh->history_results_);
  selected_ = fresh->selected_;
  freed_ = false;
  fresh->selected_.reset();
  fresh->freed_ = true;
  return SearchResult::ok;
}

const Highlight* ScreenSearch::match(uint64_t index) const {
  const uint64_t a = active_results_.size();
  try {
    if (index < a) {
      active_results_.get(a - 1 - index, match_);
      return &match_;
    }
    if (index - a < history_results_.size()) {
      history_results_.get(index - a, match_);
      return &match_;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

SearchResult ScreenSearch::tick() {
  try {
    switch (state_) {
      case State::active:
        while (const Highlight* h = active_.next()) active_results_.pushBack(*h);
        state_ = State::history;
        return SearchResult::ok;
      case State::history: {
        if (!history_) {
          state_ = State::complete;
          return SearchResult::ok;
        }
        while (const Highlight* h = history_->window.next()) {
          const HighlightChunk& top = h->chunks.front();
          if (top.node == history_->first_node && top.serial == history_->first_serial) continue;
          history_results_.pushBack(*h);
        }
        // The next feed appends a page under the terminal mutex: its room is made here.
        history_->window.reserveNext();
        state_ = State::history_feed;
        return SearchResult::ok;
      }
      case State::history_feed: return SearchResult::FeedRequired;
      case State::complete: return SearchResult::SearchComplete;
    }
  } catch (const std::bad_alloc&) {
    return SearchResult::OutOfMemory;
  }
  return SearchResult::ok;
}

SearchResult ScreenSearch::feed() {
  if (sizeChanged()) {
    if (SearchResult r = rebuild(); r != SearchResult::ok) return r;
  }
  if (!history_) {
    state_ = State::complete;
    return SearchResult::ok;
  }
  Pin& feed = *history_->feed_pin;
  if (feed.garbage) {
    state_ = State::complete;
    pruneHistory();
    return SearchResult::ok;
  }
  size_t appended = 0;
  for (PageList::Node* p = feed.node->prev; p != nullptr && appended < needle_.size(); p = p->prev) {
    const std::optional<size_t> n = history_->window.append(p);
    if (!n) return SearchResult::OutOfMemory;
    appended += *n;
    feed = Pin{p, lastRow(p), lastCol(p), false};
  }
  if (appended > 0) {
    if (state_ == State::history_feed || state_ == State::complete) state_ = State::history;
  } else {
    state_ = State::complete;
    pruneHistory();
  }
  return SearchResult::ok;
}

bool ScreenSearch::chunksValid(const Highlight& h) const {
  for (const HighlightChunk& c : h.chunks) {
    bool found = false;
    for (const PageList::Node* n = screen_->pages.first(); n != nullptr; n = n->next)
      if (n == c.node) {
        found = n->serial == c.serial;
        break;
      }
    if (!found) return false;
  }
  return true;
}

void ScreenSearch::pruneHistory() {
  if (history_results_.empty()) return;
  // Nodes are looked up once per prune, not once per chunk.
  std::unordered_map<const PageList::Node*, uint64_t> live;
  for (const PageList::Node* n = screen_->pages.first(); n != nullptr; n = n->next)
    live.emplace(n, n->serial);
  const auto pageValid = [&](const PageList::Node* node, uint64_t serial) {
    const auto it = live.find(node);
    return it != live.end() && it->second == serial;
  };
  // Each page that the matches lie in is checked once; only when one of them is gone or renewed
  // are the matches walked.
  if (history_results_.allPagesValid(pageValid)) return;
  // Matches come page by page: the last node looked up answers most chunks.
  const PageList::Node* last_node = nullptr;
  uint64_t last_serial = 0;
  bool last_valid = false;
  auto chunkValid = [&](const HighlightChunk& c) {
    if (c.node != last_node || c.serial != last_serial) {
      last_node = c.node;
      last_serial = c.serial;
      last_valid = pageValid(c.node, c.serial);
    }
    return last_valid;
  };
  // `kept` is also where a dropped match stands in the numbering once the earlier ones are gone.
  const uint64_t a = active_results_.size();
  history_results_.filter([&](size_t i, size_t kept) {
    for (const HighlightChunk& c : history_results_.chunks(i))
      if (!chunkValid(c)) {
        if (selected_) {
          if (selected_->index == a + kept)
            clearSelection();
          else if (selected_->index > a + kept)
            --selected_->index;
        }
        return false;
      }
    return true;
  });
}

std::optional<bool> ScreenSearch::selectIndex(uint64_t index) {
  if (index >= total()) return false;
  const Highlight* h = match(index);
  if (h == nullptr) return std::nullopt;  // no memory for the copy
  if (h->chunks.empty()) return false;
  const HighlightChunk& first = h->chunks.front();
  const HighlightChunk& last = h->chunks.back();
  Pin* start = screen_->pages.trackPin(Pin{first.node, first.start, h->top_x, false});
  if (start == nullptr) return std::nullopt;
  Pin* end = screen_->pages.trackPin(
      Pin{last.node, static_cast<uint16_t>(last.end - 1), h->bot_x, false});
  if (end == nullptr) {
    screen_->pages.untrackPin(start);
    return std::nullopt;
  }
  clearSelection();
  selected_ = Selected{index, start, end};
  return true;
}

std::optional<bool> ScreenSearch::selectInner(SelectDirection direction) {
  const uint64_t total = this->total();
  if (total == 0) return false;
  uint64_t j = 0;
  if (direction == SelectDirection::next) {
    j = selected_ ? (selected_->index + 1 >= total ? 0 : selected_->index + 1) : 0;
  } else {
    j = selected_ ? (selected_->index == 0 ? total - 1 : selected_->index - 1) : total - 1;
  }
  return selectIndex(j);
}

std::optional<bool> ScreenSearch::select(SelectDirection direction) {
  if (sizeChanged() && rebuild() != SearchResult::ok) return std::nullopt;
  if (reloadActive() != SearchResult::ok) return std::nullopt;
  pruneHistory();
  return selectInner(direction);
}

void ScreenSearch::reselect(SelectDirection direction) {
  std::optional<bool> r;
  if (sizeChanged() && rebuild() != SearchResult::ok) {
    r = std::nullopt;
  } else {
    pruneHistory();
    r = selectInner(direction);
  }
  if (!r) log::info("search_screen", "reload failed to reset search selection err=error.OutOfMemory");
}

SearchResult ScreenSearch::reloadActive() {
  if (sizeChanged()) return rebuild();
  try {
    return reloadActiveInner();
  } catch (const std::bad_alloc&) {
    return SearchResult::OutOfMemory;
  }
}

SearchResult ScreenSearch::reloadActiveInner() {
  PageList& pages = screen_->pages;
  const uint64_t old_a = active_results_.size();
  bool reselect_previous = false;
  // Selection check.
  std::optional<bool> selection_in_active;
  if (selected_) {
    const bool garbage = selected_->start->garbage || selected_->end->garbage;
    const bool in_active = selected_->index < old_a;
    bool keep = !garbage;
    if (keep && !in_active) {
      const Highlight* h = match(selected_->index);
      keep = h != nullptr && chunksValid(*h);
    }
    if (keep) {
      selection_in_active = in_active;
    } else {
      clearSelection();
      reselect_previous = garbage;
    }
  }

  // Active window: the pages holding the active area, down from the boundary page (the one
  // holding the active area's top row). A match that starts above the boundary page belongs to
  // the history, which is read from the boundary page upwards for the matches running into it
  // (over a soft wrap or a line break alike), so the active window leaves them alone: reading
  // them here too would count them twice. Only a screen without scrollback keeps no history;
  // there the pages whose last row wraps into the boundary page are read above it, in screen
  // order, for a match that runs into the active area from rows scrolled away.
  active_.clearAndRetainCapacity();
  const size_t n = needle_.size();
  PageList::Node* boundary = nullptr;
  if (n > 0 && pages.last() != nullptr) {
    std::vector<PageList::Node*> below;  // bottom up
    int64_t remaining = pages.rows();
    for (PageList::Node* p = pages.last(); p != nullptr; p = p->prev) {
      below.push_back(p);
      remaining -= p->data.rows;
      if (remaining <= 0 || p->prev == nullptr) {
        boundary = p;
        break;
      }
    }
    struct Above {
      PageList::Node* node;
      std::string text;
      std::vector<CellCoordinate> map;
    };
    std::vector<Above> above;  // bottom up
    PageList::Node* const first_above = screen_->no_scrollback ? boundary->prev : nullptr;
    for (PageList::Node* p = first_above; p != nullptr; p = p->prev) {
      // A page whose last row is not wrapped adds nothing: its flag is read from the page, not
      // from a page's worth of text and coordinates (fresh memory, hundreds of faults) built to
      // be thrown away. A compressed page is only read through a copy, so it takes the long way.
      if (!p->compressed && (p->data.rows == 0 || !p->data.row(p->data.rows - 1).wrap())) break;
      Above a{p, {}, {}};
      bool wrapped = false;
      if (!pageSearchText(*p, a.text, a.map, wrapped)) return SearchResult::OutOfMemory;
      if (!wrapped) break;
      const size_t bytes = a.text.size();
      above.push_back(std::move(a));
      if (bytes >= n - 1) break;
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it)
      if (!active_.appendText(it->node, it->node->data.rows, std::move(it->text),
                              std::move(it->map)))
        return SearchResult::OutOfMemory;
    for (auto it = below.rbegin(); it != below.rend(); ++it)
      if (!active_.append(*it)) return SearchResult::OutOfMemory;
  }

  // History.
  size_t moved_to_history = 0;  // matches at the history's front that the active area left
  if (boundary == nullptr) {
    freeHistory(true);
    history_results_.clear();
    if (selected_ && selected_->index >= old_a) {
      clearSelection();
      reselect(SelectDirection::previous);
    }
  } else if (!screen_->no_scrollback) {
    if (history_ && history_->start_pin->garbage) {
      freeHistory(true);
      if (selected_ && selected_->index >= old_a) clearSelection();
      history_results_.clear();
    }
    if (!history_) {
      auto h = std::make_unique<History>(needle_);
      h->feed_pin = pages.trackPin(Pin{boundary, lastRow(boundary), lastCol(boundary), false});
      if (h->feed_pin == nullptr) return SearchResult::OutOfMemory;
      h->start_pin = pages.trackPin(Pin{boundary, 0, 0, false});
      if (h->start_pin == nullptr) {
        pages.untrackPin(h->feed_pin);
        return SearchResult::OutOfMemory;
      }
      h->first_node = boundary;
      h->first_serial = boundary->serial;
      history_ = std::move(h);
      if (!history_->window.append(boundary)) return SearchResult::OutOfMemory;
    } else if (history_->start_pin->node != boundary) {
      // The active area moved down: the pages from the start pin's down to the one above the
      // boundary became history.
      SlidingWindow moved(SlidingWindow::Direction::forward, needle_);
      PageList::Node* p = history_->start_pin->node;
      bool reached = false;
      for (; p != nullptr; p = p->next) {
        if (!moved.append(p)) return SearchResult::OutOfMemory;
        if (p == boundary) {
          reached = true;
          break;
        }
      }
      *history_->start_pin = Pin{boundary, 0, 0, false};
      std::vector<Highlight> fresh;
      if (reached) {
        while (const Highlight* h = moved.next())
          if (h->chunks.front().node != boundary) fresh.push_back(*h);
      }
      if (!fresh.empty()) {
        // Nearest first: the last of them ends up at the front.
        size_t added = 0;
        try {
          for (const Highlight& h : fresh) {
            history_results_.pushFront(h);
            ++added;
          }
        } catch (const std::bad_alloc&) {
          // As if none had been added: the history is as before.
          history_results_.dropFront(added);
          throw;
        }
        if (selected_ && selected_->index >= old_a) selected_->index += added;
        moved_to_history = added;
      }
    }
  }

  // Active results.
  active_results_.clear();
  while (const Highlight* h = active_.next()) active_results_.pushBack(*h);
  if (state_ == State::active) state_ = State::history;

  // Without scrollback, matches that end at or before the active area's first cell lie in rows
  // scrolled away.
  if (screen_->no_scrollback && boundary != nullptr) {
    const std::pair<PageList::Node*, size_t> top = pages.activeTop();
    size_t drop = 0;
    for (size_t i = 0; i < active_results_.size(); ++i) {
      const HighlightChunk last = active_results_.chunks(i).back();
      bool above = false;
      if (last.node != top.first) {
        for (PageList::Node* p = top.first->prev; p != nullptr; p = p->prev)
          if (p == last.node) {
            above = true;
            break;
          }
      } else {
        const size_t last_row = size_t{last.end} - 1;
        above = last_row < top.second || (last_row == top.second && active_results_.botX(i) == 0);
      }
      if (!above) break;
      ++drop;
    }
    active_results_.dropFront(drop);
  }

  // Selection follow-up.
  const uint64_t new_a = active_results_.size();
  if (selected_ && selection_in_active) {
    if (*selection_in_active) {
      const Pin s = *selected_->start, e = *selected_->end;
      const auto selectedAt = [&](const MatchList& list, size_t k) {
        const MatchList::Chunks c = list.chunks(k);
        const HighlightChunk& f = c.front();
        const HighlightChunk& l = c.back();
        return f.node == s.node && f.start == s.y && list.topX(k) == s.x && l.node == e.node &&
               l.end - 1 == e.y && list.botX(k) == e.x;
      };
      std::optional<size_t> found;
      for (size_t k = 0; k < active_results_.size() && !found; ++k)
        if (selectedAt(active_results_, k)) found = k;
      // A match the active area moved past stays selected where the history took it.
      std::optional<size_t> moved;
      for (size_t k = 0; k < moved_to_history && !found && !moved; ++k)
        if (selectedAt(history_results_, k)) moved = k;
      if (found) {
        selected_->index = new_a - 1 - *found;
      } else if (moved) {
        selected_->index = new_a + *moved;
      } else {
        clearSelection();
        reselect(SelectDirection::next);
      }
    } else {
      selected_->index = selected_->index - old_a + new_a;
    }
  }
  if (reselect_previous) reselect(SelectDirection::previous);
  return SearchResult::ok;
}

}  // namespace corvath::search
