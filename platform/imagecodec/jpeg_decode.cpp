// JPEG to 8-bit RGBA through libjpeg-turbo, with the same limits and results as the PNG decoder.

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "platform/imagecodec/imagecodec.h"

namespace platform::imagecodec {

namespace {

struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

void onJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  cinfo->err->format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings (corrupt but decodable data) do not stop decoding and are not printed.
void onMessage(j_common_ptr, int) {}

}  // namespace

PngImage decodeJpeg(std::span<const uint8_t> data, uint64_t max_bytes) {
  PngImage out;
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onMessage;
  // Everything the jump may skip lives in `out` or `cinfo`, both constructed before setjmp.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out.pixels = {};
    out.width = out.height = 0;
    out.error = PngImage::Error::WuffsError;
    out.message = err.message;
    return out;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  const uint64_t n = uint64_t{cinfo.image_width} * cinfo.image_height;
  if (n > kMaxPngPixels) {
    jpeg_destroy_decompress(&cinfo);
    out.error = PngImage::Error::Overflow;
    out.message = "image size " + std::to_string(n * 4) + " is larger than the maximum allowed (" +
                  std::to_string(kMaxPngPixels * 4) + ")";
    return out;
  }
  if (n * 4 > max_bytes) {
    jpeg_destroy_decompress(&cinfo);
    out.error = PngImage::Error::OutOfMemory;
    out.over_cap = true;
    return out;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.pixels.resize(size_t{out.width} * out.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + size_t{cinfo.output_scanline} * out.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

}  // namespace platform::imagecodec
