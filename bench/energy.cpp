// One frame of the tab activity animation, 400 × 64 pixels, drawn by the GL program on the
// headless context (llvmpipe here) and waited for: it must stay under 2 ms. The C++ reference of the
// same frame is timed beside it for scale.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>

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

}  // namespace

BENCHMARK_MAIN();
