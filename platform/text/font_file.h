#pragma once
// The font file record shared by the fonts made from one file, private to platform/text.

#include <hb.h>

#include <cstdint>
#include <set>
#include <string>

namespace platform::text {

// One font file face, shared by every `Font` made from it. Opened files stay mapped for the
// process's life: discovery opens the same few files again and again, and the mapping costs
// address space only (the number of installed fonts bounds it).
struct FontFile {
  std::string path;
  unsigned face_index = 0;  // within the file
  unsigned instance = 0;    // named instance + 1, 0 for none
  hb_face_t* face = nullptr;
  unsigned upem = 1000;
  std::set<uint32_t> tables;
  ~FontFile() { hb_face_destroy(face); }
};

}  // namespace platform::text
