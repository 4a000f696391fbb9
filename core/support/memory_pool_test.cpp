/*
 * Tests the pool over allocators that count calls and run dry on demand, then the page allocator
 * against real mappings. The counters tell which allocator was asked, and how often.
 */
#include "core/support/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/support/page_allocator.h"

namespace corvath {
namespace {

// Counts allocations and fails once a budget is spent.
class BudgetAllocator : public Allocator {
 public:
  // Only allocations let through use up the budget and count in `allocs`; freeing refunds nothing.
  explicit BudgetAllocator(int budget) : budget_(budget) {}
  void* alloc(size_t len, size_t align) override {
    if (budget_ == 0) return nullptr;
    --budget_;
    ++allocs;
    return generalAllocator().alloc(len, align);
  }
  void free(void* p, size_t len, size_t align) override {
    ++frees;
    generalAllocator().free(p, len, align);
  }
  int allocs = 0, frees = 0;

 private:
  int budget_;
};

TEST(MemoryPool, ReusesReturnedItemsLastInFirstOut) {
  BudgetAllocator items(100), list(100);
  MemoryPool pool(items, list, 64, 8);
  void* a = pool.create();
  void* b = pool.create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool.count(), 2u);
  pool.destroy(a);
  pool.destroy(b);
  int list_allocs = list.allocs;
  EXPECT_EQ(pool.create(), b);
  EXPECT_EQ(pool.create(), a);
  EXPECT_EQ(pool.count(), 2u);
  EXPECT_EQ(list.allocs, list_allocs);
  // The pool's destructor frees only what is on the free list, so both items go back before it
  // runs.
  pool.destroy(a);
  pool.destroy(b);
}

TEST(MemoryPool, GivingBackNeverAllocatesEvenWhenTheAllocatorIsExhausted) {
  BudgetAllocator items(1000), list(1000);
  MemoryPool pool(items, list, 16, 8);
  std::vector<void*> got;
  // Two hundred items take the free list through capacities 17, 43, 82, 140 and 227, so the
  // returns below would expose a list that lagged behind the item count.
  for (int i = 0; i < 200; ++i) got.push_back(pool.create());
  int list_allocs = list.allocs;
  for (void* p : got) pool.destroy(p);
  EXPECT_EQ(list.allocs, list_allocs);
  EXPECT_EQ(pool.freeCount(), 200u);
}

TEST(MemoryPool, ReportsOutOfMemoryFromEitherAllocator) {
  {
    BudgetAllocator items(0), list(10);
    MemoryPool pool(items, list, 16, 8);
    // The list's array is allocated before the item fails, and the count stays 0 because it rises
    // only once an item exists.
    EXPECT_EQ(pool.create(), nullptr);
    EXPECT_EQ(pool.count(), 0u);
  }
  {
    BudgetAllocator items(10), list(0);
    MemoryPool pool(items, list, 16, 8);
    EXPECT_EQ(pool.create(), nullptr);
    EXPECT_EQ(items.allocs, 0) << "the free list grows before an item is made";
  }
}

TEST(MemoryPool, ReleaseHandsTheItemBackToItsAllocator) {
  BudgetAllocator items(10), list(10);
  MemoryPool pool(items, list, 16, 8);
  void* a = pool.create();
  pool.release(a);
  EXPECT_EQ(pool.count(), 0u);
  EXPECT_EQ(items.frees, 1);
}

TEST(PageAllocator, MapsWholeUnitsAtTheAskedAlignment) {
  for (size_t align : {size_t{16384}, size_t{65536}, size_t{1} << 21}) {
    // One byte is rounded up to a 16384-byte unit; with 4 KiB system pages each of these
    // alignments takes the path that maps more and trims.
    void* p = PageAllocator::alloc(1, align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
    std::memset(p, 0xAB, 16384);  // the whole unit is usable
    PageAllocator::free(p, 1);
  }
}

TEST(PageAllocator, ResizeWithinTheSameUnitsSucceedsAndGrowingFails) {
  void* p = PageAllocator::alloc(3 * 16384, 16384);
  ASSERT_NE(p, nullptr);
  // 49052 bytes still round up to three units, so nothing is unmapped; one byte over 49152 needs a
  // fourth and is refused.
  EXPECT_TRUE(PageAllocator::resize(p, 3 * 16384, 3 * 16384 - 100));
  EXPECT_FALSE(PageAllocator::resize(p, 3 * 16384, 3 * 16384 + 1));
  EXPECT_TRUE(PageAllocator::resize(p, 3 * 16384, 16384));
  // The shrink left one unit mapped, so from here the old length is 16384. A refused remap leaves
  // the block in place, still the caller's to free.
  EXPECT_EQ(PageAllocator::remap(p, 16384, 2 * 16384), nullptr);
  EXPECT_EQ(PageAllocator::remap(p, 16384, 16384), p);
  static_cast<uint8_t*>(p)[16383] = 1;
  PageAllocator::free(p, 16384);
}

TEST(PageAllocator, MadviseErrorsHaveTheirNames) {
  EXPECT_STREQ(madviseErrorName(EPERM), "PermissionDenied");
  EXPECT_STREQ(madviseErrorName(EIO), "WouldExceedMaximumResidentSetSize");
  EXPECT_STREQ(madviseErrorName(ENOMEM), "OutOfMemory");
  EXPECT_STREQ(madviseErrorName(EACCES), "AccessDenied");
  EXPECT_STREQ(madviseErrorName(EINVAL), "InvalidSyscall");
  EXPECT_STREQ(madviseErrorName(EAGAIN), "SystemResources");
  EXPECT_STREQ(madviseErrorName(ENOSYS), "MadviseUnavailable");
  EXPECT_STREQ(madviseErrorName(EBADF), "Unexpected");
}

TEST(PageAllocator, ReusableAdviceKeepsTheMappingUsable) {
  auto* p = static_cast<uint8_t*>(PageAllocator::alloc(409600, 16384));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0, 409600);
  EXPECT_EQ(advisePageMemoryReusable(p, 409600), 0);
  markPageMemoryReused(p, 409600);
  // The earlier zeros may be gone after the advice, so only a byte written since is compared.
  p[409599] = 7;
  EXPECT_EQ(p[409599], 7);
  PageAllocator::free(p, 409600);
}

}  // namespace
}  // namespace corvath
