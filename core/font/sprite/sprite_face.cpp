/*
 * Maps a codepoint to the function that draws it, or to nullptr when the glyph is not built in.
 * drawFnFor takes the private sprites first, then tests the blocks below the legacy symbols by
 * masks and bounds, and last scans a sorted list of ranges. The tables are constants and the
 * lookup writes nothing. The draw function is handed the codepoint again when it is called, so one
 * function can serve a whole range.
 */
#include "core/font/sprite/sprite_face.h"

#include <array>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

// Indexed by codepoint - kFirstSprite, so the order must follow the values of enum Sprite. The
// entries share one type, so two swapped ones would still compile and draw the wrong shape.
constexpr std::array<DrawFn, 11> kSpecial = {
    drawUnderline,     drawUnderlineDouble, drawUnderlineDotted, drawUnderlineDashed,
    drawUnderlineCurly, drawStrikethrough,  drawOverline,        drawCursorBlock,
    drawCursorBlockHollow, drawCursorBar,   drawCursorUnderline,
};

// Indexed by codepoint - U+E0B0; only the entries whose bit is set in kPowerlineMask are used.
constexpr uint64_t kPowerlineMask = 0x140000FFFFull;
// Entries not set here stay null. The mask has bits 0 to 15, 34 and 36, the same indexes that are
// filled below; a new entry needs its bit as well, or the lookup never returns it.
constexpr std::array<DrawFn, 37> kPowerline = [] {
  std::array<DrawFn, 37> t{};
  t[0x0] = drawPowerlineRightTriangle;
  t[0x1] = drawPowerlineRightChevron;
  t[0x2] = drawPowerlineLeftTriangle;
  t[0x3] = drawPowerlineLeftChevron;
  t[0x4] = drawPowerlineRightHalfCircle;
  t[0x5] = drawPowerlineRightHalfCircleOutline;
  t[0x6] = drawPowerlineLeftHalfCircle;
  t[0x7] = drawPowerlineLeftHalfCircleOutline;
  t[0x8] = drawPowerlineLowerLeftTriangle;
  t[0x9] = drawPowerlineBackslash;
  t[0xA] = drawPowerlineLowerRightTriangle;
  t[0xB] = drawPowerlineForwardSlash;
  t[0xC] = drawPowerlineUpperLeftTriangle;
  t[0xD] = drawPowerlineForwardSlash;
  t[0xE] = drawPowerlineUpperRightTriangle;
  t[0xF] = drawPowerlineBackslash;
  t[0x22] = drawPowerlineSplitBarRight;
  t[0x24] = drawPowerlineSplitBarLeft;
  return t;
}();

// Both ends are included; a single codepoint has first equal to last.
struct Range {
  uint32_t first, last;
  DrawFn fn;
};

// Legacy computing, in ascending codepoint order.
constexpr Range kLegacy[] = {
    {0x1CC1B, 0x1CC1E, drawEdgeBars},
    {0x1CC21, 0x1CC2F, drawSeparatedQuadrant},
    {0x1CC30, 0x1CC3F, drawCirclePiece},
    {0x1CD00, 0x1CDE5, drawOctant},
    {0x1CE00, 0x1CE00, drawHalfCirclePairHorizontal},
    {0x1CE01, 0x1CE01, drawHalfCirclePairVertical},
    {0x1CE0B, 0x1CE0B, drawLeftHalfEllipse},
    {0x1CE0C, 0x1CE0C, drawRightHalfEllipse},
    {0x1CE16, 0x1CE19, drawVerticalWithHalfBar},
    {0x1CE51, 0x1CE8F, drawSeparatedSextant},
    {0x1CE90, 0x1CEAF, drawSixteenth},
    {0x1FB00, 0x1FB3B, drawSextant},
    {0x1FB3C, 0x1FB67, drawSmoothMosaic},
    {0x1FB68, 0x1FB6F, drawCentreTriangle},
    {0x1FB70, 0x1FB75, drawVerticalEighth},
    {0x1FB76, 0x1FB7B, drawHorizontalEighth},
    {0x1FB7C, 0x1FB97, drawEighthsAndShades},
    {0x1FB98, 0x1FB98, drawDiagonalFillDown},
    {0x1FB99, 0x1FB99, drawDiagonalFillUp},
    {0x1FB9A, 0x1FB9F, drawTriangularHalf},
    {0x1FBA0, 0x1FBAE, drawMidpointDiagonals},
    {0x1FBAF, 0x1FBAF, drawHorizontalWithVerticalStroke},
    {0x1FBBD, 0x1FBBD, drawNegativeDiagonalCross},
    {0x1FBBE, 0x1FBBE, drawNegativeRightToLowerCentre},
    {0x1FBBF, 0x1FBBF, drawNegativeDiamond},
    {0x1FBCE, 0x1FBCE, drawLeftTwoThirds},
    {0x1FBCF, 0x1FBCF, drawLeftOneThird},
    {0x1FBD0, 0x1FBDF, drawCornerDiagonals},
    {0x1FBE0, 0x1FBEF, drawJustifiedCircle},
};

}  // namespace

DrawFn SpriteFace::drawFnFor(uint32_t cp) noexcept {
  if (cp >= kFirstSprite) {
    // Only the eleven sprites exist; anything above them (program output can say anything)
    // is no sprite rather than a read past the table.
    return cp <= kLastSprite ? kSpecial[cp - kFirstSprite] : nullptr;
  }
  // Clearing the low bits tests a whole aligned block at once: 0x257F becomes 0x2500 and matches,
  // while 0x2580 keeps its bit 7 and goes on to the next test.
  if ((cp & ~0x7Fu) == 0x2500) return drawBox;
  if ((cp & ~0x1Fu) == 0x2580) return drawBlock;
  if (cp >= 0x25E2 && cp <= 0x25E5) return drawFilledCornerTriangle;
  if ((cp >= 0x25F8 && cp <= 0x25FA) || cp == 0x25FF) return drawOutlinedCornerTriangle;
  if ((cp & ~0xFFu) == 0x2800) return drawBraille;
  // Below U+E0B0 the subtraction wraps to a huge value, so i < 37 checks both ends. It has to come
  // before the shift, which is only defined for counts below 64. U+E0D2 gives i = 34, whose bit is
  // set; U+E0D3 gives 35, whose bit is not.
  if (const uint32_t i = cp - 0xE0B0; i < 37 && ((kPowerlineMask >> i) & 1) != 0) {
    return kPowerline[i];
  }
  if (cp >= 0xF5D0 && cp <= 0xF60D) return drawBranch;
  // The upper bound repeats the end of the last kLegacy entry, so a range added after that entry
  // must raise it too.
  if (cp < kLegacy[0].first || cp > 0x1FBEF) return nullptr;
  for (const Range& r : kLegacy) {
    // Relies on the ascending order: once a range starts past cp, no later one can hold it.
    // 0x1CC1F lies after the first range and before 0x1CC21, so it ends here.
    if (cp < r.first) return nullptr;
    if (cp <= r.last) return r.fn;
  }
  return nullptr;
}

}  // namespace corvath::font::sprite
