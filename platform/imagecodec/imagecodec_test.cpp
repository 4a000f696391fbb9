/*
 * Inputs are built in memory with libpng, libjpeg and zlib, then passed to the decoders, and the
 * results are compared with the source data or with values worked out by hand. Good files and
 * streams are also cut short, extended or given a tight output cap, to show which error each kind
 * of failure reports. One PNG is assembled byte by byte, because its header must state a size that
 * no real pixel data here could back. The last test needs no codec and checks pixel conversion and
 * blending on literal values.
 */
#include "platform/imagecodec/imagecodec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <array>
#include <cstring>

namespace platform::imagecodec {
namespace {

// One PNG to encode. `rows` must hold exactly `h` rows of equal length, packed at the given depth
// and colour type, since `encode` finds the row length by division.
struct PngSpec {
  uint32_t w = 1, h = 1;
  int depth = 8;
  int color = PNG_COLOR_TYPE_RGBA;
  bool interlace = false;
  std::vector<uint8_t> rows = {};     // packed row data as libpng expects it
  std::vector<png_color> palette = {};
  std::vector<uint8_t> trns = {};     // palette alpha
  png_color_16 trns_gray{};
  bool gray_trns = false;
  double gamma = 0;                   // written as gAMA when set
};

// libpng calls this repeatedly with pieces of the file, so each piece is appended to the vector
// registered as the io pointer.
void writeData(png_structp png, png_bytep d, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), d, d + n);
}

std::vector<uint8_t> encode(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here. The empty result is what tells a caller that
  // encoding failed, as a written PNG has at least its signature.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, writeData, nullptr);
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.color,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The optional chunks are set before `png_write_info`, which writes them out ahead of the image
  // data. The palette goes first because its alpha entries refer to it.
  if (!s.palette.empty())
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trns.empty())
    png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  // For grey images the transparency chunk names one grey level instead of listing alphas, hence
  // the null list and zero count.
  if (s.gray_trns) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s.trns_gray));
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  png_write_info(png, info);
  // Bytes per row, not pixels: four 2-bit pixels in one row give a stride of 1. `h` must not be
  // zero.
  const size_t stride = s.rows.size() / s.h;
  std::vector<png_bytep> rows(s.h);
  for (uint32_t y = 0; y < s.h; ++y)
    rows[y] = const_cast<png_bytep>(s.rows.data() + y * stride);
  // Takes pointers to all the rows at once, so libpng can go over them several times for the Adam7
  // passes; the caller needs no code for interlacing.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(DecodePng, VariantsComeOutAsStraightRgba) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<uint8_t> want;
  };
  PngSpec rgba{.w = 1, .h = 1, .rows = {10, 20, 30, 40}};
  PngSpec rgb{.w = 2, .h = 1, .color = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3, 4, 5, 6}};
  PngSpec gray{.w = 2, .h = 1, .color = PNG_COLOR_TYPE_GRAY, .rows = {7, 200}};
  // Four pixels in one byte, leftmost in the high bits: levels 0, 1, 2, 3. Scaling to 8 bits
  // multiplies by 255 / 3 = 85, giving 0, 85, 170, 255.
  PngSpec gray2{.w = 4, .h = 1, .depth = 2, .color = PNG_COLOR_TYPE_GRAY, .rows = {0b00011011}};
  PngSpec ga{.w = 1, .h = 1, .color = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {9, 128}};
  // 16-bit: 0x8080 scales to 0x80, 0xFFFF to 0xFF; the gAMA chunk changes nothing.
  PngSpec rgba16{.w = 1, .h = 1, .depth = 16, .rows = {0x80, 0x80, 0xFF, 0xFF, 0, 0, 0x40, 0x40},
                 .gamma = 0.7};
  // Two colours but a single alpha: the first entry gets 77, and the second, having none, must
  // come out opaque.
  PngSpec pal{.w = 2, .h = 1, .depth = 8, .color = PNG_COLOR_TYPE_PALETTE, .rows = {0, 1},
              .palette = {{255, 0, 0}, {0, 0, 255}}, .trns = {77}};
  // The last member of `trns_gray` is the grey level, so samples equal to 5 become fully
  // transparent while 6 stays opaque.
  PngSpec gray_trns{.w = 2, .h = 1, .color = PNG_COLOR_TYPE_GRAY, .rows = {5, 6},
                    .trns_gray = {0, 0, 0, 0, 5}, .gray_trns = true};
  std::vector<Case> cases = {
      {"rgba", rgba, {10, 20, 30, 40}},
      {"rgb", rgb, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"gray", gray, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"gray 2-bit", gray2, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"gray+alpha", ga, {9, 9, 9, 128}},
      {"16-bit with gamma", rgba16, {0x80, 0xFF, 0, 0x40}},
      {"palette with tRNS", pal, {255, 0, 0, 77, 0, 0, 255, 255}},
      {"gray with tRNS", gray_trns, {5, 5, 5, 0, 6, 6, 6, 255}},
  };
  for (const auto& c : cases) {
    const auto bytes = encode(c.spec);
    // Stops here if the encoder failed, so that it is not mistaken for a decoder error.
    ASSERT_FALSE(bytes.empty()) << c.name;
    const auto img = decodePng(bytes);
    EXPECT_EQ(img.error, PngImage::Error::none) << c.name << " " << img.message;
    EXPECT_EQ(img.width, c.spec.w) << c.name;
    EXPECT_EQ(img.pixels, c.want) << c.name;
  }
}

TEST(DecodePng, InterlacedMatchesPlain) {
  PngSpec s{.w = 9, .h = 7, .color = PNG_COLOR_TYPE_RGB};
  // The 189 samples step by 7 modulo 256 and so are all different; a pixel put in the wrong place
  // by an interlace pass cannot go unnoticed. A size of 9 x 7 also leaves the 8 x 8 Adam7 pattern
  // incomplete at the edges.
  for (uint32_t i = 0; i < 9 * 7 * 3; ++i) s.rows.push_back(static_cast<uint8_t>(i * 7));
  const auto plain = decodePng(encode(s));
  s.interlace = true;
  const auto laced = decodePng(encode(s));
  ASSERT_EQ(plain.error, PngImage::Error::none);
  ASSERT_EQ(laced.error, PngImage::Error::none);
  EXPECT_EQ(plain.pixels.size(), 9u * 7 * 4);
  EXPECT_EQ(plain.pixels, laced.pixels);
}

TEST(DecodePng, FailuresByCause) {
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  auto r = decodePng(junk);
  EXPECT_EQ(r.error, PngImage::Error::WuffsError);
  EXPECT_FALSE(r.message.empty());

  PngSpec s{.w = 4, .h = 4};
  s.rows.assign(64, 0x33);
  auto whole = encode(s);
  // The cuts fall after the signature, inside the header chunk's checksum (bytes 29 to 32), before
  // the compressed data's own checksum, and one byte short of the end. The last shows that a file
  // with all its pixels but a broken final chunk is still refused.
  for (size_t cut : {size_t{8}, size_t{30}, whole.size() - 20, whole.size() - 1}) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(decodePng(part).error, PngImage::Error::WuffsError) << cut;
  }
  EXPECT_EQ(decodePng({}).error, PngImage::Error::WuffsError);

  // A caller's cap below 4 x 4 x 4 bytes refuses before allocating.
  r = decodePng(whole, 63);
  EXPECT_EQ(r.error, PngImage::Error::OutOfMemory);
  // Sets the caller's limit apart from a real allocation failure, which has the same error code.
  EXPECT_TRUE(r.over_cap);
  EXPECT_EQ(decodePng(whole, 64).error, PngImage::Error::none);
}

TEST(DecodePng, HugeHeaderIsRefusedBeforeAllocating) {
  // A valid signature and IHDR for 40000 x 40000 RGBA, and nothing else.
  std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Big-endian 0x9c40 is 40000 for both sides, then depth 8 and colour type 6, RGBA. That makes
  // 1,600,000,000 pixels, above `kMaxPngPixels`, and 6,400,000,000 bytes.
  const uint8_t ihdr[13] = {0, 0, 0x9c, 0x40, 0, 0, 0x9c, 0x40, 8, 6, 0, 0, 0};
  v.insert(v.end(), ihdr, ihdr + 13);
  // A chunk's checksum covers its type and data but not its length, so it starts at offset 12,
  // past the 8-byte signature and 4-byte length. It is stored highest byte first.
  const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, v.data() + 12, 4), ihdr, 13));
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(crc >> (i * 8)));
  // An empty IDAT, so the header is read completely.
  const uint8_t idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
  v.insert(v.end(), idat, idat + sizeof idat);
  const auto r = decodePng(v);
  EXPECT_EQ(r.error, PngImage::Error::Overflow);
  EXPECT_EQ(r.message, "image size 6400000000 is larger than the maximum allowed (4294967296)");
}

// A baseline JPEG of w x h pixels of one RGB colour, at the best quality.
std::vector<uint8_t> encodeJpeg(uint32_t w, uint32_t h, const uint8_t rgb[3]) {
  // The error manager must be in place before the compressor is created, since creation can
  // already report errors. The standard one ends the process on a fatal error, so no failure is
  // returned.
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates the output itself; `mem` and `size` are final only
  // after `jpeg_finish_compress`, and the caller frees the buffer.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before; they also reset the
  // quality, so that is set after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{w} * 3);
  for (uint32_t x = 0; x < w; ++x) std::memcpy(&row[x * 3], rgb, 3);
  // `jpeg_write_scanlines` advances `next_scanline`, which ends the loop; the same row is sent
  // each time.
  while (c.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  free(mem);
  return out;
}

TEST(DecodeJpeg, PixelsSizesAndFailures) {
  const uint8_t orange[3] = {240, 128, 16};
  // Neither 20 nor 11 is a multiple of 8, so the decoder must trim the padding of the edge blocks.
  const std::vector<uint8_t> jpeg = encodeJpeg(20, 11, orange);
  const auto size = jpegSize(jpeg);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 20u);
  EXPECT_EQ(size->height, 11u);
  const auto r = decodeJpeg(jpeg);
  ASSERT_EQ(r.error, PngImage::Error::none) << r.message;
  ASSERT_EQ(r.width, 20u);
  ASSERT_EQ(r.height, 11u);
  ASSERT_EQ(r.pixels.size(), 20u * 11 * 4);
  for (size_t i = 0; i < r.pixels.size(); i += 4) {
    // JPEG is lossy even at quality 100: colour conversion and rounding may shift a channel
    // slightly. Alpha is not coded, so it must be exact.
    for (size_t k = 0; k < 3; ++k) ASSERT_NEAR(r.pixels[i + k], orange[k], 3);
    ASSERT_EQ(r.pixels[i + 3], 255);
  }
  // The picture needs 20 x 11 x 4 = 880 bytes, well over the cap of 100.
  EXPECT_EQ(decodeJpeg(jpeg, 100).error, PngImage::Error::OutOfMemory);
  // Not a JPEG: the decoder's words, no pixels.
  const auto junk = decodeJpeg(std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(junk.error, PngImage::Error::WuffsError);
  EXPECT_FALSE(junk.message.empty());
  EXPECT_TRUE(junk.pixels.empty());
  // No frame header before the end of the picture.
  EXPECT_FALSE(jpegSize(std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xd9}));
}

TEST(PictureHeaders, PngSizeWithoutDecoding) {
  PngSpec s;
  // A height above 65535 shows that all four bytes are read; the low 16 bits alone would give
  // 4464.
  s.w = 3, s.h = 70000;
  s.rows.assign(size_t{3} * 4 * 70000, 0);
  const auto png = encode(s);
  const auto size = pngSize(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 3u);
  EXPECT_EQ(size->height, 70000u);
  // Twenty bytes hold the signature, chunk length, type and width, but end just before the height.
  EXPECT_FALSE(pngSize(std::span(png).first(20)));
  EXPECT_FALSE(pngSize(encodeJpeg(2, 2, std::array<uint8_t, 3>{1, 2, 3}.data())));
}

// Compresses into a buffer of the worst-case size; `compress` then replaces `len` with the length
// really used, and the rest is cut off.
std::vector<uint8_t> deflate(const std::vector<uint8_t>& in) {
  uLongf len = compressBound(in.size());
  std::vector<uint8_t> out(len);
  compress(out.data(), &len, in.data(), in.size());
  out.resize(len);
  return out;
}

TEST(InflateZlib, GrowsFromTheGuessUpToTheCap) {
  std::vector<uint8_t> plain(100000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 251);
  const auto z = deflate(plain);
  // The guesses cover zero, growth from a single byte, one byte too few (a single doubling is
  // enough), an exact fit, and a guess above the cap. The result must not depend on which was
  // given.
  for (uint64_t guess : {uint64_t{0}, uint64_t{1}, uint64_t{99999}, uint64_t{100000}, uint64_t{1} << 20}) {
    const auto r = inflateZlib(z, guess, 200000);
    EXPECT_EQ(r.error, Inflated::Error::none) << guess;
    EXPECT_EQ(r.bytes, plain) << guess;
  }
  // Exactly at the cap succeeds; one byte under fails.
  EXPECT_EQ(inflateZlib(z, 1, 100000).error, Inflated::Error::none);
  // Doubling from 1 reaches 65536, and the next step, 131072, would pass the cap; growth therefore
  // has to stop at the cap itself, not at the last power of two.
  EXPECT_EQ(inflateZlib(z, 1, 99999).error, Inflated::Error::DecompressionFailed);
}

TEST(InflateZlib, DamagedTruncatedAndTrailingInputFail) {
  const std::vector<uint8_t> plain(5000, 'x');
  auto z = deflate(plain);
  // Takes off the 4-byte checksum and the last byte of compressed data.
  std::vector<uint8_t> cut(z.begin(), z.end() - 5);
  EXPECT_EQ(inflateZlib(cut, 5000, 1 << 20).error, Inflated::Error::DecompressionFailed);
  auto extra = z;
  // The stream itself is still whole here; one byte after its end is enough for refusal.
  extra.push_back(0);
  EXPECT_EQ(inflateZlib(extra, 5000, 1 << 20).error, Inflated::Error::DecompressionFailed);
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
  const auto r = inflateZlib(junk, 10, 1 << 20);
  EXPECT_EQ(r.error, Inflated::Error::DecompressionFailed);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(inflateZlib({}, 10, 1 << 20).error, Inflated::Error::DecompressionFailed);
}

TEST(Pixels, ConversionsAndBlend) {
  std::vector<uint8_t> out;
  // Seven bytes make two RGB pixels, and the odd seventh is dropped. `out` is reused below, so
  // each conversion must also replace what the previous one left.
  ASSERT_TRUE(convertToRgba(PixelFormat::rgb, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  ASSERT_TRUE(convertToRgba(PixelFormat::gray, std::vector<uint8_t>{9}, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 255}));
  ASSERT_TRUE(convertToRgba(PixelFormat::gray_alpha, std::vector<uint8_t>{9, 3}, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 3}));

  struct B {
    std::array<uint8_t, 4> dst, src, want;
  };
  // In the last row the source weighs 128 / 255: red is 255 x 128 / 255 = 128, blue 255 x 127 /
  // 255 = 127. In the third the clear destination adds nothing, and the colour stays 200, 100, 50
  // because it is not premultiplied.
  const B table[] = {
      {{10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},  // opaque source replaces
      {{10, 20, 30, 255}, {200, 100, 50, 0}, {10, 20, 30, 255}},      // clear source keeps
      {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},       // onto clear: source as is
      {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},       // half red over blue
  };
  for (const auto& b : table) {
    // Blending writes over the destination, so it works on a copy of the constant table's entry.
    auto d = b.dst;
    blendRgbaRow(d.data(), b.src.data(), 1);
    EXPECT_EQ(d, b.want);
  }
}

}  // namespace
}  // namespace platform::imagecodec
