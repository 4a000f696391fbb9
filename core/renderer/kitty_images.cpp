/*
 * Follows the terminal's image storage and turns it into work for the renderer: pixels to upload,
 * ids to unload and a sorted list of placements. animate moves animations on and changes the
 * generations, and prepare compares those generations to decide whether to rebuild the placements.
 * held_ remembers, per image, the last generation handled and whether it was refused, so unchanged
 * pixels are neither copied nor complained about again.
 */
#include "core/renderer/kitty_images.h"

#include <algorithm>
#include <tuple>

#include "core/support/log.h"

namespace corvath::renderer {

namespace {

constexpr std::string_view kImagesScope = "renderer_image";

std::optional<PixelLayout> layoutOf(ImageFormat f) {
  switch (f) {
    case ImageFormat::rgb: return PixelLayout::rgb;
    case ImageFormat::rgba: return PixelLayout::rgba;
    case ImageFormat::gray: return PixelLayout::gray;
    case ImageFormat::gray_alpha: return PixelLayout::gray_alpha;
    case ImageFormat::png: return std::nullopt;  // decoded before it is stored
  }
  return std::nullopt;
}

// Has to agree with bytesPerPixel, by which convertToRgba checks the same pixels again before the
// upload.
uint32_t bytesOf(PixelLayout l) {
  switch (l) {
    case PixelLayout::gray: return 1;
    case PixelLayout::gray_alpha: return 2;
    case PixelLayout::rgb:
    case PixelLayout::bgr: return 3;
    default: return 4;
  }
}

// The pixels the storage shows for the image: the designated frame of an animation.
const std::vector<uint8_t>* shownPixels(Image& image) {
  if (!image.data_held) return nullptr;
  // current counts from 0 with the root picture first, while frameData is given a number one
  // higher.
  if (image.animation && !image.frames.empty()) return image.frameData(image.animation->current + 1);
  return &image.data;
}

}  // namespace

// Advances each running animation by at most one shown frame. The result is the earliest time a
// frame falls due, in milliseconds since epoch_ and not from now; it is empty when nothing needs
// waking for.
std::optional<uint64_t> KittyImages::animate(ImageStorage& storage, std::chrono::steady_clock::time_point now) {
  if (storage.images.empty() || storage.animation_generation == storage.generation) return std::nullopt;
  if (!epoch_) epoch_ = now;
  const uint64_t elapsed =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *epoch_).count());
  std::optional<uint64_t> earliest;
  for (auto& entry : storage.images) {
    // A named reference, not a structured binding: the lambda below captures it.
    auto& img = entry.second;
    if (!img.animation || img.frames.empty() || !img.drawable()) continue;
    ImageAnimation& a = *img.animation;
    if (a.state == ImageAnimationState::stopped) continue;
    const size_t frames = img.frames.size() + 1;
    // Index 0 is the root picture with its own gap, so frame i is found at frames[i - 1].
    const auto gap = [&](size_t i) -> uint64_t { return i == 0 ? a.root_gap : img.frames[i - 1].gap; };
    uint64_t total = 0;
    for (size_t i = 0; i < frames; ++i) total += gap(i);
    // A total of 0 must be skipped: the search below passes over frames with gap 0 and would never
    // end if all were.
    if (total == 0 || (a.loop_count != 0 && a.loops_done >= a.loop_count)) continue;
    // The first timing word is the current frame's start plus one (0: not started).
    const uint64_t start = a.timing[0] != 0 ? std::min(a.timing[0] - 1, elapsed) : elapsed;
    const size_t current = std::min<size_t>(a.current, frames - 1);
    // Saturates instead of wrapping, so a huge gap means a far due time and not one already past.
    uint64_t due = start > UINT64_MAX - gap(current) ? UINT64_MAX : start + gap(current);
    if (a.timing[0] == 0) a.timing[0] = start + 1;
    if (due <= elapsed) {
      size_t next = current;
      bool wrapped = false;
      // With gaps 100, 0 and 50, a start at 0 and 130 elapsed, frame 0 was due at 100; frame 1 is
      // passed over, frame 2 is shown, and the next due time is 130 + 50 = 180. Lateness is not
      // caught up.
      do {
        next = (next + 1) % frames;
        wrapped = wrapped || next == 0;
      } while (gap(next) == 0);
      bool stop = false;
      if (wrapped) {
        // While still loading, the animation rests on its last frame instead of starting over.
        // Otherwise each wrap counts as a loop: with loop_count 2 the first wrap plays on and the
        // second stops on the last frame.
        if (a.state == ImageAnimationState::loading) {
          stop = true;
        } else {
          ++a.loops_done;
          stop = a.loop_count != 0 && a.loops_done >= a.loop_count;
        }
        if (stop) next = frames - 1;
      }
      if (next != current) {
        a.current = static_cast<uint32_t>(next);
        a.timing[0] = elapsed + 1;
        // Both generations are needed: prepare compares the storage's to rebuild at all, and
        // prepImage compares the image's to queue the new frame's pixels.
        storage.bumpGeneration();
        img.image_generation = nextImageGeneration();
        due = elapsed + gap(next);
      }
      if (stop) continue;
    }
    if (due > elapsed) earliest = std::min(earliest.value_or(UINT64_MAX), due);
  }
  // With a frame still due, the next call must scan again. Otherwise the generation is recorded,
  // bumps from this scan included, and calls return early until the storage changes.
  if (earliest) storage.animation_generation.reset();
  else storage.animation_generation = storage.generation;
  return earliest;
}

// The layer must come first in the key, because prepare cuts the sorted list into layers by two
// indices.
void sortPlacements(std::vector<ImagePlacement>& p) {
  std::sort(p.begin(), p.end(), [](const ImagePlacement& a, const ImagePlacement& b) {
    return std::tie(a.layer, a.z, a.key.kind, a.key.id) < std::tie(b.layer, b.z, b.key.kind, b.key.id);
  });
}

// Tells whether the image's placements may be drawn. Several placements of one image cost one
// copy, since later calls at the same generation answer from held_.
bool KittyImages::prepImage(Image& image, uint32_t max_texture_size) {
  const std::vector<uint8_t>* pixels = shownPixels(image);
  auto it = held_.find(image.id);
  if (it != held_.end() && it->second.stamp == image.image_generation) return !it->second.refused;
  Held& h = held_[image.id];
  h.stamp = image.image_generation;
  // Set before the checks, so every early return leaves the refusal on record.
  h.refused = true;
  const std::optional<PixelLayout> layout = layoutOf(image.format);
  // The product is taken in 64 bits, as 65536 × 65536 would be 0 in 32.
  if (!pixels || !layout ||
      pixels->size() != uint64_t{image.width} * image.height * bytesOf(*layout) || image.width == 0 ||
      image.height == 0) {
    log::warn(kImagesScope, "error preparing image for upload err=", log::Err{"ImageConversionError"});
    unloads.push_back(image.id);
    return false;
  }
  if (image.width > max_texture_size || image.height > max_texture_size) {
    log::warn(kImagesScope, "image too large for a texture, not drawn image_id=", image.id, " width=", image.width,
              " height=", image.height, " max=", max_texture_size);
    unloads.push_back(image.id);
    return false;
  }
  PendingPixels p;
  p.data = *pixels;
  p.width = image.width;
  p.height = image.height;
  p.layout = *layout;
  // A replacement for pixels not yet handed over takes their place.
  std::erase_if(uploads, [&](const auto& u) { return u.first == image.id; });
  uploads.emplace_back(image.id, std::move(p));
  h.refused = false;
  return true;
}

// Returns false when the placements of the last call still hold, and true when they were rebuilt.
bool KittyImages::prepare(Terminal& terminal, const RenderState& state, uint32_t max_texture_size) {
  ImageStorage& storage = terminal.screen().images;
  bool has_virtual = false;
  for (const RenderState::Row& row : state.row_list)
    for (const VirtualRun& run : row.virtual_runs)
      if (run.state == 2) has_virtual = true;
  const std::pair<uint64_t, uint64_t> gens{state.placement_draws_version, storage.generation};
  // Placeholder runs follow the rows rather than the generations, so they are gathered anew.
  if (generations_ == gens && !has_virtual && !had_virtual_) return false;
  generations_ = gens;
  // Remembered so that the frame after the last such run disappears still rebuilds and drops its
  // placement.
  had_virtual_ = has_virtual;
  placements_.kitty.clear();

  for (auto it = held_.begin(); it != held_.end();) {
    auto img = storage.images.find(it->first);
    if (img == storage.images.end() || !shownPixels(img->second)) {
      unloads.push_back(it->first);
      std::erase_if(uploads, [&](const auto& u) { return u.first == it->first; });
      // With the record gone, an image that returns under the same id is prepared afresh.
      it = held_.erase(it);
    } else {
      ++it;
    }
  }

  for (const PlacementDraw& d : state.placement_draws) {
    auto img = storage.images.find(d.image_id);
    if (img == storage.images.end() || !prepImage(img->second, max_texture_size)) continue;
    ImagePlacement p;
    p.key = {d.image_id, ImageKey::Kind::kitty};
    p.column = d.column;
    p.row = d.viewport_row;
    p.offset_x = d.x_offset;
    p.offset_y = d.y_offset;
    p.source_x = d.source_x, p.source_y = d.source_y;
    p.source_width = d.source_width, p.source_height = d.source_height;
    p.dest_width = d.pixel_width, p.dest_height = d.pixel_height;
    p.z = d.z;
    p.layer = d.layer;
    add(p);
  }
  for (size_t y = 0; y < state.row_list.size(); ++y)
    for (const VirtualRun& run : state.row_list[y].virtual_runs) {
      if (run.state != 2) continue;
      auto img = storage.images.find(run.image_id);
      if (img == storage.images.end() || !prepImage(img->second, max_texture_size)) continue;
      ImagePlacement p;
      p.key = {run.image_id, ImageKey::Kind::kitty};
      p.column = run.start;
      // Here the row is the index in the row list, while the placements above bring their own
      // viewport row.
      p.row = static_cast<int32_t>(y);
      p.offset_x = run.dest_x, p.offset_y = run.dest_y;
      p.source_x = run.source_x, p.source_y = run.source_y;
      p.source_width = run.source_width, p.source_height = run.source_height;
      p.dest_width = run.dest_width, p.dest_height = run.dest_height;
      p.z = -1;
      p.layer = 1;
      add(p);
    }

  sortPlacements(placements_.kitty);
  const auto& k = placements_.kitty;
  // Works only on the sorted list: layers 0, 0, 1, 2 give bg_end 2 and text_end 3. When no
  // placement matches, the index is the list's size, so the later layers are empty.
  placements_.bg_end = static_cast<size_t>(
      std::find_if(k.begin(), k.end(), [](const ImagePlacement& p) { return p.layer != 0; }) - k.begin());
  placements_.text_end = static_cast<size_t>(
      std::find_if(k.begin(), k.end(), [](const ImagePlacement& p) { return p.layer == 2; }) - k.begin());
  return true;
}

}  // namespace corvath::renderer
