// Animation frames (completing a frame transmission), animation control and composition of
// rectangles between frames, with the pixel conversions these need.

#include <algorithm>

#include "core/support/log.h"
#include "core/terminal/kitty/kitty_graphics.h"
#include "core/terminal/terminal.h"
#include "platform/imagecodec/imagecodec.h"

namespace corvath {
namespace {

namespace ic = platform::imagecodec;

// Maps the raw pixel layouts only. A png is a compressed container whose bytes cannot be read as
// pixels, so it yields no value and callers have to treat that as a failure.
std::optional<ic::PixelFormat> codecFormat(ImageFormat f) {
  switch (f) {
    case ImageFormat::rgb: return ic::PixelFormat::rgb;
    case ImageFormat::rgba: return ic::PixelFormat::rgba;
    case ImageFormat::gray_alpha: return ic::PixelFormat::gray_alpha;
    case ImageFormat::gray: return ic::PixelFormat::gray;
    case ImageFormat::png: return std::nullopt;
  }
  return std::nullopt;
}

// Root pixels to rgba in place; the byte total follows without a limit check.
std::optional<KittyLoadError> ensureImageRgba(ImageStorage& st, Image& image) {
  // Having nothing to convert also counts as success, so an empty result does not prove that rgba
  // pixels exist. Both callers check data_held and the data beforehand.
  if (image.format == ImageFormat::rgba || !image.data_held || image.data.empty()) return std::nullopt;
  auto f = codecFormat(image.format);
  if (!f) return KittyLoadError::UnsupportedFormat;
  std::vector<uint8_t> out;
  // The conversion writes to a separate buffer, so a failure leaves the image and the byte total
  // as they were.
  if (!ic::convertToRgba(*f, image.data, out)) return KittyLoadError::OutOfMemory;
  // A 10x10 gray image grows from 100 to 400 bytes, raising the total by 300. The subtraction is
  // capped because an unsigned total would wrap below zero.
  st.total_bytes = st.total_bytes - std::min<uint64_t>(st.total_bytes, image.data.size()) + out.size();
  image.data = std::move(out);
  image.format = ImageFormat::rgba;
  st.markChanged();
  // Read after markChanged so that the image carries the generation that call leaves behind. A
  // frame load that noted an earlier value no longer matches in kittyCompleteFrame.
  image.image_generation = st.generation;
  return std::nullopt;
}

}  // namespace

// Draws src at (x, y) of dst and clips it at the right and lower edges: a source 5 wide at x 8 of
// a target 10 wide draws 2 columns. Both buffers must be tightly packed rgba of the stated sizes,
// since nothing here checks their lengths.
void compositeRgbaRect(std::vector<uint8_t>& dst, uint32_t dw, uint32_t dh,
                       const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t x,
                       uint32_t y, bool replace) {
  // Without this test the unsigned differences below would wrap to huge values for a start outside
  // the target.
  if (x >= dw || y >= dh) return;
  const uint32_t rows = std::min(sh, dh - y);
  const uint32_t cols = std::min(sw, dw - x);
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* d = dst.data() + (uint64_t{y + r} * dw + x) * 4;
    // The source advances by its full width even when fewer columns are drawn, otherwise clipped
    // rows would shear.
    const uint8_t* s = src.data() + uint64_t{r} * sw * 4;
    if (replace)
      std::copy(s, s + uint64_t{cols} * 4, d);
    else
      ic::blendRgbaRow(d, s, cols);
  }
}

// Either appends a new frame to an image or draws into an existing one, using a transmission whose
// data has all arrived. Failures come back in the response message. The load must carry frame
// parameters, because l.frame is dereferenced unchecked.
KittyResponse kittyCompleteFrame(Terminal& t, LoadingImage& l) {
  Screen& screen = t.screen();
  ImageStorage& st = screen.images;
  KittyResponse r = l.response;
  const KittyFrameParams fp = *l.frame;
  Image* image = st.findImage(l.image.id != 0 ? l.image.id : r.image_id, l.image.number);
  // An image that changed since the load noted its generation is treated like a missing one, so a
  // frame is not drawn onto other contents than it was sent for.
  if (image == nullptr || image->image_generation != l.target_changed_at) {
    r.message = "ENOENT: image not found";
    return r;
  }
  if (!image->data_held || image->data.empty()) {
    r.message = "EINVAL: image data incomplete";
    return r;
  }
  const uint32_t target_id = image->id;
  auto done = l.complete();
  if (auto* e = std::get_if<KittyLoadError>(&done)) {
    r.message = kittyLoadErrorText(*e);
    return r;
  }
  Image frame = std::move(std::get<Image>(done));
  // A smaller frame is fine: it is positioned by x and y and clipped when composited.
  if (frame.width > image->width || frame.height > image->height) {
    r.message = "EINVAL: frame dimensions exceed image";
    return r;
  }
  if (frame.format != ImageFormat::rgba) {
    std::vector<uint8_t> out;
    auto f = codecFormat(frame.format);
    if (!f || !ic::convertToRgba(*f, frame.data, out)) {
      r.message = kittyLoadErrorText(KittyLoadError::OutOfMemory);
      return r;
    }
    frame.data = std::move(out);
    frame.format = ImageFormat::rgba;
  }
  // The root becomes rgba only after the payload has been accepted. All later offsets and sizes
  // count four bytes per pixel.
  if (auto e = ensureImageRgba(st, *image)) {
    r.message = kittyLoadErrorText(*e);
    return r;
  }
  if (!image->animation) image->animation.emplace();
  const uint32_t count = image->frameCount();
  // Frame numbers start at 1 for the root image, and added frames follow at frames[number - 2].
  // With a count of 3, editing frame 3 touches frames[1], while 0 or 9 selects number 4 and
  // appends.
  const uint32_t number = fp.edit_frame >= 1 && fp.edit_frame <= count ? fp.edit_frame : count + 1;
  r.r = number;
  const uint64_t bytes = uint64_t{image->width} * image->height * 4;
  if (number == count + 1) {
    // A new frame takes a positive gap as given, gets 40 when none is set, and 0 for a negative
    // one.
    const uint32_t gap = fp.gap > 0 ? static_cast<uint32_t>(fp.gap) : fp.gap == 0 ? 40 : 0;
    std::vector<uint8_t>* base = nullptr;
    if (fp.base_frame != 0) {
      // Looked up before space is reserved, so an unknown base frame costs no bytes in the total.
      base = image->frameData(fp.base_frame);
      if (base == nullptr) {
        r.message = "EINVAL: base frame not found";
        return r;
      }
    }
    // The frame count is tested first, so a full image does not reserve anything.
    if (image->frames.size() >= st.max_frames_per_image ||
        !st.reserveFrameBytes(screen.pages, target_id, bytes)) {
      r.message = "ENOSPC: animation frame storage full";
      return r;
    }
    // The reservation works on the storage as a whole, so the image is fetched again by id, and
    // the base frame is read anew below.
    image = st.findImage(target_id, 0);
    Image::Frame made;
    try {
      if (fp.base_frame != 0) {
        made.data = *image->frameData(fp.base_frame);
      } else {
        made.data.resize(static_cast<size_t>(bytes));
        if (fp.background != 0) {
          // The background is packed with red in the top byte: 0xFF000080 becomes 255, 0, 0, 128.
          // A zero background needs no fill because resize already left transparent black.
          const uint8_t px[4] = {uint8_t(fp.background >> 24), uint8_t(fp.background >> 16),
                                 uint8_t(fp.background >> 8), uint8_t(fp.background)};
          for (size_t i = 0; i < made.data.size(); i += 4) std::copy(px, px + 4, made.data.data() + i);
        }
      }
      compositeRgbaRect(made.data, image->width, image->height, frame.data, frame.width,
                        frame.height, fp.x, fp.y, fp.replace);
      made.gap = gap;
      image->frames.push_back(std::move(made));
    } catch (const std::bad_alloc&) {
      // The reservation was already counted, so it is given back when building or storing the
      // frame runs out of memory.
      st.total_bytes -= std::min(st.total_bytes, bytes);
      r.message = "ENOMEM: out of memory";
      return r;
    }
    st.markChanged();
    return r;
  }
  std::vector<uint8_t>* dst = image->frameData(number);
  if (dst == nullptr) {
    r.message = "EINVAL: frame data incomplete";
    return r;
  }
  // In an edit a gap of 0 keeps the old timing, unlike for a new frame; a negative one sets it to
  // 0.
  if (fp.gap != 0) {
    const uint32_t gap = fp.gap > 0 ? static_cast<uint32_t>(fp.gap) : 0;
    if (number == 1)
      image->animation->root_gap = gap;
    else
      image->frames[number - 2].gap = gap;
  }
  compositeRgbaRect(*dst, image->width, image->height, frame.data, frame.width, frame.height, fp.x,
                    fp.y, fp.replace);
  st.markChanged();
  // current counts from 0 and number from 1. Only a change to the frame on show restarts its
  // timing and gives the image a new generation.
  if (number - 1 == image->animation->current) {
    image->animation->restartTiming();
    image->image_generation = st.generation;
  }
  return r;
}

// Applies each requested setting independently; zero values and frame numbers out of range are
// skipped without an error. Errors echo the request's ids, while success returns a response with
// all ids zero.
KittyResponse kittyAnimate(Terminal& t, const KittyAnimateParams& p) {
  ImageStorage& st = t.screen().images;
  KittyResponse r{"OK", p.image_id, p.image_number, p.placement_id, 0};
  if (p.image_id == 0 && p.image_number == 0) {
    r.message = "EINVAL: image ID or number required";
    return r;
  }
  Image* image = st.findImage(p.image_id, p.image_number);
  if (image == nullptr) {
    r.message = "ENOENT: image not found";
    return r;
  }
  if (!image->animation) image->animation.emplace();
  Image::Animation& a = *image->animation;
  const uint32_t count = image->frameCount();
  if (p.frame >= 1 && p.frame <= count && p.gap != 0) {
    const uint32_t gap = p.gap > 0 ? static_cast<uint32_t>(p.gap) : 0;
    if (p.frame == 1)
      a.root_gap = gap;
    else
      image->frames[p.frame - 2].gap = gap;
    st.markChanged();
  }
  // Selecting the frame already shown is left out, so a repeated command does not restart its
  // timing.
  if (p.current_frame >= 1 && p.current_frame <= count && p.current_frame != a.current + 1) {
    a.current = p.current_frame - 1;
    a.restartTiming();
    st.markChanged();
    image->image_generation = st.generation;
  }
  if (p.state != KittyAnimationState::none) {
    const auto prev = a.state;
    switch (p.state) {
      case KittyAnimationState::stopped: a.state = Image::AnimationState::stopped; break;
      case KittyAnimationState::loading: a.state = Image::AnimationState::loading; break;
      default: a.state = Image::AnimationState::running; break;
    }
    // Timing restarts only when leaving the stopped state. Switching between loading and running
    // keeps it, though the finished loops are cleared for any state given.
    if (a.state != Image::AnimationState::stopped && prev == Image::AnimationState::stopped) a.restartTiming();
    a.loops_done = 0;
    st.markChanged();
  }
  if (p.loops != 0) {
    // The request is one higher than the stored count, which leaves 0 free to mean no change: 5 is
    // stored as 4.
    a.loop_count = p.loops - 1;
    st.markChanged();
  }
  return KittyResponse{"OK", 0, 0, 0, 0};
}

KittyResponse kittyCompose(Terminal& t, const KittyComposeParams& p) {
  ImageStorage& st = t.screen().images;
  KittyResponse r{"OK", p.image_id, p.image_number, p.placement_id, 0};
  if (p.image_id == 0 && p.image_number == 0) {
    r.message = "EINVAL: image ID or number required";
    return r;
  }
  Image* image = st.findImage(p.image_id, p.image_number);
  if (image == nullptr) {
    r.message = "ENOENT: image not found";
    return r;
  }
  // The request may have named the image by number only, so replies from here on carry the id
  // found.
  r.image_id = image->id;
  if (!image->data_held || image->data.empty()) {
    r.message = "EINVAL: image data incomplete";
    return r;
  }
  if (image->frameData(p.source_frame) == nullptr) {
    r.message = "ENOENT: source frame not found";
    return r;
  }
  if (image->frameData(p.dest_frame) == nullptr) {
    r.message = "ENOENT: destination frame not found";
    return r;
  }
  // Zero selects the full image size. The 64-bit type keeps the sums below from wrapping: on a 100
  // pixel wide image, dest_x 60 with width 0 gives 160 and is refused.
  const uint64_t w = p.width != 0 ? p.width : image->width;
  const uint64_t h = p.height != 0 ? p.height : image->height;
  if (p.dest_x + w > image->width || p.dest_y + h > image->height) {
    r.message = "EINVAL: destination rectangle out of bounds";
    return r;
  }
  if (p.source_x + w > image->width || p.source_y + h > image->height) {
    r.message = "EINVAL: source rectangle out of bounds";
    return r;
  }
  if (p.source_frame == p.dest_frame) {
    const uint64_t x0 = std::max(p.source_x, p.dest_x), x1 = std::min(p.source_x, p.dest_x);
    const uint64_t y0 = std::max(p.source_y, p.dest_y), y1 = std::min(p.source_y, p.dest_y);
    // Rectangles overlap only if they do so on both axes. With width 10 and x at 0 and 10, 10 < 10
    // is false, so touching edges are allowed. Rows are copied in place, so an overlap would read
    // pixels already overwritten.
    if (x0 < x1 + w && y0 < y1 + h) {
      r.message = "EINVAL: source and destination rectangles overlap";
      return r;
    }
  }
  if (auto e = ensureImageRgba(st, *image)) {
    r.message = kittyLoadErrorText(*e);
    return r;
  }
  // Taken after the conversion, which replaces the root image's buffer and would leave earlier
  // data pointers dangling.
  std::vector<uint8_t>& src = *image->frameData(p.source_frame);
  std::vector<uint8_t>& dst = *image->frameData(p.dest_frame);
  const uint64_t stride = uint64_t{image->width} * 4;
  for (uint64_t row = 0; row < h; ++row) {
    const uint8_t* s = src.data() + (p.source_y + row) * stride + uint64_t{p.source_x} * 4;
    uint8_t* d = dst.data() + (p.dest_y + row) * stride + uint64_t{p.dest_x} * 4;
    if (p.replace)
      std::copy(s, s + w * 4, d);
    else
      ic::blendRgbaRow(d, s, static_cast<size_t>(w));
  }
  st.markChanged();
  // The image generation follows only if the drawn frame is on show; without animation state that
  // is frame 1, the root.
  if (image->animation && p.dest_frame - 1 == image->animation->current) image->image_generation = st.generation;
  else if (!image->animation && p.dest_frame == 1) image->image_generation = st.generation;
  return r;
}

}  // namespace corvath
