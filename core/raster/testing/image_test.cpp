/*
 * Checks the picture helpers by writing PNG files and reading them back with libpng's simplified
 * API. The fixture points the artifact variable at a fresh temporary directory, so a test can
 * count exactly the files its own comparison produced. Refused pictures are tested without the
 * fixture, since they fail before a file is opened.
 */
#include "core/raster/testing/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace corvath::raster {
namespace {

// A width and height of 0 mean that reading failed.
struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Png readPng(const std::string& path) {
  Png out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  // The format must be set between the two calls: the first fills it in from the file, and
  // PNG_IMAGE_SIZE below depends on it.
  img.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  if (png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) {
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
  }
  return out;
}

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to the literal, because mkdtemp writes the final name into
    // it.
    char tmpl[] = "/tmp/kavro-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("KAVRO_TEST_ARTIFACTS", dir_.c_str(), 1);
  }
  void TearDown() override {
    // The variable belongs to the whole process; left set, it would send later tests to a
    // directory that is gone.
    unsetenv("KAVRO_TEST_ARTIFACTS");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(PictureFiles, PngHoldsTheSurfaceOverWhite) {
  RasterSurface s;
  ASSERT_EQ(RasterSurface::init(Pixel::rgba(0, 0, 0, 0), 3, 2, s), Error::None);
  s.paintStride(0, 0, 1, Pixel::rgba(255, 0, 0, 255));
  s.paintStride(1, 1, 1, Pixel::rgba(0, 0, 128, 128));  // premultiplied half-transparent blue
  std::string path = dir_ + "/s.png";
  ASSERT_TRUE(testing::writePng(s, path));
  Png png = readPng(path);
  ASSERT_EQ(png.width, 3);
  ASSERT_EQ(png.height, 2);
  auto px = [&](int x, int y) {
    // Three bytes per pixel in rows of 3 pixels, so this works only for the 3 wide image above:
    // (1, 1) starts at byte 12.
    const uint8_t* p = &png.rgb[static_cast<size_t>((y * 3 + x) * 3)];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px(2, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(px(1, 1), (std::vector<int>{127, 127, 255}));
}

TEST_F(PictureFiles, MismatchWritesActualAndExpectedImages) {
  RasterSurface s;
  ASSERT_EQ(RasterSurface::init(Pixel::alpha8(255), 2, 2, s), Error::None);
  EXPECT_TRUE(testing::matchesPicture(s, "ff\nff\n"));
  // A match must not leave files behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  ::testing::AssertionResult r = testing::matchesPicture(s, "f0\nff\n");
  EXPECT_FALSE(r);
  int actual = 0, expected = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    std::string name = e.path().filename();
    if (name.ends_with(".actual.png")) ++actual;
    if (name.ends_with(".expected.png")) {
      ++expected;
      Png png = readPng(e.path());
      ASSERT_EQ(png.width, 2);
      EXPECT_EQ(png.rgb[3], 255);  // digit 0 is white
      EXPECT_EQ(png.rgb[0], 0);    // digit f is black
    }
  }
  EXPECT_EQ(actual, 1);
  EXPECT_EQ(expected, 1);
  // This text is added only when the actual image was written, so it also shows that writing
  // succeeded.
  EXPECT_NE(std::string(r.message()).find("actual image: "), std::string::npos);
}

TEST(PicturePng, RaggedOrForeignPicturesAreRefused) {
  EXPECT_FALSE(testing::writePicturePng("ff\nf\n", "/tmp/never-written.png"));
  EXPECT_FALSE(testing::writePicturePng("fx\n", "/tmp/never-written.png"));
  // Empty text has no finished row, so the width is still -1 when the size check refuses it.
  EXPECT_FALSE(testing::writePicturePng("", "/tmp/never-written.png"));
}

}  // namespace
}  // namespace corvath::raster
