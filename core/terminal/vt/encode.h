#pragma once
// Small encoders shared by the VT stream, its replies and its log messages.

#include <cstdint>

#include "core/support/writer.h"

namespace corvath {

// Writes `value` in decimal without leading zeros. Returns false when the writer fails.
[[nodiscard]] bool writeDecimal(Writer& w, uint64_t value);

// Writes ESC "[" row ";" col "H" with both numbers as given (callers pass one-based values).
// Returns false when the writer fails.
[[nodiscard]] bool encodeCursorPosition(Writer& w, uint16_t row, uint16_t col);

}  // namespace corvath
