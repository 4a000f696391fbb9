/*
 * Parses the text of font feature settings and turns the results into the numeric form that
 * shaping takes. The parser works on a shared string and a position that it moves forward, so the
 * gathering loop calls it until the string is used up. It consumes at least one byte whenever any
 * are left, which is what makes that loop end.
 */
#include "core/font/font_feature.h"

#include "core/support/log.h"

namespace corvath::font {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }
bool quote(char c) { return c == '"' || c == '\''; }
}  // namespace

std::optional<FontFeature> FontFeature::parse(std::string_view s, size_t& pos) {
  const auto atEnd = [&] { return pos >= s.size(); };
  const auto invalid = [&]() -> std::optional<FontFeature> {
    while (pos < s.size())
      if (s[pos++] == ',') break;
    return std::nullopt;
  };

  while (!atEnd() && blank(s[pos])) ++pos;
  if (atEnd()) return std::nullopt;
  if (s[pos] == ',') {
    ++pos;
    return std::nullopt;
  }

  bool is_signed = false;
  uint32_t sign_value = 1;
  if (s[pos] == '+' || s[pos] == '-') {
    is_signed = true;
    sign_value = s[pos] == '+' ? 1 : 0;
    ++pos;
  } else if (quote(s[pos])) {
    ++pos;
  }

  FontFeature f;
  size_t held = 0;
  bool ascii = true;
  while (held < 4) {
    if (atEnd()) return std::nullopt;
    const char c = s[pos++];
    if (quote(c)) continue;
    // The comma is already consumed here; skipping on to another one would swallow the next
    // setting.
    if (c == ',') return std::nullopt;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    f.tag[held++] = c;
  }
  if (!ascii) return invalid();

  const auto done = [&](uint32_t value) -> std::optional<FontFeature> {
    if (!atEnd()) ++pos;  // the comma
    f.value = value;
    return f;
  };
  for (;;) {
    while (!atEnd() && (blank(s[pos]) || quote(s[pos]))) ++pos;
    // A tag with no value means on, unless a leading sign has already fixed the value.
    if (atEnd() || s[pos] == ',') return done(is_signed ? sign_value : 1);
    const char c = s[pos];
    if (c == '=') {
      if (is_signed) return invalid();
      ++pos;
      continue;
    }
    if (c == 'o' || c == 'O') {
      // A sign and an explicit value exclude each other, so "-liga on" is refused, as are
      // "-liga=0" and "+liga 1".
      if (is_signed) return invalid();
      ++pos;
      uint32_t value;
      if (!atEnd() && (s[pos] == 'n' || s[pos] == 'N')) {
        ++pos;
        value = 1;
      } else if (pos + 1 < s.size() && (s[pos] == 'f' || s[pos] == 'F') && (s[pos + 1] == 'f' || s[pos + 1] == 'F')) {
        pos += 2;
        value = 0;
      } else {
        return invalid();
      }
      while (!atEnd() && blank(s[pos])) ++pos;
      if (atEnd() || s[pos] == ',') return done(value);
      return invalid();
    }
    if (c >= '0' && c <= '9') {
      if (is_signed) return invalid();
      uint64_t value = 0;
      while (!atEnd() && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + uint64_t(s[pos] - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing: it is at most
        // UINT32_MAX before the next multiplication by ten.
        if (value > UINT32_MAX) return invalid();
        ++pos;
      }
      // Digits must run right up to the comma or the end: "liga=1 " is invalid, whereas blanks
      // after "on" or "off" are skipped.
      if (atEnd() || s[pos] == ',') return done(static_cast<uint32_t>(value));
      return invalid();
    }
    return invalid();
  }
}

std::vector<FontFeature> gatherFeatures(std::span<const std::string> values) {
  std::vector<FontFeature> out;
  out.push_back({{'l', 'i', 'g', 'a'}, 1});
  for (const std::string& text : values) {
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t start = pos;
      if (auto f = FontFeature::parse(text, pos)) {
        out.push_back(*f);
      } else {
        log::warn("font_shaper", "failed to parse font feature setting: \"",
                  std::string_view(text).substr(start, pos - start), "\"");
      }
    }
  }
  return out;
}

std::vector<platform::text::FeatureSetting> featureSettings(std::span<const FontFeature> features) {
  std::vector<platform::text::FeatureSetting> out;
  out.reserve(features.size());
  for (const FontFeature& f : features) {
    // Going through uint8_t stops a negative char from spreading sign bits over the other bytes.
    // "liga" becomes 0x6C696761.
    const auto b = [&](size_t i) { return uint32_t(uint8_t(f.tag[i])); };
    out.push_back({(b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3), f.value});
  }
  return out;
}

}  // namespace corvath::font
