/*
 * Cuts a BGRA frame into bands of rows and turns the bands into GSK render nodes, redoing only
 * what changed. The two halves are linked by pointer identity: split() puts the previous frame's
 * own buffer into the new frame where the pixels are the same, and show() keeps the node of a band
 * whose buffer is the same. Nodes hold their own reference to the pixels, so they may outlive the
 * frame.
 */
#include "platform/ui/frame_bands.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::ui {

// The last band may be short and an index past the end gives 0: if kBandRows were 64, a height of
// 150 would give 64, 64, 22 and then 0.
uint32_t BandedFrame::rowsOf(size_t index) const {
  const uint64_t top = uint64_t{index} * kBandRows;
  return top >= height_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(kBandRows, height_ - top));
}

std::shared_ptr<const BandedFrame> BandedFrame::split(const uint8_t* bgra, uint32_t width, uint32_t height,
                                                      const BandedFrame* previous,
                                                      const std::vector<std::pair<uint32_t, uint32_t>>* changed) {
  auto frame = std::make_shared<BandedFrame>();
  frame->width_ = width;
  frame->height_ = height;
  const size_t count = (size_t{height} + kBandRows - 1) / kBandRows;
  // Bands line up by index only between frames of one size, which also keeps previous->bands_[i]
  // in range.
  const bool sameSize = previous && previous->width_ == width && previous->height_ == height;
  const size_t stride = size_t{width} * 4;
  frame->bands_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* rows = bgra + i * kBandRows * stride;
    const size_t bytes = frame->rowsOf(i) * stride;
    if (sameSize) {
      const Band& before = previous->bands_[i];
      const uint64_t top = uint64_t{i} * kBandRows, bottom = top + frame->rowsOf(i);
      // Ranges are half-open: a band of rows 64 to 128 is not touched by the range 128 to 130. An
      // untouched band is taken over without its pixels being read, so the list has to cover every
      // changed row.
      if (changed && before->size() == bytes &&
          std::none_of(changed->begin(), changed->end(), [&](const std::pair<uint32_t, uint32_t>& r) {
            return r.first < bottom && top < r.second;
          })) {
        frame->bands_.push_back(before);
        continue;
      }
      // Reached without a list or for a band the list touches: rows repainted with the same pixels
      // keep the old buffer.
      if (before->size() == bytes && std::memcmp(before->data(), rows, bytes) == 0) {
        frame->bands_.push_back(before);
        continue;
      }
    }
    frame->bands_.push_back(std::make_shared<const std::vector<uint8_t>>(rows, rows + bytes));
  }
  return frame;
}

namespace {

// A cairo node records what is drawn into it: painting an image leaves in the recording a
// snapshot of the image, which cairo copies whole should the image go first. The band's image
// therefore belongs to the recording and goes after it; the image in turn holds the band's pixels.
cairo_user_data_key_t g_image_key;
cairo_user_data_key_t g_pixels_key;

GskRenderNode* cairoBandNode(const BandedFrame::Band& band, int width, int rows, float top, float s,
                             const graphene_rect_t& bounds) {
  // Cairo does not copy the pixels; the reference held below keeps them alive as long as the
  // image.
  cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<uint8_t*>(band->data()),
                                                               CAIRO_FORMAT_ARGB32, width, rows, width * 4);
  auto* held = new BandedFrame::Band(band);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(image, &g_pixels_key, held,
                                  [](void* p) { delete static_cast<BandedFrame::Band*>(p); }) != CAIRO_STATUS_SUCCESS) {
    // The destroy function was not attached, so cairo will not free this.
    delete held;
    cairo_surface_destroy(image);
    return nullptr;
  }
  GskRenderNode* node = gsk_cairo_node_new(&bounds);
  cairo_t* cr = gsk_cairo_node_get_draw_context(node);
  // Image pixels become logical units: at scale 2, row 10 of a band whose top is 32 lands at 37.
  cairo_translate(cr, 0, top);
  cairo_scale(cr, 1 / s, 1 / s);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_t* recording = gsk_cairo_node_get_surface(node);
  if (!recording || cairo_surface_set_user_data(recording, &g_image_key, image, [](void* p) {
        cairo_surface_destroy(static_cast<cairo_surface_t*>(p));
      }) != CAIRO_STATUS_SUCCESS) {
    // Made and shown all the same; the image's going costs a copy.
    cairo_surface_destroy(image);
  }
  return node;
}

// The texture holds the band's pixels for as long as GTK keeps it (and its upload).
GskRenderNode* textureBandNode(const BandedFrame::Band& band, int width, int rows, const graphene_rect_t& bounds) {
  auto* held = new BandedFrame::Band(band);
  GBytes* bytes = g_bytes_new_with_free_func(band->data(), band->size(),
                                             [](gpointer p) { delete static_cast<BandedFrame::Band*>(p); }, held);
  GdkTexture* texture = gdk_memory_texture_new(width, rows, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes,
                                               static_cast<gsize>(width) * 4);
  g_bytes_unref(bytes);
  GskRenderNode* node = gsk_texture_node_new(texture, &bounds);
  g_object_unref(texture);
  return node;
}

GskRenderNode* bandNode(const BandedFrame& frame, size_t index, int scale, BandNode kind) {
  const BandedFrame::Band& band = frame.bands()[index];
  const auto width = static_cast<int>(frame.width());
  const auto rows = static_cast<int>(frame.rowsOf(index));
  const float s = static_cast<float>(scale);
  const float top = static_cast<float>(index * kBandRows) / s;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, top, static_cast<float>(width) / s, static_cast<float>(rows) / s);
  if (kind == BandNode::texture) return textureBandNode(band, width, rows, bounds);
  return cairoBandNode(band, width, rows, top, s, bounds);
}

}  // namespace

FrameBands::~FrameBands() { clear(); }

void FrameBands::clear() {
  for (GskRenderNode* node : nodes_)
    if (node) gsk_render_node_unref(node);
  nodes_.clear();
  frame_.reset();
  scale_ = 0;
}

void FrameBands::show(const std::shared_ptr<const BandedFrame>& frame, int scale, BandNode kind) {
  if (!frame || scale < 1) {
    clear();
    return;
  }
  if (frame == frame_ && scale == scale_ && kind == kind_) return;
  // A node's bounds and type are fixed when it is made, so nodes carry over only if size, scale
  // and kind all match.
  const bool samePlaces = frame_ && scale == scale_ && kind == kind_ && frame_->width() == frame->width() &&
                          frame_->height() == frame->height() && nodes_.size() == frame->bands().size();
  std::vector<GskRenderNode*> nodes(frame->bands().size(), nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // The reference moves to the new list, and the null left behind keeps clear() from releasing
    // it. A band whose node could not be made before is tried again here.
    if (samePlaces && nodes_[i] && frame_->bands()[i] == frame->bands()[i])
      nodes[i] = std::exchange(nodes_[i], nullptr);
    else
      nodes[i] = bandNode(*frame, i, scale, kind);
  }
  // Releases the nodes not carried over. It also resets frame_ and scale_, so it has to come after
  // the comparisons and before the assignments.
  clear();
  nodes_ = std::move(nodes);
  frame_ = frame;
  scale_ = scale;
  kind_ = kind;
}

}  // namespace platform::ui
