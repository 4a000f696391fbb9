#pragma once
// A pool of equally sized items with a free list. The page list keeps two: one of node records and
// one of standard page blocks. The free list's array is always larger than the number of items
// the pool made, so giving an item back never allocates and cannot fail.

#include <cstddef>

#include "core/support/page_allocator.h"

namespace corvath {

class MemoryPool {
 public:
  MemoryPool(Allocator& items, Allocator& list, size_t item_size, size_t item_align)
      : items_(&items), list_alloc_(&list), item_size_(item_size), item_align_(item_align) {}
  ~MemoryPool();
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // An item from the free list, or a new one from the item allocator; nullptr when out of memory.
  [[nodiscard]] void* create();
  // Gives an item back; never allocates.
  void destroy(void* item);
  // Hands an item back to the item allocator instead of keeping it (count drops by one).
  void release(void* item);

  size_t count() const { return count_; }
  size_t freeCount() const { return free_len_; }
  Allocator& itemAllocator() const { return *items_; }
  size_t itemSize() const { return item_size_; }

 private:
  Allocator* items_;
  Allocator* list_alloc_;
  size_t item_size_;
  size_t item_align_;
  void** free_ = nullptr;
  size_t free_len_ = 0;
  size_t free_cap_ = 0;
  size_t count_ = 0;
};

}  // namespace corvath
