#pragma once
// The mouse report encoder: one pointer event as the bytes of the program's mouse protocol (the
// X10 byte form, its UTF-8 variant, SGR, urxvt and SGR in pixels), after the filters of the
// program's mouse-event mode, the view's bounds and motion in the same cell. Pure: the surface
// queues what it returns (`Surface.reportMouse`).

#include <array>
#include <cstdint>
#include <optional>

#include "core/app/surface/mouse_state.h"
#include "core/termio/termio_message.h"

namespace corvath::app {

inline constexpr size_t kMouseReportMax = 38;

struct MouseReport {
  float x = 0, y = 0;              // pixels of the surface, padding included
  std::optional<uint8_t> button;   // a corvath_input_mouse_button_e; none: motion without a button
  MouseAction action = MouseAction::press;
  uint16_t mods = 0;
};

struct MouseReportContext {
  Terminal::MouseEvent mode = Terminal::MouseEvent::none;
  Terminal::MouseFormat format = Terminal::MouseFormat::x10;
  const termio::SizeRecord* size = nullptr;
  bool any_pressed = false;
};

// The report's bytes in `out` and their count; 0 when the event is not reported. Sets
// `last_reported_cell` for every event that passes the filters.
size_t encodeMouseReport(std::array<uint8_t, kMouseReportMax>& out, const MouseReportContext& ctx,
                         const MouseReport& event, std::optional<MouseCell>& last_reported_cell);

}  // namespace corvath::app
