/*
 * Folds a style's two 8-byte words into one 64-bit hash, so styles that compare equal hash alike.
 */
#include "core/terminal/page/style.h"

namespace corvath {

uint64_t Style::hash() const {
  uint64_t w0, w1;
  words(w0, w1);
  uint64_t x = w0 ^ (w1 * 0x9e3779b97f4a7c15ull);
  x ^= x >> 32;
  x *= 0xbea225f9eb34556dull;
  x ^= x >> 29;
  x *= 0xbea225f9eb34556dull;
  x ^= x >> 32;
  x *= 0xbea225f9eb34556dull;
  x ^= x >> 29;
  return x;
}

}  // namespace corvath
