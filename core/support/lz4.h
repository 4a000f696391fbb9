#pragma once
// LZ4 block format: the compressor and decompressor of scrollback pages. The output is standard
// LZ4 (any LZ4 block decoder reads it); the compressor's match finder is small and fixed (a
// 16 KiB table of two positions per bucket) so that a page compresses in well under a
// millisecond.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvath {

enum class Lz4Error : uint8_t { InputTooLarge, OutputTooSmall, TruncatedInput, InvalidOffset, OutputSizeMismatch };
const char* lz4ErrorName(Lz4Error e);

// Inputs above this are refused.
inline constexpr size_t lz4_max_input = 0x7E000000;
// The match finder's table: 4096 buckets of two 16-bit positions.
inline constexpr size_t lz4_table_buckets = 4096;

struct Lz4Result {
  size_t len = 0;
  std::optional<Lz4Error> error;
};

// Compresses `in` into at most `capacity` bytes of `out`. `table` is scratch of
// lz4_table_buckets words, owned by the caller.
Lz4Result lz4CompressBlock(const uint8_t* in, size_t in_len, uint8_t* out, size_t capacity,
                           uint32_t* table);

// Decodes a block that must fill exactly `out_len` bytes.
std::optional<Lz4Error> lz4DecompressBlock(const uint8_t* in, size_t in_len, uint8_t* out,
                                           size_t out_len);

}  // namespace corvath
