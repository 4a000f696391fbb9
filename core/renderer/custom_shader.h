#pragma once
// Custom post-processing shaders in the Shadertoy style: each file defines `mainImage`, reads the
// rendered frame from `iChannel0` and gets time, resolution, cursor, focus and colours through
// the `Globals` block. Files are prefixed, compiled to SPIR-V by glslang and translated back to
// GLSL 4.50 by SPIRV-Cross (binding numbers kept), then built into post pipelines by `Shaders`.
//
// Loading runs inside the frame draw under the renderer's draw mutex; glslang's process-wide
// set-up is `initCustomShaderCompiler`, called once at process start (and safe to call again).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/renderer/gpu_resources.h"
#include "core/renderer/gpu_types.h"

namespace corvath::renderer {

// A custom shader file larger than this fails to load (FileTooBig).
inline constexpr size_t kMaxCustomShaderBytes = 4 * 1024 * 1024;

struct CustomShaderEntry {
  std::string path;
  bool required = true;
};

// The fixed text put before every custom shader file.
std::string_view customShaderPrefix();

// glslang's result: 0 when its process set-up failed; the same on every call.
int initCustomShaderCompiler();

// All or nothing: the translated GLSL texts in list order. `path` names the file in logs.
GpuError loadCustomShaders(const std::vector<CustomShaderEntry>& entries, std::vector<std::string>* out);
GpuError spirvFromGlsl(std::string_view path, const std::string& source, std::vector<uint32_t>* spirv);
// SPIRV-Cross's GLSL back end at version 450 (where the original design asked for Metal).
GpuError glslFromSpirv(const void* spirv, size_t bytes, std::string* out);

struct CustomShaderState {
  Texture front;
  Texture back;
  unsigned sampler = 0;  // linear, clamp to edge
  Buffer uniforms;       // one `Globals`

  static GpuError init(CustomShaderState* out, const Device& device, PixelFormat format);
  // Keeps the old pair when the new one cannot be made.
  GpuError resize(const Device& device, uint32_t width, uint32_t height);
  void deinit();
};

// The renderer's custom-shader clock; monotonic.
struct CustomShaderClock {
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point previous{};
  bool has_start = false;
  bool has_previous = false;
};

struct CustomShaderFrameInputs {
  std::chrono::steady_clock::time_point now;
  uint32_t width = 0, height = 0;         // last drawn surface size
  float left_padding = 0, top_padding = 0;
  float cell_width = 0, cell_height = 0;
  const CellText* cursor_under_text = nullptr;  // first of the cursor list under the text
  const CellText* cursor_over_text = nullptr;   // first of the cursor list over the text
  bool focused = false;
};

// The per-frame update of `Globals` while custom shaders are active. `focus_changed` is the
// renderer's note of a focus change; it is cleared once a focus gain is recorded.
void updateCustomShaderGlobals(Globals* g, CustomShaderClock* clock, const CustomShaderFrameInputs& in,
                               bool* focus_changed);

}  // namespace corvath::renderer
