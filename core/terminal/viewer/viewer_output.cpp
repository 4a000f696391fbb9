// Reply blocks: each answers the oldest queued command and is read by that command's kind.

#include <new>

#include "core/support/log.h"
#include "core/terminal/viewer/viewer.h"

namespace corvath::viewer {
namespace {

// Reads the peer's replies and applies them to the viewer's version, windows and pane terminals.
// `handleCommandOutput` takes the oldest command off the queue and passes the reply to the reader
// for its kind; window lists and pane states are split into lines by `eachLine` and into fields by
// `Fields`. A window list is parsed whole before `syncPanes` sees it, whereas pane states are
// applied line by line, so lines ahead of a bad one keep their effect. A reply about a pane that
// is not in the table is logged and passed over without an error.
constexpr std::string_view kOutputScope = "terminal_vesk_viewer";

std::string_view trim(std::string_view s, std::string_view blanks) {
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Calls `f` with every non-empty line, trimmed of spaces, tabs and carriage returns; stops at the
// first error.
template <typename F>
Error eachLine(std::string_view content, F&& f) {
  size_t pos = 0;
  for (;;) {
    const size_t lf = content.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? content.size() : lf;
    const std::string_view line = trim(content.substr(pos, end - pos), " \t\r");
    if (!line.empty())
      if (const Error e = f(line); e != Error::none) return e;
    // Text after the last line feed has been handled as a line by now, so the reply need not end
    // in one.
    if (lf == std::string_view::npos) return Error::none;
    pos = lf + 1;
  }
}

// Splits a line at every separator, handing out one field at a time.
struct Fields {
  std::string_view rest;
  bool done = false;
  char sep;
  std::optional<std::string_view> next() {
    if (done) return std::nullopt;
    const size_t p = rest.find(sep);
    if (p == std::string_view::npos) {
      // Set while the last field is handed out, not one call later; the readers below rely on this
      // to tell missing fields from extra ones. The last field may be empty: "a;" gives "a", then
      // "", then nothing.
      done = true;
      return rest;
    }
    const std::string_view f = rest.substr(0, p);
    rest.remove_prefix(p + 1);
    return f;
  }
};

std::optional<uint64_t> sigilNumber(std::string_view f, char sigil) {
  // At least one character must follow the sigil, so "%7" goes on to the number parser and a lone
  // "%" is refused.
  if (f.size() < 2 || f[0] != sigil) return std::nullopt;
  return parseNumber(f.substr(1));
}

// The 25 fields of a pane-state line.
struct PaneState {
  uint64_t pane_id = 0;
  uint64_t cursor_x = 0, cursor_y = 0;
  // This and `pane_tabs` are views into the reply line and must not outlive it.
  std::string_view cursor_shape;
  bool alternate_on = false;
  uint64_t alternate_saved_x = 0, alternate_saved_y = 0;
  uint64_t scroll_region_upper = 0, scroll_region_lower = 0;
  std::string_view pane_tabs;
  // The 14 mode flags, in the order of `kModes`.
  bool flags[14] = {};
};

// Field number (from 1) of each mode flag, and the mode it sets by number and kind.
constexpr struct {
  uint8_t field;
  uint16_t number;
  // ANSI and DEC private modes are numbered separately, so the number alone does not identify a
  // mode: 4 is insert mode only with `ansi` true.
  bool ansi;
} kModes[14] = {
    {4, 25, false},   {7, 12, false},   {11, 4, true},      {12, 7, false},    {13, 66, false},
    {14, 1, false},   {15, 6, false},   {16, 1003, false},  {17, 1002, false}, {18, 1000, false},
    {19, 1005, false}, {20, 1006, false}, {21, 1004, false}, {22, 2004, false},
};

// Field numbers follow the order of the format string in `writeCommand`; a change there means
// renumbering these cases and the `kModes` rows.
Error readPaneState(std::string_view line, PaneState& s) {
  Fields fields{line, false, ';'};
  for (uint8_t i = 1; i <= 25; ++i) {
    const std::optional<std::string_view> f = fields.next();
    if (!f) return Error::MissingEntry;
    auto number = [&](uint64_t& out) {
      const auto v = parseNumber(*f);
      if (!v) return false;
      out = *v;
      return true;
    };
    bool ok = true;
    switch (i) {
      case 1: {
        const auto id = sigilNumber(*f, '%');
        ok = id.has_value();
        if (ok) s.pane_id = *id;
        break;
      }
      case 2: ok = number(s.cursor_x); break;
      case 3: ok = number(s.cursor_y); break;
      case 5: s.cursor_shape = *f; break;
      case 6: break;
      case 8: s.alternate_on = *f == "1"; break;
      case 9: ok = number(s.alternate_saved_x); break;
      case 10: ok = number(s.alternate_saved_y); break;
      case 23: ok = number(s.scroll_region_upper); break;
      case 24: ok = number(s.scroll_region_lower); break;
      case 25: s.pane_tabs = *f; break;
      default:
        // The numbers left over are 4, 7 and 11 to 22, one for each row of `kModes`. A value other
        // than "1", the empty one included, clears the flag and does not fail the line.
        for (size_t k = 0; k < 14; ++k)
          if (kModes[k].field == i) s.flags[k] = *f == "1";
        break;
    }
    if (!ok) return Error::FormatError;
  }
  // Still unset after 25 reads means a separator followed the 25th field, so even an empty 26th
  // field is refused.
  if (!fields.done) return Error::ExtraEntry;
  return Error::none;
}

// Both screens have the terminal's size.
bool onScreen(uint64_t x, uint64_t y, const Terminal& t) {
  // Compared at 64 bits, before the callers narrow the values to 16: 65540 would otherwise turn
  // into 4 and pass.
  return x < 65536 && y < 65536 && x < t.cols && y < t.rows;
}

}  // namespace

Error Viewer::handleCommandOutput(std::string_view content, bool error) {
  if (queue_.empty()) {
    log::info(kOutputScope, "unexpected block output err=", error);
    return Error::none;
  }
  // A copy, because a window list queues further commands while it is handled, which can replace
  // the storage a reference would point into.
  const Command c = queue_.front();
  // Taken off before the reply is read, so a reply that fails to parse still uses up its command
  // and the next block meets the right one.
  queue_.pop();
  switch (c.kind) {
    case Command::Kind::vesk_version:
      return setVersion(content);
    case Command::Kind::list_windows:
      return listWindows(content);
    case Command::Kind::pane_history:
      return loadHistory(c.alternate, c.pane_id, content);
    case Command::Kind::pane_visible:
      return loadVisible(c.alternate, c.pane_id, content);
    case Command::Kind::pane_state:
      return paneState(content);
  }
  return Error::none;
}

Error Viewer::setVersion(std::string_view content) {
  const std::string_view text = trim(content, " \t\r\n");
  // A blank reply is no error and keeps the version already held.
  if (text.empty()) return Error::none;
  if (text.find(' ') != std::string_view::npos) {
    log::info(kOutputScope, "failed to parse vesk version: ", log::Escaped{text});
    return Error::ExtraEntry;
  }
  try {
    version_ = std::string(text);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::none;
}

Error Viewer::listWindows(std::string_view content) {
  std::vector<Window> list;
  const Error e = eachLine(content, [&](std::string_view line) {
    Fields fields{line, false, ' '};
    Window w;
    Error err = Error::none;
    for (int i = 1; i <= 4 && err == Error::none; ++i) {
      const auto f = fields.next();
      // `done` within the first four fields means the line ended before a layout; otherwise the
      // layout is what `rest` holds after the fourth separator.
      if (!f || fields.done) {
        err = Error::MissingEntry;
        break;
      }
      std::optional<uint64_t> v;
      // The session id has to be well formed, but its number is not kept.
      if (i == 1) v = sigilNumber(*f, '$');
      if (i == 2) v = sigilNumber(*f, '@');
      if (i >= 3) v = parseNumber(*f);
      if (!v) err = Error::FormatError;
      if (i == 2 && v) w.id = *v;
      if (i == 3 && v) w.width = *v;
      if (i == 4 && v) w.height = *v;
    }
    const std::string_view layout = fields.rest;
    if (err == Error::none && layout.find(' ') != std::string_view::npos) err = Error::ExtraEntry;
    if (err != Error::none) {
      log::info(kOutputScope, "failed to parse list-windows line: ", log::Escaped{line});
      return err;
    }
    // One bad layout ends the walk over the lines, so the windows parsed before it are dropped too
    // and the current list stays.
    if (const LayoutError le = Layout::parseWithChecksum(layout, w.layout); le != LayoutError::none) {
      log::info(kOutputScope, "failed to parse window layout id=", w.id, " layout=", log::Escaped{layout});
      return fromLayout(le);
    }
    try {
      list.push_back(std::move(w));
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return Error::none;
  });
  if (e != Error::none) return e;
  if (const Error s = syncPanes(&list); s != Error::none) return s;
  try {
    Action a;
    a.tag = Action::Tag::windows;
    // A view of the member list, not of `list`, whose contents `syncPanes` has moved away. Taken
    // before that call, it would refer to the replaced windows.
    a.windows = windows_;
    actions_.push_back(a);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::none;
}

Error Viewer::paneState(std::string_view content) {
  return eachLine(content, [&](std::string_view line) {
    PaneState s;
    if (const Error e = readPaneState(line, s); e != Error::none) {
      log::info(kOutputScope, "failed to parse list-panes line: ", log::Escaped{line});
      return e;
    }
    Pane* pane = panes_.find(s.pane_id);
    if (!pane) {
      log::info(kOutputScope, "received pane state for untracked pane id=", s.pane_id);
      return Error::none;
    }
    Terminal& t = *pane->terminal;
    PageError pe = PageError::none;
    // Comes first because the cursor position and shape below go to the current screen. The
    // captures queued for a new pane end on the alternate screen, so this also brings the primary
    // one back when the peer shows it.
    t.switchScreen(s.alternate_on ? Terminal::ScreenKey::alternate : Terminal::ScreenKey::primary, &pe);
    if (pe != PageError::none) return Error::OutOfMemory;
    Screen& active = t.screen();
    // A position outside this terminal leaves the cursor where it is; the rest of the line still
    // applies.
    if (onScreen(s.cursor_x, s.cursor_y, t))
      active.cursorAbsolute(static_cast<uint16_t>(s.cursor_x), static_cast<uint16_t>(s.cursor_y));
    // An unknown shape name matches none of the three tests and leaves the shape as it was.
    if (s.cursor_shape == "block") active.cursor.shape = CursorShape::block;
    if (s.cursor_shape == "underline") active.cursor.shape = CursorShape::underline;
    if (s.cursor_shape == "bar") active.cursor.shape = CursorShape::bar;
    if (Screen* alt = t.alternate(); alt && onScreen(s.alternate_saved_x, s.alternate_saved_y, t))
      alt->cursorAbsolute(static_cast<uint16_t>(s.alternate_saved_x),
                          static_cast<uint16_t>(s.alternate_saved_y));
    // Cleared flags are written as well as set ones, so a mode left on earlier is switched off.
    // Numbers that `modeFromInt` does not know are skipped.
    for (size_t k = 0; k < 14; ++k)
      if (const std::optional<Mode> m = modeFromInt(kModes[k].number, kModes[k].ansi))
        t.modes.set(*m, s.flags[k]);
    // A region needs two rows or more and a bottom row on the screen. With 24 rows, 0 to 23 is
    // taken, while 5 to 5 or 0 to 24 leaves the old region in place.
    if (s.scroll_region_upper < s.scroll_region_lower && s.scroll_region_lower < t.rows) {
      t.scrolling_region.top = static_cast<uint16_t>(s.scroll_region_upper);
      t.scrolling_region.bottom = static_cast<uint16_t>(s.scroll_region_lower);
    }
    // The stops are replaced, not merged: "8,16,200" on 80 columns leaves stops at 8 and 16 alone.
    t.tabClearAll();
    Fields tabs{s.pane_tabs, false, ','};
    while (const auto piece = tabs.next()) {
      const auto col = parseNumber(*piece);
      if (col && *col < t.cols) t.tabSetAt(static_cast<uint16_t>(*col));
    }
    return Error::none;
  });
}

}  // namespace corvath::viewer
