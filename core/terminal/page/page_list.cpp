/*
 * Builds and maintains the linked chain of pages behind a screen, from set-up through growth and
 * pruning to teardown. A new row goes through grow, which fills the last page or asks nextCapacity
 * for a size and makeNode for a node, then drops old pages over the limits. When a row copy runs
 * out of room, cloneRowWithCapacity calls increaseCapacity, which swaps the node for a larger
 * copy, so callers must continue with the node they get back. These paths share page_size_,
 * total_rows_ and the tracked pins, which have to change together with the links. init has to
 * succeed before the other operations, and deinit returns the nodes before it drops their pools.
 */
#include "core/terminal/page/page_list.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

#include "core/support/log.h"
#include "core/support/panic.h"

namespace corvath {

namespace {

// Pins per chunk. Every alloc and free of a chunk must compute its byte size from this same
// constant.
constexpr size_t kPinChunk = 64;
// Released standard blocks kept for reuse; more are handed back to the system.
constexpr size_t kMaxPooledBlocks = 4;
// A page's block must stay below this size, because positions inside a block, such as cell and
// grapheme offsets, are held in 32 bits.
constexpr uint64_t k4GiB = uint64_t{1} << 32;

// b must not be zero and a + b - 1 must not overflow. For example, 500 rows at 215 per page give
// 714 / 215 = 3 pages.
uint64_t roundUpDivide(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// ceil(v / 0.8125)
uint64_t overLoad(uint64_t v) { return roundUpDivide(v * 16, 13); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up and teardown

PageError PageList::init(const Options& o) {
  general_ = o.general != nullptr ? o.general : &generalAllocator();
  pages_ = o.pages != nullptr ? o.pages : &pageAllocator();
  node_pool_.emplace(*general_, *general_, sizeof(Node), alignof(Node));
  page_pool_.emplace(*pages_, *general_, standard_page_size, page_unit);
  cols_ = o.cols;
  rows_ = o.rows;

  // Whatever has been built so far is undone by deinit, which copes with a half-finished list:
  // links still null and chunks not yet taken are skipped.
  auto fail = [&] {
    deinit();
    return PageError::OutOfMemory;
  };
  // Taking one node record and giving it straight back makes an allocation failure show up here,
  // and leaves the record in the pool for the first page.
  void* n = node_pool_->create();
  if (n == nullptr) return fail();
  node_pool_->destroy(n);
  // The blocks are held together until the loop ends. Returning each one at once would let the
  // pool hand out the same block again, and only one would be made ahead.
  std::vector<void*> blocks;
  for (size_t i = 0; i < o.preheat; ++i) {
    void* b = page_pool_->create();
    if (b == nullptr) {
      for (void* x : blocks) page_pool_->destroy(x);
      return fail();
    }
    blocks.push_back(b);
  }
  for (void* x : blocks) page_pool_->destroy(x);
  // The first allocPin takes a whole chunk, so later pins come from the free list. Freeing p2
  // before p1 leaves p1 on top, to be handed out first.
  Pin* p1 = allocPin();
  Pin* p2 = allocPin();
  if (p1 == nullptr || p2 == nullptr) return fail();
  freePin(p2);
  freePin(p1);

  // Has to precede initPages, which consumes serials as it lays out its nodes.
  page_serial_ = 0;
  auto chain = initPages(cols_, rows_);
  if (!chain) return fail();
  first_ = chain->first;
  last_ = chain->last;
  page_size_ = chain->bytes;

  // The lower bounds for the limits: room for the active area plus one page, and one page of
  // history lines. With 215 rows per page, a 24-row screen gets (1 + 1) blocks and a 500-row
  // screen (3 + 1). The effective limits are never below these, however small the caller's values
  // are.
  auto adjusted = Page::Capacity::adjust(Page::Capacity::standard(), cols_);
  uint64_t per_page = adjusted ? adjusted->rows : 215;
  uint64_t pages = rows_ > per_page ? roundUpDivide(rows_, per_page) : 1;
  min_max_size_ = (pages + 1) * standard_page_size;
  min_max_lines_ = per_page;
  max_size_ = o.max_size.value_or(UINT64_MAX);
  max_lines_ = o.max_lines.value_or(UINT64_MAX);
  total_rows_ = rows_;
  generation_ = 0;
  spare_node_ = nullptr;
  for (auto& r : capacity_history_) r = {};
  capacity_history_next_ = 0;

  // The viewport's pin is an ordinary tracked pin, so it follows structural changes with the
  // others. It exists for the whole life of the list, and grow and pruneNodes dereference it
  // without a check.
  Pin start{first_, 0, 0, false};
  viewport_pin_ = trackPin(start);
  if (viewport_pin_ == nullptr) return fail();
  viewport_ = Viewport::active;
  viewport_pin_row_offset_.reset();
  return PageError::none;
}

// A second call, as when the destructor follows a failed init, finds null links and empty vectors
// and frees nothing. Pins are not returned one by one; their storage goes with the chunks, so
// pointers from trackPin are dead afterwards.
void PageList::deinit() {
  tracked_.clear();
  tracked_.shrink_to_fit();
  tracked_index_.clear();
  viewport_pin_ = nullptr;
  if (spare_node_ != nullptr) {
    // The spare node is not part of the main chain. Cutting its link keeps releaseNodeChain from
    // walking on into other nodes.
    spare_node_->next = nullptr;
    releaseNodeChain(spare_node_);
    spare_node_ = nullptr;
  }
  // Must come before the pools are reset, since the nodes and standard blocks are handed back
  // through them.
  if (first_ != nullptr) releaseNodeChain(first_);
  first_ = last_ = nullptr;
  page_pool_.reset();
  node_pool_.reset();
  for (Pin* chunk : pin_chunks_) general_->free(chunk, kPinChunk * sizeof(Pin), alignof(Pin));
  pin_chunks_.clear();
  pin_free_ = nullptr;
  total_rows_ = 0;
  page_size_ = 0;
}

std::optional<PageList::Pages> PageList::initPages(uint16_t cols, uint16_t rows) {
  // baseCapacity reads cols_, so the requested width is put there for that one call and the list's
  // own width restored at once.
  const uint16_t saved_cols = cols_;
  cols_ = cols;
  Page::Capacity cap = baseCapacity();
  cols_ = saved_cols;
  // makeNode counts into page_size_; the caller decides what the chain's bytes are added to.
  const uint64_t saved_size = page_size_;
  Pages out;
  // The loop body runs at least once, so even zero rows yield one page. At 215 rows per page, 500
  // rows become nodes of 215, 215 and 70.
  size_t remaining = rows;
  do {
    uint16_t take = static_cast<uint16_t>(std::min<size_t>(remaining, cap.rows));
    Node* node = makeNode(cap, take);
    if (node == nullptr) {
      // releaseNodeChain does not adjust page_size_, so the saved value is put back by hand to
      // drop what makeNode had counted.
      if (out.first != nullptr) releaseNodeChain(out.first);
      page_size_ = saved_size;
      return std::nullopt;
    }
    node->prev = out.last;
    if (out.last != nullptr) out.last->next = node;
    else out.first = node;
    out.last = node;
    remaining -= take;
  } while (remaining > 0);
  out.bytes = page_size_ - saved_size;
  page_size_ = saved_size;
  return out;
}

void PageList::releaseNodeChain(Node* node) {
  while (node != nullptr) {
    // Read before the node goes back to the pool, after which its fields may no longer be touched.
    // Neither page_size_ nor total_rows_ changes here; a caller that keeps the list has to correct
    // them.
    Node* next = node->next;
    node->discardCompressed();
    if (node->nonstandard)
      pages_->free(node->data.memory, node->data.memory_len, page_unit);
    else
      page_pool_->release(node->data.memory);
    node_pool_->destroy(node);
    node = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Nodes and pages

PageList::Node* PageList::newNodeRecord() {
  void* mem = node_pool_->create();
  if (mem == nullptr) return nullptr;
  return new (mem) Node();
}

// The caller must have set data.memory and data.memory_len, which are passed in and then
// overwritten by the result. Each layout takes a new serial, so a node reused in place is told
// apart from the page it held before.
void PageList::layoutInNode(Node* node, const Page::Capacity& cap, uint16_t rows) {
  node->data = Page::init(node->data.memory, node->data.memory_len, cap, rows);
  node->serial = page_serial_++;
  node->nonstandard = node->data.memory_len > standard_page_size;
}

PageList::Node* PageList::makeNode(const Page::Capacity& cap, uint16_t rows) {
  size_t size = Page::blockSize(cap);
  // The spare serves only when it has a standard block that is not compressed and the page fits
  // it. Its block pointer is saved before the node is reset, and page_size_ is left alone, unlike
  // on the paths below.
  if (spare_node_ != nullptr && !spare_node_->nonstandard && !spare_node_->compressed &&
      size <= standard_page_size) {
    Node* node = spare_node_;
    spare_node_ = nullptr;
    uint8_t* mem = node->data.memory;
    std::memset(mem, 0, standard_page_size);
    *node = Node();
    node->data.memory = mem;
    node->data.memory_len = standard_page_size;
    layoutInNode(node, cap, rows);
    return node;
  }
  Node* node = newNodeRecord();
  if (node == nullptr) return nullptr;
  uint8_t* mem = nullptr;
  size_t len = 0;
  if (size <= standard_page_size) {
    mem = static_cast<uint8_t*>(page_pool_->create());
    len = standard_page_size;
    // Counterpart of the advisePageMemoryReusable call that destroyNode may have made when it put
    // the block into the pool.
    if (mem != nullptr) markPageMemoryReused(mem, standard_page_size);
  } else {
    mem = static_cast<uint8_t*>(pages_->alloc(size, page_unit));
    len = size;
  }
  if (mem == nullptr) {
    node_pool_->destroy(node);
    return nullptr;
  }
  // Counts the block's full length, not the bytes the page needs, so a small page still adds
  // standard_page_size. destroyNode subtracts by the same rule, which keeps the total balanced.
  page_size_ += len;
  node->data.memory = mem;
  node->data.memory_len = len;
  layoutInNode(node, cap, rows);
  return node;
}

void PageList::appendNode(Node* node) {
  node->prev = last_;
  node->next = nullptr;
  if (last_ != nullptr) last_->next = node;
  else first_ = node;
  last_ = node;
}

// Only links change: the caller adjusts total_rows_ and, if the block goes away, page_size_. Both
// links of the node are cleared, so anything that needs its neighbours must read them first.
void PageList::unlink(Node* node) {
  if (node->prev != nullptr) node->prev->next = node->next;
  else first_ = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else last_ = node->prev;
  node->prev = node->next = nullptr;
}

void PageList::destroyNode(Node* node, uint64_t* counter, bool skip_reusable_hint) {
  node->discardCompressed();
  if (counter != nullptr) *counter -= node->nonstandard ? node->data.memory_len : standard_page_size;
  uint8_t* mem = node->data.memory;
  if (node->nonstandard) {
    if (node->data.memory_len != 0) pages_->free(mem, node->data.memory_len, page_unit);
  } else if (page_pool_->freeCount() >= kMaxPooledBlocks) {
    page_pool_->release(mem);
  } else {
    // makeNode does not clear a block it takes from the pool, so a used one is zeroed on its way
    // in. This must precede the advice, since writing afterwards would touch the memory again.
    std::memset(mem, 0, node->data.memory_len);
    if (!skip_reusable_hint) (void)advisePageMemoryReusable(mem, standard_page_size);
    page_pool_->destroy(mem);
  }
  node_pool_->destroy(node);
}

// When adjust has no answer for this width, the standard capacity is used with the width replaced
// and 215 rows. Such a page may exceed a standard block, and makeNode then gives it one of its
// own.
Page::Capacity PageList::baseCapacity() const {
  if (auto c = Page::Capacity::adjust(Page::Capacity::standard(), cols_)) return *c;
  Page::Capacity c = Page::Capacity::standard();
  c.cols = cols_;
  c.rows = 215;
  return c;
}

// Counts rows_ back from the end. With 24 rows wanted, a last page of 10 leaves 14, and a page of
// 215 before it gives row 201. If the list holds fewer rows than the screen, the result is the
// first row of the first node.
std::pair<PageList::Node*, size_t> PageList::activeTop() const {
  size_t remaining = rows_;
  Node* node = last_;
  while (node != nullptr) {
    if (remaining <= node->data.rows) return {node, node->data.rows - remaining};
    remaining -= node->data.rows;
    if (node->prev == nullptr) return {node, 0};
    node = node->prev;
  }
  return {first_, 0};
}

// ---------------------------------------------------------------------------------------------
// Growth

Page::Capacity PageList::nextCapacity(CapacityRecord& rec) const {
  const Page::Capacity base = baseCapacity();
  const uint64_t R = base.rows;
  Page::Capacity d = base;
  rec = {};
  rec.valid = true;
  const Node* lnode = last_;
  // A compressed block holds nothing, so its stores cannot be measured. The base capacity stands,
  // and marking every store as used keeps the historic maxima in force below.
  if (lnode->compressed) {
    rec.used_styles = rec.used_graphemes = rec.used_strings = rec.used_hyperlinks =
        rec.used_hyperlink_cells = true;
  } else {
    const Page& L = lnode->data;
    const uint64_t ro = L.rows;
    struct Use {
      uint64_t u, m;
    };
    const Use uses[5] = {
        {L.styles.live, L.styles.capacity},
        {L.graphemeBytesUsed(), L.graphemeBytesMax()},
        {L.stringBytesUsed(), L.stringBytesMax()},
        {L.hyperlink_set.live, L.hyperlink_set.capacity},
        {L.hyperlink_map.count(L.memory), L.hyperlink_map.limit80()},
    };
    uint64_t e[5];
    // Projects the last page's use to a page of R rows, capped at what its store can hold: 100
    // styles in 100 rows become 215 for R = 215. A page without rows is taken as it is.
    for (int i = 0; i < 5; ++i) e[i] = ro > 0 ? std::min(uses[i].u * R / ro, uses[i].m) : uses[i].u;
    rec.used_styles = uses[0].u != 0;
    rec.used_graphemes = uses[1].u != 0;
    rec.used_strings = uses[2].u != 0;
    rec.used_hyperlinks = uses[3].u != 0;
    rec.used_hyperlink_cells = uses[4].u != 0;

    // A store is sparse when its projected use is under a third of its limit. It is then sized
    // anew at one and a half times that use; otherwise the last page's capacity carries over.
    auto sparse = [&](int i) { return 3 * e[i] < uses[i].m; };
    uint64_t v;
    // styles
    if (sparse(0)) {
      // With a projection of 300, t is 450 and overLoad(451) gives 556 slots, enough for 451 live
      // entries at the set's load limit of 0.8125.
      uint64_t t = e[0] + e[0] / 2;
      v = t == 0 ? 0 : overLoad(t + 1);
    } else {
      v = L.capacity.styles;
    }
    d.styles = static_cast<uint16_t>(std::min<uint64_t>(std::max<uint64_t>(v, base.styles), 65535));
    // grapheme and string bytes
    v = sparse(1) ? e[1] + e[1] / 2 : L.capacity.grapheme_bytes;
    d.grapheme_bytes = static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(v, base.grapheme_bytes), UINT32_MAX));
    v = sparse(2) ? e[2] + e[2] / 2 : L.capacity.string_bytes;
    d.string_bytes = static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(v, base.string_bytes), UINT32_MAX));
    // hyperlink bytes
    if (sparse(3)) {
      // Links are counted in slots but their capacity in bytes, at 48 per slot. A projection of 40
      // gives 60, then overLoad(61) = 76 slots, or 3648 bytes.
      v = e[3] == 0 ? 0 : overLoad(std::max<uint64_t>(e[3] + e[3] / 2, 32) + 1) * 48;
    } else {
      v = L.capacity.hyperlink_bytes;
    }
    d.hyperlink_bytes =
        static_cast<uint16_t>(std::min<uint64_t>(std::max<uint64_t>(v, base.hyperlink_bytes), 65535));
    v = sparse(4) ? e[4] + e[4] / 2 : L.capacity.hyperlink_cells;
    d.hyperlink_cells =
        static_cast<uint16_t>(std::min<uint64_t>(std::max<uint64_t>(v, base.hyperlink_cells), 65535));
  }
  // The record keeps this page's own demand, before history is mixed in. Storing the final
  // capacity instead would copy an old maximum from record to record, and it would never leave the
  // ring.
  rec.grapheme_bytes = d.grapheme_bytes;
  rec.string_bytes = d.string_bytes;
  rec.styles = d.styles;
  rec.hyperlink_bytes = d.hyperlink_bytes;
  rec.hyperlink_cells = d.hyperlink_cells;

  // History: a store used by this page or the one before keeps the historic maximum; one unused
  // by both decays to the last record.
  Page::Capacity f = d;
  bool any_valid = false;
  CapacityRecord h;
  for (const auto& r : capacity_history_) {
    if (!r.valid) continue;
    any_valid = true;
    h.grapheme_bytes = std::max(h.grapheme_bytes, r.grapheme_bytes);
    h.string_bytes = std::max(h.string_bytes, r.string_bytes);
    h.styles = std::max(h.styles, r.styles);
    h.hyperlink_bytes = std::max(h.hyperlink_bytes, r.hyperlink_bytes);
    h.hyperlink_cells = std::max(h.hyperlink_cells, r.hyperlink_cells);
  }
  if (any_valid) {
    // The slot before the next one to write is the latest record; with next at 0 that is slot 2.
    // If the ring holds 500, 100 and, last, 50 styles, a store in use gets at least 500 and one
    // idle in both pages at least 50.
    const CapacityRecord& q = capacity_history_[(capacity_history_next_ + 2) % 3];
    f.styles = std::max(d.styles, (rec.used_styles || q.used_styles) ? h.styles : q.styles);
    f.grapheme_bytes = std::max(
        d.grapheme_bytes, (rec.used_graphemes || q.used_graphemes) ? h.grapheme_bytes : q.grapheme_bytes);
    f.string_bytes = std::max(
        d.string_bytes, (rec.used_strings || q.used_strings) ? h.string_bytes : q.string_bytes);
    f.hyperlink_bytes = std::max(d.hyperlink_bytes, (rec.used_hyperlinks || q.used_hyperlinks)
                                                        ? h.hyperlink_bytes
                                                        : q.hyperlink_bytes);
    f.hyperlink_cells = std::max(d.hyperlink_cells, (rec.used_hyperlink_cells || q.used_hyperlink_cells)
                                                        ? h.hyperlink_cells
                                                        : q.hyperlink_cells);
  }

  uint64_t size = Page::blockSize(f);
  if (size > standard_page_size) {
    // Fit a standard block by lowering the rows, when that keeps 90 % of the rows per byte.
    int64_t avail = static_cast<int64_t>(standard_page_size) - static_cast<int64_t>(Page::layout(f).total);
    uint64_t row_cost = uint64_t{cols_} * 8 + 8;
    if (avail > 0 && static_cast<uint64_t>(avail) >= row_cost) {
      uint64_t r = std::min<uint64_t>(static_cast<uint64_t>(avail) / row_cost, 65535);
      Page::Capacity t = f;
      // The quotient is just a starting estimate; blockSize decides, and the count steps down
      // until the page really fits.
      for (; r > 0; --r) {
        t.rows = static_cast<uint16_t>(r);
        if (Page::blockSize(t) <= standard_page_size) break;
      }
      // Compares r / standard_page_size with 0.9 * R / size, multiplied out to stay in integers.
      // For a page of two standard blocks and R = 215, r must be at least 97.
      if (r > 0 && r * size * 10 >= R * standard_page_size * 9) {
        f.rows = static_cast<uint16_t>(r);
        return f;
      }
    }
    if (size >= k4GiB) return base;
  }
  return f;
}

// A ring of three: the fourth record replaces the first. grow calls this only once the page
// exists, so a failed allocation leaves the history as it was.
void PageList::writeRecord(const CapacityRecord& record) {
  capacity_history_[capacity_history_next_] = record;
  capacity_history_next_ = (capacity_history_next_ + 1) % 3;
}

// The flag is only ever set here, not cleared. Callers that move the viewport's pin this way reset
// its flag themselves.
void PageList::movePins(Node* from, Node* to, uint16_t y, uint16_t x, bool garbage) {
  for (Pin* p : tracked_) {
    if (p->node != from) continue;
    p->node = to;
    p->y = y;
    p->x = x;
    if (garbage) p->garbage = true;
  }
}

PageList::GrowResult PageList::grow() {
  bumpGeneration();
  Page& lp = last_->data;
  // No page is added, so the byte total stays the same and only the line limit needs checking.
  if (lp.rows < lp.capacity.rows) {
    ++lp.rows;
    ++total_rows_;
    prune(PruneKind::lines, true);
    return {};
  }

  CapacityRecord record;
  Page::Capacity f = nextCapacity(record);
  uint64_t fsize = Page::blockSize(f);

  if (first_ != last_ && page_size_ + std::max<uint64_t>(fsize, standard_page_size) > effectiveMaxSize()) {
    Node* old = first_;
    unlink(old);
    total_rows_ -= old->data.rows;
    // The 1 stands for the row about to be added. With 24 screen rows and 230 in total, losing a
    // page of 215 would leave 15 + 1, so the page goes back.
    if (total_rows_ + 1 < rows_) {
      // Too little history to give up a page: put it back.
      old->next = first_;
      first_->prev = old;
      first_ = old;
      total_rows_ += old->data.rows;
    } else {
      // The cached offset counts rows from the top of the list, so it shrinks by the rows dropped.
      // If it pointed into the dropped page, the viewport shows the new top instead.
      if (viewport_ == Viewport::pin && viewport_pin_row_offset_) {
        if (*viewport_pin_row_offset_ >= old->data.rows)
          *viewport_pin_row_offset_ -= old->data.rows;
        else
          viewport_ = Viewport::top;
      }
      movePins(old, first_, 0, 0, true);
      viewport_pin_->garbage = false;
      // Steady state: the oldest page becomes the newest, without any allocation. A larger page
      // of exactly the size needed is reused the same way: clearing it costs far less than
      // unmapping it and faulting a new mapping in.
      const bool same_standard = !old->nonstandard && fsize <= standard_page_size;
      const bool same_large = old->nonstandard && old->data.memory_len == fsize;
      if (same_standard || same_large) {
        // The block stays with the list at the same length, so page_size_ needs no change. Pointer
        // and length are saved because resetting the node wipes them, and the clearing removes the
        // old rows before the new layout.
        old->discardCompressed();
        uint8_t* mem = old->data.memory;
        const size_t len = old->data.memory_len;
        std::memset(mem, 0, len);
        *old = Node();
        old->data.memory = mem;
        old->data.memory_len = len;
        layoutInNode(old, f, 1);
        appendNode(old);
        ++total_rows_;
        writeRecord(record);
        prune(PruneKind::bytes, false);
        prune(PruneKind::lines, false);
        return {old, PageError::none};
      }
      destroyNode(old, &page_size_, false);
    }
  }

  Node* node = makeNode(f, 1);
  if (node == nullptr) return {nullptr, PageError::OutOfMemory};
  // History grows through this page row by row until it is full: fault its memory in at once.
  prefaultPageMemory(node->data.memory, node->data.memory_len);
  appendNode(node);
  writeRecord(record);
  ++total_rows_;
  prune(PruneKind::bytes, false);
  prune(PruneKind::lines, true);
  return {node, PageError::none};
}

void PageList::pruneNodes(PruneKind kind, bool skip_reusable_hint) {
  uint64_t pruned = 0;
  while (pruneCondition(kind)) {
    Node* active_node = activeTop().first;
    // The page holding the top of the active area is never dropped, even if the limit stays
    // exceeded.
    if (first_ == active_node) break;
    if (pruned == 0) bumpGeneration();
    Node* old = first_;
    // Must run before unlink, which clears old->next. The next node exists, because the active
    // area starts in a later page than this one.
    movePins(old, old->next, 0, 0, true);
    unlink(old);
    uint16_t rows = old->data.rows;
    destroyNode(old, &page_size_, skip_reusable_hint);
    total_rows_ -= rows;
    pruned += rows;
  }
  if (pruned == 0) return;
  viewport_pin_->garbage = false;
  switch (viewport_) {
    case Viewport::active:
      break;
    case Viewport::top: {
      // If the active area now starts at the very first row, no history is left and the top is the
      // same place as the active area.
      auto [n, y] = activeTop();
      if (n == first_ && y == 0) viewport_ = Viewport::active;
      break;
    }
    case Viewport::pin: {
      auto [n, y] = activeTop();
      bool in_active = false;
      // The pin lies in the active area if it is at or below the top row in that node, or in any
      // later node. The viewport then follows the active area again.
      if (viewport_pin_->node == n) {
        in_active = viewport_pin_->y >= y;
      } else {
        for (Node* m = n->next; m != nullptr; m = m->next)
          if (m == viewport_pin_->node) in_active = true;
      }
      if (in_active) {
        viewport_ = Viewport::active;
      } else if (viewport_pin_row_offset_) {
        // pruned is the sum over every page dropped in this call. After 430 rows, an offset of 500
        // becomes 70, while one of 300 has lost its row and falls back to the top.
        if (*viewport_pin_row_offset_ < pruned)
          viewport_ = Viewport::top;
        else
          *viewport_pin_row_offset_ -= pruned;
      }
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Capacity increases

PageList::NodeResult PageList::increaseCapacity(Node* node, std::optional<Adjustment> adjustment) {
  Page& p = node->restorePage();
  Page::Capacity c = p.capacity;
  if (adjustment) {
    const uint64_t rc = c.rows;
    const uint64_t rs = p.rows;
    // For the chosen store: its present capacity, its maximum, the size to start from when it is
    // zero, the entries or bytes in use, a floor for the growth cap, and the use expressed in the
    // capacity's own unit. The last differs from the use only for hyperlink bytes, where entries
    // become slots of 48 bytes.
    uint64_t old = 0, max = 65535, def = 0, use = 0, floor = 0, est = 0;
    switch (*adjustment) {
      case Adjustment::styles:
        old = c.styles, def = 16, use = p.styles.live, floor = 128;
        est = use;
        break;
      case Adjustment::grapheme_bytes:
        old = c.grapheme_bytes, max = UINT32_MAX, def = 1024, floor = 8192;
        use = p.graphemeBytesUsed();
        est = use;
        break;
      case Adjustment::string_bytes:
        old = c.string_bytes, max = UINT32_MAX, def = 2048, floor = 64 * rc;
        use = p.stringBytesUsed();
        est = use;
        break;
      case Adjustment::hyperlink_bytes:
        old = c.hyperlink_bytes, def = 192, use = p.hyperlink_set.live;
        floor = overLoad(rc + 1) * 48;
        est = overLoad(use + 1) * 48;
        break;
      case Adjustment::hyperlink_cells:
        old = c.hyperlink_cells, def = 64, use = p.hyperlink_map.count(p.memory), floor = rc;
        est = use;
        break;
    }
    if (old >= max) return {nullptr, PageError::OutOfSpace};
    // Doubling that saturates: with a maximum of 65535, 32767 becomes 65534 and 32768 or more
    // becomes 65535.
    uint64_t doubled = old == 0 ? def : (old >= (max + 1) / 2 ? max : old * 2);
    auto with = [&](uint64_t v) {
      Page::Capacity t = c;
      switch (*adjustment) {
        case Adjustment::styles: t.styles = static_cast<uint16_t>(v); break;
        case Adjustment::grapheme_bytes: t.grapheme_bytes = static_cast<uint32_t>(v); break;
        case Adjustment::string_bytes: t.string_bytes = static_cast<uint32_t>(v); break;
        case Adjustment::hyperlink_bytes: t.hyperlink_bytes = static_cast<uint16_t>(v); break;
        case Adjustment::hyperlink_cells: t.hyperlink_cells = static_cast<uint16_t>(v); break;
      }
      return t;
    };
    if (Page::blockSize(with(doubled)) >= k4GiB) return {nullptr, PageError::OutOfSpace};
    uint64_t chosen = doubled;
    // Projects use to a full page plus a quarter, sparing repeated doublings that each copy the
    // page. With 100 styles in 10 of 215 rows, e is 2150 + 537 = 2687; from a capacity of 128 that
    // beats 256 and stays under the cap of 32 * 128 = 4096. The cap limits what a few dense rows
    // can ask for.
    if (use != 0 && rs != 0) {
      uint64_t e = est * rc / rs;
      e += e / 4;
      e = std::min(e, 32 * std::max(old, floor));
      e = std::min(e, max);
      if (e > doubled && Page::blockSize(with(e)) < k4GiB) chosen = e;
    }
    c = with(chosen);
  }

  Node* fresh = makeNode(c, p.rows);
  if (fresh == nullptr) return {nullptr, PageError::OutOfMemory};
  Page& np = fresh->data;
  np.rows = p.rows;
  np.cols = p.cols;
  // The new page has at least the old capacity in every store, so a failed copy is treated as a
  // broken invariant and ends the process.
  for (size_t y = 0; y < p.rows; ++y) {
    PageError e = np.cloneRowFrom(p, y, y);
    if (e != PageError::none) {
      log::err("page_list", "increaseCapacity clone failed err=", log::Err{errorName(e)});
      panic("unexpected clone failure");
    }
  }
  np.dirty = p.dirty;
  // Row and column stay valid because rows were copied to the same positions; only the node
  // changes. This has to happen before the old node is destroyed.
  for (Pin* pin : tracked_)
    if (pin->node == node) pin->node = fresh;

  // Link the copy in the old node's place.
  fresh->prev = node->prev;
  fresh->next = node->next;
  if (node->prev != nullptr) node->prev->next = fresh;
  else first_ = fresh;
  if (node->next != nullptr) node->next->prev = fresh;
  else last_ = fresh;
  node->prev = node->next = nullptr;
  // Until here page_size_ counted both blocks. No pruning runs in this method, so the larger page
  // may exceed the byte limit until a later grow checks it.
  destroyNode(node, &page_size_, false);
  bumpGeneration();
  return {fresh, PageError::none};
}

PageList::Node* PageList::cloneRowWithCapacity(Node* node, size_t dst_y, const Page& src_in,
                                               size_t src_y) {
  const Page* src = &src_in;
  // Every failed copy grows one store; a store that keeps failing ends at its maximum, so this
  // bound is never the one that stops the loop in practice.
  for (int attempt = 0; attempt < 256; ++attempt) {
    Page& p = node->restorePage();
    PageError e = p.cloneRowFrom(*src, dst_y, src_y);
    if (e == PageError::none) return node;
    // Left empty for an error that names no store; increaseCapacity then rebuilds the page at the
    // same capacity.
    std::optional<Adjustment> adj;
    switch (e) {
      case PageError::StyleSetOutOfMemory: adj = Adjustment::styles; break;
      case PageError::GraphemeMapOutOfMemory:
      case PageError::GraphemeAllocOutOfMemory: adj = Adjustment::grapheme_bytes; break;
      case PageError::StringAllocOutOfMemory: adj = Adjustment::string_bytes; break;
      case PageError::HyperlinkSetOutOfMemory: adj = Adjustment::hyperlink_bytes; break;
      case PageError::HyperlinkMapOutOfMemory: adj = Adjustment::hyperlink_cells; break;
      default: break;
    }
    // The source row may lie in the page being replaced. This must be determined before
    // increaseCapacity destroys that page, so that src can be pointed at the copy afterwards.
    const bool src_is_node = src->memory == p.memory;
    NodeResult r = increaseCapacity(node, adj);
    if (r.error == PageError::OutOfMemory) panic("increaseCapacity system allocator OOM");
    if (r.error != PageError::none) break;
    node = r.node;
    if (src_is_node) src = &node->data;
  }
  // No page can hold this row's data (program output can ask for more distinct styles or links
  // than any page holds): keep the cells with what fits rather than end the process.
  Page& p = node->restorePage();
  size_t reduced = 0;
  (void)p.cloneRowFrom(*src, dst_y, src_y, 0, SIZE_MAX, &reduced);
  log::warn("page_list", "increaseCapacity OutOfSpace, row copied with reduced cells count=",
            static_cast<unsigned long long>(reduced));
  return node;
}

// ---------------------------------------------------------------------------------------------
// Tracked pins

Pin* PageList::allocPin() {
  if (pin_free_ == nullptr) {
    auto* chunk = static_cast<Pin*>(general_->alloc(kPinChunk * sizeof(Pin), alignof(Pin)));
    if (chunk == nullptr) return nullptr;
    try {
      pin_chunks_.push_back(chunk);
    } catch (const std::bad_alloc&) {
      general_->free(chunk, kPinChunk * sizeof(Pin), alignof(Pin));
      return nullptr;
    }
    // Freeing from the last slot to the first leaves chunk[0] on top, so pins are handed out in
    // address order.
    for (size_t i = kPinChunk; i-- > 0;) freePin(&chunk[i]);
  }
  Pin* p = pin_free_;
  // A free slot holds the link to the next one in its first bytes. It has to be read before the
  // new Pin is constructed over it, and memcpy does so without treating the slot as a live object.
  std::memcpy(&pin_free_, static_cast<void*>(p), sizeof(Pin*));
  return new (p) Pin();
}

void PageList::freePin(Pin* p) {
  std::memcpy(static_cast<void*>(p), &pin_free_, sizeof(Pin*));
  pin_free_ = p;
}

Pin* PageList::trackPin(const Pin& pin) {
  Pin* p = allocPin();
  if (p == nullptr) return nullptr;
  *p = pin;
  // Either insertion can throw. Erasing by key works in both cases, as it does nothing if the
  // index entry was never made, so the vector and the index stay in step.
  try {
    tracked_index_.emplace(p, tracked_.size());
    tracked_.push_back(p);
  } catch (const std::bad_alloc&) {
    tracked_index_.erase(p);
    freePin(p);
    return nullptr;
  }
  return p;
}

// A pointer that is not tracked, null included, is ignored. The last pin fills the gap, so removal
// takes constant time but order is not kept: removing a from a, b, c leaves c, b with c now at
// index 0.
void PageList::untrackPin(Pin* pin) {
  auto it = tracked_index_.find(pin);
  if (it == tracked_index_.end()) return;
  size_t i = it->second;
  tracked_index_.erase(it);
  Pin* moved = tracked_.back();
  tracked_.pop_back();
  if (moved != pin) {
    tracked_[i] = moved;
    tracked_index_[moved] = i;
  }
  freePin(pin);
}

}  // namespace corvath
