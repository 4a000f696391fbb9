/*
 * Works out which cells and pixels a kitty image placement covers, and keeps the maps of images
 * and placements within their byte and entry limits. The two maps are tied together: a placement
 * names its image by id, and the image counts its placements, so removing one placement means
 * untracking its pin, lowering that count and erasing the entry. Removing a placement can orphan
 * relative ones, which deleteOrphanedRelatives clears afterwards. total_bytes follows
 * Image::byteSize, so bytes are subtracted before an image's data is freed. For a scroll,
 * adjustForScroll crops or deletes placements and returns target cells, which applyRepins then
 * writes into the pins.
 */
#include "core/terminal/kitty/image_storage.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <tuple>

#include "core/support/log.h"

namespace corvath {
namespace {

constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();

// Clamps to the 32-bit maximum instead of wrapping, so an oversized product stays large rather
// than turning into a small size.
uint32_t sat32(uint64_t v) { return static_cast<uint32_t>(std::min(v, u32_max)); }
// Stops at 0, where plain unsigned subtraction would wrap to a huge value, for example with a
// source origin past the image's edge.
uint32_t subFloor(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

std::atomic<uint64_t> g_image_generation{0};

// The visible source size: the image minus the source origin, limited by an explicit size.
Placement::Size visibleSource(const Placement& p, uint32_t image_width, uint32_t image_height) {
  // For an image 100 wide with source_x 30, a source_width of 0 gives 70 and one of 50 gives 50;
  // source_x 120 gives 0.
  uint32_t w = subFloor(image_width, p.source_x);
  uint32_t h = subFloor(image_height, p.source_y);
  if (p.source_width != 0) w = std::min(w, p.source_width);
  if (p.source_height != 0) h = std::min(h, p.source_height);
  return {w, h};
}

// Keeps the offset inside one cell: 25 in a 10 px cell becomes 9. The zero test also keeps cell -
// 1 from wrapping.
uint32_t effectiveOffset(uint32_t offset, uint32_t cell) { return cell == 0 ? 0 : std::min(offset, cell - 1); }

// Rounds up, so 33 px over 10 px cells take 4 cells. A zero divisor, meaning the cell size is
// unknown, gives 0 cells.
uint32_t ceilDiv(uint64_t a, uint32_t b) { return b == 0 ? 0 : sat32((a + b - 1) / b); }

}  // namespace

// fetch_add returns the old value, so the first generation handed out is 1 and differs from the 0
// a new storage starts with. Relaxed order is enough, since uniqueness needs just the atomic
// increment.
uint64_t nextImageGeneration() { return g_image_generation.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t imageBytesPerPixel(ImageFormat f) {
  switch (f) {
    case ImageFormat::rgb: return 3;
    case ImageFormat::rgba: return 4;
    // Encoded png data has no fixed size per pixel, so a caller that divides by the result must
    // rule this format out first.
    case ImageFormat::png: return 0;
    case ImageFormat::gray_alpha: return 2;
    case ImageFormat::gray: return 1;
  }
  return 4;
}

std::string_view imageFormatName(ImageFormat f) {
  switch (f) {
    case ImageFormat::rgb: return "rgb";
    case ImageFormat::rgba: return "rgba";
    case ImageFormat::png: return "png";
    case ImageFormat::gray_alpha: return "gray_alpha";
    case ImageFormat::gray: return "gray";
  }
  return "rgba";
}

// Frame 3, for instance, is frames[1]. Testing n >= 2 first keeps n - 2 from wrapping for n = 0,
// which yields null. The pointer goes stale once the vector of frames reallocates.
std::vector<uint8_t>* Image::frameData(uint32_t n) {
  if (n == 1) return data_held ? &data : nullptr;
  if (n >= 2 && n - 2 < frames.size() && frames[n - 2].byte_count == 0) return &frames[n - 2].data;
  return nullptr;
}

// Pixels not held here still count by their recorded size, so releasing them leaves the charge
// against the limit unchanged as long as that recorded size matches.
uint64_t Image::byteSize() const {
  uint64_t size = data_held ? data.size() : data_byte_count;
  for (const Frame& f : frames) size += f.byte_count != 0 ? f.byte_count : f.data.size();
  return size;
}

bool Image::drawable() const { return data_held && (frames.empty() || frames.back().byte_count == 0); }

// Read byteSize before calling this, since it measures the vectors emptied here. Clearing alone
// would keep their capacity, hence the shrink requests.
void Image::deinit() {
  data.clear();
  data.shrink_to_fit();
  frames.clear();
  frames.shrink_to_fit();
}

Placement::Size Placement::pixelSize(uint32_t image_width, uint32_t image_height,
                                     const ImageGrid& grid) const {
  const Size src = visibleSource(*this, image_width, image_height);
  // Without columns or rows the source is shown at its own size, and the in-cell offset takes
  // nothing away from it.
  if (columns == 0 && rows == 0) return src;
  const uint32_t cw = grid.cellWidth();
  const uint32_t ch = grid.cellHeight();
  const uint32_t xoff = effectiveOffset(x_offset, cw);
  const uint32_t yoff = effectiveOffset(y_offset, ch);
  Size out;
  // The offset comes out of the requested cells: 4 columns of 10 px with an offset of 3 leave 37
  // px for the image.
  if (columns != 0) out.width = subFloor(sat32(uint64_t{columns} * cw), xoff);
  if (rows != 0) out.height = subFloor(sat32(uint64_t{rows} * ch), yoff);
  // A 200x100 source at 4 columns of 10 px is 40 wide, and (100 + 40 * 100) / 200 gives a height
  // of 20. The product of two 32-bit values plus half the divisor still fits in 64 bits.
  if (columns != 0 && rows == 0) {
    // Keep the source's aspect ratio, rounded to nearest.
    out.height = src.width == 0
                     ? 0
                     : sat32((uint64_t{src.width} / 2 + uint64_t{out.width} * src.height) / src.width);
  } else if (rows != 0 && columns == 0) {
    out.width = src.height == 0
                    ? 0
                    : sat32((uint64_t{src.height} / 2 + uint64_t{out.height} * src.width) / src.height);
  }
  return out;
}

Placement::Size Placement::gridSize(const Image& image, const ImageGrid& grid) const {
  if (columns != 0 && rows != 0) return {columns, rows};
  const Size px = pixelSize(image.width, image.height, grid);
  const uint32_t cw = grid.cellWidth();
  const uint32_t ch = grid.cellHeight();
  // Adds back the offset that pixelSize took off, so a placement with just columns = 4 gives 37 +
  // 3 = 40 px and exactly 4 columns of 10 px.
  return {ceilDiv(uint64_t{px.width} + effectiveOffset(x_offset, cw), cw),
          ceilDiv(uint64_t{px.height} + effectiveOffset(y_offset, ch), ch)};
}

std::optional<Placement::Rect> Placement::rect(uint32_t image_width, uint32_t image_height,
                                               const ImageGrid& grid) const {
  if (location != Location::pin || pin == nullptr || pin->garbage) return std::nullopt;
  // gridSize reads nothing but the width and height of the image, so an otherwise empty one will
  // do.
  Image probe;
  probe.width = image_width;
  probe.height = image_height;
  const Size gs = gridSize(probe, grid);
  if (gs.width == 0 || gs.height == 0) return std::nullopt;
  // The pin's own row is the first one, hence height - 1; the zero test above keeps that from
  // wrapping.
  Pin br = pin->downOverflow(gs.height - 1).pin;
  const uint32_t last_col = grid.cols == 0 ? 0 : grid.cols - 1u;
  // Cut off at the last column: a pin at x 78 with 5 columns on an 80-column grid ends at 79, not
  // 82.
  br.x = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{pin->x} + gs.width - 1, last_col));
  br.garbage = false;
  Pin tl = *pin;
  return Rect{tl, br};
}

// The origin is clamped first so that the subtractions can't wrap. For an image 100 wide with
// source_x 30, a source_width of 0 or 90 becomes 70. A width of 0 afterwards means nothing
// remains, and running this again changes nothing.
void Placement::normalizeSource(uint32_t image_width, uint32_t image_height) {
  source_x = std::min(source_x, image_width);
  source_y = std::min(source_y, image_height);
  const uint32_t rest_w = image_width - source_x;
  const uint32_t rest_h = image_height - source_y;
  source_width = source_width == 0 ? rest_w : std::min(source_width, rest_w);
  source_height = source_height == 0 ? rest_h : std::min(source_height, rest_h);
}

bool Placement::trimBottom(uint32_t image_width, uint32_t image_height, const ImageGrid& grid,
                           uint32_t rows_cut, uint32_t grid_rows) {
  // Works on a copy that is written back at the end, so the early returns leave the placement as
  // it was.
  Placement p = *this;
  p.normalizeSource(image_width, image_height);
  if (p.rows != 0) {
    if (grid_rows == 0) return false;
    // With explicit rows the source is cut in proportion: 100 px over 5 rows with 2 cut loses 40,
    // leaving 60 px and 3 rows if rows was 5. At least one pixel must stay, because a
    // source_height of 0 would mean "to the image's edge".
    const uint64_t cut = uint64_t{p.source_height} * rows_cut / grid_rows;
    if (cut >= p.source_height) return false;
    p.source_height -= static_cast<uint32_t>(cut);
    p.rows = subFloor(p.rows, rows_cut);
  } else {
    const uint32_t ch = grid.cellHeight();
    // With rows 0, the height that stays is counted in cell pixels: 5 rows of 20 px, 2 cut and an
    // offset of 4 leave 56. The arithmetic is signed because the result can fall to 0 or below.
    const int64_t visible = int64_t{ch} * (int64_t{grid_rows} - rows_cut) -
                            int64_t{effectiveOffset(y_offset, ch)};
    if (visible <= 0) return false;
    p.source_height = static_cast<uint32_t>(std::min<int64_t>(p.source_height, visible));
  }
  *this = p;
  return true;
}

// Unlike the overload that takes the pages, this one evicts nothing, checks no limit and leaves
// the generation alone. A replaced image's placements stay, so their count must carry over to the
// new image.
void ImageStorage::addImage(Image image) {
  image.stored_generation = generation;
  auto it = images.find(image.id);
  if (it != images.end()) {
    total_bytes -= it->second.byteSize();
    image.placement_count = it->second.placement_count;
    it->second.deinit();
  }
  total_bytes += image.byteSize();
  const uint32_t id = image.id;
  images.insert_or_assign(id, std::move(image));
}

// A nonzero id decides alone and the number is then ignored. Images stored under one generation
// are told apart by the lowest id, because the map's iteration order is not fixed. The pointer
// lasts until that image is erased.
Image* ImageStorage::findImage(uint32_t image_id, uint32_t image_number) {
  if (image_id != 0) {
    auto it = images.find(image_id);
    return it == images.end() ? nullptr : &it->second;
  }
  if (image_number == 0) return nullptr;
  Image* best = nullptr;
  for (auto& [id, image] : images) {
    if (image.number != image_number) continue;
    if (best == nullptr || image.stored_generation > best->stored_generation ||
        (image.stored_generation == best->stored_generation && image.id < best->id))
      best = &image;
  }
  return best;
}

// Room is made first and the old image replaced last, so a failure leaves the old image with this
// id in place. The argument is moved from only on success.
bool ImageStorage::addImage(PageList& pages, Image& image) {
  const uint64_t new_bytes = image.byteSize();
  if (new_bytes > limit) return false;
  auto old = images.find(image.id);
  const uint64_t old_bytes = old == images.end() ? 0 : old->second.byteSize();
  if (old == images.end() && images.size() >= max_images) {
    // The entry cap counts like bytes: the oldest, least useful image makes room.
    if (!evictImages(pages, 1, image.id)) {
      log::warn("kitty_gfx", "failed to evict enough images for required bytes");
      return false;
    }
  }
  // Replacing gives back the old bytes: a total of 100 with 30 old and 50 new needs 120, so a
  // limit of 100 means evicting 20.
  const uint64_t required = total_bytes - std::min(total_bytes, old_bytes) + new_bytes;
  if (required > limit) {
    const uint64_t excess = required - limit;
    log::info("kitty_gfx", "evicting images to make space for ", excess, " bytes");
    if (!evictImages(pages, excess, image.id)) {
      log::warn("kitty_gfx", "failed to evict enough images for required bytes");
      return false;
    }
  }
  old = images.find(image.id);
  if (old != images.end()) {
    // Must come before the image is erased, as each deletion lowers the count stored in it.
    deletePlacementsOf(pages, image.id);
    deleteOrphanedRelatives(false);
    total_bytes -= std::min(total_bytes, old->second.byteSize());
    old->second.deinit();
    images.erase(old);
  }
  image.flags &= Image::flag_evict_first | Image::flag_terminal_id;
  // The old image's placements are gone by now; a count left over from the caller would keep
  // deleteImageIfUnused from ever freeing this image.
  image.placement_count = 0;
  total_bytes += new_bytes;
  // Advances the generation first, so the image is stamped with a fresh value that findImage and
  // evictImages can order by.
  markChanged();
  image.image_generation = generation;
  image.stored_generation = generation;
  const uint32_t id = image.id;
  images.insert_or_assign(id, std::move(image));
  return true;
}

// Charges the bytes before the frame exists. The caller must then store a frame of just that size,
// or total_bytes no longer matches the sum of byteSize.
bool ImageStorage::reserveFrameBytes(PageList& pages, uint32_t image_id, uint64_t bytes) {
  if (bytes > limit) return false;
  if (total_bytes + bytes <= limit) {
    total_bytes += bytes;
    return true;
  }
  const uint64_t excess = total_bytes + bytes - limit;
  if (excess > limit) return false;
  log::info("kitty_gfx", "evicting images for animation frame, evicting=", excess);
  if (!evictImages(pages, excess, image_id)) {
    log::warn("kitty_gfx", "failed to evict enough images for animation frame");
    return false;
  }
  total_bytes += bytes;
  return true;
}

// Keys are gathered first because deletePlacement erases from the map being walked. With nothing
// to delete it returns early and the generation stays put.
void ImageStorage::sweepGarbage(PageList& pages) {
  std::vector<PlacementKey> doomed;
  for (const auto& [key, p] : placements) {
    if (p.location == Placement::Location::pin && p.pin != nullptr && p.pin->garbage) doomed.push_back(key);
  }
  if (doomed.empty()) return;
  for (const PlacementKey& key : doomed) deletePlacement(pages, key);
  deleteOrphanedRelatives(false);
  markChanged();
}

// Sweeping first keeps dead placements from using up the cap. The internal flag is part of the
// key, so an assigned id 1 doesn't collide with a given id 1.
bool ImageStorage::addPlacement(PageList& pages, uint32_t image_id, uint32_t placement_id,
                                const Placement& placement) {
  sweepGarbage(pages);
  PlacementKey key{placement_id, placement_id == 0, image_id};
  if (placement_id == 0) key.placement_id = next_internal_placement_id++;
  auto it = placements.find(key);
  if (it != placements.end()) {
    // The replaced pin is untracked here, so the new placement needs a pin of its own; the same
    // pointer would end up stored but untracked. The image's count stays, as one entry takes the
    // place of another.
    if (it->second.location == Placement::Location::pin && it->second.pin != nullptr)
      pages.untrackPin(it->second.pin);
    it->second = placement;
  } else {
    auto img = images.find(image_id);
    if (img == images.end() || placements.size() >= max_placements ||
        img->second.placement_count >= (1u << 30) - 1)
      return false;
    img->second.placement_count++;
    placements.emplace(key, placement);
  }
  markChanged();
  return true;
}

// Leaves relatives of the deleted placements, and the change counters, to the caller.
void ImageStorage::deletePlacementsOf(PageList& pages, uint32_t image_id) {
  std::vector<PlacementKey> keys;
  for (const auto& [key, p] : placements) {
    if (key.image_id == image_id) keys.push_back(key);
  }
  for (const PlacementKey& key : keys) deletePlacement(pages, key);
}

// An unknown key is ignored. The image stays even when its count drops to 0; deleteImageIfUnused
// is the separate step that frees it.
void ImageStorage::deletePlacement(PageList& pages, const PlacementKey& key) {
  auto it = placements.find(key);
  if (it == placements.end()) return;
  if (it->second.location == Placement::Location::pin && it->second.pin != nullptr) {
    pages.untrackPin(it->second.pin);
  }
  auto img = images.find(key.image_id);
  if (img != images.end() && img->second.placement_count > 0) img->second.placement_count--;
  placements.erase(it);
}

void ImageStorage::deleteImageIfUnused(uint32_t image_id) {
  auto it = images.find(image_id);
  if (it == images.end() || it->second.placement_count != 0) return;
  total_bytes -= std::min(total_bytes, it->second.byteSize());
  it->second.deinit();
  images.erase(it);
}

// With C relative to B and B relative to a deleted A, C may be visited while B still exists, so it
// goes in a later pass. Relative placements have no tracked pin to release here.
void ImageStorage::deleteOrphanedRelatives(bool free_images) {
  // Restart after every removal: removing a parent can orphan its children in turn.
  for (bool removed = true; removed;) {
    removed = false;
    for (auto it = placements.begin(); it != placements.end(); ++it) {
      const Placement& p = it->second;
      if (p.location != Placement::Location::relative || placements.contains(p.parent)) continue;
      // Copied out because erasing the entry destroys the key it is read from.
      const uint32_t image_id = it->first.image_id;
      auto img = images.find(image_id);
      if (img != images.end() && img->second.placement_count > 0) img->second.placement_count--;
      placements.erase(it);
      if (free_images) deleteImageIfUnused(image_id);
      removed = true;
      break;
    }
  }
}

void ImageStorage::deleteInActiveArea(PageList& pages, const ImageGrid& grid, bool free_images) {
  std::vector<PlacementKey> doomed;
  for (const auto& [key, p] : placements) {
    if (p.location != Placement::Location::pin || p.pin == nullptr || p.pin->garbage) continue;
    std::optional<int64_t> row = activeRowOf(pages, *p.pin);
    if (!row) continue;
    // A pin up in the history can still reach into view: at row -2 and 4 rows high, the image ends
    // at row 1 and counts as visible.
    bool visible = *row >= 0;
    if (!visible) {
      auto img = images.find(key.image_id);
      if (img == images.end()) continue;
      auto r = p.rect(img->second.width, img->second.height, grid);
      if (!r) continue;
      std::optional<int64_t> bottom = activeRowOf(pages, r->bottom_right);
      visible = bottom && *bottom >= 0;
    }
    if (visible) doomed.push_back(key);
  }
  for (const PlacementKey& key : doomed) {
    deletePlacement(pages, key);
    if (free_images) deleteImageIfUnused(key.image_id);
  }
}

// Images that still have a placement, such as a virtual one or one wholly in the history, are
// kept. Both maps can only shrink here, so comparing sizes catches any removal.
void ImageStorage::deleteAllVisible(PageList& pages, const ImageGrid& grid) {
  const size_t placements_before = placements.size();
  const size_t images_before = images.size();
  deleteInActiveArea(pages, grid, true);
  deleteOrphanedRelatives(false);
  std::vector<uint32_t> ids;
  ids.reserve(images.size());
  for (const auto& [id, image] : images) ids.push_back(id);
  for (uint32_t id : ids) deleteImageIfUnused(id);
  if (placements.size() != placements_before || images.size() != images_before) {
    change_counter++;
    bumpGeneration();
  }
}

void ImageStorage::setLimit(PageList& pages, uint64_t new_limit) {
  // A limit of 0 drops everything, including a chunked transmission in progress, and the paged
  // addImage then refuses any image that has bytes.
  if (new_limit == 0) {
    deinit(pages);
    total_bytes = 0;
    next_image_id = first_terminal_id;
    animation_generation.reset();
    change_counter = 1;
    bumpGeneration();
  } else if (total_bytes > new_limit) {
    const uint64_t excess = total_bytes - new_limit;
    log::info("kitty_gfx", "evicting images to lower limit, evicting=", excess);
    if (!evictImages(pages, excess)) {
      log::warn("kitty_gfx", "failed to evict enough images for required bytes");
    }
  }
  limit = new_limit;
}

// Returning false doesn't bring back what was evicted on the way. Pointers to images other than
// the spared one may be dangling afterwards.
bool ImageStorage::evictImages(PageList& pages, uint64_t required, std::optional<uint32_t> spare) {
  if (required == 0) return true;
  uint64_t freed = 0;
  bool evicted = false;
  while (freed < required) {
    // Unplaced images go first, and among equals those marked for early eviction, then the
    // oldest, then the lowest id.
    const Image* victim = nullptr;
    // The lowest rank goes first: unplaced and marked 0, unplaced 1, placed and marked 2, placed
    // 3. The final XOR flips the mark's bit so that a marked image sorts before an unmarked one.
    auto rank = [](const Image& i) {
      return ((i.placement_count > 0 ? 2u : 0u) + ((i.flags & Image::flag_evict_first) ? 1u : 0u)) ^ 1u;
    };
    auto order = [&](const Image& i) { return std::make_tuple(rank(i), i.stored_generation, i.id); };
    for (const auto& [id, image] : images) {
      if (spare && id == *spare) continue;
      if (victim == nullptr || order(image) < order(*victim)) victim = &image;
    }
    if (victim == nullptr) break;
    const uint32_t id = victim->id;
    std::vector<PlacementKey> keys;
    for (const auto& [key, p] : placements) {
      if (key.image_id == id) keys.push_back(key);
    }
    for (const PlacementKey& key : keys) deletePlacement(pages, key);
    auto it = images.find(id);
    const uint64_t size = it->second.byteSize();
    log::info("kitty_gfx", "evicting image id=", id, " bytes=", size);
    total_bytes -= std::min(total_bytes, size);
    it->second.deinit();
    images.erase(it);
    freed += size;
    evicted = true;
  }
  if (evicted) {
    // Passing false keeps the images of orphaned relatives, even if they now have no placement.
    deleteOrphanedRelatives(false);
    change_counter++;
    bumpGeneration();
  }
  return freed >= required;
}

// None means nothing was looked at, while an empty list means no pin has to be put back. The list
// holds raw pin pointers, so it must be applied before any of those placements is deleted.
std::optional<std::vector<ImageStorage::Repin>> ImageStorage::adjustForScroll(PageList& pages,
                                                                              const ImageGrid& grid,
                                                                              int32_t delta,
                                                                              bool region_only) {
  if (grid.top == 0 && grid.left == 0 && grid.bottom + 1 == grid.rows && grid.right + 1 == grid.cols) {
    return std::nullopt;
  }
  std::vector<Repin> list;
  bool changed = false;
  std::vector<PlacementKey> keys;
  keys.reserve(placements.size());
  for (const auto& [key, p] : placements) keys.push_back(key);

  for (const PlacementKey& key : keys) {
    auto it = placements.find(key);
    if (it == placements.end()) continue;
    Placement& p = it->second;
    if (p.location != Placement::Location::pin || p.pin == nullptr || p.pin->garbage) continue;
    std::optional<int64_t> active_row = activeRowOf(pages, *p.pin);
    if (!active_row || *active_row < 0) continue;
    const int64_t row = *active_row;
    if (region_only && (row < grid.top || row > grid.bottom)) continue;
    auto record = [&](int64_t r) {
      list.push_back(Repin{p.pin, static_cast<uint32_t>(std::max<int64_t>(r, 0)), p.pin->x});
    };
    auto img = images.find(key.image_id);
    if (img == images.end()) {
      record(row);
      continue;
    }
    const Placement::Size gs = p.gridSize(img->second, grid);
    const int64_t last_col = std::min<int64_t>(int64_t{p.pin->x} + gs.width - 1, grid.cols - 1);
    // A placement not wholly inside the region neither moves nor gets cropped; its present row is
    // recorded so the pin can be put back there.
    if (gs.width == 0 || gs.height == 0 || row < grid.top || row + gs.height - 1 > grid.bottom ||
        p.pin->x < grid.left || last_col > grid.right) {
      record(row);
      continue;
    }
    // In a region of rows 5 to 14, a 4-row image at row 6 scrolled by -3 lands on row 3 and loses
    // 2 rows at the top. One at row 10 scrolled by 3 lands on 13 and loses 2 at the bottom. Both
    // cuts can't occur together, as the image is no taller than the region.
    const int64_t new_row = row + delta;
    const int64_t cut_top = std::max<int64_t>(0, int64_t{grid.top} - new_row);
    const int64_t cut_bottom = std::max<int64_t>(0, new_row + gs.height - 1 - grid.bottom);
    if (cut_top >= gs.height || cut_bottom >= gs.height) {
      deletePlacement(pages, key);
      changed = true;
      continue;
    }
    if (cut_top == 0 && cut_bottom == 0) {
      record(new_row);
      continue;
    }
    changed = true;
    if (cut_top == 0) {
      if (p.trimBottom(img->second.width, img->second.height, grid,
                       static_cast<uint32_t>(cut_bottom), gs.height)) {
        record(new_row);
      } else {
        deletePlacement(pages, key);
      }
      continue;
    }
    p.normalizeSource(img->second.width, img->second.height);
    // Cropping the top moves the source origin down. With rows set, 2 of 4 rows cut from a 100 px
    // source remove 50 px; with rows 0, they remove two cell heights. The pin then goes to the
    // region's first row.
    const uint64_t cut_px = p.rows == 0 ? uint64_t(cut_top) * grid.cellHeight()
                                        : uint64_t(cut_top) * p.source_height / gs.height;
    if (cut_px < p.source_height) {
      p.source_y += static_cast<uint32_t>(cut_px);
      p.source_height -= static_cast<uint32_t>(cut_px);
      if (p.rows != 0) p.rows = subFloor(p.rows, static_cast<uint32_t>(cut_top));
      record(grid.top);
    } else {
      deletePlacement(pages, key);
    }
  }
  if (changed) {
    deleteOrphanedRelatives(false);
    change_counter++;
    bumpGeneration();
  }
  return list;
}

// Pins are untracked before the map that points to them is cleared. The change counters are not
// raised here; setLimit does that itself.
void ImageStorage::deinit(PageList& pages) {
  loading.reset();
  for (auto& [key, p] : placements) {
    if (p.location == Placement::Location::pin && p.pin != nullptr) pages.untrackPin(p.pin);
  }
  placements.clear();
  for (auto& [id, image] : images) image.deinit();
  images.clear();
  total_bytes = 0;
}

std::optional<int64_t> activeRowOf(const PageList& pages, const Pin& pin) {
  auto [top_node, top_y] = pages.activeTop();
  if (top_node == nullptr || pin.node == nullptr) return std::nullopt;
  // The active area may begin partway into a node. With top_y 10, y 12 in that node is row 2, and
  // y 0 in the next node is row 30 if this one has 40 rows. The last line of the node before is
  // row -11.
  int64_t offset = -static_cast<int64_t>(top_y);
  for (const PageList::Node* n = top_node; n != nullptr; n = n->next) {
    if (n == pin.node) return offset + pin.y;
    offset += n->data.rows;
  }
  offset = -static_cast<int64_t>(top_y);
  for (const PageList::Node* n = top_node->prev; n != nullptr; n = n->prev) {
    offset -= n->data.rows;
    if (n == pin.node) return offset + pin.y;
  }
  return std::nullopt;
}

// Writes through the pin pointers, so the placements holding them follow. If the cell doesn't
// exist, the pin keeps its current position.
void applyRepins(PageList& pages, const std::vector<ImageStorage::Repin>& list) {
  for (const ImageStorage::Repin& r : list) {
    std::optional<Pin> p = pages.pin(Point{Point::active, r.col, r.row});
    if (!p) continue;
    r.pin->node = p->node;
    r.pin->y = p->y;
    r.pin->x = p->x;
  }
}

}  // namespace corvath
