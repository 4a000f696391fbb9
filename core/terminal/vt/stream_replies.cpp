/*
 * Builds each terminal answer by writing its pieces in order to the caller's Writer. The pieces
 * are chained with &&, so the first failed write stops the rest and turns the result into false.
 * Pieces written before that point are not taken back, which is why an answer counts only when its
 * encoder returns true. Nothing is kept between calls.
 */
#include "core/terminal/vt/stream_replies.h"

#include "core/terminal/vt/encode.h"

namespace corvath {
namespace {

constexpr std::string_view kStringTerminator = "\x1b\\";

// Writes exactly `digits` upper-case digits, padded with zeros; digits above that width are
// dropped. The buffer is filled from its end because the lowest nibble comes off first: 0x1A with
// 4 digits becomes "001A". `digits` must lie between 0 and 8, the size of buf.
bool hexDigits(Writer& w, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[8];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = kHex[value & 0xF];
    value >>= 4;
  }
  return w.write({buf, static_cast<size_t>(digits)});
}

}  // namespace

bool encodeSizeReport(Writer& w, SizeReportKind kind, const ReportedSize& s) {
  // Widening one factor before multiplying keeps the product in 64 bits. 24 rows of 16 pixels give
  // 384, while 65535 rows of 0xFFFFFFFF pixels give 281470681677825, which 32 bits could not hold.
  const uint64_t height = uint64_t{s.rows} * s.cell_height;
  const uint64_t width = uint64_t{s.columns} * s.cell_width;
  switch (kind) {
    case SizeReportKind::in_band:
      return w.write("\x1b[48;") && writeDecimal(w, s.rows) && w.write(";") &&
             writeDecimal(w, s.columns) && w.write(";") && writeDecimal(w, height) &&
             w.write(";") && writeDecimal(w, width) && w.write("t");
    case SizeReportKind::text_area_pixels:
      return w.write("\x1b[4;") && writeDecimal(w, height) && w.write(";") &&
             writeDecimal(w, width) && w.write("t");
    case SizeReportKind::cell_pixels:
      return w.write("\x1b[6;") && writeDecimal(w, s.cell_height) && w.write(";") &&
             writeDecimal(w, s.cell_width) && w.write("t");
    case SizeReportKind::text_area_cells:
      return w.write("\x1b[8;") && writeDecimal(w, s.rows) && w.write(";") &&
             writeDecimal(w, s.columns) && w.write("t");
    case SizeReportKind::screen_cells:
      return w.write("\x1b[9;") && writeDecimal(w, s.rows) && w.write(";") &&
             writeDecimal(w, s.columns) && w.write("t");
  }
  // Reached only for a value that is none of the enumerators; nothing has been written then.
  return false;
}

bool encodeTitleReport(Writer& w, std::string_view title) {
  return w.write("\x1b]l") && w.write(title) && w.write(kStringTerminator);
}

bool encodeModeReport(Writer& w, uint16_t number, bool ansi, uint8_t state) {
  return w.write(ansi ? "\x1b[" : "\x1b[?") && writeDecimal(w, number) && w.write(";") &&
         writeDecimal(w, state) && w.write("$y");
}

bool encodeChecksumReport(Writer& w, uint16_t id, uint16_t checksum) {
  return w.write("\x1bP") && writeDecimal(w, id) && w.write("!~") && hexDigits(w, checksum, 4) &&
         w.write(kStringTerminator);
}

bool encodeCursorPositionReport(Writer& w, uint32_t row, uint32_t col, bool dec) {
  // `dec` changes both ends of the answer, so row 5, column 12 is "ESC[5;12R" without it and
  // "ESC[?5;12;1R" with it.
  return w.write(dec ? "\x1b[?" : "\x1b[") && writeDecimal(w, row) && w.write(";") &&
         writeDecimal(w, col) && w.write(dec ? ";1R" : "R");
}

bool encodeXtversion(Writer& w, std::string_view name) {
  return w.write("\x1bP>|") && w.write(name) && w.write(kStringTerminator);
}

bool encodeKittyKeyboardFlags(Writer& w, uint8_t flags) {
  return w.write("\x1b[?") && writeDecimal(w, flags) && w.write("u");
}

bool encodeDecStatusReport(Writer& w, uint16_t report, bool first_state) {
  return w.write("\x1b[?") && writeDecimal(w, report) && w.write(first_state ? ";1n" : ";2n");
}

bool encodeDeviceAttributes(Writer& w, DeviceAttributesKind kind,
                            const DeviceAttributesRecord& r) {
  switch (kind) {
    case DeviceAttributesKind::primary: {
      if (!w.write("\x1b[?") || !writeDecimal(w, r.primary.conformance_level)) return false;
      // The separator goes before each feature, so an empty list leaves just the level:
      // "ESC[?64c". The features are a span, so the array behind it must still be alive during
      // this call.
      for (const uint16_t f : r.primary.features) {
        if (!w.write(";") || !writeDecimal(w, f)) return false;
      }
      return w.write("c");
    }
    case DeviceAttributesKind::secondary:
      return w.write("\x1b[>") && writeDecimal(w, r.secondary.device_type) && w.write(";") &&
             writeDecimal(w, r.secondary.firmware_version) && w.write(";") &&
             writeDecimal(w, r.secondary.rom_cartridge) && w.write("c");
    case DeviceAttributesKind::tertiary:
      // The unit id takes all 8 digits: 0x12ab is sent as "000012AB".
      return w.write("\x1bP!|") && hexDigits(w, r.tertiary.unit_id, 8) && w.write(kStringTerminator);
  }
  return false;
}

}  // namespace corvath
