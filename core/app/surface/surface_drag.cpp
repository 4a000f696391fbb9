// Pointer motion: the link under the pointer, motion reports, and the selection a drag of the left
// button makes, with the auto-scroll past the view's top and bottom edges.

#include "core/app/surface/mouse_rules.h"
#include "core/app/surface/surface.h"
#include "core/support/log.h"
#include "core/terminal/selection_units.h"

namespace corvath::app {

namespace {

using Error = std::optional<std::string_view>;
namespace p = action_payload;

// Index of the left button in mouse.click_state.
constexpr uint8_t kLeft = 1;

// Pixel position to grid cell, by the cell size and padding held in size.
MouseCell gridCell(PointerPos p, const Size& size) {
  Coordinate c;
  c.x = p.x;
  c.y = p.y;
  const Coordinate g = c.convert(Coordinate::Space::grid, size);
  return {g.column, g.row};
}

// The grid's columns for selection purposes: at least one.
uint32_t selectionColumns(const Size& s) {
  // Without a cell width there is nothing to divide by.
  if (s.cell_width == 0) return 1;
  // Summed in 64 bits so that two large paddings cannot wrap; paddings wider than the screen leave
  // 0 usable pixels, which still gives one column. A 400 pixel screen with 4 + 4 of padding and 9
  // pixel cells gives 392 / 9 = 43.
  const uint64_t pads = uint64_t{s.padding_left} + s.padding_right;
  const uint64_t usable = s.screen_width > pads ? s.screen_width - pads : 0;
  return static_cast<uint32_t>(std::max<uint64_t>(1, usable / s.cell_width));
}

// Takes the ends as given: the caller puts the earlier pin first.
Selection span(const Pin& a, const Pin& b) {
  Selection s;
  s.start = a;
  s.end = b;
  return s;
}

constexpr uint32_t kLineWhitespace[] = {0, ' ', '\t'};

}  // namespace

// Both callers hold renderer_state.mutex. Besides the selection from the press to C, this sets
// left_click_moved and the wanted selection_scroll; starting or stopping the scroll is left to the
// callers. Empty when there is no press to drag from or no unit is found.
std::optional<Selection> Surface::dragSelection(const Pin& C, PointerPos ptr) {
  Pin* held = validClickPin();
  if (mouse.left_click_count == 0 || held == nullptr) return std::nullopt;
  const Pin P = *held;
  Screen& screen = termio->terminal.screen();
  if (!(C == P)) mouse.left_click_moved = true;
  // In a view 200 pixels high, y = 1 asks to scroll up, y = 199 asks for nothing and y = 199.5
  // asks to scroll down.
  if (ptr.y <= 1.0f)
    mouse.selection_scroll = SelectionScroll::up;
  else if (ptr.y > static_cast<float>(size.screen_height) - 1)
    mouse.selection_scroll = SelectionScroll::down;
  else
    mouse.selection_scroll = SelectionScroll::none;
  // With the pointer ahead of the press, the selection runs from the start of the pointer's unit
  // to the end of the press's, so the pressed unit stays selected whichever way the drag goes.
  const bool before = comparePins(C, P) < 0;
  switch (mouse.left_click_unit) {
    case ClickUnit::word: {
      // Each end searches from its own pin toward the other; if either finds no word, nothing is
      // selected.
      const std::optional<Selection> w1 = nearestWordToward(P, C, config.selection_word_chars);
      const std::optional<Selection> w2 = nearestWordToward(C, P, config.selection_word_chars);
      if (!w1 || !w2) return std::nullopt;
      return before ? span(w2->start, w1->end) : span(w1->start, w2->end);
    }
    case ClickUnit::line: {
      auto line = [&](const Pin& at) {
        std::optional<Selection> l = screen.selectLine(at, kLineWhitespace, true);
        // A line that gives nothing with the whitespace set is tried again without it.
        if (!l) l = screen.selectLine(at, std::nullopt, true);
        return l;
      };
      const std::optional<Selection> lc = line(C), lp = line(P);
      if (!lc || !lp) return std::nullopt;
      return before ? span(lc->start, lp->end) : span(lp->start, lc->end);
    }
    case ClickUnit::output: {
      const std::optional<Selection> op = outputSelectionAt(screen, P);
      if (!op) return std::nullopt;
      const std::optional<Selection> oc = outputSelectionAt(screen, C);
      // A pointer that is on no output keeps the pressed output selected.
      if (!oc) return op;
      return before ? span(oc->start, op->end) : span(op->start, oc->end);
    }
    case ClickUnit::none: break;
  }
  CharacterDrag d;
  d.press = P;
  d.pointer = C;
  d.press_x = mouse.left_click_xpos;
  d.pointer_x = ptr.x;
  d.columns = selectionColumns(size);
  d.cell_width = size.cell_width;
  d.left_padding = size.padding_left;
  d.alt = (mouse.mods & kModAlt) != 0;
  std::optional<Selection> sel = characterSelection(d);
  // A character selection counts as a move even when the pointer is still on the pressed cell.
  if (sel) mouse.left_click_moved = true;
  return sel;
}

void Surface::relookLinkUnderPointer(PointerPos p) {
  const bool was = mouse.over_link;
  mouse.over_link = false;
  if (Error e = refreshLinkHover(p, gridCell(p, size), was))
    log::warn("surface", "failed to refresh links err=", log::Err{*e});
}

Error Surface::pointerMoved(PointerPos ptr, uint16_t mods, bool apply_mods) {
  Terminal& t = termio->terminal;
  if (ptr.x < 0 || ptr.y < 0) {
    mouse.hover_cell.reset();
    if (mouse.over_link) {
      mouse.over_link = false;
      embedded->send({CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{t.mouse_shape}});
      embedded->send({CORVATH_ACTION_MOUSE_OVER_LINK, p::Text{}});
      wakeRenderer();
    }
    // The lock ends with this block, before the function takes it again below. There is no return
    // here: a drag past the top or left edge goes on to the selection code, where a y below 0
    // scrolls up.
    termio::FutexLock lock(renderer_state.mutex);
    shared.pointer.cell.reset();
    t.screen().dirty |= 2;
  }
  showPointer();
  if (apply_mods) updatePointerMods(mods);
  const MouseCell c = gridCell(ptr, size);
  const bool was = mouse.over_link;
  mouse.over_link = false;

  termio::FutexLock lock(renderer_state.mutex);
  shared.pointer.cell.reset();
  const bool reports = t.mouseEvent() != Terminal::MouseEvent::none;
  const bool shift = (mouse.mods & kModShift) != 0;
  // Having been over a link counts as a new cell, since over_link was just cleared and must be
  // worked out again.
  const bool moved_cell = was || !mouse.hover_cell || !(*mouse.hover_cell == c);
  if (moved_cell && (!reports || (shift && !mouseShiftCapture(false)) || holdsLinkMods(mouse.mods))) {
    if (Error e = refreshLinkHover(ptr, c, was)) return e;
  }
  if (config.mouse_reporting && reports) {
    // Shift held with a button down, when the program does not capture shift, skips the report and
    // leaves the motion to the selection below.
    if (!shift || mouseShiftCapture(false) || !mouse.anyPressed()) {
      std::optional<uint8_t> button;
      // The lowest numbered pressed button is reported, or none for plain motion.
      for (uint8_t b = 0; b < kMouseButtons; ++b) {
        if (mouse.click_state[b]) {
          button = b;
          break;
        }
      }
      reportMouse(ptr, button, MouseAction::motion, mouse.mods);
      return std::nullopt;
    }
  }
  if (!mouse.click_state[kLeft] || mouse.left_click_count == 0 || validClickPin() == nullptr) return std::nullopt;
  wakeRenderer();
  const std::optional<Pin> at = t.screen().pages.pin(Point{Point::viewport, c.column, c.row});
  if (!at) return std::nullopt;
  const std::optional<Selection> sel = dragSelection(*at, ptr);
  using K = termio::TermioMessage::Kind;
  // Queued only when the wanted state differs from the running one, which selectionScrollTick
  // records. The last argument is true here, where the mutex is held, and false there, where it is
  // not yet taken.
  if (mouse.selection_scroll == SelectionScroll::none && mouse.selection_scroll_running)
    queueIo(termio::TermioMessage::flag(K::selection_scroll, false), true);
  else if (mouse.selection_scroll != SelectionScroll::none && !mouse.selection_scroll_running)
    queueIo(termio::TermioMessage::flag(K::selection_scroll, true), true);
  return setSelection(sel);
}

Error Surface::selectionScrollTick(bool active) {
  mouse.selection_scroll_running = active;
  if (!active) return std::nullopt;
  // The pointer came back inside the view: ask for the stop and scroll no further.
  if (mouse.selection_scroll == SelectionScroll::none) {
    queueIo(termio::TermioMessage::flag(termio::TermioMessage::Kind::selection_scroll, false), false);
    return std::nullopt;
  }
  // The last known pointer position: it may be at rest while the rows move under it.
  const PointerPos ptr{embedded->pointer_x, embedded->pointer_y};
  const MouseCell c = gridCell(ptr, size);
  termio::FutexLock lock(renderer_state.mutex);
  Terminal& t = termio->terminal;
  if (mouse.left_click_count == 0) return std::nullopt;
  if (validClickPin() == nullptr) {
    resetClickSequence();
    return std::nullopt;
  }
  Screen& screen = t.screen();
  PageList::ScrollTarget target;
  target.kind = PageList::ScrollTarget::delta_row;
  target.delta = mouse.selection_scroll == SelectionScroll::up ? -1 : 1;
  screen.images.change_counter++;
  screen.pages.scroll(target);
  std::optional<Selection> sel;
  // Looked up after the scroll, so the same cell now names the row that moved under the pointer
  // and the selection grows by it.
  if (const std::optional<Pin> at = screen.pages.pin(Point{Point::viewport, c.column, c.row}))
    sel = dragSelection(*at, ptr);
  if (mouse.left_click_count == 0) return std::nullopt;
  if (Error e = setSelection(sel)) return e;
  wakeRenderer();
  return std::nullopt;
}

}  // namespace corvath::app
