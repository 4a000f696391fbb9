// Feeds arbitrary bytes to a terminal through the stream with resizes in between, chosen by the
// input, and checks after every resize that both screens' page lists are whole (row counts,
// node links, tracked pins on live nodes within their pages) and the cursor is inside the screen
// on its own pin; then refreshes a render-state snapshot, which walks the viewport.
//
// Input: chunks separated by 0xFF 0xFE; a chunk that starts with 0xFD and has two more bytes is a
// resize to (1 + b1 % 300) columns by (1 + b2 % 60) rows, anything else is fed to the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "core/support/log.h"
#include "core/terminal/render/render_state.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkList(const corvath::PageList& list) {
  std::set<const corvath::PageList::Node*> nodes;
  uint64_t rows = 0;
  const corvath::PageList::Node* prev = nullptr;
  for (const corvath::PageList::Node* n = list.first(); n != nullptr; n = n->next) {
    require(n->prev == prev);
    require(n->data.rows <= n->data.capacity.rows);
    require(n->data.cols == list.cols());
    nodes.insert(n);
    rows += n->data.rows;
    prev = n;
  }
  require(prev == list.last());
  require(rows == list.totalRows() && rows >= list.rows());
  for (const corvath::Pin* p : list.trackedPins()) {
    require(nodes.count(p->node) == 1);
    require(p->y < std::max<uint16_t>(p->node->data.rows, 1));
    require(p->x < std::max<uint16_t>(p->node->data.cols, 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  corvath::Terminal terminal;
  corvath::Terminal::Options o;
  o.cols = 20;
  o.rows = 6;
  o.max_scrollback_lines = 500;
  require(terminal.init(o) == corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler(terminal);
  corvath::TerminalStream stream(handler);
  corvath::RenderState state;

  const std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos <= in.size()) {
    size_t end = in.find("\xff\xfe", pos);
    if (end == std::string_view::npos) end = in.size();
    const std::string_view chunk = in.substr(pos, end - pos);
    if (chunk.size() == 3 && static_cast<uint8_t>(chunk[0]) == 0xFD) {
      corvath::Terminal::ResizeRequest r;
      r.cols = static_cast<uint16_t>(1 + static_cast<uint8_t>(chunk[1]) % 300);
      r.rows = static_cast<uint16_t>(1 + static_cast<uint8_t>(chunk[2]) % 60);
      require(terminal.resize(r) == corvath::Terminal::ResizeError::none);
      for (corvath::Screen* s : {terminal.primary(), terminal.alternate()})
        if (s != nullptr) checkList(s->pages);
      const corvath::Screen& s = terminal.screen();
      require(s.cursor.x < r.cols && s.cursor.y < r.rows);
      require(s.activePin(s.cursor.x, s.cursor.y) == *s.cursor.page_pin);
    } else {
      stream.nextSlice(chunk);
    }
    require(state.update(terminal) == corvath::RenderState::Error::none);
    state.applyPendingRanges();
    require(state.row_list.size() == terminal.rows);
    pos = end + 2;
  }
  return 0;
}
