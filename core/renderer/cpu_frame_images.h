#pragma once
// The pictures of a frame the processor draws, as the GL image pipelines draw them: kitty images
// and the overlay (one quad per placement, sampled bilinearly in linear light and clamped at the
// edges, as the image pipeline's sampler and sRGB textures do), and the background picture over
// the whole surface with its fit, position, repeat and opacity. Colours follow native blending:
// what the shaders encode again after sampling, premultiplied, laid source-over what is there.
//
// Threads: the drawing thread, under the draw-state mutex (cpu_frame_backend.h).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/renderer/gpu_types.h"
#include "core/renderer/image_texture.h"

namespace corvath::renderer {

// Linear light from a stored byte, as an sRGB texture decodes it.
const std::array<float, 256>& srgbDecodeTable();

// Draws each placement whose image keeps its pixels in memory (RendererImage::memoryPixels) into
// `out` (width * height * 4 bytes, blue first, premultiplied); (left, top) is the grid's top-left
// corner on the surface and `cell` the cell size. Placements of images not in memory are skipped.
void drawCpuPlacements(const ImageMap& images, std::span<const ImagePlacement> placements, float left, float top,
                       const float cell[2], uint32_t width, uint32_t height, std::vector<uint8_t>& out);

// Lays the background picture (RGBA, straight alpha) over `out` as the background step with a
// picture does: the terminal's background colour `bg` (r, g, b, a bytes) where it shows, the
// picture by `instance`, on a surface of `screen` pixels.
void drawCpuBackgroundImage(const PendingPixels& picture, const BgImageInstance& instance, const uint8_t bg[4],
                            const float screen[2], uint32_t width, uint32_t height, std::vector<uint8_t>& out);

}  // namespace corvath::renderer
