// The table of widths by code point behind utf8_width_of, for the pane parser: it decodes each
// character of a run of text once and looks the width up here itself, and only calls
// utf8_width_of for what the table does not know yet. Single-threaded, as the rest of utf8.
#pragma once

#include <cstdint>

#include "helper/base/utf8.h"

// Up to the end of the ideographic plane, emoji included: text in a script with thousands of
// characters would overflow a memo by bytes.
#define UTF8_WIDTH_TABLE_SIZE 0x30000

// Width + 1 by code point, 0 for not known yet; only valid while utf8_widths_generation is
// utf8_width_generation, which moves on with every change to the widths.
extern uint8_t utf8_widths[UTF8_WIDTH_TABLE_SIZE];
extern uint32_t utf8_widths_generation;
extern uint32_t utf8_width_generation;

// As utf8_width_of, for a character whose code point the caller decoded: cp is that of a well
// formed character in its shortest form, or -1 for anything else.
inline enum utf8_result utf8_width_of_decoded(int32_t cp, const unsigned char *data,
                                              unsigned int size, unsigned int *width) {
  if (cp >= 0 && cp < UTF8_WIDTH_TABLE_SIZE && utf8_widths_generation == utf8_width_generation) {
    uint8_t known = utf8_widths[cp];
    if (known != 0) {
      *width = known - 1u;
      return UTF8_RESULT_DONE;
    }
  }
  return utf8_width_of(data, size, width);
}
