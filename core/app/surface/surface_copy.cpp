// The surface's selection and its copies: setting and clearing the selection (with the
// application told of each change), copying it to the application's clipboards as plain text,
// VT or HTML, copy on select, and the selection's text for other features. Every operation but
// selectionString runs with the terminal mutex held by its caller.

#include "core/app/surface/surface_text.h"

#include "core/app/surface/surface.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

// The texts of one copy format, in the order they are offered.
struct CopyEntries {
  // These views must refer to NUL-terminated literals, because copySelection passes on only their
  // data() pointer, without a length.
  std::string_view mimes[2];
  search::Format formats[2];
  size_t count = 0;
};

// VT text is offered as text/plain too, so the format and not the MIME type tells the two apart.
// Only the first `count` slots mean anything; for mixed, plain text comes before HTML, and that
// order is kept in what the clipboard receives.
CopyEntries copyEntries(CopyFormat f) {
  switch (f) {
    case CopyFormat::plain: return {{"text/plain", {}}, {search::Format::plain, {}}, 1};
    case CopyFormat::vt: return {{"text/plain", {}}, {search::Format::vt, {}}, 1};
    case CopyFormat::html: return {{"text/html", {}}, {search::Format::html, {}}, 1};
    case CopyFormat::mixed: break;
  }
  return {{"text/plain", "text/html"}, {search::Format::plain, search::Format::html}, 2};
}

// Used for log messages only; a value that is neither of the two cases reads as "standard".
std::string_view clipboardName(int32_t clipboard) {
  switch (clipboard) {
    case CORVATH_CLIPBOARD_SELECTION: return "selection";
    case CORVATH_CLIPBOARD_PRIMARY: return "primary";
    default: return "standard";
  }
}

}  // namespace

search::CodepointMap clipboardCodepointMap(const config::ClipboardCodepointMap& m) {
  search::CodepointMap out;
  out.entries.reserve(m.list.size());
  for (const auto& e : m.list) out.entries.push_back({e.range.first, e.range.last, e.replacement});
  return out;
}

bool formatSelection(Terminal& t, const Selection& sel, const TextOptions& options, Writer& out) {
  search::ScreenFormatter::Options o;
  o.screen = &t.screen();
  o.codepoint_map = options.codepoint_map;
  o.palette = &t.palette.current;
  // A colour override wins over the default; slot 0 holds the foreground and slot 1 the
  // background.
  o.foreground = t.colors[0].override_value ? t.colors[0].override_value : t.colors[0].default_value;
  o.background = t.colors[1].override_value ? t.colors[1].override_value : t.colors[1].default_value;
  o.format = options.format;
  o.unwrap = true;
  o.trim = options.trim;
  o.selection = sel;
  o.cell_map = options.cell_map;
  return search::ScreenFormatter::format(o, out);
}

// Passes no palette, colours or codepoint map, so the clipboard replacements don't apply here. A
// formatter failure gives nullopt and drops partial text, which keeps it distinct from an empty
// string.
std::optional<std::string> screenSelectionString(Screen& screen, const Selection& sel, bool trim,
                                                 search::CellMap* map) {
  search::ScreenFormatter::Options o;
  o.screen = &screen;
  o.format = search::Format::plain;
  o.unwrap = true;
  o.trim = trim;
  o.selection = sel;
  o.cell_map = map;
  std::string text;
  StringWriter w(text);
  if (!search::ScreenFormatter::format(o, w)) return std::nullopt;
  return text;
}

// An empty result means success. The screen's selection holds tracked pins: pins that arrive
// already tracked are taken over, otherwise new ones are tracked here. Clearing when nothing is
// selected sends no action.
SurfaceError Surface::setSelection(std::optional<Selection> next) {
  Screen& screen = termio->terminal.screen();
  if (!next) {
    if (!screen.selection) return std::nullopt;
    screen.clearSelection();
    embedded->send({CORVATH_ACTION_SELECTION_CHANGED, {}});
    return std::nullopt;
  }
  // Compared now because the old selection is overwritten below. Equality only suppresses the
  // action; the pins are still replaced.
  const bool same = screen.selection && Selection::eql(*screen.selection, *next);
  Pin* start = next->tracked_start;
  Pin* end = next->tracked_end;
  // Both new pins are obtained before the old ones are released, so running out of memory leaves
  // the current selection as it was.
  if (start == nullptr || end == nullptr) {
    start = screen.pages.trackPin(next->startPin());
    if (start == nullptr) return "OutOfMemory";
    end = screen.pages.trackPin(next->endPin());
    if (end == nullptr) {
      screen.pages.untrackPin(start);
      return "OutOfMemory";
    }
  }
  // A pin that the new selection reuses must stay tracked. If the old pins are A and B and the new
  // ones B and C, only A is untracked.
  if (screen.selection) {
    Selection& old = *screen.selection;
    if (old.tracked_start && old.tracked_start != start && old.tracked_start != end)
      screen.pages.untrackPin(old.tracked_start);
    if (old.tracked_end && old.tracked_end != start && old.tracked_end != end) screen.pages.untrackPin(old.tracked_end);
  }
  Selection stored;
  stored.start = *start;
  stored.end = *end;
  stored.rectangle = next->rectangle;
  stored.tracked_start = start;
  stored.tracked_end = end;
  screen.selection = stored;
  screen.dirty |= 1;
  if (!same) embedded->send({CORVATH_ACTION_SELECTION_CHANGED, {}});
  return std::nullopt;
}

// The copy follows even when the selection equals the previous one, since setSelection reports
// success for that too.
SurfaceError Surface::setSelectionAndCopy(const Selection& selection) {
  if (SurfaceError e = setSelection(selection)) return e;
  int32_t clipboards[2];
  size_t n = 0;
  switch (config.copy_on_select) {
    case config::CopyOnSelect::none_: return std::nullopt;
    case config::CopyOnSelect::primary: clipboards[n++] = CORVATH_CLIPBOARD_SELECTION; break;
    case config::CopyOnSelect::clipboard: clipboards[n++] = CORVATH_CLIPBOARD_STANDARD; break;
    case config::CopyOnSelect::both:
      clipboards[n++] = CORVATH_CLIPBOARD_STANDARD;
      clipboards[n++] = CORVATH_CLIPBOARD_SELECTION;
      break;
  }
  return copySelection(selection, {clipboards, n}, CopyFormat::mixed);
}

// Every text is built before the first clipboard is written, so with mixed a failure in the HTML
// leaves the plain text unwritten as well. Such a failure is logged rather than returned.
SurfaceError Surface::copySelection(const Selection& selection, std::span<const int32_t> clipboards, CopyFormat format) {
  Terminal& t = termio->terminal;
  const CopyEntries entries = copyEntries(format);
  const search::CodepointMap map = clipboardCodepointMap(config.clipboard_codepoint_map);
  std::string texts[2];
  bool built = true;
  // Growing the strings can throw, which is handled like a formatter that returns false.
  try {
    for (size_t i = 0; i < entries.count && built; ++i) {
      TextOptions o;
      o.format = entries.formats[i];
      o.trim = config.clipboard_trim_trailing_spaces;
      o.codepoint_map = map.entries.empty() ? nullptr : &map;
      StringWriter w(texts[i]);
      built = formatSelection(t, selection, o, w);
    }
  } catch (const std::exception&) {
    built = false;
  }
  if (!built) {
    // The selection stays; only the clipboards it was to be copied to are left as they were.
    for (const int32_t clipboard : clipboards)
      log::err("surface", "error setting clipboard string clipboard=", log::Tag{clipboardName(clipboard)}, " err=",
               log::Err{"OutOfMemory"});
    return std::nullopt;
  }
  // The entries point into `texts` and the MIME literals, so they are valid only until this
  // function returns.
  corvath_clipboard_content_s contents[2];
  for (size_t i = 0; i < entries.count; ++i)
    contents[i] = {entries.mimes[i].data(), texts[i].c_str(), texts[i].size()};
  for (const int32_t clipboard : clipboards) writeClipboard(clipboard, {contents, entries.count}, false);
  return std::nullopt;
}

// Returns an owned string, usable after the lock is released. Trailing spaces are kept whatever
// the clipboard trim setting says.
std::optional<std::string> Surface::selectionString() {
  termio::FutexLock lock(renderer_state.mutex);
  Screen& screen = termio->terminal.screen();
  if (!screen.selection) return std::nullopt;
  return screenSelectionString(screen, *screen.selection, false, nullptr);
}

// Pass true for `lock` only when the caller doesn't hold the terminal mutex. The settings always
// and never decide without reading the terminal.
bool Surface::mouseShiftCapture(bool lock) {
  switch (config.mouse_shift_capture) {
    case config::MouseShiftCapture::always: return true;
    case config::MouseShiftCapture::never: return false;
    default: break;
  }
  uint32_t flags = 0;
  if (lock) {
    termio::FutexLock l(renderer_state.mutex);
    flags = termio->terminal.flags;
  } else {
    flags = termio->terminal.flags;
  }
  // What the program asked: unset 0, refuse 1, capture 2.
  switch ((flags >> Terminal::mouse_shift_capture_shift) & 3) {
    case 1: return false;
    case 2: return true;
    // With no request from the program the configuration decides. A program's 2 therefore captures
    // even if the setting is not true_, and its 1 refuses even if it is.
    default: return config.mouse_shift_capture == config::MouseShiftCapture::true_;
  }
}

}  // namespace corvath::app
