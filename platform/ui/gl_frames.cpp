#include "platform/ui/gl_frames.h"

#include <epoxy/gl.h>

#include <string>

namespace platform::ui {

namespace {

// GDK keeps the current context per thread; making it current binds it for that thread only.
class GdkForeignGl : public gpu::ForeignGl {
 public:
  explicit GdkForeignGl(GdkGLContext* context) : context_(GDK_GL_CONTEXT(g_object_ref(context))) {}
  ~GdkForeignGl() override { g_object_unref(context_); }
  bool makeCurrent() override {
    gdk_gl_context_make_current(context_);
    return isCurrent();
  }
  bool isCurrent() const override { return gdk_gl_context_get_current() == context_; }
  void release() override { gdk_gl_context_clear_current(); }
  GdkGLContext* context() const { return context_; }

 private:
  GdkGLContext* context_;
};

// What a GdkTexture of the pool gives back when GDK releases it.
struct Lease {
  std::shared_ptr<GlFramePool> pool;
  unsigned texture;
  uint32_t width, height;
};

}  // namespace

std::unique_ptr<gpu::GlContext> makeGdkGlContext(GdkDisplay* display) {
  if (!display) return nullptr;
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (!context) {
    g_clear_error(&error);
    return nullptr;
  }
  gdk_gl_context_set_required_version(context, 4, 5);
  gdk_gl_context_set_allowed_apis(context, GDK_GL_API_GL);
  if (!gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    g_object_unref(context);
    return nullptr;
  }
  // Adopting makes it current here; whatever GTK had current on this thread comes back after.
  GdkGLContext* previous = gdk_gl_context_get_current();
  if (previous) g_object_ref(previous);
  std::string why;
  std::unique_ptr<gpu::GlContext> gl = gpu::GlContext::adopt(std::make_unique<GdkForeignGl>(context), &why);
  if (previous) {
    gdk_gl_context_make_current(previous);
    g_object_unref(previous);
  }
  g_object_unref(context);
  return gl;
}

GdkGLContext* gdkContextOf(const gpu::GlContext& context) {
  const auto* gdk = dynamic_cast<const GdkForeignGl*>(context.foreign());
  return gdk ? gdk->context() : nullptr;
}

GlFramePool::GlFramePool(GdkGLContext* context) : context_(GDK_GL_CONTEXT(g_object_ref(context))) {}

GlFramePool::~GlFramePool() {
  if (!free_.empty()) {
    // Any context of the display shares the namespace: the one current here if it does, else a
    // fresh one, since the pool's own may be current on a drawing thread.
    GdkGLContext* previous = gdk_gl_context_get_current();
    bool usable = previous && gdk_gl_context_is_shared(previous, context_);
    GdkGLContext* scratch = nullptr;
    if (!usable) {
      scratch = gdk_display_create_gl_context(gdk_gl_context_get_display(context_), nullptr);
      if (scratch && gdk_gl_context_realize(scratch, nullptr)) {
        if (previous) g_object_ref(previous);
        gdk_gl_context_make_current(scratch);
        usable = true;
      } else {
        g_clear_object(&scratch);
      }
    }
    if (usable)
      for (const Entry& e : free_) glDeleteTextures(1, &e.texture);
    if (scratch) {
      if (previous) {
        gdk_gl_context_make_current(previous);
        g_object_unref(previous);
      } else {
        gdk_gl_context_clear_current();
      }
      g_object_unref(scratch);
    }
  }
  g_object_unref(context_);
}

size_t GlFramePool::textureCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return count_;
}

void GlFramePool::giveBack(Entry e) {
  std::lock_guard<std::mutex> g(mu_);
  free_.push_back(e);
}

GdkTexture* GlFramePool::copyFrame(unsigned texture, uint32_t width, uint32_t height) {
  Entry entry;
  std::vector<Entry> stale;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (auto it = free_.begin(); it != free_.end();) {
      if (it->width == width && it->height == height && entry.texture == 0) {
        entry = *it;
      } else if (it->width != width || it->height != height) {
        stale.push_back(*it);
      } else {
        ++it;
        continue;
      }
      it = free_.erase(it);
    }
    count_ -= stale.size();
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  for (const Entry& e : stale) glDeleteTextures(1, &e.texture);
  if (entry.texture == 0) {
    entry = Entry{0, width, height};
    glCreateTextures(GL_TEXTURE_2D, 1, &entry.texture);
    // The stored bytes of the frame, whatever its target's encoding: GTK samples them as they are.
    glTextureStorage2D(entry.texture, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glTextureParameteri(entry.texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(entry.texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    std::lock_guard<std::mutex> g(mu_);
    ++count_;
  }
  glCopyImageSubData(texture, GL_TEXTURE_2D, 0, 0, 0, 0, entry.texture, GL_TEXTURE_2D, 0, 0, 0, 0,
                     static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1);
  // GTK's context reads the texture on another thread: the copy must be done before it is handed over.
  GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  const GLenum waited = glClientWaitSync(done, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64{5} * 1000 * 1000 * 1000);
  glDeleteSync(done);
  if (glGetError() != GL_NO_ERROR || (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED)) {
    giveBack(entry);
    return nullptr;
  }
  auto* lease = new Lease{shared_from_this(), entry.texture, width, height};
  return gdk_gl_texture_new(
      context_, entry.texture, static_cast<int>(width), static_cast<int>(height),
      [](gpointer data) {
        auto* l = static_cast<Lease*>(data);
        l->pool->giveBack(Entry{l->texture, l->width, l->height});
        delete l;
      },
      lease);
}

}  // namespace platform::ui
