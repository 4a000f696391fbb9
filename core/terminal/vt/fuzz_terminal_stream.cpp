// Arbitrary bytes into an 80x24 terminal through the VT stream, in slices cut where the input
// says; afterwards the cursor must be inside the screen and every tracked pin of both screens
// must point at a row and column of a page that is in its list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkScreen(const corvath::Screen* s) {
  if (!s) return;
  std::unordered_set<const corvath::PageList::Node*> nodes;
  for (const corvath::PageList::Node* n = s->pages.first(); n; n = n->next) nodes.insert(n);
  for (const corvath::Pin* p : s->pages.trackedPins()) {
    require(nodes.count(p->node) == 1);
    require(p->y < p->node->data.rows);
    require(p->x < p->node->data.cols);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  corvath::Terminal terminal;
  require(terminal.init(corvath::Terminal::Options{}) == corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler(terminal);
  size_t replied = 0;
  handler.write_pty = [&](std::string_view b) { replied += b.size(); };
  handler.query_size = [] { return corvath::ReportedSize{8, 16, 24, 80}; };
  handler.title_report = true;
  handler.checksum_report = true;
  corvath::TerminalStream stream(handler);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0, k = 0; i < size; ++k) {
    const size_t n = std::min<size_t>(size - i, 1 + (data[k % size] & 63));
    stream.nextSlice(input.substr(i, n));
    i += n;
  }
  const corvath::Screen& s = terminal.screen();
  require(s.cursor.x < terminal.cols);
  require(s.cursor.y < terminal.rows);
  checkScreen(terminal.primary());
  checkScreen(terminal.alternate());
  return 0;
}
