/*
 * Converts handed-over pixels to RGBA, keeps them as textures and draws one quad per placement. An
 * image's state carries the work: the marking methods change only the state and the pixels, and
 * prepareImages later acts on it by freeing, uploading or dropping the image. Drawing has to
 * follow that step, because texture() is null for an image that is not ready. The ImageMap links
 * the two halves: placements name their image by key, and several may share one.
 */
#include "core/renderer/image_texture.h"

#include <epoxy/gl.h>

#include <tuple>

#include "core/support/log.h"

namespace corvath::renderer {

uint8_t bytesPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray: return 1;
    case PixelLayout::gray_alpha: return 2;
    case PixelLayout::rgb:
    case PixelLayout::bgr: return 3;
    case PixelLayout::rgba:
    case PixelLayout::bgra: return 4;
  }
  return 4;
}

std::string formatImageKey(const ImageKey& key) {
  if (key.kind == ImageKey::Kind::overlay) return ".{ .overlay = void }";
  return ".{ .kitty = " + std::to_string(key.id) + " }";
}

// The length is checked before anything is read, so a mismatch leaves pixels and layout untouched:
// 2 × 2 rgb must be exactly 12 bytes. RGBA input returns without a copy.
GpuError convertToRgba(PendingPixels* p) {
  const size_t n = static_cast<size_t>(p->width) * p->height;
  if (p->data.size() != n * bytesPerPixel(p->layout)) return GpuError::WuffsError;
  if (p->layout == PixelLayout::rgba) return GpuError::ok;
  std::vector<uint8_t> out;
  out.resize(n * 4);
  const uint8_t* s = p->data.data();
  uint8_t* d = out.data();
  for (size_t i = 0; i < n; ++i, d += 4) {
    switch (p->layout) {
      case PixelLayout::gray: d[0] = d[1] = d[2] = s[0]; d[3] = 255; s += 1; break;
      case PixelLayout::gray_alpha: d[0] = d[1] = d[2] = s[0]; d[3] = s[1]; s += 2; break;
      case PixelLayout::rgb: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; s += 3; break;
      case PixelLayout::bgr: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; s += 3; break;
      case PixelLayout::bgra: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = s[3]; s += 4; break;
      // Not reached, since RGBA has returned above; the case keeps the switch complete.
      case PixelLayout::rgba: break;
    }
  }
  p->data = std::move(out);
  p->layout = PixelLayout::rgba;
  return GpuError::ok;
}

RendererImage RendererImage::fromPixels(PendingPixels pixels) {
  RendererImage img;
  img.state_ = State::pending;
  img.pending_ = std::move(pixels);
  return img;
}

// Also true for the two unload states that still hold unsent pixels, so it does not by itself mean
// that upload() will act.
bool RendererImage::hasPending() const { return state_ != State::ready && state_ != State::unload_ready; }

bool RendererImage::hasTexture() const {
  return state_ == State::replacing || state_ == State::ready || state_ == State::unload_ready ||
         state_ == State::unload_replacing;
}

bool RendererImage::isUnloading() const {
  return state_ == State::unload_pending || state_ == State::unload_ready || state_ == State::unload_replacing;
}

// hasTexture() reads the state before it is overwritten: unload_ready becomes replacing and keeps
// its texture, while unload_pending goes back to pending. Pixels still waiting from an earlier
// call are dropped.
void RendererImage::markForReplace(PendingPixels pixels) {
  pending_ = std::move(pixels);
  state_ = hasTexture() ? State::replacing : State::pending;
}

// Each state has its own unload twin, so the state still tells whether a texture exists, which
// markForReplace needs to revive the image. An image already marked stays as it is.
void RendererImage::markForUnload() {
  switch (state_) {
    case State::pending: state_ = State::unload_pending; break;
    case State::ready: state_ = State::unload_ready; break;
    case State::replacing: state_ = State::unload_replacing; break;
    default: break;
  }
}

GpuError RendererImage::upload(const Device& device) {
  if (state_ != State::pending && state_ != State::replacing) return GpuError::ok;
  // The conversion is in place, so if creating the texture then fails, the pixels stay as RGBA and
  // the next try goes straight to the upload.
  if (GpuError e = convertToRgba(&pending_); e != GpuError::ok) return e;
  Texture t;
  if (Texture::init(&t, device, PixelFormat::rgba8_unorm_srgb, kTextureShaderRead, pending_.width, pending_.height,
                    pending_.data.data()) != GpuError::ok)
    return GpuError::UploadFailed;
  // Must come before the assignment: it releases the old texture through texture_, and would
  // release the new one if it ran after. It also empties the uploaded pixels.
  deinit();
  texture_ = t;
  state_ = State::ready;
  return GpuError::ok;
}

GpuError RendererImage::keepInMemory() {
  if (state_ != State::pending && state_ != State::replacing) return GpuError::ok;
  if (GpuError e = convertToRgba(&pending_); e != GpuError::ok) return e;
  // Only the texture goes; the full deinit() would also empty pending_, which holds the pixels to
  // keep.
  texture_.deinit();
  in_memory_ = true;
  state_ = State::ready;
  return GpuError::ok;
}

// Leaves state_ as it was, so the caller sets it or erases the image afterwards.
void RendererImage::deinit() {
  pending_ = PendingPixels{};
  in_memory_ = false;
  texture_.deinit();
}

void prepareImages(ImageMap* images, const Device& device) {
  for (auto it = images->begin(); it != images->end();) {
    RendererImage& img = it->second;
    // Tested first, so that an image marked while still pending is freed without being uploaded.
    if (img.isUnloading()) {
      img.deinit();
      it = images->erase(it);
      continue;
    }
    if (img.state() == RendererImage::State::pending || img.state() == RendererImage::State::replacing) {
      const PendingPixels& p = img.pending();
      if (p.width > device.max_texture_size || p.height > device.max_texture_size || p.width == 0 || p.height == 0) {
        // Retrying would log this at the frame rate for as long as the image lives.
        log::warn("renderer_image", "image too large for a texture, unloading image_id=", formatImageKey(it->first),
                  " width=", p.width, " height=", p.height, " max=", device.max_texture_size);
        // p refers to the image's own pixels, so the warning has to be written before this clears
        // them.
        img.deinit();
        it = images->erase(it);
        continue;
      }
      if (GpuError e = img.upload(device); e != GpuError::ok)
        log::warn("renderer_image", "error uploading image to GPU err=", log::Err{errorName(e)});
    }
    ++it;
  }
}

// The span points into the given placements, so it must not outlive them or a change to their
// lists.
std::span<const ImagePlacement> placementsOf(const ImagePlacements& placements, ImageLayer layer) {
  const ImagePlacement* first = nullptr;
  const ImagePlacement* last = nullptr;
  const auto& k = placements.kitty;
  // Both ends are clamped to the list. With 5 placements, bg_end 2 and text_end 4, the layers are
  // [0, 2), [2, 4) and [4, 5); with text_end 1 the middle one is empty and the last starts at 2.
  size_t bg_end = std::min(placements.bg_end, k.size()), text_end = std::min(placements.text_end, k.size());
  switch (layer) {
    case ImageLayer::below_bg: first = k.data(); last = k.data() + bg_end; break;
    case ImageLayer::below_text: first = k.data() + bg_end; last = k.data() + std::max(bg_end, text_end); break;
    case ImageLayer::above_text: first = k.data() + std::max(bg_end, text_end); last = k.data() + k.size(); break;
    case ImageLayer::overlay:
      first = placements.overlay.data();
      last = first + placements.overlay.size();
      break;
  }
  return {first, last};
}

void drawImagePlacements(const ImageMap& images, const ImagePlacements& placements, ImageLayer layer,
                         const Pipeline& pipeline, RenderPass& pass) {
  // ImageInstance has no field for z or layer, so the order of this loop is what puts one picture
  // over another.
  for (const ImagePlacement& placement : placementsOf(placements, layer)) {
    const ImagePlacement* p = &placement;
    auto it = images.find(p->key);
    if (it == images.end()) {
      log::warn("renderer_image", "image not found for placement image_id=", formatImageKey(p->key));
      continue;
    }
    const Texture* tex = it->second.texture();
    if (!tex) {
      log::warn("renderer_image", "image not ready for placement image_id=", formatImageKey(p->key));
      continue;
    }
    ImageInstance inst;
    inst.grid_pos[0] = static_cast<float>(p->column);
    inst.grid_pos[1] = static_cast<float>(p->row);
    inst.cell_offset[0] = static_cast<float>(p->offset_x);
    inst.cell_offset[1] = static_cast<float>(p->offset_y);
    inst.source_rect[0] = static_cast<float>(p->source_x);
    inst.source_rect[1] = static_cast<float>(p->source_y);
    inst.source_rect[2] = static_cast<float>(p->source_width);
    inst.source_rect[3] = static_cast<float>(p->source_height);
    inst.dest_size[0] = static_cast<float>(p->dest_width);
    inst.dest_size[1] = static_cast<float>(p->dest_height);
    Buffer buf;
    // A failure here costs only this placement; the loop goes on with the next.
    if (Buffer::init(&buf, sizeof(ImageInstance)) != GpuError::ok) continue;
    if (buf.sync(&inst, 1) == GpuError::ok) {
      RenderPassStep s{&pipeline, nullptr, {&buf}, {tex}, {}, RenderPassStep::Primitive::triangle_strip, 4, 1};
      pass.step(s);
    }
    buf.deinit();  // GL keeps it alive until the draw that reads it has run
  }
}

}  // namespace corvath::renderer
