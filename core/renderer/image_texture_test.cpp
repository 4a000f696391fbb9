/*
 * Checks the pixel conversion and the key comparison without a GPU, then drives images through
 * prepareImages on a real GL context. The GL tests look at three things together: the state,
 * whether the GL texture name still exists, and whether the map still has the key.
 */
#include "core/renderer/image_texture.h"

#include <epoxy/gl.h>

#include "core/renderer/testing/gl_fixture.h"
#include "core/support/testing/log_capture.h"

namespace corvath::renderer {
namespace {

// Does not check the data against the size, so a test can also build a mismatched image.
PendingPixels pixels(uint32_t w, uint32_t h, PixelLayout layout, std::vector<uint8_t> data) {
  PendingPixels p;
  p.width = w;
  p.height = h;
  p.layout = layout;
  p.data = std::move(data);
  return p;
}

// Each case is two pixels in one row, enough to show that the source advances by the right step.
// The last bgra pixel has alpha 0 yet keeps its colours 6, 5, 4, which a multiplication by alpha
// would have cleared.
TEST(ConvertToRgba, ExpandsEveryLayoutWithoutTouchingAlpha) {
  struct Case {
    PixelLayout layout;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {PixelLayout::gray, {10, 30}, {10, 10, 10, 255, 30, 30, 30, 255}},
      {PixelLayout::gray_alpha, {10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}},
      {PixelLayout::rgb, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {PixelLayout::bgr, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
      {PixelLayout::bgra, {1, 2, 3, 9, 4, 5, 6, 0}, {3, 2, 1, 9, 6, 5, 4, 0}},
      {PixelLayout::rgba, {1, 2, 3, 9, 4, 5, 6, 0}, {1, 2, 3, 9, 4, 5, 6, 0}},
  };
  for (const Case& c : cases) {
    PendingPixels p = pixels(2, 1, c.layout, c.in);
    ASSERT_EQ(convertToRgba(&p), GpuError::ok);
    EXPECT_EQ(p.data, c.out) << static_cast<int>(c.layout);
    EXPECT_EQ(p.layout, PixelLayout::rgba);
  }
  // Data that does not match its size is refused, not read past its end.
  PendingPixels bad = pixels(2, 2, PixelLayout::rgb, {1, 2, 3});
  // 2 × 2 rgb needs 12 bytes and only 3 are given.
  EXPECT_EQ(convertToRgba(&bad), GpuError::WuffsError);
}

TEST(ImageKey, PrintsAndComparesAsTheRendererNamesIt) {
  EXPECT_EQ(formatImageKey({7, ImageKey::Kind::kitty}), ".{ .kitty = 7 }");
  EXPECT_EQ(formatImageKey({7, ImageKey::Kind::overlay}), ".{ .overlay = void }");
  // The ids differ but the keys are equal, because an overlay's id is left out of the comparison.
  EXPECT_EQ((ImageKey{1, ImageKey::Kind::overlay}), (ImageKey{2, ImageKey::Kind::overlay}));
  EXPECT_FALSE((ImageKey{1, ImageKey::Kind::kitty}) == (ImageKey{2, ImageKey::Kind::kitty}));
  EXPECT_FALSE((ImageKey{1, ImageKey::Kind::kitty}) == (ImageKey{1, ImageKey::Kind::overlay}));
}

class ImageTextureTest : public testing::GlTest {};

TEST_F(ImageTextureTest, UploadReplaceAndUnloadFollowTheImageStates) {
  ImageMap map;
  const ImageKey key{1, ImageKey::Kind::kitty};
  map.emplace(key, RendererImage::fromPixels(pixels(2, 1, PixelLayout::gray_alpha, {10, 20, 30, 40})));
  prepareImages(&map, device_);
  RendererImage& img = map.at(key);
  // An assertion rather than an expectation, since texture() is null in any other state and is
  // dereferenced below.
  ASSERT_EQ(img.state(), RendererImage::State::ready);
  EXPECT_TRUE(img.pending().data.empty()) << "pixels are freed after the upload";
  // The texture holds the converted pixels as uploaded.
  EXPECT_EQ(readBack(*img.texture()), (std::vector<uint8_t>{10, 10, 10, 20, 30, 30, 30, 40}));

  // New pixels for a ready image: it keeps its texture until the upload.
  unsigned old = img.texture()->texture;
  // The new picture has another size and layout, so the old texture's dimensions play no part in a
  // replacement.
  img.markForReplace(pixels(1, 1, PixelLayout::rgb, {1, 2, 3}));
  EXPECT_EQ(img.state(), RendererImage::State::replacing);
  EXPECT_TRUE(glIsTexture(old));
  prepareImages(&map, device_);
  EXPECT_EQ(img.state(), RendererImage::State::ready);
  // The new texture is created while the old one still exists, so it cannot have taken over the
  // old name and made this check pass or fail by accident.
  EXPECT_FALSE(glIsTexture(old));

  // Marked for unloading and then given pixels again: revived, not freed.
  img.markForUnload();
  EXPECT_EQ(img.state(), RendererImage::State::unload_ready);
  img.markForReplace(pixels(1, 1, PixelLayout::rgb, {4, 5, 6}));
  EXPECT_EQ(img.state(), RendererImage::State::replacing);
  prepareImages(&map, device_);
  ASSERT_EQ(map.count(key), 1u);
  img.markForUnload();
  prepareImages(&map, device_);
  // The entry is erased now and img refers to nothing, so only the map may be asked.
  EXPECT_EQ(map.count(key), 0u);
}

TEST_F(ImageTextureTest, AnImageTooLargeForATextureIsUnloadedWithOneWarning) {
  corvath::testing::LogCapture logs;
  ImageMap map;
  uint32_t w = device_.max_texture_size + 1;
  // Only the width is over the limit, and the data has the right length for it, so the size check
  // is what refuses the image.
  map.emplace(ImageKey{9, ImageKey::Kind::kitty},
              RendererImage::fromPixels(pixels(w, 1, PixelLayout::gray, std::vector<uint8_t>(w))));
  prepareImages(&map, device_);
  // The second preparation finds the map empty; an image left in it would add a second warning.
  prepareImages(&map, device_);
  EXPECT_TRUE(map.empty());
  int warnings = 0;
  for (const auto& line : logs.stderrLines())
    warnings += line.find("image too large for a texture, unloading image_id=.{ .kitty = 9 }") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace corvath::renderer
