#pragma once
// Where page memory comes from.
//
// Page blocks are anonymous private mappings in 16 KiB units. Released blocks stay mapped: the
// system is told that their contents may be dropped (MADV_FREE) and, on Linux, nothing needs to be
// said when they are used again. The next-address hint is shared by every terminal of the process
// and only ever replaced by one compare-and-swap, so concurrent mappings at worst lose the hint.
//
// `Allocator` is the small interface the page list takes its memory through, so tests can put a
// failing allocator in its place.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvath {

// Page memory is mapped, aligned and accounted in units of this size.
inline constexpr size_t page_unit = 16384;
// The VM tag of page memory (the first application-specific tag). Linux has no tags for
// anonymous memory; the region is named instead where the kernel allows it.
inline constexpr uint32_t page_vm_tag = 240;

class Allocator {
 public:
  virtual ~Allocator() = default;
  // Memory of `len` bytes aligned to `align`, or nullptr.
  virtual void* alloc(size_t len, size_t align) = 0;
  virtual void free(void* p, size_t len, size_t align) = 0;
};

// malloc and free (aligned_alloc beyond the default alignment).
Allocator& generalAllocator();
// The page allocator below as an `Allocator`.
Allocator& pageAllocator();

namespace PageAllocator {
// Maps `length` bytes rounded up to 16 KiB, aligned to `alignment`; nullptr when that fails.
void* alloc(size_t length, size_t alignment);
// Shrinks in place; false when the new length is larger.
bool resize(void* address, size_t old_length, size_t new_length);
// Like resize, returning the address or nullptr.
void* remap(void* address, size_t old_length, size_t new_length);
void free(void* address, size_t length);
}  // namespace PageAllocator

// Frees a 16 KiB-aligned block of `length` bytes through `allocator`; nothing for length 0.
void freePageAligned(Allocator& allocator, void* address, size_t length);

// The names of the errors madvise can report, as the log writes them.
const char* madviseErrorName(int err);

// Tells the system that released page memory is about to be used again (nothing to do on Linux).
void markPageMemoryReused(void* address, size_t length);

// Faults the pages of a range in with one call (MADV_POPULATE_WRITE) for memory about to be
// written throughout; a kernel without the advice leaves them to fault in on first write.
void prefaultPageMemory(void* address, size_t length);

// Tells the system that the contents of the range may be dropped (MADV_FREE, MADV_DONTNEED where
// that fails). Returns 0 or the error number when neither hint was taken.
int advisePageMemoryReusable(void* address, size_t length);

}  // namespace corvath
