/*
 * Stores matches as small records while counting how many chunks lie on each page. Both pushes go
 * through store, which counts a match's chunks; dropFront and filter go through release, which
 * takes those counts back, and a page whose count reaches zero frees its number for reuse. Chunks
 * of removed longer matches stay behind in the shared list until compactChunks drops them and
 * moves the records' offsets.
 */
#include "core/search/match_list.h"

namespace corvath::search {

uint32_t MatchList::count(const HighlightChunk& c) {
  const Page page{c.node, c.serial};
  if (last_id_ != kNoPage && page == last_page_) {
    ++pages_[last_id_].count;
    return last_id_;
  }
  uint32_t id;
  if (const auto it = ids_.find(page); it != ids_.end()) {
    id = it->second;
  } else {
    // Room for the number to be given back later is made now, so that giving it back (while
    // matches are removed) cannot fail.
    free_pages_.reserve(pages_.size() + 1);
    const bool fresh = free_pages_.empty();
    if (fresh) {
      pages_.push_back(PageRef{});
      id = static_cast<uint32_t>(pages_.size() - 1);
    } else {
      id = free_pages_.back();
    }
    try {
      ids_.emplace(page, id);
    } catch (...) {
      if (fresh) pages_.pop_back();
      throw;
    }
    // Taken off the free list only once the map holds it, so a throwing emplace leaves the number
    // free.
    if (!fresh) free_pages_.pop_back();
    pages_[id] = PageRef{c.node, c.serial, 0};
  }
  ++pages_[id].count;
  last_page_ = page;
  last_id_ = id;
  return id;
}

void MatchList::uncount(uint32_t id) {
  PageRef& page = pages_[id];
  if (--page.count != 0) return;
  ids_.erase(Page{page.node, page.serial});
  free_pages_.push_back(id);
  // The number may go to another page next, so the shortcut in count must not return it for the
  // old page.
  if (id == last_id_) last_id_ = kNoPage;
}

MatchList::Item MatchList::store(const Highlight& h) {
  Item item;
  item.count = static_cast<uint16_t>(h.chunks.size());
  item.top_x = h.top_x;
  item.bot_x = h.bot_x;
  if (item.count == 1) {
    const HighlightChunk& c = h.chunks.front();
    item.ref = count(c);
    item.start = c.start;
    item.end = c.end;
    return item;
  }
  item.ref = static_cast<uint32_t>(chunks_.size());
  chunks_.insert(chunks_.end(), h.chunks.begin(), h.chunks.end());
  size_t counted = 0;
  try {
    for (const HighlightChunk& c : h.chunks) {
      (void)count(c);
      ++counted;
    }
  } catch (...) {
    // Only the first `counted` chunks were counted, and each of their pages is still in ids_, so
    // at() finds it.
    for (size_t k = 0; k < counted; ++k) uncount(ids_.at(Page{h.chunks[k].node, h.chunks[k].serial}));
    chunks_.resize(item.ref);
    throw;
  }
  live_chunks_ += item.count;
  return item;
}

void MatchList::pushBack(const Highlight& h) {
  const Item item = store(h);
  try {
    items_.push_back(item);
  } catch (...) {
    release(item);
    // The match's chunks are the last ones in chunks_, so cutting back to its first one removes
    // exactly them.
    if (item.count != 1) chunks_.resize(item.ref);
    throw;
  }
}

void MatchList::pushFront(const Highlight& h) {
  const Item item = store(h);
  try {
    items_.push_front(item);
  } catch (...) {
    release(item);
    if (item.count != 1) chunks_.resize(item.ref);
    throw;
  }
}

void MatchList::get(size_t i, Highlight& out) const {
  const Chunks c = chunks(i);
  out.chunks.assign(c.begin(), c.end());
  out.top_x = items_[i].top_x;
  out.bot_x = items_[i].bot_x;
}

void MatchList::release(const Item& item) {
  if (item.count == 1) {
    uncount(item.ref);
    return;
  }
  // Only the counts change here; the chunks themselves stay in place, so the offsets of other
  // records remain right.
  for (uint32_t k = 0; k < item.count; ++k) {
    const HighlightChunk& c = chunks_[item.ref + k];
    if (const auto it = ids_.find(Page{c.node, c.serial}); it != ids_.end()) uncount(it->second);
  }
  live_chunks_ -= item.count;
}

void MatchList::clear() {
  items_.clear();
  chunks_.clear();
  live_chunks_ = 0;
  pages_.clear();
  free_pages_.clear();
  ids_.clear();
  last_id_ = kNoPage;
}

void MatchList::dropFront(size_t n) {
  for (size_t i = 0; i < n && !items_.empty(); ++i) {
    release(items_.front());
    items_.pop_front();
  }
  compactChunks();
}

void MatchList::compactChunks() {
  if (items_.empty()) {
    chunks_.clear();
    live_chunks_ = 0;
    return;
  }
  // Rebuilding waits until dead chunks outnumber live ones by more than 4096, which keeps the
  // copying rare: with 12 live chunks, a list of 4120 stays and one of 4121 is rebuilt.
  if (chunks_.size() <= 2 * live_chunks_ + 4096) return;
  std::vector<HighlightChunk> kept;
  try {
    kept.reserve(live_chunks_);
  } catch (...) {
    return;  // stays as it is; the next removal tries again
  }
  // Nothing below can throw, as the room for all live chunks is reserved; a failure midway would
  // leave some records pointing into the new list and others into the old.
  for (Item& item : items_) {
    if (item.count == 1) continue;
    const uint32_t first = static_cast<uint32_t>(kept.size());
    const auto from = chunks_.begin() + item.ref;
    kept.insert(kept.end(), from, from + item.count);
    item.ref = first;
  }
  chunks_ = std::move(kept);
}

}  // namespace corvath::search
