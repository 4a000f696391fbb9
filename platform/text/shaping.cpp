#include "platform/text/shaping.h"

#include <hb.h>

#include "platform/text/font.h"

namespace platform::text {

struct ShapingBuffer::State {
  hb_buffer_t* buffer = nullptr;
  std::vector<hb_feature_t> features;
  ~State() { hb_buffer_destroy(buffer); }
};

ShapingBuffer::ShapingBuffer(std::span<const FeatureSetting> features) : state_(std::make_unique<State>()) {
  state_->buffer = hb_buffer_create();
  state_->features.reserve(features.size());
  for (const FeatureSetting& f : features)
    state_->features.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
}
ShapingBuffer::~ShapingBuffer() = default;

bool ShapingBuffer::shape(const Font& font, std::span<const uint16_t> text, ShapedLine& out) {
  hb_buffer_t* buffer = state_->buffer;
  out.glyphs.clear();
  out.unordered = false;
  hb_buffer_clear_contents(buffer);
  // Glyphs keep the index of their own character, as Core Text reports string indices.
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_add_utf16(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  if (!hb_buffer_allocation_successful(buffer)) return false;

  hb_shape(font.hbFont(), buffer, state_->features.data(), static_cast<unsigned>(state_->features.size()));
  if (!hb_buffer_allocation_successful(buffer)) return false;

  // Cells keep the text's logical order: right-to-left glyphs are laid out again in that
  // order, each at its own pen position, and reported as unordered.
  if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer))) {
    hb_buffer_reverse(buffer);
    out.unordered = true;
  }
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
  // The HarfBuzz font works in font units; the synthetic-italic skew leaves advances alone.
  const double scale = font.size() / font.unitsPerEm();
  const double sx = scale * (font.matrix() ? font.matrix()->a : 1.0);
  out.glyphs.reserve(n);
  double pen = 0;
  for (unsigned i = 0; i < n; ++i) {
    ShapedGlyph g;
    g.glyph = info[i].codepoint;
    g.string_index = info[i].cluster;
    g.advance = pos[i].x_advance * sx;
    g.x = pen + pos[i].x_offset * sx;
    g.y = pos[i].y_offset * scale;
    pen += g.advance;
    if (i > 0 && info[i].cluster < info[i - 1].cluster) out.unordered = true;
    out.glyphs.push_back(g);
  }
  return true;
}

}  // namespace platform::text
