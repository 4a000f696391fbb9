#pragma once
// Frames drawn in memory, handed to GTK's GL renderer as GL textures of our own upload.
//
// GTK's GL renderer uploads a texture in memory whole the first time it draws it, and samples it
// with linear filtering: a frame's texture made anew for a typed key is some 5 MB to upload, and
// bands of their own (frame_bands.h) still cost a filtered sample of every pixel, which a GL
// driver drawn by the processor pays dearly for on every repaint. Here a few GL textures of the
// frame's size take turns: each keeps the bands it was last given, and a frame is uploaded into
// one of them only where its bands differ from those (a typed key: a band or two). GTK draws such
// a texture as it is, pixel for pixel, without any upload of its own.
//
// A texture is lent to GTK from `upload` until GDK releases the GdkTexture made for it; only a
// texture nobody holds is uploaded into. Threads: `upload` is called on one thread at a time (the
// drawing thread); the releases come on any thread. The uploads go through a GDK context of their
// own, which stays current on the uploading thread; GDK's GL textures name another one, so that
// GDK, should it read a texture back on the main thread, never makes the uploading context current
// there too, and the textures are deleted through that one.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/frame_bands.h"

namespace platform::ui {

class FrameUploads : public std::enable_shared_from_this<FrameUploads> {
 public:
  // Null when GDK has no GL for `display`. Main thread.
  static std::shared_ptr<FrameUploads> make(GdkDisplay* display);
  // Deletes the textures (on whichever thread lets the last reference go; no upload runs then).
  ~FrameUploads();
  FrameUploads(const FrameUploads&) = delete;
  FrameUploads& operator=(const FrameUploads&) = delete;

  // A GL texture that shows `frame` (one reference for the caller), rows top first, premultiplied;
  // null when every texture is lent out or GL reported an error, and the caller then shows the
  // frame another way.
  GdkTexture* upload(const std::shared_ptr<const BandedFrame>& frame);

  // How many bands the uploads so far sent to GL.
  uint64_t bandsUploaded() const { return bands_uploaded_.load(); }
  // How many textures exist.
  size_t textureCount() const;

 private:
  FrameUploads(GdkGLContext* uploading, GdkGLContext* lending);

  struct Texture {
    unsigned id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The bands it holds, by identity: a band held here is never uploaded again. Weak, so that
    // a band GTK and the frames let go is freed; its control block stays, so that no later band
    // can be taken for it.
    std::vector<std::weak_ptr<const std::vector<uint8_t>>> bands;
    std::shared_ptr<std::atomic<uint32_t>> lent = std::make_shared<std::atomic<uint32_t>>(0);
  };
  // The free texture of the frame's size that holds most of its bands, made when none is free
  // and there are fewer than three; null when none can be had. Uploading context current.
  Texture* textureFor(const BandedFrame& frame);

  GdkGLContext* uploading_;
  GdkGLContext* lending_;
  mutable std::mutex mu_;
  std::vector<Texture> textures_;
  std::atomic<uint64_t> bands_uploaded_{0};
};

}  // namespace platform::ui
