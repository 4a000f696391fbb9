// Shared blocks for the bytes of history lines. Most history is plain text kept one byte a cell;
// an allocation of its own per line costs that line malloc's header and rounding (12 of 80 bytes
// for a 68-character line), so the lines a grid packs are laid end to end in blocks instead. Lines
// of other text put their cells and extended entries here too, each array at its exact size: a
// flood of them then costs the allocator nothing as lines enter the history and are trimmed.
// A block counts the arrays it holds and goes back to the system, together with others emptied
// about then, once the last of them is freed and no grid adds to it any more. History is trimmed
// oldest first, so whole blocks empty together. Blocks are aligned to their size: a line's block
// is found from the address of its bytes, whichever grid the line has moved to. The server is one
// thread; so is this.
#pragma once

#include <cstddef>

struct grid_slab;

// Bytes longer than this get an allocation of their own: a block of such lines would be freed
// no sooner than the shortest-lived of them.
constexpr size_t GRID_SLAB_MAX_BYTES = 4096;

// n bytes (1 to GRID_SLAB_MAX_BYTES) from the grid's open block *open, which is replaced by a
// new block when it lacks the room.
unsigned char *grid_slab_alloc(struct grid_slab **open, size_t n);
// Gives back bytes from grid_slab_alloc.
void grid_slab_free(unsigned char *bytes);
// The grid adds no more lines to *open (it is being destroyed).
void grid_slab_close(struct grid_slab **open);
// Blocks emptied from now until grid_slab_give_back are not kept as spares: a grid that goes or
// drops its history empties its blocks all at once, and they go back to the system together.
void grid_slab_bulk_free(void);
// A grid trims its history: blocks emptied until grid_slab_trim_end are all kept as spares, since
// a history that reached its limit takes as many again as it grows back; spares past those and
// the usual few are given back at the end.
void grid_slab_trim_begin(void);
void grid_slab_trim_end(void);
// Unmaps the emptied blocks not kept as spares. They are held back and unmapped together, when
// enough have gathered or when this is called: after freeing many lines at once.
void grid_slab_give_back(void);
// Blocks that hold bytes or are open to a grid (empty blocks, whether spare, not yet handed out
// or waiting to be unmapped, not counted).
size_t grid_slab_blocks(void);
// Gives back the end of the last bytes handed out from *open, had bytes long, so that keep of
// them stay: true when they were the last (nothing was handed out after them), false otherwise.
bool grid_slab_shrink(struct grid_slab *open, unsigned char *bytes, size_t had, size_t keep);
