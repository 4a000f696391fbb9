/*
 * Compiles and links the built-in and custom shaders into GL pipelines, and releases or replaces
 * them as a set. `buildBuiltins` makes the built-in pipelines from one shared header and the stage
 * texts. `Shaders::init` and `useColourOptions` both go through it and take the handles over only
 * once the whole set is built, so a failure leaves no half-replaced set. A `Pipeline` is a plain
 * record of GL names without a destructor: a copy shares the names, and only one of the copies may
 * be released. Creating and deleting need the GL context to be current.
 */
#include "core/renderer/shaders.h"

#include <epoxy/gl.h>

#include "core/renderer/cell_bg_runs.h"
#include "core/renderer/program_cache.h"
#include "core/renderer/shader_source.h"
#include "core/support/log.h"

namespace corvath::renderer {

namespace {

GLuint makeSampler(BuiltinSampler kind) {
  // 0 stands for "no sampler", which `Pipeline::deinit` skips.
  if (kind == BuiltinSampler::none) return 0;
  GLuint smp = 0;
  glCreateSamplers(1, &smp);
  GLint filter = kind == BuiltinSampler::nearest_clamp ? GL_NEAREST : GL_LINEAR;
  GLint wrap = GL_CLAMP_TO_EDGE;
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, filter);
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, filter);
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, wrap);
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, wrap);
  return smp;
}

// Attribute formats and offsets of the per-instance records, all read from buffer binding 0. The
// cell pipelines read theirs from storage buffers instead (quad lists).
void setLayout(GLuint vao, VertexLayout layout, unsigned* stride) {
  auto intAttr = [vao](GLuint i, GLint n, GLenum type, GLuint offset) {
    glEnableVertexArrayAttrib(vao, i);
    glVertexArrayAttribIFormat(vao, i, n, type, offset);
    glVertexArrayAttribBinding(vao, i, 0);
  };
  auto floatAttr = [vao](GLuint i, GLint n, GLuint offset) {
    glEnableVertexArrayAttrib(vao, i);
    glVertexArrayAttribFormat(vao, i, n, GL_FLOAT, GL_FALSE, offset);
    glVertexArrayAttribBinding(vao, i, 0);
  };
  switch (layout) {
    case VertexLayout::none:
      *stride = 0;
      // Leaves without attributes or divisor. The vertex array still exists, because a core
      // profile needs one bound for every draw, even when the shader fetches its records from
      // storage buffers.
      return;
    case VertexLayout::image:
      // The offsets follow from the sizes before them: two pairs of floats take bytes 0 to 15,
      // four floats 16 to 31, and the last pair starts at 32. They must match the field order of
      // `ImageInstance`.
      floatAttr(0, 2, 0);
      floatAttr(1, 2, 8);
      floatAttr(2, 4, 16);
      floatAttr(3, 2, 32);
      *stride = sizeof(ImageInstance);
      break;
    case VertexLayout::bg_image:
      floatAttr(0, 1, 0);
      intAttr(1, 1, GL_UNSIGNED_BYTE, 4);
      *stride = sizeof(BgImageInstance);
      break;
  }
  // Divisor 1 moves binding 0 on once per instance instead of once per vertex, so all vertices of
  // a quad see the same record.
  glVertexArrayBindingDivisor(vao, 0, 1);
}

}  // namespace

GpuError Pipeline::init(Pipeline* out, std::string_view vertex, std::string_view fragment,
                        PixelFormat format, bool blending, VertexLayout layout,
                        BuiltinSampler sampler, ProgramCache* programs) {
  // Every target format here is four-channel; the format only decides the target's encoding.
  (void)format;
  *out = Pipeline{};
  std::string info;
  // Whether linked through the cache or directly, the program then belongs to this pipeline, whose
  // `deinit` deletes it.
  GLuint prog = programs ? programs->link(vertex, fragment, &info) : linkProgram(vertex, fragment, &info);
  if (!prog) {
    log::err("metal", "metal error=", std::string_view(info.c_str()));
    return GpuError::MetalFailed;
  }
  out->program = prog;
  glCreateVertexArrays(1, &out->vao);
  setLayout(out->vao, layout, &out->stride);
  out->sampler = makeSampler(sampler);
  out->blending = blending;
  // The GL calls above return no status, so one check at the end covers them. Releasing here hands
  // back the program, vertex array and sampler and leaves `out` empty, just as after a failed
  // link.
  if (GpuError e = checkMetalError(); e != GpuError::ok) {
    out->deinit();
    return e;
  }
  return GpuError::ok;
}

void Pipeline::deinit() {
  // Clearing the record afterwards makes a second call harmless, but only for this copy; other
  // copies would still hold the deleted names.
  if (program) glDeleteProgram(program);
  if (vao) glDeleteVertexArrays(1, &vao);
  if (sampler) glDeleteSamplers(1, &sampler);
  *this = Pipeline{};
}

namespace {

struct Builtins {
  Pipeline bg_color, cell_bg, cell_text, cell_text_gray, cell_text_color, image, bg_image;
  void deinit() {
    for (Pipeline* p : {&bg_color, &cell_bg, &cell_text, &cell_text_gray, &cell_text_color, &image, &bg_image})
      p->deinit();
  }
};

GpuError buildBuiltins(Builtins* b, PixelFormat format, bool display_p3, bool linear_correction,
                       ProgramCache* programs) {
  namespace src = shader_source;
  // Every format except `bgra8_unorm` counts as blending in linear space.
  const std::string h = src::shaderHeader(format != PixelFormat::bgra8_unorm, display_p3, linear_correction);
  auto text = [&h](std::string_view body) { return h + std::string(body); };
  const std::string fsv = text(src::full_screen_vertex);
  // The background colour is written without blending, so it replaces what the target held. From
  // here on each step runs only while `e` is ok, which keeps the first error for the return.
  GpuError e = Pipeline::init(&b->bg_color, fsv, text(src::bg_color_fragment), format, false, VertexLayout::none,
                              BuiltinSampler::none, programs);
  if (e == GpuError::ok) e = Pipeline::init(&b->cell_bg, text(src::cell_bg_vertex), text(src::cell_bg_fragment), format, true,
                       VertexLayout::none, BuiltinSampler::none, programs);
  if (e == GpuError::ok)
    e = Pipeline::init(&b->cell_text, text(src::cell_text_vertex), text(src::cell_text_fragment), format, true,
                       VertexLayout::none, BuiltinSampler::nearest_clamp, programs);
  // The same text shaders built for a single atlas. The define goes between header and body
  // because GLSL wants the version line, which the header holds, before anything else.
  for (auto [p, atlases] : {std::pair{&b->cell_text_gray, "1"}, std::pair{&b->cell_text_color, "2"}}) {
    if (e == GpuError::ok)
      e = Pipeline::init(p, text(src::cell_text_vertex),
                         h + "#define KV_TEXT_ATLASES " + atlases + "\n" + std::string(src::cell_text_fragment), format,
                         true, VertexLayout::none, BuiltinSampler::nearest_clamp, programs);
  }
  if (e == GpuError::ok)
    e = Pipeline::init(&b->image, text(src::image_vertex), text(src::image_fragment), format, true,
                       VertexLayout::image, BuiltinSampler::linear_clamp, programs);
  if (e == GpuError::ok)
    e = Pipeline::init(&b->bg_image, text(src::bg_image_vertex), text(src::bg_image_fragment), format, true,
                       VertexLayout::bg_image, BuiltinSampler::linear_clamp, programs);
  // Pipelines that were never reached still hold zeros, so releasing the whole set is fine after a
  // failure at any step.
  if (e != GpuError::ok) b->deinit();
  return e;
}

}  // namespace

GpuError Shaders::init(Shaders* out, const std::vector<std::string>& post_sources, PixelFormat format,
                       bool display_p3, bool linear_correction, ProgramCache* programs) {
  // Built in a local first, so `*out` stays untouched when a built-in pipeline fails. The fresh
  // value also has `defunct` false, which makes a released `Shaders` usable again after a new
  // `init`.
  Shaders s;
  Builtins b;
  if (GpuError e = buildBuiltins(&b, format, display_p3, linear_correction, programs); e != GpuError::ok) return e;
  s.programs = programs;
  s.bg_color = b.bg_color;
  s.cell_bg = b.cell_bg;
  s.cell_text = b.cell_text;
  s.cell_text_gray = b.cell_text_gray;
  s.cell_text_color = b.cell_text_color;
  s.image = b.image;
  s.bg_image = b.bg_image;
  s.format = format;
  s.display_p3 = display_p3;
  s.linear_correction = linear_correction;
  // Only the vertex stage gets the header; custom fragment texts go to the driver as they are and
  // must bring their own version line.
  const std::string vertex = shader_source::shaderHeader(format != PixelFormat::bgra8_unorm, display_p3, linear_correction) +
                             std::string(shader_source::full_screen_vertex);
  for (const std::string& text : post_sources) {
    Pipeline p;
    GpuError e = Pipeline::init(&p, vertex, text, format, false);
    if (e != GpuError::ok) {
      // The failed pipeline has emptied itself, so only the earlier ones need releasing. The
      // function still returns ok, since custom shaders are optional.
      for (Pipeline& q : s.post_pipelines) q.deinit();
      s.post_pipelines.clear();
      log::warn("metal", "error initializing postprocess shaders err=", log::Err{errorName(e)});
      break;
    }
    s.post_pipelines.push_back(p);
  }
  *out = std::move(s);
  return GpuError::ok;
}

GpuError Shaders::useColourOptions(bool p3, bool correction) {
  // Unchanged options cost nothing. Unusable shaders also return ok, with the stored options left
  // as they were.
  if ((p3 == display_p3 && correction == linear_correction) || !usable()) return GpuError::ok;
  Builtins b;
  // The new set is complete before the old one is released, so both exist for a moment. Post
  // pipelines are not rebuilt.
  if (GpuError e = buildBuiltins(&b, format, p3, correction, programs); e != GpuError::ok) return e;
  for (Pipeline* p : {&bg_color, &cell_bg, &cell_text, &cell_text_gray, &cell_text_color, &image, &bg_image})
    p->deinit();
  bg_color = b.bg_color;
  cell_bg = b.cell_bg;
  cell_text = b.cell_text;
  cell_text_gray = b.cell_text_gray;
  cell_text_color = b.cell_text_color;
  image = b.image;
  bg_image = b.bg_image;
  display_p3 = p3;
  linear_correction = correction;
  return GpuError::ok;
}

void Shaders::deinit() {
  // Setting the flag first turns `usable` false even for shaders that were never built, whose zero
  // handles are skipped below.
  if (defunct) return;
  defunct = true;
  bg_color.deinit();
  cell_bg.deinit();
  cell_text.deinit();
  cell_text_gray.deinit();
  cell_text_color.deinit();
  image.deinit();
  bg_image.deinit();
  for (Pipeline& p : post_pipelines) p.deinit();
  post_pipelines.clear();
}

}  // namespace corvath::renderer
