#pragma once
// Test helper: writes a font file made of the given tables to a temporary file, so that tests can
// feed the font code tables that installed fonts never have (a 'bhed' instead of 'head', an
// 'OS/2' of an unknown version, no 'hhea').

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvath::font::testing {

// Big-endian byte building.
struct Be {
  std::vector<uint8_t> b;
  explicit Be(size_t zeros = 0) : b(zeros, 0) {}
  Be& u16(uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
    return *this;
  }
  Be& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  Be& at16(size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
    return *this;
  }
};

inline uint32_t tag4(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

class SfntFile {
 public:
  // Adds a one-glyph 'maxp' when the tables have none: a font needs glyphs to be opened.
  explicit SfntFile(std::map<uint32_t, std::vector<uint8_t>> tables) {
    if (!tables.count(tag4("maxp"))) tables[tag4("maxp")] = Be().u32(0x00005000).u16(1).b;
    Be out;
    out.u32(0x00010000).u16(uint16_t(tables.size())).u16(0).u16(0).u16(0);
    uint32_t offset = uint32_t(12 + 16 * tables.size());
    std::vector<uint8_t> body;
    for (const auto& [tag, bytes] : tables) {
      out.u32(tag).u32(0).u32(offset + uint32_t(body.size())).u32(uint32_t(bytes.size()));
      body.insert(body.end(), bytes.begin(), bytes.end());
      while (body.size() % 4) body.push_back(0);
    }
    out.b.insert(out.b.end(), body.begin(), body.end());
    char tmpl[] = "/tmp/kavro-font-XXXXXX";
    int fd = mkstemp(tmpl);
    path_ = tmpl;
    if (fd >= 0) {
      (void)!write(fd, out.b.data(), out.b.size());
      close(fd);
    }
  }
  ~SfntFile() { unlink(path_.c_str()); }
  SfntFile(const SfntFile&) = delete;
  SfntFile& operator=(const SfntFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace corvath::font::testing
