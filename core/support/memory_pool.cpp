/*
 * Recycles fixed-size items through an array of pointers. create() takes a returned item first;
 * otherwise it grows the array before making an item, so destroy() finds a slot waiting.
 */
#include "core/support/memory_pool.h"

#include <cassert>
#include <cstring>
#include <limits>

namespace corvath {

MemoryPool::~MemoryPool() {
  for (size_t i = 0; i < free_len_; ++i)
    if (free_[i] != nullptr) items_->free(free_[i], item_size_, item_align_);
  if (free_ != nullptr) list_alloc_->free(free_, free_cap_ * sizeof(void*), alignof(void*));
}

void* MemoryPool::create() {
  if (free_len_ > 0) {
    void* item = free_[--free_len_];
    if (item != nullptr) return item;
  }
  if (free_cap_ <= count_) {
    size_t n = count_ + 1;
    size_t max = std::numeric_limits<size_t>::max() / sizeof(void*);
    // Half as much again plus 16: the first call gets 17 slots, the eighteenth item 43.
    size_t want = n > max / 2 ? max : n + n / 2 + 16;
    void** grown = static_cast<void**>(list_alloc_->alloc(want * sizeof(void*), alignof(void*)));
    if (grown == nullptr) return nullptr;
    if (free_ != nullptr) {
      std::memcpy(grown, free_, free_len_ * sizeof(void*));
      list_alloc_->free(free_, free_cap_ * sizeof(void*), alignof(void*));
    }
    free_ = grown;
    free_cap_ = want;
  }
  void* item = items_->alloc(item_size_, item_align_);
  if (item == nullptr) return nullptr;
  ++count_;
  return item;
}

void MemoryPool::destroy(void* item) {
  assert(free_len_ < free_cap_);
  free_[free_len_++] = item;
}

// The item must not be on the free list, or the destructor would free it a second time.
void MemoryPool::release(void* item) {
  items_->free(item, item_size_, item_align_);
  --count_;
}

}  // namespace corvath
