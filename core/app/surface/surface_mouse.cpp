// Mouse buttons: whether a click goes to the program or stays with the surface, click counting
// into word, line and output selections, what a left release does (copy on select, links, the
// prompt click), the middle and right buttons, the pointer's modifiers and the link under it.

#include <unistd.h>

#include <mutex>


#include "core/app/surface/mouse_rules.h"
#include "core/app/surface/surface.h"
#include "core/config/paths.h"
#include "core/search/screen_formatter.h"
#include "core/support/log.h"
#include "core/terminal/selection_units.h"

namespace corvath::app {

bool hasSelection(EmbeddedSurface& es);

namespace {

using Error = std::optional<std::string_view>;

// A link a release asks to open: its kind for the application and its text.
struct LinkToOpen {
  uint32_t kind = 0;
  std::string url;
};
namespace p = action_payload;

constexpr uint8_t kLeft = 1, kRight = 2, kMiddle = 3;
// The link kinds the surface asks the application to open: a pattern match, a program's hyperlink.
constexpr uint32_t kOpenPatternLink = 0, kOpenHyperlink = 3;
// A link found on a program's hyperlink (OSC 8) rather than by a pattern.
constexpr uint8_t kHyperlinkAction = 1;
// What a line selection trims.
constexpr uint32_t kLineWhitespace[] = {0, ' ', '\t'};

Selection untracked(const Selection& s) {
  Selection out;
  out.start = s.startPin();
  out.end = s.endPin();
  out.rectangle = s.rectangle;
  return out;
}

// The plain text of a range, untrimmed; a row that wraps onto the next joins it, as the link
// patterns saw it.
std::string rangeText(Screen& screen, const Selection& range) {
  search::ScreenFormatter::Options o;
  o.screen = &screen;
  o.format = search::Format::plain;
  o.unwrap = true;
  o.trim = false;
  o.selection = range;
  std::string out;
  StringWriter w(out);
  (void)search::ScreenFormatter::format(o, w);
  return out;
}

}  // namespace

Pin* Surface::validClickPin() {
  if (mouse.left_click_pin == nullptr) return nullptr;
  Terminal& t = termio->terminal;
  if (mouse.left_click_screen != t.activeKey()) return nullptr;
  Screen* s = mouse.left_click_screen == Terminal::ScreenKey::primary ? t.primary() : t.alternate();
  if (s == nullptr || t.screenGeneration(mouse.left_click_screen) != mouse.left_click_screen_id) return nullptr;
  return mouse.left_click_pin;
}

void Surface::resetClickSequence() {
  if (mouse.left_click_pin != nullptr) {
    // Given back only to a screen that is still the one it was tracked in; a replaced screen
    // took its pins along.
    Terminal& t = termio->terminal;
    Screen* s = mouse.left_click_screen == Terminal::ScreenKey::primary ? t.primary() : t.alternate();
    if (s != nullptr && t.screenGeneration(mouse.left_click_screen) == mouse.left_click_screen_id)
      s->pages.untrackPin(mouse.left_click_pin);
    mouse.left_click_pin = nullptr;
  }
  mouse.left_click_time.reset();
  mouse.left_click_count = 0;
  mouse.left_click_unit = ClickUnit::none;
  mouse.left_click_moved = false;
  mouse.selection_scroll = SelectionScroll::none;
}

namespace {

// Surface-side helpers that need the whole surface; all with the terminal mutex held unless said.
struct Mouse {
  Surface& s;
  EmbeddedSurface& es;

  Terminal& term() { return s.termio->terminal; }
  Screen& screen() { return term().screen(); }
  PointerPos pointer() const { return {es.pointer_x, es.pointer_y}; }

  MouseCell cellAt(PointerPos p) const {
    Coordinate c;
    c.x = p.x;
    c.y = p.y;
    const Coordinate g = c.convert(Coordinate::Space::grid, s.size);
    return {g.column, g.row};
  }
  std::optional<Pin> pinAt(PointerPos p) {
    const MouseCell c = cellAt(p);
    return screen().pages.pin(Point{Point::viewport, c.column, c.row});
  }

  bool reporting() { return s.config.mouse_reporting && term().mouseEvent() != Terminal::MouseEvent::none; }

  void queueKey(std::string_view normal, std::string_view application) {
    const std::string_view bytes = term().modes.get(Mode::cursor_keys) ? application : normal;
    s.queueIo(termio::TermioMessage::writeStable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
              true);
  }

  // The link under the pointer at a left release, to be opened once the terminal mutex is let go.
  std::optional<LinkToOpen> linkAtRelease(PointerPos p) {
    LinkResult r = s.linkAtPos(p.x, p.y, s.mouse.mods);
    if (r.error) {
      log::warn("surface", "error processing links err=", log::Err{*r.error});
      return std::nullopt;
    }
    if (!r.link) return std::nullopt;
    if (r.link->action == kHyperlinkAction) {
      const std::optional<std::string_view> uri = hyperlinkUri(r.link->range.startPin());
      if (!uri) {
        log::warn("surface", "failed to get URI for OSC8 hyperlink");
        return std::nullopt;
      }
      return LinkToOpen{kOpenHyperlink, std::string(*uri)};
    }
    std::string text = rangeText(screen(), r.link->range);
    const std::string& pwd = term().pwd;
    if ((text.empty() || text[0] != '/') && !pwd.empty()) {
      std::string resolved = config::pathResolve(pwd, text);
      if (access(resolved.c_str(), F_OK) == 0) text = std::move(resolved);
    }
    return LinkToOpen{kOpenPatternLink, std::move(text)};
  }

  // The shell's cursor moved to a click on its input line; true when it was sent.
  bool promptClick(PointerPos p) {
    Terminal& t = term();
    Screen& sc = screen();
    const SemanticClick click = SemanticClick::fromBits(sc.semantic_options);
    if (click.kind == SemanticClick::Kind::none || !s.config.cursor_click_to_move) return false;
    if (t.activeKey() != Terminal::ScreenKey::primary) return false;
    const bool at_prompt = sc.cursor.row().semanticPrompt() != 0 ||
                           sc.cursor.semantic_content != static_cast<uint8_t>(SemanticContent::output);
    if (!at_prompt || s.mouse.left_click_count == 0 || s.mouse.left_click_moved || sc.selection) return false;
    const std::optional<Pin> clicked = pinAt(p);
    if (!clicked) return false;
    PromptIterator it{*sc.cursor.page_pin, std::nullopt, PageIterator::Direction::up};
    const std::optional<Pin> prompt = it.next();
    if (!prompt) {
      log::warn("surface", "cursor is at prompt but no prompt found");
      return false;
    }
    if (comparePins(*clicked, *prompt) < 0) return false;
    if (click.kind == SemanticClick::Kind::cl) {
      const PromptClickMoves moves = promptClickMoves(sc, *clicked);
      for (uint32_t i = 0; i < moves.left; ++i) queueKey("\x1b[D", "\x1bOD");
      for (uint32_t i = 0; i < moves.right; ++i) queueKey("\x1b[C", "\x1bOC");
      return true;
    }
    const MouseCell cell = cellAt(p);
    const uint64_t row = click.value == 1 ? rowSpan(sc.pages.first(), *prompt, *clicked) : uint64_t{cell.row} + 1;
    std::array<uint8_t, kClickEventMax> buf{};
    const std::optional<size_t> n = formatClickEvent(buf, uint64_t{cell.column} + 1, row);
    if (!n) {
      log::warn("surface", "error processing prompt click err=", log::Err{"NoSpaceLeft"});
      return false;
    }
    s.queueIo(termio::TermioMessage::write(std::span<const uint8_t>(buf.data(), *n)), true);
    return true;
  }

  // Left release, steps that may consume it. Terminal mutex held. A link to open is left in
  // `open` (the release is then consumed): the application is asked only after the mutex is let
  // go, since opening may show a dialog whose events come back into the surface on this thread.
  Surface::MouseResult leftRelease(PointerPos p, std::optional<LinkToOpen>& open) {
    MouseState& m = s.mouse;
    if (m.left_click_count != 0) {
      const std::optional<Pin> at = pinAt(p);
      const Pin* held = s.validClickPin();
      if (!at || held == nullptr || !(*at == *held)) m.left_click_moved = true;
      m.selection_scroll = SelectionScroll::none;
    }
    if (m.selection_scroll_running)
      s.queueIo(termio::TermioMessage::flag(termio::TermioMessage::Kind::selection_scroll, false), true);
    if (s.config.copy_on_select != config::CopyOnSelect::none_ && screen().selection) {
      if (Error e = s.setSelectionAndCopy(untracked(*screen().selection))) return {e, false};
    }
    if (m.over_link && !m.left_click_moved) {
      open = linkAtRelease(p);
      if (open) return {std::nullopt, true};
    }
    if (promptClick(p)) return {std::nullopt, true};
    return {};
  }

  // Left press: click counting. Terminal mutex held.
  Surface::MouseResult leftPress(PointerPos p, uint16_t mods) {
    MouseState& m = s.mouse;
    const std::optional<Pin> at = pinAt(p);
    if (!at) return {};
    const int64_t now = mouseClockNs(m);
    const ClickPress press{now, p.x, p.y, s.config.click_repeat_interval_ns, s.size.cell_width,
                           s.validClickPin() != nullptr};
    if (m.left_click_count != 0 && continuesClickSequence(m, press)) {
      const uint8_t old = m.left_click_count;
      m.left_click_time = now;
      m.left_click_moved = false;
      m.selection_scroll = SelectionScroll::none;
      m.left_click_count = old >= 2 ? 3 : 2;
      m.left_click_unit = unitAfterClicks(old, (mods & kModSuper) != 0);
      std::optional<Selection> sel;
      switch (m.left_click_unit) {
        case ClickUnit::word:
          sel = wordSelectionAt(*at, s.config.selection_word_chars);
          if (m.left_click_count == 2) {
            LinkResult r = s.linkAtPin(*at, 0, false);
            if (r.error) return {r.error, false};
            if (r.link) sel = r.link->range;
          }
          break;
        case ClickUnit::line: sel = screen().selectLine(*at, kLineWhitespace, true); break;
        case ClickUnit::output: sel = outputSelectionAt(screen(), *at); break;
        case ClickUnit::none: break;
      }
      if (sel) {
        if (Error e = s.setSelection(*sel)) return {e, false};
        s.wakeRenderer();
      }
      return {};
    }
    resetClickSequence();
    Pin* tracked = screen().pages.trackPin(*at);
    if (tracked == nullptr) return {"OutOfMemory", false};
    m.left_click_pin = tracked;
    m.left_click_screen = term().activeKey();
    m.left_click_screen_id = term().screenGeneration(m.left_click_screen);
    m.left_click_xpos = p.x;
    m.left_click_ypos = p.y;
    m.left_click_time = now;
    m.left_click_count = 1;
    if (screen().selection) {
      if (Error e = s.setSelection(std::nullopt)) return {e, false};
      s.wakeRenderer();
    }
    return {};
  }

  void resetClickSequence() { s.resetClickSequence(); }

  Surface::MouseResult paste(int32_t clipboard) {
    ClipboardRequest request;
    request.kind = CORVATH_CLIPBOARD_REQUEST_PASTE;
    request.clipboard = clipboard;
    ClipboardStart r = s.startClipboardRequest(clipboard, std::move(request));
    return {r.error, false};
  }

  Surface::MouseResult middlePress() {
    switch (s.config.middle_click_action) {
      case config::MiddleClickAction::primary_paste:
        if (!s.app->runtime.config.supports_selection_clipboard) return {};
        return paste(CORVATH_CLIPBOARD_SELECTION);
      case config::MiddleClickAction::clipboard_paste: return paste(CORVATH_CLIPBOARD_STANDARD);
      case config::MiddleClickAction::ignore: return {};
    }
    return {};
  }

  Surface::MouseResult rightPress(PointerPos p) {
    using R = config::RightClickAction;
    std::unique_lock<termio::FutexMutex> lock(s.renderer_state.mutex);
    const std::optional<Pin> at = pinAt(p);
    if (!at) return {};
    const R action = s.config.right_click_action;
    const bool has = screen().selection.has_value();
    auto pasteAfter = [&](bool clear) -> Surface::MouseResult {
      if (clear) {
        if (Error e = s.setSelection(std::nullopt)) return {e, false};
        s.wakeRenderer();
      }
      lock.unlock();
      Surface::MouseResult r = paste(CORVATH_CLIPBOARD_STANDARD);
      return {r.error, !r.error};
    };
    auto copy = [&]() -> Surface::MouseResult {
      static constexpr int32_t kStandard[] = {CORVATH_CLIPBOARD_STANDARD};
      if (Error e = s.copySelection(untracked(*screen().selection), kStandard, CopyFormat::mixed)) return {e, false};
      if (Error e = s.setSelection(std::nullopt)) return {e, false};
      s.wakeRenderer();
      return {std::nullopt, true};
    };
    switch (action) {
      case R::ignore: return {std::nullopt, true};
      case R::paste: return pasteAfter(true);
      case R::copy:
        if (has) return copy();
        s.wakeRenderer();
        return {std::nullopt, true};
      case R::copy_or_paste: return has ? copy() : pasteAfter(false);
      case R::context_menu: {
        if (has && screen().selection->contains(screen().pages, *at)) return {};
        LinkResult link = s.linkAtPos(p.x, p.y, s.mouse.mods);
        if (link.error) return {link.error, false};
        std::optional<Selection> sel;
        if (link.link)
          sel = link.link->range;
        else
          sel = wordSelectionAt(*at, s.config.selection_word_chars);
        if (!sel) return {};
        if (Error e = s.setSelectionAndCopy(*sel)) return {e, false};
        s.wakeRenderer();
        return {};
      }
    }
    return {};
  }
};

}  // namespace

Surface::MouseResult Surface::mouseButton(bool press, uint8_t b, uint16_t mods) {
  Mouse ms{*this, *embedded};
  showPointer();
  updatePointerMods(mods);
  const PointerPos p = ms.pointer();
  // The link modifiers may have been pressed while another view had the keys, so no key told this
  // one: the link under a Ctrl+click is looked up at the press, before the button counts as held.
  if (b == kLeft && press && !mouse.over_link && holdsLinkMods(mouse.mods)) {
    termio::FutexLock lock(renderer_state.mutex);
    relookLinkUnderPointer(p);
  }
  mouse.click_state[b] = press;
  const bool capture = mouseShiftCapture(true);

  if (b == kLeft && press && (mods & kModShift) && mouse.left_click_count != 0 && !capture &&
      hasSelection(*embedded) && mouse.left_click_time) {
    // A shift-click after a pause extends the selection as a drag from the press would.
    const int64_t now = mouseClockNs(mouse);
    if (now > *mouse.left_click_time &&
        static_cast<uint64_t>(now - *mouse.left_click_time) > config.click_repeat_interval_ns) {
      if (Error e = pointerMoved(p, mods, false)) return {e, false};
      return {std::nullopt, true};
    }
  }

  if (b == kLeft && !press) {
    std::optional<LinkToOpen> open;
    MouseResult r;
    {
      termio::FutexLock lock(renderer_state.mutex);
      r = ms.leftRelease(p, open);
    }
    if (open) {
      if (Error e = openUrl(open->kind, open->url)) {
        log::warn("surface", "error processing links err=", log::Err{*e});
        termio::FutexLock lock(renderer_state.mutex);
        if (ms.promptClick(p)) return {std::nullopt, true};
      } else {
        return r;
      }
    } else if (r.error || r.consumed) {
      return r;
    }
  }

  // A link click stays with the surface even when the program reads the mouse.
  const bool link_click = b == kLeft && mouse.over_link && holdsLinkMods(mods);
  {
    termio::FutexLock lock(renderer_state.mutex);
    if (!link_click && ms.reporting() && (!(mods & kModShift) || capture)) {
      if (Error e = setSelection(std::nullopt)) return {e, false};
      resetClickSequence();
      reportMouse(p, b, press ? MouseAction::press : MouseAction::release, mouse.mods);
      return {std::nullopt, true};
    }
  }

  if (!press) return {};
  if (b == kLeft) {
    termio::FutexLock lock(renderer_state.mutex);
    return ms.leftPress(p, mods);
  }
  if (b == kMiddle) return ms.middlePress();
  if (b == kRight) return ms.rightPress(p);
  return {};
}

void Surface::showPointer() {
  if (!mouse.hidden) return;
  mouse.hidden = false;
  embedded->send({CORVATH_ACTION_MOUSE_VISIBILITY, p::Unsigned{0}});
}

void Surface::updatePointerMods(uint16_t m) {
  if (m == mouse.mods) return;
  mouse.mods = m & kPointerMods;
  {
    termio::FutexLock lock(renderer_state.mutex);
    Terminal& t = termio->terminal;
    uint16_t shown = mouse.mods;
    if (t.mouseEvent() != Terminal::MouseEvent::none && (shown & kModShift) && !mouseShiftCapture(false))
      shown &= ~kModShift;
    shared.pointer.mods = linkMods(shown);
    t.screen().dirty |= 2;
  }
  wakeRenderer();
}

std::optional<std::string_view> Surface::refreshLinkHover(PointerPos p, MouseCell c, bool was_over_link) {
  if (p.x < 0 || p.y < 0) return std::nullopt;
  Mouse ms{*this, *embedded};
  mouse.hover_cell = c;
  std::optional<Link> link;
  // Dragged away from the press cell: no link while the button is held.
  bool dragged = false;
  if (mouse.click_state[kLeft]) {
    if (const Pin* held = validClickPin()) {
      const std::optional<Point> at = ms.screen().pages.pointFromPin(Point::viewport, *held);
      dragged = at && (at->x != c.column || at->y != c.row);
    }
  }
  std::string text;
  if (!dragged) {
    LinkResult r = linkAtPos(p.x, p.y, mouse.mods);
    if (r.error) return r.error;
    if (r.link) {
      if (r.link->action == kHyperlinkAction) {
        if (std::optional<std::string_view> uri = hyperlinkUri(r.link->range.startPin())) {
          text = *uri;
          link = r.link;
        } else {
          log::warn("surface", "failed to get URI for OSC8 hyperlink");
        }
      } else {
        text = rangeText(ms.screen(), r.link->range);
        link = r.link;
      }
    }
  }
  if (link) {
    shared.pointer.cell = std::make_pair(c.column, static_cast<uint16_t>(c.row));
    mouse.over_link = true;
    ms.screen().dirty |= 2;
    embedded->send({CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{3}});
    const bool hyper = link->action == kHyperlinkAction;
    const config::LinkPreviews previews = config.link_previews;
    if (hyper ? previews != config::LinkPreviews::false_ : previews == config::LinkPreviews::true_)
      embedded->send({CORVATH_ACTION_MOUSE_OVER_LINK, p::Text{text}});
    wakeRenderer();
    return std::nullopt;
  }
  if (was_over_link) {
    embedded->send({CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{ms.term().mouse_shape}});
    embedded->send({CORVATH_ACTION_MOUSE_OVER_LINK, p::Text{}});
    wakeRenderer();
  }
  return std::nullopt;
}

}  // namespace corvath::app
