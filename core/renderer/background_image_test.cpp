/*
 * Checks type recognition and option packing as plain functions, then takes one BackgroundImage
 * through a whole life with real files. That last test depends on its order: a picture is loaded
 * first, so that the refusals after it can show that it stays and the final removal has something
 * to free. The fixture makes the files in a temporary directory and remembers them for deletion.
 */
#include "core/renderer/background_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace corvath::renderer {
namespace {

// Only a view: the string has to outlive the span.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(BackgroundImage, TypeFromFirstBytesThenExtension) {
  // The explicit length keeps the zero bytes, where a plain literal would end at the first one.
  // Twelve bytes is also the shortest head that gets the full JPEG check.
  const std::string jfif("\xff\xd8\xff\xe0\0\x10JFIF\0\x01", 12);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x10
  // escape.
  const std::string exif("\xff\xd8\xff\xe1\0\x10" "Exif\0\0", 12);
  struct Case {
    std::string head, path;
    std::optional<PictureType> want;
  } cases[] = {
      {jfif, "photo.png", PictureType::jpeg},  // the bytes win over the name
      {exif, "x", PictureType::jpeg},
      {"\xff\xd8\xff\xdb", "x", PictureType::jpeg},
      {"\xff\xd8\xff\xe0", "x", PictureType::jpeg},  // short: E0 alone
      {std::string("\xff\xd8\xff\xe1\0\x10" "Nope\0\0", 12), "x", std::nullopt},
      {"\x89PNG\r\n\x1a\n", "a.jpg", PictureType::png},
      {"GIF89a", "", PictureType::gif},
      {"BMxx", "", PictureType::bmp},
      {"qoif", "", PictureType::qoi},
      {std::string("RIFF\0\0\0\0WEBP", 12), "", PictureType::webp},
      {"junk", "PICTURE.JPG", PictureType::jpeg},
      {"junk", "dir.png/pic.JfIf", PictureType::jpeg},
      {"junk", "/some/pic.webp/", PictureType::webp},
      {"junk", "noext", std::nullopt},
      {"junk", "a.tiff", std::nullopt},
  };
  // Heads that match no signature fall back to the path, so the "x" cases pass only if the bytes
  // alone decide.
  for (const Case& c : cases) EXPECT_EQ(pictureType(bytes(c.head), c.path), c.want) << c.path;
}

TEST(BackgroundImage, InstancePacking) {
  BackgroundImageConfig c;
  c.position = config::BackgroundImagePosition::center;
  EXPECT_EQ(backgroundInstance(c).info, 4);
  c.position = config::BackgroundImagePosition::center_center;
  EXPECT_EQ(backgroundInstance(c).info, 4);
  c.position = config::BackgroundImagePosition::bottom_right;
  c.fit = config::BackgroundImageFit::none_;
  c.repeat = true;
  c.opacity = 0.25f;
  // Bottom right is 8, fit 3 moves up to 48 and repeat adds 64, so info is 120.
  EXPECT_EQ(backgroundInstance(c).info, 8 | 3 << 4 | 64);
  EXPECT_EQ(backgroundInstance(c).opacity, 0.25f);
}

class BackgroundImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char d[] = "/tmp/bgimage_XXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    dir_ = d;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so every file a test makes must be listed in files_.
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string file(const std::string& name, const std::string& contents) {
    const std::string p = dir_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load opens it.
    std::ofstream(p, std::ios::binary) << contents;
    files_.push_back(p);
    return p;
  }
  // A w × h PNG of one RGBA colour.
  std::string png(const std::string& name, uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
    const std::string p = dir_ + "/" + name;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
    // The last zero before the null is the row stride and means tightly packed rows, as px is
    // filled.
    EXPECT_NE(png_image_write_to_file(&img, p.c_str(), 0, px.data(), 0, nullptr), 0);
    files_.push_back(p);
    return p;
  }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(BackgroundImageFiles, LoadReplaceRefuseAndRemove) {
  BackgroundImage b;
  // Nothing configured, nothing shown: nothing to do.
  EXPECT_EQ(b.load(std::nullopt, 4096), BackgroundImage::Error::None);
  EXPECT_FALSE(b.unload);

  ASSERT_EQ(b.load(png("a.png", 3, 2, {10, 20, 30, 40}), 4096), BackgroundImage::Error::None);
  ASSERT_TRUE(b.pending);
  EXPECT_EQ(b.pending->width, 3u);
  EXPECT_EQ(b.pending->height, 2u);
  EXPECT_EQ(b.pending->layout, PixelLayout::rgba);
  // The colour stays 10, 20, 30 beside an alpha of 40, so the pixels are not premultiplied at this
  // point.
  EXPECT_EQ(std::vector<uint8_t>(b.pending->data.begin(), b.pending->data.begin() + 4),
            (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_TRUE(b.present());
  // Plays the renderer's part of collecting the pixels. Without it the checks below could not tell
  // an old pending picture from a new one.
  b.pending.reset();

  // Each of these is logged and keeps the picture that is shown.
  const std::string too_wide = png("wide.png", 9, 1, {1, 2, 3, 255});
  for (const std::string& p : {dir_ + "/missing.png", file("pic.webp", "RIFF\0\0\0\0WEBPVP8 "),
                               file("notes.txt", "hello"), too_wide}) {
    EXPECT_EQ(b.load(p, 8), BackgroundImage::Error::None) << p;
    EXPECT_FALSE(b.pending) << p;
    EXPECT_FALSE(b.unload) << p;
    EXPECT_TRUE(b.present()) << p;
  }

  // Damaged data is a decoding error.
  EXPECT_EQ(b.load(file("bad.png", "\x89PNG\r\n\x1a\nxxxxxxxxxxxxxxxxxxxxxxxxxxx"), 4096),
            BackgroundImage::Error::WuffsError);
  // The content matches no signature, so the extension alone sends it to the JPEG decoder, which
  // then fails.
  EXPECT_EQ(b.load(file("bad.jpg", "not a jpeg at all"), 4096), BackgroundImage::Error::WuffsError);

  // Taken out of the configuration: the picture goes.
  EXPECT_EQ(b.load(std::nullopt, 4096), BackgroundImage::Error::None);
  // The failed loads before this left the first picture present, so there is still one to free.
  EXPECT_TRUE(b.unload);
  EXPECT_FALSE(b.present());
}

}  // namespace
}  // namespace corvath::renderer
