// Kitty graphics commands through the VT stream into a small terminal with a cell size and a
// small image limit, so that eviction, placement and frame paths are reached quickly. The input's
// bytes are wrapped into APC strings at each newline, so most of them arrive as commands. After
// each input the storage's byte count must match its images and every placement must belong to a
// stored image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {
void require(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  corvath::Terminal terminal;
  corvath::Terminal::Options o;
  o.cols = 12;
  o.rows = 6;
  o.image_limit = 1 << 16;
  require(terminal.init(o) == corvath::Terminal::InitError::none);
  terminal.width_px = 12 * 7;
  terminal.height_px = 6 * 13;
  corvath::TerminalStreamHandler handler(terminal);
  handler.write_pty = [](std::string_view) {};
  corvath::TerminalStream stream(handler);
  std::string cmd = "\x1b_G";
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      cmd += "\x1b\\";
      stream.nextSlice(cmd);
      cmd = "\x1b_G";
    } else {
      cmd += static_cast<char>(data[i]);
    }
  }
  cmd += "\x1b\\";
  stream.nextSlice(cmd);
  for (const corvath::Screen* s : {&terminal.screen()}) {
    const corvath::ImageStorage& st = s->images;
    uint64_t bytes = 0;
    for (const auto& [id, img] : st.images) bytes += img.byteSize();
    require(bytes == st.total_bytes);
    for (const auto& [key, p] : st.placements) require(st.images.contains(key.image_id));
  }
  return 0;
}
