#pragma once
// Shaping of one line of text with one font, standing in for Core Text's typesetter over
// HarfBuzz: UTF-16 text in, glyphs out with their string indices, advances and positions in
// pixels (y up, 0 on the baseline). A terminal places text in cells in logical order, so
// right-to-left text comes out in logical order too, laid out from the left.
//
// Thread-safety: a `ShapingBuffer` belongs to one thread; the fonts it shapes with may be shared.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::text {

class Font;

// One OpenType feature applied to the whole text: the tag as a big-endian number and its value.
struct FeatureSetting {
  uint32_t tag = 0;
  uint32_t value = 0;
};

struct ShapedGlyph {
  uint32_t glyph = 0;
  // Index of the first UTF-16 unit of the text the glyph comes from.
  uint32_t string_index = 0;
  double advance = 0;
  // Where the glyph is drawn: the pen position before it plus its own offset.
  double x = 0, y = 0;
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;
  // The text ran right to left, or the string indices do not rise with the glyphs.
  bool unordered = false;
};

// A buffer reused for every line, with the features it applies, in list order (a later setting
// of a tag wins).
class ShapingBuffer {
 public:
  explicit ShapingBuffer(std::span<const FeatureSetting> features);
  ~ShapingBuffer();
  ShapingBuffer(const ShapingBuffer&) = delete;
  ShapingBuffer& operator=(const ShapingBuffer&) = delete;

  // Shapes the text in the direction, script and language guessed from it. False when the
  // buffer could not take the text (allocation failure); `out` is then empty.
  [[nodiscard]] bool shape(const Font& font, std::span<const uint16_t> text, ShapedLine& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::text
