// Random program output into a small terminal with history, then the whole page list written in
// every format with a cell map: nothing may crash, the map must hold one cell per byte, and the
// paths that write runs of cells must write what the cell-by-cell path writes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/search/screen_formatter.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  corvath::Terminal terminal;
  corvath::Terminal::Options o;
  o.cols = static_cast<uint16_t>(1 + data[0] % 40);
  o.rows = static_cast<uint16_t>(1 + data[1] % 12);
  o.max_scrollback_bytes = 200000;
  const uint8_t flags = data[2];
  if (terminal.init(o) != corvath::Terminal::InitError::none) return 0;
  corvath::TerminalStreamHandler handler(terminal);
  corvath::TerminalStream stream(handler);
  stream.nextSlice(std::string_view(reinterpret_cast<const char*>(data + 3), size - 3));

  corvath::search::CodepointMap map;
  map.entries.push_back({'a', 'f', std::string("\xc3\xa9<&")});
  map.entries.push_back({0x4E00, 0x9FFF, uint32_t{'?'}});
  corvath::search::CodepointMap identity;
  identity.entries.push_back({0x10FFFF, 0x10FFFF, uint32_t{0x10FFFF}});
  for (const auto format : {corvath::search::Format::plain, corvath::search::Format::vt,
                            corvath::search::Format::html}) {
    corvath::search::ScreenFormatter::Options fo;
    fo.screen = &terminal.screen();
    fo.format = format;
    fo.unwrap = flags & 1;
    fo.trim = flags & 2;
    if (flags & 4) fo.codepoint_map = &map;
    if (flags & 8) fo.extras.flags = 0x3F;
    if (flags & 16) fo.foreground = corvath::Rgb{1, 2, 3};
    corvath::search::CellMap cells;
    fo.cell_map = &cells;
    std::string out;
    corvath::StringWriter w(out);
    if (!corvath::search::ScreenFormatter::format(fo, w)) std::abort();
    if (cells.coordinates.size() != out.size()) std::abort();
    if (format == corvath::search::Format::html)
      for (const char c : out)
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    if (flags & 4) continue;
    // Without replacements the formatter writes whole runs of cells at a time; with one that
    // matches nothing it goes cell by cell. Both write the same bytes and cells, and without a
    // cell map the same bytes.
    corvath::search::CellMap slow_cells;
    fo.cell_map = &slow_cells;
    fo.codepoint_map = &identity;
    std::string slow;
    corvath::StringWriter sw(slow);
    if (!corvath::search::ScreenFormatter::format(fo, sw)) std::abort();
    if (slow != out || slow_cells.coordinates != cells.coordinates) std::abort();
    fo.cell_map = nullptr;
    fo.codepoint_map = nullptr;
    std::string unmapped;
    corvath::StringWriter uw(unmapped);
    if (!corvath::search::ScreenFormatter::format(fo, uw) || unmapped != out) std::abort();
  }
  return 0;
}
