/*
 * Packs rectangles into a square pixel buffer and copies image rows into the places it hands out.
 * `init` sizes the buffer and the node list, `reserve` asks `fit` about each node and then
 * rewrites the skyline, and `set` or `setFromLarger` fills the region that came back. `grow` swaps
 * in a larger buffer and adds one node for the new columns. `reserve` leaves `modified_` alone;
 * pixel writes, `clear` and real growth raise it.
 */
#include "core/font/atlas.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace corvath::font {

uint32_t atlasDepth(AtlasFormat f) {
  switch (f) {
    case AtlasFormat::grayscale: return 1;
    case AtlasFormat::rgb: return 3;
    case AtlasFormat::bgra: return 4;
  }
  return 1;
}

// Atomics cannot be moved, so the counters are read and used to start new ones. The source drops
// to size 0 and id 0, which keeps the id with one atlas at a time.
Atlas::Atlas(Atlas&& o) noexcept
    : data_(std::move(o.data_)), nodes_(std::move(o.nodes_)), size_(o.size_), format_(o.format_),
      id_(o.id_), modified_(o.modified()), resized_(o.resized()) {
  o.size_ = 0;
  o.id_ = 0;
}

Atlas& Atlas::operator=(Atlas&& o) noexcept {
  data_ = std::move(o.data_);
  nodes_ = std::move(o.nodes_);
  size_ = o.size_;
  format_ = o.format_;
  id_ = std::exchange(o.id_, 0);
  modified_.store(o.modified(), std::memory_order_relaxed);
  resized_.store(o.resized(), std::memory_order_relaxed);
  o.size_ = 0;
  return *this;
}

Error Atlas::init(uint32_t size, AtlasFormat format, Atlas& out) {
  // A side of 2 or less has no usable area; past the cap the image would not be allocated.
  if (size < 3 || size > kMaxSize) return Error::OutOfMemory;
  Atlas a;
  try {
    a.data_.resize(size_t{size} * size * atlasDepth(format));
    // This capacity lets `clear` below push its node outside the try block without allocating.
    a.nodes_.reserve(64);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  static std::atomic<uint64_t> next_id{1};
  a.size_ = size;
  a.format_ = format;
  a.id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  a.clear();
  // `out` is replaced only after every step has succeeded, so a failed call leaves it as it was.
  out = std::move(a);
  return Error::None;
}

void Atlas::clear() {
  std::fill(data_.begin(), data_.end(), uint8_t{0});
  nodes_.clear();
  nodes_.push_back({1, 1, size_ - 2});
  modified_.fetch_add(1, std::memory_order_relaxed);
}

// The rectangle may span several nodes and must rest below the deepest of them. On {1, 21, 10},
// {11, 1, 500} a width of 15 at node 0 covers both, so y is 21. Sums are 64-bit so that huge sizes
// cannot wrap past the limit.
bool Atlas::fit(size_t i, uint32_t w, uint32_t h, uint32_t& out) const {
  const uint64_t limit = uint64_t{size_} - 1;
  if (uint64_t{nodes_[i].x} + w > limit) return false;
  uint32_t y = nodes_[i].y;
  uint32_t remaining = w;
  for (size_t j = i; remaining > 0; ++j) {
    // The x check above keeps j inside the list: the nodes cover the usable width.
    y = std::max(y, nodes_[j].y);
    if (uint64_t{y} + h > limit) return false;
    remaining = remaining > nodes_[j].width ? remaining - nodes_[j].width : 0;
  }
  out = y;
  return true;
}

Error Atlas::reserve(uint32_t w, uint32_t h, AtlasRegion& out) {
  if (w == 0 && h == 0) {
    out = {};
    return Error::None;
  }
  uint64_t best_bottom = UINT32_MAX, best_width = UINT32_MAX;
  size_t chosen = nodes_.size();
  AtlasRegion region{0, 0, w, h};
  for (size_t i = 0; i < nodes_.size(); ++i) {
    uint32_t y;
    if (!fit(i, w, h, y)) continue;
    const uint64_t bottom = uint64_t{y} + h;
    // The lowest bottom value wins, then the narrower node. Strict comparisons keep the earlier
    // node on a full tie.
    if (bottom < best_bottom ||
        (bottom == best_bottom && nodes_[i].width != 0 && nodes_[i].width < best_width)) {
      chosen = i;
      best_bottom = bottom;
      best_width = nodes_[i].width;
      region.x = nodes_[i].x;
      region.y = y;
    }
  }
  if (chosen == nodes_.size()) return Error::AtlasFull;

  try {
    // Inserting before any other change means a failed allocation leaves the skyline intact.
    nodes_.insert(nodes_.begin() + static_cast<ptrdiff_t>(chosen), AtlasNode{region.x, region.y + h, w});
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // Cuts away what the new node covers. A 10 × 20 rectangle on {1, 1, 510} ends at x 11, so the
  // old node shrinks by 10 to {11, 1, 500}; nodes covered completely are erased.
  for (size_t i = chosen + 1; i < nodes_.size();) {
    const AtlasNode& prev = nodes_[i - 1];
    AtlasNode& node = nodes_[i];
    const uint32_t prev_end = prev.x + prev.width;
    if (node.x >= prev_end) break;
    const uint32_t shrink = prev_end - node.x;
    node.x += shrink;
    node.width = node.width > shrink ? node.width - shrink : 0;
    if (node.width != 0) break;
    nodes_.erase(nodes_.begin() + static_cast<ptrdiff_t>(i));
  }
  // Joins neighbours of equal y. `i` stays put after a merge because the next node may match too.
  for (size_t i = 0; nodes_.size() > 1 && i + 1 < nodes_.size();) {
    if (nodes_[i].y == nodes_[i + 1].y) {
      nodes_[i].width += nodes_[i + 1].width;
      nodes_.erase(nodes_.begin() + static_cast<ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
  out = region;
  return Error::None;
}

void Atlas::set(const AtlasRegion& r, std::span<const uint8_t> source) {
  setFromLarger(r, source, r.width, 0, 0);
}

void Atlas::setFromLarger(const AtlasRegion& r, std::span<const uint8_t> source, uint32_t source_width,
                          uint32_t sx, uint32_t sy) {
  const size_t d = depth();
  const size_t row_bytes = size_t{r.width} * d;
  for (uint32_t row = 0; row < r.height; ++row) {
    const size_t from = (size_t{sy + row} * source_width + sx) * d;
    const size_t to = (size_t{r.y + row} * size_ + r.x) * d;
    // A row that would run past either buffer is skipped whole, and later rows are still tried.
    if (row_bytes == 0 || from + row_bytes > source.size() || to + row_bytes > data_.size()) continue;
    std::memcpy(data_.data() + to, source.data() + from, row_bytes);
  }
  modified_.fetch_add(1, std::memory_order_relaxed);
}

Error Atlas::grow(uint32_t new_size) {
  if (new_size == size_) return Error::None;
  if (new_size < size_ || new_size > kMaxSize) return Error::OutOfMemory;
  std::vector<uint8_t> data;
  try {
    // Room for the extra node is taken while failure is still harmless; the push after the swap
    // then cannot throw.
    nodes_.reserve(nodes_.size() + 1);
    data.resize(size_t{new_size} * new_size * depth());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  const uint32_t old = size_;
  const size_t d = depth();
  // Rows are copied one by one because the stride changes. The first and last old rows hold no
  // glyphs and stay zero.
  for (uint32_t row = 1; row + 1 < old; ++row)
    std::memcpy(data.data() + size_t{row} * new_size * d, data_.data() + size_t{row} * old * d, size_t{old} * d);
  data_.swap(data);
  size_ = new_size;
  modified_.fetch_add(1, std::memory_order_relaxed);
  // The old last column becomes usable. From 512 to 1024 this adds {511, 1, 512}, ending at column
  // 1022.
  nodes_.push_back({old - 1, 1, new_size - old});
  modified_.fetch_add(1, std::memory_order_relaxed);
  resized_.fetch_add(1, std::memory_order_relaxed);
  return Error::None;
}

}  // namespace corvath::font
