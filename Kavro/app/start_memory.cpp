#include "Kavro/app/start_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "Kavro/support/step_trace.h"

namespace kavro {

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
// Covers what a start allocates on the main thread's heap, with room to spare: what is not
// touched costs address space only.
constexpr size_t kStartHeap = size_t(128) << 20;
// glibc's defaults (mallopt(3)); setting them fixes them, as the start's own settings already did.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
constexpr int kDefaultMmapThreshold = 128 * 1024;

uintptr_t largeFrom = 0, largeTo = 0;
bool started = false, ended = false;

}  // namespace

void beginStartMemory() {
  if (started) return;
  started = true;
  // Blocks of up to 32 MB come from the heap rather than from mappings of their own, so they fall
  // in the range below and are reused instead of mapped and faulted in again; the heap grows in
  // steps as large as the whole start and is not trimmed meanwhile.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, int(kStartHeap));
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // One allocation grows the heap by its own size and the pad; freeing it keeps the growth.
  void* volatile grow = malloc(16 << 20);
  free(grow);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = after & ~(kLargePage - 1);
  if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0) {
    largeFrom = from;
    largeTo = to;
  }
}

void endStartMemory() {
  if (!started || ended) return;
  ended = true;
  mallopt(M_TOP_PAD, kDefaultTopPad);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  // No new large pages there, and none made later by the kernel's background collapsing, which
  // would bring back the pages the trim below gives away.
  if (largeTo > largeFrom) madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_NOHUGEPAGE);
  malloc_trim(0);
  traceStep("start-memory-ended");
}

}  // namespace kavro
