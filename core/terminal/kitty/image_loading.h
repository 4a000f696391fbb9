#pragma once
// Turning a transmission into an image: the loading state of one transmission (chunked or not),
// reading its data from the payload, a file, a temporary file or a shared-memory object,
// inflating and decoding it, and checking dimensions and lengths.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/terminal/kitty/image_storage.h"
#include "core/terminal/kitty/kitty_command.h"

namespace corvath {

// The most data one transmission may carry (and one file read, inflation or decoded PNG hold).
inline constexpr uint64_t kKittyMaxDataBytes = 419430400;
// The largest width or height of an image.
inline constexpr uint32_t kKittyMaxDimension = 10000;
// Paths and shared-memory names, with their terminating NUL.
inline constexpr size_t kKittyMaxPathBytes = 1024;

template <typename T>
using KittyLoadResult = std::variant<T, KittyLoadError>;

struct LoadingImage {
  Image image;  // id, number, width, height, flags (eviction hint), format
  KittyCompression compression = KittyCompression::none;
  std::vector<uint8_t> data;
  KittyResponse response;  // the pending response: ids of the first command
  std::optional<KittyPutParams> put;
  std::optional<KittyFrameParams> frame;
  uint64_t target_changed_at = 0;  // frame transmissions: the target's stamp at the start
  KittyQuiet quiet = KittyQuiet::verbose;

  // Builds the loading state from a transmit, transmit_and_put, query or frame command and reads
  // its data (the payload, or the medium the payload names).
  static KittyLoadResult<std::unique_ptr<LoadingImage, ImageStorage::LoadingDeleter>> init(
      const KittyGraphicsCommand& cmd, const ImageLoadLimits& limits);

  [[nodiscard]] std::optional<KittyLoadError> addData(std::span<const uint8_t> bytes);
  // Inflates, decodes and validates; the data moves into the image.
  KittyLoadResult<Image> complete();
};

using LoadingImagePtr = std::unique_ptr<LoadingImage, ImageStorage::LoadingDeleter>;

struct ByteRange {
  uint64_t start = 0, end = 0;
};
// The bytes of a shared-memory object of `object_size` to read for keys S and O.
KittyLoadResult<ByteRange> loadingDataRange(const LoadingImage& l, uint64_t object_size,
                                            uint32_t size, uint32_t offset);

// Reads a file or temporary file for a transmission (the payload is the path).
KittyLoadResult<std::vector<uint8_t>> readKittyFile(const KittyTransmitParams& t,
                                                    std::span<const uint8_t> path,
                                                    const ImageLoadLimits& limits);

}  // namespace corvath
