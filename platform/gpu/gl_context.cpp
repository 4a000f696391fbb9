#include "platform/gpu/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/gpu/gl_program.h"

namespace platform::gpu {

void usePosixRegexOfLibc();  // posix_regex.cpp

namespace {

std::string eglErrorText(const char* what) {
  char buf[96];
  snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

// The context `prepareInBackground` makes. The thread is joined before the context is taken and,
// at the latest, when the process ends: a driver still loading then is waited for, not cut off.
struct Prepared {
  std::mutex mutex;
  std::thread thread;
  bool started = false;
  std::atomic<bool> finished{false};
  std::unique_ptr<GlContext> context;
  std::string why;
  ~Prepared() {
    if (thread.joinable()) thread.join();
  }
};

Prepared& prepared() {
  static Prepared p;
  return p;
}

// The first program a process links and the first draw it makes pay once for the driver's own
// set-up: its shader compiler's built-ins and, where the processor draws, the code generator's
// first run and the pages of its library (some 50 ms on llvmpipe). A throwaway program drawn into
// a one-pixel target takes that cost while the caller of `prepareInBackground` sets itself up
// instead of in the first frame.
void warmUpDriver() {
  constexpr std::string_view vertex =
      "#version 450 core\n"
      "void main() { gl_Position = vec4(float(gl_VertexID & 1) * 4.0 - 1.0, float(gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0); }\n";
  constexpr std::string_view fragment =
      "#version 450 core\n"
      "layout(location = 0) out vec4 color;\n"
      "void main() { color = vec4(gl_FragCoord.xy, 0.0, 1.0); }\n";
  const GLuint program = linkProgram(vertex, fragment, nullptr);
  if (program == 0) return;
  GLuint texture = 0, framebuffer = 0, vertices = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, 1, 1);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
  glCreateVertexArrays(1, &vertices);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, 1, 1);
  glUseProgram(program);
  glBindVertexArray(vertices);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glFinish();
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vertices);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  glDeleteProgram(program);
  // The context's taker starts with none of this one's errors.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace

bool isSoftwareRasterizer(const char* renderer) {
  if (!renderer) return false;
  for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
    if (std::strstr(renderer, name)) return true;
  return false;
}

void GlContext::prepareInBackground() {
  Prepared& p = prepared();
  std::lock_guard<std::mutex> g(p.mutex);
  if (p.started) return;
  p.started = true;
  p.thread = std::thread([&p] {
    std::string why;
    std::unique_ptr<GlContext> made = makeNew(&why);
    if (made && made->makeCurrent()) {
      warmUpDriver();
      made->release();
    }
    // Read only by the create that joined this thread.
    p.context = std::move(made);
    p.why = std::move(why);
    p.finished.store(true, std::memory_order_release);
  });
}

bool GlContext::isPreparing() {
  Prepared& p = prepared();
  std::lock_guard<std::mutex> g(p.mutex);
  return p.thread.joinable() && !p.finished.load(std::memory_order_acquire);
}

std::unique_ptr<GlContext> GlContext::create(std::string* why) {
  Prepared& p = prepared();
  {
    std::lock_guard<std::mutex> g(p.mutex);
    if (p.thread.joinable()) {
      p.thread.join();
      if (!p.context && why) *why = p.why;
      return std::move(p.context);
    }
  }
  return makeNew(why);
}

std::unique_ptr<GlContext> GlContext::makeNew(std::string* why) {
  usePosixRegexOfLibc();
  auto fail = [why](std::string text) -> std::unique_ptr<GlContext> {
    if (why) *why = std::move(text);
    return nullptr;
  };
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return fail("EGL has no surfaceless Mesa platform");
  EGLDisplay dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY) return fail(eglErrorText("eglGetPlatformDisplayEXT"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) return fail(eglErrorText("eglInitialize"));
  // The display stays initialised for the life of the process: every context shares it, and
  // terminating it would pull the other contexts down with it.
  auto failTerminate = [&](std::string text) { return fail(std::move(text)); };
  if (!eglBindAPI(EGL_OPENGL_API)) return failTerminate(eglErrorText("eglBindAPI"));
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (ctx == EGL_NO_CONTEXT) return failTerminate(eglErrorText("eglCreateContext (GL 4.5 core)"));
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    eglDestroyContext(dpy, ctx);
    return failTerminate(eglErrorText("eglMakeCurrent"));
  }
  std::unique_ptr<GlContext> c(new GlContext());
  c->display_ = dpy;
  c->context_ = ctx;
  if (epoxy_gl_version() < 45) {
    c.reset();
    return fail("the context is older than OpenGL 4.5");
  }
  c->setUp();
  c->release();
  return c;
}

std::unique_ptr<GlContext> GlContext::adopt(std::unique_ptr<ForeignGl> gl, std::string* why) {
  usePosixRegexOfLibc();
  auto fail = [why](std::string text) -> std::unique_ptr<GlContext> {
    if (why) *why = std::move(text);
    return nullptr;
  };
  if (!gl || !gl->makeCurrent()) return fail("the context cannot be made current");
  std::unique_ptr<GlContext> c(new GlContext());
  c->foreign_ = std::move(gl);
  if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) {
    c->release();
    return fail("the context is not desktop OpenGL 4.5");
  }
  c->setUp();
  c->release();
  return c;
}

void GlContext::setUp() {
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  max_texture_size_ = static_cast<unsigned>(max);
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  renderer_ = name ? name : "";
  drawn_by_processor_ = isSoftwareRasterizer(name);
}

GlContext::~GlContext() {
  if (foreign_) {
    if (foreign_->isCurrent()) foreign_->release();
    return;
  }
  if (!display_) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

bool GlContext::makeCurrent() {
  if (foreign_) return foreign_->isCurrent() || foreign_->makeCurrent();
  if (eglGetCurrentContext() == context_) return true;
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

bool GlContext::isCurrent() const {
  if (foreign_) return foreign_->isCurrent();
  return eglGetCurrentContext() == context_;
}

void GlContext::release() {
  if (foreign_) return foreign_->release();
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace platform::gpu
