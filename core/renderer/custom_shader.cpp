/*
 * Turns user-supplied fragment shaders into desktop GLSL and keeps the GL objects and uniform
 * values they run with. Loading reads each file, puts the common prefix before it, compiles the
 * whole to SPIR-V with glslang and translates that back to GLSL text with SPIRV-Cross.
 * CustomShaderState owns a uniform buffer sized for Globals, a pair of render-target textures and
 * a sampler; its methods need a current GL context. updateCustomShaderGlobals changes the values
 * in a Globals in memory and uploads nothing itself.
 */
#include "core/renderer/custom_shader.h"

#include <epoxy/gl.h>
#include <fcntl.h>
#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>
#include <spirv_cross/spirv_cross_c.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/renderer/spirv_cross_library.h"
#include "core/support/log.h"

namespace corvath::renderer {

namespace {

// Under std140 the order of declaration fixes the offsets, so adding or moving a member shifts
// those after it and must be matched in Globals. Elements of a vec3 array take 16 bytes, hence the
// fourth float written for iChannelResolution. mainImage is declared before main because the
// user's definition follows the prefix.
constexpr std::string_view kPrefix =
    "#version 430 core\n"
    "\n"
    "layout(binding = 1, std140) uniform Globals {\n"
    "    uniform vec3  iResolution;\n"
    "    uniform float iTime;\n"
    "    uniform float iTimeDelta;\n"
    "    uniform float iFrameRate;\n"
    "    uniform int   iFrame;\n"
    "    uniform float iChannelTime[4];\n"
    "    uniform vec3  iChannelResolution[4];\n"
    "    uniform vec4  iMouse;\n"
    "    uniform vec4  iDate;\n"
    "    uniform float iSampleRate;\n"
    "    uniform vec4  iCurrentCursor;\n"
    "    uniform vec4  iPreviousCursor;\n"
    "    uniform vec4  iCurrentCursorColor;\n"
    "    uniform vec4  iPreviousCursorColor;\n"
    "    uniform int   iCurrentCursorStyle;\n"
    "    uniform int   iPreviousCursorStyle;\n"
    "    uniform int   iCursorVisible;\n"
    "    uniform float iTimeCursorChange;\n"
    "    uniform float iTimeFocus;\n"
    "    uniform int iFocus;\n"
    "    uniform vec3  iPalette[256];\n"
    "    uniform vec3  iBackgroundColor;\n"
    "    uniform vec3  iForegroundColor;\n"
    "    uniform vec3  iCursorColor;\n"
    "    uniform vec3  iCursorText;\n"
    "    uniform vec3  iSelectionForegroundColor;\n"
    "    uniform vec3  iSelectionBackgroundColor;\n"
    "};\n"
    "\n"
    "#define CURSORSTYLE_BLOCK        0\n"
    "#define CURSORSTYLE_BLOCK_HOLLOW 1\n"
    "#define CURSORSTYLE_BAR          2\n"
    "#define CURSORSTYLE_UNDERLINE    3\n"
    "#define CURSORSTYLE_LOCK         4\n"
    "\n"
    "layout(binding = 0) uniform sampler2D iChannel0;\n"
    "\n"
    "// These are unused currently by Corvath:\n"
    "// layout(binding = 1) uniform sampler2D iChannel1;\n"
    "// layout(binding = 2) uniform sampler2D iChannel2;\n"
    "// layout(binding = 3) uniform sampler2D iChannel3;\n"
    "\n"
    "layout(location = 0) in vec4 gl_FragCoord;\n"
    "layout(location = 0) out vec4 _fragColor;\n"
    "\n"
    "#define texture2D texture\n"
    "\n"
    "void mainImage( out vec4 fragColor, in vec2 fragCoord );\n"
    "void main() { mainImage (_fragColor, gl_FragCoord.xy); }\n";

// An ok result means either that contents holds the file or that *skipped is set. In the second
// case contents still has its earlier text, so the caller must test skipped first.
GpuError readShaderFile(const CustomShaderEntry& e, std::string* contents, bool* skipped) {
  *skipped = false;
  int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Being optional excuses a missing file and nothing else: one that exists but can't be opened
    // gives ReadFailed.
    if (errno == ENOENT) {
      if (!e.required) {
        *skipped = true;
        return GpuError::ok;
      }
      return GpuError::FileNotFound;
    }
    return GpuError::ReadFailed;
  }
  contents->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return GpuError::ReadFailed;
    }
    if (n == 0) break;
    // Tested before appending, so contents stays within the limit; a file of exactly that size is
    // accepted.
    if (contents->size() + static_cast<size_t>(n) > kMaxCustomShaderBytes) {
      close(fd);
      return GpuError::FileTooBig;
    }
    contents->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return GpuError::ok;
}

void spvcError(void*, const char* message) { log::warn("", "spirv-cross error message=", message); }

}  // namespace

std::string_view customShaderPrefix() { return kPrefix; }

// The first call initialises glslang for the process, and later calls return the same stored
// result.
int initCustomShaderCompiler() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] { result = glslang_initialize_process(); });
  return result;
}

// The path serves the log message alone. *spirv is left as it was unless parsing and linking both
// succeed.
GpuError spirvFromGlsl(std::string_view path, const std::string& source, std::vector<uint32_t>* spirv) {
  (void)initCustomShaderCompiler();
  glslang_input_t input{};
  input.language = GLSLANG_SOURCE_GLSL;
  input.stage = GLSLANG_STAGE_FRAGMENT;
  input.client = GLSLANG_CLIENT_VULKAN;
  input.client_version = GLSLANG_TARGET_VULKAN_1_2;
  input.target_language = GLSLANG_TARGET_SPV;
  input.target_language_version = GLSLANG_TARGET_SPV_1_5;
  input.code = source.c_str();
  input.default_version = 100;
  input.default_profile = GLSLANG_NO_PROFILE;
  input.force_default_version_and_profile = 0;
  input.forward_compatible = 0;
  input.messages = GLSLANG_MSG_DEFAULT_BIT;
  input.resource = glslang_default_resource();

  glslang_shader_t* shader = glslang_shader_create(&input);
  if (!shader) return GpuError::OutOfMemory;
  // The log strings belong to the shader or program, so they must be written out before the
  // deletions at the end.
  auto fail = [&](const char* info, const char* debug) {
    log::warn("shadertoy", "spirv error path=", path, " info=", info ? info : "", " debug=", debug ? debug : "");
    return GpuError::GlslangFailed;
  };
  GpuError result = GpuError::ok;
  glslang_program_t* program = nullptr;
  if (!glslang_shader_preprocess(shader, &input) || !glslang_shader_parse(shader, &input)) {
    result = fail(glslang_shader_get_info_log(shader), glslang_shader_get_info_debug_log(shader));
  } else if (!(program = glslang_program_create())) {
    result = GpuError::OutOfMemory;
  } else {
    glslang_program_add_shader(program, shader);
    if (!glslang_program_link(program, GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT)) {
      result = fail(glslang_program_get_info_log(program), glslang_program_get_info_debug_log(program));
    } else {
      glslang_program_SPIRV_generate(program, GLSLANG_STAGE_FRAGMENT);
      // The size is counted in 32-bit words, not bytes, which is why loadCustomShaders multiplies
      // by 4.
      spirv->resize(glslang_program_SPIRV_get_size(program));
      glslang_program_SPIRV_get(program, spirv->data());
    }
  }
  // glslang requires a linked program to be destroyed before the shaders added to it.
  if (program) glslang_program_delete(program);
  glslang_shader_delete(shader);
  return result;
}

GpuError glslFromSpirv(const void* spirv, size_t bytes, std::string* out) {
  if (bytes % 4 != 0) return GpuError::SpirvInvalid;
  std::string why;
  const SpirvCrossLibrary* spvc = spirvCross(&why);
  if (!spvc) {
    log::warn("", "spirv-cross unavailable reason=", why);
    return GpuError::SpvcFailed;
  }
  std::vector<SpvId> words(bytes / 4);
  // Copying gives the parser aligned words whatever the alignment of the input; an empty input may
  // come with a null pointer, which memcpy must not get.
  if (bytes) std::memcpy(words.data(), spirv, bytes);
  spvc_context ctx = nullptr;
  if (spvc->context_create(&ctx) != SPVC_SUCCESS) return GpuError::SpvcFailed;
  spvc->context_set_error_callback(ctx, spvcError, nullptr);
  GpuError result = GpuError::SpvcFailed;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_compiler_options options = nullptr;
  const char* text = nullptr;
  // Each step needs the one before it, and the first failure leaves result at SpvcFailed. The
  // compiler takes ownership of ir, and the options take effect once installed, so that has to
  // precede compiling.
  if (spvc->context_parse_spirv(ctx, words.data(), words.size(), &ir) == SPVC_SUCCESS &&
      spvc->context_create_compiler(ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
          SPVC_SUCCESS &&
      spvc->compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
      spvc->compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450) == SPVC_SUCCESS &&
      spvc->compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE) == SPVC_SUCCESS &&
      spvc->compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE) ==
          SPVC_SUCCESS &&
      spvc->compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
      spvc->compiler_compile(compiler, &text) == SPVC_SUCCESS && text) {
    *out = text;
    result = GpuError::ok;
  }
  // The context owns the compiler, its options and the generated text, so the text has to be
  // copied to *out before this.
  spvc->context_destroy(ctx);
  return result;
}

// All or nothing: the first error returns with *out untouched, and success replaces its whole
// content. Order is kept, but skipped entries leave no gap, so with entries A, B, C and B missing,
// index 1 of the result is C.
GpuError loadCustomShaders(const std::vector<CustomShaderEntry>& entries, std::vector<std::string>* out) {
  std::vector<std::string> texts;
  std::string contents;
  for (const CustomShaderEntry& e : entries) {
    bool skipped = false;
    if (GpuError err = readShaderFile(e, &contents, &skipped); err != GpuError::ok) return err;
    if (skipped) continue;
    std::string source;
    source.reserve(kPrefix.size() + 2 + contents.size());
    // Row numbers in glslang's messages count from the top of the prefix, not from the top of the
    // user's file.
    source.append(kPrefix).append("\n\n").append(contents);
    std::vector<uint32_t> spirv;
    if (GpuError err = spirvFromGlsl(e.path, source, &spirv); err != GpuError::ok) return err;
    std::string glsl;
    if (GpuError err = glslFromSpirv(spirv.data(), spirv.size() * 4, &glsl); err != GpuError::ok) return err;
    log::info("shadertoy", "loaded custom shader path=", e.path);
    texts.push_back(std::move(glsl));
  }
  *out = std::move(texts);
  return GpuError::ok;
}

// Builds into a local state, so a failure leaves *out alone. On success the previous value of *out
// is overwritten without a deinit, so it should own nothing. The textures start at 1 × 1, and
// resize reuses their format.
GpuError CustomShaderState::init(CustomShaderState* out, const Device& device, PixelFormat format) {
  CustomShaderState s;
  GpuError e = Buffer::init(&s.uniforms, sizeof(Globals));
  if (e == GpuError::ok)
    e = Texture::init(&s.front, device, format, kTextureShaderRead | kTextureRenderTarget, 1, 1);
  if (e == GpuError::ok)
    e = Texture::init(&s.back, device, format, kTextureShaderRead | kTextureRenderTarget, 1, 1);
  if (e != GpuError::ok) {
    // Some parts may not have been created yet, so their deinit has to accept untouched objects.
    s.deinit();
    return e;
  }
  glCreateSamplers(1, &s.sampler);
  glSamplerParameteri(s.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(s.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(s.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  *out = s;
  return GpuError::ok;
}

GpuError CustomShaderState::resize(const Device& device, uint32_t width, uint32_t height) {
  // Both new textures exist before either old one is released, so a failure keeps the old pair
  // usable. The old pictures are not carried over.
  Texture f, b;
  GpuError e = Texture::init(&f, device, front.format, kTextureShaderRead | kTextureRenderTarget, width, height);
  if (e != GpuError::ok) return e;
  e = Texture::init(&b, device, back.format, kTextureShaderRead | kTextureRenderTarget, width, height);
  if (e != GpuError::ok) {
    f.deinit();
    return e;
  }
  front.deinit();
  back.deinit();
  front = f;
  back = b;
  return GpuError::ok;
}

void CustomShaderState::deinit() {
  front.deinit();
  back.deinit();
  if (sampler) glDeleteSamplers(1, &sampler);
  sampler = 0;
  uniforms.deinit();
}

// Meant to run once per frame. The first call sets the start, giving iTime 0 and iTimeDelta 0; a
// second call 16 ms later gives 0.016 for both.
void updateCustomShaderGlobals(Globals* g, CustomShaderClock* clock, const CustomShaderFrameInputs& in,
                               bool* focus_changed) {
  using seconds = std::chrono::duration<float>;
  if (!clock->has_start) {
    clock->start = in.now;
    clock->has_start = true;
  }
  g->iTime = seconds(in.now - clock->start).count();
  g->iTimeDelta = clock->has_previous ? seconds(in.now - clock->previous).count() : 0.0f;
  g->iFrame += 1;
  const float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
  g->iResolution[0] = w;
  g->iResolution[1] = h;
  g->iResolution[2] = 1;
  g->iChannelResolution[0][0] = w;
  g->iChannelResolution[0][1] = h;
  g->iChannelResolution[0][2] = 1;
  g->iChannelResolution[0][3] = 0;

  // The cursor under the text wins if both are given. With neither, the cursor values keep their
  // last state.
  const CellText* c = in.cursor_under_text ? in.cursor_under_text : in.cursor_over_text;
  if (c) {
    // x is the glyph's left edge and y its bottom edge, counted down from the top. For column 2,
    // row 1, 8 × 16 cells, padding 2, bearings 0 and 16 and an 8 × 16 glyph, this gives x = 18 and
    // y = 2 + 32 - 16 + 16 = 34.
    const float rect[4] = {
        in.left_padding + c->grid_pos[0] * in.cell_width + c->bearings[0],
        in.top_padding + (c->grid_pos[1] + 1) * in.cell_height - c->bearings[1] + c->glyph_size[1],
        static_cast<float>(c->glyph_size[0]), static_cast<float>(c->glyph_size[1])};
    const float color[4] = {c->color[0] / 255.0f, c->color[1] / 255.0f, c->color[2] / 255.0f, c->color[3] / 255.0f};
    // A change of either place or colour moves both to the previous slots, so each rectangle stays
    // paired with its colour.
    if (std::memcmp(rect, g->iCurrentCursor, sizeof rect) != 0 ||
        std::memcmp(color, g->iCurrentCursorColor, sizeof color) != 0) {
      std::memcpy(g->iPreviousCursor, g->iCurrentCursor, sizeof rect);
      std::memcpy(g->iPreviousCursorColor, g->iCurrentCursorColor, sizeof color);
      std::memcpy(g->iCurrentCursor, rect, sizeof rect);
      std::memcpy(g->iCurrentCursorColor, color, sizeof color);
      g->iTimeCursorChange = g->iTime;
    }
  }
  g->iFocus = in.focused ? 1 : 0;
  // The flag is cleared on gaining focus only. After a loss it stays set, and the next call with
  // focus stamps the time.
  if (*focus_changed && in.focused) {
    g->iTimeFocus = g->iTime;
    *focus_changed = false;
  }
  // Stored last, because iTimeDelta above needs the time of the call before.
  clock->previous = in.now;
  clock->has_previous = true;
}

}  // namespace corvath::renderer
