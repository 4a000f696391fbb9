// One frame of the tab activity animation, 400 × 64 pixels, drawn by the GL program on the
// headless context (llvmpipe here) and waited for: it must stay under 2 ms. The C++ reference of the
// same frame is timed beside it for scale, and so is the picture the processor makes of it where
// the window has no GL, afresh and as a view that keeps what its frames share makes it.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "Kavro/window/tabs/energy_program.h"
#include "Kavro/window_rules/energy_model.h"
#include "platform/gpu/gl_context.h"

namespace {

using namespace kavro::window;

EnergyFrame busyFrame() {
  EnergyAnimation a([] {
    static unsigned n = 0;
    return float((n++ * 2654435761u) % 1000) / 1000.0f;
  });
  a.start();
  EnergyFrame f;
  double now = 1;
  // Two seconds into a run: every burst slot live.
  for (int i = 0; i < 60; ++i) f = a.step(now += 1.0 / 30, 400, 64, 2, true, false);
  return f;
}

void BM_EnergyFrameGl(benchmark::State& state) {
  std::string why;
  std::unique_ptr<platform::gpu::GlContext> context = platform::gpu::GlContext::create(&why);
  if (!context) {
    state.SkipWithError(("no GL context: " + why).c_str());
    return;
  }
  platform::gpu::ContextScope scope(*context);
  std::unique_ptr<EnergyProgram> program = EnergyProgram::build(&why);
  if (!program) {
    state.SkipWithError(why.c_str());
    return;
  }
  EnergyFrame f = busyFrame();
  GLuint texture = 0, fbo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, 400, 64);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (auto _ : state) {
    program->draw(f, 400, 64);
    glFinish();
    f.u.time += 1.0f / 30;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  state.SetLabel(context->rendererName());
}
BENCHMARK(BM_EnergyFrameGl)->Unit(benchmark::kMicrosecond);

void BM_EnergyFrameReference(benchmark::State& state) {
  EnergyFrame f = busyFrame();
  for (auto _ : state) benchmark::DoNotOptimize(energyImage(f, 400, 64));
}
BENCHMARK(BM_EnergyFrameReference)->Unit(benchmark::kMicrosecond);

// The picture the processor makes for one frame where the window has no GL, made afresh and by a
// view that kept what the frames of its size share.
void BM_EnergyPicture(benchmark::State& state) {
  EnergyFrame f = busyFrame();
  const float start = f.u.time;
  std::vector<uint8_t> out;
  // The frames of one second, over again: every burst stays live.
  for (int frame = 0; auto _ : state) {
    f.u.time = start + float(frame++ % 30) / 30;
    benchmark::DoNotOptimize(energyImage8(f, 400, 64, true, true, 0.65f, out));
  }
}
BENCHMARK(BM_EnergyPicture)->Unit(benchmark::kMicrosecond);

void BM_EnergyPictureKept(benchmark::State& state) {
  EnergyFrame f = busyFrame();
  const float start = f.u.time;
  EnergyShape shape;
  std::vector<uint8_t> out;
  for (int frame = 0; auto _ : state) {
    f.u.time = start + float(frame++ % 30) / 30;
    benchmark::DoNotOptimize(shape.image8(f, 400, 64, true, true, 0.65f, out));
  }
}
BENCHMARK(BM_EnergyPictureKept)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
