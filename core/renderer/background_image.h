#pragma once
// The picture behind the cells ("background-image" and its options): reading and recognising the
// file, decoding PNG or JPEG to RGBA, and the instance record that tells the shader where and how
// to draw it. The pixels go to the back end with the next frame's inputs.
//
// A picture wider or taller than the back end's largest texture could never be shown: its size
// is read from the header first and such a picture is refused with a warning (the previous one
// stays), so a huge file is neither read whole nor decoded.
//
// Threads: the renderer thread, under the renderer's draw mutex.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config/enums.h"
#include "core/renderer/gpu_types.h"
#include "core/renderer/image_placement.h"

namespace corvath::renderer {

struct BackgroundImageConfig {
  std::optional<std::string> path;
  float opacity = 1;
  config::BackgroundImagePosition position = config::BackgroundImagePosition::center;
  config::BackgroundImageFit fit = config::BackgroundImageFit::contain;
  bool repeat = false;

  // The options other than the path are equal.
  bool sameOptions(const BackgroundImageConfig& o) const {
    return opacity == o.opacity && position == o.position && fit == o.fit && repeat == o.repeat;
  }
};

// The shader's record: opacity, and position (bits 0-3, "center" as center-center), fit (bits
// 4-5) and repeat (bit value 64) packed into `info`.
BgImageInstance backgroundInstance(const BackgroundImageConfig& c);

enum class PictureType : uint8_t { png, jpeg, gif, bmp, qoi, webp };
std::string_view pictureTypeName(PictureType t);
// The type from the first bytes, else from the file name's extension (ASCII case ignored).
std::optional<PictureType> pictureType(std::span<const uint8_t> head, std::string_view path);

class BackgroundImage {
 public:
  enum class Error : uint8_t { None, OutOfMemory, Overflow, WuffsError };
  // The largest file read.
  static constexpr uint64_t kMaxFileBytes = 4294967295;
  // How much is read before the header is looked at.
  static constexpr size_t kHeaderBytes = 256 * 1024;

  // Loads the configured picture, or (no path) lets the current one go. Only decoding errors are
  // returned; every other problem is logged and leaves the previous picture in place.
  Error load(const std::optional<std::string>& path, uint32_t max_texture_size);

  // A picture is shown or on its way.
  bool present() const { return present_; }

  // For the back end, taken with the next frame inputs: new pixels (RGBA), or that the picture
  // is to be freed; the renderer clears both after the hand-over.
  std::optional<PendingPixels> pending;
  bool unload = false;
  // The instance, and a counter bumped whenever it changes.
  BgImageInstance instance;
  uint64_t generation = 1;

 private:
  bool present_ = false;
};

std::string_view backgroundErrorName(BackgroundImage::Error e);

}  // namespace corvath::renderer
