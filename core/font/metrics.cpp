/*
 * Measures a font face in pixels and turns the result into whole-pixel cell metrics. Data passes
 * through two stages: getMetrics scales the font tables, or the platform's own values, into a
 * FaceMetrics, and Metrics::calc rounds that into a Metrics and then applies the modifiers. What a
 * face lacks is left empty or zero by the first stage and filled in by calc, so both must agree on
 * what counts as missing. No state is kept between calls.
 */
#include "core/font/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/font/face.h"
#include "core/font/tables.h"
#include "core/support/log.h"

namespace corvath::font {

namespace text = platform::text;

namespace {

bool usable(const std::optional<double>& v) { return v && *v > 0; }

// Rounds halves away from zero and clamps into the unsigned 32-bit range.
uint32_t toU32(double v) {
  const double r = std::round(v);
  // Written as a negation so that NaN takes this branch too; casting NaN or an out-of-range double
  // to an integer is undefined.
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

int32_t toI32(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

uint32_t addU32(uint32_t v, double d) { return toU32(static_cast<double>(v) + d); }

// A negative factor counts as 0, so a factor can shrink a field to nothing but not wrap it.
// m.percent is a plain multiplier: 1.5 turns 8 into 12.
void applyU32(uint32_t& field, const MetricModifier& m) {
  if (m.kind == MetricModifier::Kind::absolute)
    field = addU32(field, m.absolute);
  else
    field = toU32(static_cast<double>(field) * std::max(m.percent, 0.0));
}

void applyF64(double& field, const MetricModifier& m) {
  if (m.kind == MetricModifier::Kind::absolute)
    field += m.absolute;
  else
    field *= std::max(m.percent, 0.0);
}

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

double FaceMetrics::effectiveCapHeight() const { return usable(cap_height) ? *cap_height : ascent * 0.75; }
double FaceMetrics::effectiveExHeight() const {
  return usable(ex_height) ? *ex_height : effectiveCapHeight() * 0.75;
}

Metrics Metrics::calc(const FaceMetrics& m, const MetricModifierSet& modifiers) {
  const double cap = m.effectiveCapHeight();
  const double ex = m.effectiveExHeight();
  double u = usable(m.underline_thickness) ? *m.underline_thickness : ex * 0.15;
  double s = usable(m.strikethrough_thickness) ? *m.strikethrough_thickness : u;
  // Positions are tested for presence only, because 0 and negative values are valid. The defaults
  // put the underline's top one thickness below the baseline and centre the strikethrough on half
  // the ex height.
  const double p_u = m.underline_position ? *m.underline_position : -u;
  const double p_s = m.strikethrough_position ? *m.strikethrough_position : (ex + s) * 0.5;
  const double H = m.lineHeight();
  const double C = std::round(H);
  // The baseline is first measured from the bottom of the unrounded line, with half the gap below
  // the descent, then moved by half the rounding difference. Ascent 13.4 and descent -4 give H
  // 17.4, C 17, b_f 4 and b 4.2, so B is 4 and T is 13.
  const double b_f = m.line_gap * 0.5 - m.descent;
  const double b = b_f - (C - H) * 0.5;
  const double B = std::round(b);
  const double T = C - B;

  Metrics r;
  // A face that measures nothing (no advances, no line) still gives a cell: grid sizes are
  // divided by these.
  r.cell_width = std::max<uint32_t>(toU32(m.cell_width), 1);
  r.cell_height = std::max<uint32_t>(toU32(C), 1);
  r.cell_baseline = toU32(B);
  // T is the baseline's distance from the top, so subtracting an upward position gives a downward
  // one: 12 - (-1.5) is 13.5, stored as 14.
  r.underline_position = toU32(T - p_u);
  r.strikethrough_position = toU32(T - p_s);
  r.underline_thickness = std::max<uint32_t>(toU32(std::ceil(u)), 1);
  r.strikethrough_thickness = std::max<uint32_t>(toU32(std::ceil(s)), 1);
  r.overline_position = 0;
  // Copied before the modifiers run, so an underline_thickness modifier leaves the overline and
  // box widths alone.
  r.overline_thickness = r.underline_thickness;
  r.box_thickness = r.underline_thickness;
  r.cursor_thickness = 1;
  r.cursor_height = r.cell_height;
  r.face_width = m.cell_width;
  r.face_height = H;
  r.face_y = B - b_f;
  r.icon_height = H;
  r.icon_height_single = (H + 2 * cap) / 3;

  // Key order matters: cell_height shifts the baseline and decoration positions first, and their
  // own modifiers then act on the shifted values.
  for (size_t k = 0; k < kMetricKeyCount; ++k) {
    if (!modifiers[k]) continue;
    const MetricModifier& mod = *modifiers[k];
    switch (static_cast<MetricKey>(k)) {
      case MetricKey::cell_width:
        applyU32(r.cell_width, mod);
        r.cell_width = std::max<uint32_t>(r.cell_width, 1);
        break;
      case MetricKey::cell_height: {
        const uint32_t old = r.cell_height;
        applyU32(r.cell_height, mod);
        r.cell_height = std::max<uint32_t>(r.cell_height, 1);
        if (r.cell_height == old) break;
        // The extra rows are shared between top and bottom so that the face stays centred; the
        // odd row goes to the side the face already leans away from.
        const double half = (static_cast<double>(r.cell_height) - old) / 2;
        // The bottom margin the face would have if centred in the old cell; negative when the
        // height was rounded down.
        const double g = (old - r.face_height) / 2;
        double bottom, top;
        if (r.face_y > g) {
          bottom = std::floor(half), top = std::ceil(half);
        } else {
          // Going from 17 to 20 rows makes half 1.5, so here the bottom gets 2 and the top 1. On
          // shrinking, half is negative and the shares are taken away.
          bottom = std::ceil(half), top = std::floor(half);
        }
        r.cell_baseline = addU32(r.cell_baseline, bottom);
        r.face_y += bottom;
        r.underline_position = addU32(r.underline_position, top);
        r.strikethrough_position = addU32(r.strikethrough_position, top);
        r.overline_position = toI32(static_cast<double>(r.overline_position) + top);
        break;
      }
      case MetricKey::cell_baseline: applyU32(r.cell_baseline, mod); break;
      case MetricKey::underline_position: applyU32(r.underline_position, mod); break;
      case MetricKey::underline_thickness: applyU32(r.underline_thickness, mod); break;
      case MetricKey::strikethrough_position: applyU32(r.strikethrough_position, mod); break;
      case MetricKey::strikethrough_thickness: applyU32(r.strikethrough_thickness, mod); break;
      case MetricKey::overline_position:
        if (mod.kind == MetricModifier::Kind::absolute)
          r.overline_position = toI32(static_cast<double>(r.overline_position) + mod.absolute);
        else
          r.overline_position = toI32(static_cast<double>(r.overline_position) * mod.percent);
        break;
      case MetricKey::overline_thickness: applyU32(r.overline_thickness, mod); break;
      case MetricKey::box_thickness: applyU32(r.box_thickness, mod); break;
      case MetricKey::cursor_thickness: applyU32(r.cursor_thickness, mod); break;
      case MetricKey::cursor_height: applyU32(r.cursor_height, mod); break;
      case MetricKey::icon_height:
        applyF64(r.icon_height, mod);
        applyF64(r.icon_height_single, mod);
        break;
      case MetricKey::icon_height_single: applyF64(r.icon_height_single, mod); break;
      case MetricKey::face_width: applyF64(r.face_width, mod); break;
      case MetricKey::face_height: applyF64(r.face_height, mod); break;
      case MetricKey::face_y: applyF64(r.face_y, mod); break;
    }
  }
  return r;
}

namespace {

template <typename Table, typename Reader>
std::optional<Table> readTable(const text::Font& f, std::initializer_list<uint32_t> tags, Reader read,
                               const char* what) {
  // The first tag whose table is present decides the result: if that table cannot be parsed, later
  // tags are not tried, so a broken head is not replaced by bhed.
  for (uint32_t tag : tags) {
    auto bytes = f.copyTable(tag);
    if (!bytes) continue;
    Table t;
    if (Error e = read(*bytes, t); e != Error::None) {
      log::warn("font_face", "error parsing ", what, " table: ", log::Err{errorName(e)});
      return std::nullopt;
    }
    return t;
  }
  return std::nullopt;
}

}  // namespace

FaceMetrics getMetrics(const Face& face) {
  const text::Font& f = *face.font;
  auto head = readTable<HeadTable>(f, {text::tag("head"), text::tag("bhed")}, readHeadTable, "head");
  auto post = readTable<PostTable>(f, {text::tag("post")}, readPostTable, "post");
  auto os2 = readTable<Os2Table>(f, {text::tag("OS/2")}, readOs2Table, "OS/2");
  auto hhea = readTable<HheaTable>(f, {text::tag("hhea")}, readHheaTable, "hhea");

  FaceMetrics m;
  const double upem = head ? head->units_per_em : f.unitsPerEm();
  m.px_per_em = f.size();
  // Pixels per design unit: 16 px over 512 units per em is 0.03125, so an ascender of 400 becomes
  // 12.5.
  const double ppu = m.px_per_em / upem;

  // Without hhea the platform's line is used, whatever OS/2 holds. Its descent is negated to fit
  // FaceMetrics.
  if (!hhea) {
    m.ascent = f.ascent();
    m.descent = -f.descent();
    m.line_gap = f.leading();
  } else if (!os2) {
    m.ascent = hhea->ascender * ppu, m.descent = hhea->descender * ppu, m.line_gap = hhea->line_gap * ppu;
  } else if (os2->fs_selection & (1u << 7)) {
    // Bit 7 of fsSelection is USE_TYPO_METRICS: the typographic values are taken even when they
    // are zero.
    m.ascent = os2->s_typo_ascender * ppu, m.descent = os2->s_typo_descender * ppu;
    m.line_gap = os2->s_typo_line_gap * ppu;
  } else if (hhea->ascender != 0 || hhea->descender != 0) {
    m.ascent = hhea->ascender * ppu, m.descent = hhea->descender * ppu, m.line_gap = hhea->line_gap * ppu;
  } else if (os2->s_typo_ascender != 0 || os2->s_typo_descender != 0) {
    m.ascent = os2->s_typo_ascender * ppu, m.descent = os2->s_typo_descender * ppu;
    m.line_gap = os2->s_typo_line_gap * ppu;
  } else {
    m.ascent = os2->us_win_ascent * ppu, m.descent = -(os2->us_win_descent * ppu), m.line_gap = 0;
  }

  // An all-zero pair counts as absent, so calc picks its defaults. A zero thickness beside a
  // non-zero position leaves just the thickness unset.
  if (post && (post->underline_position != 0 || post->underline_thickness != 0)) {
    m.underline_position = post->underline_position * ppu;
    if (post->underline_thickness != 0) m.underline_thickness = post->underline_thickness * ppu;
  }
  if (os2 && (os2->y_strikeout_position != 0 || os2->y_strikeout_size != 0)) {
    m.strikethrough_position = os2->y_strikeout_position * ppu;
    if (os2->y_strikeout_size != 0) m.strikethrough_thickness = os2->y_strikeout_size * ppu;
  }
  // The test is for presence: a height of 0 in OS/2 is stored as 0, and calc then falls back
  // without the platform's value being asked for.
  m.cap_height = (os2 && os2->s_cap_height) ? *os2->s_cap_height * ppu : f.capHeight();
  m.ex_height = (os2 && os2->sx_height) ? *os2->sx_height * ppu : f.xHeight();

  uint16_t units[95], glyphs[95];
  for (uint16_t i = 0; i < 95; ++i) units[i] = static_cast<uint16_t>(0x20 + i);
  f.glyphsForCharacters(units, glyphs);
  double advances[95];
  f.advancesForGlyphs(glyphs, advances);
  m.cell_width = 0;
  for (double a : advances) m.cell_width = std::max(m.cell_width, a);
  m.ascii_height = f.boundingRectsForGlyphs(glyphs, {}).height;

  uint16_t ic_units[2];
  const size_t n = codepointToUtf16(0x6C34, ic_units) ? 2 : 1;
  uint16_t ic_glyphs[2] = {};
  if (f.glyphsForCharacters({ic_units, n}, {ic_glyphs, n})) {
    double advance = 0;
    f.advancesForGlyphs({ic_glyphs, 1}, {&advance, 1});
    const double width = f.boundingRectsForGlyphs({ic_glyphs, 1}, {}).width;
    // An advance narrower than the glyph's box is not kept, so ic_width stays empty; equal widths
    // are accepted.
    if (width > advance) {
      const std::string family = f.copyFamilyName().value_or("<Error getting font name>");
      log::warn("font_face", "(getMetrics) Width of glyph '\xE6\xB0\xB4' for font \"", family,
                "\" is greater than its advance (", shortest(width), " > ", shortest(advance),
                "), discarding ic_width metric.");
    } else {
      m.ic_width = advance;
    }
  }
  return m;
}

}  // namespace corvath::font
