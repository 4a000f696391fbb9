#pragma once
// A search's owned matches, stored flat: one small record per match, which holds the match's chunk
// itself when it lies in one page (nearly every match), and the chunks of the matches that span
// pages in one shared list, instead of a heap list of chunks per match. A scrollback with a
// million matches then costs no allocation per match and no list that is copied as it grows, and
// its pages are known: each page that chunks point at (node and serial) is counted, so a validity
// check after pruning looks at each page once instead of at every match.
//
// Matches are added at either end (the history grows upwards at its end and takes new matches
// from the active area at its front). Adding throws std::bad_alloc when memory runs out, with
// the list unchanged.

#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/search/sliding_window.h"

namespace corvath::search {

class MatchList {
 public:
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  void pushBack(const Highlight& h);
  void pushFront(const Highlight& h);

  // Valid until the list next changes.
  std::span<const HighlightChunk> chunks(size_t i) const {
    const Item& it = items_[i];
    if (it.count == 1) return {&it.single, 1};
    return {chunks_.data() + it.first, it.count};
  }
  uint16_t topX(size_t i) const { return items_[i].top_x; }
  uint16_t botX(size_t i) const { return items_[i].bot_x; }
  // Match i as a Highlight, in `out` (whose chunk list is reused).
  void get(size_t i, Highlight& out) const;

  void clear();
  // Removes the first `n` matches.
  void dropFront(size_t n);
  // Keeps the matches for which keep(i, kept) is true, in order, in one pass; `kept` is the
  // number kept before match i.
  template <typename Keep>
  void filter(Keep&& keep) {
    size_t kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (keep(i, kept)) {
        items_[kept++] = items_[i];
      } else {
        release(items_[i]);
      }
    }
    items_.resize(kept);
    compactChunks();
  }
  // Whether valid(node, serial) holds for every page that some chunk points at, each asked once.
  template <typename Valid>
  bool allPagesValid(Valid&& valid) const {
    for (const auto& [page, count] : pages_)
      if (!valid(page.node, page.serial)) return false;
    return true;
  }

 private:
  struct Item {
    HighlightChunk single;  // the chunk of a match in one page (count 1)
    uint32_t first = 0;     // in chunks_, for a match of more chunks
    uint16_t count = 0;
    uint16_t top_x = 0;
    uint16_t bot_x = 0;
  };
  struct Page {
    const PageList::Node* node = nullptr;
    uint64_t serial = 0;
    bool operator==(const Page&) const = default;
  };
  struct PageHash {
    size_t operator()(const Page& p) const {
      return std::hash<const void*>()(p.node) ^ (std::hash<uint64_t>()(p.serial) * 31);
    }
  };

  // The chunks of `h` counted, and appended to chunks_ unless there is one; the new item.
  Item store(const Highlight& h);
  // Takes `n` chunks from `first` on off the page counts.
  void uncount(const HighlightChunk* first, uint32_t n);
  void release(const Item& item);
  // Rebuilds chunks_ without the chunks of removed matches once they are the larger part.
  void compactChunks();

  std::deque<Item> items_;
  std::vector<HighlightChunk> chunks_;  // of matches of more than one chunk
  size_t live_chunks_ = 0;              // of chunks_ that items point at
  std::unordered_map<Page, size_t, PageHash> pages_;  // chunks per page
  // The page counted last and its count: matches come page by page, so most chunks are counted
  // without a map lookup. The count's address stays valid until its entry is erased.
  Page last_page_;
  size_t* last_count_ = nullptr;
};

}  // namespace corvath::search
