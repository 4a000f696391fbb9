#include "helper/base/utf8_index.h"

#include <cstdlib>
#include <sys/mman.h>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

namespace {

// Slots of this many bytes or more are asked for in huge pages where the system gives them: each
// search reads one slot at random, and with small pages nearly every such read also misses the
// processor's table of pages.
constexpr size_t kIndexHuge = 2u << 20;
// The table holds at most 2^24 entries and its index is at most three quarters full.
constexpr size_t kIndexMaxSlots = 1u << 25;
constexpr size_t kIndexFirstSlots = 1024;

// Places a slot again in slots of this mask by linear probing from its hash.
inline void index_place(uint64_t *slots, size_t mask, uint64_t s) {
  size_t i = (s >> 32) & mask;
  while (slots[i] != 0)
    i = (i + 1) & mask;
  slots[i] = s;
}

}  // namespace

utf8_index::utf8_index() : size_(kIndexFirstSlots) {
  slots_ = static_cast<uint64_t *>(xcalloc(size_, sizeof *slots_));
}

utf8_index::~utf8_index() {
  if (reserved_ != nullptr)
    munmap(reserved_, reserved_bytes_);
  else
    free(slots_);
}

// The first bytes of the stretch usable, reserving it first; the pages the system has not given
// yet are zero when first touched.
void utf8_index::use_stretch(size_t bytes) {
  if (reserved_ == nullptr) {
    // Aligned to a huge page, so that every two megabytes of slots can be one.
    reserved_bytes_ = kIndexMaxSlots * sizeof(uint64_t) + kIndexHuge;
    void *p = mmap(nullptr, reserved_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED)
      fatal("utf8_index: reserving %zu bytes", reserved_bytes_);
    reserved_ = static_cast<unsigned char *>(p);
    const uintptr_t at = ((uintptr_t)reserved_ + kIndexHuge - 1) & ~(uintptr_t)(kIndexHuge - 1);
    stretch_ = reinterpret_cast<unsigned char *>(at);
  }
  if (mprotect(stretch_, bytes, PROT_READ | PROT_WRITE) != 0)
    fatal("utf8_index: allocating %zu bytes", bytes);
  madvise(stretch_, bytes, MADV_HUGEPAGE);
}

void utf8_index::grow() {
  const size_t old_size = size_, size = old_size * 2, mask = size - 1;
  if (size > kIndexMaxSlots)
    fatalx("utf8_index: more than %zu slots", kIndexMaxSlots);
  const size_t bytes = size * sizeof(uint64_t);
  // Small slots, and the last small array, go to new empty slots.
  if (bytes < kIndexHuge || reserved_ == nullptr) {
    uint64_t *slots;
    if (bytes < kIndexHuge) {
      slots = static_cast<uint64_t *>(xcalloc(size, sizeof(uint64_t)));
    } else {
      use_stretch(bytes);
      slots = reinterpret_cast<uint64_t *>(stretch_);
    }
    for (size_t i = 0; i < old_size; i++) {
      if (slots_[i] != 0)
        index_place(slots, mask, slots_[i]);
    }
    free(slots_);
    slots_ = slots;
    size_ = size;
    return;
  }

  // In place. A slot's new place is at or after where its hash placed it before, in the lower
  // half as before or as far again into the new upper half, which is empty. Taken in order, each
  // entry is lifted and placed again: in the lower half it lands at the latest in the slot it
  // left, crossing only slots already placed again, and in the upper half it crosses only those;
  // so no search is ever cut short by a slot emptied later. The entries at the very start may have
  // come round from the end, their hash placing them past where they are: those are lifted first
  // and placed last.
  use_stretch(bytes);
  std::vector<uint64_t> wrapped;
  size_t i = 0;
  for (; i < old_size && slots_[i] != 0; i++) {
    wrapped.push_back(slots_[i]);
    slots_[i] = 0;
  }
  for (; i < old_size; i++) {
    const uint64_t s = slots_[i];
    if (s == 0)
      continue;
    slots_[i] = 0;
    index_place(slots_, mask, s);
  }
  for (uint64_t s : wrapped)
    index_place(slots_, mask, s);
  size_ = size;
}
