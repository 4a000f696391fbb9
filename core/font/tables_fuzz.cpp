// Font tables come from files on disk that anyone may have installed: every reader must stay
// inside the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/font/tables.h"

using namespace corvath::font;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh copy of exactly the input, so that a read past its end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  std::span<const uint8_t> s(bytes.data(), bytes.size());
  HeadTable head;
  (void)readHeadTable(s, head);
  Os2Table os2;
  (void)readOs2Table(s, os2);
  HheaTable hhea;
  (void)readHheaTable(s, hhea);
  PostTable post;
  (void)readPostTable(s, post);
  std::optional<SvgIndex> svg;
  if (readSvgIndex(s, svg) == Error::None && svg) {
    // The index must describe records that lie inside the table.
    if (svg->count == 0 || svg->records_offset + svg->count * SvgIndex::kRecordSize > size) __builtin_trap();
    TableReader r(s);
    for (size_t i = 0; i < svg->count; ++i) (void)r.u32(svg->records_offset + i * SvgIndex::kRecordSize + 8);
  }
  return 0;
}
