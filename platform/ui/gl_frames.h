#pragma once
// Frames handed to GTK as GL textures, where GDK has GL.
//
// The renderer draws with a context made by GDK (`makeGdkGlContext`), so its textures live in the
// object namespace that GTK's own contexts share. A finished frame is copied, on the GPU, into a
// texture of a `GlFramePool` and wrapped in a GdkGLTexture that GTK draws without reading it back
// (GTK takes its first row for the top, as the renderer draws it).
// A pool texture is drawn into again only after GDK has released the GdkTexture that wraps it, so
// a frame GTK still shows is never overwritten; the renderer's own targets stay its own.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/gl_context.h"

namespace platform::ui {

// A GL 4.5 core context of the display's GDK GL, wrapped for the renderer; null when GDK has no
// GL (GDK_DEBUG=gl-disable) or no such version. Main thread.
std::unique_ptr<gpu::GlContext> makeGdkGlContext(GdkDisplay* display);
// The GdkGLContext a context of `makeGdkGlContext` draws with; null for any other context.
GdkGLContext* gdkContextOf(const gpu::GlContext& context);

class GlFramePool : public std::enable_shared_from_this<GlFramePool> {
 public:
  // Keeps a reference to `context`, the one the frames are drawn in.
  explicit GlFramePool(GdkGLContext* context);
  // Deletes the free textures with a context of the same namespace current (main thread).
  ~GlFramePool();
  GlFramePool(const GlFramePool&) = delete;
  GlFramePool& operator=(const GlFramePool&) = delete;

  GdkGLContext* context() const { return context_; }
  // On the drawing thread with `context` current: copies the whole `texture` into a free pool
  // texture and waits for the copy; the GdkTexture (one reference for the caller) shows it, its
  // rows top first. Null when GL reports an error.
  GdkTexture* copyFrame(unsigned texture, uint32_t width, uint32_t height);
  // How many textures the pool owns, free or shown.
  size_t textureCount() const;

 private:
  struct Entry {
    unsigned texture = 0;
    uint32_t width = 0, height = 0;
  };
  void giveBack(Entry e);

  GdkGLContext* context_;
  mutable std::mutex mu_;
  std::vector<Entry> free_;
  size_t count_ = 0;
};

}  // namespace platform::ui
