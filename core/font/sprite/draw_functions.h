#pragma once
// The draw functions of the glyph families, reached only through `SpriteFace::drawFnFor`.
// Each has the `DrawFn` signature: a family function serves a range and switches on the codepoint.

#include "core/font/sprite/sprite_face.h"

namespace corvath::font::sprite {

#define CORVATH_SPRITE_DRAW_FN(name) \
  Error name(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m)

// Box drawing, blocks, braille, shapes, branches.
CORVATH_SPRITE_DRAW_FN(drawBox);
CORVATH_SPRITE_DRAW_FN(drawBlock);
CORVATH_SPRITE_DRAW_FN(drawBraille);
CORVATH_SPRITE_DRAW_FN(drawFilledCornerTriangle);
CORVATH_SPRITE_DRAW_FN(drawOutlinedCornerTriangle);
CORVATH_SPRITE_DRAW_FN(drawBranch);

// Powerline, one function per glyph; shared where glyphs look the same.
CORVATH_SPRITE_DRAW_FN(drawPowerlineRightTriangle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineRightChevron);
CORVATH_SPRITE_DRAW_FN(drawPowerlineLeftTriangle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineLeftChevron);
CORVATH_SPRITE_DRAW_FN(drawPowerlineRightHalfCircle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineRightHalfCircleOutline);
CORVATH_SPRITE_DRAW_FN(drawPowerlineLeftHalfCircle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineLeftHalfCircleOutline);
CORVATH_SPRITE_DRAW_FN(drawPowerlineLowerLeftTriangle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineBackslash);
CORVATH_SPRITE_DRAW_FN(drawPowerlineLowerRightTriangle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineForwardSlash);
CORVATH_SPRITE_DRAW_FN(drawPowerlineUpperLeftTriangle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineUpperRightTriangle);
CORVATH_SPRITE_DRAW_FN(drawPowerlineSplitBarRight);
CORVATH_SPRITE_DRAW_FN(drawPowerlineSplitBarLeft);

// Decorations and cursors.
CORVATH_SPRITE_DRAW_FN(drawUnderline);
CORVATH_SPRITE_DRAW_FN(drawUnderlineDouble);
CORVATH_SPRITE_DRAW_FN(drawUnderlineDotted);
CORVATH_SPRITE_DRAW_FN(drawUnderlineDashed);
CORVATH_SPRITE_DRAW_FN(drawUnderlineCurly);
CORVATH_SPRITE_DRAW_FN(drawStrikethrough);
CORVATH_SPRITE_DRAW_FN(drawOverline);
CORVATH_SPRITE_DRAW_FN(drawCursorBlock);
CORVATH_SPRITE_DRAW_FN(drawCursorBlockHollow);
CORVATH_SPRITE_DRAW_FN(drawCursorBar);
CORVATH_SPRITE_DRAW_FN(drawCursorUnderline);

// Legacy computing: lines and diagonals.
CORVATH_SPRITE_DRAW_FN(drawEdgeBars);
CORVATH_SPRITE_DRAW_FN(drawVerticalWithHalfBar);
CORVATH_SPRITE_DRAW_FN(drawDiagonalFillDown);
CORVATH_SPRITE_DRAW_FN(drawDiagonalFillUp);
CORVATH_SPRITE_DRAW_FN(drawMidpointDiagonals);
CORVATH_SPRITE_DRAW_FN(drawHorizontalWithVerticalStroke);
CORVATH_SPRITE_DRAW_FN(drawNegativeDiagonalCross);
CORVATH_SPRITE_DRAW_FN(drawNegativeRightToLowerCentre);
CORVATH_SPRITE_DRAW_FN(drawNegativeDiamond);
CORVATH_SPRITE_DRAW_FN(drawCornerDiagonals);

// Legacy computing: mosaics.
CORVATH_SPRITE_DRAW_FN(drawSeparatedQuadrant);
CORVATH_SPRITE_DRAW_FN(drawOctant);
CORVATH_SPRITE_DRAW_FN(drawSeparatedSextant);
CORVATH_SPRITE_DRAW_FN(drawSixteenth);
CORVATH_SPRITE_DRAW_FN(drawSextant);

// Legacy computing: circles and arcs.
CORVATH_SPRITE_DRAW_FN(drawCirclePiece);
CORVATH_SPRITE_DRAW_FN(drawHalfCirclePairHorizontal);
CORVATH_SPRITE_DRAW_FN(drawHalfCirclePairVertical);
CORVATH_SPRITE_DRAW_FN(drawLeftHalfEllipse);
CORVATH_SPRITE_DRAW_FN(drawRightHalfEllipse);
CORVATH_SPRITE_DRAW_FN(drawJustifiedCircle);

// Legacy computing: slanted shapes.
CORVATH_SPRITE_DRAW_FN(drawSmoothMosaic);
CORVATH_SPRITE_DRAW_FN(drawCentreTriangle);
CORVATH_SPRITE_DRAW_FN(drawTriangularHalf);

// Legacy computing: eighths, thirds, shades and fills.
CORVATH_SPRITE_DRAW_FN(drawVerticalEighth);
CORVATH_SPRITE_DRAW_FN(drawHorizontalEighth);
CORVATH_SPRITE_DRAW_FN(drawEighthsAndShades);
CORVATH_SPRITE_DRAW_FN(drawLeftTwoThirds);
CORVATH_SPRITE_DRAW_FN(drawLeftOneThird);

}  // namespace corvath::font::sprite
