#pragma once
// OpenType feature settings from the "font-feature" configuration values: the text syntax of one
// setting, and the list a shaper applies to every run (the built-in liga first, then the
// configured settings in order, repeated tags kept so that a later setting wins). Parsing keeps
// no state; any thread may parse.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/shaping.h"

namespace corvath::font {

struct FontFeature {
  std::array<char, 4> tag{};
  // 0 off, 1 on, larger values pick an alternate.
  uint32_t value = 0;

  // The setting at `pos`, consuming it and its comma; none for an invalid setting (consuming
  // through the next comma) or when only blanks are left. A tag byte outside ASCII is invalid:
  // it cannot name an OpenType feature.
  static std::optional<FontFeature> parse(std::string_view text, size_t& pos);

  bool operator==(const FontFeature&) const = default;
};

// The shaper's feature list: liga = 1, then every valid setting of `values` in order. Each
// invalid setting logs one warning under "font_shaper" and is skipped.
std::vector<FontFeature> gatherFeatures(std::span<const std::string> values);

// The list as the text layer's shaping takes it, in list order.
std::vector<platform::text::FeatureSetting> featureSettings(std::span<const FontFeature> features);

}  // namespace corvath::font
