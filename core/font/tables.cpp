/*
 * Decodes raw table bytes into plain structs at fixed big-endian offsets. TableReader's number
 * reads do not check bounds themselves, so each reader first asks has() for the whole span it is
 * about to read. The four fixed-layout readers fill a local struct and assign it to out at the
 * very end, so an error leaves the caller's struct as it was. The SVG reader differs: it empties
 * out first, and an empty out can come with success.
 */
#include "core/font/tables.h"

namespace corvath::font {

// Extra bytes after the layout are accepted, and the magic number is stored without being checked.
Error readHeadTable(std::span<const uint8_t> bytes, HeadTable& out) {
  TableReader r(bytes);
  if (!r.has(0, HeadTable::kSize)) return Error::EndOfStream;
  HeadTable h;
  h.major_version = r.u16(0);
  h.minor_version = r.u16(2);
  h.font_revision = r.u32(4);
  h.checksum_adjustment = r.u32(8);
  h.magic_number = r.u32(12);
  h.flags = r.u16(16);
  h.units_per_em = r.u16(18);
  h.created = r.i64(20);
  h.modified = r.i64(28);
  h.x_min = r.i16(36);
  h.y_min = r.i16(38);
  h.x_max = r.i16(40);
  h.y_max = r.i16(42);
  h.mac_style = r.u16(44);
  h.lowest_rec_ppem = r.u16(46);
  h.font_direction_hint = r.i16(48);
  h.index_to_loc_format = r.i16(50);
  h.glyph_data_format = r.i16(52);
  if (h.units_per_em == 0) return Error::InvalidUnitsPerEm;
  out = h;
  return Error::None;
}

Error readOs2Table(std::span<const uint8_t> bytes, Os2Table& out) {
  TableReader r(bytes);
  // The version decides how long the table must be, so its two bytes are checked alone before the
  // rest.
  if (!r.has(0, 2)) return Error::EndOfStream;
  const uint16_t version = r.u16(0);
  size_t need = 0;
  // Each length is the end of the last field read for that version: us_win_descent at 76 ends at
  // 78, the second code page word at 82 ends at 86, us_max_context at 94 ends at 96.
  switch (version) {
    case 0: need = 78; break;
    case 1: need = 86; break;
    case 2: case 3: case 4: need = 96; break;
    case 5: need = 100; break;
    default: return Error::OS2VersionNotSupported;
  }
  // A version 2 table of 90 bytes fails here, even though all its version 0 fields are present.
  if (!r.has(0, need)) return Error::EndOfStream;
  Os2Table t;
  t.version = version;
  t.x_avg_char_width = r.i16(2);
  t.us_weight_class = r.u16(4);
  t.us_width_class = r.u16(6);
  t.fs_type = r.u16(8);
  t.y_subscript_x_size = r.i16(10);
  t.y_subscript_y_size = r.i16(12);
  t.y_subscript_x_offset = r.i16(14);
  t.y_subscript_y_offset = r.i16(16);
  t.y_superscript_x_size = r.i16(18);
  t.y_superscript_y_size = r.i16(20);
  t.y_superscript_x_offset = r.i16(22);
  t.y_superscript_y_offset = r.i16(24);
  t.y_strikeout_size = r.i16(26);
  t.y_strikeout_position = r.i16(28);
  t.s_family_class = r.i16(30);
  for (size_t i = 0; i < 10; ++i) t.panose[i] = bytes[32 + i];
  for (size_t i = 0; i < 4; ++i) t.ul_unicode_range[i] = r.u32(42 + 4 * i);
  t.ach_vend_id = r.u32(58);
  t.fs_selection = r.u16(62);
  t.us_first_char_index = r.u16(64);
  t.us_last_char_index = r.u16(66);
  t.s_typo_ascender = r.i16(68);
  t.s_typo_descender = r.i16(70);
  t.s_typo_line_gap = r.i16(72);
  t.us_win_ascent = r.u16(74);
  t.us_win_descent = r.u16(76);
  if (version >= 1) {
    t.ul_code_page_range[0] = r.u32(78);
    t.ul_code_page_range[1] = r.u32(82);
  }
  // For versions 0 and 1 the two heights stay empty, so a caller can tell a missing height from
  // one of 0.
  if (version >= 2) {
    t.sx_height = r.i16(86);
    t.s_cap_height = r.i16(88);
    t.us_default_char = r.u16(90);
    t.us_break_char = r.u16(92);
    t.us_max_context = r.u16(94);
  }
  if (version >= 5) {
    t.us_lower_optical_point_size = r.u16(96);
    t.us_upper_optical_point_size = r.u16(98);
  }
  out = t;
  return Error::None;
}

// Bytes 0 to 3 and 24 to 31 are not read, so the table's version has no influence on the result.
Error readHheaTable(std::span<const uint8_t> bytes, HheaTable& out) {
  TableReader r(bytes);
  if (!r.has(0, HheaTable::kSize)) return Error::EndOfStream;
  HheaTable h;
  h.ascender = r.i16(4);
  h.descender = r.i16(6);
  h.line_gap = r.i16(8);
  h.advance_width_max = r.u16(10);
  h.min_left_side_bearing = r.i16(12);
  h.min_right_side_bearing = r.i16(14);
  h.x_max_extent = r.i16(16);
  h.caret_slope_rise = r.i16(18);
  h.caret_slope_run = r.i16(20);
  h.caret_offset = r.i16(22);
  h.metric_data_format = r.i16(32);
  h.number_of_h_metrics = r.u16(34);
  out = h;
  return Error::None;
}

Error readPostTable(std::span<const uint8_t> bytes, PostTable& out) {
  TableReader r(bytes);
  // Asks for the full 32 bytes although the last field read ends at 16.
  if (!r.has(0, PostTable::kSize)) return Error::EndOfStream;
  PostTable p;
  p.version = r.u32(0);
  p.italic_angle = r.u32(4);
  p.underline_position = r.i16(8);
  p.underline_thickness = r.i16(10);
  p.is_fixed_pitch = r.u32(12);
  out = p;
  return Error::None;
}

Error readSvgIndex(std::span<const uint8_t> bytes, std::optional<SvgIndex>& out) {
  TableReader r(bytes);
  out.reset();
  if (!r.has(0, 2) || r.u16(0) != 0) return Error::InvalidSVGTable;
  if (!r.has(2, 4)) return Error::InvalidSVGTable;
  const uint32_t list = r.u32(2);
  if (list > r.size() || !r.has(list, 2)) return Error::InvalidSVGTable;
  const size_t count = r.u16(list);
  // Widened before adding, so an offset near the 32-bit limit does not wrap where size_t is 64
  // bits.
  const size_t first = size_t{list} + 2;
  if (count == 0 || !r.has(first, count * SvgIndex::kRecordSize)) return Error::None;
  SvgIndex idx;
  idx.records_offset = first;
  idx.count = count;
  idx.start_glyph = r.u16(first);
  // The end glyph is the second field of the last record: with three records from byte 12 it is
  // read at 12 + 24 + 2 = 38. Gaps between records are not noticed, so a glyph inside the range
  // may still have no document.
  idx.end_glyph = r.u16(first + (count - 1) * SvgIndex::kRecordSize + 2);
  out = idx;
  return Error::None;
}

}  // namespace corvath::font
