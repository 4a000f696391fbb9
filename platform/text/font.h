#pragma once
// Fonts and font descriptors, standing in for Core Text over fontconfig (matching, listing,
// character sets) and HarfBuzz (tables, character maps, advances, glyph boxes, variation axes).
//
// A `FontDescriptor` is one fontconfig pattern (a font file and face index with its family,
// style and traits) plus the variation settings asked for; it opens no file. A `Font` is that
// face at one size: sizes and metrics are in the font's own unit, which the core sets to pixels.
//
// Thread-safety: a `Font` is immutable once made; its HarfBuzz objects (face from the file blob,
// OpenType font functions) may be read from several threads at once. Fontconfig calls are
// serialised by the library itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _FcPattern FcPattern;
typedef struct hb_font_t hb_font_t;

namespace platform::text {

// Symbolic trait bits, as Core Text numbers them.
inline constexpr uint32_t kTraitItalic = 1u << 0;
inline constexpr uint32_t kTraitBold = 1u << 1;
inline constexpr uint32_t kTraitMonospace = 1u << 10;
// The font draws colour glyphs: it has an 'sbix', 'CBDT', 'COLR' or 'SVG ' table.
inline constexpr uint32_t kTraitColorGlyphs = 1u << 13;

// A four-character table or axis tag as the big-endian number Core Text uses.
constexpr uint32_t tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct FontVariationSetting {
  uint32_t axis = 0;
  double value = 0;
  bool operator==(const FontVariationSetting&) const = default;
};

struct VariationAxis {
  uint32_t identifier = 0;
  // The axis tag as four characters (the name Core Text would give).
  std::string name;
  double min_value = 0, default_value = 0, max_value = 0;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The affine matrix (a, b, c, d, tx, ty) mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// What a font query asks for (the attributes of a descriptor made for matching).
struct MatchAttributes {
  std::optional<std::string> family;
  std::optional<std::string> style;
  uint32_t codepoint = 0;  // 0: none
  std::optional<int32_t> size;
  uint32_t traits = 0;  // only italic, bold and monospace are matched
};

class FontDescriptor {
 public:
  FontDescriptor() = default;
  // Takes one reference of the pattern.
  explicit FontDescriptor(FcPattern* pattern) : pattern_(pattern) {}
  FontDescriptor(const FontDescriptor& other);
  FontDescriptor& operator=(const FontDescriptor& other);
  FontDescriptor(FontDescriptor&& other) noexcept;
  FontDescriptor& operator=(FontDescriptor&& other) noexcept;
  ~FontDescriptor();

  explicit operator bool() const { return pattern_ != nullptr; }

  std::optional<std::string> familyName() const;
  std::optional<std::string> styleName() const;
  std::optional<std::string> displayName() const;
  std::optional<std::string> path() const;
  // Whether the font maps the codepoint, from fontconfig's character set: opens no file, so it
  // may run while the font is still deferred. False without a character set.
  bool hasCharacter(uint32_t codepoint) const;
  // Italic, bold and monospace from the pattern (colour needs the file; see `Font`).
  uint32_t symbolicTraits() const;
  // The settings added with `createCopyWithVariation`, in order.
  const std::vector<FontVariationSetting>& variations() const { return variations_; }

  FontDescriptor createCopyWithVariation(uint32_t axis, double value) const;
  // A descriptor for one face of a font file, named by nothing but the file.
  static FontDescriptor createWithFile(const std::string& path, unsigned index = 0);

  FcPattern* pattern() const { return pattern_; }

 private:
  friend std::vector<FontDescriptor> matchingFontDescriptors(const MatchAttributes&);
  FcPattern* pattern_ = nullptr;
  std::vector<FontVariationSetting> variations_;
};

// Every installed font that has the family (and style, and the codepoint) and all the traits
// asked for: italic includes oblique, bold is a weight of at least bold, monospace is mono
// spacing. The order is fontconfig's.
std::vector<FontDescriptor> matchingFontDescriptors(const MatchAttributes& query);

// The family fontconfig gives for a name (resolves aliases such as "monospace").
std::optional<std::string> resolveFamilyName(const std::string& name);

struct FontFile;

class Font {
 public:
  // A font from a descriptor at a size, optionally transformed; none when the file cannot be
  // opened as a font.
  static std::unique_ptr<Font> createWithDescriptor(const FontDescriptor& d, double size,
                                                    const Matrix* matrix = nullptr);
  // The best match fontconfig gives for a family name; it may be another family.
  static std::unique_ptr<Font> createWithName(const std::string& name, double size);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // A copy at another size (0 keeps the size), with another matrix, and with the variations of
  // a descriptor (none keeps them).
  std::unique_ptr<Font> createCopyWithAttributes(double size, const Matrix* matrix,
                                                 const FontDescriptor* attributes) const;
  FontDescriptor copyFontDescriptor() const { return descriptor_; }
  // The system's cascade for text this font lacks: the first font of fontconfig's sorted
  // fallback list for this font's family that maps every character of the UTF-16 text, at this
  // font's size. None when no installed font does.
  std::unique_ptr<Font> createForString(std::span<const uint16_t> text) const;

  double size() const { return size_; }
  const std::optional<Matrix>& matrix() const { return matrix_; }
  uint32_t symbolicTraits() const;
  uint32_t unitsPerEm() const;
  size_t glyphCount() const;
  double ascent() const;
  double descent() const;  // positive
  double leading() const;
  double capHeight() const;
  double xHeight() const;
  std::optional<std::string> copyFamilyName() const { return descriptor_.familyName(); }
  std::optional<std::string> copyDisplayName() const { return descriptor_.displayName(); }
  const std::string& path() const;

  // The table's bytes; none when the font has no such table.
  std::optional<std::vector<uint8_t>> copyTable(uint32_t table_tag) const;
  bool hasTable(uint32_t table_tag) const;
  // The table's length without copying it (colour bitmap tables run to megabytes).
  std::optional<size_t> tableLength(uint32_t table_tag) const;

  // Maps UTF-16 units to glyphs; a surrogate pair gives its glyph in the first place and 0 in
  // the second. True when every character has a glyph.
  bool glyphsForCharacters(std::span<const uint16_t> units, std::span<uint16_t> glyphs) const;
  // Horizontal advances; returns their total.
  double advancesForGlyphs(std::span<const uint16_t> glyphs, std::span<double> advances) const;
  // The boxes of the glyphs (y up) and the box around all of them.
  Rect boundingRectsForGlyphs(std::span<const uint16_t> glyphs, std::span<Rect> rects) const;

  std::vector<VariationAxis> copyVariationAxes() const;
  // The variation dictionary: a named instance's coordinates with the descriptor's settings
  // over them; empty for a font that names no variation.
  const std::vector<FontVariationSetting>& variations() const { return variations_; }

  // The HarfBuzz font (scale: font units), for shaping.
  hb_font_t* hbFont() const { return hb_font_; }

 private:
  friend struct FontAccess;
  Font() = default;
  double scale() const;

  std::shared_ptr<FontFile> file_;
  FontDescriptor descriptor_;
  double size_ = 0;
  std::optional<Matrix> matrix_;
  std::vector<FontVariationSetting> variations_;
  hb_font_t* hb_font_ = nullptr;
};

}  // namespace platform::text
