#pragma once
// One thread's memo of what it has asked a shared grid: the face of a code point and the
// rendered glyph of a glyph index. The grid never changes an answer once it has given it, so a
// hit here is the grid's own answer, had without the grid's lock and hash lookup; every renderer
// thread of the grid's surfaces takes that lock for each cell of every frame.
//
// Not thread-safe: one memo per thread. A memo follows the grid it is used with, forgetting all
// it holds when that is another grid than before.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/font/shared_grid.h"

namespace corvath::font {

class GridMemo {
 public:
  [[nodiscard]] Error getIndex(SharedGrid& grid, uint32_t cp, Style style, std::optional<Presentation> p,
                               std::optional<FontIndex>& out);
  [[nodiscard]] Error renderGlyph(SharedGrid& grid, FontIndex index, uint32_t glyph, const RenderOptions& options,
                                  SharedGrid::RenderedGlyph& out);

 private:
  // Direct-mapped: a slot holds the last key that hashed to it.
  static constexpr unsigned kSlotBits = 10;
  // Neither key scheme sets the top bits.
  static constexpr uint64_t kNoKey = ~uint64_t{0};
  template <typename T>
  struct Slot {
    uint64_t key = kNoKey;
    T value;
  };

  static size_t slotOf(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits)); }
  // False when the slots cannot be had: the caller then asks the grid each time.
  bool follow(const SharedGrid& grid);
  // The value held for key, else what `ask` (which sets out) gives, then held.
  template <typename T, typename Ask>
  static Error recall(std::vector<Slot<T>>& slots, uint64_t key, T& out, Ask&& ask) {
    Slot<T>& slot = slots[slotOf(key)];
    if (slot.key == key) {
      out = slot.value;
      return Error::None;
    }
    if (Error e = ask(); e != Error::None) return e;
    slot = Slot<T>{key, out};
    return Error::None;
  }

  uint64_t grid_id_ = 0;
  std::vector<Slot<std::optional<FontIndex>>> indexes_;
  std::vector<Slot<SharedGrid::RenderedGlyph>> glyphs_;
};

}  // namespace corvath::font
