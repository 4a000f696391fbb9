#pragma once
// SurfaceWidget: the platform view that shows one terminal surface in a GTK window. It is a
// focusable GtkWidget that draws a background colour and then the last frame (with a backdrop,
// only what the frame leaves bare gets a colour), and it is the `Presenter` the core's renderer
// hands finished frames to.
//
// Frames: where GDK has GL, the renderer draws in a context the widget makes from it, and a
// finished frame's own target is handed to GTK, which draws it as it is; the renderer draws into
// it again only once GTK let it go (see gl_frames.h). Otherwise the renderer draws in a headless
// EGL context of its own, and a finished frame's pixels are read into a GdkMemoryTexture, which
// GTK's cairo renderer gets as bands of rows, a band that did not change being the render node
// GTK had (frame_bands.h). A frame the processor drew in memory goes the same way, except where
// GTK draws with its GL renderer: there it reaches GTK as a GL texture into which the widget
// uploaded only the bands that changed (frame_uploads.h). Each is made on the drawing thread;
// the bands' nodes are made on the main thread when GTK asks for the widget's drawing.
// `setContents` (main thread, or the drawing thread for a synchronous draw) shows it. Only the latest finished frame waits to be
// shown: an older one that was not shown yet is let go. A frame is finished only once the main
// thread has taken the one before it (or after a while): a renderer fed faster than GTK draws
// would otherwise make frames nobody sees, and on a software rasteriser they take the time GTK
// needs for its own. (Waiting until GTK has drawn it as well would hold the frame after a quick
// one back by a whole GTK frame: a typed character's echo came a frame later.)
//
// Threads: `size`, `setContents` and `frameFinished` may be called from any thread; everything
// else on the main thread. The GtkWidget may outlive this object (a window still holds it): it
// then keeps showing its last frame and reports nothing.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <condition_variable>
#include <mutex>

#include "platform/gpu/presenter.h"
#include "platform/ui/connections.h"
#include "platform/ui/frame_bands.h"
#include "platform/ui/frame_uploads.h"
#include "platform/ui/gl_frames.h"

namespace platform::ui {

// Whether GTK draws dark: the theme GTK_THEME names when it is set (a variant ":dark" or a name
// ending "-dark"), otherwise these settings' prefer-dark (which the desktop's portal style feeds,
// desktop_style.h) or a theme name ending "-dark". Every view of the application follows the same
// answer, the terminal's and the window's, so that GTK's own texts keep their contrast on them.
bool settingsPreferDark(GtkSettings* settings);

// What the widget reports, on the main thread, each time GTK tells it.
class SurfaceWidgetObserver {
 public:
  virtual ~SurfaceWidgetObserver() = default;
  // The allocation or the scale factor changed.
  virtual void widgetGeometryChanged() = 0;
  // Mapped, unmapped, or the window was minimised or restored.
  virtual void widgetVisibilityChanged() = 0;
  // The widget gained or lost the keyboard focus, or its window became or stopped being active.
  virtual void widgetFocusChanged() = 0;
  // The widget moved to another window or monitor.
  virtual void widgetDisplayChanged() = 0;
  // The theme's light or dark preference changed.
  virtual void widgetAppearanceChanged() = 0;
  // The pointer moved over the widget.
  virtual void widgetPointerMoved() {}
};

class SurfaceWidget : public gpu::Presenter {
 public:
  SurfaceWidget();
  ~SurfaceWidget() override;
  SurfaceWidget(const SurfaceWidget&) = delete;
  SurfaceWidget& operator=(const SurfaceWidget&) = delete;

  GtkWidget* widget() const { return widget_; }
  void setObserver(SurfaceWidgetObserver* observer) { observer_ = observer; }

  // The colour drawn under the frame (premultiplied alpha is not used: 0-1 components).
  void setBackground(float red, float green, float blue, float alpha);
  GdkRGBA background() const;
  // The opaque colour the frames are laid over, or none. With one the widget paints all of its
  // room opaque: it fills what the frame leaves bare (before the first frame, or while a frame of
  // an older size is shown) with it, and lays a frame that is not opaque itself over it.
  void setBackdrop(std::optional<GdkRGBA> colour);

  // What GTK knows. Sizes in logical pixels; the backing scale is the widget's scale factor.
  int width() const;
  int height() const;
  int scaleFactor() const;
  // The desktop's text resolution in dots per inch at scale 1 (GtkSettings' "gtk-xft-dpi");
  // 96 when the desktop sets none.
  double textDpi() const;
  // Mapped, in a window, and that window not minimised.
  bool isVisible() const;
  bool hasFocus() const;
  bool windowIsActive() const;
  bool hasWindow() const;
  // The 1-based index of the widget's monitor in the display's monitor list; 0 when unknown.
  uint32_t displayId() const;
  // Whether the theme asks for dark (settingsPreferDark).
  bool isDark() const;

  // Presenter.
  gpu::PixelSize size() const override;
  void setContents(std::shared_ptr<gpu::PresentedSurface> surface) override;
  void frameFinished(gpu::PresentedSurface& surface) override { finishFrame(surface, nullptr); }
  void memoryFrameFinished(const std::shared_ptr<gpu::PresentedSurface>& surface) override {
    finishFrame(*surface, &surface);
  }
  bool presentPending() const override;
  // A context of GDK's GL, when GDK has one: its frames reach GTK as GL textures.
  std::unique_ptr<gpu::GlContext> makeContext() override;
  void drawsWith(gpu::GlContext& context) override;

  // How many frames were shown.
  uint64_t shownCount() const;
  // The frame the widget draws now, owned by the widget; null before the first. Main thread.
  GdkTexture* shownFrame() const;
  // How many GL texture views of frames exist: GTK holds them, or they wait for deletion.
  size_t glTextureCount() const;
  // Where GTK draws with its GL renderer, frames drawn in memory reach it as GL textures of the
  // widget's own upload from now on (frame_uploads.h), until the widget is out of sight. Nothing
  // where GDK has no GL. Main thread.
  void uploadFrames();
  // How many bands of frames were uploaded so far by the uploads the widget has now.
  uint64_t bandsUploaded() const;
  // Time spent on the drawing thread wrapping (or, without GL, copying) frames, and handing them
  // over on the main thread.
  struct CopyStats {
    uint64_t copies = 0;
    uint64_t copy_ns = 0;
    uint64_t handoff_ns = 0;
    // Spent on the drawing thread waiting for the main thread to take the frame before.
    uint64_t take_wait_ns = 0;
  };
  CopyStats copyStats() const;

  // Called by the GtkWidget's handlers.
  void notifyGeometry();
  void notifyVisibility();
  void notifyFocus();
  void notifyDisplay();
  void notifyAppearance();
  void notifyPointerMoved();
  // GTK draws the widget (its snapshot): the frame it was given is on its way to the screen.
  void notifySnapshot();
  // Out of sight (unmapped, or its window minimised) the widget keeps no picture: the frame
  // shown and the one waiting, in memory a copy or two of the whole terminal each, go, and the
  // renderer draws a new one when the widget is shown again. Main thread.
  void letFramesGo();

 private:
  GtkWidget* widget_ = nullptr;
  SurfaceWidgetObserver* observer_ = nullptr;
  GtkSettings* settings_ = nullptr;  // held until the connections end

  mutable std::mutex mu_;
  gpu::PixelSize pixel_size_;
  // The latest finished frame, until it is shown, and the record it was made from.
  const gpu::PresentedSurface* pending_surface_ = nullptr;
  GdkTexture* pending_ = nullptr;
  // A frame finished since GTK last drew the widget: set by frameFinished, cleared by the snapshot
  // that draws the latest frame.
  bool unpresented_ = false;
  // The bands of the last frame copied to memory, which the next one shares where its pixels are
  // the same.
  std::shared_ptr<const BandedFrame> last_banded_;
  // A finished frame to the main thread; with `record`, a frame in memory is shown from the
  // record itself, held, rather than from a copy.
  void finishFrame(gpu::PresentedSurface& surface, const std::shared_ptr<gpu::PresentedSurface>* record);
  // The processor's number for the frame `last_banded_` was cut from; zero when not known.
  uint64_t last_frame_number_ = 0;
  // The frames of the GDK context they are drawn in, when they are.
  std::shared_ptr<GlFrames> frames_;
  // The GL textures frames in memory are uploaded into, when GTK draws with GL.
  std::shared_ptr<FrameUploads> uploads_;
  bool uploads_failed_ = false;
  uint64_t shown_ = 0;
  // Woken when the main thread takes the waiting frame, or the widget's size changes.
  std::condition_variable taken_cv_;
  CopyStats stats_;
  // The widget's handlers on GTK's objects; ended in the destructor, before the widget goes.
  Connections connections_;
};

}  // namespace platform::ui
