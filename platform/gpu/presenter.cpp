/*
 * A mutex-guarded slot keeps the latest surface and the size for use from several threads, and
 * pixels are read back from it later. The read-back copies the shared pointer under the lock and
 * then works unlocked, taking the bytes from memory when the frame has no texture and from GL
 * otherwise.
 */
#include "platform/gpu/presenter.h"

#include <epoxy/gl.h>

#include <utility>

namespace platform::gpu {

void HeadlessPresenter::setSize(PixelSize s) {
  std::lock_guard<std::mutex> g(mu_);
  size_ = s;
}

PixelSize HeadlessPresenter::size() const {
  std::lock_guard<std::mutex> g(mu_);
  return size_;
}

void HeadlessPresenter::setContents(std::shared_ptr<PresentedSurface> surface) {
  std::lock_guard<std::mutex> g(mu_);
  contents_ = std::move(surface);
  ++presents_;
}

std::shared_ptr<PresentedSurface> HeadlessPresenter::contents() const {
  std::lock_guard<std::mutex> g(mu_);
  return contents_;
}

uint64_t HeadlessPresenter::presentCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return presents_;
}

std::vector<uint8_t> HeadlessPresenter::readBack(uint32_t* width, uint32_t* height) const {
  auto s = contents();
  *width = *height = 0;
  if (!s) return {};
  // Loaded once, because the texture's owner may zero it meanwhile and the checks below must
  // agree.
  unsigned tex = s->texture.load();
  if (tex == 0 && s->bgra.size() == size_t{s->width} * s->height * 4 && !s->bgra.empty()) {
    *width = s->width;
    *height = s->height;
    std::vector<uint8_t> rgba(s->bgra);
    // From blue first to red first: 16, 128, 240, 255 becomes 240, 128, 16, 255.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return rgba;
  }
  if (tex == 0) return {};
  *width = s->width;
  *height = s->height;
  return readTextureRgba(tex, s->width, s->height);
}

namespace {

void readTexture(unsigned texture, uint32_t width, uint32_t height, GLenum format, uint8_t* out) {
  const size_t size = static_cast<size_t>(width) * height * 4;
  if (size == 0) return;
  // Keeps rows unpadded: an alignment of 8 would add 4 bytes to rows of odd width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(texture, 0, format, GL_UNSIGNED_BYTE, static_cast<GLsizei>(size), out);
}

}  // namespace

std::vector<uint8_t> readTextureRgba(unsigned texture, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  readTexture(texture, width, height, GL_RGBA, out.data());
  return out;
}

bool readTextureBgra(unsigned texture, uint32_t width, uint32_t height, uint8_t* out) {
  readTexture(texture, width, height, GL_BGRA, out);
  bool ok = true;
  // Empties the error flags; one left by an earlier GL call also gives false.
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) ok = false;
  return ok;
}

}  // namespace platform::gpu
