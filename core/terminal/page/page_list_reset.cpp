// Laying a page list out anew for a full reset, and fresh serials for pages whose rows moved.

#include "core/terminal/page/page_list.h"
#include "core/support/panic.h"

namespace corvath {

void PageList::reset() {
  if (spare_node_ != nullptr) {
    spare_node_->next = nullptr;
    releaseNodeChain(spare_node_);
    spare_node_ = nullptr;
  }
  if (first_ != nullptr) releaseNodeChain(first_);
  first_ = last_ = nullptr;
  auto chain = initPages(cols_, rows_);
  if (!chain) panic("initPages failed");
  first_ = chain->first;
  last_ = chain->last;
  page_size_ = chain->bytes;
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
