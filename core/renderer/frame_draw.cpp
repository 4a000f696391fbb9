#include "core/renderer/frame_draw.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/renderer/display_link.h"
#include "core/renderer/projection.h"
#include "core/support/log.h"
#include "platform/oslog/key_trace.h"

namespace corvath::renderer {

namespace {

// A fence that has not signalled after this long counts as a failed frame, so that teardown and
// the frame semaphore never wait forever on a wedged GPU.
constexpr GLuint64 kFenceWaitNanos = 10'000'000'000ull;

bool waitFence(GLsync fence, bool block) {
  GLenum r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, block ? kFenceWaitNanos : 0);
  return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

void completeOldest(DrawState& s, bool block) {
  DrawState::InFlight f = std::move(s.in_flight.front());
  s.in_flight.pop_front();
  auto fence = static_cast<GLsync>(f.fence);
  bool done = waitFence(fence, block);
  glDeleteSync(fence);
  platform::oslog::traceKey("renderer-frame-finished");
  frameCompleted(s, std::move(f.surface), false, f.gpu_error || !done, f.shown);
}

// Above this many runs of glyphs of one atlas, the glyphs go in one draw whose every pixel runs
// both atlases' code, rather than in one draw per run.
constexpr size_t kMaxTextAtlasRuns = 32;

// A software rasteriser starts on what was drawn only when it is flushed, and prepares the next
// draws meanwhile; so long text goes in pieces of this many glyphs, each flushed, and the
// rasteriser's threads work on one piece while the next is prepared. A GPU loses nothing by it.
constexpr size_t kGlyphsPerFlush = 5000;
constexpr size_t kBackgroundRectsPerFlush = 500;

// Draws glyphs [start, end) with the step's pipeline, in pieces; flushes after each whole piece
// that more glyphs of the list follow.
void drawGlyphRange(RenderPassStep& step, size_t start, size_t end, size_t total, RenderPass& pass) {
  while (start < end) {
    const size_t piece = std::min(end, start + kGlyphsPerFlush);
    step.first_instance = static_cast<uint32_t>(start);
    step.instance_count = static_cast<uint32_t>(piece - start);
    pass.step(step);
    if (piece - start == kGlyphsPerFlush && piece < total) glFlush();
    start = piece;
  }
}

// The text step: glyphs in list order, in one draw per run of glyphs of the same atlas, so that
// each draw runs only its atlas's code, unless the atlases alternate too often.
void drawText(const Shaders& sh, Frame& f, const std::vector<CellText>& glyphs, RenderPass& pass) {
  using P = RenderPassStep::Primitive;
  RenderPassStep step{&sh.cell_text, &f.uniforms, {&f.cells, &f.cells_bg}, {&f.grayscale.texture, &f.color.texture},
                      {}, P::quad_list, 4};
  step.indices = &f.quad_indices;
  size_t runs = 0;
  for (size_t i = 0; i < glyphs.size() && runs <= kMaxTextAtlasRuns; ++i)
    if (i == 0 || (glyphs[i].atlas == 1) != (glyphs[i - 1].atlas == 1)) ++runs;
  if (runs > kMaxTextAtlasRuns) {
    drawGlyphRange(step, 0, glyphs.size(), glyphs.size(), pass);
    return;
  }
  for (size_t start = 0; start < glyphs.size();) {
    const bool color = glyphs[start].atlas == 1;
    size_t end = start + 1;
    while (end < glyphs.size() && (glyphs[end].atlas == 1) == color) ++end;
    step.pipeline = color ? &sh.cell_text_color : &sh.cell_text_gray;
    drawGlyphRange(step, start, end, glyphs.size(), pass);
    start = end;
  }
}

// Stored premultiplied bytes laid over an opaque colour, as the window system lays a frame's
// stored bytes over what lies under it: each channel plus the colour times what alpha leaves.
std::array<uint8_t, 4> laidOver(const std::array<uint8_t, 4>& stored, Rgb under) {
  auto channel = [&](uint8_t above, uint8_t below) {
    return static_cast<uint8_t>(std::min(255, above + (below * (255 - stored[3]) + 127) / 255));
  };
  return {channel(stored[0], under.r), channel(stored[1], under.g), channel(stored[2], under.b), 255};
}

// What the background step stores in every pixel of a target of `format`: found by running it
// into a 1 × 1 texture and reading that back (through a plain view, so an sRGB texture gives its
// stored bytes), once per background colour, backdrop and pipeline, and laid over the backdrop
// when there is one. A frame then clears its target to exactly these bytes, which the rasteriser
// does far faster than shading every pixel.
GpuError backgroundClear(DrawState& s, Frame& f, PixelFormat format, std::array<uint8_t, 4>* out) {
  DrawState::BackgroundClear& c = s.background_clear;
  std::array<uint8_t, 4> color;
  std::copy(std::begin(s.uniforms.bg_color), std::end(s.uniforms.bg_color), color.begin());
  if (c.valid && c.color == color && c.backdrop == s.backdrop && c.program == s.shaders.bg_color.program &&
      c.probe.format == format) {
    *out = c.stored;
    return GpuError::ok;
  }
  c.valid = false;
  if (c.probe.format != format) {
    c.probe.deinit();
    if (GpuError e = Texture::init(&c.probe, s.metal.device, format, kTextureRenderTarget, 1, 1); e != GpuError::ok)
      return e;
  }
  RenderPass pass;
  if (GpuError e = RenderPass::begin(&pass, {nullptr, &c.probe, std::array<double, 4>{0, 0, 0, 0}}); e != GpuError::ok)
    return e;
  pass.step({&s.shaders.bg_color, &f.uniforms, {}, {}, {}, RenderPassStep::Primitive::triangle, 3, 1});
  pass.end();
  GLuint view = 0;
  glGenTextures(1, &view);
  glTextureView(view, GL_TEXTURE_2D, c.probe.texture, GL_RGBA8, 0, 1, 0, 1);
  std::array<uint8_t, 4> stored = {};
  glGetTextureImage(view, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stored.size()), stored.data());
  glDeleteTextures(1, &view);
  if (GpuError e = checkMetalError(); e != GpuError::ok) return e;
  if (s.backdrop) stored = laidOver(stored, *s.backdrop);
  c.color = color;
  c.backdrop = s.backdrop;
  c.program = s.shaders.bg_color.program;
  c.stored = stored;
  c.valid = true;
  *out = stored;
  return GpuError::ok;
}

struct ExitSteps {
  DrawState& s;
  ~ExitSteps() {
    if (!s.notification_pending || !s.metal.mailbox) return;
    if (s.metal.mailbox->pushNotification(s.notification)) s.notification_pending = false;
  }
};

}  // namespace

GpuError Frame::init(Frame* out, const Device& device, PixelFormat format, bool with_custom_shaders) {
  Frame f;
  GpuError e = Buffer::init(&f.uniforms, sizeof(Uniforms));
  if (e == GpuError::ok) e = Buffer::init(&f.cells, sizeof(CellText));
  if (e == GpuError::ok) e = Buffer::init(&f.cells_bg, sizeof(CellBg));
  if (e == GpuError::ok) e = Buffer::init(&f.bg_runs_opaque, sizeof(CellBgRun));
  if (e == GpuError::ok) e = Buffer::init(&f.bg_runs_translucent, sizeof(CellBgRun));
  if (e == GpuError::ok) e = Buffer::init(&f.bg_image, sizeof(BgImageInstance));
  if (e == GpuError::ok)
    e = Texture::init(&f.grayscale.texture, device, PixelFormat::r8_unorm, kTextureShaderRead, 1, 1);
  if (e == GpuError::ok)
    e = Texture::init(&f.color.texture, device, PixelFormat::bgra8_unorm_srgb, kTextureShaderRead, 1, 1);
  if (e == GpuError::ok) e = Target::init(&f.target, device, format, 1, 1);
  if (e == GpuError::ok && with_custom_shaders) {
    CustomShaderState cs;
    e = CustomShaderState::init(&cs, device, format);
    if (e == GpuError::ok) f.custom_shader_state = cs;
  }
  if (e != GpuError::ok) {
    f.deinit();
    return e;
  }
  *out = std::move(f);
  return GpuError::ok;
}

void Frame::deinit() {
  target.deinit();
  quad_indices.deinit();
  uniforms.deinit();
  cells.deinit();
  cells_bg.deinit();
  bg_runs_opaque.deinit();
  bg_runs_translucent.deinit();
  bg_image.deinit();
  grayscale.texture.deinit();
  color.texture.deinit();
  if (custom_shader_state) custom_shader_state->deinit();
  custom_shader_state.reset();
}

bool customShaderAnimating(const DrawState& s) {
  if (!s.custom_shaders_active) return false;
  return s.custom_shader_animation == CustomShaderAnimation::always ||
         (s.custom_shader_animation == CustomShaderAnimation::on && s.focused);
}

GpuError drawFrame(DrawState& s, bool sync) {
  bool skipped = false;
  GpuError e;
  {
    std::lock_guard<std::mutex> g(s.draw_mutex);
    e = drawFrameLocked(s, sync, &skipped);
    if (e != GpuError::ok) s.draw_failed = true;
  }
  if (e == GpuError::ok && skipped) syncDisplayLink(s, 0, false, nullptr);
  return e;
}

void presentSurface(platform::gpu::Presenter* layer, std::shared_ptr<platform::gpu::PresentedSurface> surface) {
  platform::gpu::PixelSize size = layer->size();
  if (size.width == surface->width && size.height == surface->height) layer->setContents(std::move(surface));
}

// On a processor-drawn GL the rasteriser holds on to the textures a draw drew into until the
// context begins its next draw, and the first draw of another context that reads one of them
// (the window toolkit's, showing the frame of a context it made) first flushes and waits for
// everything that context drew before it: about a millisecond of every window frame, with the
// typed key's echo in it. A one-pixel clear, flushed at once, begins that next draw now, and the
// frame is let go; begun while the frame is still being drawn, it lets nothing go, so it comes
// once the frame is finished. The pixel is the background step's own, which nothing reads between
// its uses. A context of our own making shows its frames as copies it reads back itself, which
// need nothing of the kind. Context current.
namespace {
void letFrameGo(DrawState& s) {
  const platform::gpu::GlContext* context = s.metal.device.context.get();
  if (!context || !context->foreign() || !context->drawnByProcessor()) return;
  Texture& pixel = s.background_clear.probe;
  if (!pixel.texture &&
      Texture::init(&pixel, s.metal.device, targetPixelFormat(s.metal.blending), kTextureRenderTarget, 1, 1) !=
          GpuError::ok)
    return;
  RenderPass pass;
  if (RenderPass::begin(&pass, {nullptr, &pixel, std::array<double, 4>{0, 0, 0, 0}}) != GpuError::ok) return;
  pass.end();
  glFlush();
}

void showFrame(DrawState& s, std::shared_ptr<platform::gpu::PresentedSurface> surface, bool sync) {
  Metal& m = s.metal;
  if (!m.layer) return;
  m.layer->frameFinished(*surface);
  if (sync) {
    m.layer->setContents(std::move(surface));
  } else if (!m.handoff || m.handoff->isMainThread()) {
    presentSurface(m.layer, std::move(surface));
  } else {
    platform::gpu::Presenter* layer = m.layer;
    m.handoff->post([layer, surface = std::move(surface)]() mutable { presentSurface(layer, std::move(surface)); });
  }
}
}  // namespace

bool showsFramesWhenFlushed(const DrawState& s) {
  const platform::gpu::GlContext* context = s.metal.device.context.get();
  if (!context || !context->foreign() || !context->drawnByProcessor()) return false;
  // The rasterisers known to draw their contexts' work in one queue, in the order flushed.
  const std::string& name = context->rendererName();
  return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
}

void frameCompleted(DrawState& s, std::shared_ptr<platform::gpu::PresentedSurface> surface, bool sync,
                    bool gpu_error, bool shown) {
  if (!gpu_error) {
    if (!shown) showFrame(s, std::move(surface), sync);
    letFrameGo(s);
  }
  uint8_t health = gpu_error ? 1 : 0;
  if (s.health.exchange(health) != health && s.metal.mailbox) s.metal.mailbox->pushRendererHealth(health);
}

void completeFrames(DrawState& s, bool wait) {
  while (!s.in_flight.empty()) {
    auto fence = static_cast<GLsync>(s.in_flight.front().fence);
    if (!wait && !waitFence(fence, false)) return;
    completeOldest(s, true);
  }
}

GpuError drawFrameLocked(DrawState& s, bool sync, bool* skipped) {
  *skipped = false;
  Metal& m = s.metal;
  platform::gpu::ContextScope scope(*m.device.context);
  ExitSteps exit_steps{s};
  if (!scope.ok()) {
    log::err("metal", "metal error=", "cannot make the GL context current");
    return GpuError::MetalFailed;
  }
  // Errors left by others on this context must not count against this frame.
  while (glGetError() != GL_NO_ERROR) {
  }
  completeFrames(s, false);

  platform::gpu::PixelSize size = m.layer ? m.layer->size() : platform::gpu::PixelSize{};
  size.width = std::min(size.width, m.device.max_texture_size);
  size.height = std::min(size.height, m.device.max_texture_size);
  if (size.width == 0 || size.height == 0) return GpuError::ok;
  if (!s.ready) return GpuError::ok;

  const PixelFormat format = targetPixelFormat(m.blending);
  const bool existed = s.frames_exist;
  if (!existed) {
    for (size_t i = 0; i < kFramesInFlight; ++i) {
      if (GpuError e = Frame::init(&s.frames[i], m.device, format, s.custom_shaders_active); e != GpuError::ok) {
        for (size_t j = 0; j < i; ++j) s.frames[j].deinit();
        return e;
      }
    }
    s.frames_exist = true;
  }

  if (size == s.last_size && existed && !s.cells_changed && !s.other_changed && !s.animation_running &&
      !customShaderAnimating(s) && !sync) {
    // Nothing new will be drawn for a while: show what is still on its way.
    completeFrames(s, true);
    *skipped = true;
    return GpuError::ok;
  }

  s.cells_changed = s.other_changed = false;
  while (s.in_flight.size() >= kFramesInFlight) completeOldest(s, true);
  s.frame_index = (s.frame_index + 1) % kFramesInFlight;
  Frame& f = s.frames[s.frame_index];

  // Pipelines released by `releaseFrames` (or never built, or built for another target format)
  // are built again here.
  if (!s.shaders.usable() || s.shaders.format != format) s.reload_custom_shaders = true;
  if (s.reload_custom_shaders) {
    s.shaders.deinit();
    std::vector<std::string> sources;
    if (GpuError e = loadCustomShaders(s.custom_shader_paths, &sources); e != GpuError::ok) {
      log::warn("generic_renderer", "error loading custom shaders err=", log::Err{errorName(e)});
      sources.clear();
    }
    // The reload flag stays set until pipelines exist, so a failed build is tried again on the
    // next draw and nothing is drawn with released pipelines meanwhile.
    if (GpuError e = Shaders::init(&s.shaders, sources, format, s.uniforms.use_display_p3,
                                   s.uniforms.use_linear_correction, m.device.programs);
        e != GpuError::ok)
      return e;
    s.reload_custom_shaders = false;
    s.custom_shaders_active = !s.shaders.post_pipelines.empty();
  }
  if (GpuError e = s.shaders.useColourOptions(s.uniforms.use_display_p3, s.uniforms.use_linear_correction);
      e != GpuError::ok)
    return e;

  if (s.custom_shaders_active && !f.custom_shader_state) {
    CustomShaderState cs;
    if (GpuError e = CustomShaderState::init(&cs, m.device, format); e != GpuError::ok) return e;
    if (GpuError e = cs.resize(m.device, size.width, size.height); e != GpuError::ok) {
      cs.deinit();
      return e;
    }
    f.custom_shader_state = cs;
  } else if (!s.custom_shaders_active && f.custom_shader_state) {
    f.custom_shader_state->deinit();
    f.custom_shader_state.reset();
  }

  if (!(size == s.last_size)) {
    s.last_size = size;
    GridGeometry g{size.width, size.height, s.padding_top, s.padding_right, s.padding_bottom, s.padding_left,
                   s.columns, s.rows, s.cell_width, s.cell_height};
    applyGridGeometry(g, &s.uniforms);
  }

  // The custom shaders' textures follow the size of the frame's target.
  const bool resized = f.target.width() != size.width || f.target.height() != size.height;
  bool available = true;
  if (GpuError e = takeFreeTarget(s, f, format, size, &available); e != GpuError::ok) return e;
  if (!available) {
    // Every target is still shown: this frame's changes are drawn once one comes back.
    s.cells_changed = true;
    return GpuError::ok;
  }
  if (resized && f.custom_shader_state) {
    if (GpuError e = f.custom_shader_state->resize(m.device, size.width, size.height); e != GpuError::ok) return e;
  }

  prepareImages(&s.images, m.device);
  if (s.bg_image) {
    RendererImage& bg = *s.bg_image;
    if (bg.isUnloading()) {
      bg.deinit();
      s.bg_image.reset();
    } else if (bg.state() == RendererImage::State::pending || bg.state() == RendererImage::State::replacing) {
      const PendingPixels& p = bg.pending();
      if (p.width > m.device.max_texture_size || p.height > m.device.max_texture_size) {
        log::warn("renderer_image", "background image too large for a texture, unloading width=", p.width,
                  " height=", p.height, " max=", m.device.max_texture_size);
        bg.deinit();
        s.bg_image.reset();
      } else if (GpuError e = bg.upload(m.device); e != GpuError::ok) {
        return e;
      }
    }
  }

  if (s.custom_shaders_active) {
    CustomShaderFrameInputs in;
    in.now = std::chrono::steady_clock::now();
    in.width = s.last_size.width;
    in.height = s.last_size.height;
    in.left_padding = s.padding_left;
    in.top_padding = s.padding_top;
    in.cell_width = s.cell_width;
    in.cell_height = s.cell_height;
    if (!s.text_lists.empty() && !s.text_lists.front().empty()) in.cursor_under_text = &s.text_lists.front().front();
    if (s.text_lists.size() > 1 && !s.text_lists.back().empty()) in.cursor_over_text = &s.text_lists.back().front();
    in.focused = s.focused;
    updateCustomShaderGlobals(&s.globals, &s.custom_shader_clock, in, &s.focus_changed);
  }

  if (GpuError e = f.uniforms.sync(&s.uniforms, 1); e != GpuError::ok) return e;
  if (GpuError e = f.cells_bg.sync(s.cells_bg); e != GpuError::ok) return e;
  CellBgRuns& runs = s.bg_runs_scratch;
  buildCellBgRuns(s.cells_bg, s.uniforms.grid_size[0], s.uniforms.grid_size[1], s.uniforms.padding_extend, &runs);
  if (GpuError e = f.bg_runs_opaque.sync(runs.opaque); e != GpuError::ok) return e;
  if (GpuError e = f.bg_runs_translucent.sync(runs.translucent); e != GpuError::ok) return e;
  s.text_scratch.clear();
  for (const auto& list : s.text_lists) s.text_scratch.insert(s.text_scratch.end(), list.begin(), list.end());
  if (GpuError e = f.cells.sync(s.text_scratch); e != GpuError::ok) return e;
  if (GpuError e = f.quad_indices.reserve(std::max({runs.opaque.size(), runs.translucent.size(), s.text_scratch.size()}));
      e != GpuError::ok)
    return e;
  if (f.bg_image_generation != s.bg_image_generation) {
    if (GpuError e = f.bg_image.sync(&s.bg_image_instance, 1); e != GpuError::ok) return e;
    f.bg_image_generation = s.bg_image_generation;
  }

  if (m.font_grid) {
    GpuError atlas_error = GpuError::ok;
    m.font_grid->withAtlases([&](const AtlasView& gray, const AtlasView& color) {
      for (auto [view, tex] : {std::pair{&gray, &f.grayscale}, std::pair{&color, &f.color}}) {
        if (atlas_error != GpuError::ok || tex->current(*view) || !view->data) continue;
        tex->modified = view->modified;
        tex->source = view->source;
        atlas_error = syncAtlasTexture(m.device, *view, tex);
      }
    });
    if (atlas_error != GpuError::ok) return atlas_error;
  }

  // Main pass.
  RenderPass pass;
  RenderPassAttachment att;
  if (f.custom_shader_state) att.texture = &f.custom_shader_state->back;
  else att.target = &f.target;
  att.clear = std::array<double, 4>{0, 0, 0, 0};
  if (s.backdrop) {
    // A background picture is drawn over the backdrop.
    att.clear = std::array<double, 4>{s.backdrop->r / 255.0, s.backdrop->g / 255.0, s.backdrop->b / 255.0, 1};
    att.clear_stored = true;
  }
  if (!s.bg_image) {
    // The background step, as a clear to what it would store.
    std::array<uint8_t, 4> bg;
    if (GpuError e = backgroundClear(s, f, format, &bg); e != GpuError::ok) return e;
    att.clear = std::array<double, 4>{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
    att.clear_stored = true;
  }
  if (GpuError e = RenderPass::begin(&pass, att); e != GpuError::ok) return e;
  using P = RenderPassStep::Primitive;
  const Shaders& sh = s.shaders;
  if (s.bg_image) {
    if (const Texture* t = s.bg_image->texture())
      pass.step({&sh.bg_image, &f.uniforms, {&f.bg_image}, {t}, {}, P::triangle, 3, 1});
  }
  drawImagePlacements(s.images, s.placements, ImageLayer::below_bg, sh.image, pass);
  // Opaque runs replace what is below them; the others blend over it.
  pass.step({&sh.cell_bg, &f.uniforms, {&f.bg_runs_opaque}, {}, {}, P::quad_list, 4,
             static_cast<uint32_t>(runs.opaque.size()), 0, true, &f.quad_indices});
  pass.step({&sh.cell_bg, &f.uniforms, {&f.bg_runs_translucent}, {}, {}, P::quad_list, 4,
             static_cast<uint32_t>(runs.translucent.size()), 0, false, &f.quad_indices});
  drawImagePlacements(s.images, s.placements, ImageLayer::below_text, sh.image, pass);
  // The rasteriser starts on a large background while the text is prepared (see kGlyphsPerFlush).
  // A small one goes with the first glyphs: a nearly empty flush was seen to make the text's later
  // draws wait on the rasteriser.
  if (runs.opaque.size() + runs.translucent.size() >= kBackgroundRectsPerFlush) glFlush();
  drawText(sh, f, s.text_scratch, pass);
  drawImagePlacements(s.images, s.placements, ImageLayer::above_text, sh.image, pass);
  if (s.overlay) drawImagePlacements(s.images, s.placements, ImageLayer::overlay, sh.image, pass);
  pass.end();

  GpuError post_error = GpuError::ok;
  if (f.custom_shader_state) {
    CustomShaderState& cs = *f.custom_shader_state;
    post_error = cs.uniforms.sync(&s.globals, 1);
    if (post_error == GpuError::ok) {
      for (size_t i = 0; i < sh.post_pipelines.size(); ++i) {
        bool last = i + 1 == sh.post_pipelines.size();
        RenderPassAttachment a;
        if (last) a.target = &f.target;
        else a.texture = &cs.front;
        a.clear = std::array<double, 4>{0, 0, 0, 0};
        RenderPass post;
        if ((post_error = RenderPass::begin(&post, a)) != GpuError::ok) break;
        post.step({&sh.post_pipelines[i], &cs.uniforms, {}, {&cs.back}, {cs.sampler}, P::triangle, 3, 1});
        post.end();
        std::swap(cs.front, cs.back);
      }
    }
  }

  // Custom shaders make the frame's last pixels themselves: opaque only where they say so.
  if (f.target.surface) f.target.surface->opaque = s.backdrop && !f.custom_shader_state;

  // Commit. A GL error or a context reset anywhere in the frame makes it a failed frame.
  bool gpu_error = false;
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) gpu_error = true;
  if (glGetGraphicsResetStatus() != GL_NO_ERROR) gpu_error = true;
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  platform::oslog::traceKey("renderer-frame-committed");
  if (sync) {
    bool done = waitFence(fence, true);
    glDeleteSync(fence);
    frameCompleted(s, f.target.surface, true, gpu_error || !done);
  } else {
    s.in_flight.push_back({fence, f.target.surface, gpu_error});
    if (!gpu_error && showsFramesWhenFlushed(s)) {
      s.in_flight.back().shown = true;
      showFrame(s, f.target.surface, false);
    }
    // Else the frame is shown as soon as it is finished: left for the next draw (the display link's
    // next beat) to complete, it kept the screen a frame behind the terminal, and a typed key's
    // echo off the screen for up to a refresh more.
    completeFrames(s, true);
  }
  return post_error;
}

GpuError takeFreeTarget(DrawState& s, Frame& f, PixelFormat format, platform::gpu::PixelSize size, bool* available) {
  *available = true;
  auto fits = [&](const Target& t, uint64_t generation) {
    return t.texture.texture != 0 && t.width() == size.width && t.height() == size.height &&
           t.texture.format == format && generation == s.target_generation;
  };
  auto held = [](const Target& t) { return t.surface && t.surface->held(); };
  // A presenter shows a held target through a view of its own, so one that no longer fits can go.
  std::erase_if(s.spare_targets, [&](DrawState::SpareTarget& t) {
    if (fits(t.target, t.generation)) return false;
    t.target.deinit();
    return true;
  });
  if (fits(f.target, f.target_generation)) {
    if (!held(f.target)) return GpuError::ok;
    s.spare_targets.push_back({std::move(f.target), f.target_generation});
  } else {
    f.target.deinit();
  }
  f.target = Target{};
  for (auto it = s.spare_targets.begin(); it != s.spare_targets.end(); ++it) {
    if (held(it->target)) continue;
    f.target = std::move(it->target);
    f.target_generation = it->generation;
    s.spare_targets.erase(it);
    return GpuError::ok;
  }
  size_t count = s.spare_targets.size();
  for (const Frame& other : s.frames)
    if (other.target.texture.texture != 0) ++count;
  if (count >= kMaxTargets) {
    *available = false;
    return GpuError::ok;
  }
  if (GpuError e = Target::init(&f.target, s.metal.device, format, size.width, size.height); e != GpuError::ok)
    return e;
  f.target_generation = s.target_generation;
  return GpuError::ok;
}

void releaseFrames(DrawState& s) {
  platform::gpu::ContextScope scope(*s.metal.device.context);
  if (s.frames_exist) {
    completeFrames(s, true);
    for (Frame& f : s.frames) f.deinit();
    s.frames_exist = false;
    s.frame_index = kFramesInFlight - 1;
  }
  for (DrawState::SpareTarget& t : s.spare_targets) t.target.deinit();
  s.spare_targets.clear();
  s.background_clear.probe.deinit();
  s.background_clear.valid = false;
  if (!s.ready) s.shaders.deinit();
}

void releaseImageTextures(DrawState& s) {
  platform::gpu::ContextScope scope(*s.metal.device.context);
  for (auto& [key, img] : s.images) img.deinit();
  s.images.clear();
  s.placements = ImagePlacements{};
  if (s.bg_image) s.bg_image->deinit();
  s.bg_image.reset();
}

}  // namespace corvath::renderer
