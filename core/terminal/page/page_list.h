#pragma once
// Every row of one screen: the scrollback on top and the active area (the screen's `rows` rows)
// below it, as a doubly linked list of nodes, each holding one page.
//
// The list owns the pools its nodes, page blocks and pins come from, decides the capacity of
// every new page, keeps the history within a byte limit and a line limit by pruning whole pages
// from the top (reusing the oldest page in place once the history is full, so steady scrolling
// allocates nothing), replaces a page by a larger copy when one of its stores runs out, and keeps
// tracked pins valid through all of this.
//
// No locking inside: every operation runs on a thread that holds the owning terminal's mutex, and
// tracked pins are read only under the same mutex.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/support/memory_pool.h"
#include "core/terminal/page/page.h"
#include "core/support/page_allocator.h"

namespace corvath {


// A page reached for reading without changing its node: the node's own page, or a private
// decompressed copy that the holder frees.
struct PageView {
  Page page;
  Allocator* owner = nullptr;  // set when `page.memory` is a private copy
  PageView() = default;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;
  PageView(PageView&& o) noexcept : page(o.page), owner(o.owner) { o.owner = nullptr; }
  ~PageView() {
    if (owner != nullptr) freePageAligned(*owner, page.memory, page.memory_len);
  }
};

// One page of a list.
struct PageListNode {
  PageListNode* prev = nullptr;
  PageListNode* next = nullptr;
  Page data;
  uint64_t serial = 0;
  bool nonstandard = false;
  // While compressed the block holds nothing; `data` is unchanged and valid again once restored.
  bool compressed = false;
  uint8_t* compressed_bytes = nullptr;
  size_t compressed_len = 0;
  Allocator* compressed_allocator = nullptr;

  // The node's page, restored first when compressed. A corrupt compressed block ends the process.
  Page& restorePage();
  // A view for reading that leaves the node as it is; none when no block can be had.
  std::optional<PageView> clone(Allocator& allocator) const;
  // Drops compressed data without restoring it.
  void discardCompressed();
};

struct PinMove;

// A position in a page list: a row of a node and a column.
struct Pin {
  PageListNode* node = nullptr;
  uint16_t y = 0;
  uint16_t x = 0;
  bool garbage = false;

  bool operator==(const Pin& o) const { return node == o.node && y == o.y && x == o.x; }

  Row& rowRef() const { return node->data.row(y); }
  Cell& cellRef() const { return node->data.cell(x, y); }

  using Move = PinMove;
  Move upOverflow(uint64_t n) const;
  Move downOverflow(uint64_t n) const;
  std::optional<Pin> up(uint64_t n) const;
  std::optional<Pin> down(uint64_t n) const;
  // The cell after this one in reading order, across rows and nodes; none at the list's end.
  std::optional<Pin> rightWrap() const;
  // The cell before this one in reading order (the previous row's last column), across rows and
  // nodes; none at the list's top.
  std::optional<Pin> leftWrap() const;
  // top <= this <= bottom in list order.
  bool isBetween(const Pin& top, const Pin& bottom) const;
};

// A pin moved by some rows, or, when the list ran out, the pin at its end and the rows left over.
struct PinMove {
  Pin pin;
  bool overflow = false;
  uint64_t remaining = 0;
};

// The row below or above a pin, across nodes, skipping nodes without rows; the column is kept
// within the page. None at the end of the list.
std::optional<Pin> rowBelow(const Pin& p);
std::optional<Pin> rowAbove(const Pin& p);

struct Point {
  enum Tag : uint8_t { active = 0, viewport = 1, screen = 2, history = 3 };
  Tag tag = active;
  uint16_t x = 0;
  uint32_t y = 0;
};

// The largest active area, in cells, a resize may ask for (a 16k-by-1k grid, far past any
// display); larger requests are refused before anything is allocated.
inline constexpr uint64_t max_resize_cells = uint64_t{16384} * 1024;

class PageList {
 public:
  using Node = PageListNode;

  enum class Viewport : uint8_t { active, top, pin };
  enum class PruneKind : uint8_t { bytes, lines };
  enum class Adjustment : uint8_t { styles, grapheme_bytes, hyperlink_bytes, hyperlink_cells, string_bytes };

  struct CapacityRecord {
    uint32_t grapheme_bytes = 0;
    uint32_t string_bytes = 0;
    uint16_t styles = 0;
    uint16_t hyperlink_bytes = 0;
    uint16_t hyperlink_cells = 0;
    bool used_styles = false, used_graphemes = false, used_strings = false, used_hyperlinks = false,
         used_hyperlink_cells = false;
    bool valid = false;
  };

  struct Options {
    uint16_t cols = 80;
    uint16_t rows = 24;
    std::optional<uint64_t> max_size;   // scrollback bytes
    std::optional<uint64_t> max_lines;  // scrollback rows
    size_t preheat = 4;                 // page blocks made ahead
    Allocator* general = nullptr;       // default: generalAllocator()
    Allocator* pages = nullptr;         // default: pageAllocator()
  };

  struct GrowResult {
    Node* node = nullptr;  // the new last node, when one was added
    PageError error = PageError::none;
  };
  struct NodeResult {
    Node* node = nullptr;
    PageError error = PageError::none;
  };

  // A size change of the list (page_list_resize.cpp, page_list_reflow.cpp).
  struct ResizeOptions {
    // The screen's cursor: a tracked pin kept up to date, or only its active-area position.
    struct Cursor {
      Pin* pin = nullptr;
      uint16_t x = 0;
      uint16_t y = 0;
    };
    // The first row of a prompt the shell draws again after the resize; only reflow clears it.
    struct Prompt {
      Pin* pin = nullptr;
      bool clearToEnd = false;
    };
    std::optional<Cursor> cursor;
    std::optional<Prompt> prompt;
    std::optional<uint16_t> cols;
    std::optional<uint16_t> rows;
    bool reflow = false;
    // When the active area grows, history rows may come back into it.
    bool reclaimHistory = true;
  };

  PageList() = default;
  ~PageList() { deinit(); }
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;

  [[nodiscard]] PageError init(const Options& options);
  void deinit();

  // A new chain of pages for `rows` rows of `cols` columns from the list's pools, not linked into
  // the list (a full reset lays the screen out anew with it); none when memory runs out, with
  // everything made given back.
  struct Pages {
    Node* first = nullptr;
    Node* last = nullptr;
    uint64_t bytes = 0;
  };
  [[nodiscard]] std::optional<Pages> initPages(uint16_t cols, uint16_t rows);
  // Gives every node of a chain (linked by `next`) and its memory back.
  void releaseNodeChain(Node* first);

  // Adds a row at the bottom: into the last page when it has room, else into a new last page.
  [[nodiscard]] GrowResult grow();
  // Runs for every row grown: the check that there is nothing to prune stays inline.
  void prune(PruneKind kind, bool skip_reusable_hint) {
    if (pruneCondition(kind)) pruneNodes(kind, skip_reusable_hint);
  }
  // Replaces `node` by a copy whose capacity grew for `adjustment` (none: the same capacity with
  // rebuilt sets). The old node is destroyed on success and untouched on failure.
  [[nodiscard]] NodeResult increaseCapacity(Node* node, std::optional<Adjustment> adjustment);
  // Copies a row into `node`'s page, growing the page as the copy demands; returns the node now
  // holding the page. Cells whose data no page can hold are kept reduced and logged.
  Node* cloneRowWithCapacity(Node* node, size_t dst_y, const Page& src, size_t src_y);

  // Empties the list and lays out fresh pages for the active area (a full reset). Every tracked
  // pin moves to the first cell and, except the viewport's, is marked garbage. A failure to get
  // the pages ends the process: the terminal cannot continue without a screen.
  void reset();
  // Gives a node a new serial after its rows moved, so caches keyed by serial see the change.
  void renewSerial(Node* node);

  // Moves the rows from `pin` down to the end of its page into a new node after it. OutOfSpace
  // when the page has fewer than two rows or a row cannot be copied.
  [[nodiscard]] PageError split(const Pin& pin);

  // Tracked pins: positions that follow every structural change.
  [[nodiscard]] Pin* trackPin(const Pin& pin);
  void untrackPin(Pin* pin);
  size_t trackedPinCount() const { return tracked_.size(); }
  const std::vector<Pin*>& trackedPins() const { return tracked_; }

  // Points and corners (page_list_viewport.cpp).
  std::optional<Pin> pin(const Point& point) const;
  Pin getTopLeft(uint8_t tag) const;
  std::optional<Pin> getBottomRight(uint8_t tag) const;
  // The coordinate of a pin in an area; none when it lies above the area's top or its node is
  // not reachable going down from there.
  std::optional<Point> pointFromPin(uint8_t tag, const Pin& pin) const;

  struct ScrollTarget {
    enum Kind : uint8_t { active, top, row, delta_row, delta_prompt, pin } kind = active;
    uint64_t row_value = 0;
    int64_t delta = 0;
    const Pin* pin_value = nullptr;
  };
  void scroll(const ScrollTarget& behaviour);

  // Size changes. Errors: OutOfMemory (also for sizes past max_resize_cells).
  [[nodiscard]] PageError resize(const ResizeOptions& options);
  [[nodiscard]] PageError resizeWithoutReflow(const ResizeOptions& options);
  [[nodiscard]] PageError resizeWithReflow(uint16_t cols, const ResizeOptions& options);

  // Erases whole rows from `top_left` to `bottom_right` (default: the end of top_left's area).
  void eraseRows(const Point& top_left, const std::optional<Point>& bottom_right = std::nullopt);

  // Scrollback compression (page_list_compress.cpp).
  [[nodiscard]] int compressScrollback();
  [[nodiscard]] bool compressNode(Node* node);

  // Accessors.
  Node* first() const { return first_; }
  Node* last() const { return last_; }
  uint16_t cols() const { return cols_; }
  uint16_t rows() const { return rows_; }
  uint64_t totalRows() const { return total_rows_; }
  uint64_t pageSize() const { return page_size_; }
  uint64_t generation() const { return generation_; }
  uint64_t pageSerial() const { return page_serial_; }
  Viewport viewport() const { return viewport_; }
  const Pin& viewportPin() const { return *viewport_pin_; }
  std::optional<uint64_t> viewportPinRowOffset() const { return viewport_pin_row_offset_; }
  uint64_t effectiveMaxSize() const { return std::max(max_size_, min_max_size_); }
  uint64_t effectiveMaxLines() const { return std::max(max_lines_, min_max_lines_); }
  uint64_t minMaxSize() const { return min_max_size_; }
  uint64_t maxSize() const { return max_size_; }
  const CapacityRecord& capacityRecord(size_t i) const { return capacity_history_[i]; }
  size_t capacityHistoryNext() const { return capacity_history_next_; }
  const MemoryPool& pagePool() const { return *page_pool_; }
  const MemoryPool& nodePool() const { return *node_pool_; }
  Allocator& generalAlloc() const { return *general_; }

  // The node and row of the first row of the active area.
  std::pair<Node*, size_t> activeTop() const;

  // Gives a node and its memory back; `page_size_counter` (when given) drops by its block.
  void destroyNode(Node* node, uint64_t* page_size_counter, bool skip_reusable_hint);

  // The capacity the next page gets (growth steps G1 to G6), with the record it writes.
  Page::Capacity nextCapacity(CapacityRecord& record) const;
  // The capacity of a full-width page that fits a standard block.
  Page::Capacity baseCapacity() const;

  void bumpGeneration() { generation_ = (generation_ + 1) & ((uint64_t{1} << 48) - 1); }

 private:
  friend struct PinRestoreList;

  // A node with a laid-out page for `cap` with `rows` rows: the spare node, or pool memory, or a
  // block of its own. Adds to page_size except for the spare. Nullptr when out of memory.
  Node* makeNode(const Page::Capacity& cap, uint16_t rows);
  Node* newNodeRecord();
  void layoutInNode(Node* node, const Page::Capacity& cap, uint16_t rows);
  void appendNode(Node* node);
  void unlink(Node* node);
  void writeRecord(const CapacityRecord& record);
  // Moves every tracked pin on `from` to (to, y, x) and optionally marks it garbage.
  void movePins(Node* from, Node* to, uint16_t y, uint16_t x, bool garbage);
  bool pruneCondition(PruneKind kind) const {
    if (kind == PruneKind::bytes) return page_size_ > effectiveMaxSize();
    return total_rows_ > rows_ && total_rows_ - rows_ > effectiveMaxLines();
  }
  // Drops whole pages from the top while `kind`'s limit is exceeded.
  void pruneNodes(PruneKind kind, bool skip_reusable_hint);
  void resetCompressionScan();
  friend struct ReflowCursor;
  // Column and row changes without reflow (page_list_resize.cpp).
  [[nodiscard]] PageError resizeWithoutReflowGrowCols(uint16_t cols);
  void resizeShrinkCols(uint16_t cols);
  [[nodiscard]] PageError resizeRows(const ResizeOptions& options);
  void setMinLimitsFor(uint16_t cols, uint16_t rows);
  void followActiveIfViewportInside();
  bool pinInActive(const Pin& p) const;

  Allocator* general_ = nullptr;
  Allocator* pages_ = nullptr;
  std::optional<MemoryPool> node_pool_;
  std::optional<MemoryPool> page_pool_;

  // Pins come from chunks of the general allocator; free pins are chained through their first
  // word and reused before a new chunk is taken.
  std::vector<Pin*> pin_chunks_;
  Pin* pin_free_ = nullptr;
  Pin* allocPin();
  void freePin(Pin* p);

  Node* first_ = nullptr;
  Node* last_ = nullptr;
  uint64_t page_serial_ = 0;
  uint64_t page_size_ = 0;
  uint64_t generation_ = 0;
  Node* spare_node_ = nullptr;
  CapacityRecord capacity_history_[3];
  size_t capacity_history_next_ = 0;
  uint64_t max_size_ = UINT64_MAX;
  uint64_t min_max_size_ = 0;
  uint64_t max_lines_ = UINT64_MAX;
  uint64_t min_max_lines_ = 0;
  uint64_t total_rows_ = 0;
  std::vector<Pin*> tracked_;
  std::unordered_map<Pin*, size_t> tracked_index_;
  Pin* viewport_pin_ = nullptr;
  std::optional<uint64_t> viewport_pin_row_offset_;
  uint16_t cols_ = 0;
  uint16_t rows_ = 0;
  Viewport viewport_ = Viewport::active;

  // Compression scan state.
  uint64_t resume_serial_ = 0;
  bool resuming_ = false;
  uint64_t serial_limit_ = 0;
  uint8_t pass_state_ = 0;
};

struct PageIterator {
  enum class Direction : uint8_t { down, up };
  struct Chunk {
    PageList::Node* node;
    uint16_t start;
    uint16_t end;  // exclusive
  };
  std::optional<Pin> row;
  std::optional<uint64_t> limit_count;
  std::optional<Pin> limit_pin;
  Direction direction = Direction::down;

  std::optional<Chunk> next();
};

struct PromptIterator {
  std::optional<Pin> row;
  std::optional<Pin> limit;
  PageIterator::Direction direction = PageIterator::Direction::down;

  std::optional<Pin> next();
};

// Tracked pins to put back at saved active-area coordinates after an operation that moves rows.
struct PinRestoreList {
  struct Entry {
    Pin* pin;
    uint16_t x;
    uint32_t y;
  };
  PageList* list = nullptr;
  std::vector<Entry> entries;
  void apply();
};

}  // namespace corvath
