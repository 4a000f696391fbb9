#pragma once
// A small 64-bit byte-stream hash (FNV-1a) with a fixed seed, for trigger and action identity.

#include <cstdint>
#include <string_view>

namespace corvath::config {

class Hasher {
 public:
  void addBytes(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h_ ^= b[i];
      h_ *= 0x100000001B3ULL;
    }
  }
  void add8(uint8_t v) { addBytes(&v, 1); }
  void add16(uint16_t v) { addBytes(&v, 2); }
  void add32(uint32_t v) { addBytes(&v, 4); }
  void add64(uint64_t v) { addBytes(&v, 8); }
  void add(std::string_view s) {
    add64(s.size());
    addBytes(s.data(), s.size());
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ULL;
};

}  // namespace corvath::config
