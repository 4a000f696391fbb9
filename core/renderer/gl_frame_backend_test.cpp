#include "core/renderer/gl_frame_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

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


// What a frame update hands over, kept so that one input at a time can be changed.
struct Inputs {
  Inputs() {
    cells.columns = 2, cells.rows = 1;
    cells.bg.resize(2);
    cells.lists.resize(3);
    cells.lists[1].push_back(CellText{});
    uniforms.grid_size[0] = 2, uniforms.grid_size[1] = 1;
    colors.palette[1] = {205, 0, 0};
  }
  FrameInputs view() {
    return {uniforms, cells, cells_changed, overlay_on ? &overlay : nullptr, &kitty, &background, &colors,
            scrollbar_on ? &scrollbar : nullptr, backdrop};
  }
  Uniforms uniforms;
  CellContents cells;
  bool cells_changed = false;
  ShaderColors colors;
  KittyImages kitty;
  BackgroundImage background;
  Overlay overlay;
  bool overlay_on = false;
  std::array<uint64_t, 3> scrollbar = {40, 0, 40};
  bool scrollbar_on = false;
  std::optional<Rgb> backdrop;
};

PendingPixels onePixel() {
  PendingPixels p;
  p.data = {1, 2, 3, 255};
  p.width = p.height = 1;
  return p;
}

// Every update asked for a frame, so each key cost a whole frame before its echo arrived.
TEST(GlFrameBackend, OnlyChangedInputsAskForANewFrame) {
  struct Case {
    const char* name;
    std::function<void(Inputs&, DrawState&, GlFrameBackend&)> change;
    bool new_frame;
    // Hand-overs after it that still ask for a frame: the overlay's going, the shaders' previous
    // cursor style catching up with the current one.
    int settling = 0;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Inputs&, DrawState&, GlFrameBackend&) {}, false},
      {"a scrollbar report alone", [](Inputs& in, DrawState&, GlFrameBackend&) { in.scrollbar_on = true; }, false},
      {"new cells", [](Inputs& in, DrawState&, GlFrameBackend&) { in.cells_changed = true; }, true},
      {"the cursor's place in the uniforms",
       [](Inputs& in, DrawState&, GlFrameBackend&) { in.uniforms.cursor_pos[0] = 1; }, true},
      {"the background colour", [](Inputs& in, DrawState&, GlFrameBackend&) { in.uniforms.bg_color[0] = 9; }, true},
      {"the backdrop", [](Inputs& in, DrawState&, GlFrameBackend&) { in.backdrop = Rgb{1, 2, 3}; }, true},
      {"the screen size", [](Inputs& in, DrawState&, GlFrameBackend&) { in.uniforms.screen_size[0] = 640; }, true},
      {"a snapshot colour", [](Inputs& in, DrawState&, GlFrameBackend&) { in.colors.palette[1] = {0, 205, 0}; }, true},
      {"the cursor style custom shaders see",
       [](Inputs& in, DrawState&, GlFrameBackend&) { in.colors.cursor_style = 2; }, true, 1},
      {"a kitty image's pixels",
       [](Inputs& in, DrawState&, GlFrameBackend&) { in.kitty.uploads.emplace_back(7, onePixel()); }, true},
      {"a kitty image let go", [](Inputs& in, DrawState&, GlFrameBackend&) { in.kitty.unloads.push_back(7); }, true},
      {"the background picture's pixels",
       [](Inputs& in, DrawState&, GlFrameBackend&) { in.background.pending = onePixel(); }, true},
      {"the background picture's placing",
       [](Inputs& in, DrawState&, GlFrameBackend&) {
         in.background.instance.opacity = 0.5f;
         ++in.background.generation;
       },
       true},
      {"the overlay",
       [](Inputs& in, DrawState&, GlFrameBackend&) {
         const OverlayFeature features[] = {OverlayFeature::hyperlinks};
         in.overlay.rebuild(features, RenderState{}, 8, 16, 16, 16);
         ASSERT_TRUE(in.overlay.present());
         in.overlay_on = true;
       },
       true, 1},
      {"a focus change", [](Inputs&, DrawState&, GlFrameBackend& b) { b.setFocused(false); }, true},
      {"a draw that failed", [](Inputs&, DrawState& s, GlFrameBackend&) { s.draw_failed = true; }, true},
      {"a frame the GPU failed", [](Inputs&, DrawState& s, GlFrameBackend&) { s.health = 1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawState s;
    GlFrameBackend backend(s);
    Inputs in;
    in.cells_changed = true;
    backend.frameInputs(in.view());
    EXPECT_TRUE(s.cells_changed || s.other_changed) << "the first inputs are drawn";
    // Drawn: the draw clears the change flags.
    in.cells_changed = false;
    s.cells_changed = s.other_changed = false;

    c.change(in, s, backend);
    backend.frameInputs(in.view());
    EXPECT_EQ(s.cells_changed || s.other_changed, c.new_frame);
    if (in.scrollbar_on) EXPECT_TRUE(s.notification_pending) << "kept for the draw, which sends it also when it skips the frame";

    // The same inputs once more (hand-overs emptied as the renderer does) ask for nothing.
    s.cells_changed = s.other_changed = false;
    in.cells_changed = false;
    in.kitty.uploads.clear();
    in.kitty.unloads.clear();
    in.background.pending.reset();
    in.overlay_on = false;
    s.health = 0;
    for (int i = 0; i < c.settling; ++i) {
      backend.frameInputs(in.view());
      EXPECT_TRUE(s.cells_changed || s.other_changed) << "settling";
      s.cells_changed = s.other_changed = false;
    }
    backend.frameInputs(in.view());
    EXPECT_FALSE(s.cells_changed || s.other_changed) << "the same inputs again";
  }
}

}  // namespace
}  // namespace corvath::renderer
