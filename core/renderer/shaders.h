#pragma once
// Render pipelines: a linked GL program, its vertex-array layout, whether it blends, and the
// sampler the built-in shaders "declare" (GL keeps samplers outside the shader text, so the
// pipeline binds it for every texture a step gives it without a sampler of its own).
//
// Binding numbers follow the slot contract of the renderer: uniform block 1 holds `Uniforms` or
// `Globals`; a step's buffer 0 is the pipeline's per-instance vertex buffer and its buffers at
// index 2, 3, ... are storage buffers; texture i is texture unit i.

#include <string>
#include <vector>

#include "core/renderer/device.h"
#include "core/renderer/gpu_types.h"

namespace corvath::renderer {

class ProgramCache;

enum class VertexLayout : uint8_t { none, image, bg_image };
enum class BuiltinSampler : uint8_t { none, nearest_clamp, linear_clamp };

struct Pipeline {
  unsigned program = 0;
  unsigned vao = 0;
  unsigned sampler = 0;
  unsigned stride = 0;  // per-instance stride of buffer 0, 0 when the pipeline reads none
  bool blending = false;

  // Compiles and links the two stages, through `programs` when given; a failure logs "metal
  // error=" with the driver's log.
  static GpuError init(Pipeline* out, std::string_view vertex, std::string_view fragment,
                       PixelFormat format, bool blending, VertexLayout layout = VertexLayout::none,
                       BuiltinSampler sampler = BuiltinSampler::none, ProgramCache* programs = nullptr);
  void deinit();
  bool valid() const { return program != 0; }
};

struct Shaders {
  // The built-in pipelines are compiled for one blending space (from the pixel format) and one
  // colour space of the input colours, with or without the linear correction of text;
  // `useColourOptions` rebuilds them when the latter two change.
  Pipeline bg_color;
  Pipeline cell_bg;
  Pipeline cell_text;
  // `cell_text` for glyphs of the grayscale atlas only, and of the colour atlas only.
  Pipeline cell_text_gray;
  Pipeline cell_text_color;
  Pipeline image;
  Pipeline bg_image;
  std::vector<Pipeline> post_pipelines;
  bool defunct = false;
  PixelFormat format = PixelFormat::invalid;
  bool display_p3 = false;
  bool linear_correction = false;
  ProgramCache* programs = nullptr;  // the built-in pipelines' programs, when given

  // Builds the five built-in pipelines and one post pipeline per custom shader (GLSL texts).
  // Built-in failures release everything and return the error; a failing post shader leaves
  // the built-ins and no post pipelines, with the warning "error initializing postprocess
  // shaders err=". The built-in programs come through `programs` when it is given (it outlives
  // the shaders); custom shaders are always compiled.
  static GpuError init(Shaders* out, const std::vector<std::string>& post_sources, PixelFormat format,
                       bool display_p3 = false, bool linear_correction = false, ProgramCache* programs = nullptr);
  // Rebuilds the built-in pipelines for input colours in Display P3 (or sRGB) and for text with
  // (or without) the linear correction; on failure the current ones stay.
  GpuError useColourOptions(bool display_p3, bool linear_correction);
  // Idempotent.
  void deinit();
  // Built and not released: the frame draw draws only with usable pipelines.
  bool usable() const { return !defunct && bg_color.valid(); }
};

}  // namespace corvath::renderer
