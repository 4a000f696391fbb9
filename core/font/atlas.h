#pragma once
// A square image that holds many glyph bitmaps side by side, packed by a skyline: a list of
// segments ordered by x, each recording how far down its columns are filled. A rectangle goes
// where its bottom edge ends highest up; rectangles are never freed one by one, and growth keeps
// every glyph at its coordinates. Row 0, column 0 and the last row and column are never handed
// out.
//
// Thread-safety: no lock of its own. Changes happen under the owning grid's exclusive lock and
// the renderer copies pixels under its shared lock; `modified` and `resized` are atomic so that
// the renderer can poll them without any lock.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/font/errors.h"

namespace corvath::font {

enum class AtlasFormat : uint8_t { grayscale = 0, rgb = 1, bgra = 2 };
uint32_t atlasDepth(AtlasFormat f);

struct AtlasNode {
  uint32_t x = 0, y = 0, width = 0;
  bool operator==(const AtlasNode&) const = default;
};

struct AtlasRegion {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AtlasRegion&) const = default;
};

class Atlas {
 public:
  // The largest side an atlas grows to: a glyph that does not fit a 16384² atlas is refused
  // rather than doubling the image again (a bgra atlas of that side is already 1 GiB).
  static constexpr uint32_t kMaxSize = 16384;

  [[nodiscard]] static Error init(uint32_t size, AtlasFormat format, Atlas& out);

  Atlas() = default;
  Atlas(Atlas&& other) noexcept;
  Atlas& operator=(Atlas&& other) noexcept;

  // AtlasFull when no place fits; OutOfMemory when the node list cannot grow. Pixels untouched.
  [[nodiscard]] Error reserve(uint32_t width, uint32_t height, AtlasRegion& out);
  // `source` holds region.width × region.height pixels, rows packed.
  void set(const AtlasRegion& region, std::span<const uint8_t> source);
  // Copies the region-sized rectangle at (sx, sy) of a larger image `source_width` pixels wide.
  void setFromLarger(const AtlasRegion& region, std::span<const uint8_t> source, uint32_t source_width,
                     uint32_t sx, uint32_t sy);
  // OutOfMemory leaves the atlas as it was. `new_size` is not below the current size.
  [[nodiscard]] Error grow(uint32_t new_size);
  void clear();

  uint32_t size() const { return size_; }
  AtlasFormat format() const { return format_; }
  uint32_t depth() const { return atlasDepth(format_); }
  std::span<const uint8_t> data() const { return data_; }
  std::span<const AtlasNode> nodes() const { return nodes_; }
  uint64_t modified() const { return modified_.load(std::memory_order_relaxed); }
  uint64_t resized() const { return resized_.load(std::memory_order_relaxed); }
  // Unique to this atlas in the process (0 before `init`): a copy of another atlas's pixels made
  // at a higher modification count is still not a copy of this one's.
  uint64_t id() const { return id_; }

 private:
  // The y at which a width × height rectangle would sit on node i, or false.
  bool fit(size_t i, uint32_t width, uint32_t height, uint32_t& y) const;

  std::vector<uint8_t> data_;
  std::vector<AtlasNode> nodes_;
  uint32_t size_ = 0;
  AtlasFormat format_ = AtlasFormat::grayscale;
  uint64_t id_ = 0;
  std::atomic<uint64_t> modified_{0};
  std::atomic<uint64_t> resized_{0};
};

}  // namespace corvath::font
