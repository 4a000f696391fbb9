// Fill and stroke throughput of the rasteriser on cell-sized glyph shapes (10 × 20 to 20 × 40
// pixels): the sizes every sprite draw uses. Throughput is counted in surface pixels per second.
#include <benchmark/benchmark.h>

#include "core/raster/context.h"
#include "core/raster/painter.h"

namespace {

using namespace corvath::raster;

constexpr double kPi = 3.141592653589793;

RasterSurface cell(int32_t w, int32_t h) {
  RasterSurface s;
  if (RasterSurface::init(Pixel::alpha8(0), w, h, s) != Error::None) std::abort();
  return s;
}

void countPixels(benchmark::State& state, int32_t w, int32_t h) {
  state.counters["pixels"] =
      benchmark::Counter(double(w) * h, benchmark::Counter::kIsIterationInvariantRate);
}

// A powerline-style triangle filling the cell, as the sprite face draws it.
void BM_FillTriangle(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = 2 * w;
  RasterSurface s = cell(w, h);
  Path p;
  (void)p.moveTo(0, 0);
  (void)p.lineTo(w, h / 2.0);
  (void)p.lineTo(0, h);
  (void)p.close();
  FillOptions o;
  o.anti_aliasing = AntiAliasMode(state.range(1));
  const Pattern white = Pattern::solid(Pixel::alpha8(255));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Painter::fill(s, white, p.nodes(), o));
  }
  countPixels(state, w, h);
}
BENCHMARK(BM_FillTriangle)->ArgsProduct({{10, 20}, {0, 1, 3}});

// A filled circle (curves flattened on every call).
void BM_FillCircle(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = 2 * w;
  RasterSurface s = cell(w, h);
  Path p;
  (void)p.arc(w / 2.0, h / 2.0, w / 2.0 - 1, 0, 2 * kPi);
  (void)p.close();
  FillOptions o;
  const Pattern white = Pattern::solid(Pixel::alpha8(255));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Painter::fill(s, white, p.nodes(), o));
  }
  countPixels(state, w, h);
}
BENCHMARK(BM_FillCircle)->Arg(10)->Arg(20);

// The light diagonal of U+2571: one stroked segment across the cell.
void BM_StrokeDiagonal(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = 2 * w;
  RasterSurface s = cell(w, h);
  const PathNode nodes[] = {PathNode::moveTo({w + 0.25, -0.5}), PathNode::lineTo({-0.25, h + 0.5})};
  StrokeOptions o;
  o.line_width = w / 10.0;
  const Pattern white = Pattern::solid(Pixel::alpha8(255));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Painter::stroke(s, white, nodes, o));
  }
  countPixels(state, w, h);
}
BENCHMARK(BM_StrokeDiagonal)->Arg(10)->Arg(20);

// A rounded box corner (U+256D): a line, a quarter arc and a line, round caps.
void BM_StrokeRoundedCorner(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = 2 * w;
  RasterSurface s = cell(w, h);
  for (auto _ : state) {
    Context ctx(s);
    ctx.pattern = Pattern::solid(Pixel::alpha8(255));
    ctx.line_width = w / 5.0;
    ctx.line_cap = LineCap::round;
    const double r = w / 2.0;
    (void)ctx.path.moveTo(r, h);
    (void)ctx.path.lineTo(r, h / 2.0 + r);
    (void)ctx.path.arc(w, h / 2.0 + r, r, kPi, 1.5 * kPi);
    (void)ctx.path.lineTo(w, h / 2.0);
    benchmark::DoNotOptimize(ctx.stroke());
    ctx.deinit();
  }
  countPixels(state, w, h);
}
BENCHMARK(BM_StrokeRoundedCorner)->Arg(10)->Arg(20);

// A curly underline: dashed and curved strokes through a context.
void BM_StrokeDashedCurve(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = 2 * w;
  RasterSurface s = cell(w, h);
  const double dashes[] = {2, 2};
  for (auto _ : state) {
    Context ctx(s);
    ctx.pattern = Pattern::solid(Pixel::alpha8(255));
    ctx.line_width = 2;
    ctx.dashes = dashes;
    (void)ctx.path.moveTo(0, h * 0.8);
    (void)ctx.path.curveTo(w * 0.25, h * 0.7, w * 0.25, h * 0.9, w * 0.5, h * 0.8);
    (void)ctx.path.curveTo(w * 0.75, h * 0.7, w * 0.75, h * 0.9, w, h * 0.8);
    benchmark::DoNotOptimize(ctx.stroke());
    ctx.deinit();
  }
  countPixels(state, w, h);
}
BENCHMARK(BM_StrokeDashedCurve)->Arg(10)->Arg(20);

// The overlay's aliased hairlines on an rgba surface.
void BM_Hairline(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = 2 * w;
  RasterSurface s;
  if (RasterSurface::init(Pixel::rgba(0, 0, 0, 0), w, h, s) != Error::None) std::abort();
  const PathNode nodes[] = {PathNode::moveTo({0, 0}), PathNode::lineTo({w - 1.0, h - 1.0}),
                            PathNode::lineTo({0, h - 1.0}), PathNode::close()};
  StrokeOptions o;
  o.hairline = true;
  o.anti_aliasing = AntiAliasMode::none;
  const Pattern red = Pattern::solid(Pixel::rgba(255, 0, 0, 255));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Painter::stroke(s, red, nodes, o));
  }
  countPixels(state, w, h);
}
BENCHMARK(BM_Hairline)->Arg(10)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
