/*
 * Draws one pixel through the built-in pipelines in two contexts that share a cache and compares
 * the colours, then checks that a failed compile stores nothing. The drawing helper makes and
 * releases its GPU objects within one call, so only the cache passes from one context to the next.
 */
#include "core/renderer/program_cache.h"

#include <epoxy/gl.h>

#include "core/renderer/shaders.h"
#include "core/renderer/testing/gl_fixture.h"

namespace corvath::renderer {
namespace {

class ProgramCacheTest : public testing::GlTest {
 protected:
  // The background colour as the cached built-in pipelines draw it into one pixel, in the
  // current context.
  std::array<uint8_t, 4> drawBackground(ProgramCache& cache) {
    Shaders shaders;
    EXPECT_EQ(Shaders::init(&shaders, {}, PixelFormat::bgra8_unorm, false, false, &cache), GpuError::ok);
    Target target;
    Buffer uniforms;
    EXPECT_EQ(Target::init(&target, device_, PixelFormat::bgra8_unorm, 1, 1), GpuError::ok);
    EXPECT_EQ(Buffer::init(&uniforms, sizeof(Uniforms)), GpuError::ok);
    Uniforms u = testing::gridUniforms(1, 1, 1, 1, 1, 1);
    // Three different colour values, so that swapped channels would change the pixel read back.
    const uint8_t bg[4] = {200, 100, 50, 255};
    std::copy(std::begin(bg), std::end(bg), u.bg_color);
    EXPECT_EQ(uniforms.sync(&u, 1), GpuError::ok);
    RenderPass pass;
    EXPECT_EQ(RenderPass::begin(&pass, {&target, nullptr, std::array<double, 4>{0, 0, 0, 0}}), GpuError::ok);
    pass.step({&shaders.bg_color, &uniforms, {}, {}, {}, RenderPassStep::Primitive::triangle, 3, 1});
    pass.end();
    EXPECT_EQ(checkMetalError(), GpuError::ok);
    const std::array<uint8_t, 4> px = pixel(readBack(target.texture), 1, 0, 0);
    // Released here, while the context that made them is still current.
    uniforms.deinit();
    target.deinit();
    shaders.deinit();
    return px;
  }
};

// A second context loads what the first one linked, and draws the same with it.
TEST_F(ProgramCacheTest, AnotherContextDrawsWithTheKeptPrograms) {
  ProgramCache cache;
  const std::array<uint8_t, 4> first = drawBackground(cache);
  EXPECT_EQ(first, (std::array<uint8_t, 4>{200, 100, 50, 255}));
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  // Without a binary format the length in link stays 0 and nothing is stored, hence the 0.
  EXPECT_EQ(cache.size(), formats > 0 ? 7u : 0u);  // the built-in pipelines

  Device other;
  ASSERT_EQ(chooseMetalDevice(&other), GpuError::ok);
  {
    platform::gpu::ContextScope scope(*other.context);
    ASSERT_TRUE(scope.ok());
    EXPECT_EQ(drawBackground(cache), first);
  }
  ASSERT_TRUE(device_.context->makeCurrent());
  // The same sources give the same keys, so the count holds whether a binary was loaded or was
  // refused and replaced.
  EXPECT_EQ(cache.size(), formats > 0 ? 7u : 0u);
}

TEST_F(ProgramCacheTest, AFailedCompileKeepsNothing) {
  ProgramCache cache;
  std::string log;
  // The undeclared name breaks the vertex stage, so link returns 0 before it reaches the store.
  EXPECT_EQ(cache.link("#version 450 core\nvoid main() { nonsense; }\n", "#version 450 core\nvoid main() {}\n", &log), 0u);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace corvath::renderer
