// Windows and panes: making the pane table match the windows' layouts, and writing live output
// and captured content into the pane terminals.

#include <cstring>
#include <new>
#include <unordered_set>

#include "core/support/log.h"
#include "core/terminal/viewer/viewer.h"

namespace corvath::viewer {
namespace {

// Keeps one terminal per pane id found in the window layouts and writes the peer's content into
// those terminals. `syncPanes` checks sizes, makes terminals for new ids, queues the commands that
// fetch their content, and then swaps in the new table. The replies come back through
// `loadHistory` and `loadVisible`, while live output goes through `feedOutput`, which undoes the
// octal escapes first. Content for an id missing from the table is logged and dropped, since a
// pane can vanish while its commands still wait.
constexpr std::string_view kPanesScope = "terminal_vesk_viewer";

// A pane id at its first place in the walk of the layouts, with the size its cell had there.
struct Seen {
  uint64_t id;
  uint64_t width;
  uint64_t height;
};

// Goes depth first, so `order` follows the children from first to last, and an id that occurs
// again adds nothing.
void collect(const Layout& node, std::vector<Seen>& order, std::unordered_set<uint64_t>& seen) {
  if (node.kind != Layout::Kind::pane) {
    for (const Layout& child : node.children) collect(child, order, seen);
    return;
  }
  if (seen.insert(node.pane_id).second) order.push_back({node.pane_id, node.width, node.height});
}

Error makeTerminal(uint64_t cols, uint64_t rows, std::unique_ptr<Terminal>& out) {
  Terminal::Options o;
  // The narrowing keeps the value because `syncPanes` has already limited both sides to
  // `kMaxPaneSide`.
  o.cols = static_cast<uint16_t>(cols);
  o.rows = static_cast<uint16_t>(rows);
  o.max_scrollback_bytes = kPaneScrollbackBytes;
  o.image_limit = kPaneImageLimit;
  std::unique_ptr<Terminal> t(new (std::nothrow) Terminal());
  if (!t) return Error::OutOfMemory;
  switch (t->init(o)) {
    case Terminal::InitError::none:
      break;
    case Terminal::InitError::InvalidValue:
      return Error::InvalidValue;
    case Terminal::InitError::OutOfMemory:
      return Error::OutOfMemory;
  }
  out = std::move(t);
  return Error::none;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

Pane* PaneMap::find(uint64_t id) {
  const auto it = index_.find(id);
  // Points into the vector, so it holds only until the next addition or removal.
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const Pane* PaneMap::find(uint64_t id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void PaneMap::reserve(size_t n) {
  entries_.reserve(n);
  index_.reserve(n);
}

Pane& PaneMap::add(uint64_t id, Pane pane) {
  // The id must not be in the map yet: `emplace` would keep the old position while a second entry
  // is appended. `syncPanes` meets this by adding distinct ids to an empty table.
  index_.emplace(id, entries_.size());
  try {
    entries_.emplace_back(id, std::move(pane));
  } catch (...) {
    index_.erase(id);
    throw;
  }
  return entries_.back().second;
}

std::optional<Pane> PaneMap::remove(uint64_t id) {
  const auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  const size_t i = it->second;
  index_.erase(it);
  std::optional<Pane> out(std::move(entries_[i].second));
  // Filling the gap from the end avoids shifting entries, which would make their stored positions
  // wrong. Removing 5 from 5, 6, 7 leaves 7, 6 with 7 now at position 0. The last entry itself
  // needs no move.
  if (i + 1 != entries_.size()) {
    entries_[i] = std::move(entries_.back());
    index_[entries_[i].first] = i;
  }
  entries_.pop_back();
  return out;
}

Error Viewer::syncPanes(std::vector<Window>* incoming) {
  const std::vector<Window>& list = incoming ? *incoming : windows_;
  std::vector<Seen> order;
  std::vector<Pane> created;  // the new panes, in the order of their ids in `order`
  PaneMap table;
  try {
    std::unordered_set<uint64_t> seen;
    for (const Window& w : list) {
      collect(w.layout, order, seen);
      if (order.size() > kMaxPanes) return Error::InvalidLayout;
    }
    // Sizes first, so nothing is made for a layout that is refused.
    uint64_t cells = 0;
    size_t fresh = 0;
    for (const Seen& s : order) {
      if (const Pane* p = panes_.find(s.id)) {
        // A pane that stays is not resized here, so its terminal's own size counts, not the one in
        // the layout.
        cells += uint64_t{p->terminal->cols} * p->terminal->rows;
      } else {
        // The sides are checked before they are multiplied, so the product cannot overflow. A
        // single pane of 4096 by 4096 has 16777216 cells, which is exactly the total allowed.
        if (s.width < 1 || s.height < 1 || s.width > kMaxPaneSide || s.height > kMaxPaneSide)
          return Error::InvalidLayout;
        cells += s.width * s.height;
        ++fresh;
      }
      if (cells > kMaxTotalCells) return Error::InvalidLayout;
    }
    created.reserve(fresh);
    for (const Seen& s : order) {
      if (panes_.contains(s.id)) continue;
      Pane p;
      if (const Error e = makeTerminal(s.width, s.height, p.terminal); e != Error::none) return e;
      created.push_back(std::move(p));
    }
    table.reserve(order.size());
    if (incoming) windows_.reserve(incoming->size());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  if (!created.empty()) {
    for (const Seen& s : order) {
      if (panes_.contains(s.id)) continue;
      if (!queue_.reserve(4)) return Error::OutOfMemory;
      // History goes first because loading it scrolls the screen empty, which would push out a
      // visible capture loaded earlier.
      queue_.push(Command{Command::Kind::pane_history, s.id, false});
      queue_.push(Command{Command::Kind::pane_visible, s.id, false});
      queue_.push(Command{Command::Kind::pane_history, s.id, true});
      queue_.push(Command{Command::Kind::pane_visible, s.id, true});
    }
    if (!queue_.reserve(1)) return Error::OutOfMemory;
    // One state request covers the new panes and must follow their captures, since those move the
    // cursor and switch screens.
    queue_.push(Command{Command::Kind::pane_state});
  }

  // Nothing below fails: every container has its room.
  if (incoming) windows_ = std::move(*incoming);
  size_t next = 0;
  for (const Seen& s : order) {
    // Ids found in the old table are the ones skipped when `created` was filled, so `next` stays
    // in step with the walk. A kept pane moves as pointers; its terminal stays at the same address
    // and its output stream remains valid.
    if (std::optional<Pane> kept = panes_.remove(s.id))
      table.add(s.id, std::move(*kept));
    else
      table.add(s.id, std::move(created[next++]));
  }
  // What is left in the old table is in no layout any more; it goes with the table.
  panes_ = std::move(table);
  return Error::none;
}

std::string_view Viewer::decode(std::string_view data) {
  const char* bs = static_cast<const char*>(std::memchr(data.data(), '\\', data.size()));
  // Without a backslash the input view is returned uncopied; otherwise the result lies in
  // `decoded_` and lasts until the next call that decodes.
  if (!bs) return data;
  decoded_.clear();
  size_t pos = 0;
  while (bs) {
    const size_t i = static_cast<size_t>(bs - data.data());
    decoded_.append(data.data() + pos, i - pos);
    // Three octal digits that make a byte; any other backslash is kept as it is.
    if (i + 3 < data.size() && data[i + 1] >= '0' && data[i + 1] <= '3' && isOctal(data[i + 2]) &&
        isOctal(data[i + 3])) {
      // The first digit stops at 3 because octal 377 is 255, the largest byte. The digits 033 give
      // 0 + 24 + 3 = 27, the escape character.
      decoded_.push_back(static_cast<char>(((data[i + 1] - '0') << 6) | ((data[i + 2] - '0') << 3) |
                                           (data[i + 3] - '0')));
      pos = i + 4;
    } else {
      decoded_.push_back('\\');
      // Moves past the backslash alone, so the next character is examined afresh: of two
      // backslashes followed by 033, the first is kept and the second starts an escape.
      pos = i + 1;
    }
    bs = static_cast<const char*>(std::memchr(data.data() + pos, '\\', data.size() - pos));
  }
  decoded_.append(data.data() + pos, data.size() - pos);
  return decoded_;
}

Error Viewer::feedOutput(uint64_t pane_id, std::string_view data) {
  Pane* pane = panes_.find(pane_id);
  if (!pane) {
    log::info(kPanesScope, "received output for untracked pane id=", pane_id);
    return Error::none;
  }
  if (!pane->output) {
    try {
      // Made at the first output and then kept with the pane, so whatever the stream holds between
      // two slices carries over.
      pane->output = std::make_unique<Pane::OutputStream>(*pane->terminal);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  pane->output->handler.terminal = pane->terminal.get();
  std::string_view bytes;
  try {
    bytes = decode(data);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  pane->output->stream.nextSlice(bytes);
  return Error::none;
}

Error Viewer::loadHistory(bool alternate, uint64_t pane_id, std::string_view text) {
  Pane* pane = panes_.find(pane_id);
  if (!pane) {
    log::info(kPanesScope, "received pane history for untracked pane id=", pane_id);
    return Error::none;
  }
  Terminal& t = *pane->terminal;
  PageError pe = PageError::none;
  t.switchScreen(alternate ? Terminal::ScreenKey::alternate : Terminal::ScreenKey::primary, &pe);
  if (pe != PageError::none) return Error::OutOfMemory;
  {
    // A stream of its own keeps the captured text apart from the one that carries the pane's live
    // output.
    TerminalStreamHandler handler(t);
    TerminalStream stream(handler);
    stream.nextSlice(text);
    t.carriageReturn();
    const uint16_t rows = t.rows;
    // As many steps as there are rows clear the text off the screen wherever the cursor stopped.
    // With 24 rows and the cursor on row 3, counted from 0, 20 steps reach the bottom and the
    // other 4 scroll rows 0 to 3 off the top.
    for (uint16_t i = 0; i < rows; ++i)
      if (t.index() != PageError::none) return Error::OutOfMemory;
  }
  t.setCursorPos(1, 1);
  return Error::none;
}

Error Viewer::loadVisible(bool alternate, uint64_t pane_id, std::string_view text) {
  Pane* pane = panes_.find(pane_id);
  if (!pane) {
    log::info(kPanesScope, "received pane visible for untracked pane id=", pane_id);
    return Error::none;
  }
  Terminal& t = *pane->terminal;
  PageError pe = PageError::none;
  t.switchScreen(alternate ? Terminal::ScreenKey::alternate : Terminal::ScreenKey::primary, &pe);
  if (pe != PageError::none) return Error::OutOfMemory;
  // Live output may have reached the pane before its capture, so the screen is emptied and the
  // capture written from the top left corner.
  t.eraseDisplay(EraseDisplayMode::complete, false);
  t.setCursorPos(1, 1);
  TerminalStreamHandler handler(t);
  TerminalStream stream(handler);
  // Leaves the cursor where the text ends; the pane-state reply queued behind the captures
  // positions it.
  stream.nextSlice(text);
  return Error::none;
}

}  // namespace corvath::viewer
