#pragma once
// The built-in shader functions as GLSL 4.50 texts, compiled by the driver when `Shaders` is
// built. Each text is one stage, to be put after `shaderHeader`; the nine functions keep their
// names as the names of these texts. The cell backgrounds are drawn as rectangles, one per run
// of cells (cell_bg_runs.h), so `cell_bg_fragment` has a vertex stage of its own.

#include <string>
#include <string_view>

namespace corvath::renderer::shader_source {

// The version line and what is fixed per pipeline: whether colours blend in linear space (which
// the target's pixel format already decides), whether colours are Display P3 values and whether
// linearly blended text gets the coverage correction.
std::string shaderHeader(bool linear_blending, bool display_p3, bool linear_correction);

extern const std::string_view full_screen_vertex;
extern const std::string_view bg_image_vertex;
extern const std::string_view cell_bg_vertex;
extern const std::string_view cell_text_vertex;
extern const std::string_view image_vertex;
extern const std::string_view bg_color_fragment;
extern const std::string_view bg_image_fragment;
extern const std::string_view cell_bg_fragment;
extern const std::string_view cell_text_fragment;
extern const std::string_view image_fragment;

}  // namespace corvath::renderer::shader_source
