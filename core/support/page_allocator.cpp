#include "core/support/page_allocator.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <limits>


namespace corvath {

namespace {

std::atomic<uintptr_t> g_next_address_hint{0};

size_t alignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

size_t systemPageSize() {
  static const size_t size = [] {
    long v = sysconf(_SC_PAGESIZE);
    return v > 0 ? static_cast<size_t>(v) : size_t{4096};
  }();
  return size;
}

class GeneralAllocator final : public Allocator {
 public:
  void* alloc(size_t len, size_t align) override {
    if (align <= alignof(std::max_align_t)) return std::malloc(len == 0 ? 1 : len);
    return std::aligned_alloc(align, alignUp(len == 0 ? 1 : len, align));
  }
  void free(void* p, size_t, size_t) override { std::free(p); }
};

class PageAllocatorAdapter final : public Allocator {
 public:
  void* alloc(size_t len, size_t align) override { return PageAllocator::alloc(len, align); }
  void free(void* p, size_t len, size_t) override { PageAllocator::free(p, len); }
};

// Names the region for /proc/PID/maps where the kernel allows it; failure is of no consequence.
void nameRegion(void* address, size_t length) {
#ifdef PR_SET_VMA
  static const char kName[] = "corvath-page";
  (void)prctl(PR_SET_VMA, PR_SET_VMA_ANON_NAME, reinterpret_cast<unsigned long>(address), length,
              reinterpret_cast<unsigned long>(kName));
#else
  (void)address;
  (void)length;
#endif
}

}  // namespace

Allocator& generalAllocator() {
  static GeneralAllocator a;
  return a;
}

Allocator& pageAllocator() {
  static PageAllocatorAdapter a;
  return a;
}

namespace PageAllocator {

void* alloc(size_t length, size_t alignment) {
  if (length > std::numeric_limits<size_t>::max() - (page_unit + 2)) return nullptr;
  size_t aligned = alignUp(length == 0 ? 1 : length, page_unit);
  // The system hands out mappings aligned to its own page size (4 KiB here), so any larger
  // alignment is had by mapping more and trimming both ends.
  const size_t sys_page = systemPageSize();
  size_t map_len = aligned;
  if (alignment > sys_page) {
    if (aligned > std::numeric_limits<size_t>::max() - (alignment - sys_page)) return nullptr;
    map_len = aligned + (alignment - sys_page);
  }
  uintptr_t hint = g_next_address_hint.load(std::memory_order_relaxed);
  void* p = mmap(reinterpret_cast<void*>(hint), map_len, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t end = start + map_len;
  if (alignment > sys_page) {
    uintptr_t aligned_start = (start + alignment - 1) / alignment * alignment;
    if (aligned_start < start) {
      munmap(p, map_len);
      return nullptr;
    }
    if (aligned_start > start) munmap(p, aligned_start - start);
    start = aligned_start;
  }
  if (end > start + aligned) munmap(reinterpret_cast<void*>(start + aligned), end - (start + aligned));
  g_next_address_hint.compare_exchange_strong(hint, start + aligned, std::memory_order_relaxed);
  nameRegion(reinterpret_cast<void*>(start), aligned);
  return reinterpret_cast<void*>(start);
}

bool resize(void* address, size_t old_length, size_t new_length) {
  size_t old_aligned = alignUp(old_length, page_unit);
  size_t new_aligned = alignUp(new_length, page_unit);
  if (new_aligned == old_aligned) return true;
  if (new_aligned > old_aligned) return false;
  munmap(static_cast<uint8_t*>(address) + new_aligned, old_aligned - new_aligned);
  return true;
}

void* remap(void* address, size_t old_length, size_t new_length) {
  return resize(address, old_length, new_length) ? address : nullptr;
}

void free(void* address, size_t length) {
  if (address == nullptr) return;
  munmap(address, alignUp(length, page_unit));
}

}  // namespace PageAllocator

void freePageAligned(Allocator& allocator, void* address, size_t length) {
  if (length == 0) return;
  allocator.free(address, length, page_unit);
}

const char* madviseErrorName(int err) {
  switch (err) {
    case EPERM: return "PermissionDenied";
    case EIO: return "WouldExceedMaximumResidentSetSize";
    case ENOMEM: return "OutOfMemory";
    case EACCES: return "AccessDenied";
    case EINVAL: return "InvalidSyscall";
    case EAGAIN: return "SystemResources";
    case ENOSYS: return "MadviseUnavailable";
    default: return "Unexpected";
  }
}

void markPageMemoryReused(void* address, size_t length) {
  // Linux needs no hint before memory given up with MADV_FREE is written again: the first write
  // keeps the page. The call stays so that every reuse point is visible in one place.
  (void)address;
  (void)length;
}

void prefaultPageMemory(void* address, size_t length) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  // Kernels before 5.14 refuse the advice; the pages then fault in one at a time as before.
  (void)madvise(address, length, MADV_POPULATE_WRITE);
}

int advisePageMemoryReusable(void* address, size_t length) {
  if (madvise(address, length, MADV_FREE) == 0) return 0;
  // Kernels before 4.5 lack MADV_FREE; dropping the pages outright is the safe equivalent.
  if (madvise(address, length, MADV_DONTNEED) == 0) return 0;
  return errno;
}

}  // namespace corvath
