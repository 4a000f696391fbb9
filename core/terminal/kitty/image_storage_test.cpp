/*
 * Checks how image placements are sized, cropped, evicted and deleted on a ten by ten cell screen.
 * The fixture pairs a real page list with an image storage, and its helpers write placements
 * straight into the storage maps, so they must also keep each image's placement count in step. The
 * scroll tests run in two stages: the storage first crops or deletes placements and returns a list
 * of target rows, and the pins move only once that list is applied. Most expected numbers follow
 * from cells 10 pixels wide and 20 pixels high.
 */
#include "core/terminal/kitty/image_storage.h"

#include <gtest/gtest.h>

#include "core/support/testing/log_capture.h"

namespace corvath {
namespace {

// A 10x10 grid of 10x20-pixel cells unless a test says otherwise.
ImageGrid grid10(uint16_t top = 0, uint16_t bottom = 9) {
  // 100 by 200 pixels over 10 columns and 10 rows gives the 10x20 cell. The last four values are
  // the region's top, bottom, left and right, all inclusive.
  return ImageGrid{100, 200, 10, 10, top, bottom, 0, 9};
}

// With the default of zero bytes the image has a size but no pixels, which is enough for geometry
// tests. Eviction tests pass a byte count, and it need not match width times height.
Image image(uint32_t id, uint32_t w, uint32_t h, size_t bytes = 0) {
  Image i;
  i.id = id;
  i.width = w;
  i.height = h;
  i.data.assign(bytes, 0);
  return i;
}

TEST(ImagePlacement, PixelAndGridSize) {
  struct Case {
    const char* name;
    Placement p;
    uint32_t img_w, img_h;
    Placement::Size px, grid;
  };
  auto pl = [](uint32_t cols, uint32_t rows, uint32_t xo = 0, uint32_t yo = 0) {
    Placement p;
    p.columns = cols;
    p.rows = rows;
    p.x_offset = xo;
    p.y_offset = yo;
    return p;
  };
  // source_height stays unset, so the crop runs to the image's lower edge: 100 - 90 leaves 10
  // pixels, while the explicit width gives 50.
  Placement cropped = pl(0, 0);
  cropped.source_x = 30;
  cropped.source_width = 50;
  cropped.source_y = 90;
  // Cell counts round up after the offset is added: 25 pixels plus offset 6 is 31, so four
  // columns. An offset of 50 is cut to 9, the last pixel of the cell, so 21 + 9 is 30 and still
  // three columns. With one dimension given, the other follows the aspect ratio: 10 * 2 / 3 rounds
  // to 7.
  const Case cases[] = {
      {"natural size", pl(0, 0), 25, 45, {25, 45}, {3, 3}},
      {"offset pushes into another cell", pl(0, 0, 6, 0), 25, 40, {25, 40}, {4, 2}},
      {"offset limited to the cell", pl(0, 0, 50, 0), 21, 20, {21, 20}, {3, 1}},
      {"columns and rows", pl(4, 2), 7, 7, {40, 40}, {4, 2}},
      {"columns and rows minus offsets", pl(4, 2, 3, 5), 7, 7, {37, 35}, {4, 2}},
      {"columns only keeps the aspect ratio", pl(3, 0), 20, 30, {30, 45}, {3, 3}},
      {"aspect ratio rounds to nearest", pl(1, 0), 3, 2, {10, 7}, {1, 1}},
      {"rows only", pl(0, 2), 40, 20, {80, 40}, {8, 2}},
      {"cropped source", cropped, 100, 100, {50, 10}, {5, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.pixelSize(c.img_w, c.img_h, grid10()), c.px) << c.name;
    EXPECT_EQ(c.p.gridSize(image(1, c.img_w, c.img_h), grid10()), c.grid) << c.name;
  }
}

class ImageStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PageList::Options o;
    o.cols = 10;
    o.rows = 10;
    ASSERT_EQ(pages.init(o), PageError::none);
  }
  // The storage is given the page list here because its placements hold pins tracked by that list,
  // so this has to run while the list is still alive.
  void TearDown() override { storage.deinit(pages); }

  // Places image `id` at active cell (x, y).
  PlacementKey place(uint32_t image_id, uint32_t placement_id, uint16_t x, uint32_t y,
                     uint32_t cols = 0, uint32_t rows = 0) {
    Placement p;
    p.pin = pages.trackPin(*pages.pin(Point{Point::active, x, y}));
    p.columns = cols;
    p.rows = rows;
    PlacementKey key{placement_id, false, image_id};
    storage.placements[key] = p;
    // The map is written directly, so the count has to be raised by hand. The image must have been
    // added first, because at() throws for an unknown id.
    storage.images.at(image_id).placement_count++;
    return key;
  }
  // A relative placement names its parent by key and gets no pin of its own, so rowOf must not be
  // used on it.
  PlacementKey placeRelative(uint32_t image_id, uint32_t placement_id, PlacementKey parent) {
    Placement p;
    p.location = Placement::Location::relative;
    p.parent = parent;
    PlacementKey key{placement_id, false, image_id};
    storage.placements[key] = p;
    storage.images.at(image_id).placement_count++;
    return key;
  }
  std::optional<int64_t> rowOf(const PlacementKey& k) {
    return activeRowOf(pages, *storage.placements.at(k).pin);
  }

  PageList pages;
  ImageStorage storage;
};

TEST_F(ImageStorageTest, RectNeedsANonZeroGrid) {
  storage.addImage(image(1, 25, 45));
  PlacementKey k = place(1, 1, 8, 8);
  const Placement& p = storage.placements.at(k);
  auto r = p.rect(25, 45, grid10());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bottom_right.y, 9);  // three rows from row 8 stop at the last row
  EXPECT_EQ(r->bottom_right.x, 9);  // three columns from column 8 stop at the last column
  // More columns than pixels: cells are 0 wide and the placement covers nothing.
  ImageGrid narrow{5, 200, 10, 10, 0, 9, 0, 9};
  // Integer division of 5 pixels by 10 columns gives a cell width of 0.
  EXPECT_EQ(p.gridSize(storage.images.at(1), narrow).width, 0u);
  EXPECT_FALSE(p.rect(25, 45, narrow));
}

TEST_F(ImageStorageTest, DeleteOrphanedRelativesRemovesWholeChains) {
  storage.addImage(image(1, 10, 10));
  storage.addImage(image(2, 10, 10));
  PlacementKey parent = place(1, 1, 0, 0);
  PlacementKey child = placeRelative(2, 2, parent);
  // This one hangs from the child and not from the parent, so it becomes an orphan only once the
  // child is removed.
  placeRelative(2, 3, child);
  PlacementKey other = place(2, 4, 1, 1);
  storage.deletePlacement(pages, parent);
  storage.deleteOrphanedRelatives(true);
  EXPECT_EQ(storage.placements.size(), 1u);
  EXPECT_TRUE(storage.placements.contains(other));
  // Image 2 had three placements; the two in the chain are gone, and `other` keeps the image in
  // use even though unused images may be freed.
  EXPECT_EQ(storage.images.at(2).placement_count, 1u);
  EXPECT_TRUE(storage.images.contains(1));  // unused but deletePlacement frees no image
  storage.deleteImageIfUnused(1);
  EXPECT_FALSE(storage.images.contains(1));
  EXPECT_EQ(pages.trackedPinCount(), 2u);  // cursor-less list: viewport pin and `other`
}

TEST_F(ImageStorageTest, LowerLimitEvictsUnplacedOldestFirstAndSparesTheGivenImage) {
  testing::LogCapture log;
  for (uint32_t id = 1; id <= 4; id++) {
    // The generation moves on before each add, so the order of the ids is also the order of age.
    storage.bumpGeneration();
    storage.addImage(image(id, 1, 1, 100));
  }
  place(1, 1, 0, 0);  // image 1 is placed: evicted last
  storage.images.at(3).flags |= Image::flag_evict_first;
  EXPECT_EQ(storage.total_bytes, 400u);

  // Image 3 (unplaced, marked) goes first, then 2 (oldest unplaced); 4 is spared.
  ASSERT_TRUE(storage.evictImages(pages, 150, 4u));
  EXPECT_FALSE(storage.images.contains(3));
  EXPECT_FALSE(storage.images.contains(2));
  EXPECT_TRUE(storage.images.contains(1));
  EXPECT_TRUE(storage.images.contains(4));
  EXPECT_EQ(storage.total_bytes, 200u);

  // Here 150 is a ceiling. The 200 bytes held are 50 too many, and unplaced image 4 goes before
  // placed image 1 although it is newer.
  storage.setLimit(pages, 150);
  EXPECT_FALSE(storage.images.contains(4));
  EXPECT_TRUE(storage.images.contains(1));
  EXPECT_EQ(storage.limit, 150u);

  // Nothing left to evict but the spared image.
  EXPECT_FALSE(storage.evictImages(pages, 50, 1u));
  const auto lines = log.stderrLines();
  bool saw = false;
  for (const auto& l : lines) saw |= l.find("evicting image id=3 bytes=100") != std::string::npos;
  EXPECT_TRUE(saw);
}

TEST_F(ImageStorageTest, LimitZeroDeletesEverything) {
  storage.addImage(image(1, 1, 1, 10));
  place(1, 1, 0, 0);
  // A value other than the starting one makes the reset to first_terminal_id visible below.
  storage.next_image_id = 7;
  storage.setLimit(pages, 0);
  EXPECT_TRUE(storage.images.empty());
  EXPECT_TRUE(storage.placements.empty());
  EXPECT_EQ(storage.total_bytes, 0u);
  EXPECT_EQ(storage.change_counter, 1u);
  EXPECT_EQ(storage.next_image_id, ImageStorage::first_terminal_id);
  EXPECT_EQ(pages.trackedPinCount(), 1u);
}

TEST_F(ImageStorageTest, DeleteInActiveAreaReachesIntoTheHistory) {
  storage.addImage(image(1, 10, 60));  // three rows tall
  storage.addImage(image(2, 10, 20));  // one row
  PlacementKey tall = place(1, 1, 0, 0);
  PlacementKey short_one = place(2, 2, 0, 1);
  // Two rows into the history: the tall one still reaches row 0, the short one is gone from view.
  for (int i = 0; i < 2; i++) ASSERT_EQ(pages.grow().error, PageError::none);
  EXPECT_EQ(rowOf(tall), -2);
  EXPECT_EQ(rowOf(short_one), -1);
  storage.deleteInActiveArea(pages, grid10(), true);
  EXPECT_FALSE(storage.placements.contains(tall));
  EXPECT_FALSE(storage.images.contains(1));
  EXPECT_TRUE(storage.placements.contains(short_one));
}

TEST_F(ImageStorageTest, RegionScrollMovesCropsAndKeepsPlacements) {
  storage.addImage(image(1, 10, 20));  // one row
  storage.addImage(image(2, 10, 40));  // two rows
  const ImageGrid region = grid10(2, 6);
  PlacementKey inside = place(1, 1, 0, 4);
  PlacementKey at_top = place(2, 2, 1, 2);
  PlacementKey straddling = place(2, 3, 2, 6);
  PlacementKey outside = place(1, 4, 3, 8);
  const uint64_t counter = storage.change_counter;

  // Scrolling up by one moves `inside` from row 4 to 3. `at_top` cannot rise above row 2, so it
  // loses its first 20 source pixels instead. `straddling` covers rows 6 and 7, crosses the
  // region's bottom edge and stays where it is.
  auto list = storage.adjustForScroll(pages, region, -1, true);
  ASSERT_TRUE(list);
  struct Want {
    PlacementKey key;
    uint32_t row;
  };
  for (Want w : {Want{inside, 3}, Want{at_top, 2}, Want{straddling, 6}}) {
    bool found = false;
    for (const auto& r : *list) {
      // Entries carry a pin and no placement key, so the match goes through the pin.
      if (r.pin == storage.placements.at(w.key).pin) {
        EXPECT_EQ(r.row, w.row);
        found = true;
      }
    }
    EXPECT_TRUE(found) << w.row;
  }
  EXPECT_EQ(list->size(), 3u);  // the placement outside the region is not recorded
  const Placement& cropped = storage.placements.at(at_top);
  EXPECT_EQ(cropped.source_y, 20u);
  EXPECT_EQ(cropped.source_height, 20u);
  EXPECT_GT(storage.change_counter, counter);
  // Until this call the pins are still on their old rows.
  applyRepins(pages, *list);
  EXPECT_EQ(rowOf(inside), 3);
  EXPECT_EQ(rowOf(outside), 8);

  // A whole-screen region leaves everything to the pins.
  EXPECT_FALSE(storage.adjustForScroll(pages, grid10(), -1, true));
}

TEST_F(ImageStorageTest, RegionScrollDeletesWhatLeavesTheRegion) {
  storage.addImage(image(1, 10, 20));
  const ImageGrid region = grid10(2, 6);
  PlacementKey top = place(1, 1, 0, 2);
  PlacementKey bottom_row = place(1, 2, 0, 6);
  // `top` would land on row 1, above the region, and is deleted. The returned list is not applied,
  // so `bottom_row` is still on row 6 when the second scroll pushes it to row 7.
  auto up = storage.adjustForScroll(pages, region, -1, true);
  ASSERT_TRUE(up);
  EXPECT_FALSE(storage.placements.contains(top));
  EXPECT_TRUE(storage.placements.contains(bottom_row));
  auto down = storage.adjustForScroll(pages, region, 1, true);
  EXPECT_FALSE(storage.placements.contains(bottom_row));
}

TEST(ImagePlacement, TrimBottomKeepsWhatStaysVisible) {
  ImageGrid g = grid10();
  Placement derived;  // two rows of 20 px from a 40 px image
  // The last two arguments are the rows to cut and the rows covered now. Cutting one of two rows
  // keeps half of the 40 source pixels.
  ASSERT_TRUE(derived.trimBottom(10, 40, g, 1, 2));
  EXPECT_EQ(derived.source_height, 20u);
  Placement explicit_rows;
  explicit_rows.rows = 4;
  // Four rows share 40 source pixels, 10 each, so cutting one leaves 30. An explicit row count has
  // to shrink too, or the remaining pixels would be stretched over four rows.
  ASSERT_TRUE(explicit_rows.trimBottom(10, 40, g, 1, 4));
  EXPECT_EQ(explicit_rows.source_height, 30u);
  EXPECT_EQ(explicit_rows.rows, 3u);
  Placement gone;
  gone.rows = 2;
  EXPECT_FALSE(gone.trimBottom(10, 40, g, 2, 2));
  EXPECT_EQ(gone.source_height, 0u);  // unchanged
}

}  // namespace
}  // namespace corvath
