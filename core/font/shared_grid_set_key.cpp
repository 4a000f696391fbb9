/*
 * Turns a font configuration and a size into a key that owns its data and can be compared and
 * hashed. `init` lays the descriptors of the four styles end to end, copies the codepoint map and
 * the metric modifiers, then serialises them with the size into a byte string. That string decides
 * equality, and its wyhash is the hash. A new setting that should tell two grids apart must
 * therefore reach those bytes.
 */
#include <cstring>

#include "core/font/shared_grid_set.h"
#include "core/support/wyhash.h"

namespace corvath::font {

namespace {

std::vector<Variation> variations(const config::RepeatableFontVariation& list) {
  std::vector<Variation> out;
  out.reserve(list.list.size());
  for (const auto& v : list.list) out.push_back({v.tag, v.value});
  return out;
}

// A default and a disabled style both yield no name, so a descriptor does not show which of the
// two was configured.
std::optional<std::string> styleText(const config::FontStyle& s) {
  if (s.kind == config::FontStyle::Kind::named) return s.name;
  return std::nullopt;
}

uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The configuration keys adjust-cell-width .. adjust-icon-height, in their order, as metric keys.
constexpr MetricKey kAdjustKeys[13] = {
    MetricKey::cell_width,         MetricKey::cell_height,         MetricKey::cell_baseline,
    MetricKey::underline_position, MetricKey::underline_thickness, MetricKey::strikethrough_position,
    MetricKey::strikethrough_thickness, MetricKey::overline_position, MetricKey::overline_thickness,
    MetricKey::cursor_thickness,   MetricKey::cursor_height,       MetricKey::box_thickness,
    MetricKey::icon_height,
};

}  // namespace

SharedGridSet::Key SharedGridSet::Key::init(const DerivedConfig& c, DesiredSize size) {
  Key k;
  // The rows follow the numeric order of Style, because `descriptors(Style)` uses the style as an
  // index into the offsets recorded from them.
  struct StyleSource {
    const config::RepeatableString* families;
    const config::FontStyle* style;
    const config::RepeatableFontVariation* variations;
    bool bold, italic;
  } sources[4] = {
      {&c.family, &c.style, &c.variation, false, false},
      {&c.family_bold, &c.style_bold, &c.variation_bold, true, false},
      {&c.family_italic, &c.style_italic, &c.variation_italic, false, true},
      {&c.family_bold_italic, &c.style_bold_italic, &c.variation_bold_italic, true, true},
  };
  for (size_t s = 0; s < 4; ++s) {
    const StyleSource& src = sources[s];
    const auto style = styleText(*src.style);
    for (const std::string& family : src.families->list) {
      Descriptor d;
      d.family = family;
      d.style = style;
      d.variations = variations(*src.variations);
      d.size = size.points;
      // A named style says it all; otherwise the traits ask for the style.
      d.bold = src.bold && !style;
      d.italic = src.italic && !style;
      k.descriptors_.push_back(std::move(d));
    }
    // This is where the style's run ends. Two regular families and one for each other style give
    // 2, 3, 4, 5, so bold is the range from 2 up to 3; a style without families repeats the
    // previous end and gets an empty range.
    k.style_offsets_[s] = k.descriptors_.size();
  }
  for (const auto& e : c.codepoint_map.list) {
    CodepointMapEntry entry;
    entry.first = e.range.first;
    entry.last = e.range.last;
    entry.descriptor.family = e.family;
    k.codepoint_map_.push_back(std::move(entry));
  }
  for (size_t i = 0; i < 13; ++i)
    if (c.metric_modifiers[i]) k.metric_modifiers_[size_t(kAdjustKeys[i])] = c.metric_modifiers[i];
  k.font_size_ = size;

  HashInput in;
  in.le<uint32_t>(floatBits(size.points));
  in.le<uint16_t>(size.xdpi);
  in.le<uint16_t>(size.ydpi);
  // A count goes before each list, so that entries of one list cannot be mistaken for the start of
  // the next.
  in.le<uint64_t>(k.descriptors_.size());
  for (const Descriptor& d : k.descriptors_) d.hash(in);
  in.le<uint64_t>(k.codepoint_map_.size());
  for (const auto& e : k.codepoint_map_) {
    // 21 bits fit in three bytes, low byte first: 0x1F600 becomes 00 F6 01.
    const uint32_t first = e.first & 0x1FFFFF, last = e.last & 0x1FFFFF;
    in.bytes(std::array<uint8_t, 3>{uint8_t(first), uint8_t(first >> 8), uint8_t(first >> 16)}.data(), 3);
    in.bytes(std::array<uint8_t, 3>{uint8_t(last), uint8_t(last >> 8), uint8_t(last >> 16)}.data(), 3);
    e.descriptor.hash(in);
  }
  uint32_t modifiers = 0;
  for (const auto& m : k.metric_modifiers_) modifiers += m.has_value();
  in.le<uint32_t>(modifiers);
  if (modifiers != 0) {
    for (size_t key = 0; key < kMetricKeyCount; ++key) {
      const auto& m = k.metric_modifiers_[key];
      if (!m) continue;
      in.le<uint8_t>(static_cast<uint8_t>(key));
      // The kind byte keeps a percentage and an absolute change apart; an absolute -2 follows it
      // as FE FF FF FF.
      if (m->kind == MetricModifier::Kind::percent) {
        in.le<uint8_t>(0);
        uint64_t bits;
        std::memcpy(&bits, &m->percent, sizeof bits);
        in.le<uint64_t>(bits);
      } else {
        in.le<uint8_t>(1);
        in.le<uint32_t>(static_cast<uint32_t>(m->absolute));
      }
    }
  }
  k.bytes_ = in.data();
  k.hash_ = wyhash(k.bytes_.data(), k.bytes_.size(), 0);
  return k;
}

std::span<const Descriptor> SharedGridSet::Key::descriptors(Style s) const {
  const size_t i = size_t(s);
  const size_t start = i == 0 ? 0 : style_offsets_[i - 1];
  return {descriptors_.data() + start, style_offsets_[i] - start};
}

}  // namespace corvath::font
