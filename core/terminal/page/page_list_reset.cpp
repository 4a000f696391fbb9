// Laying a page list out anew for a full reset, and fresh serials for pages whose rows moved.

#include <cstring>

#include "core/terminal/page/page_list.h"
#include "core/support/panic.h"

namespace corvath {

namespace {

// Zeroes what a page may have written into its standard block, leaving the block as the pool
// hands it out. Rows known blank have all-zero cells, and cells outside the rows and columns in
// use are kept zero by every operation that shrinks a page; so only the row words, the cells of
// the other rows and the stores need clearing: a few dozen KiB at most, where the whole block is
// 400 KiB, and little more than the rows in use on a screen that is already empty.
// Row words are not cleared below `next_rows`: the next layout writes every one of them.
void scrubPage(Page& p, uint16_t next_rows) {
  const size_t stride = size_t{p.capacity.cols} * sizeof(Cell);
  for (size_t y = 0; y < p.rows; ++y) {
    Row& r = p.row(y);
    if (!r.blank()) std::memset(static_cast<void*>(p.cells(r)), 0, stride);
  }
  if (p.capacity.rows > next_rows)
    std::memset(p.memory + p.rows_offset + size_t{next_rows} * sizeof(Row), 0,
                (size_t{p.capacity.rows} - next_rows) * sizeof(Row));
  const size_t managed =
      (Page::cellsStart(p.capacity.rows) + size_t{p.capacity.rows} * stride + 15) / 16 * 16;
  std::memset(p.memory + managed, 0, Page::layout(p.capacity).total);
}

}  // namespace

void PageList::reset() {
  if (spare_node_ != nullptr) {
    spare_node_->next = nullptr;
    releaseNodeChain(spare_node_);
    spare_node_ = nullptr;
  }

  // The active area needs this many pages. Standard blocks the screen already holds are cleared
  // and laid out again in place, the most recent first (they are the ones still in the cache):
  // a program that resets the terminal in a loop then costs about what clearing the screen
  // costs, instead of unmapping and mapping page memory for every reset. History pages beyond
  // that go back to the system.
  const Page::Capacity cap = baseCapacity();
  const size_t per_page = cap.rows != 0 ? cap.rows : 1;
  const size_t needed = (size_t{rows_} + per_page - 1) / per_page;
  const bool fits_standard = Page::blockSize(cap) <= standard_page_size;
  Node* reuse = nullptr;  // chained through `next`, in the order they are laid out
  size_t reused = 0;
  for (Node* node = last_; fits_standard && node != nullptr && reused < needed;) {
    Node* prev = node->prev;
    if (!node->nonstandard && !node->compressed && node->data.memory_len == standard_page_size) {
      unlink(node);
      node->next = reuse;
      reuse = node;
      ++reused;
    }
    node = prev;
  }
  if (first_ != nullptr) releaseNodeChain(first_);
  first_ = last_ = nullptr;

  Pages chain;
  size_t remaining = rows_;
  for (Node* node = reuse; node != nullptr;) {
    Node* next = node->next;
    scrubPage(node->data, cap.rows);
    uint8_t* mem = node->data.memory;
    *node = Node();
    node->data.memory = mem;
    node->data.memory_len = standard_page_size;
    const uint16_t take = static_cast<uint16_t>(std::min(remaining, per_page));
    layoutInNode(node, cap, take);
    remaining -= take;
    node->prev = chain.last;
    if (chain.last != nullptr) chain.last->next = node;
    else chain.first = node;
    chain.last = node;
    chain.bytes += standard_page_size;
    node = next;
  }
  if (remaining > 0 || chain.first == nullptr) {
    auto rest = initPages(cols_, static_cast<uint16_t>(remaining));
    if (!rest) panic("initPages failed");
    if (chain.last != nullptr) {
      chain.last->next = rest->first;
      rest->first->prev = chain.last;
    } else {
      chain.first = rest->first;
    }
    chain.last = rest->last;
    chain.bytes += rest->bytes;
  }
  first_ = chain.first;
  last_ = chain.last;
  page_size_ = chain.bytes;
  total_rows_ = rows_;
  for (auto& r : capacity_history_) r = {};
  capacity_history_next_ = 0;
  // Every holder of a tracked pin learns through the garbage mark that its row is gone; the
  // viewport simply follows the active area again.
  for (Pin* p : tracked_) *p = Pin{first_, 0, 0, p != viewport_pin_};
  viewport_ = Viewport::active;
  viewport_pin_row_offset_.reset();
  resetCompressionScan();
  bumpGeneration();
}

void PageList::renewSerial(Node* node) { node->serial = page_serial_++; }

}  // namespace corvath
