/*
 * Ranks installed fonts for a query and finds fallback fonts for single codepoints. discover asks
 * the platform for matches, scores and sorts them, and fills a DiscoverIterator, whose next opens
 * one font per call. discoverFallback puts the system's cascade (discoverCodepoint) before or
 * after that search, depending on the codepoint. The cascade starts from a face of the Collection
 * and may load it, so those two calls change the collection and need its exclusive lock; discover
 * touches no shared state.
 */
#include "core/font/discovery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/font/collection.h"
#include "core/font/tables.h"
#include "core/support/log.h"

namespace corvath::font {

namespace text = platform::text;

namespace {

// A style name longer than this is treated as missing, as a fixed name buffer would.
constexpr size_t kStyleNameBufferSize = 128;

// ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences, must
// match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// An empty needle is found in any text, even an empty one. In score it then takes nothing off the
// count of uncovered characters.
bool containsFold(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (equalFold(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

// Order matters: the first word earns the exact-style bit, while the later ones only help
// coverage. An explicit style replaces the words for bold and italic. The views may point into
// q.style, so q must outlive the result.
std::vector<std::string_view> desiredStyleWords(const Descriptor& q) {
  if (q.style) return {*q.style};
  if (!q.bold && !q.italic) return {"regular", "upright"};
  if (!q.bold && q.italic) return {"italic", "regular", "oblique"};
  if (q.bold && !q.italic) return {"bold", "upright"};
  return {"bold italic", "bold", "italic", "oblique"};
}

}  // namespace

void Descriptor::hash(HashInput& in) const {
  in.optionalText(family);
  in.optionalText(style);
  in.le<uint32_t>(codepoint);
  // The bit pattern is hashed, so a fraction of a point counts here, unlike in the variations: 12
  // and 12.5 give different bytes.
  uint32_t size_bits;
  static_assert(sizeof size_bits == sizeof size);
  std::memcpy(&size_bits, &size, sizeof size);
  in.le<uint32_t>(size_bits);
  in.le<uint8_t>(bold);
  in.le<uint8_t>(italic);
  in.le<uint8_t>(monospace);
  in.le<uint64_t>(variations.size());
  for (const Variation& v : variations) {
    in.le<uint32_t>(v.id);
    // Truncated toward zero and saturated: settings that differ only in a fraction are equal.
    int64_t iv;
    // NaN goes first because it fails both comparisons below and would reach the cast, which is
    // undefined for NaN and for values out of range. The upper constant rounds to 2^63 as a
    // double, one more than int64_t holds, hence >=. So 400.7 becomes 400 and -0.5 becomes 0.
    if (std::isnan(v.value))
      iv = 0;
    else if (v.value >= 9223372036854775807.0)
      iv = INT64_MAX;
    else if (v.value <= -9223372036854775808.0)
      iv = INT64_MIN;
    else
      iv = static_cast<int64_t>(v.value);
    in.le<uint64_t>(static_cast<uint64_t>(iv));
  }
}

Error DeferredFace::familyName(std::string& out) const {
  auto name = font ? font->copyFamilyName() : std::nullopt;
  if (!name) {
    out = "unknown";
    return Error::None;
  }
  // A name of 255 bytes passes and one of 256 fails, as if a terminator had to fit too. On failure
  // out keeps its old value.
  if (name->size() >= kNameBufferSize) return Error::OutOfMemory;
  out = *name;
  return Error::None;
}

Error DeferredFace::name(std::string& out) const {
  out.clear();
  if (!font) return Error::None;
  if (auto display = font->copyDisplayName()) {
    // A display name that is too long is an error; it does not fall back to the family name.
    if (display->size() >= kNameBufferSize) return Error::OutOfMemory;
    out = *display;
    return Error::None;
  }
  return familyName(out);
}

// Packs the criteria into one number, so that a higher bit outweighs everything below it: 28
// codepoint, 27 monospace, 26 exact style, 25 italic, 24 bold, 16 to 23 style coverage, 0 to 15
// glyph count. A font that cannot be opened scores 0.
uint32_t Discover::score(const Descriptor& q, const text::FontDescriptor& d) {
  auto font = text::Font::createWithDescriptor(d, 12);
  if (!font) return 0;
  // The cap keeps a large glyph count from spilling into the coverage bits.
  uint32_t score = static_cast<uint32_t>(std::min<size_t>(font->glyphCount(), 65535));

  if (q.codepoint != 0) {
    uint16_t units[2], glyphs[2];
    const size_t n = codepointToUtf16(q.codepoint, units) ? 2 : 1;
    if (font->glyphsForCharacters({units, n}, {glyphs, n})) score |= 1u << 28;
  }

  const uint32_t traits = d.symbolicTraits();
  bool bold = traits & text::kTraitBold;
  bool italic = traits & text::kTraitItalic;
  if (auto bytes = font->copyTable(text::tag("head"))) {
    HeadTable head;
    // A table that cannot be parsed costs the candidate nothing but its hints: the flags gathered
    // so far stand.
    if (Error e = readHeadTable(*bytes, head); e != Error::None) {
      log::warn("discovery", "error parsing head table: ", log::Err{errorName(e)});
    } else {
      bold |= (head.mac_style & 1) != 0;
      italic |= (head.mac_style & 2) != 0;
    }
  }
  if (auto bytes = font->copyTable(text::tag("OS/2"))) {
    Os2Table os2;
    if (Error e = readOs2Table(*bytes, os2); e != Error::None) {
      log::warn("discovery", "error parsing OS/2 table: ", log::Err{errorName(e)});
    } else {
      bold |= (os2.fs_selection & (1u << 5)) != 0;
      italic |= (os2.fs_selection & 1u) != 0;
    }
  }
  const auto axes = font->copyVariationAxes();
  const auto& values = font->variations();
  // Axis values replace the flags gathered above instead of adding to them: a font flagged bold
  // but set to wght 400 is not bold. Once any variation is set, axes without a setting count at
  // their default.
  if (!axes.empty() && !values.empty()) {
    bool ital_seen = false;
    for (const auto& axis : axes) {
      double value = axis.default_value;
      for (const auto& v : values)
        if (v.axis == axis.identifier) value = v.value;
      if (axis.name.size() != 4) continue;
      if (axis.name == "wght") {
        bold = value > 600;
      } else if (axis.name == "ital") {
        // "ital" wins in either order: it overwrites an earlier "slnt" result, and ital_seen stops
        // a later one.
        italic = value > 0.5;
        ital_seen = true;
      } else if (axis.name == "slnt" && !ital_seen) {
        italic = value <= -5;
      }
    }
  }

  if (traits & text::kTraitMonospace) score |= 1u << 27;
  // These two bits reward agreement, so an upright font earns the italic bit when the query is not
  // italic.
  if (italic == q.italic) score |= 1u << 25;
  if (bold == q.bold) score |= 1u << 24;

  std::string style = d.styleName().value_or("");
  if (style.size() >= kStyleNameBufferSize) style.clear();
  const auto words = desiredStyleWords(q);
  if (equalFold(style, words.front())) score |= 1u << 26;
  // r counts the characters that no wanted word covers, stopping at 0 because words can overlap.
  // For a bold italic query, "Bold Oblique" has 12: minus 4 for "bold" and 7 for "oblique" leaves
  // 1, the space, so coverage is 254.
  size_t r = style.size();
  for (std::string_view w : words)
    if (containsFold(style, w)) r = r > w.size() ? r - w.size() : 0;
  score |= static_cast<uint32_t>(255 - std::min<size_t>(r, 255)) << 16;
  return score;
}

Error Discover::discover(const Descriptor& q, DiscoverIterator& out) {
  text::MatchAttributes attrs;
  attrs.family = q.family;
  attrs.style = q.style;
  attrs.codepoint = q.codepoint;
  if (q.size > 0) attrs.size = static_cast<int32_t>(std::round(q.size));
  if (q.italic) attrs.traits |= text::kTraitItalic;
  if (q.bold) attrs.traits |= text::kTraitBold;
  if (q.monospace) attrs.traits |= text::kTraitMonospace;

  auto matches = text::matchingFontDescriptors(attrs);
  // Each score opens the font and reads two tables: computed once per candidate.
  std::vector<std::pair<uint32_t, size_t>> order;
  order.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i) order.emplace_back(score(q, matches[i]), i);
  // Stable, so candidates with equal scores keep the platform's order.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  DiscoverIterator it;
  it.candidates_.reserve(matches.size());
  // Moving out of matches is fine because each index occurs once in order.
  for (const auto& [s, i] : order) it.candidates_.push_back(std::move(matches[i]));
  it.variations_ = q.variations;
  out = std::move(it);
  return Error::None;
}

Error DiscoverIterator::next(std::optional<DeferredFace>& out) {
  out.reset();
  // A candidate whose file cannot be opened as a font is passed over.
  while (index_ < candidates_.size()) {
    // The index advances before the font is opened, so a candidate that fails is not tried again.
    auto font = text::Font::createWithDescriptor(candidates_[index_++], 12);
    if (!font) continue;
    DeferredFace face;
    face.font = std::move(font);
    face.variations = variations_;
    out = std::move(face);
    return Error::None;
  }
  return Error::None;
}

Error Discover::discoverCodepoint(Collection& c, const Descriptor& q, std::optional<text::FontDescriptor>& out) {
  out.reset();
  // A style is used only if it has entries, so a bold italic query falls back to bold, then
  // italic, then regular. After this choice only regular can still be empty.
  Style base = Style::regular;
  if (q.bold && q.italic && c.count(Style::bold_italic) != 0)
    base = Style::bold_italic;
  else if (q.bold && c.count(Style::bold) != 0)
    base = Style::bold;
  else if (q.italic && c.count(Style::italic) != 0)
    base = Style::italic;
  if (c.count(base) == 0) return Error::IndexOutOfBounds;
  Face* face = nullptr;
  if (Error e = c.getFace(c.entry(base, 0), face); e != Error::None) return e;
  // These checks must come before the UTF-16 conversion. As they follow the loading of the base
  // face, an error from loading is reported first.
  if (q.codepoint > 0x10FFFF) return Error::CodepointTooLarge;
  if (q.codepoint >= 0xD800 && q.codepoint <= 0xDFFF) return Error::Utf8CannotEncodeSurrogateHalf;
  uint16_t units[2];
  const size_t n = codepointToUtf16(q.codepoint, units) ? 2 : 1;
  // The cascade has no last-resort font here: nothing found is none.
  auto font = face->font->createForString({units, n});
  if (!font) return Error::None;
  out = font->copyFontDescriptor();
  return Error::None;
}

Error Discover::discoverFallback(Collection& c, const Descriptor& q, DiscoverIterator& out) {
  const auto single = [&](text::FontDescriptor d) {
    DiscoverIterator it;
    it.candidates_.push_back(std::move(d));
    it.variations_ = q.variations;
    out = std::move(it);
  };
  // Only this block asks the cascade first; ideographs outside it take the ordinary search.
  if (q.codepoint >= 0x4E00 && q.codepoint <= 0x9FFF) {
    std::optional<text::FontDescriptor> found;
    if (Error e = discoverCodepoint(c, q, found); e != Error::None) return e;
    if (found) {
      single(std::move(*found));
      return Error::None;
    }
  }
  DiscoverIterator it;
  if (Error e = discover(q, it); e != Error::None) return e;
  // count includes candidates that may later fail to open, so the cascade is asked only when the
  // search matched nothing at all.
  if (q.codepoint != 0 && it.count() == 0) {
    std::optional<text::FontDescriptor> found;
    if (Error e = discoverCodepoint(c, q, found); e != Error::None) return e;
    if (found) {
      single(std::move(*found));
      return Error::None;
    }
  }
  out = std::move(it);
  return Error::None;
}

}  // namespace corvath::font
