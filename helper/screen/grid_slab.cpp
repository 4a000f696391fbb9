#include "helper/screen/grid_slab.h"

#include <cstdint>
#include <sys/mman.h>

#include "helper/base/log.h"

namespace {

// 64 KiB: about a thousand lines of text, few enough system calls as history grows, and little
// left unused in the one open block of each pane.
constexpr size_t GRID_SLAB_SIZE = 64 * 1024;

// Empty blocks kept for the next ones wanted. A full history frees blocks as fast as it takes
// them, and mapping a new block each time costs more than all the text written into it: the
// unmap's TLB flush and a page fault for each of its pages.
constexpr size_t GRID_SLAB_SPARE = 8;

size_t grid_slab_count;

}  // namespace

struct grid_slab {
  uint32_t lines;  // arrays of lines here
  uint32_t used;   // bytes handed out, this header included
  bool open;       // a grid still adds lines here
  struct grid_slab *next;  // in the list of spare blocks
};

static struct grid_slab *grid_slab_spares;
static size_t grid_slab_nspares;

static_assert(GRID_SLAB_MAX_BYTES <= GRID_SLAB_SIZE / 4);

static struct grid_slab *grid_slab_new(void) {
  if (grid_slab_spares != nullptr) {
    struct grid_slab *slab = grid_slab_spares;
    grid_slab_spares = slab->next;
    grid_slab_nspares--;
    slab->used = sizeof *slab;
    slab->open = true;
    return slab;
  }
  // Twice the size mapped, then the ends that are not aligned unmapped again.
  void *p = mmap(nullptr, 2 * GRID_SLAB_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED)
    fatal("mmap");
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + GRID_SLAB_SIZE - 1) & ~(uintptr_t)(GRID_SLAB_SIZE - 1);
  if (aligned != start)
    munmap(p, aligned - start);
  if (aligned + GRID_SLAB_SIZE != start + 2 * GRID_SLAB_SIZE)
    munmap(reinterpret_cast<void *>(aligned + GRID_SLAB_SIZE),
           start + 2 * GRID_SLAB_SIZE - (aligned + GRID_SLAB_SIZE));
  auto *slab = reinterpret_cast<struct grid_slab *>(aligned);
  slab->lines = 0;
  slab->used = sizeof *slab;
  slab->open = true;
  slab->next = nullptr;
  grid_slab_count++;
  return slab;
}

static void grid_slab_release(struct grid_slab *slab) {
  if (grid_slab_nspares < GRID_SLAB_SPARE) {
    slab->next = grid_slab_spares;
    grid_slab_spares = slab;
    grid_slab_nspares++;
    return;
  }
  munmap(slab, GRID_SLAB_SIZE);
  grid_slab_count--;
}

unsigned char *grid_slab_alloc(struct grid_slab **open, size_t n) {
  struct grid_slab *slab = *open;
  if (slab == nullptr || slab->used + n > GRID_SLAB_SIZE) {
    grid_slab_close(open);
    slab = *open = grid_slab_new();
  }
  unsigned char *bytes = reinterpret_cast<unsigned char *>(slab) + slab->used;
  slab->used += (uint32_t)n;
  slab->lines++;
  return bytes;
}

void grid_slab_free(unsigned char *bytes) {
  auto *slab = reinterpret_cast<struct grid_slab *>(reinterpret_cast<uintptr_t>(bytes) &
                                                    ~(uintptr_t)(GRID_SLAB_SIZE - 1));
  if (slab->lines == 0)
    fatalx("grid slab freed too often");
  if (--slab->lines != 0)
    return;
  if (slab->open)
    slab->used = sizeof *slab;  // empty again: the grid fills it from the start
  else
    grid_slab_release(slab);
}

void grid_slab_close(struct grid_slab **open) {
  struct grid_slab *slab = *open;
  if (slab == nullptr)
    return;
  *open = nullptr;
  if (slab->lines == 0)
    grid_slab_release(slab);
  else
    slab->open = false;
}

size_t grid_slab_blocks(void) {
  return grid_slab_count - grid_slab_nspares;
}
