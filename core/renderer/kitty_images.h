#pragma once
// The renderer's side of kitty images: which images its back end must hold (pixels copied out of
// the terminal's storage only when an image is new or its pixels changed), which it may drop,
// and the placements of the viewport in draw order, split into three layers.
//
// Threads: the renderer thread, with the terminal mutex held (the pixels are copied out of the
// storage so that drawing needs no terminal lock).

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/renderer/image_placement.h"
#include "core/terminal/render/render_state.h"
#include "core/terminal/terminal.h"

namespace corvath::renderer {

class KittyImages {
 public:
  // Brings the placements up to date after the snapshot's refresh; images wider or taller than
  // `max_texture_size` could never be shown and are left out with one warning. True when the
  // placements were rebuilt.
  bool prepare(Terminal& terminal, const RenderState& state, uint32_t max_texture_size);

  const ImagePlacements& placements() const { return placements_; }

  // Plays animated images: every image whose current frame has been shown for its gap moves to
  // its next frame (frames with a gap of 0 are skipped; an image still loading, or one that has
  // played its loops, stays on its last frame). Returns when the next frame of any image is
  // due, in milliseconds since this renderer's first animation; none when nothing animates.
  // The terminal mutex is held.
  std::optional<uint64_t> animate(ImageStorage& storage, std::chrono::steady_clock::time_point now);
  std::optional<std::chrono::steady_clock::time_point> animationEpoch() const { return epoch_; }

  // Since the last hand-over: images with new pixels, and images the back end may free. The back
  // end takes them during `frameInputs`; the renderer empties both afterwards.
  std::vector<std::pair<uint32_t, PendingPixels>> uploads;
  std::vector<uint32_t> unloads;

 private:
  // Copies the image's shown pixels out when the back end does not hold them yet; false when
  // the image cannot be drawn.
  bool prepImage(Image& image, uint32_t max_texture_size);
  void add(const ImagePlacement& p) { placements_.kitty.push_back(p); }

  struct Held {
    uint64_t stamp = 0;
    bool refused = false;  // too large or malformed: never handed over
  };
  std::unordered_map<uint32_t, Held> held_;
  ImagePlacements placements_;
  std::optional<std::pair<uint64_t, uint64_t>> generations_;  // render state's, storage's
  bool had_virtual_ = false;
  std::optional<std::chrono::steady_clock::time_point> epoch_;
};

// Draw order: by layer, then z, then image id.
void sortPlacements(std::vector<ImagePlacement>& placements);

}  // namespace corvath::renderer
