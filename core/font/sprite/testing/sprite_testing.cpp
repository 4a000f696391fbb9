/*
 * Gives the sprite tests their metrics, canvases and comparisons. draw() uses the same
 * drawSpriteCanvas step as renderSprite but does not trim, so stray pixels in the padding show up
 * too. For curved shapes, blank() makes a matching empty canvas, fillReference or strokeReference
 * paints the expected shape on it, and sameCoverage compares the two byte by byte. Callers give
 * boxes and paths in cell coordinates, and the padding is accounted for here.
 */
#include "core/font/sprite/testing/sprite_testing.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/sprite_glyph.h"
#include "core/raster/testing/image.h"

namespace corvath::font::sprite::testing {

Metrics cell(uint32_t w, uint32_t h, uint32_t t) {
  Metrics m;
  m.cell_width = w;
  m.cell_height = h;
  // Two rows above the cell's bottom edge, for example 18 in a cell of 20. The test on h keeps the
  // unsigned subtraction from wrapping in cells lower than 2.
  m.underline_position = h >= 2 ? h - 2 : 0;
  m.underline_thickness = t;
  m.strikethrough_position = h / 2;
  m.strikethrough_thickness = t;
  m.overline_position = 0;
  m.overline_thickness = t;
  m.box_thickness = t;
  m.cursor_thickness = t;
  // Equal to the cell height, so a cursor is not shifted against the cell unless a test changes
  // this.
  m.cursor_height = h;
  return m;
}

Canvas draw(uint32_t cp, const Metrics& m, uint32_t cells) {
  Canvas c;
  const DrawFn fn = SpriteFace::drawFnFor(cp);
  // The ASSERT macros cannot be used in a function that returns a value, so the failure is
  // recorded and an empty canvas is returned instead of calling a null pointer.
  EXPECT_NE(fn, nullptr) << std::hex << cp;
  if (fn == nullptr) return c;
  const Error e = drawSpriteCanvas(fn, cp, m, cells, c);
  EXPECT_EQ(e, Error::None) << std::hex << cp << " " << raster::errorName(e);
  return c;
}

::testing::AssertionResult coveredExactly(const Canvas& c, const std::vector<Box>& boxes) {
  // Signed 64-bit sizes let the subtraction of the unsigned padding below go negative, as it must
  // for pixels left of or above the cell.
  const int64_t w = c.surface.width(), h = c.surface.height();
  std::ostringstream diff;
  int mismatches = 0;
  for (int64_t sy = 0; sy < h; ++sy) {
    for (int64_t sx = 0; sx < w; ++sx) {
      const int64_t x = sx - c.padding_x, y = sy - c.padding_y;
      uint8_t want = 0;
      for (const Box& b : boxes) {
        // There is no break, so the last box that holds the pixel decides. That lets a box with
        // alpha 0 cut a hole in one listed before it.
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) want = b.alpha;
      }
      const uint8_t got = c.surface.bytes()[sy * w + sx];
      // Every mismatch is counted, but only the first eight are listed, which keeps the message
      // readable when a whole shape is off.
      if (got != want && ++mismatches <= 8) {
        diff << "  (" << x << ", " << y << "): want " << int(want) << ", got " << int(got) << "\n";
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " pixels differ (cell coordinates):\n"
                                       << diff.str() << picture(c);
}

Canvas blank(uint32_t cp, const Metrics& m, uint32_t cells) {
  Canvas c;
  // A lambda without captures converts to DrawFn, so the canvas gets its size and padding by the
  // same path as in draw(). The codepoint still matters, as some cursors use their own height.
  const auto noop = [](uint32_t, Canvas&, uint32_t, uint32_t, const Metrics&) { return Error::None; };
  EXPECT_EQ(drawSpriteCanvas(noop, cp, m, cells, c), Error::None);
  return c;
}

namespace {

std::vector<raster::PathNode> shifted(const Canvas& c, std::initializer_list<raster::PathNode> in) {
  std::vector<raster::PathNode> out(in);
  for (auto& n : out) {
    for (auto& p : n.p) {
      if (n.kind == raster::PathNode::Kind::close_path) continue;
      // In a 10 × 20 cell the padding is 2 and 5, so the point (0, 16) moves to (2, 21) on the
      // canvas.
      p.x += c.padding_x;
      p.y += c.padding_y;
    }
  }
  return out;
}

}  // namespace

void fillReference(Canvas& c, std::initializer_list<raster::PathNode> nodes, uint8_t alpha) {
  raster::FillOptions o;
  o.tolerance = 0.1;
  o.anti_aliasing = raster::AntiAliasMode::default_;
  o.fill_rule = raster::FillRule::non_zero;
  // src_over blends with what is already there, so several calls can build up one reference.
  o.op = raster::Operator::src_over;
  const auto path = shifted(c, nodes);
  EXPECT_EQ(raster::Painter::fill(c.surface, raster::Pattern::solid(raster::Pixel::alpha8(alpha)),
                                  path, o),
            Error::None);
}

void strokeReference(Canvas& c, std::initializer_list<raster::PathNode> nodes, double width,
                     raster::LineCap cap) {
  raster::StrokeOptions o;
  o.line_width = width;
  o.miter_limit = 10;
  o.tolerance = 0.1;
  o.anti_aliasing = raster::AntiAliasMode::default_;
  o.line_cap = cap;
  o.line_join = raster::LineJoin::miter;
  o.op = raster::Operator::src_over;
  const auto path = shifted(c, nodes);
  EXPECT_EQ(raster::Painter::stroke(c.surface, raster::Pattern::solid(raster::Pixel::alpha8(255)),
                                    path, o),
            Error::None);
}

::testing::AssertionResult sameCoverage(const Canvas& actual, const Canvas& expected) {
  const auto& a = actual.surface;
  const auto& e = expected.surface;
  // The loop below reads both surfaces with one index, so their sizes have to agree first.
  if (a.width() != e.width() || a.height() != e.height()) {
    return ::testing::AssertionFailure() << "canvas " << a.width() << "x" << a.height()
                                         << ", expected " << e.width() << "x" << e.height();
  }
  size_t differ = 0, first = 0;
  // Running backwards leaves first at the lowest differing index, which is the topmost row and its
  // leftmost pixel.
  for (size_t i = a.byteSize(); i-- > 0;) {
    if (a.bytes()[i] != e.bytes()[i]) ++differ, first = i;
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  // Both images go where the rasteriser's picture checks put theirs, for a person to look at.
  const char* dir = std::getenv("KAVRO_TEST_ARTIFACTS");
  // An empty variable counts as unset. The result of mkdir is not checked, since the directory may
  // already exist; if it cannot be made, writing the images fails and the message leaves out their
  // names.
  const std::string base = dir != nullptr && *dir != '\0' ? dir : "test-artifacts";
  ::mkdir(base.c_str(), 0755);
  // GoogleTest returns null here when no test is running, so this function must be called from
  // within one.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Kept across calls, so several failures in one test get different file names.
  static int counter = 0;
  const std::string stem = base + "/" + info->test_suite_name() + "." + info->name() + "." +
                           std::to_string(++counter);
  const bool wrote = raster::testing::writePng(a, stem + ".actual.png") &&
                     raster::testing::writePng(e, stem + ".expected.png");
  // Turns the byte index back into cell coordinates: on a canvas 14 wide with padding 2 and 5,
  // index 296 is column 2 of row 21, which is cell (0, 16).
  const int64_t x = int64_t(first % size_t(a.width())) - actual.padding_x;
  const int64_t y = int64_t(first / size_t(a.width())) - actual.padding_y;
  return ::testing::AssertionFailure()
         << differ << " bytes differ, first at cell (" << x << ", " << y << "): "
         << int(a.bytes()[first]) << " instead of " << int(e.bytes()[first]) << "\n"
         << (wrote ? "images: " + stem + ".{actual,expected}.png\n" : std::string())
         << "actual:\n" << picture(actual) << "expected:\n" << picture(expected);
}

std::string picture(const Canvas& c) { return raster::testing::picture(c.surface); }

// Counts the padding as well, and a faintly covered pixel as much as a full one.
size_t coveredCount(const Canvas& c) {
  size_t n = 0;
  for (size_t i = 0; i < c.surface.byteSize(); ++i) n += c.surface.bytes()[i] != 0;
  return n;
}

}  // namespace corvath::font::sprite::testing
