#include "core/search/match_list.h"

namespace corvath::search {

MatchList::Item MatchList::store(const Highlight& h) {
  Item item;
  item.count = static_cast<uint16_t>(h.chunks.size());
  item.top_x = h.top_x;
  item.bot_x = h.bot_x;
  if (item.count == 1) {
    item.single = h.chunks.front();
  } else {
    item.first = static_cast<uint32_t>(chunks_.size());
    chunks_.insert(chunks_.end(), h.chunks.begin(), h.chunks.end());
  }
  uint32_t counted = 0;
  try {
    for (const HighlightChunk& c : h.chunks) {
      const Page page{c.node, c.serial};
      if (last_count_ == nullptr || !(page == last_page_)) {
        last_count_ = &pages_[page];
        last_page_ = page;
      }
      ++*last_count_;
      ++counted;
    }
  } catch (...) {
    uncount(h.chunks.data(), counted);
    if (item.count != 1) chunks_.resize(item.first);
    throw;
  }
  if (item.count != 1) live_chunks_ += item.count;
  return item;
}

void MatchList::pushBack(const Highlight& h) {
  const Item item = store(h);
  try {
    items_.push_back(item);
  } catch (...) {
    release(item);
    if (item.count != 1) chunks_.resize(item.first);
    throw;
  }
}

void MatchList::pushFront(const Highlight& h) {
  const Item item = store(h);
  try {
    items_.push_front(item);
  } catch (...) {
    release(item);
    if (item.count != 1) chunks_.resize(item.first);
    throw;
  }
}

void MatchList::get(size_t i, Highlight& out) const {
  const std::span<const HighlightChunk> c = chunks(i);
  out.chunks.assign(c.begin(), c.end());
  out.top_x = items_[i].top_x;
  out.bot_x = items_[i].bot_x;
}

void MatchList::uncount(const HighlightChunk* first, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const HighlightChunk& c = first[k];
    const auto it = pages_.find(Page{c.node, c.serial});
    if (it == pages_.end()) continue;
    if (--it->second == 0) {
      if (&it->second == last_count_) last_count_ = nullptr;
      pages_.erase(it);
    }
  }
}

void MatchList::release(const Item& item) {
  uncount(item.count == 1 ? &item.single : chunks_.data() + item.first, item.count);
  if (item.count != 1) live_chunks_ -= item.count;
}

void MatchList::clear() {
  items_.clear();
  chunks_.clear();
  live_chunks_ = 0;
  pages_.clear();
  last_count_ = nullptr;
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
  if (chunks_.size() <= 2 * live_chunks_ + 4096) return;
  std::vector<HighlightChunk> kept;
  try {
    kept.reserve(live_chunks_);
  } catch (...) {
    return;  // stays as it is; the next removal tries again
  }
  for (Item& item : items_) {
    if (item.count == 1) continue;
    const uint32_t first = static_cast<uint32_t>(kept.size());
    const auto from = chunks_.begin() + item.first;
    kept.insert(kept.end(), from, from + item.count);
    item.first = first;
  }
  chunks_ = std::move(kept);
}

}  // namespace corvath::search
