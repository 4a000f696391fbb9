#pragma once
// Frames handed to GTK as GL textures, where GDK has GL.
//
// The renderer draws with a context made by GDK (`makeGdkGlContext`), so its textures live in the
// object namespace that GTK's own contexts share. A finished frame's target reaches GTK as it is,
// with no copy: a texture view of it (same storage, plain RGBA8, so GTK samples the stored bytes
// of an sRGB target too) wrapped in a GdkGLTexture that GTK draws without reading it back (GTK
// takes its first row for the top, as the renderer draws it). The frame's record is held until
// GDK releases the GdkTexture, and the renderer draws into a held target no more; the view keeps
// the storage alive should the renderer delete the target meanwhile.

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu/gl_context.h"
#include "platform/gpu/presenter.h"

namespace platform::ui {

// A GL 4.5 core context of the display's GDK GL, wrapped for the renderer; null when GDK has no
// GL (GDK_DEBUG=gl-disable) or no such version, or when the windows compose in memory (see
// prepareDrawing). Main thread.
std::unique_ptr<gpu::GlContext> makeGdkGlContext(GdkDisplay* display);
// Before GTK starts, on the main thread with no other thread running: where GL is software only
// (gpu::glIsSoftwareOnly), GDK starts without GL (GDK_DEBUG=gl-disable). GDK would load the driver
// twice as GTK starts, once for EGL and once for GLX, only for the windows to compose with GTK's
// cairo renderer (see prepareDrawing). The user's GDK_DEBUG or GSK_RENDERER, when set, decides
// instead. `devices` as for gpu::glIsSoftwareOnly. The windows' visual is chosen here too
// (prepareWindowVisual).
void prepareGdkStart(const std::string& devices = "/dev");
// Once GTK is up: takes away what prepareGdkStart set, so that the helper and the programs in the
// panes never inherit it. Main thread.
void gdkStarted();
// Chooses how the windows compose their frames, before the first is shown. Where GDK's GL is
// drawn by the processor, GTK's GL renderer repaints the whole window for any change (such a
// driver under X tells it nothing of what the last frame left in the buffer), so the windows
// compose with GTK's cairo renderer instead, which repaints only what changed; GSK_RENDERER,
// when the user set it, decides instead. Where the windows compose with GTK's GL renderer on such
// a driver all the same, the frame GTK draws around them is made cheaper to repaint (see
// windowFramesDrawnFlat). Where the windows do not compose with GL (or GDK has no
// GL), the renderer draws in a context of its own and hands over copies in memory (see
// prepareTerminalDrawing). Main thread.
void prepareDrawing(GdkDisplay* display);
// Where prepareDrawing left the terminals to draw in a context of their own and they draw with GL
// (gpu::drawingPath: not where the processor draws them), begins that context on a thread of its
// own (gpu::GlContext::prepareInBackground). Loading the GL driver holds the
// dynamic loader's lock for its whole length, and every thread the main thread starts meanwhile,
// and every first use of a thread_local with a destructor, waits for it: the caller picks a time
// when the main thread itself waits, and not while a window is set up: GTK and Pango start
// threads then (Pango one for each new font description). Main thread.
void prepareTerminalDrawing();
// Whether prepareDrawing found the windows composing with GTK's GL renderer on a GL the processor
// draws, and had GTK draw the frame of its own decorations without full-window shadows.
bool windowFramesDrawnFlat();
// Tells GTK that `window`'s content paints every pixel of the window's content box, opaque: where
// the window's frame is drawn flat (windowFramesDrawnFlat), GTK then paints the window's background
// only in the frame's band and under the window's menu bar, not under the whole content.
void setWindowCoveredByContent(GtkWindow* window);
// Whether the context prepareTerminalDrawing began is still loading: a terminal's renderer made
// now would wait for it. Main thread.
bool terminalDrawingLoads();
// Whether prepareDrawing chose frames in memory for the windows: they compose with GTK's cairo
// renderer, on a software GL driver or by the user's GSK_RENDERER.
bool windowsComposeInMemory();
// GTK's GL renderer compiles all of its programs when the display's first window is realized and
// keeps them with the display for every later window. Realizing one with no window does that now,
// so that it can be done while the program waits for something else. Nothing where the windows
// will not draw with that renderer: GDK has no GL, or GSK_RENDERER names another. Main thread.
void prepareWindowRenderer(GdkDisplay* display);
// The GdkGLContext a context of `makeGdkGlContext` draws with; null for any other context.
GdkGLContext* gdkContextOf(const gpu::GlContext& context);

class GlFrames : public std::enable_shared_from_this<GlFrames> {
 public:
  // Keeps a reference to `context`, the one the frames are drawn in.
  explicit GlFrames(GdkGLContext* context);
  // Deletes the views GDK gave back with a context of the same namespace current (main thread).
  ~GlFrames();
  GlFrames(const GlFrames&) = delete;
  GlFrames& operator=(const GlFrames&) = delete;

  GdkGLContext* context() const { return context_; }
  // On the drawing thread with `context` current, once the frame is finished on the GPU: holds
  // `surface` and wraps a view of its texture in a GdkTexture (one reference for the caller),
  // rows top first; its release lets the surface go. Null when GL reports an error.
  GdkTexture* wrap(gpu::PresentedSurface& surface);
  // How many views exist: GDK still holds them, or gave them back and they wait for deletion.
  size_t viewCount() const;

 private:
  void giveBack(unsigned view);

  GdkGLContext* context_;
  mutable std::mutex mu_;
  std::vector<unsigned> given_back_;
  size_t views_ = 0;
};

}  // namespace platform::ui
