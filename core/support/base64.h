#pragma once
// Base64 decoding: standard alphabet, "=" padding, ASCII white space ignored, and a last chunk
// that may be short and unpadded.

#include <cstddef>
#include <cstdint>

// The largest number of bytes decoding `input` can produce: up to two trailing "=" are not
// counted; every full group of four characters gives 3 bytes and a last group of r (1-3) gives
// r - 1.
size_t simd_base64_max_length(const char* input, size_t length);

// Decodes into `output` (which holds simd_base64_max_length bytes); returns the number of bytes
// written, or -1 when the input is not valid base64. `output` may be `input` itself: decoding in
// place never writes over characters not yet read.
ptrdiff_t simd_base64_decode(const char* input, size_t length, uint8_t* output);
