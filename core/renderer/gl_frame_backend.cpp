#include "core/renderer/gl_frame_backend.h"

#include <algorithm>
#include <cstring>

#include "core/renderer/display_link.h"

namespace corvath::renderer {

namespace {

AtlasView viewOf(const font::Atlas& a) {
  AtlasView v;
  v.size = a.size();
  v.modified = a.modified();
  v.source = a.id();
  switch (a.format()) {
    case font::AtlasFormat::grayscale: v.format = AtlasFormat::grayscale; break;
    case font::AtlasFormat::bgra: v.format = AtlasFormat::bgra; break;
    // The grid never fills an RGB atlas; without pixels the draw leaves it alone.
    case font::AtlasFormat::rgb: return AtlasView{};
  }
  v.data = a.data().data();
  return v;
}

}  // namespace

void GridAtlasSource::withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) {
  font::RwLock& lock = grid_->lock();
  lock.lockShared();
  const AtlasView gray = viewOf(grid_->atlasGrayscale());
  const AtlasView color = viewOf(grid_->atlasColor());
  fn(gray, color);
  lock.unlock();
}

void applyShaderColors(Globals& g, const ShaderColors& c) {
  const auto put = [](float* out, Rgb v) {
    out[0] = v.r / 255.0f, out[1] = v.g / 255.0f, out[2] = v.b / 255.0f, out[3] = 1;
  };
  for (size_t i = 0; i < 256; ++i) put(g.iPalette[i], c.palette[i]);
  put(g.iBackgroundColor, c.background);
  put(g.iForegroundColor, c.foreground);
  if (c.cursor) put(g.iCursorColor, *c.cursor);
  if (c.cursor_text) put(g.iCursorText, *c.cursor_text);
  if (c.selection_foreground) put(g.iSelectionForegroundColor, *c.selection_foreground);
  if (c.selection_background) {
    float v[4];
    put(v, *c.selection_background);
    std::copy(v, v + 3, g.iSelectionBackgroundColor);
  }
  g.iCursorVisible = c.cursor_visible ? 1 : 0;
  g.iPreviousCursorStyle = g.iCurrentCursorStyle;
  g.iCurrentCursorStyle = c.cursor_style;
}

uint32_t GlFrameBackend::maxTextureSize() const { return s_.metal.device.max_texture_size; }

namespace {

// The records have no padding the compiler adds, so equal bytes are equal values.
template <typename T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

void GlFrameBackend::frameInputs(const FrameInputs& in) {
  std::lock_guard<std::mutex> g(s_.draw_mutex);
  // Only what changes the picture asks for a frame: every key wakes the renderer, and a frame
  // drawn for a key whose echo has not arrived yet holds the echo's frame back behind it.
  // A frame that was abandoned or failed on the GPU (a lost context among them) is tried again
  // with the next inputs.
  bool changed = !s_.ready || s_.draw_failed || s_.health.load() != 0 || !last_uniforms_ ||
                 !sameBytes(*last_uniforms_, in.uniforms);
  s_.draw_failed = false;
  last_uniforms_ = in.uniforms;
  s_.uniforms = in.uniforms;
  // The draw recomputes the geometry uniforms when the surface size changes; these paddings make
  // it arrive at the frame update's own values (the right and bottom ones already hold what
  // whole cells leave over).
  s_.padding_top = in.uniforms.grid_padding[0];
  s_.padding_right = in.uniforms.grid_padding[1];
  s_.padding_bottom = in.uniforms.grid_padding[2];
  s_.padding_left = in.uniforms.grid_padding[3];
  s_.cell_width = in.uniforms.cell_size[0];
  s_.cell_height = in.uniforms.cell_size[1];
  s_.columns = in.cells.columns;
  s_.rows = in.cells.rows;
  if (in.cells_changed || s_.cells_bg.size() != in.cells.bg.size() || s_.text_lists.size() != in.cells.lists.size()) {
    s_.cells_bg = in.cells.bg;
    s_.text_lists.resize(in.cells.lists.size());
    for (size_t i = 0; i < in.cells.lists.size(); ++i) s_.text_lists[i].assign(in.cells.lists[i].begin(), in.cells.lists[i].end());
    s_.cells_changed = true;
  }
  if (s_.backdrop != in.backdrop) {
    s_.backdrop = in.backdrop;
    changed = true;
  }
  // The draw's exit step sends it to the surface, also when it skips the frame.
  if (in.scrollbar) {
    s_.notification = *in.scrollbar;
    s_.notification_pending = true;
  }
  // Kept up to date even before shaders are loaded: the snapshot may not change again.
  if (in.shader_colors) {
    const Globals before = s_.globals;
    applyShaderColors(s_.globals, *in.shader_colors);
    changed = changed || !sameBytes(before, s_.globals);
  }

  if (in.kitty) {
    changed = changed || !in.kitty->unloads.empty() || !in.kitty->uploads.empty();
    for (uint32_t id : in.kitty->unloads)
      if (auto it = s_.images.find({id, ImageKey::Kind::kitty}); it != s_.images.end()) it->second.markForUnload();
    for (auto& [id, pixels] : in.kitty->uploads) {
      const ImageKey key{id, ImageKey::Kind::kitty};
      auto it = s_.images.find(key);
      if (it == s_.images.end()) s_.images.emplace(key, RendererImage::fromPixels(std::move(pixels)));
      else it->second.markForReplace(std::move(pixels));
    }
    const ImagePlacements& p = in.kitty->placements();
    changed = changed || s_.placements.kitty != p.kitty || s_.placements.bg_end != p.bg_end ||
              s_.placements.text_end != p.text_end;
    s_.placements.kitty = p.kitty;
    s_.placements.bg_end = p.bg_end;
    s_.placements.text_end = p.text_end;
  }

  if (in.background) {
    BackgroundImage& b = *in.background;
    if (b.unload && s_.bg_image) {
      s_.bg_image->markForUnload();
      changed = true;
    }
    if (b.pending) {
      if (s_.bg_image) s_.bg_image->markForReplace(std::move(*b.pending));
      else s_.bg_image = RendererImage::fromPixels(std::move(*b.pending));
      changed = true;
    }
    if (b.generation != s_.bg_image_generation) {
      s_.bg_image_instance = b.instance;
      s_.bg_image_generation = b.generation;
      changed = true;
    }
  }

  const ImageKey overlay_key{0, ImageKey::Kind::overlay};
  if (in.overlay && in.overlay->present()) {
    PendingPixels p;
    const auto px = in.overlay->pixels();
    p.data.assign(px.begin(), px.end());
    p.width = in.overlay->width();
    p.height = in.overlay->height();
    p.layout = PixelLayout::rgba;
    auto it = s_.images.find(overlay_key);
    if (it == s_.images.end()) s_.images.emplace(overlay_key, RendererImage::fromPixels(std::move(p)));
    else it->second.markForReplace(std::move(p));
    ImagePlacement pl;
    pl.key = overlay_key;
    pl.source_width = pl.dest_width = in.overlay->width();
    pl.source_height = pl.dest_height = in.overlay->height();
    s_.placements.overlay.assign(1, pl);
    s_.overlay = true;
    // Its pixels are handed over again with every update.
    changed = true;
  } else {
    if (auto it = s_.images.find(overlay_key); it != s_.images.end()) it->second.markForUnload();
    s_.placements.overlay.clear();
    changed = changed || s_.overlay;
    s_.overlay = false;
  }
  s_.ready = true;
  if (changed) s_.other_changed = true;
}

void GlFrameBackend::drawFrame(bool sync) { last_error_ = renderer::drawFrame(s_, sync); }

void GlFrameBackend::releaseFrames() {
  std::lock_guard<std::mutex> g(s_.draw_mutex);
  renderer::releaseFrames(s_);
}

void GlFrameBackend::threadExit() {
  std::lock_guard<std::mutex> g(s_.draw_mutex);
  if (!s_.metal.device.context) return;
  platform::gpu::ContextScope scope(*s_.metal.device.context);
  if (scope.ok()) completeFrames(s_, true);
}

bool GlFrameBackend::customShadersAnimate(bool focused) {
  std::lock_guard<std::mutex> g(s_.draw_mutex);
  if (!s_.custom_shaders_active) return false;
  return s_.custom_shader_animation == CustomShaderAnimation::always ||
         (s_.custom_shader_animation == CustomShaderAnimation::on && focused);
}

void GlFrameBackend::setFocused(bool focused) {
  {
    std::lock_guard<std::mutex> g(s_.draw_mutex);
    if (s_.focused == focused) return;
    s_.focused = focused;
    // The custom shaders take the time of a gained focus at their next draw.
    s_.focus_changed = true;
    s_.other_changed = true;
  }
  // Animating shaders may start or stop with focus.
  syncDisplayLink(s_, 0, false, nullptr);
}

void GlFrameBackend::setVisible(bool visible) {
  {
    std::lock_guard<std::mutex> g(s_.draw_mutex);
    if (s_.visible == visible) return;
    s_.visible = visible;
  }
  syncDisplayLink(s_, 0, false, nullptr);
}

void GlFrameBackend::setDisplayId(uint32_t display_id) { syncDisplayLink(s_, display_id, true, nullptr); }

bool GlFrameBackend::framePresentPending() { return s_.metal.layer && s_.metal.layer->presentPending(); }

}  // namespace corvath::renderer
