// Picture sizes from the header alone, before anything is decoded.

#include <algorithm>

#include "platform/imagecodec/imagecodec.h"

namespace platform::imagecodec {

namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::optional<PictureSize> pngSize(std::span<const uint8_t> data) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // The signature, then the IHDR chunk: length, type, width and height.
  if (data.size() < 24 || !std::equal(kSignature, kSignature + 8, data.begin())) return std::nullopt;
  if (data[12] != 'I' || data[13] != 'H' || data[14] != 'D' || data[15] != 'R') return std::nullopt;
  return PictureSize{bigEndian32(data.data() + 16), bigEndian32(data.data() + 20)};
}

std::optional<PictureSize> jpegSize(std::span<const uint8_t> data) {
  // The frame header (SOFn) holds the size; markers before it are skipped by their lengths.
  if (data.size() < 4 || data[0] != 0xff || data[1] != 0xd8) return std::nullopt;
  size_t i = 2;
  while (i + 4 <= data.size()) {
    if (data[i] != 0xff) return std::nullopt;
    const uint8_t marker = data[i + 1];
    if (marker == 0xff) {  // fill byte
      ++i;
      continue;
    }
    const size_t length = size_t{data[i + 2]} << 8 | data[i + 3];
    const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      if (i + 9 > data.size() || length < 7) return std::nullopt;
      const uint32_t height = uint32_t{data[i + 5]} << 8 | data[i + 6];
      const uint32_t width = uint32_t{data[i + 7]} << 8 | data[i + 8];
      return PictureSize{width, height};
    }
    if (marker == 0xd9 || marker == 0xda || length < 2) return std::nullopt;  // no frame header
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace platform::imagecodec
