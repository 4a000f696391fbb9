#pragma once
// Where finished frames go: the stand-in for a layer whose contents are an IOSurface.
//
// A `PresentedSurface` names a frame's render texture; the back end owns the texture and zeroes
// `texture` when it deletes it, so a presenter never reads a texture that is gone. `size` and
// `setContents` may be called from any thread; `readBack` needs the GL context current.
//
// A presenter that shows a frame without copying it holds the surface (`hold`) from
// `frameFinished` until the window system is done with the pixels (`letGo`): the back end does
// not draw into a held texture. It may still delete it, so such a presenter shows the pixels
// through a texture view of its own, which keeps the storage alive.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gpu/gl_context.h"

namespace platform::gpu {

struct PresentedSurface {
  std::atomic<unsigned> texture{0};
  uint32_t width = 0;
  uint32_t height = 0;
  // Every pixel of the frame last drawn into the texture is opaque: it was laid over a backdrop.
  // Written by the drawing thread before the frame is finished, while no presenter holds it.
  std::atomic<bool> opaque{false};
  // A frame drawn by the processor has no texture: its pixels are here, as cairo's ARGB32 (blue
  // first in memory, alpha premultiplied, rows top first, no padding). Written by the drawing
  // thread before the frame is finished; the drawing thread draws into a record again only once
  // nothing else holds it.
  std::vector<uint8_t> bgra;
  // A frame drawn by the processor also says what changed: `frame_number` names the frame in
  // `bgra` (unique in the process, counting up; zero for none), and `damage` holds the pixel rows
  // [top, bottom) outside which it equals the frame numbered `damage_since` (zero: any frame, and
  // all of it may differ). Written with `bgra`.
  uint64_t frame_number = 0;
  uint64_t damage_since = 0;
  std::vector<std::pair<uint32_t, uint32_t>> damage;
  // How many presenters show the texture now. Shared by every record the texture gets: a warm
  // draw gives a going renderer's targets new records, and the holds on the old ones still count.
  std::shared_ptr<std::atomic<uint32_t>> holds = std::make_shared<std::atomic<uint32_t>>(0);

  void hold() { holds->fetch_add(1); }
  void letGo() { holds->fetch_sub(1); }
  bool held() const { return holds->load() != 0; }
};

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // The drawable size in pixels (bounds × content scale, truncated).
  virtual PixelSize size() const = 0;
  // Shows the surface from now on.
  virtual void setContents(std::shared_ptr<PresentedSurface> surface) = 0;
  // The context to draw this presenter's frames with, when it can show the textures of a context
  // of its own making without reading them back; null lets the drawer make its own. Main thread,
  // once per surface made.
  virtual std::unique_ptr<GlContext> makeContext() { return nullptr; }
  // The context the frames will be drawn in: one from `makeContext`, or the one a going surface
  // left. Main thread, once per surface made, before its first frame.
  virtual void drawsWith(GlContext& context) { (void)context; }
  // Called on the drawing thread with the frame's context current, before the frame goes to
  // `setContents`: once the GPU has finished it, or, on a processor rasteriser that finishes every
  // flushed draw before any later one reads its pixels, once it is flushed. A presenter that
  // cannot show the texture itself copies its pixels here, while nothing draws into it.
  virtual void frameFinished(PresentedSurface& surface) { (void)surface; }
  // The same for a frame drawn in memory (`bgra`), whose record a presenter may show without a
  // copy: it then holds the record (`hold`) until it lets the pixels go (`letGo`), and keeps its
  // own reference to it meanwhile; the drawer draws into a held record again only after.
  virtual void memoryFrameFinished(const std::shared_ptr<PresentedSurface>& surface) { frameFinished(*surface); }
  // Whether the last frame given to `frameFinished` is still on its way to the screen: the window
  // system has not drawn it yet, and a frame drawn now would replace it unseen. Any thread.
  virtual bool presentPending() const { return false; }

  // The layer's display callback: when the window system asks the layer to display itself, it
  // calls this (the renderer draws synchronously from it); without one, displaying does nothing.
  using DisplayCallback = void (*)(void* context);
  void setDisplayCallback(DisplayCallback cb, void* context) {
    std::lock_guard<std::mutex> g(display_mu_);
    display_cb_ = cb;
    display_ctx_ = context;
  }
  void display() {
    DisplayCallback cb;
    void* ctx;
    {
      std::lock_guard<std::mutex> g(display_mu_);
      cb = display_cb_;
      ctx = display_ctx_;
    }
    if (cb) cb(ctx);
  }

 private:
  std::mutex display_mu_;
  DisplayCallback display_cb_ = nullptr;
  void* display_ctx_ = nullptr;
};

// Headless: a fixed size set by its owner, and the last presented frame kept for read-back.
class HeadlessPresenter : public Presenter {
 public:
  explicit HeadlessPresenter(PixelSize size = {}) : size_(size) {}
  void setSize(PixelSize s);
  PixelSize size() const override;
  void setContents(std::shared_ptr<PresentedSurface> surface) override;
  std::shared_ptr<PresentedSurface> contents() const;
  // How many times contents were set.
  uint64_t presentCount() const;

  // The shown frame as 8-bit RGBA rows, top row first, values as the texture stores them
  // (premultiplied). Empty when nothing is shown or its texture is gone. GL context current,
  // unless the frame was drawn in memory.
  std::vector<uint8_t> readBack(uint32_t* width, uint32_t* height) const;

 private:
  mutable std::mutex mu_;
  PixelSize size_;
  std::shared_ptr<PresentedSurface> contents_;
  uint64_t presents_ = 0;
};

// Reads a whole 2-D texture as RGBA8 rows, top row first (GL context current).
std::vector<uint8_t> readTextureRgba(unsigned texture, uint32_t width, uint32_t height);
// The same with each pixel's bytes in blue, green, red, alpha order, into `out`, which holds
// width * height * 4 bytes; false when GL reported an error, and `out` may then hold anything.
// The buffer need not be cleared first: zeroing a frame's few megabytes before the driver writes
// them doubled the time a frame's copy took.
[[nodiscard]] bool readTextureBgra(unsigned texture, uint32_t width, uint32_t height, uint8_t* out);

}  // namespace platform::gpu
