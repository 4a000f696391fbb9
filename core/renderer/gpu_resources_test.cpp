/*
 * Checks buffers, textures and atlas copies by reading stored bytes back from GL, and tells reuse
 * from replacement by comparing object names. The growth tests run several requests on one object,
 * so the order of their steps matters. Refusals show up as an error value with the output
 * untouched, or as a stopped program in the death test.
 */
#include "core/renderer/gpu_resources.h"

#include <epoxy/gl.h>

#include "core/renderer/testing/gl_fixture.h"

namespace corvath::renderer {
namespace {

class GpuResourcesTest : public testing::GlTest {};

// `n` must not exceed the buffer's byte size, or GL reports an error and `out` stays zeroed.
std::vector<uint8_t> bufferBytes(const Buffer& b, size_t n) {
  std::vector<uint8_t> out(n);
  glGetNamedBufferSubData(b.name(), 0, static_cast<GLsizeiptr>(n), out.data());
  return out;
}

TEST_F(GpuResourcesTest, BuffersGrowToTwiceTheNeedAndNeverShrink) {
  Buffer b;
  ASSERT_EQ(Buffer::init(&b, sizeof(CellBg)), GpuError::ok);
  EXPECT_EQ(b.capacity(), 1u);
  unsigned first = b.name();
  ASSERT_EQ(b.sync(nullptr, 0), GpuError::ok);
  EXPECT_EQ(b.name(), first) << "syncing nothing keeps the buffer";
  std::vector<CellBg> five(5, CellBg{{1, 2, 3, 4}});
  ASSERT_EQ(b.sync(five), GpuError::ok);
  EXPECT_EQ(b.capacity(), 10u);
  EXPECT_EQ(bufferBytes(b, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  unsigned grown = b.name();
  std::vector<CellBg> two(2, CellBg{{9, 9, 9, 9}});
  ASSERT_EQ(b.sync(two), GpuError::ok);
  EXPECT_EQ(b.name(), grown);
  EXPECT_EQ(b.capacity(), 10u);
  // Reads just the two records written; the three behind them still hold the earlier values.
  EXPECT_EQ(bufferBytes(b, 8), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9, 9, 9}));
  b.deinit();
}

TEST_F(GpuResourcesTest, AtlasTexturesAreRemadeOnlyToGrow) {
  AtlasTexture t;
  ASSERT_EQ(Texture::init(&t.texture, device_, PixelFormat::r8_unorm, kTextureShaderRead, 1, 1), GpuError::ok);
  std::vector<uint8_t> small(512 * 512, 7), big(1024 * 1024, 9);
  ASSERT_EQ(syncAtlasTexture(device_, {small.data(), 512, AtlasFormat::grayscale, 1}, &t), GpuError::ok);
  EXPECT_EQ(t.texture.width, 512u);
  unsigned at512 = t.texture.texture;
  small[0] = 42;
  ASSERT_EQ(syncAtlasTexture(device_, {small.data(), 512, AtlasFormat::grayscale, 2}, &t), GpuError::ok);
  EXPECT_EQ(t.texture.texture, at512) << "changed but not grown: only copied";
  EXPECT_EQ(readBack(t.texture)[0], 42);
  ASSERT_EQ(syncAtlasTexture(device_, {big.data(), 1024, AtlasFormat::grayscale, 3}, &t), GpuError::ok);
  EXPECT_EQ(t.texture.width, 1024u);
  EXPECT_EQ(t.texture.height, 1024u);
  // The new texture was created while the old one was alive, so it cannot have taken over the old
  // name; false here means the old one was deleted.
  EXPECT_FALSE(glIsTexture(at512));
  EXPECT_EQ(readBack(t.texture)[0], 9);
  t.texture.deinit();

  // A colour atlas: BGRA in, read back as RGBA.
  AtlasTexture c;
  ASSERT_EQ(Texture::init(&c.texture, device_, PixelFormat::bgra8_unorm_srgb, kTextureShaderRead, 1, 1), GpuError::ok);
  const uint8_t bgra[4] = {1, 2, 3, 4};
  ASSERT_EQ(syncAtlasTexture(device_, {bgra, 1, AtlasFormat::bgra, 1}, &c), GpuError::ok);
  EXPECT_EQ(readBack(c.texture), (std::vector<uint8_t>{3, 2, 1, 4}));
  c.texture.deinit();
}

TEST_F(GpuResourcesTest, TexturesLargerThanTheDeviceAllowsFail) {
  Texture t;
  // One past the limit in width alone, so the height of 1 cannot be the cause.
  EXPECT_EQ(Texture::init(&t, device_, PixelFormat::r8_unorm, kTextureShaderRead, device_.max_texture_size + 1, 1),
            GpuError::MetalFailed);
  EXPECT_EQ(t.texture, 0u);
}

using GpuResourcesDeathTest = GpuResourcesTest;

TEST_F(GpuResourcesDeathTest, UnsupportedAtlasFormatStops) {
  AtlasTexture t;
  const uint8_t px[3] = {};
  // The format is rejected before the pixels are read or a texture is made. The statement dies in
  // a child process, so the test itself runs on.
  EXPECT_DEATH(syncAtlasTexture(device_, {px, 1, AtlasFormat::bgr, 1}, &t), "unsupported atlas format for Metal texture");
  EXPECT_DEATH(bytesPerPixel(PixelFormat::invalid), "invalid pixel format");
}

}  // namespace
}  // namespace corvath::renderer
