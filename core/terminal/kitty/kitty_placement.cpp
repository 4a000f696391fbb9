// The put and delete actions: placing stored images at the cursor, virtually or relative to a
// parent placement, and removing placements (and with upper-case targets their images).

#include <algorithm>

#include "core/support/log.h"
#include "core/terminal/kitty/kitty_graphics.h"
#include "core/terminal/terminal.h"

namespace corvath {
namespace {

// A placement may hang below at most this many ancestors.
constexpr int kMaxParentDepth = 8;

// Image lookups that fail echo the id as the client sent it. Once the image is found, callers pass
// the resolved id, so a put that named only an image number learns the id from the answer.
KittyResponse respond(std::string_view msg, uint32_t id, const KittyPutParams& p) {
  return KittyResponse{msg, id, p.image_number, p.placement_id, 0};
}

}  // namespace

// Checks the request, picks one of three locations (virtual, relative to a parent, or a tracked
// pin at the cursor), stores the placement and then moves the cursor. Failures return before
// anything is stored, so the cursor moves only for a placement that exists.
KittyResponse kittyGraphicsPut(Terminal& t, const KittyPutParams& p, KittyAction action) {
  Screen& screen = t.screen();
  ImageStorage& st = screen.images;
  if (action != KittyAction::put && action != KittyAction::transmit_and_put)
    return respond("EINVAL: image ID or number required", p.image_id, p);
  if (p.image_id == 0 && p.image_number == 0)
    return respond("EINVAL: image ID or number required", p.image_id, p);
  if (p.virtual_ && p.parent_id != 0)
    return respond("EINVAL: virtual placement cannot refer to a parent", p.image_id, p);
  Image* image = st.findImage(p.image_id, p.image_number);
  if (image == nullptr) return respond("ENOENT: image not found", p.image_id, p);
  // Later steps work from this copied id and look the image up again, rather than holding the
  // pointer across changes to the storage.
  const uint32_t image_id = image->id;

  Placement pl;
  if (p.virtual_) {
    pl.location = Placement::Location::virtual_;
  } else if (p.parent_id != 0) {
    // Runs before the parent lookups, so they see the storage as the sweep leaves it.
    st.sweepGarbage(screen.pages);
    if (!st.images.contains(p.parent_id)) return respond("ENOPARENT: parent image not found", image_id, p);
    const PlacementKey parent{p.parent_placement_id, false, p.parent_id};
    if (p.parent_placement_id == 0 || !st.placements.contains(parent))
      return respond("ENOPARENT: parent placement not found", image_id, p);
    // The loop below compares only the parents of ancestors with the new key, so a placement
    // naming itself directly has to be caught here.
    if (p.placement_id != 0 && p.parent_id == image_id && p.parent_placement_id == p.placement_id)
      return respond("EINVAL: placement cannot be its own parent", image_id, p);
    // Walks up from the parent until a placement that is not relative ends the chain. If placement
    // 2 hangs under 1, putting 1 under 2 finds that the parent of 2 is 1 and answers ECYCLE. Depth
    // 1 is the direct parent: eight ancestors pass when the eighth is not relative, while a
    // relative one at depth 8 is refused.
    PlacementKey ancestor = parent;
    for (int depth = 1;; ++depth) {
      auto it = st.placements.find(ancestor);
      if (it == st.placements.end()) return respond("ENOENT: parent chain ancestor not found", image_id, p);
      if (it->second.location != Placement::Location::relative) break;
      if (p.placement_id != 0 && it->second.parent == PlacementKey{p.placement_id, false, image_id})
        return respond("ECYCLE: parent chain creates a cycle", image_id, p);
      if (depth >= kMaxParentDepth) return respond("ETOODEEP: parent chain too deep", image_id, p);
      ancestor = it->second.parent;
    }
    pl.location = Placement::Location::relative;
    pl.parent = parent;
    pl.parent_x = p.horizontal_offset;
    pl.parent_y = p.vertical_offset;
  } else {
    // The cursor's own pin is copied and given the cursor column; the placement then gets a
    // separately tracked pin, so later cursor movement does not carry the image along.
    Pin at = *screen.cursor.page_pin;
    at.x = screen.cursor.x;
    pl.pin = screen.pages.trackPin(at);
    if (pl.pin == nullptr) {
      log::warn("kitty_gfx", "failed to create pin for Kitty graphics err=", log::Err{"OutOfMemory"});
      return respond("EINVAL: failed to prepare terminal state", image_id, p);
    }
  }
  const ImageGrid grid = t.imageGrid();
  const uint32_t cw = grid.cellWidth(), ch = grid.cellHeight();
  // Keeps the offset inside one cell: with a cell width of 10, an offset of 25 becomes 9. A cell
  // size of zero leaves the offset as sent.
  pl.x_offset = cw >= 1 ? std::min(p.x_offset, cw - 1) : p.x_offset;
  pl.y_offset = ch >= 1 ? std::min(p.y_offset, ch - 1) : p.y_offset;
  pl.source_x = p.x;
  pl.source_y = p.y;
  pl.source_width = p.width;
  pl.source_height = p.height;
  pl.columns = p.columns;
  pl.rows = p.rows;
  pl.z = p.z;
  if (!st.addPlacement(screen.pages, image_id, p.placement_id, pl)) {
    // The placement was not stored, so nothing else would release the pin tracked above. Virtual
    // and relative placements have none.
    if (pl.pin != nullptr) screen.pages.untrackPin(pl.pin);
    return respond("ENOMEM: out of memory", image_id, p);
  }

  // Virtual and relative placements leave the cursor alone.
  if (pl.location == Placement::Location::pin && !p.no_cursor_move) {
    auto img = st.images.find(image_id);
    const Placement::Size gs = pl.gridSize(img->second, grid);
    const uint16_t start = screen.cursor.x;
    // The cursor ends on the image's last row, hence height minus one. An image reaching the right
    // edge costs one more row and returns to column 0: at column 70 of 80, a 10 by 3 image gives 3
    // moves and column 0, while at column 5 it gives 2 moves and column 15.
    uint64_t moves = gs.height == 0 ? 0 : gs.height - 1;
    if (uint64_t{start} + gs.width >= t.cols) moves++;
    const ScrollingRegion& sr = t.scrolling_region;
    // Bounds the loop however many rows the client asks for. Inside the scrolling region the cap
    // is the distance to its bottom plus one screen height: 24 rows, region bottom 23 and cursor
    // row 20 give 27. The range test also keeps the subtraction from going below zero.
    uint64_t cap = t.rows;
    if (screen.cursor.y >= sr.top && screen.cursor.y <= sr.bottom && screen.cursor.x >= sr.left &&
        screen.cursor.x <= sr.right)
      cap += sr.bottom - screen.cursor.y;
    moves = std::min(moves, cap);
    for (uint64_t i = 0; i < moves; ++i) {
      // A failed move only ends the loop; the placement is already stored, so the column is still
      // set and the answer stays OK.
      if (t.index() != PageError::none) {
        log::warn("kitty_gfx", "failed to move cursor: ", log::Err{"OutOfMemory"});
        break;
      }
    }
    screen.cursor.pending_wrap = false;
    const uint64_t col = uint64_t{start} + gs.width;
    screen.cursorHorizontal(col >= t.cols ? 0 : static_cast<uint16_t>(col));
  }
  return respond("OK", image_id, p);
}

namespace {

using Kind = KittyDeleteTarget::Kind;

// Deletes the placements `pick` chooses, and with free_data their images once unused.
template <typename Pick>
void deleteWhere(Terminal& t, bool free_data, Pick pick) {
  // Keys are collected first because deleting while walking the map would invalidate the
  // iteration. It also means `pick` sees the storage before any of these deletions.
  Screen& screen = t.screen();
  ImageStorage& st = screen.images;
  std::vector<PlacementKey> doomed;
  for (const auto& [key, pl] : st.placements) {
    if (pick(key, pl)) doomed.push_back(key);
  }
  for (const PlacementKey& key : doomed) {
    st.deletePlacement(screen.pages, key);
    if (free_data) st.deleteImageIfUnused(key.image_id);
  }
}

// Placements whose rectangle holds the active-area point (x, y).
void deleteIntersecting(Terminal& t, uint32_t x, uint32_t y, bool free_data, std::optional<int32_t> z) {
  Screen& screen = t.screen();
  // The point's column is 16 bits wide, so a larger x would be cut down to a different column by
  // the cast.
  if (x > 0xffff || y > 0xffff) return;
  std::optional<Pin> at = screen.pages.pin(Point{Point::active, static_cast<uint16_t>(x), y});
  if (!at) return;
  const ImageGrid grid = t.imageGrid();
  ImageStorage& st = screen.images;
  deleteWhere(t, free_data, [&](const PlacementKey& key, const Placement& pl) {
    if (z && pl.z != *z) return false;
    auto img = st.images.find(key.image_id);
    if (img == st.images.end()) return false;
    auto r = pl.rect(img->second.width, img->second.height, grid);
    if (!r) return false;
    // Lying between the two corner pins does not bound the column on the rows in between, so the
    // columns are compared separately.
    return at->x >= r->top_left.x && at->x <= r->bottom_right.x &&
           at->isBetween(r->top_left, r->bottom_right);
  });
}

// Frame numbers count from 1, the root image, with 0 treated alike; frame n from 2 up sits at n -
// 2 in the frame list. Deleting the root promotes the first extra frame into its place.
void deleteFrames(Terminal& t, const KittyDeleteTarget& target) {
  ImageStorage& st = t.screen().images;
  if (target.image_id == 0 && target.image_number == 0) {
    log::warn("kitty_gfx", "delete animation frames requires image id or number");
    return;
  }
  Image* image = st.findImage(target.image_id, target.image_number);
  if (image == nullptr) {
    log::warn("kitty_gfx", "delete animation frames for unknown image id=", target.image_id,
              " number=", target.image_number);
    return;
  }
  // With no extra frames only the root is left, and it goes only when freeing data was asked for,
  // together with its placements.
  if (image->frames.empty()) {
    if (target.free_data) {
      const uint32_t id = image->id;
      st.deletePlacementsOf(t.screen().pages, id);
      st.deleteImageIfUnused(id);
    }
    return;
  }
  if (!image->animation) image->animation.emplace();
  Image::Animation& anim = *image->animation;
  uint32_t removed = 0;
  auto frameBytes = [](const Image::Frame& f) { return f.byte_count != 0 ? f.byte_count : f.data.size(); };
  if (target.frame <= 1) {
    // Data that is not held in memory is accounted by its recorded byte count. The min keeps the
    // unsigned total from wrapping below zero.
    const uint64_t root = image->data_held ? image->data.size() : image->data_byte_count;
    st.total_bytes -= std::min(st.total_bytes, root);
    // Moved out before the erase destroys it. Its bytes were already in the total as a frame, so
    // they are not added again.
    Image::Frame first = std::move(image->frames.front());
    image->frames.erase(image->frames.begin());
    image->data = std::move(first.data);
    image->data_held = first.byte_count == 0;
    image->data_byte_count = first.byte_count;
    // The first extra frame is always rgba: the root now is too.
    image->format = ImageFormat::rgba;
    anim.root_gap = first.gap;
  } else {
    // Numbers past the end select the last frame: with 3 extra frames, frame 9 becomes 4, at index
    // 2.
    const uint32_t n = std::min<uint64_t>(target.frame, uint64_t{image->frames.size()} + 1);
    removed = n - 2;  // the removed entry's place in the frame list
    auto it = image->frames.begin() + (n - 2);
    st.total_bytes -= std::min<uint64_t>(st.total_bytes, frameBytes(*it));
    image->frames.erase(it);
  }
  const uint32_t left = static_cast<uint32_t>(image->frames.size());
  bool restart = false;
  if (anim.current > left) {
    anim.current = left;
    restart = true;
  } else if (anim.current == removed) {
    restart = true;
  } else if (removed < anim.current) {
    anim.current--;
  }
  if (restart) {
    anim.restartTiming();
    image->image_generation = nextImageGeneration();
  }
  // Removing a frame changes neither the placement nor the image count, so the comparison at the
  // end of kittyGraphicsDelete would miss it.
  st.markChanged();
}

}  // namespace

// Each kind chooses its own victims, and a `break` for invalid or unmatched input still reaches
// the shared cleanup after the switch.
void kittyGraphicsDelete(Terminal& t, const KittyDeleteTarget& target) {
  Screen& screen = t.screen();
  ImageStorage& st = screen.images;
  const size_t placements_before = st.placements.size();
  const size_t images_before = st.images.size();
  const bool free_data = target.free_data;
  switch (target.kind) {
    case Kind::all: st.deleteInActiveArea(screen.pages, t.imageGrid(), free_data); break;
    case Kind::by_id:
    case Kind::by_number: {
      uint32_t id = target.image_id;
      if (target.kind == Kind::by_number) {
        const Image* img = st.findImage(0, target.image_number);
        if (img == nullptr) break;
        id = img->id;
      }
      // Placement id 0 means every placement of the image. A non-zero id that does not exist
      // leaves the image alone too, even with free_data.
      if (target.placement_id == 0) {
        st.deletePlacementsOf(screen.pages, id);
        if (free_data) st.deleteImageIfUnused(id);
      } else {
        const PlacementKey key{target.placement_id, false, id};
        if (!st.placements.contains(key)) break;
        st.deletePlacement(screen.pages, key);
        if (free_data) st.deleteImageIfUnused(id);
      }
      break;
    }
    case Kind::at_cursor:
      deleteIntersecting(t, screen.cursor.x, screen.cursor.y, free_data, std::nullopt);
      break;
    case Kind::frames: deleteFrames(t, target); break;
    case Kind::at_cell:
    case Kind::at_cell_z:
      if (target.x == 0 || target.y == 0) {
        log::warn("kitty_gfx", "delete intersect cell coords must be at least 1");
        break;
      }
      // Protocol cells count from 1 and the active area from 0, so cell (1, 1) becomes (0, 0); the
      // zero check above keeps this from wrapping.
      deleteIntersecting(t, target.x - 1, target.y - 1, free_data,
                         target.kind == Kind::at_cell_z ? std::optional<int32_t>(target.z) : std::nullopt);
      break;
    case Kind::id_range: {
      const uint32_t first = target.x, last = target.y;
      if (last == 0 || first > last) break;
      // Passes false because images are handled in a second pass, which also reaches images in the
      // range that had no placement.
      deleteWhere(t, false, [&](const PlacementKey& key, const Placement&) {
        return key.image_id >= first && key.image_id <= last;
      });
      if (free_data) {
        std::vector<uint32_t> ids;
        for (const auto& [id, img] : st.images)
          if (id >= first && id <= last) ids.push_back(id);
        for (uint32_t id : ids) st.deleteImageIfUnused(id);
      }
      break;
    }
    case Kind::column: {
      if (target.x == 0) {
        log::warn("kitty_gfx", "delete column must be greater than zero");
        break;
      }
      const uint64_t col = target.x - 1;
      const ImageGrid grid = t.imageGrid();
      deleteWhere(t, free_data, [&](const PlacementKey& key, const Placement& pl) {
        auto img = st.images.find(key.image_id);
        if (img == st.images.end()) return false;
        auto r = pl.rect(img->second.width, img->second.height, grid);
        return r && col >= r->top_left.x && col <= r->bottom_right.x;
      });
      break;
    }
    case Kind::row: {
      if (target.y == 0) {
        log::warn("kitty_gfx", "delete row must be greater than zero");
        break;
      }
      if (target.y - 1 > 0xffff) break;
      std::optional<Pin> at = screen.pages.pin(Point{Point::active, 0, target.y - 1});
      if (!at) break;
      const ImageGrid grid = t.imageGrid();
      deleteWhere(t, free_data, [&](const PlacementKey& key, const Placement& pl) {
        auto img = st.images.find(key.image_id);
        if (img == st.images.end()) return false;
        auto r = pl.rect(img->second.width, img->second.height, grid);
        if (!r) return false;
        // Both ends are flattened to column 0, like the probe pin, so only the rows decide and the
        // image's columns do not matter.
        Pin row_start = r->top_left, row_end = r->bottom_right;
        row_start.x = 0;
        row_end.x = 0;
        return at->isBetween(row_start, row_end);
      });
      break;
    }
    case Kind::z_index:
      deleteWhere(t, free_data, [&](const PlacementKey&, const Placement& pl) {
        return pl.location != Placement::Location::virtual_ && pl.z == target.z;
      });
      break;
  }
  // Removing a parent can strand placements relative to it. This runs before the counts are
  // compared, so those removals count as a change as well.
  st.deleteOrphanedRelatives(free_data);
  if (st.placements.size() != placements_before || st.images.size() != images_before) st.markChanged();
}

void abandonPendingTransmission(Terminal& t) {
  ImageStorage& st = t.screen().images;
  if (!st.loading) return;
  const LoadingImage& l = *st.loading;
  uint32_t remembered = 0;
  // The id must be copied out before the reset, which destroys the object `l` refers to. Frame
  // loads, numbered images and ids carrying flag_terminal_id only lose the pending load; for
  // others the image and placements under that id are deleted too.
  if (l.image.id != 0 && !l.frame && l.image.number == 0 && !(l.image.flags & Image::flag_terminal_id))
    remembered = l.image.id;
  st.loading.reset();
  if (remembered != 0) {
    KittyDeleteTarget target;
    target.kind = Kind::by_id;
    target.free_data = true;
    target.image_id = remembered;
    kittyGraphicsDelete(t, target);
  }
}

}  // namespace corvath
