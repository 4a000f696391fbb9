#pragma once
// Test helper: TrueType simple glyph records and base64 text written independently of the
// decoder, to feed the glyph protocol.

#include <cstdint>
#include <string>
#include <vector>

namespace corvath::testing {

struct GlyfPoint {
  int32_t x = 0, y = 0;
  bool on = true;
};

// How the writer encodes each coordinate delta: the shortest form it can, or always two bytes.
enum class GlyfEncoding : uint8_t { shortest, words };

inline void putU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A simple glyph record of `points` split at `ends`, without instructions. With `repeat`, runs of
// equal flags are written with the repeat bit (runs of up to 256).
inline std::vector<uint8_t> glyfRecord(const std::vector<uint16_t>& ends,
                                       const std::vector<GlyfPoint>& points,
                                       GlyfEncoding enc = GlyfEncoding::shortest,
                                       bool repeat = false) {
  std::vector<uint8_t> out;
  putU16(out, static_cast<uint16_t>(ends.size()));
  for (int i = 0; i < 4; ++i) putU16(out, 0);
  for (uint16_t e : ends) putU16(out, e);
  putU16(out, 0);
  std::vector<uint8_t> flags;
  std::vector<uint8_t> xs, ys;
  int32_t px = 0, py = 0;
  for (const GlyfPoint& p : points) {
    uint8_t f = p.on ? 0x01 : 0x00;
    const int32_t dx = p.x - px, dy = p.y - py;
    auto axis = [&](int32_t d, uint8_t short_bit, uint8_t same_bit, std::vector<uint8_t>& bytes) {
      if (enc == GlyfEncoding::shortest && d == 0) {
        f |= same_bit;
      } else if (enc == GlyfEncoding::shortest && d >= -255 && d <= 255) {
        f |= short_bit;
        if (d > 0) f |= same_bit;
        bytes.push_back(static_cast<uint8_t>(d < 0 ? -d : d));
      } else {
        putU16(bytes, static_cast<uint16_t>(static_cast<int16_t>(d)));
      }
    };
    axis(dx, 0x02, 0x10, xs);
    axis(dy, 0x04, 0x20, ys);
    flags.push_back(f);
    px = p.x;
    py = p.y;
  }
  for (size_t i = 0; i < flags.size();) {
    size_t run = 1;
    while (repeat && i + run < flags.size() && flags[i + run] == flags[i] && run < 256) ++run;
    if (run > 1) {
      out.push_back(flags[i] | 0x08);
      out.push_back(static_cast<uint8_t>(run - 1));
    } else {
      out.push_back(flags[i]);
    }
    i += run;
  }
  out.insert(out.end(), xs.begin(), xs.end());
  out.insert(out.end(), ys.begin(), ys.end());
  return out;
}

// A closed triangle: the smallest glyph with area.
inline std::vector<uint8_t> triangleRecord() {
  return glyfRecord({2}, {{0, 0, true}, {500, 700, true}, {1000, 0, true}});
}

inline std::string base64(const std::vector<uint8_t>& in) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    const size_t n = in.size() - i;
    uint32_t v = uint32_t{in[i]} << 16;
    if (n > 1) v |= uint32_t{in[i + 1]} << 8;
    if (n > 2) v |= in[i + 2];
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(n > 1 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
  }
  return out;
}

}  // namespace corvath::testing
