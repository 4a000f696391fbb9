#pragma once
// The byte forms of the answers a terminal gives to a program's queries: device status, cursor
// position, DECRPM, size reports (including the in-band form), title report, DECRPCRA, XTVERSION,
// kitty keyboard flags, answerback and device attributes. Each encoder appends one whole answer to
// a writer and returns false when the writer fails (a fixed buffer that is too small): the caller
// then drops the answer.
//
// Shared by the terminal-applying stream handler and the live terminal's handler.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/support/writer.h"

namespace corvath {

// The size a size report is made from.
struct ReportedSize {
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint16_t rows = 0;
  uint16_t columns = 0;
};

enum class SizeReportKind : uint8_t {
  in_band,
  text_area_pixels,
  cell_pixels,
  text_area_cells,
  screen_cells,
};

// What a program's device-attributes query is answered with; filled by the embedder.
struct DeviceAttributesRecord {
  struct Primary {
    uint16_t conformance_level = 62;
    std::span<const uint16_t> features;
  } primary;
  struct Secondary {
    uint16_t device_type = 1;
    uint16_t firmware_version = 10;
    uint16_t rom_cartridge = 0;
  } secondary;
  struct Tertiary {
    uint32_t unit_id = 0;
  } tertiary;
};

[[nodiscard]] bool encodeSizeReport(Writer& w, SizeReportKind kind, const ReportedSize& size);
// ESC "]l" title ESC "\".
[[nodiscard]] bool encodeTitleReport(Writer& w, std::string_view title);
// ESC "[" ("?" for a DEC private mode) number ";" state "$y".
[[nodiscard]] bool encodeModeReport(Writer& w, uint16_t number, bool ansi, uint8_t state);
// ESC "P" id "!~" checksum as four upper-case hexadecimal digits, ESC "\".
[[nodiscard]] bool encodeChecksumReport(Writer& w, uint16_t id, uint16_t checksum);
// CSI 6 n: ESC "[" row ";" col "R"; CSI ? 6 n adds ";1" before "R". One-based values.
[[nodiscard]] bool encodeCursorPositionReport(Writer& w, uint32_t row, uint32_t col, bool dec);
// ESC "P>|" name ESC "\".
[[nodiscard]] bool encodeXtversion(Writer& w, std::string_view name);
// ESC "[?" flags "u".
[[nodiscard]] bool encodeKittyKeyboardFlags(Writer& w, uint8_t flags);
// ESC "[?" and 997 (colour scheme), 999 (visibility) ";" 1 or 2 "n".
[[nodiscard]] bool encodeDecStatusReport(Writer& w, uint16_t report, bool first_state);
enum class DeviceAttributesKind : uint8_t { primary, secondary, tertiary };
[[nodiscard]] bool encodeDeviceAttributes(Writer& w, DeviceAttributesKind kind,
                                          const DeviceAttributesRecord& record);

}  // namespace corvath
