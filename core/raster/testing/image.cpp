/*
 * Turns surfaces into hex-digit text for comparison and into PNG files for viewing. Both
 * matchesPicture overloads compare text first and touch the disk only when it differs: they write
 * the expected image, then mismatch writes the actual one and builds the failure message. Surfaces
 * and text pictures are both expanded to packed RGB bytes, which writeRgbRows hands to libpng. An
 * image that cannot be written costs only its line in the message, not the reported failure.
 */
#include "core/raster/testing/image.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace corvath::raster::testing {
namespace {

// Needs width * height * 3 bytes in rgb. Empty sizes are refused before the file is opened, so
// they leave nothing on disk.
bool writeRgbRows(const std::vector<uint8_t>& rgb, int width, int height,
                  const std::string& path) {
  if (width <= 0 || height <= 0) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // With no error handler given, libpng reports errors by jumping back here. Such a jump skips
  // destructors, so no object that needs one may be created inside this block.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    }
    png_write_end(png, nullptr);
    // Set after the last libpng call that can jump, so a jump back always finds it false.
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the condition so that the file is closed even after a libpng error; its
  // result also catches a failed final flush.
  return std::fclose(f) == 0 && ok;
}

std::string artifactPath(const char* suffix) {
  const char* dir = std::getenv("KAVRO_TEST_ARTIFACTS");
  std::string base = dir != nullptr && *dir != '\0' ? dir : "test-artifacts";
  ::mkdir(base.c_str(), 0755);
  // Shared by all calls in the process, so repeated failures in one test get different names. One
  // mismatch uses two numbers, such as Suite.Name.1.expected.png and Suite.Name.2.actual.png.
  static int counter = 0;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr
                         ? std::string(info->test_suite_name()) + "." + info->name()
                         : std::string("picture");
  return base + "/" + name + "." + std::to_string(++counter) + suffix;
}

::testing::AssertionResult mismatch(const RasterSurface& actual, const std::string& want,
                                    const std::string& got,
                                    const std::string& expected_png_path) {
  std::string actual_path = artifactPath(".actual.png");
  bool wrote = writePng(actual, actual_path);
  auto result = ::testing::AssertionFailure();
  result << "picture differs\nexpected:\n" << want << "actual:\n" << got;
  if (wrote) result << "actual image: " << actual_path << "\n";
  if (!expected_png_path.empty()) result << "expected image: " << expected_png_path << "\n";
  return result;
}

}  // namespace

RasterSurface make(Pixel initial, int32_t width, int32_t height) {
  RasterSurface s;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return a surface. The caller therefore goes on after a failure.
  EXPECT_EQ(RasterSurface::init(initial, width, height, s), Error::None);
  return s;
}

std::string picture(const RasterSurface& s) {
  std::string out;
  for (int32_t y = 0; y < s.height(); ++y) {
    // The low four alpha bits are dropped, so 0xF0 and 0xFF both print f, and colour does not
    // appear at all.
    for (int32_t x = 0; x < s.width(); ++x) out += "0123456789abcdef"[s.rgbaAt(x, y).a >> 4];
    out += '\n';
  }
  return out;
}

bool writePng(const RasterSurface& s, const std::string& path) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(s.width()) * static_cast<size_t>(s.height()) * 3);
  for (int32_t y = 0; y < s.height(); ++y) {
    for (int32_t x = 0; x < s.width(); ++x) {
      Rgba8 p = s.rgbaAt(x, y);
      // Premultiplied colour over white.
      uint8_t over = static_cast<uint8_t>(255 - p.a);
      // Half-transparent blue (0, 0, 128, 128) has over = 127 and gives (127, 127, 255). The limit
      // matters for a colour above its alpha, where the sum would pass 255.
      rgb.push_back(static_cast<uint8_t>(std::min(255, p.r + over)));
      rgb.push_back(static_cast<uint8_t>(std::min(255, p.g + over)));
      rgb.push_back(static_cast<uint8_t>(std::min(255, p.b + over)));
    }
  }
  return writeRgbRows(rgb, s.width(), s.height(), path);
}

bool writePicturePng(std::string_view text, const std::string& path) {
  std::vector<uint8_t> rgb;
  // A width of -1 means no row has ended yet. A row is counted at its newline, so text without one
  // keeps -1 and writeRgbRows refuses it.
  int width = -1, height = 0, x = 0;
  for (char c : text) {
    if (c == '\n') {
      if (width >= 0 && x != width) return false;  // ragged picture
      width = x;
      x = 0;
      ++height;
      continue;
    }
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    // Multiplying by 17 spreads 0-15 over 0-255: digit 8 becomes 255 - 136 = 119.
    uint8_t grey = static_cast<uint8_t>(255 - digit * 17);
    rgb.insert(rgb.end(), {grey, grey, grey});
    ++x;
  }
  return writeRgbRows(rgb, width, height, path);
}

::testing::AssertionResult matchesPicture(const RasterSurface& actual, std::string_view expected) {
  std::string got = picture(actual);
  if (got == expected) return ::testing::AssertionSuccess();
  std::string expected_path = artifactPath(".expected.png");
  // The expected text may not be a valid picture; the cleared path then drops the image line from
  // the message.
  if (!writePicturePng(expected, expected_path)) expected_path.clear();
  return mismatch(actual, std::string(expected), got, expected_path);
}

::testing::AssertionResult matchesPicture(const RasterSurface& actual,
                                          const RasterSurface& expected) {
  std::string got = picture(actual);
  std::string want = picture(expected);
  if (got == want) return ::testing::AssertionSuccess();
  std::string expected_path = artifactPath(".expected.png");
  if (!writePng(expected, expected_path)) expected_path.clear();
  return mismatch(actual, want, got, expected_path);
}

}  // namespace corvath::raster::testing
