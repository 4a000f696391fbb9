#pragma once
// The back end's GPU resources: growable buffers of fixed-size records, textures with a known
// bytes-per-pixel, render targets the presenter can show, and the two encoders through which
// every draw is issued (a render pass over one attachment and a step within it).
//
// Everything here runs with the device's GL context current, under the renderer's draw mutex.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/renderer/device.h"
#include "core/renderer/gpu_types.h"
#include "core/renderer/shaders.h"
#include "platform/gpu/presenter.h"

namespace corvath::renderer {

class Buffer {
 public:
  // A buffer of one element.
  static GpuError init(Buffer* out, size_t element_size);
  void deinit();
  // Makes the buffer hold exactly `count` elements (it grows to twice `count` when too small and
  // never shrinks).
  GpuError sync(const void* elements, size_t count);
  template <typename T>
  GpuError sync(const std::vector<T>& v) {
    return sync(v.data(), v.size());
  }

  unsigned name() const { return buffer_; }
  size_t capacity() const { return capacity_; }
  size_t elementSize() const { return element_size_; }

 private:
  unsigned buffer_ = 0;
  size_t element_size_ = 0;
  size_t capacity_ = 0;
};

// The indices that draw record k of a quad list as the triangles (4k, 4k+1, 4k+2) and
// (4k+2, 4k+1, 4k+3). The contents never change, so the buffer is only rebuilt when a draw
// needs more quads than it holds.
class QuadIndices {
 public:
  // Room for at least `quads` quads.
  GpuError reserve(size_t quads);
  void deinit();
  unsigned name() const { return buffer_; }
  size_t quads() const { return quads_; }

 private:
  unsigned buffer_ = 0;
  size_t quads_ = 0;
};

inline constexpr uint8_t kTextureShaderRead = 1;
inline constexpr uint8_t kTextureRenderTarget = 4;

struct Texture {
  unsigned texture = 0;
  unsigned framebuffer = 0;  // made when the texture is first drawn into
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bytes_per_pixel = 0;
  PixelFormat format = PixelFormat::invalid;

  // `data` (optional) fills the whole texture, rows of width × bytes_per_pixel bytes, top first.
  static GpuError init(Texture* out, const Device& device, PixelFormat format, uint8_t usage,
                       uint32_t width, uint32_t height, const void* data = nullptr);
  void deinit();
  // Replaces the whole contents.
  void replace(const void* data);
};

// Bytes per pixel of a format; stops the program on a format the back end never passes.
uint8_t bytesPerPixel(PixelFormat format);

// A render target: a texture with its framebuffer, and the record the presenter holds on to.
struct Target {
  Texture texture;
  std::shared_ptr<platform::gpu::PresentedSurface> surface;

  static GpuError init(Target* out, const Device& device, PixelFormat format, uint32_t width, uint32_t height);
  void deinit();
  uint32_t width() const { return texture.width; }
  uint32_t height() const { return texture.height; }
};

// The atlas a frame copies from: the font grid's pixels, square, with their modification count
// and which atlas they are (the counts of two atlases say nothing about each other).
enum class AtlasFormat : uint8_t { grayscale = 0, bgr = 1, bgra = 2 };
struct AtlasView {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  AtlasFormat format = AtlasFormat::grayscale;
  uint64_t modified = 0;
  uint64_t source = 0;
};

struct AtlasTexture {
  Texture texture;
  uint64_t modified = 0;
  uint64_t source = 0;
  // Whether the texture holds `source` as it was at `modified` or later.
  bool current(const AtlasView& atlas) const { return atlas.source == source && atlas.modified <= modified; }
};

// Copies the atlas into the frame's texture, replacing it with one of the atlas size first when
// it is smaller. The caller records the modification count before the copy.
GpuError syncAtlasTexture(const Device& device, const AtlasView& atlas, AtlasTexture* frame_texture);

struct RenderPassAttachment {
  Target* target = nullptr;    // either a target
  Texture* texture = nullptr;  // or a plain texture
  std::optional<std::array<double, 4>> clear;
  // The clear colour is the values to store, not to be encoded for an sRGB attachment.
  bool clear_stored = false;
};

struct RenderPassStep {
  const Pipeline* pipeline = nullptr;
  const Buffer* uniforms = nullptr;
  std::vector<const Buffer*> buffers;  // entry 0 at index 0, entry k >= 1 at index k + 1
  std::vector<const Texture*> textures;
  std::vector<unsigned> samplers;      // GL sampler objects; 0 = the pipeline's own
  // `quad_list`: one rectangle per record of buffer 0, which the vertex function reads from
  // storage binding 1 at `gl_VertexID >> 2` and whose corner is `gl_VertexID & 3`, drawn through
  // `indices`. A software rasteriser shades each shared corner once and takes the whole list in
  // one batch, where instanced quads cost it a pass of its vertex pipeline per instance.
  enum class Primitive : uint8_t { triangle = 3, triangle_strip = 4, quad_list = 6 } primitive = Primitive::triangle;
  uint32_t vertex_count = 0;
  uint32_t instance_count = 1;  // records of a quad list
  uint32_t first_instance = 0;  // of the per-instance records of buffer 0
  // The step's fragments are all opaque, so blending could not change them: they are written
  // without it, which a software rasteriser does faster.
  bool opaque = false;
  const QuadIndices* indices = nullptr;  // of a quad list, with room for all its records
};

// One pass draws into one attachment.
class RenderPass {
 public:
  static GpuError begin(RenderPass* out, const RenderPassAttachment& attachment);
  void step(const RenderPassStep& s);
  void end();

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace corvath::renderer
