/*
 * Makes a device's context current around each test, and supplies pixel reads and grid uniforms
 * for hand-made draws.
 */
#include "core/renderer/testing/gl_fixture.h"

#include "core/renderer/projection.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace corvath::renderer::testing {

void GlTest::SetUp() {
  std::string why;
  KAVRO_NEEDS(chooseMetalDevice(&device_, &why) == GpuError::ok,
              "an OpenGL 4.5 context (EGL surfaceless Mesa): " + why);
  scope_ = std::make_unique<platform::gpu::ContextScope>(*device_.context);
  ASSERT_TRUE(scope_->ok());
}

// After a skipped SetUp the scope is null and this does nothing; otherwise it ends while device_
// still exists.
void GlTest::TearDown() { scope_.reset(); }

std::vector<uint8_t> GlTest::readBack(const Texture& t) {
  return platform::gpu::readTextureRgba(t.texture, t.width, t.height);
}

std::array<uint8_t, 4> GlTest::pixel(const std::vector<uint8_t>& img, uint32_t width, uint32_t x, uint32_t y) {
  // Four bytes per pixel, rows tightly packed: in an image 4 wide, pixel (1, 1) starts at (1 * 4 +
  // 1) * 4 = 20. The caller keeps x and y inside the image.
  size_t o = (static_cast<size_t>(y) * width + x) * 4;
  return {img[o], img[o + 1], img[o + 2], img[o + 3]};
}

Uniforms gridUniforms(uint32_t width, uint32_t height, uint16_t cols, uint16_t rows, float cw, float ch,
                      std::array<float, 4> padding) {
  Uniforms u;
  GridGeometry g{width, height, padding[0], padding[1], padding[2], padding[3], cols, rows, cw, ch};
  applyGridGeometry(g, &u);
  u.cell_size[0] = cw;
  u.cell_size[1] = ch;
  u.grid_size[0] = cols;
  u.grid_size[1] = rows;
  return u;
}

}  // namespace corvath::renderer::testing
