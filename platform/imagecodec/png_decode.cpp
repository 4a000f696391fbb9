// PNG decoding over libpng's full API. The simplified API would apply the file's gamma to 16-bit
// data; here the transforms are only expansion, 16-to-8 scaling, grey-to-RGB and an opaque filler,
// so each channel is the file's value scaled to 8 bits.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "platform/imagecodec/imagecodec.h"

namespace platform::imagecodec {
namespace {

struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  std::string error;
};

void readBytes(png_structp png, png_bytep out, size_t len) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (len > r->data.size() - r->pos) {
    r->error = "truncated input";
    png_error(png, "truncated input");
  }
  std::memcpy(out, r->data.data() + r->pos, len);
  r->pos += len;
}

void onPngError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r != nullptr && r->error.empty()) r->error = msg != nullptr ? msg : "unknown";
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngHandles() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

}  // namespace

PngImage decodePng(std::span<const uint8_t> data, uint64_t max_bytes) {
  PngImage out;
  Reader reader{data, 0, {}};
  PngHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onWarning);
  if (h.png == nullptr) {
    out.error = PngImage::Error::OutOfMemory;
    return out;
  }
  h.info = png_create_info_struct(h.png);
  if (h.info == nullptr) {
    out.error = PngImage::Error::OutOfMemory;
    return out;
  }
  // The size limit is ours (checked below); libpng's default of a million per side is lifted.
  png_set_user_limits(h.png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(h.png, &reader, readBytes);

  // Everything the jump may skip lives outside this frame or in `out`, whose vector is
  // constructed before setjmp and only resized after it.
  std::unique_ptr<png_bytep[]> rows;
  if (setjmp(png_jmpbuf(h.png))) {
    out.pixels = {};
    out.pixels.shrink_to_fit();
    out.width = out.height = 0;
    if (reader.error == "out of memory" || reader.error == "Out of Memory" ||
        reader.error == "Insufficient memory") {
      out.error = PngImage::Error::OutOfMemory;
    } else {
      out.error = PngImage::Error::WuffsError;
      out.message = reader.error;
    }
    return out;
  }

  png_read_info(h.png, h.info);
  png_uint_32 w = 0, hgt = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(h.png, h.info, &w, &hgt, &depth, &color, &interlace, nullptr, nullptr);

  const uint64_t n = uint64_t{w} * hgt;  // both below 2^31: no overflow in 64 bits
  if (n > kMaxPngPixels) {
    out.error = PngImage::Error::Overflow;
    out.message = "image size " + std::to_string(n * 4) + " is larger than the maximum allowed (" +
                  std::to_string(kMaxPngPixels * 4) + ")";
    return out;
  }
  const uint64_t bytes = n * 4;
  if (bytes > max_bytes) {
    out.error = PngImage::Error::OutOfMemory;
    out.over_cap = true;
    return out;
  }

  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(h.png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(h.png);
  if (png_get_valid(h.png, h.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(h.png);
  if (depth == 16) png_set_scale_16(h.png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(h.png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(h.png, h.info, PNG_INFO_tRNS))
    png_set_filler(h.png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(h.png);
  png_read_update_info(h.png, h.info);
  if (png_get_rowbytes(h.png, h.info) != size_t{w} * 4) {
    reader.error = "unexpected row layout";
    png_longjmp(h.png, 1);
  }

  try {
    if (bytes > 0) out.pixels.resize(static_cast<size_t>(bytes));
    rows = std::make_unique<png_bytep[]>(hgt);
  } catch (const std::bad_alloc&) {
    out.pixels = {};
    out.error = PngImage::Error::OutOfMemory;
    return out;
  }
  for (png_uint_32 y = 0; y < hgt; ++y) rows[y] = out.pixels.data() + size_t{y} * w * 4;
  png_read_image(h.png, rows.get());
  // The file must end properly: a stream cut anywhere, even in its last chunk, is damaged.
  png_read_end(h.png, nullptr);
  out.width = w;
  out.height = hgt;
  return out;
}

}  // namespace platform::imagecodec
