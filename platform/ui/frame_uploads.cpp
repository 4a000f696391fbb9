#include "platform/ui/frame_uploads.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace platform::ui {

namespace {

// One texture GTK shows, one that waits to be shown, and one to upload the next frame into.
constexpr size_t kUploadTextures = 3;

GdkGLContext* desktopGlContext(GdkDisplay* display) {
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (!context) {
    g_clear_error(&error);
    return nullptr;
  }
  // Desktop GL takes the frame's blue-first rows as they are.
  gdk_gl_context_set_allowed_apis(context, GDK_GL_API_GL);
  if (!gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    g_object_unref(context);
    return nullptr;
  }
  return context;
}

// Makes `context` current for an upload. The drawing thread that uploads draws with the processor
// and has no GL of its own: the context stays current there from one frame to the next, sparing
// two switches a frame. A context another GL user of the thread had current is current again after.
class UploadingCurrent {
 public:
  explicit UploadingCurrent(GdkGLContext* context) : previous_(gdk_gl_context_get_current()) {
    if (previous_ == context) {
      previous_ = nullptr;
      return;
    }
    if (previous_) g_object_ref(previous_);
    gdk_gl_context_make_current(context);
  }
  ~UploadingCurrent() {
    if (!previous_) return;
    gdk_gl_context_make_current(previous_);
    g_object_unref(previous_);
  }
  UploadingCurrent(const UploadingCurrent&) = delete;
  UploadingCurrent& operator=(const UploadingCurrent&) = delete;

 private:
  GdkGLContext* previous_;
};

// Any context of the namespace, current while one lives, and none (or the one before) after.
class BrieflyCurrent {
 public:
  explicit BrieflyCurrent(GdkGLContext* context) : previous_(gdk_gl_context_get_current()) {
    if (previous_) g_object_ref(previous_);
    gdk_gl_context_make_current(context);
  }
  ~BrieflyCurrent() {
    if (previous_) {
      gdk_gl_context_make_current(previous_);
      g_object_unref(previous_);
    } else {
      gdk_gl_context_clear_current();
    }
  }
  BrieflyCurrent(const BrieflyCurrent&) = delete;
  BrieflyCurrent& operator=(const BrieflyCurrent&) = delete;

 private:
  GdkGLContext* previous_;
};

bool sameBand(const std::weak_ptr<const std::vector<uint8_t>>& held, const BandedFrame::Band& band) {
  return !held.owner_before(band) && !band.owner_before(held) && !held.expired();
}

struct UploadLease {
  std::shared_ptr<FrameUploads> uploads;
  std::shared_ptr<std::atomic<uint32_t>> lent;
};

}  // namespace

std::shared_ptr<FrameUploads> FrameUploads::make(GdkDisplay* display) {
  if (!display) return nullptr;
  GdkGLContext* uploading = desktopGlContext(display);
  GdkGLContext* lending = uploading ? desktopGlContext(display) : nullptr;
  if (!lending) {
    g_clear_object(&uploading);
    return nullptr;
  }
  return std::shared_ptr<FrameUploads>(new FrameUploads(uploading, lending));
}

FrameUploads::FrameUploads(GdkGLContext* uploading, GdkGLContext* lending)
    : uploading_(uploading), lending_(lending) {
  textures_.reserve(kUploadTextures);
}

FrameUploads::~FrameUploads() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!textures_.empty()) {
      // The uploading context may still be current on the drawing thread; the lending one shares
      // its textures and is never current anywhere but briefly.
      BrieflyCurrent current(lending_);
      for (const Texture& t : textures_) glDeleteTextures(1, &t.id);
    }
  }
  g_object_unref(lending_);
  g_object_unref(uploading_);
}

size_t FrameUploads::textureCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return textures_.size();
}

FrameUploads::Texture* FrameUploads::textureFor(const BandedFrame& frame) {
  Texture* best = nullptr;
  size_t bestShared = 0;
  for (Texture& t : textures_) {
    if (t.lent->load() != 0) continue;
    if (t.width != frame.width() || t.height != frame.height()) {
      // A texture of another size is made again at this one's.
      glDeleteTextures(1, &t.id);
      t = Texture{};
      continue;
    }
    size_t shared = 0;
    for (size_t i = 0; i < t.bands.size() && i < frame.bands().size(); ++i)
      if (sameBand(t.bands[i], frame.bands()[i])) ++shared;
    if (!best || shared > bestShared) best = &t, bestShared = shared;
  }
  if (best) return best;
  auto made = std::find_if(textures_.begin(), textures_.end(), [](const Texture& t) { return t.id == 0; });
  if (made == textures_.end()) {
    if (textures_.size() >= kUploadTextures) return nullptr;
    textures_.emplace_back();
    made = textures_.end() - 1;
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Shown pixel for pixel: the nearest sample is the pixel itself, and costs a processor
  // rasteriser a quarter of a filtered one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // An unsized format: the driver stores what the rows are (blue first), and the uploads are
  // copies, not conversions of every pixel.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(frame.width()), static_cast<GLsizei>(frame.height()),
               0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  made->id = id;
  made->width = frame.width();
  made->height = frame.height();
  made->bands.clear();
  return &*made;
}

GdkTexture* FrameUploads::upload(const std::shared_ptr<const BandedFrame>& frame) {
  if (!frame || frame->width() == 0 || frame->height() == 0) return nullptr;
  std::lock_guard<std::mutex> g(mu_);
  UploadingCurrent current(uploading_);
  while (glGetError() != GL_NO_ERROR) {
  }
  Texture* t = textureFor(*frame);
  if (!t) return nullptr;
  glBindTexture(GL_TEXTURE_2D, t->id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const std::vector<BandedFrame::Band>& bands = frame->bands();
  t->bands.resize(bands.size());
  uint64_t sent = 0;
  for (size_t i = 0; i < bands.size(); ++i) {
    if (sameBand(t->bands[i], bands[i])) continue;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(i * kBandRows), static_cast<GLsizei>(frame->width()),
                    static_cast<GLsizei>(frame->rowsOf(i)), GL_BGRA, GL_UNSIGNED_BYTE, bands[i]->data());
    t->bands[i] = bands[i];
    ++sent;
  }
  // GTK's context reads the pixels next: they are all in the texture before this returns.
  glFinish();
  if (glGetError() != GL_NO_ERROR) {
    // What the texture holds is not known now: it takes the next frame whole.
    t->bands.clear();
    return nullptr;
  }
  bands_uploaded_ += sent;
  t->lent->fetch_add(1);
  auto* lease = new UploadLease{shared_from_this(), t->lent};
  return gdk_gl_texture_new(
      lending_, t->id, static_cast<int>(t->width), static_cast<int>(t->height),
      [](gpointer data) {
        auto* l = static_cast<UploadLease*>(data);
        l->lent->fetch_sub(1);
        delete l;
      },
      lease);
}

}  // namespace platform::ui
