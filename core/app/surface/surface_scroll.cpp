// Mouse reports to the program, the wheel and trackpad, the deep press of a force-sensing
// trackpad, and the input method's caret rectangle.

#include "core/app/surface/mouse_report.h"
#include "core/app/surface/mouse_rules.h"
#include "core/app/surface/surface.h"
#include "core/terminal/selection_units.h"

namespace corvath::app {

namespace {

using Error = std::optional<std::string_view>;

constexpr uint8_t kLeftButton = 1;
// Positive row steps are reported as up and positive column steps as right, negative ones as down
// and left.
constexpr uint8_t kWheelUp = 4, kWheelDown = 5, kWheelRight = 6, kWheelLeft = 7;

}  // namespace

// Encodes one mouse event into a stack buffer and queues it for the program; an empty encoding
// queues nothing. It reads the terminal's modes and tells queueIo that the renderer mutex is held,
// so the caller must hold it.
void Surface::reportMouse(PointerPos ptr, std::optional<uint8_t> button, MouseAction action, uint16_t mods) {
  const Terminal& t = termio->terminal;
  std::array<uint8_t, kMouseReportMax> buf;
  const MouseReportContext ctx{t.mouseEvent(), t.mouseFormat(), &size, mouse.anyPressed()};
  const size_t n = encodeMouseReport(buf, ctx, {ptr.x, ptr.y, button, action, mods}, mouse.last_reported_cell);
  if (n == 0) return;
  queueIo(termio::TermioMessage::write(std::span<const uint8_t>(buf.data(), n)), true);
}

// Turns a wheel or trackpad movement into whole row and column steps, then into one of three
// things: cursor keys on the alternate screen, wheel buttons for a program that reads the mouse,
// or a move of the viewport. Only the last reaches the wakeRenderer call at the end.
Error Surface::mouseScroll(double dx, double dy, int32_t scroll_mods) {
  showPointer();
  const bool precise = (scroll_mods & 1) != 0;
  {
    termio::FutexLock lock(renderer_state.mutex);
    Terminal& t = termio->terminal;
    const bool reports = t.mouseEvent() != Terminal::MouseEvent::none;
    // A program that reads the wheel decides itself how far one notch moves: it gets one wheel
    // event per notch, not one per row of the multiplier.
    config::MouseScrollMultiplier factor = config.mouse_scroll_multiplier;
    if (config.mouse_reporting && reports) factor.discrete = 1;
    const ScrollSteps steps = scrollSteps(mouse, dx, dy, precise, factor, size.cell_width, size.cell_height);
    if (config.mouse_reporting && reports) {
      if (Error e = setSelection(std::nullopt)) return e;
    }
    // This tests the program's mouse mode alone, not the setting: when the program asks for events
    // but mouse_reporting is off, the wheel moves the viewport and sends no cursor keys.
    if (t.activeKey() == Terminal::ScreenKey::alternate && !reports && t.modes.get(Mode::alternate_scroll)) {
      if (steps.rows != 0) {
        if (Error e = setSelection(std::nullopt)) return e;
        const bool app = t.modes.get(Mode::cursor_keys);
        // Three rows up send ESC O A three times while cursor_keys is set, and ESC [ A three times
        // otherwise.
        const std::string_view key = steps.rows > 0 ? (app ? "\x1bOA" : "\x1b[A") : (app ? "\x1bOB" : "\x1b[B");
        const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        for (int32_t i = 0; i < std::abs(steps.rows); ++i) queueIo(termio::TermioMessage::writeStable(bytes), true);
      }
      return std::nullopt;
    }
    if (config.mouse_reporting && reports) {
      const PointerPos ptr{embedded->pointer_x, embedded->pointer_y};
      for (int32_t i = 0; i < std::abs(steps.rows); ++i)
        reportMouse(ptr, steps.rows > 0 ? kWheelUp : kWheelDown, MouseAction::press, mouse.mods);
      for (int32_t i = 0; i < std::abs(steps.columns); ++i)
        reportMouse(ptr, steps.columns > 0 ? kWheelRight : kWheelLeft, MouseAction::press, mouse.mods);
      return std::nullopt;
    }
    if (steps.rows != 0) {
      Screen& screen = t.screen();
      PageList::ScrollTarget target;
      target.kind = PageList::ScrollTarget::delta_row;
      // Positive steps go up, which is a negative row delta: 3 steps become -3.
      target.delta = -int64_t{steps.rows};
      screen.images.change_counter++;
      screen.pages.scroll(target);
    }
  }
  wakeRenderer();
  return std::nullopt;
}

// Acts on entering stage 2 with the left button down: stages 1, 2, 2 select the word once, since a
// repeated stage returns early. The stage is stored before the button is checked, so a button
// pressed later at an unchanged stage 2 selects nothing.
Error Surface::mousePressure(uint32_t stage) {
  if (stage > 2 || stage == mouse.pressure_stage) return std::nullopt;
  mouse.pressure_stage = static_cast<uint8_t>(stage);
  if (stage != 2 || !mouse.click_state[kLeftButton]) return std::nullopt;
  termio::FutexLock lock(renderer_state.mutex);
  std::optional<Selection> word;
  if (const Pin* held = validClickPin()) {
    word = wordSelectionAt(*held, config.selection_word_chars);
    resetClickSequence();
    // The release that follows opens no link and sends no prompt click.
    mouse.left_click_moved = true;
  }
  if (mouse.selection_scroll_running)
    queueIo(termio::TermioMessage::flag(termio::TermioMessage::Kind::selection_scroll, false), true);
  if (word) {
    if (Error e = setSelection(*word)) return e;
    wakeRenderer();
  }
  return std::nullopt;
}

// The cursor and preedit are copied under the lock; the rectangle is worked out from the copy
// after it is released.
CaretOutput Surface::imePoint() {
  CaretInput in;
  in.size = size;
  in.scale_x = embedded->scale_x;
  in.scale_y = embedded->scale_y;
  {
    termio::FutexLock lock(renderer_state.mutex);
    const Cursor& c = termio->terminal.screen().cursor;
    in.column = c.x;
    in.row = c.y;
    // A wide entry takes two cells: one wide and two narrow entries give 4.
    if (shared.preedit_set)
      for (const renderer::PreeditEntry& e : shared.preedit) in.preedit_cells += e.wide ? 2 : 1;
  }
  return caretRect(in);
}

}  // namespace corvath::app
