/*
 * Walks the list from first to last and checks its links, totals and pins against what the walk
 * found.
 */
#pragma once
// Test helper: the invariants every page list keeps after every operation.

#include <gtest/gtest.h>

#include <set>

#include "core/terminal/page/page_list.h"

namespace corvath::testing {

inline void expectListInvariants(const PageList& list) {
  std::set<const PageList::Node*> nodes;
  uint64_t rows = 0, bytes = 0;
  const PageList::Node* prev = nullptr;
  for (const PageList::Node* n = list.first(); n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    nodes.insert(n);
    rows += n->data.rows;
    // Standard pages count at the fixed size; only nonstandard ones count by their own length.
    bytes += n->nonstandard ? n->data.memory_len : standard_page_size;
    EXPECT_LE(n->data.rows, n->data.capacity.rows);
    prev = n;
  }
  EXPECT_EQ(prev, list.last());
  EXPECT_EQ(rows, list.totalRows());
  EXPECT_GE(list.totalRows(), list.rows());
  EXPECT_EQ(bytes, list.pageSize());
  for (const Pin* p : list.trackedPins()) {
    // Must precede the reads through p->node, since ASSERT returns before a released node is
    // touched.
    ASSERT_TRUE(nodes.count(p->node)) << "a tracked pin points at a released node";
    // The minimum of 1 lets a pin rest at 0 on an empty page.
    EXPECT_LT(p->y, std::max<uint16_t>(p->node->data.rows, 1));
    EXPECT_LT(p->x, std::max<uint16_t>(p->node->data.cols, 1));
  }
  EXPECT_FALSE(list.viewportPin().garbage);
}

}  // namespace corvath::testing
