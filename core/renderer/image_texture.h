#pragma once
// The renderer's copies of pictures (kitty images, the overlay, the background image) and their
// textures. The frame update hands an image new pixels and marks images it no longer needs; the
// frame draw uploads pending pixels, frees what is marked and draws each placement as one quad.
// Everything here runs on the drawing thread under the draw mutex, with the GL context current.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/renderer/gpu_resources.h"
#include "core/renderer/image_placement.h"

namespace corvath::renderer {

uint8_t bytesPerPixel(PixelLayout layout);

// ".{ .kitty = 7 }" or ".{ .overlay = void }".
std::string formatImageKey(const ImageKey& key);

class RendererImage {
 public:
  enum class State : uint8_t { pending, replacing, ready, unload_pending, unload_ready, unload_replacing };

  static RendererImage fromPixels(PendingPixels pixels);
  // Gives the image new pixels; an image marked for unloading comes back.
  void markForReplace(PendingPixels pixels);
  // Marks the image to be freed at the next frame preparation.
  void markForUnload();
  // Converts and uploads the pending pixels; the old texture is released only on success.
  GpuError upload(const Device& device);
  // Where the processor draws: the pending pixels, as RGBA, become the image's own in memory,
  // with no texture; on a conversion error the image stays as it was.
  GpuError keepInMemory();
  // The pixels `keepInMemory` kept (RGBA); null before, or for an image with a texture.
  const PendingPixels* memoryPixels() const { return state_ == State::ready && in_memory_ ? &pending_ : nullptr; }
  void deinit();

  State state() const { return state_; }
  bool hasPending() const;
  bool hasTexture() const;
  bool isUnloading() const;
  const Texture* texture() const { return state_ == State::ready ? &texture_ : nullptr; }
  const PendingPixels& pending() const { return pending_; }

 private:
  State state_ = State::pending;
  Texture texture_;
  PendingPixels pending_;
  bool in_memory_ = false;
};

// Expands the pixels to RGBA in place; alpha is copied, nothing is multiplied.
GpuError convertToRgba(PendingPixels* pixels);

using ImageMap = std::map<ImageKey, RendererImage>;

enum class ImageLayer : uint8_t { below_bg = 0, below_text = 1, above_text = 2, overlay = 3 };

// Frame preparation: frees what is marked, uploads what is pending (a failure is logged and
// retried next frame). An image larger than the device's textures can hold is unloaded with one
// warning instead of failing every frame.
void prepareImages(ImageMap* images, const Device& device);

// The placements of one layer, in draw order.
std::span<const ImagePlacement> placementsOf(const ImagePlacements& placements, ImageLayer layer);

// Draws the placements of one layer with the image pipeline inside an open pass; the uniforms
// bound by the pass's earlier steps stay in use.
void drawImagePlacements(const ImageMap& images, const ImagePlacements& placements, ImageLayer layer,
                         const Pipeline& pipeline, RenderPass& pass);

}  // namespace corvath::renderer
