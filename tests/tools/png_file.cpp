/*
 * Converts a premultiplied RGBA frame to straight alpha and writes it with libpng as an 8-bit PNG.
 * The conversion changes the by-value copy, so the caller's pixels stay as they were.
 */
#include "tests/tools/png_file.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace {

bool writePng(const char* path, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports an error by jumping back here with a non-zero value; the block is then skipped,
  // `ok` stays false and the cleanup below still runs.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, rgba.data() + size_t{y} * w * 4);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

// The frame stores premultiplied colour; PNG carries straight alpha.
void unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    // Divides with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. The cap
    // holds a colour larger than its alpha at 255.
    for (size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
  }
}

}  // namespace

bool writeRgbaPng(const char* path, std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  unpremultiply(rgba);
  return writePng(path, rgba, width, height);
}
