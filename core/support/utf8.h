#pragma once
// UTF-8 validation and decoding for the core.
//
// The VT stream decodes printable text in bulk with `simd_decode_utf8_until_esc`: it stops before
// the first ESC, leaves an unfinished character at the very end for the next chunk, and replaces
// every maximal invalid subpart (the longest prefix of a sequence that could still have become
// valid) by one U+FFFD. The vector code path is picked once per process for the processor; every
// path gives the same result.
//
// Everything here is pure and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvath::utf8 {

inline constexpr uint32_t kReplacementChar = 0xFFFD;

// Appends the UTF-8 encoding of a code point (up to 0x10FFFF).
void append(std::string& out, uint32_t cp);

// Stores the UTF-8 of a code point as four bytes at `o` and returns how many of them are its
// own (U+FFFD for a surrogate or a value past U+10FFFF), computed without branches: for text that
// mixes scripts, where the length changes from one code point to the next.
inline size_t storeWord(char* o, uint32_t cp) noexcept {
  const bool bad = (cp - 0xD800 < 0x800) | (cp > 0x10FFFF);
  const uint32_t c = bad ? kReplacementChar : cp;
  const uint32_t w2 = 0x80C0u | (c >> 6) | ((c & 0x3F) << 8);
  const uint32_t w3 = 0x8080E0u | (c >> 12) | (((c >> 6) & 0x3F) << 8) | ((c & 0x3F) << 16);
  const uint32_t w4 = 0x808080F0u | (c >> 18) | (((c >> 12) & 0x3F) << 8) |
                      (((c >> 6) & 0x3F) << 16) | ((c & 0x3F) << 24);
  const uint32_t w = c < 0x80 ? c : (c < 0x800 ? w2 : (c < 0x10000 ? w3 : w4));
  std::memcpy(o, &w, 4);
  return 1u + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
}

// The outcome of a conversion or validation that stops at the first ill-formed byte.
struct Result {
  // Whether the whole input was well-formed.
  bool ok = true;
  // When not ok: the position of the first byte of the ill-formed sequence.
  size_t error_position = 0;
  // Code points written (conversions only): those of the bytes before the error.
  size_t written = 0;
};

// Validates `input`; on failure tells where the first ill-formed sequence starts.
[[nodiscard]] Result validate(const uint8_t* input, size_t length) noexcept;

// Converts to UTF-32 up to the first ill-formed sequence. `output` holds one code point per input
// byte.
[[nodiscard]] Result convert(const uint8_t* input, size_t length, uint32_t* output) noexcept;

// Converts input known to be well-formed; returns the number of code points written.
size_t convertValid(const uint8_t* input, size_t length, uint32_t* output) noexcept;

// The length of the maximal invalid subpart that starts at `input` (which is ill-formed there):
// 1 for a byte that starts no sequence, else the number of bytes that still fit the sequence its
// lead byte began, stopping where the input ends.
size_t invalidSubpartLength(const uint8_t* input, size_t length) noexcept;

// A converter with the contract of `convert`.
using ConvertFn = Result (*)(const uint8_t* input, size_t length, uint32_t* output) noexcept;

// Decodes the whole range, writing one U+FFFD per maximal invalid subpart; an incomplete sequence
// at the end is invalid too. Returns the number of code points written (at most `length`). The
// well-formed stretches go through `converter` (the VT decoder passes its vector one).
size_t decodeWithReplacement(const uint8_t* input, size_t length, uint32_t* output,
                             ConvertFn converter = &convert) noexcept;

}  // namespace corvath::utf8

namespace corvath {

// Decodes `input` up to the first ESC (0x1B), which is never consumed. Returns the bytes consumed;
// `produced` receives the number of code points and `all_ascii` whether every consumed byte was
// below 0x80. When all_ascii is set nothing is written to `output` (the caller uses the bytes
// themselves, and produced equals the bytes consumed). Otherwise `output` (room for one code point
// per input byte) holds the code points. Without an ESC, an incomplete but so far valid sequence of
// up to three bytes at the very end is left unconsumed for the next chunk. Never fails.
size_t simd_decode_utf8_until_esc(const uint8_t* input, size_t length, uint32_t* output,
                                  size_t* produced, bool* all_ascii) noexcept;

namespace utf8::testing {
// The implementations of simd_decode_utf8_until_esc that this process can run, lowest first, as
// vector_target bits (tests run each one against the reference).
uint32_t runnableTargets() noexcept;
size_t decodeWithTarget(uint32_t target_bit, const uint8_t* input, size_t length, uint32_t* output,
                        size_t* produced, bool* all_ascii) noexcept;
}  // namespace utf8::testing

}  // namespace corvath
