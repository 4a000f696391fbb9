#pragma once
// Image decoding for the core: PNG and JPEG to 8-bit RGBA, picture sizes from their headers, zlib inflation with an output cap, conversions
// of the smaller pixel formats to RGBA and the source-over blend of RGBA rows.
//
// Nothing here logs: a failure carries the text the caller logs ("decode err=" and the decoder's
// own words). Every function is pure with respect to its inputs and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::imagecodec {

// The most pixels a PNG may have: 4 GiB of RGBA.
inline constexpr uint64_t kMaxPngPixels = 1073741824;

struct PngImage {
  enum class Error : uint8_t {
    none,
    OutOfMemory,  // an allocation failed, or the caller's byte cap was reached
    Overflow,     // width x height x 4 beyond 64 bits, or more than kMaxPngPixels
    WuffsError,   // not a PNG, damaged or truncated data, an unsupported variant
  };
  Error error = Error::none;
  // OutOfMemory only: the refusal was the caller's cap, not the system's memory.
  bool over_cap = false;
  // The text to log after "decode err=" (WuffsError) or the whole size warning (Overflow).
  std::string message;
  std::vector<uint8_t> pixels;  // width x height x 4, rows without gaps, not premultiplied
  uint32_t width = 0;
  uint32_t height = 0;
};

// Decodes a whole PNG file in one pass straight into the output buffer. Channels are the file's
// values scaled to 8 bits: no gamma or colour-space conversion, no premultiplication. Palette,
// grey, 16-bit, tRNS and interlaced files all come out as RGBA. The pixel count is checked from
// the header before any pixel memory is allocated; `max_bytes` caps the output buffer.
PngImage decodePng(std::span<const uint8_t> data, uint64_t max_bytes = UINT64_MAX);

// Decodes a baseline or progressive JPEG (grey, YCbCr, CMYK) to RGBA with alpha 255, with the
// pixel limit, cap and results of `decodePng` (the record is the same).
PngImage decodeJpeg(std::span<const uint8_t> data, uint64_t max_bytes = UINT64_MAX);

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The size a PNG's header (IHDR) or a JPEG's frame header states, read without decoding; none
// when the header is not there or not whole.
std::optional<PictureSize> pngSize(std::span<const uint8_t> data);
std::optional<PictureSize> jpegSize(std::span<const uint8_t> data);

struct Inflated {
  enum class Error : uint8_t { none, OutOfMemory, DecompressionFailed };
  Error error = Error::none;
  std::string message;  // the decoder's words for a damaged stream, when it gave any
  std::vector<uint8_t> bytes;
};

// Inflates one zlib stream. The output starts at `size_guess` (at least 1) and doubles while the
// decoder asks for room, never past `max_bytes`: output that would need more, input left after
// the stream's end, and a damaged or truncated stream all give DecompressionFailed.
Inflated inflateZlib(std::span<const uint8_t> data, uint64_t size_guess, uint64_t max_bytes);

enum class PixelFormat : uint8_t { rgb, rgba, gray_alpha, gray };
uint32_t bytesPerPixel(PixelFormat f);

// The pixels as RGBA (alpha 255 where the source has none) into `out`; a trailing partial pixel
// is dropped. False when memory ran out.
bool convertToRgba(PixelFormat f, std::span<const uint8_t> src, std::vector<uint8_t>& out);

// Blends `pixels` RGBA pixels of `src` onto `dst`, both not premultiplied, source over.
void blendRgbaRow(uint8_t* dst, const uint8_t* src, size_t pixels);

}  // namespace platform::imagecodec
