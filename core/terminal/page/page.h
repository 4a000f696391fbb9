#pragma once
// A page: one contiguous block holding a grid of rows and cells and everything the cells refer to
// (styles, extra grapheme code points, hyperlink strings and tables).
//
// Nothing inside a block is a pointer: every reference is a byte offset from the block's start,
// so a block can be copied, compressed and restored byte for byte. The `Page` record outside the
// block holds the block's address, the size in use, the capacity it was laid out for and one
// descriptor (offsets and counters) per structure inside it.
//
// Regions from offset 0: the row words; the cell words (aligned to 128); the managed area
// (aligned to 16): style set, grapheme allocator, grapheme map, string allocator, hyperlink set,
// hyperlink map.
//
// Only threads holding the owning terminal's mutex touch a page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/support/bitmap_allocator.h"
#include "core/terminal/page/hyperlink.h"
#include "core/terminal/page/offset_hash_map.h"
#include "core/terminal/page/style.h"

namespace corvath {

inline constexpr size_t standard_page_size = 409600;
// A cell keeps at most this many code points beyond its first.
inline constexpr size_t max_grapheme_extra = 64;
// The kitty graphics Unicode placeholder.
inline constexpr uint32_t kitty_placeholder = 0x10EEEE;

// Every error a page store can report, named as the log writes them.
enum class PageError : uint8_t {
  none,
  OutOfMemory,
  OutOfSpace,
  GraphemeAllocOutOfMemory,
  GraphemeMapOutOfMemory,
  StringAllocOutOfMemory,
  HyperlinkMapOutOfMemory,
  HyperlinkSetOutOfMemory,
  HyperlinkSetNeedsRehash,
  StyleSetOutOfMemory,
  StyleSetNeedsRehash,
  StringsOutOfMemory,
  SetOutOfMemory,
  SetNeedsRehash,
};
const char* errorName(PageError e);

namespace bits {
inline uint64_t get(uint64_t w, unsigned lo, unsigned n) { return (w >> lo) & ((uint64_t{1} << n) - 1); }
inline void set(uint64_t& w, unsigned lo, unsigned n, uint64_t v) {
  uint64_t m = ((uint64_t{1} << n) - 1) << lo;
  w = (w & ~m) | ((v << lo) & m);
}
}  // namespace bits

struct Cell {
  enum class Tag : uint8_t { codepoint, codepoint_grapheme, bg_color_palette, bg_color_rgb };
  enum class Wide : uint8_t { narrow, wide, spacer_tail, spacer_head };
  static constexpr uint64_t style_mask = uint64_t{0xFFFF} << 26;
  static constexpr uint64_t hyperlink_bit = uint64_t{1} << 45;

  uint64_t raw = 0;

  Tag tag() const { return static_cast<Tag>(raw & 3); }
  void setTag(Tag t) { bits::set(raw, 0, 2, static_cast<uint64_t>(t)); }
  uint32_t codepoint() const { return static_cast<uint32_t>(bits::get(raw, 2, 21)); }
  void setCodepoint(uint32_t cp) { bits::set(raw, 2, 24, cp & 0x1FFFFF); }
  uint16_t styleId() const { return static_cast<uint16_t>(bits::get(raw, 26, 16)); }
  void setStyleId(uint16_t id) { bits::set(raw, 26, 16, id); }
  Wide wide() const { return static_cast<Wide>(bits::get(raw, 42, 2)); }
  void setWide(Wide w) { bits::set(raw, 42, 2, static_cast<uint64_t>(w)); }
  bool isProtected() const { return bits::get(raw, 44, 1); }
  void setProtected(bool v) { bits::set(raw, 44, 1, v); }
  bool hyperlink() const { return raw & hyperlink_bit; }
  void setHyperlink(bool v) { bits::set(raw, 45, 1, v); }
  uint8_t semanticContent() const { return static_cast<uint8_t>(bits::get(raw, 46, 2)); }
  void setSemanticContent(uint8_t v) { bits::set(raw, 46, 2, v); }
  bool hasText() const { return (raw & 2) == 0 && codepoint() != 0; }

  static Cell init(uint32_t cp) {
    Cell c;
    c.setCodepoint(cp);
    return c;
  }
};
static_assert(sizeof(Cell) == 8);

struct Row {
  uint64_t raw = 0;

  uint32_t cells() const { return static_cast<uint32_t>(raw); }
  bool flag(unsigned bit) const { return (raw >> bit) & 1; }
  void setFlag(unsigned bit, bool v) { bits::set(raw, bit, 1, v); }

  static constexpr unsigned wrap_bit = 32, wrap_continuation_bit = 33, grapheme_bit = 34,
                            styled_bit = 35, hyperlink_bit = 36, placeholder_bit = 39,
                            dirty_bit = 40, blank_bit = 41;
  static constexpr uint64_t managed_bits =
      (uint64_t{1} << grapheme_bit) | (uint64_t{1} << styled_bit) | (uint64_t{1} << hyperlink_bit);

  bool wrap() const { return flag(wrap_bit); }
  void setWrap(bool v) { setFlag(wrap_bit, v); }
  bool wrapContinuation() const { return flag(wrap_continuation_bit); }
  void setWrapContinuation(bool v) { setFlag(wrap_continuation_bit, v); }
  bool grapheme() const { return flag(grapheme_bit); }
  void setGrapheme(bool v) { setFlag(grapheme_bit, v); }
  bool styled() const { return flag(styled_bit); }
  void setStyled(bool v) { setFlag(styled_bit, v); }
  bool hyperlink() const { return flag(hyperlink_bit); }
  void setHyperlink(bool v) { setFlag(hyperlink_bit, v); }
  uint8_t semanticPrompt() const { return static_cast<uint8_t>(bits::get(raw, 37, 2)); }
  void setSemanticPrompt(uint8_t v) { bits::set(raw, 37, 2, v); }
  bool kittyVirtualPlaceholder() const { return flag(placeholder_bit); }
  void setKittyVirtualPlaceholder(bool v) { setFlag(placeholder_bit, v); }
  bool dirty() const { return flag(dirty_bit); }
  void setDirty(bool v) { setFlag(dirty_bit, v); }
  bool blank() const { return flag(blank_bit); }
  void setBlank(bool v) { setFlag(blank_bit, v); }
  bool managedMemory() const { return raw & managed_bits; }
};
static_assert(sizeof(Row) == 8);

// The value of the grapheme map: the number of extra code points and the offset of their array.
struct GraphemeValue {
  uint64_t len = 0;
  uint32_t offset = 0;
  uint32_t pad = 0;
};
static_assert(sizeof(GraphemeValue) == 16);

using GraphemeAlloc = BitmapAllocator<16>;
using StringAlloc = BitmapAllocator<32>;
using GraphemeMap = OffsetHashMap<GraphemeValue>;
using HyperlinkMap = OffsetHashMap<uint16_t>;

// True when some cell has text (tag 0 or 1 and a code point).
bool cellsHaveText(const Cell* cells, size_t count);

struct Page {
  struct Capacity {
    uint32_t grapheme_bytes = 0;
    uint32_t string_bytes = 0;
    uint16_t cols = 0;
    uint16_t rows = 0;
    uint16_t styles = 0;
    uint16_t hyperlink_bytes = 0;  // 48 per hyperlink
    uint16_t hyperlink_cells = 0;

    static constexpr Capacity standard() { return {8192, 2048, 215, 215, 128, 192, 64}; }
    // The capacity with `new_cols` columns and as many rows as fit the block of `c`; none when not
    // even one row fits. Without a column count, `c` itself.
    static std::optional<Capacity> adjust(const Capacity& c, std::optional<uint16_t> new_cols);
    bool operator==(const Capacity&) const = default;
  };

  struct Layout {
    struct Set {
      size_t start = 0, size = 0, buckets = 0, items = 0, items_start = 0;
      uint16_t mask = 0;
    };
    struct Alloc {
      size_t start = 0, size = 0, chunks = 0, words = 0, chunks_start = 0;
    };
    struct Map {
      size_t start = 0, size = 0, capacity = 0, metadata = 0, keys = 0, values = 0;
    };
    size_t total = 0;
    Set style_set;
    Alloc grapheme_alloc;
    Map grapheme_map;
    Alloc string_alloc;
    Set hyperlink_set;
    Map hyperlink_map;
  };
  // Offsets relative to the managed area.
  static Layout layout(const Capacity& c);
  // The block size a capacity needs (a multiple of 16 KiB).
  static size_t blockSize(const Capacity& c);
  static size_t cellsStart(uint16_t rows) { return (size_t{rows} * 8 + 127) / 128 * 128; }

  uint8_t* memory = nullptr;
  size_t memory_len = 0;
  uint16_t cols = 0;
  uint16_t rows = 0;
  Capacity capacity;
  uint32_t rows_offset = 0;
  uint32_t cells_offset = 0;
  StyleSet styles;
  GraphemeAlloc grapheme_alloc;
  GraphemeMap grapheme_map;
  StringAlloc string_alloc;
  HyperlinkSet hyperlink_set;
  HyperlinkMap hyperlink_map;
  bool dirty = false;

  // Lays a page out in a zeroed block of at least blockSize(capacity) bytes, with `rows` rows in
  // use and capacity.cols columns.
  static Page init(uint8_t* memory, size_t memory_len, const Capacity& capacity, uint16_t rows);

  Row& row(size_t y) { return reinterpret_cast<Row*>(memory + rows_offset)[y]; }
  const Row& row(size_t y) const { return reinterpret_cast<const Row*>(memory + rows_offset)[y]; }
  Cell* cells(const Row& r) { return reinterpret_cast<Cell*>(memory + r.cells()); }
  const Cell* cells(const Row& r) const { return reinterpret_cast<const Cell*>(memory + r.cells()); }
  Cell& cell(size_t x, size_t y) { return cells(row(y))[x]; }
  const Cell& cell(size_t x, size_t y) const { return cells(row(y))[x]; }
  uint32_t offsetOf(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - memory);
  }
  SetContext ctx(const Page* other = nullptr) { return {this, other}; }

  // Extra code points of a cell, or none.
  std::optional<std::span<const uint32_t>> lookupGrapheme(const Cell& c) const;
  // Stores extra code points (1..64) for a cell that has none and marks cell and row.
  [[nodiscard]] PageError setGraphemes(Row& row, Cell& c, std::span<const uint32_t> cps);

  std::optional<uint16_t> lookupHyperlink(const Cell& c) const;
  // Maps a cell to hyperlink id `id`, for which the caller already holds the cell's reference;
  // a previous id of the cell is released. HyperlinkMapOutOfMemory when the map is full.
  [[nodiscard]] PageError setHyperlink(Row& row, Cell& c, uint16_t id);
  struct InsertResult {
    uint16_t id = 0;
    PageError error = PageError::none;
  };
  // Stores a hyperlink in this page's set; the id carries one new reference.
  [[nodiscard]] InsertResult insertHyperlink(const Hyperlink& link);
  // A string copied into the string storage: its offset, or none.
  std::optional<uint32_t> allocString(const void* bytes, size_t len);

  // Releases the graphemes, hyperlinks and style references of a run of cells of one row and
  // keeps the row's hint bits right. The cells' other bits stay for the caller to overwrite.
  void clearManagedMemory(Row& row, Cell* cells, size_t count, bool whole_row);

  // Copies columns [x0, min(x1, cols, src.cols)) of row `src_y` of `src` into row `dst_y`,
  // re-creating every reference in this page. The first store without room ends the copy with its
  // error; with `reduced` given, the copy goes on instead and such cells keep only what fits
  // (U+FFFD for a grapheme, no hyperlink, the default style), counted in *reduced.
  [[nodiscard]] PageError cloneRowFrom(const Page& src, size_t dst_y, size_t src_y, size_t x0 = 0,
                                       size_t x1 = SIZE_MAX, size_t* reduced = nullptr);
  // Re-creates a source cell's hyperlink in cell `d` of this page.
  [[nodiscard]] PageError copyHyperlink(const Page& src, uint16_t src_id, Row& dr, Cell& d,
                                        bool same_page);
  // Adds one code point to a cell's cluster; a cell already holding the maximum of extra code
  // points is left as it is. OutOfMemory when the grapheme storage or map has no room.
  [[nodiscard]] PageError appendGrapheme(Row& row, Cell& cell, uint32_t cp);
  // Adds code points to a cell's cluster in order, with one map lookup, storing exactly what as
  // many appendGrapheme calls would. Returns how many were taken: fewer than all when the storage
  // or map ran out of room for the next one (nothing of that one is stored).
  [[nodiscard]] size_t appendGraphemes(Row& row, Cell& cell, std::span<const uint32_t> cps);
  // appendGraphemes in one step for the common cluster: 1 to `n` <= 4 code points (cps has four
  // readable) for a cell that has none, when they take the lowest free chunk of the allocator's
  // hint word and the cell's key a free bucket among the first eight of its probe. Stores exactly
  // what appendGraphemes would; false, with nothing changed, in any other case.
  bool storeNewCluster(Row& row, Cell& cell, const uint32_t* cps, unsigned n);
  // Drops a cell's extra code points; its tag becomes a plain code point.
  void clearGrapheme(Cell& cell);
  // Drops a cell's hyperlink and the reference it held.
  void clearHyperlink(Cell& cell);
  // The capacity that rows [first, end) need with nothing to spare.
  Capacity exactRowCapacity(size_t first, size_t end) const;
  // Moves cells between rows of this page, carrying their table entries along.
  void moveCells(size_t src_y, size_t src_x, size_t dst_y, size_t dst_x, size_t count);

  // Store usage, for sizing the next page.
  size_t graphemeBytesUsed() const { return 16 * grapheme_alloc.usedChunks(memory); }
  size_t graphemeBytesMax() const { return 16 * 64 * grapheme_alloc.bitmap_count; }
  size_t stringBytesUsed() const { return 32 * string_alloc.usedChunks(memory); }
  size_t stringBytesMax() const { return 32 * 64 * string_alloc.bitmap_count; }
};

}  // namespace corvath
