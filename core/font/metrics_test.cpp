/*
 * Checks both stages of font measuring: Metrics::calc on hand-built FaceMetrics, and getMetrics on
 * installed fonts and on small font files assembled table by table. Most calc tests start from
 * plain() and change a few fields, so that a single rounding or fall-back shows. The file tests
 * give each table its own numbers, so a result tells which table it came from. Tests of warnings
 * start a LogCapture before measuring and compare whole log lines.
 */
#include "core/font/metrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/font/face.h"
#include "core/font/testing/sfnt_file.h"
#include "core/support/testing/log_capture.h"
#include "platform/text/font.h"
#include "platform/testing/needs.h"

namespace corvath::font {
namespace {

using corvath::font::testing::Be;
using corvath::font::testing::SfntFile;
using corvath::font::testing::tag4;
namespace text = platform::text;

// The whole line must match, severity and scope prefix included, so rewording a warning fails the
// tests that look for it.
bool logged(const corvath::testing::LogCapture& logs, const std::string& line) {
  for (const auto& l : logs.stderrLines())
    if (l == line) return true;
  return false;
}

// The line is 12 + 3 = 15 px, so nothing is lost to rounding: the baseline lies 3 from the bottom
// and 12 from the top. Expected numbers in the calc tests are worked out from these values, so
// changing one means recalculating them.
FaceMetrics plain() {
  FaceMetrics m;
  m.px_per_em = 13;
  m.cell_width = 7.83;
  m.ascent = 12;
  m.descent = -3;
  m.line_gap = 0;
  m.underline_position = -1.5;
  m.underline_thickness = 0.9;
  m.strikethrough_position = 4;
  m.strikethrough_thickness = 0.9;
  m.cap_height = 9;
  m.ex_height = 7;
  return m;
}

MetricModifier absolute(int32_t d) {
  MetricModifier m;
  m.kind = MetricModifier::Kind::absolute;
  m.absolute = d;
  return m;
}
MetricModifier factor(double f) {
  MetricModifier m;
  m.kind = MetricModifier::Kind::percent;
  m.percent = f;
  return m;
}

TEST(MetricsCalc, PlainFace) {
  Metrics r = Metrics::calc(plain(), {});
  EXPECT_EQ(r.cell_width, 8u);
  EXPECT_EQ(r.cell_height, 15u);
  EXPECT_EQ(r.cell_baseline, 3u);
  // Top to baseline is 12; the underline's top is 1.5 below the baseline.
  EXPECT_EQ(r.underline_position, 14u);  // round(13.5)
  EXPECT_EQ(r.underline_thickness, 1u);
  EXPECT_EQ(r.strikethrough_position, 8u);
  EXPECT_EQ(r.overline_position, 0);
  EXPECT_EQ(r.overline_thickness, 1u);
  EXPECT_EQ(r.box_thickness, 1u);
  EXPECT_EQ(r.cursor_height, 15u);
  EXPECT_DOUBLE_EQ(r.face_width, 7.83);
  EXPECT_DOUBLE_EQ(r.face_height, 15);
  EXPECT_DOUBLE_EQ(r.face_y, 0);
  EXPECT_DOUBLE_EQ(r.icon_height_single, (15 + 18) / 3.0);
}

TEST(MetricsCalc, RoundedLineHeightCentresTheBaseline) {
  FaceMetrics m = plain();
  m.ascent = 13.4;
  m.descent = -4;  // line height 17.4
  Metrics r = Metrics::calc(m, {});
  EXPECT_EQ(r.cell_height, 17u);
  // The face baseline is 4; the 0.4 lost in rounding is shared, so 4.2, rounded 4.
  EXPECT_EQ(r.cell_baseline, 4u);
  EXPECT_NEAR(r.face_y, 0.0, 1e-12);
  m.descent = -4.4;  // line height 17.8 rounds up: baseline 4.4 - 0.1
  r = Metrics::calc(m, {});
  EXPECT_EQ(r.cell_height, 18u);
  EXPECT_EQ(r.cell_baseline, 4u);
  // The baseline is rounded from 4.3 to 4 while the face's own is 4.4, so the face's bottom lies
  // 0.4 below the cell's.
  EXPECT_NEAR(r.face_y, -0.4, 1e-12);
}

TEST(MetricsCalc, MissingDecorationsComeFromExHeight) {
  FaceMetrics m = plain();
  m.underline_position.reset();
  m.underline_thickness.reset();
  m.strikethrough_position.reset();
  m.strikethrough_thickness.reset();
  m.ex_height = 10;  // 0.15 x 10 = 1.5
  Metrics r = Metrics::calc(m, {});
  // With no thickness of its own, the strikethrough takes the underline's 1.5, and ceil makes both
  // 2.
  EXPECT_EQ(r.underline_thickness, 2u);
  EXPECT_EQ(r.strikethrough_thickness, 2u);
  EXPECT_EQ(r.underline_position, 14u);  // 12 + 1.5 = 13.5 rounds away from zero
  EXPECT_EQ(r.strikethrough_position, 6u);  // 12 - (10 + 1.5) / 2 = 6.25

  // No ex height either: three quarters of the cap height.
  m.ex_height.reset();
  // A present 0 is as unusable as an absent value, so the cap height comes from the ascent.
  m.cap_height = 0;
  r = Metrics::calc(m, {});
  // cap = 12 * 0.75 = 9, ex = 6.75, thickness 1.0125
  EXPECT_EQ(r.underline_thickness, 2u);
}

TEST(MetricsCalc, UnderlineAtZeroSitsOnTheBaselineRow) {
  FaceMetrics m = plain();
  // Zero is a valid position. Were it taken as missing, the default of -0.9 would give row 13
  // instead of 12.
  m.underline_position = 0;
  Metrics r = Metrics::calc(m, {});
  EXPECT_EQ(r.underline_position, r.cell_height - r.cell_baseline);
}

// A face without advances or a line gave cells of no size, which grid sizes are divided by.
TEST(MetricsCalc, EmptyFaceStillGivesACell) {
  FaceMetrics m;
  m.px_per_em = 12;
  // The measured sizes are all 0, so the 1s come from the lower limits in calc; cursor_height
  // copies the cell height after its limit is applied.
  Metrics r = Metrics::calc(m, {});
  EXPECT_EQ(r.cell_width, 1u);
  EXPECT_EQ(r.cell_height, 1u);
  EXPECT_EQ(r.cursor_height, 1u);
}

TEST(MetricsCalc, Modifiers) {
  struct Case {
    MetricKey key;
    MetricModifier mod;
    uint32_t Metrics::*field;
    uint32_t want;
  } cases[] = {
      {MetricKey::cell_width, absolute(-100), &Metrics::cell_width, 1},
      {MetricKey::cell_width, factor(1.5), &Metrics::cell_width, 12},
      {MetricKey::cell_width, factor(0), &Metrics::cell_width, 1},
      {MetricKey::underline_thickness, absolute(2), &Metrics::underline_thickness, 3},
      {MetricKey::underline_position, absolute(-100), &Metrics::underline_position, 0},
      {MetricKey::cursor_thickness, factor(2.5), &Metrics::cursor_thickness, 3},
      {MetricKey::box_thickness, factor(-1), &Metrics::box_thickness, 0},
  };
  // Each case starts from a fresh set, so one modifier acts at a time. From 8 wide, -100 and a
  // factor of 0 both stop at 1, the cell's lower limit, while a box thickness may reach 0. A
  // cursor thickness of 1 times 2.5 rounds to 3.
  for (const auto& c : cases) {
    MetricModifierSet set;
    set[size_t(c.key)] = c.mod;
    EXPECT_EQ(Metrics::calc(plain(), set).*c.field, c.want) << int(c.key);
  }
  // Other fields do not follow a modified one.
  MetricModifierSet set;
  set[size_t(MetricKey::face_width)] = absolute(3);
  set[size_t(MetricKey::icon_height)] = factor(2);
  // The position starts at 0, so the sum is exactly INT32_MIN and must survive the clamp
  // unchanged.
  set[size_t(MetricKey::overline_position)] = absolute(INT32_MIN);
  Metrics r = Metrics::calc(plain(), set);
  EXPECT_EQ(r.cell_width, 8u);
  EXPECT_DOUBLE_EQ(r.face_width, 10.83);
  EXPECT_DOUBLE_EQ(r.icon_height, 30);
  EXPECT_DOUBLE_EQ(r.icon_height_single, 2 * (15 + 18) / 3.0);
  EXPECT_EQ(r.overline_position, INT32_MIN);
  set[size_t(MetricKey::overline_position)] = absolute(-1);
  r = Metrics::calc(plain(), set);
  EXPECT_EQ(r.overline_position, -1);
}

TEST(MetricsCalc, CellHeightModifierRecentres) {
  FaceMetrics m = plain();
  m.ascent = 13;
  m.descent = -4;  // 17 rows, face_y 0
  MetricModifierSet set;
  // 17 x 1.2 is 20.4, rounded to 20: three rows to share, 1.5 a side.
  set[size_t(MetricKey::cell_height)] = factor(1.2);
  Metrics base = Metrics::calc(m, {});
  Metrics r = Metrics::calc(m, set);
  EXPECT_EQ(r.cell_height, 20u);
  // face_y 0 is not above g 0: the bottom takes the larger share.
  EXPECT_EQ(r.cell_baseline, base.cell_baseline + 2);
  EXPECT_DOUBLE_EQ(r.face_y, 2);
  EXPECT_EQ(r.underline_position, base.underline_position + 1);
  EXPECT_EQ(r.strikethrough_position, base.strikethrough_position + 1);
  EXPECT_EQ(r.overline_position, 1);
  // The cursor height was copied before the modifiers ran and keeps the old 17 rows.
  EXPECT_EQ(r.cursor_height, 17u);

  // A face sitting high in its cell gives the larger share to the top.
  m.descent = -4.4;  // 17.4 rows: 17, face_y 0.2
  set[size_t(MetricKey::cell_height)] = absolute(3);
  base = Metrics::calc(m, {});
  r = Metrics::calc(m, set);
  EXPECT_EQ(r.cell_height, 20u);
  EXPECT_EQ(r.cell_baseline, base.cell_baseline + 1);
  EXPECT_EQ(r.underline_position, base.underline_position + 2);

  set[size_t(MetricKey::cell_height)] = absolute(-100);
  EXPECT_EQ(Metrics::calc(m, set).cell_height, 1u);
}

// gtest's ASSERT macros need a void function, so a helper that returns a Face has to use EXPECT.
Face openFace(const text::FontDescriptor& d, double px) {
  auto font = text::Font::createWithDescriptor(d, px);
  EXPECT_TRUE(font);
  Face face;
  EXPECT_EQ(Face::initFromFont(font, DesiredSize{float(px), 72, 72}, face), Error::None);
  return face;
}

TEST(GetMetrics, InstalledMonospaceFaceAtSeveralSizes) {
  text::MatchAttributes q;
  q.family = "DejaVu Sans Mono";
  q.style = "Book";
  auto ds = text::matchingFontDescriptors(q);
  ASSERT_EQ(ds.size(), 1u);
  struct Case {
    double px;
    uint32_t width, height, baseline;
  } cases[] = {{13, 8, 15, 3}, {16, 10, 19, 4}, {26, 16, 30, 6}};
  // Traced at 16 px: the advance of 9.63 gives 10, the line of 18.625 gives 19, and the baseline
  // of 3.77 less 0.19 is 3.59, rounded to 4.
  for (const auto& c : cases) {
    Face face = openFace(ds[0], c.px);
    FaceMetrics fm = getMetrics(face);
    EXPECT_DOUBLE_EQ(fm.px_per_em, c.px);
    // DejaVu Sans Mono: 2048 units per em, advance 1233, hhea 1901 / -483 / 0.
    EXPECT_DOUBLE_EQ(fm.cell_width, 1233 * c.px / 2048);
    EXPECT_DOUBLE_EQ(fm.ascent, 1901 * c.px / 2048);
    EXPECT_DOUBLE_EQ(fm.descent, -483 * c.px / 2048);
    EXPECT_TRUE(fm.underline_thickness && fm.strikethrough_thickness);
    EXPECT_FALSE(fm.ic_width);  // no ideographs
    Metrics r = Metrics::calc(fm, {});
    EXPECT_EQ(r.cell_width, c.width) << c.px;
    EXPECT_EQ(r.cell_height, c.height) << c.px;
    EXPECT_EQ(r.cell_baseline, c.baseline) << c.px;
  }
}

TEST(GetMetrics, CjkFaceHasAnIdeographWidth) {
  text::MatchAttributes q;
  q.codepoint = 0x6C34;
  auto ds = text::matchingFontDescriptors(q);
  KAVRO_NEEDS(!ds.empty(), "a CJK font (fonts-noto-cjk)");
  Face face = openFace(ds[0], 20);
  FaceMetrics fm = getMetrics(face);
  ASSERT_TRUE(fm.ic_width);
  // A full-width ideograph usually fills the em, so at 20 px its advance should be close to 20.
  EXPECT_NEAR(*fm.ic_width, 20, 0.5);
}

// In hhea, offsets 4, 6 and 8 hold the ascender, descender and line gap. The casts keep the bit
// pattern, so -200 is stored in two's complement.
std::vector<uint8_t> hhea(int16_t asc, int16_t desc, int16_t gap) {
  return Be(36).at16(4, uint16_t(asc)).at16(6, uint16_t(desc)).at16(8, uint16_t(gap)).b;
}
// Offset 62 is fsSelection, 68 and 70 the typographic ascender and descender, 74 and 76 the
// Windows pair. The typographic gap at 72 is not set here.
std::vector<uint8_t> os2(uint16_t version, size_t size, uint16_t fs_selection, int16_t typo_asc,
                         int16_t typo_desc, uint16_t win_asc, uint16_t win_desc) {
  return Be(size)
      .at16(0, version)
      .at16(62, fs_selection)
      .at16(68, uint16_t(typo_asc))
      .at16(70, uint16_t(typo_desc))
      .at16(74, win_asc)
      .at16(76, win_desc)
      .b;
}
std::vector<uint8_t> head(uint16_t upem) { return Be(54).at16(18, upem).b; }

FaceMetrics measureFile(const SfntFile& f, double px) {
  Face face = openFace(text::FontDescriptor::createWithFile(f.path()), px);
  return getMetrics(face);
}

TEST(GetMetrics, BhedGivesTheEmWhenThereIsNoHead) {
  SfntFile f({{tag4("bhed"), head(512)}, {tag4("hhea"), hhea(400, -112, 0)}});
  FaceMetrics m = measureFile(f, 16);
  EXPECT_DOUBLE_EQ(m.ascent, 400 * 16 / 512.0);
  EXPECT_DOUBLE_EQ(m.descent, -112 * 16 / 512.0);
}

TEST(GetMetrics, UnknownOs2VersionFallsBackToHhea) {
  corvath::testing::LogCapture logs;
  // The typographic bit is set and 700 differs from hhea's 800, so an ascent of 8 shows that the
  // rejected OS/2 table had no say.
  SfntFile f({{tag4("head"), head(1000)},
              {tag4("hhea"), hhea(800, -200, 100)},
              {tag4("OS/2"), os2(6, 100, 0x80, 700, -300, 900, 300)}});
  FaceMetrics m = measureFile(f, 10);
  EXPECT_DOUBLE_EQ(m.ascent, 8);
  EXPECT_DOUBLE_EQ(m.descent, -2);
  EXPECT_DOUBLE_EQ(m.line_gap, 1);
  EXPECT_FALSE(m.strikethrough_position);
  ASSERT_TRUE(m.cap_height);
  EXPECT_EQ(*m.cap_height, 0);  // the platform's: no 'H' glyph
  EXPECT_TRUE(logged(logs, "warning(font_face): error parsing OS/2 table: error.OS2VersionNotSupported"));
}

// At 10 px and 1000 units per em, hhea, typographic and Windows ascents come out as 8, 7 and 9, so
// the result names the source. The hhea gap of 50 likewise shows as 0.5 in just the second row.
TEST(GetMetrics, AscentRules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> hhea, os2;
    double ascent, descent, gap;
  } cases[] = {
      {"typographic bit", hhea(800, -200, 0), os2(4, 96, 0x80, 700, -300, 900, 400), 7, -3, 0},
      {"hhea before typo", hhea(800, -200, 50), os2(4, 96, 0, 700, -300, 900, 400), 8, -2, 0.5},
      {"typo when hhea is 0", hhea(0, 0, 50), os2(4, 96, 0, 700, -300, 900, 400), 7, -3, 0},
      {"windows when both are 0", hhea(0, 0, 50), os2(4, 96, 0, 0, 0, 900, 400), 9, -4, 0},
  };
  for (const auto& c : cases) {
    SfntFile f({{tag4("head"), head(1000)}, {tag4("hhea"), c.hhea}, {tag4("OS/2"), c.os2}});
    FaceMetrics m = measureFile(f, 10);
    EXPECT_DOUBLE_EQ(m.ascent, c.ascent) << c.what;
    EXPECT_DOUBLE_EQ(m.descent, c.descent) << c.what;
    EXPECT_DOUBLE_EQ(m.line_gap, c.gap) << c.what;
  }
}

TEST(GetMetrics, NoHheaTakesThePlatformLineEvenWithTheTypographicBit) {
  // Typographic values of 0 under the bit: the typographic rule would give a zero ascent.
  SfntFile f({{tag4("head"), head(1000)}, {tag4("OS/2"), os2(4, 96, 0x80, 0, 0, 900, 400)}});
  Face face = openFace(text::FontDescriptor::createWithFile(f.path()), 10);
  FaceMetrics m = getMetrics(face);
  EXPECT_DOUBLE_EQ(m.ascent, 9);  // the Windows heights, where the platform's line ends
  EXPECT_DOUBLE_EQ(m.ascent, face.font->ascent());
  EXPECT_DOUBLE_EQ(m.descent, -face.font->descent());
}

TEST(GetMetrics, UnreadableHeadIsAWarning) {
  corvath::testing::LogCapture logs;
  // An em of 0 is rejected, so the platform's em is used and the ascent stays finite. The post
  // table of 20 bytes ends before its 32-byte header would.
  SfntFile f({{tag4("head"), head(0)}, {tag4("hhea"), hhea(800, -200, 0)}, {tag4("post"), Be(20).b}});
  FaceMetrics m = measureFile(f, 10);
  EXPECT_TRUE(std::isfinite(m.ascent));
  EXPECT_TRUE(logged(logs, "warning(font_face): error parsing head table: error.InvalidUnitsPerEm"));
  EXPECT_TRUE(logged(logs, "warning(font_face): error parsing post table: error.EndOfStream"));
}

TEST(GetMetrics, PostUnderlineAtZeroIsPresent) {
  // Only the thickness, at offset 10, is set: 50 units become 0.5 px. One non-zero value of the
  // pair is enough for the position to count as present.
  SfntFile f({{tag4("head"), head(1000)},
              {tag4("hhea"), hhea(800, -200, 0)},
              {tag4("post"), Be(32).at16(10, 50).b}});
  FaceMetrics m = measureFile(f, 10);
  ASSERT_TRUE(m.underline_position);
  EXPECT_EQ(*m.underline_position, 0);
  EXPECT_DOUBLE_EQ(*m.underline_thickness, 0.5);
}

}  // namespace
}  // namespace corvath::font
