#include "core/search/viewport_search.h"

#include <new>

namespace corvath::search {

std::optional<bool> ViewportSearch::update(PageList& pages) {
  try {
    std::vector<std::pair<PageList::Node*, uint64_t>> fp;
    const std::optional<Pin> top = pages.pin(Point{Point::viewport, 0, 0});
    if (top) {
      PageIterator it;
      it.row = *top;
      it.limit_count = pages.rows();
      while (std::optional<PageIterator::Chunk> c = it.next())
        if (c->end > c->start) fp.emplace_back(c->node, c->node->serial);
    }
    if (fp == fingerprint_) {
      if (active_dirty && !*active_dirty) return false;
      if (active_dirty) active_dirty = false;
      const PageList::Node* active_top = pages.activeTop().first;
      bool shows_active = false;
      for (const auto& [node, serial] : fp)
        shows_active |= node == active_top || node == pages.last();
      if (!shows_active) return false;
    }
    fingerprint_ = fp;
    if (active_dirty) active_dirty = false;
    window.clearAndRetainCapacity();
    if (fp.empty()) return true;
    const size_t n = window.needleLength();
    // Pages above whose last row wraps into the first viewport page, kept in screen order.
    struct Above {
      PageList::Node* node;
      std::string text;
      std::vector<CellCoordinate> map;
    };
    std::vector<Above> above;
    size_t bytes = 0;
    for (PageList::Node* p = fp.front().first->prev; p != nullptr && bytes + 1 < n;
         p = p->prev) {
      Above a{p, {}, {}};
      bool wrapped = false;
      if (!pageSearchText(*p, a.text, a.map, wrapped)) return std::nullopt;
      if (!wrapped) break;
      bytes += a.text.size();
      above.push_back(std::move(a));
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it)
      if (!window.appendText(it->node, it->node->data.rows, std::move(it->text), std::move(it->map)))
        return std::nullopt;
    bool wrapped = false;
    for (const auto& [node, serial] : fp)
      if (!window.append(node, &wrapped)) return std::nullopt;
    bytes = 0;
    for (PageList::Node* p = fp.back().first->next; p != nullptr && wrapped && bytes + 1 < n;
         p = p->next) {
      const std::optional<size_t> added = window.append(p, &wrapped);
      if (!added) return std::nullopt;
      bytes += *added;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace corvath::search
