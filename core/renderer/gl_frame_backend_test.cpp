#include "core/renderer/gl_frame_backend.h"

#include <gtest/gtest.h>

namespace corvath::renderer {
namespace {

// The focus the renderer thread hands over is what the draw reads: the custom shaders animate
// with it and learn of a gained focus.
TEST(GlFrameBackend, FocusReachesTheDrawState) {
  DrawState s;
  s.custom_shaders_active = true;
  s.custom_shader_animation = CustomShaderAnimation::on;
  GlFrameBackend backend(s);
  ASSERT_TRUE(customShaderAnimating(s));

  backend.setFocused(false);
  EXPECT_FALSE(s.focused);
  EXPECT_FALSE(customShaderAnimating(s));
  EXPECT_FALSE(backend.customShadersAnimate(false));

  s.focus_changed = false;
  backend.setFocused(true);
  EXPECT_TRUE(s.focused);
  EXPECT_TRUE(s.focus_changed);
  EXPECT_TRUE(customShaderAnimating(s));

  // The same focus again is no change for the shaders' focus time.
  s.focus_changed = false;
  backend.setFocused(true);
  EXPECT_FALSE(s.focus_changed);
}

TEST(GlFrameBackend, VisibilityReachesTheDrawState) {
  DrawState s;
  GlFrameBackend backend(s);
  ASSERT_TRUE(s.visible);
  backend.setVisible(false);
  EXPECT_FALSE(s.visible);
  backend.setVisible(true);
  EXPECT_TRUE(s.visible);
}

}  // namespace
}  // namespace corvath::renderer
