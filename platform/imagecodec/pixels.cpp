// Pixel conversions to RGBA and the source-over blend of non-premultiplied RGBA.

#include <new>

#include "platform/imagecodec/imagecodec.h"

namespace platform::imagecodec {

// An unlisted value falls through to 4, so convertToRgba never divides by zero.
uint32_t bytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::rgb: return 3;
    case PixelFormat::rgba: return 4;
    case PixelFormat::gray_alpha: return 2;
    case PixelFormat::gray: return 1;
  }
  return 4;
}

bool convertToRgba(PixelFormat f, std::span<const uint8_t> src, std::vector<uint8_t>& out) {
  const uint32_t bpp = bytesPerPixel(f);
  // Division drops a trailing partial pixel: 10 rgb bytes give 3 pixels and 12 output bytes.
  const size_t n = src.size() / bpp;
  try {
    out.resize(n * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint8_t* s = src.data();
  uint8_t* d = out.data();
  switch (f) {
    case PixelFormat::rgba:
      // An empty span may carry a null pointer, so nothing is copied for zero pixels.
      if (n != 0) std::copy(s, s + n * 4, d);
      break;
    case PixelFormat::rgb:
      for (size_t i = 0; i < n; ++i, s += 3, d += 4) {
        d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255;
      }
      break;
    case PixelFormat::gray:
      for (size_t i = 0; i < n; ++i, s += 1, d += 4) {
        d[0] = d[1] = d[2] = s[0]; d[3] = 255;
      }
      break;
    case PixelFormat::gray_alpha:
      for (size_t i = 0; i < n; ++i, s += 2, d += 4) {
        d[0] = d[1] = d[2] = s[0]; d[3] = s[1];
      }
      break;
  }
  return true;
}

void blendRgbaRow(uint8_t* dst, const uint8_t* src, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, dst += 4, src += 4) {
    const uint32_t sa = src[3];
    if (sa == 255) {
      dst[0] = src[0]; dst[1] = src[1]; dst[2] = src[2]; dst[3] = 255;
      continue;
    }
    if (sa == 0) continue;
    // In 1/255 units: out_a = sa + da (1 - sa); out_c = (sc sa + dc da (1 - sa)) / out_a.
    const uint32_t da = dst[3];
    const uint32_t dw = da * (255 - sa);                 // destination weight x 255
    const uint32_t oa255 = sa * 255 + dw;                // out alpha x 255
    for (int c = 0; c < 3; ++c) {
      // Both terms share the x 255 scale of oa255, which is above zero because sa is at least 1
      // here. Colour 200 at alpha 128 over 100 at alpha 255 has dw 32385 and oa255 65025, so num
      // is 9766500 and the rounded result 150. The sum stays below 2^24, well inside 32 bits.
      const uint32_t num = src[c] * sa * 255 + dst[c] * dw;
      dst[c] = static_cast<uint8_t>((num + oa255 / 2) / oa255);
    }
    // Must follow the colour loop, though da already holds the old alpha.
    dst[3] = static_cast<uint8_t>((oa255 + 127) / 255);
  }
}

}  // namespace platform::imagecodec
