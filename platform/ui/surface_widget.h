#pragma once
// SurfaceWidget: the platform view that shows one terminal surface in a GTK window. It is a
// focusable GtkWidget that draws a background colour and then the last frame, and it is the
// `Presenter` the core's renderer hands finished frames to.
//
// Frames: where GDK has GL, the renderer draws in a context the widget makes from it, and a
// finished frame is copied on the GPU into a texture GTK draws as it is (see gl_frames.h).
// Otherwise the renderer draws in a headless EGL context of its own, and a finished frame's pixels
// are read into a GdkMemoryTexture. Either copy is made on the drawing thread with the frame's
// context current; `setContents` (main thread, or the drawing thread for a synchronous draw) shows it.
//
// Threads: `size`, `setContents` and `frameFinished` may be called from any thread; everything
// else on the main thread. The GtkWidget may outlive this object (a window still holds it): it
// then keeps showing its last frame and reports nothing.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/gpu/presenter.h"
#include "platform/ui/gl_frames.h"

namespace platform::ui {

// Whether these settings ask for dark colours: the prefer-dark setting, or a theme name ending
// "-dark". Every view of the application follows the same answer, the terminal's and the window's.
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

  // What GTK knows. Sizes in logical pixels; the backing scale is the widget's scale factor.
  int width() const;
  int height() const;
  int scaleFactor() const;
  // Mapped, in a window, and that window not minimised.
  bool isVisible() const;
  bool hasFocus() const;
  bool windowIsActive() const;
  bool hasWindow() const;
  // The 1-based index of the widget's monitor in the display's monitor list; 0 when unknown.
  uint32_t displayId() const;
  // Whether the theme asks for dark: the prefer-dark setting, or a theme name ending "-dark".
  bool isDark() const;

  // Presenter.
  gpu::PixelSize size() const override;
  void setContents(std::shared_ptr<gpu::PresentedSurface> surface) override;
  void frameFinished(gpu::PresentedSurface& surface) override;
  // A context of GDK's GL, when GDK has one: its frames reach GTK as GL textures.
  std::unique_ptr<gpu::GlContext> makeContext() override;
  void drawsWith(gpu::GlContext& context) override;

  // How many frames were shown.
  uint64_t shownCount() const;
  // The frame the widget draws now, owned by the widget; null before the first. Main thread.
  GdkTexture* shownFrame() const;
  // How many GL textures the widget owns for frames, shown or free.
  size_t glTextureCount() const;
  // Time spent copying frames on the drawing thread and handing them over on the main thread.
  struct CopyStats {
    uint64_t copies = 0;
    uint64_t copy_ns = 0;
    uint64_t handoff_ns = 0;
  };
  CopyStats copyStats() const;

  // Called by the GtkWidget's handlers.
  void notifyGeometry();
  void notifyVisibility();
  void notifyFocus();
  void notifyDisplay();
  void notifyAppearance();
  void notifyPointerMoved();

 private:
  GtkWidget* widget_ = nullptr;
  SurfaceWidgetObserver* observer_ = nullptr;
  GtkSettings* settings_ = nullptr;
  gulong settings_handlers_[2] = {0, 0};

  mutable std::mutex mu_;
  gpu::PixelSize pixel_size_;
  // The copy of each target's last finished frame, until it is shown.
  std::map<const gpu::PresentedSurface*, GdkTexture*> copies_;
  // The textures of the GDK context the frames are drawn in, when they are.
  std::shared_ptr<GlFramePool> pool_;
  uint64_t shown_ = 0;
  CopyStats stats_;
};

}  // namespace platform::ui
