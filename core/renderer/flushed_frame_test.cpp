// When a frame reaches its presenter. Where the window toolkit made the renderer's context and a
// processor rasteriser draws both (the toolkit's contexts and the renderer's in one queue, in the
// order flushed), a frame goes to the presenter once flushed, still in flight, and a draw of the
// toolkit's context made from then on already reads the finished pixels. A context of the
// renderer's own making hands a frame over only once it is finished.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <thread>

#include "core/renderer/frame_draw.h"
#include "core/renderer/testing/draw_states.h"
#include "core/renderer/testing/gl_fixture.h"
#include "platform/testing/needs.h"

namespace corvath::renderer {
namespace {

using Px = std::array<uint8_t, 4>;
using testing::NoAtlas;

// A large frame, so that the rasteriser is still at it when the frame is handed over.
constexpr uint32_t kFrameSide = 2048, kHalf = kFrameSide / 2;

Px pixelAt(const std::vector<uint8_t>& img, uint32_t width, uint32_t x, uint32_t y) {
  const size_t o = (size_t{y} * width + x) * 4;
  return {img[o], img[o + 1], img[o + 2], img[o + 3]};
}

// A surfaceless EGL context standing in for the toolkit's, and a second one sharing its objects
// that the renderer adopts as made elsewhere, as it adopts the toolkit's own.
struct ToolkitContexts {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext toolkit = EGL_NO_CONTEXT, renderer = EGL_NO_CONTEXT;

  bool make(std::string* why) {
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
      *why = "no surfaceless EGL display";
      return false;
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    toolkit = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (toolkit != EGL_NO_CONTEXT) renderer = eglCreateContext(display, EGL_NO_CONFIG_KHR, toolkit, attribs);
    if (renderer == EGL_NO_CONTEXT) *why = "no pair of shared GL 4.5 contexts";
    return renderer != EGL_NO_CONTEXT;
  }
  bool makeCurrent(EGLContext c) const { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, c); }
  ~ToolkitContexts() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (renderer != EGL_NO_CONTEXT) eglDestroyContext(display, renderer);
    if (toolkit != EGL_NO_CONTEXT) eglDestroyContext(display, toolkit);
  }
};

class AdoptedEgl : public platform::gpu::ForeignGl {
 public:
  explicit AdoptedEgl(const ToolkitContexts& c) : c_(c) {}
  bool makeCurrent() override { return c_.makeCurrent(c_.renderer); }
  bool isCurrent() const override { return eglGetCurrentContext() == c_.renderer; }
  void release() override { c_.makeCurrent(EGL_NO_CONTEXT); }

 private:
  const ToolkitContexts& c_;
};

// Notes how many frames were in flight when each frame came, and with `toolkit` set draws the
// frame there at once at half its size (a scaling blit, which samples it as the toolkit's drawing
// of a window does) and reads that back, as the toolkit would show it.
class WatchingPresenter : public platform::gpu::HeadlessPresenter {
 public:
  WatchingPresenter(const DrawState& s, const ToolkitContexts* toolkit)
      : HeadlessPresenter({kFrameSide, kFrameSide}), s_(s), toolkit_(toolkit) {}
  void frameFinished(platform::gpu::PresentedSurface& surface) override {
    in_flight.push_back(s_.in_flight.size());
    if (!toolkit_) return;
    // On a thread of its own, as the toolkit draws: a context made current on the drawing thread
    // would flush the renderer's first.
    const unsigned texture = surface.texture.load();
    std::thread([&] {
      ASSERT_TRUE(toolkit_->makeCurrent(toolkit_->toolkit));
      GLint format = 0;
      glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
      GLuint copy = 0, fbos[2] = {};
      glCreateTextures(GL_TEXTURE_2D, 1, &copy);
      glTextureStorage2D(copy, 1, static_cast<GLenum>(format), kHalf, kHalf);
      glCreateFramebuffers(2, fbos);
      glNamedFramebufferTexture(fbos[0], GL_COLOR_ATTACHMENT0, texture, 0);
      glNamedFramebufferTexture(fbos[1], GL_COLOR_ATTACHMENT0, copy, 0);
      glBlitNamedFramebuffer(fbos[0], fbos[1], 0, 0, kFrameSide, kFrameSide, 0, 0, kHalf, kHalf, GL_COLOR_BUFFER_BIT,
                             GL_NEAREST);
      shown = platform::gpu::readTextureRgba(copy, kHalf, kHalf);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      glDeleteFramebuffers(2, fbos);
      glDeleteTextures(1, &copy);
      toolkit_->makeCurrent(EGL_NO_CONTEXT);
    }).join();
  }
  std::vector<size_t> in_flight;
  std::vector<uint8_t> shown;

 private:
  const DrawState& s_;
  const ToolkitContexts* toolkit_;
};

// The grid of `useGreenBottomRowGrid` over a red background, to be drawn.
void setUpGrid(DrawState& s, Device device, platform::gpu::Presenter& view, AtlasSource& atlas) {
  testing::useGreenBottomRowGrid(s, std::move(device), view, atlas);
  const Px red = {0xff, 0, 0, 0xff};
  std::copy(red.begin(), red.end(), s.uniforms.bg_color);
  s.cells_changed = true;
}

TEST(FlushedFrame, OnAProcessorRasteriserTheToolkitsContextGetsTheFrameWhenFlushedAndReadsItFinished) {
  std::string why;
  ToolkitContexts contexts;
  KAVRO_NEEDS(contexts.make(&why), why);
  Device device;
  device.context = platform::gpu::GlContext::adopt(std::make_unique<AdoptedEgl>(contexts), &why);
  KAVRO_NEEDS(device.context != nullptr, why);
  // Not a missing piece but another kind of machine: a GPU's contexts keep the finished hand-over.
  if (device.context->rendererName().find("llvmpipe") == std::string::npos)
    GTEST_SKIP() << "llvmpipe, whose contexts share one rasteriser (here: " << device.context->rendererName() << ")";
  device.max_texture_size = device.context->maxTextureSize();

  DrawState s;
  NoAtlas atlas;
  WatchingPresenter view(s, &contexts);
  setUpGrid(s, std::move(device), view, atlas);
  EXPECT_TRUE(showsFramesWhenFlushed(s));
  ASSERT_EQ(drawFrame(s, false), GpuError::ok);

  ASSERT_EQ(view.in_flight, std::vector<size_t>{1}) << "handed over while still in flight, once";
  ASSERT_EQ(view.presentCount(), 1u);
  platform::gpu::ContextScope scope(*s.metal.device.context);
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> finished = view.readBack(&width, &height);
  ASSERT_EQ(finished.size(), size_t{kFrameSide} * kFrameSide * 4);
  const Px red = {0xff, 0, 0, 0xff}, green = testing::kGreenRow;
  EXPECT_EQ(pixelAt(finished, kFrameSide, kFrameSide - 1, kFrameSide - 1), red);
  EXPECT_EQ(pixelAt(finished, kFrameSide, 1, 5), green);
  // What the toolkit drew at the hand-over is the finished frame.
  ASSERT_EQ(view.shown.size(), size_t{kHalf} * kHalf * 4);
  EXPECT_EQ(pixelAt(view.shown, kHalf, kHalf - 1, kHalf - 1), red);
  EXPECT_EQ(pixelAt(view.shown, kHalf, 0, 2), green);
  s.ready = false;
  releaseFrames(s);
}

class OwnContext : public testing::GlTest {};

TEST_F(OwnContext, AFrameGoesToThePresenterOnlyOnceFinished) {
  DrawState s;
  NoAtlas atlas;
  WatchingPresenter view(s, nullptr);
  setUpGrid(s, std::move(device_), view, atlas);
  EXPECT_FALSE(showsFramesWhenFlushed(s));
  ASSERT_EQ(drawFrame(s, false), GpuError::ok);
  EXPECT_EQ(view.in_flight, std::vector<size_t>{0});
  EXPECT_EQ(view.presentCount(), 1u);
  s.ready = false;
  releaseFrames(s);
  device_ = std::move(s.metal.device);
}

}  // namespace
}  // namespace corvath::renderer
