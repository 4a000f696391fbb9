#pragma once
// A headless OpenGL 4.5 core context over EGL's surfaceless Mesa platform (no display server).
//
// A context is current on at most one thread at a time: whoever draws makes it current for the
// draw (`ContextScope`) and lets it go afterwards, so the renderer thread and a thread drawing
// synchronously can take turns under the renderer's draw mutex. Every context made here has
// `glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE)` set, so texture row 0 is the top of a frame and
// clip-space y = +1 is that row.

#include <memory>
#include <string>

namespace platform::gpu {

class GlContext {
 public:
  // Makes a GL 4.5 core context; nullptr with a reason in `why` when the system has none.
  static std::unique_ptr<GlContext> create(std::string* why);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on the calling thread; false when EGL refuses.
  bool makeCurrent();
  bool isCurrent() const;
  // Leaves the calling thread without a current context.
  void release();

  // GL_MAX_TEXTURE_SIZE, read once at creation.
  unsigned maxTextureSize() const { return max_texture_size_; }
  // The GL_RENDERER string, for logs and skipped-test reasons.
  const std::string& rendererName() const { return renderer_; }

 private:
  GlContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned max_texture_size_ = 0;
  std::string renderer_;
};

// Holds the context current for a scope.
class ContextScope {
 public:
  explicit ContextScope(GlContext& c) : c_(c), was_current_(c.isCurrent()), ok_(c.makeCurrent()) {}
  ~ContextScope() {
    if (!was_current_) c_.release();
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  bool ok() const { return ok_; }

 private:
  GlContext& c_;
  bool was_current_;
  bool ok_;
};

}  // namespace platform::gpu
