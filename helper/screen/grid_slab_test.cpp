#include "helper/screen/grid_slab.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <sys/mman.h>

#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"

namespace {

// Line i of a history: distinct text the width of the bench's lines, so that a line read back
// from the wrong place or a freed block shows.
std::string text_of(unsigned int i) {
  std::string line = "line " + std::to_string(i) + " ";
  while (line.size() < 68)
    line += (char)('a' + (i + line.size()) % 26);
  return line;
}

// Writes line i on the grid's top visible row and scrolls it into the history, which trims the
// history when it is full as a pane's output does.
void scroll_in(struct grid *gd, unsigned int i) {
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  std::string text = text_of(i);
  grid_set_cells(gd, 0, gd->hsize, &gc, text.data(), text.size());
  grid_view_scroll_region_up(gd, 0, gd->sy - 1, 8);
}

std::string text_at(struct grid *gd, unsigned int y) {
  return grid_row_text(gd, y).substr(0, 68);
}

bool in_slab(struct grid *gd, unsigned int y) {
  const struct grid_line *gl = grid_peek_line(gd, y);
  return grid_line_is_ascii(gl) && (gl->flags & GRID_LINE_SLAB);
}

// History trimmed oldest first empties whole blocks, which go back: the blocks in use follow
// the history limit however much scrolls through, and every line that stays reads as written.
TEST(GridSlab, TrimmedHistoryGivesItsBlocksBack) {
  const size_t before = grid_slab_blocks();
  const unsigned int hlimit = 5000;
  struct grid *gd = grid_create(80, 4, hlimit);
  size_t most = 0;
  for (unsigned int i = 0; i < 30000; i++) {
    scroll_in(gd, i);
    most = std::max(most, grid_slab_blocks() - before);
  }
  // A full history is 5000 x 68 bytes, 5.2 blocks of 64 KiB; the tenth trimmed at a time may
  // straddle one more and the open block one more again.
  EXPECT_GE(most, 5u);
  EXPECT_LE(most, 8u);
  ASSERT_LT(gd->hsize, hlimit + 1);
  unsigned int first = 30000 - gd->hsize;
  for (unsigned int y = 0; y < gd->hsize; y += 97) {
    ASSERT_EQ(text_at(gd, y), text_of(first + y)) << y;
    ASSERT_TRUE(in_slab(gd, y)) << y;
  }
  EXPECT_EQ(text_at(gd, gd->hsize - 1), text_of(29999));

  grid_clear_history(gd);
  EXPECT_LE(grid_slab_blocks() - before, 1u);  // only the grid's open block, empty again
  for (unsigned int i = 0; i < 100; i++)
    scroll_in(gd, i);
  EXPECT_EQ(grid_slab_blocks() - before, 1u);
  EXPECT_EQ(text_at(gd, 0), text_of(0));
  grid_destroy(gd);
  EXPECT_EQ(grid_slab_blocks(), before);
}

// A line's bytes stay where they are while the line moves: into a copy's blocks when copied
// (copy mode keeps one), into a new line array when reflowed, back onto the screen when it
// grows taller, and out of the block when written to. Whichever grid ends up with a line frees
// it, and a block goes back only when its last line has gone.
TEST(GridSlab, LinesKeepTheirTextWhereverTheyMove) {
  const size_t before = grid_slab_blocks();
  struct screen s;
  screen_init(&s, 80, 4, 2000);
  struct grid *gd = s.grid;
  for (unsigned int i = 0; i < 1500; i++)
    scroll_in(gd, i);
  ASSERT_EQ(gd->hsize, 1500u);

  // A copy has blocks of its own: it outlives the source's history and the other way round.
  struct grid *copy = grid_create(80, 4, 2000);
  grid_duplicate_lines(copy, 0, gd, 0, 4);
  grid_clear_history(gd);
  EXPECT_EQ(text_at(copy, 3), text_of(3));
  EXPECT_TRUE(in_slab(copy, 3));
  grid_destroy(copy);
  for (unsigned int i = 0; i < 1500; i++)
    scroll_in(gd, i);

  // Reflow to 40 columns and back: every line splits, then joins; the history is packed again.
  // The last lines may end up in the screen's blank rows, but every line keeps its place.
  screen_resize(&s, 40, 4, 1);
  for (unsigned int y = 0; y < gd->hsize; y += 101)
    ASSERT_TRUE(grid_line_is_ascii(grid_peek_line(gd, y))) << y;
  screen_resize(&s, 80, 4, 1);
  ASSERT_GE(gd->hsize, 1496u);
  for (unsigned int y = 0; y < 1500; y += 7) {
    ASSERT_EQ(text_at(gd, y), text_of(y)) << y;
    ASSERT_TRUE(y >= gd->hsize || in_slab(gd, y)) << y;
  }

  // A taller screen takes lines back from the history; one is written over there and goes back
  // into the history, in bytes again, as it scrolls off.
  unsigned int back = gd->hsize - 1;
  screen_resize(&s, 80, 10, 1);
  ASSERT_LE(gd->hsize, back);
  EXPECT_EQ(text_at(gd, back), text_of(back));
  EXPECT_TRUE(in_slab(gd, back));
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  grid_set_cells(gd, 0, back, &gc, "LINE", 4);
  EXPECT_FALSE(grid_line_is_ascii(grid_peek_line(gd, back)));
  const std::string changed = "LINE" + text_of(back).substr(4);
  EXPECT_EQ(text_at(gd, back), changed);
  for (unsigned int i = 0; i < 10; i++)
    grid_view_scroll_region_up(gd, 0, gd->sy - 1, 8);
  EXPECT_TRUE(in_slab(gd, back));
  EXPECT_EQ(text_at(gd, back), changed);
  EXPECT_EQ(text_at(gd, back - 1), text_of(back - 1));
  EXPECT_EQ(text_at(gd, 0), text_of(0));

  screen_free(&s);
  EXPECT_EQ(grid_slab_blocks(), before);
}

// The blocks under a grid's lines, found from the lines' bytes as the allocator finds them.
std::set<uintptr_t> blocks_of(struct grid *gd) {
  std::set<uintptr_t> blocks;
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    const struct grid_line *gl = grid_peek_line(gd, y);
    if (grid_line_is_ascii(gl) && (gl->flags & GRID_LINE_SLAB))
      blocks.insert(reinterpret_cast<uintptr_t>(gl->asciidata) & ~(uintptr_t)(64 * 1024 - 1));
  }
  return blocks;
}

size_t still_mapped(const std::set<uintptr_t> &blocks) {
  size_t mapped = 0;
  for (uintptr_t block : blocks) {
    unsigned char resident;
    if (mincore(reinterpret_cast<void *>(block), 4096, &resident) == 0)
      mapped++;
    else
      EXPECT_EQ(errno, ENOMEM);
  }
  return mapped;
}

// A grid that goes, or drops a long history, gives the blocks it emptied back to the system at
// once: none are kept as spares nor left waiting to be unmapped.
TEST(GridSlab, EmptiedBlocksLeaveTheAddressSpace) {
  const size_t before = grid_slab_blocks();
  struct grid *gd = grid_create(80, 4, 40000);
  for (unsigned int i = 0; i < 40000; i++)
    scroll_in(gd, i);
  std::set<uintptr_t> blocks = blocks_of(gd);
  ASSERT_GE(blocks.size(), 40u);  // 40000 x 68 bytes
  ASSERT_EQ(still_mapped(blocks), blocks.size());
  grid_clear_history(gd);
  EXPECT_LE(still_mapped(blocks), 1u);  // the grid's open block, which it fills again
  EXPECT_LE(grid_slab_blocks() - before, 1u);

  for (unsigned int i = 0; i < 40000; i++)
    scroll_in(gd, i);
  blocks = blocks_of(gd);
  ASSERT_GE(blocks.size(), 40u);
  EXPECT_EQ(text_at(gd, 39999), text_of(39999));
  grid_destroy(gd);
  EXPECT_EQ(still_mapped(blocks), 0u);
  EXPECT_EQ(grid_slab_blocks(), before);
}

// A history trimmed a tenth at a time can empty more blocks at once than are kept spare; those
// past the spares are unmapped in batches, so the blocks that stay mapped are bounded by those
// the history holds, the spares, one batch and the blocks mapped but not yet handed out.
TEST(GridSlab, BlocksEmptiedByTrimmingStayBounded) {
  // Lines of nearly a block's share each: 16 to a block, a trim of 200 empties about 12.
  const unsigned int width = GRID_SLAB_MAX_BYTES - 100;
  struct grid *gd = grid_create(width, 2, 2000);
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  std::set<uintptr_t> seen;
  std::string line(width, 'x');
  for (unsigned int i = 0; i < 8000; i++) {
    std::string number = std::to_string(i);
    line.replace(0, number.size(), number);
    grid_set_cells(gd, 0, gd->hsize, &gc, line.data(), line.size());
    grid_view_scroll_region_up(gd, 0, gd->sy - 1, 8);
    if (i % 200 == 0) {
      std::set<uintptr_t> now = blocks_of(gd);
      seen.insert(now.begin(), now.end());
    }
  }
  std::set<uintptr_t> held = blocks_of(gd);
  seen.insert(held.begin(), held.end());
  ASSERT_GE(gd->hcollected, 5000u);
  EXPECT_LE(still_mapped(seen), held.size() + 8 + 32 + 33);
  EXPECT_EQ(grid_row_text(gd, gd->hsize - 1).substr(0, 4), "7999");
  grid_destroy(gd);
  EXPECT_EQ(still_mapped(held), 0u);
}

// Lines too long for a block's share keep an allocation of their own, and read, change and
// free as those in blocks do.
TEST(GridSlab, LongLinesHaveTheirOwnAllocation) {
  const size_t before = grid_slab_blocks();
  const unsigned int width = GRID_SLAB_MAX_BYTES + 10;
  struct grid *gd = grid_create(width, 2, 100);
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  std::string longer(width, 'x'), shorter(GRID_SLAB_MAX_BYTES, 'y');
  grid_set_cells(gd, 0, 0, &gc, longer.data(), longer.size());
  grid_scroll_history(gd, 8);
  grid_set_cells(gd, 0, 1, &gc, shorter.data(), shorter.size());
  grid_scroll_history(gd, 8);
  const struct grid_line *gl = grid_peek_line(gd, 0);
  EXPECT_TRUE(grid_line_is_ascii(gl));
  EXPECT_FALSE(gl->flags & GRID_LINE_SLAB);
  EXPECT_TRUE(in_slab(gd, 1));
  EXPECT_EQ(grid_row_text(gd, 0), longer);
  EXPECT_EQ(grid_row_text(gd, 1).substr(0, shorter.size()), shorter);

  struct grid *copy = grid_create(width, 2, 100);
  grid_duplicate_lines(copy, 0, gd, 0, 2);
  grid_set_cells(gd, 0, 0, &gc, "z", 1);
  EXPECT_EQ(grid_row_text(gd, 0), "z" + longer.substr(1));
  EXPECT_EQ(grid_row_text(copy, 0), longer);
  grid_destroy(gd);
  EXPECT_EQ(grid_row_text(copy, 1).substr(0, shorter.size()), shorter);
  grid_destroy(copy);
  EXPECT_EQ(grid_slab_blocks(), before);
}

}  // namespace
