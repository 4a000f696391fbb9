#pragma once
// The renderer's image records that need no GPU: pixels handed over for upload, the key of an
// image, and the placements drawn in one frame with their layers. The frame update fills them;
// the GL back end uploads and draws them (image_texture.h).

#include <cstdint>
#include <tuple>
#include <vector>

namespace corvath::renderer {

enum class PixelLayout : uint8_t { gray = 0, gray_alpha = 1, rgb = 2, bgr = 3, rgba = 4, bgra = 5 };

struct PendingPixels {
  std::vector<uint8_t> data;  // width × height × bytes per pixel
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::rgba;
};

struct ImageKey {
  enum class Kind : uint8_t { kitty = 0, overlay = 1 };
  uint32_t id = 0;
  Kind kind = Kind::kitty;
  // The overlay has a single image: its id is not compared.
  bool operator<(const ImageKey& o) const {
    const uint32_t a = kind == Kind::overlay ? 0 : id, b = o.kind == Kind::overlay ? 0 : o.id;
    return std::tie(kind, a) < std::tie(o.kind, b);
  }
  bool operator==(const ImageKey& o) const { return !(*this < o) && !(o < *this); }
};

struct ImagePlacement {
  ImageKey key;
  int32_t column = 0, row = 0;        // negative when it starts outside the viewport
  uint32_t offset_x = 0, offset_y = 0;  // pixels inside the cell
  uint32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  uint32_t dest_width = 0, dest_height = 0;
  int32_t z = 0;
  uint8_t layer = 0;  // 0 below the cell backgrounds, 1 between backgrounds and text, 2 above text
  bool operator==(const ImagePlacement&) const = default;
};

// The renderer's placements: kitty placements in draw order split in three layers by two
// indices, and the overlay's placements.
struct ImagePlacements {
  std::vector<ImagePlacement> kitty;
  size_t bg_end = 0;    // [0, bg_end) below the cell backgrounds
  size_t text_end = 0;  // [bg_end, text_end) between backgrounds and text; the rest above text
  std::vector<ImagePlacement> overlay;
};

}  // namespace corvath::renderer
