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

// Whether a GL renderer's name (GL_RENDERER) is that of a rasteriser running on the processor.
bool isSoftwareRasterizer(const char* renderer);

// A context made and owned by another part of the system (a window toolkit's, whose windows can
// show the textures drawn in it): how to make it current on the calling thread, see whether it is,
// and let it go.
class ForeignGl {
 public:
  virtual ~ForeignGl() = default;
  virtual bool makeCurrent() = 0;
  virtual bool isCurrent() const = 0;
  virtual void release() = 0;
};

class GlContext {
 public:
  // Makes a GL 4.5 core context; nullptr with a reason in `why` when the system has none.
  static std::unique_ptr<GlContext> create(std::string* why);
  // Makes the next `create`'s context on a thread of its own, now: loading the GL driver is most
  // of a first context's cost, and a program that knows early that it will need one lets it run
  // beside its other start-up work. `create` then takes that context, waiting for it if need be.
  // Once only; later calls do nothing.
  static void prepareInBackground();
  // Whether the context of prepareInBackground is still being made, the driver's compiler and
  // code generator warmed up with it (some 50 ms more on a processor-drawn GL): `create` would
  // wait for it.
  static bool isPreparing();
  // Draws with a context made elsewhere, set up as `create` sets up its own; nullptr with a reason
  // in `why` when it cannot be made current or is older than GL 4.5. Call it on a thread where
  // no other context is current.
  static std::unique_ptr<GlContext> adopt(std::unique_ptr<ForeignGl> gl, std::string* why);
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
  // Whether the processor draws this context's GL (isSoftwareRasterizer of its renderer's name).
  bool drawnByProcessor() const { return drawn_by_processor_; }
  // The context made elsewhere that this one draws with; null for a context of its own.
  ForeignGl* foreign() const { return foreign_.get(); }

 private:
  static std::unique_ptr<GlContext> makeNew(std::string* why);
  GlContext() = default;
  // Reads the limits and names and sets the clip convention, current.
  void setUp();
  std::unique_ptr<ForeignGl> foreign_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned max_texture_size_ = 0;
  std::string renderer_;
  bool drawn_by_processor_ = false;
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
