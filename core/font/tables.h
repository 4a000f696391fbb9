#pragma once
// Readers of the OpenType tables the metrics and discovery use: 'head' (or 'bhed'), 'OS/2',
// 'hhea', 'post', and the document index of 'SVG '. Font files are outside input: every read is
// bounded by the table's bytes, and a short or odd table is an error value, never a read past it.

#include <cstdint>
#include <optional>
#include <span>

#include "core/font/errors.h"

namespace corvath::font {

// Big-endian reads within one table.
class TableReader {
 public:
  explicit TableReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t size() const { return bytes_.size(); }
  bool has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]); }
  int16_t i16(size_t at) const { return static_cast<int16_t>(u16(at)); }
  uint32_t u32(size_t at) const { return (uint32_t{u16(at)} << 16) | u16(at + 2); }
  int64_t i64(size_t at) const {
    return static_cast<int64_t>((uint64_t{u32(at)} << 32) | u32(at + 4));
  }

 private:
  std::span<const uint8_t> bytes_;
};

struct HeadTable {
  static constexpr size_t kSize = 54;
  uint16_t major_version = 0, minor_version = 0;
  uint32_t font_revision = 0, checksum_adjustment = 0, magic_number = 0;
  uint16_t flags = 0, units_per_em = 0;
  int64_t created = 0, modified = 0;
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  uint16_t mac_style = 0, lowest_rec_ppem = 0;
  int16_t font_direction_hint = 0, index_to_loc_format = 0, glyph_data_format = 0;
};

struct Os2Table {
  uint16_t version = 0;
  int16_t x_avg_char_width = 0;
  uint16_t us_weight_class = 0, us_width_class = 0, fs_type = 0;
  int16_t y_subscript_x_size = 0, y_subscript_y_size = 0, y_subscript_x_offset = 0,
          y_subscript_y_offset = 0, y_superscript_x_size = 0, y_superscript_y_size = 0,
          y_superscript_x_offset = 0, y_superscript_y_offset = 0;
  int16_t y_strikeout_size = 0, y_strikeout_position = 0, s_family_class = 0;
  uint8_t panose[10] = {};
  uint32_t ul_unicode_range[4] = {};
  uint32_t ach_vend_id = 0;
  uint16_t fs_selection = 0, us_first_char_index = 0, us_last_char_index = 0;
  int16_t s_typo_ascender = 0, s_typo_descender = 0, s_typo_line_gap = 0;
  uint16_t us_win_ascent = 0, us_win_descent = 0;
  // Version 1 on.
  uint32_t ul_code_page_range[2] = {};
  // Version 2 on.
  std::optional<int16_t> sx_height, s_cap_height;
  uint16_t us_default_char = 0, us_break_char = 0, us_max_context = 0;
  // Version 5.
  uint16_t us_lower_optical_point_size = 0, us_upper_optical_point_size = 0;
};

struct HheaTable {
  static constexpr size_t kSize = 36;
  int16_t ascender = 0, descender = 0, line_gap = 0;
  uint16_t advance_width_max = 0;
  int16_t min_left_side_bearing = 0, min_right_side_bearing = 0, x_max_extent = 0;
  int16_t caret_slope_rise = 0, caret_slope_run = 0, caret_offset = 0, metric_data_format = 0;
  uint16_t number_of_h_metrics = 0;
};

struct PostTable {
  static constexpr size_t kSize = 32;
  uint32_t version = 0, italic_angle = 0;
  int16_t underline_position = 0, underline_thickness = 0;
  uint32_t is_fixed_pitch = 0;
};

// EndOfStream when short; InvalidUnitsPerEm for an em of 0 units, which would make every size
// infinite.
[[nodiscard]] Error readHeadTable(std::span<const uint8_t> bytes, HeadTable& out);
// EndOfStream when shorter than its version's layout; OS2VersionNotSupported past version 5.
[[nodiscard]] Error readOs2Table(std::span<const uint8_t> bytes, Os2Table& out);
[[nodiscard]] Error readHheaTable(std::span<const uint8_t> bytes, HheaTable& out);
[[nodiscard]] Error readPostTable(std::span<const uint8_t> bytes, PostTable& out);

// Where the document records of an 'SVG ' table lie, and the glyph range they cover.
struct SvgIndex {
  static constexpr size_t kRecordSize = 12;
  size_t records_offset = 0;  // byte offset of the first record in the table
  size_t count = 0;
  uint16_t start_glyph = 0, end_glyph = 0;
};
// InvalidSVGTable for a wrong version or a list offset or count outside the table. A list with
// no records, or records running past the table, covers no glyph: out is left empty.
[[nodiscard]] Error readSvgIndex(std::span<const uint8_t> bytes, std::optional<SvgIndex>& out);

}  // namespace corvath::font
