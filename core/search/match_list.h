#pragma once
// A search's owned matches, stored flat: one small record per match, which holds the match's rows
// and the number of its page when it lies in one page (nearly every match), and the chunks of the
// matches that span pages in one shared list, instead of a heap list of chunks per match. A
// scrollback with a million matches then costs no allocation per match and no list that is copied
// as it grows, and its pages are known: each page that chunks point at (node and serial) is
// numbered and counted, so a validity check after pruning looks at each page once instead of at
// every match.
//
// Matches are added at either end (the history grows upwards at its end and takes new matches
// from the active area at its front). Adding throws std::bad_alloc when memory runs out, with
// the list unchanged.

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "core/search/sliding_window.h"

namespace corvath::search {

class MatchList {
 public:
  // The chunks of one match, as a small value: a one-page match's chunk is held in it, a longer
  // match's are read from the list (valid until the list next changes).
  class Chunks {
   public:
    const HighlightChunk* begin() const { return many_ != nullptr ? many_ : &one_; }
    const HighlightChunk* end() const { return begin() + n_; }
    size_t size() const { return n_; }
    const HighlightChunk& front() const { return *begin(); }
    const HighlightChunk& back() const { return begin()[n_ - 1]; }

   private:
    friend class MatchList;
    HighlightChunk one_;
    const HighlightChunk* many_ = nullptr;
    size_t n_ = 0;
  };

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  void pushBack(const Highlight& h);
  void pushFront(const Highlight& h);

  Chunks chunks(size_t i) const {
    const Item& it = items_[i];
    Chunks c;
    c.n_ = it.count;
    if (it.count == 1) {
      const PageRef& page = pages_[it.ref];
      c.one_ = HighlightChunk{page.node, page.serial, it.start, it.end};
    } else {
      c.many_ = chunks_.data() + it.ref;
    }
    return c;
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
    for (const auto& [page, id] : ids_)
      if (!valid(page.node, page.serial)) return false;
    return true;
  }

 private:
  // A match in 16 bytes: a million of them are written as the history is searched, so their
  // size is much of the search's memory traffic. A one-page match names its page by a number.
  struct Item {
    uint32_t ref = 0;  // count 1: the page's number in pages_; else the first chunk in chunks_
    uint16_t start = 0;  // count 1: the chunk's rows
    uint16_t end = 0;
    uint16_t count = 0;
    // In the other order than in Highlight: the two are then copied one by one, each read
    // straight from the narrow write that the window has just made (a copy of both at once
    // waits for both writes to reach the cache).
    uint16_t bot_x = 0;
    uint16_t top_x = 0;
  };
  struct Page {
    PageList::Node* node = nullptr;
    uint64_t serial = 0;
    bool operator==(const Page&) const = default;
  };
  struct PageHash {
    size_t operator()(const Page& p) const {
      return std::hash<const void*>()(p.node) ^ (std::hash<uint64_t>()(p.serial) * 31);
    }
  };
  // A page that chunks point at, and how many do (0: the number is free for another page).
  struct PageRef {
    PageList::Node* node = nullptr;
    uint64_t serial = 0;
    size_t count = 0;
  };
  static constexpr uint32_t kNoPage = UINT32_MAX;

  // The page's number, counted once more; throws std::bad_alloc with nothing changed.
  uint32_t count(const HighlightChunk& c);
  // One chunk fewer on page `id`; a page no chunk points at any more gives up its number.
  void uncount(uint32_t id);
  // The chunks of `h` counted, and appended to chunks_ unless there is one; the new item.
  Item store(const Highlight& h);
  void release(const Item& item);
  // Rebuilds chunks_ without the chunks of removed matches once they are the larger part.
  void compactChunks();

  std::deque<Item> items_;
  std::vector<HighlightChunk> chunks_;  // of matches of more than one chunk
  size_t live_chunks_ = 0;              // of chunks_ that items point at
  std::vector<PageRef> pages_;          // by number
  std::vector<uint32_t> free_pages_;    // numbers of pages_ not in use; room for all is kept
  std::unordered_map<Page, uint32_t, PageHash> ids_;  // the number of each page in use
  // The page counted last: matches come page by page, so most chunks are counted without a map
  // lookup.
  Page last_page_;
  uint32_t last_id_ = kNoPage;
};

}  // namespace corvath::search
