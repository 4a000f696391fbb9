/*
 * Creates and refills the GL objects a frame is drawn from, and issues the draws that read them. A
 * growing buffer, index list or atlas texture is made under a new name and checked before the old
 * one is deleted, so a failure leaves the holder with what it had. Resources are plain GL names
 * with no destructor, so a copy shares the object and just one holder may call `deinit`. A pass
 * goes `begin`, steps, `end`, because a step draws into whichever framebuffer `begin` bound.
 */
#include "core/renderer/gpu_resources.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>

#include "core/support/log.h"
#include "core/support/panic.h"

namespace corvath::renderer {

GpuError Buffer::init(Buffer* out, size_t element_size) {
  Buffer b;
  b.element_size_ = element_size;
  b.capacity_ = 1;
  glCreateBuffers(1, &b.buffer_);
  glNamedBufferData(b.buffer_, static_cast<GLsizeiptr>(element_size), nullptr, GL_DYNAMIC_DRAW);
  if (GpuError e = checkMetalError(); e != GpuError::ok) {
    b.deinit();
    return e;
  }
  *out = b;
  return GpuError::ok;
}

void Buffer::deinit() {
  if (buffer_) glDeleteBuffers(1, &buffer_);
  buffer_ = 0;
  capacity_ = 0;
}

// Six indices of every quad must be countable in a draw's GLsizei.
constexpr size_t kMaxQuads = size_t{1} << 28;

GpuError QuadIndices::reserve(size_t quads) {
  if (quads <= quads_) return GpuError::ok;
  if (quads > kMaxQuads) {
    log::err("metal", "metal error=", "too many quads for 32-bit indices");
    return GpuError::MetalFailed;
  }
  // At least doubling keeps rebuilds rare: with 1024 quads held, a request for 1500 builds 2048.
  // The cap cannot undercut the request, which was checked against it above.
  const size_t n = std::min(kMaxQuads, std::max({quads, quads_ * 2, size_t{1024}}));
  std::vector<uint32_t> indices(n * 6);
  for (size_t q = 0; q < n; ++q) {
    // Quad 1 starts at vertex 4 and gets 4, 5, 6, 6, 5, 7. The largest vertex stays below 2^30, so
    // 32 bits hold it.
    const auto v = static_cast<uint32_t>(q * 4);
    uint32_t* i = &indices[q * 6];
    i[0] = v, i[1] = v + 1, i[2] = v + 2, i[3] = v + 2, i[4] = v + 1, i[5] = v + 3;
  }
  GLuint fresh = 0;
  glCreateBuffers(1, &fresh);
  glNamedBufferStorage(fresh, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(), 0);
  if (GpuError e = checkMetalError(); e != GpuError::ok) {
    glDeleteBuffers(1, &fresh);
    return e;
  }
  deinit();
  buffer_ = fresh;
  quads_ = n;
  return GpuError::ok;
}

void QuadIndices::deinit() {
  if (buffer_) glDeleteBuffers(1, &buffer_);
  buffer_ = 0;
  quads_ = 0;
}

GpuError Buffer::sync(const void* elements, size_t count) {
  size_t needed = count * element_size_;
  if (capacity_ * element_size_ < needed) {
    GLuint fresh = 0;
    glCreateBuffers(1, &fresh);
    // Room for twice the request: 5 elements in a buffer of 1 make a capacity of 10. The old
    // contents are not carried over, since the write below replaces all `count` elements.
    glNamedBufferData(fresh, static_cast<GLsizeiptr>(count * 2 * element_size_), nullptr, GL_DYNAMIC_DRAW);
    if (GpuError e = checkMetalError(); e != GpuError::ok) {
      glDeleteBuffers(1, &fresh);
      return e;
    }
    glDeleteBuffers(1, &buffer_);
    buffer_ = fresh;
    capacity_ = count * 2;
  }
  if (needed == 0) return GpuError::ok;
  glNamedBufferSubData(buffer_, 0, static_cast<GLsizeiptr>(needed), elements);
  return checkMetalError();
}

uint8_t bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::invalid: panic("invalid pixel format");
    case PixelFormat::r8_unorm: return 1;
    case PixelFormat::rgba8_unorm_srgb:
    case PixelFormat::bgra8_unorm:
    case PixelFormat::bgra8_unorm_srgb: return 4;
  }
  panic("pixel format size unknown (unlikely that this format was actually used, could be memory corruption)");
}

namespace {

// GL has no BGRA storage format, so BGRA pixels are stored as RGBA and `uploadFormat` tells GL the
// order of the incoming bytes. The default takes the sRGB formats.
GLenum internalFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8_unorm: return GL_R8;
    case PixelFormat::bgra8_unorm: return GL_RGBA8;
    default: return GL_SRGB8_ALPHA8;
  }
}

GLenum uploadFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8_unorm: return GL_RED;
    case PixelFormat::rgba8_unorm_srgb: return GL_RGBA;
    default: return GL_BGRA;
  }
}

}  // namespace

GpuError Texture::init(Texture* out, const Device& device, PixelFormat format, uint8_t usage,
                       uint32_t width, uint32_t height, const void* data) {
  (void)usage;  // GL textures serve every use; the flag documents the caller's intent
  Texture t;
  t.bytes_per_pixel = bytesPerPixel(format);
  t.format = format;
  // Refused before a GL object exists, so there is nothing to free and `*out` keeps its value.
  if (width == 0 || height == 0 || width > device.max_texture_size || height > device.max_texture_size) {
    log::err("metal", "metal error=", "texture size out of range");
    return GpuError::MetalFailed;
  }
  t.width = width;
  t.height = height;
  glCreateTextures(GL_TEXTURE_2D, 1, &t.texture);
  glTextureStorage2D(t.texture, 1, internalFormat(format), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glTextureParameteri(t.texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(t.texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (GpuError e = checkMetalError(); e != GpuError::ok) {
    t.deinit();
    return e;
  }
  if (data) t.replace(data);
  *out = t;
  return GpuError::ok;
}

// `data` must hold width × height × bytes_per_pixel bytes, tightly packed. GL's default alignment
// of 4 would step 8 bytes for a row of 5 one-byte pixels and skew the rows after the first.
void Texture::replace(const void* data) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTextureSubImage2D(texture, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                      uploadFormat(format), GL_UNSIGNED_BYTE, data);
}

void Texture::deinit() {
  if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
  if (texture) glDeleteTextures(1, &texture);
  *this = Texture{};
}

GpuError Target::init(Target* out, const Device& device, PixelFormat format, uint32_t width, uint32_t height) {
  Target t;
  if (GpuError e = Texture::init(&t.texture, device, format, kTextureRenderTarget, width, height);
      e != GpuError::ok)
    return e;
  t.surface = std::make_shared<platform::gpu::PresentedSurface>();
  // The record borrows the texture's name; the target still owns the texture and clears the name
  // in `deinit`.
  t.surface->texture = t.texture.texture;
  t.surface->width = width;
  t.surface->height = height;
  *out = std::move(t);
  return GpuError::ok;
}

void Target::deinit() {
  // A presenter may still hold the surface record; it must see that the pixels are gone.
  if (surface) surface->texture = 0;
  surface.reset();
  texture.deinit();
}

GpuError syncAtlasTexture(const Device& device, const AtlasView& atlas, AtlasTexture* frame_texture) {
  PixelFormat format;
  switch (atlas.format) {
    case AtlasFormat::grayscale: format = PixelFormat::r8_unorm; break;
    case AtlasFormat::bgra: format = PixelFormat::bgra8_unorm_srgb; break;
    default: panic("unsupported atlas format for Metal texture");
  }
  // Only a smaller texture is replaced; a larger one stays and takes the atlas at offset 0, 0. The
  // format is not compared, so one `AtlasTexture` has to stay with one atlas format.
  if (frame_texture->texture.width < atlas.size) {
    Texture fresh;
    if (GpuError e = Texture::init(&fresh, device, format, kTextureShaderRead, atlas.size, atlas.size);
        e != GpuError::ok)
      return e;
    frame_texture->texture.deinit();
    frame_texture->texture = fresh;
  }
  Texture& t = frame_texture->texture;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTextureSubImage2D(t.texture, 0, 0, 0, static_cast<GLsizei>(atlas.size), static_cast<GLsizei>(atlas.size),
                      uploadFormat(format), GL_UNSIGNED_BYTE, atlas.data);
  return checkMetalError();
}

GpuError RenderPass::begin(RenderPass* out, const RenderPassAttachment& a) {
  Texture* tex = a.target ? &a.target->texture : a.texture;
  if (!tex || !tex->texture) {
    log::err("metal", "metal error=", "render pass without an attachment");
    return GpuError::MetalFailed;
  }
  if (!tex->framebuffer) {
    glCreateFramebuffers(1, &tex->framebuffer);
    glNamedFramebufferTexture(tex->framebuffer, GL_COLOR_ATTACHMENT0, tex->texture, 0);
    if (glCheckNamedFramebufferStatus(tex->framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log::err("metal", "metal error=", "incomplete framebuffer");
      return GpuError::MetalFailed;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, tex->framebuffer);
  // sRGB targets encode what the shaders write and blend in linear space; other targets ignore it.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glViewport(0, 0, static_cast<GLsizei>(tex->width), static_cast<GLsizei>(tex->height));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // The scissor box would also limit the clear below, so it goes off first.
  glDisable(GL_SCISSOR_TEST);
  if (a.clear) {
    const auto& c = *a.clear;
    const float v[4] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                        static_cast<float>(c[3])};
    // With encoding on, a linear 0.5 lands in an sRGB target as about 0.735; with it off, 0.5 is
    // stored as given. It is turned on again for the steps that follow.
    if (a.clear_stored) glDisable(GL_FRAMEBUFFER_SRGB);
    glClearNamedFramebufferfv(tex->framebuffer, GL_COLOR, 0, v);
    if (a.clear_stored) glEnable(GL_FRAMEBUFFER_SRGB);
  }
  out->width_ = tex->width;
  out->height_ = tex->height;
  return GpuError::ok;
}

void RenderPass::step(const RenderPassStep& s) {
  if (s.instance_count == 0) return;
  const Pipeline& p = *s.pipeline;
  glUseProgram(p.program);
  glBindVertexArray(p.vao);
  if (p.blending && !s.opaque) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Expects premultiplied colour: a source of alpha 0.25 is added as it is to 0.75 of what is
    // there.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  const bool quads = s.primitive == RenderPassStep::Primitive::quad_list;
  // For a quad list, entries 0, 1, 2 go to storage bindings 1, 2, 3; otherwise entry 0 is the
  // vertex buffer and the rest keep those bindings. A null entry is skipped without shifting the
  // others. Uniform bindings are numbered apart, so the uniform buffer's 1 does not clash.
  for (size_t i = 0; i < s.buffers.size(); ++i) {
    const Buffer* b = s.buffers[i];
    if (!b) continue;
    if (i == 0 && quads)
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, b->name());
    else if (i == 0)
      glVertexArrayVertexBuffer(p.vao, 0, b->name(), 0, static_cast<GLsizei>(p.stride ? p.stride : b->elementSize()));
    else
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i + 1), b->name());
  }
  if (s.uniforms) glBindBufferBase(GL_UNIFORM_BUFFER, 1, s.uniforms->name());
  for (size_t i = 0; i < s.textures.size(); ++i) {
    if (!s.textures[i]) continue;
    glBindTextureUnit(static_cast<GLuint>(i), s.textures[i]->texture);
    unsigned smp = i < s.samplers.size() && s.samplers[i] ? s.samplers[i] : p.sampler;
    glBindSampler(static_cast<GLuint>(i), smp);
  }
  if (quads) {
    // Records 100 to 149 need 150 quads of indices. Widening to size_t keeps the sum from
    // wrapping, and a step that fails the test is logged and dropped while the pass goes on.
    if (!s.indices || s.indices->quads() < size_t{s.first_instance} + s.instance_count) {
      log::err("metal", "metal error=", "quad list without room in its indices");
      return;
    }
    glVertexArrayElementBuffer(p.vao, s.indices->name());
    // The offset is in bytes: first record 100 starts at 100 × 6 × 4 = 2400, where the indices
    // begin with 400, so `gl_VertexID >> 2` gives 100.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.instance_count * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t{s.first_instance} * 6 * sizeof(uint32_t)));
    return;
  }
  GLenum mode = s.primitive == RenderPassStep::Primitive::triangle_strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
  // `first_instance` shifts which per-instance records are fetched; `gl_InstanceID` still starts
  // at 0.
  glDrawArraysInstancedBaseInstance(mode, 0, static_cast<GLsizei>(s.vertex_count),
                                    static_cast<GLsizei>(s.instance_count), s.first_instance);
}

void RenderPass::end() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

}  // namespace corvath::renderer
