#include "helper/screen/grid_slab.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

#include "helper/base/log.h"

namespace {

// 64 KiB: about a thousand lines of text, few enough system calls as history grows, and little
// left unused in the one open block of each pane.
constexpr size_t GRID_SLAB_SIZE = 64 * 1024;

// Empty blocks kept for the next ones wanted. A full history frees blocks as fast as it takes
// them, and mapping a new block each time costs more than all the text written into it: the
// unmap's TLB flush and a page fault for each of its pages.
constexpr size_t GRID_SLAB_SPARE = 8;

// Empty blocks past the spares wait here to be unmapped together. Each unmap flushes the TLB of
// every processor the server's threads ran on, which on a virtual machine is a round of
// interrupts costing a quarter of a millisecond: a pane going with a long coloured history gave
// back a block at a time and stalled the server for 20 ms. Blocks handed out one after another
// lie side by side, so those waiting are mostly unmapped as a few ranges. At most 2 MiB waits,
// or 16 MiB while a grid frees all its blocks at once (grid_slab_bulk_free), so that they are
// sorted together into the fewest ranges.
constexpr size_t GRID_SLAB_RETIRED_MAX = 32;
constexpr size_t GRID_SLAB_RETIRED_BULK = 256;

// Blocks mapped at a time (2 MiB), handed out in order of address: one mapping costs the two
// unmaps that align it for all of them rather than for each, and blocks handed out together go
// back together. Blocks not yet handed out are never touched, so cost no memory.
constexpr size_t GRID_SLAB_MAPPED = 32;

size_t grid_slab_count;

}  // namespace

struct grid_slab {
  uint32_t lines;  // arrays of lines here
  uint32_t used;   // bytes handed out, this header included
  uint32_t ahead;  // bytes made resident at once so far (grid_slab_new); 0 when not wanted
  bool open;       // a grid still adds lines here
  struct grid_slab *next;  // in the list of spare blocks
};

static struct grid_slab *grid_slab_spares;
static size_t grid_slab_nspares;
static struct grid_slab *grid_slab_retired[GRID_SLAB_RETIRED_BULK];
static size_t grid_slab_nretired;
// Blocks mapped and not yet handed out, from grid_slab_fresh up: untouched, so not resident.
static uintptr_t grid_slab_fresh;
static size_t grid_slab_nfresh;
// Emptied blocks skip the spares (grid_slab_bulk_free).
static bool grid_slab_bulk;
// Emptied blocks are all kept as spares, and counted (grid_slab_trim_begin).
static bool grid_slab_trimming;
static size_t grid_slab_trim_kept;

static_assert(GRID_SLAB_MAX_BYTES <= GRID_SLAB_SIZE / 4);

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// A grid whose block is full takes a new one: its history is growing and will fill this one too.
// A block that was never touched is then made resident ahead of the lines packed into it, a few
// pages in one call: touched page by page, it cost a page fault for every line or two, which was
// a fifth of the server's time while a flood of coloured lines filled a new history. Not the
// whole block at once, so that what a history has made resident and not filled when it stops
// growing stays small; not at all for the first block a grid takes, as most grids never fill one.
constexpr uint32_t GRID_SLAB_AHEAD = 16384;

static struct grid_slab *grid_slab_new(bool growing) {
  if (grid_slab_spares != nullptr) {
    struct grid_slab *slab = grid_slab_spares;
    grid_slab_spares = slab->next;
    grid_slab_nspares--;
    slab->used = sizeof *slab;
    slab->ahead = 0;  // resident already
    slab->open = true;
    return slab;
  }
  if (grid_slab_nfresh == 0) {
    // One block more than wanted is mapped, so that the wanted ones fit aligned; the ends that
    // are not aligned are unmapped again.
    const size_t size = (GRID_SLAB_MAPPED + 1) * GRID_SLAB_SIZE;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      fatal("mmap");
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + GRID_SLAB_SIZE - 1) & ~(uintptr_t)(GRID_SLAB_SIZE - 1);
    size_t blocks = aligned == start ? GRID_SLAB_MAPPED + 1 : GRID_SLAB_MAPPED;
    uintptr_t end = aligned + blocks * GRID_SLAB_SIZE;
    if (aligned != start)
      munmap(p, aligned - start);
    if (end != start + size)
      munmap(reinterpret_cast<void *>(end), start + size - end);
    grid_slab_fresh = aligned;
    grid_slab_nfresh = blocks;
    grid_slab_count += blocks;
  }
  auto *slab = reinterpret_cast<struct grid_slab *>(grid_slab_fresh);
  grid_slab_fresh += GRID_SLAB_SIZE;
  grid_slab_nfresh--;
  slab->lines = 0;
  slab->used = sizeof *slab;
  slab->ahead = growing ? (uint32_t)sysconf(_SC_PAGESIZE) : 0;  // the header's page is touched
  slab->open = true;
  slab->next = nullptr;
  return slab;
}

static void grid_slab_keep_spare(struct grid_slab *slab) {
  slab->next = grid_slab_spares;
  grid_slab_spares = slab;
  grid_slab_nspares++;
}

static void grid_slab_unmap_retired(void) {
  if (grid_slab_nretired == 0)
    return;
  struct grid_slab **first = grid_slab_retired, **last = first + grid_slab_nretired;
  std::sort(first, last, std::less<struct grid_slab *>());
  for (struct grid_slab **run = first; run != last;) {
    struct grid_slab **end = run + 1;
    while (end != last && reinterpret_cast<uintptr_t>(*end) ==
                              reinterpret_cast<uintptr_t>(end[-1]) + GRID_SLAB_SIZE)
      end++;
    munmap(*run, (size_t)(end - run) * GRID_SLAB_SIZE);
    run = end;
  }
  grid_slab_count -= grid_slab_nretired;
  grid_slab_nretired = 0;
}

void grid_slab_give_back(void) {
  grid_slab_bulk = false;
  // Spares a trim kept for a history that was growing back: that history has gone.
  while (grid_slab_nspares > GRID_SLAB_SPARE && grid_slab_nretired < GRID_SLAB_RETIRED_BULK) {
    struct grid_slab *slab = grid_slab_spares;
    grid_slab_spares = slab->next;
    grid_slab_nspares--;
    grid_slab_retired[grid_slab_nretired++] = slab;
  }
  // A grid of a few blocks leaves them as spares, as it would have block by block: there is
  // nothing to gather, and grids with a short history come and go often (copy mode's).
  if (grid_slab_nspares <= GRID_SLAB_SPARE &&
      grid_slab_nretired <= GRID_SLAB_SPARE - grid_slab_nspares) {
    while (grid_slab_nretired != 0)
      grid_slab_keep_spare(grid_slab_retired[--grid_slab_nretired]);
    return;
  }
  grid_slab_unmap_retired();
}

void grid_slab_bulk_free(void) { grid_slab_bulk = true; }

void grid_slab_trim_begin(void) {
  grid_slab_trimming = true;
  grid_slab_trim_kept = 0;
}

void grid_slab_trim_end(void) {
  grid_slab_trimming = false;
  // What this trim emptied is wanted again as the history grows back; what earlier trims left
  // unused is not (the grid that made them has stopped growing).
  const size_t keep = GRID_SLAB_SPARE + grid_slab_trim_kept;
  while (grid_slab_nspares > keep) {
    struct grid_slab *slab = grid_slab_spares;
    grid_slab_spares = slab->next;
    grid_slab_nspares--;
    grid_slab_retired[grid_slab_nretired++] = slab;
    if (grid_slab_nretired == GRID_SLAB_RETIRED_BULK)
      grid_slab_unmap_retired();
  }
  if (grid_slab_nretired >= GRID_SLAB_RETIRED_MAX)
    grid_slab_unmap_retired();
}

static void grid_slab_release(struct grid_slab *slab) {
  if (grid_slab_trimming && !grid_slab_bulk) {
    grid_slab_keep_spare(slab);
    grid_slab_trim_kept++;
    return;
  }
  if (grid_slab_nspares < GRID_SLAB_SPARE && !grid_slab_bulk) {
    grid_slab_keep_spare(slab);
    return;
  }
  grid_slab_retired[grid_slab_nretired++] = slab;
  if (grid_slab_nretired >= (grid_slab_bulk ? GRID_SLAB_RETIRED_BULK : GRID_SLAB_RETIRED_MAX))
    grid_slab_unmap_retired();
}

unsigned char *grid_slab_alloc(struct grid_slab **open, size_t n) {
  struct grid_slab *slab = *open;
  if (slab == nullptr || slab->used + n > GRID_SLAB_SIZE) {
    grid_slab_close(open);
    slab = *open = grid_slab_new(slab != nullptr);
  }
  if (slab->ahead != 0 && slab->used + n > slab->ahead) {
    // An older kernel without the advice faults the pages in one by one, as before.
    const uint32_t to = std::min<uint32_t>((uint32_t)GRID_SLAB_SIZE, slab->ahead + GRID_SLAB_AHEAD);
    (void)madvise(reinterpret_cast<unsigned char *>(slab) + slab->ahead, to - slab->ahead,
                  MADV_POPULATE_WRITE);
    slab->ahead = to;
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
  return grid_slab_count - grid_slab_nspares - grid_slab_nretired - grid_slab_nfresh;
}

bool grid_slab_shrink(struct grid_slab *open, unsigned char *bytes, size_t had, size_t keep) {
  if (open == nullptr || keep > had)
    return false;
  unsigned char *top = reinterpret_cast<unsigned char *>(open) + open->used;
  if (bytes + had != top)
    return false;
  open->used -= (uint32_t)(had - keep);
  return true;
}
