#include "core/terminal/vt/encode.h"

#include <array>
#include <cstring>

namespace corvath {
namespace {

// "00" "01" ... "99": decimal numbers are written two digits per table look-up.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes the digits of `value` ending just before `end`; returns the first digit's position.
char* formatDecimal(char* end, uint64_t value) {
  char* p = end;
  while (value >= 100) {
    const size_t pair = static_cast<size_t>(value % 100) * 2;
    value /= 100;
    p -= 2;
    std::memcpy(p, &kDigitPairs[pair], 2);
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<size_t>(value) * 2], 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  return p;
}

}  // namespace

bool writeDecimal(Writer& w, uint64_t value) {
  char buf[20];
  char* end = buf + sizeof buf;
  char* start = formatDecimal(end, value);
  return w.write({start, static_cast<size_t>(end - start)});
}

bool encodeCursorPosition(Writer& w, uint16_t row, uint16_t col) {
  // ESC [ 65535 ; 65535 H is at most 14 bytes; one write per sequence.
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = 'H';
  p = formatDecimal(p, col);
  *--p = ';';
  p = formatDecimal(p, row);
  *--p = '[';
  *--p = '\x1b';
  return w.write({p, static_cast<size_t>(end - p)});
}

}  // namespace corvath
