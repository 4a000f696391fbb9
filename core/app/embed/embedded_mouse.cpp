// The mouse entries of the embedding interface. Each logs its own error and answers neutrally;
// what the application passes (positions, deltas, buttons, stages, modifier bits) is checked here
// before it reaches the surface.

#include "core/app/embed/interface_failure.h"
#include "core/app/surface/surface.h"
#include "core/include/corvath.h"
#include "core/support/log.h"

using corvath::app::EmbeddedSurface;
using corvath::app::interfaceError;
namespace logs = corvath::log;

extern "C" {

// Passes mouse buttons, movement, scrolling and pressure from the host to the surface, and reports
// the caret rectangle back. Positions are scaled and compared with the last one kept in the
// EmbeddedSurface record, so tiny movements stop here. Errors are logged, and the host then gets
// false or unchanged outputs.
bool corvath_surface_mouse_button(corvath_surface_t surface, int32_t state, int32_t button, int32_t mods) try {
  if (surface == nullptr) return false;
  // Buttons and states the interface does not name are not events.
  if (state != CORVATH_MOUSE_RELEASE && state != CORVATH_MOUSE_PRESS) return false;
  // The range has to be checked before the cast to uint8_t below, which would otherwise wrap 256
  // to button 0 and -1 to 255.
  if (button < 0 || button >= static_cast<int32_t>(corvath::app::kMouseButtons)) return false;
  corvath::app::Surface& s = EmbeddedSurface::from(surface)->surface;
  const corvath::app::Surface::MouseResult r =
      s.mouseButton(state == CORVATH_MOUSE_PRESS, static_cast<uint8_t>(button), static_cast<uint16_t>(mods));
  if (r.error) {
    logs::err("embedded_window", "error in mouse button callback err=", logs::Err{*r.error});
    return false;
  }
  return r.consumed;
} catch (...) {
  interfaceError("error in mouse button callback err=");
  return false;
}

void corvath_surface_mouse_pos(corvath_surface_t surface, double x, double y, int32_t mods) try {
  if (surface == nullptr) return;
  EmbeddedSurface& es = *EmbeddedSurface::from(surface);
  const corvath::app::PointerPos p = corvath::app::pointerPixels(x, y, es.scale_x, es.scale_y);
  // Drops movement of less than a pixel on both axes. The stored position stays as it was, so slow
  // steps add up: after 10.0, a report at 10.6 is dropped, but one at 11.2 is 1.2 away and passes.
  if (std::fabs(p.x - es.pointer_x) < 1 && std::fabs(p.y - es.pointer_y) < 1) return;
  es.pointer_x = p.x;
  es.pointer_y = p.y;
  if (std::optional<std::string_view> e = es.surface.pointerMoved(p, static_cast<uint16_t>(mods), true))
    logs::err("embedded_window", "error in cursor pos callback err=", logs::Err{*e});
} catch (...) {
  interfaceError("error in cursor pos callback err=");
}

void corvath_surface_mouse_scroll(corvath_surface_t surface, double dx, double dy, corvath_input_scroll_mods_t mods) try {
  if (surface == nullptr) return;
  if (std::optional<std::string_view> e = EmbeddedSurface::from(surface)->surface.mouseScroll(dx, dy, mods))
    logs::err("embedded_window", "error in scroll callback err=", logs::Err{*e});
} catch (...) {
  interfaceError("error in scroll callback err=");
}

// The last argument is accepted but not used; the surface is told only the stage.
void corvath_surface_mouse_pressure(corvath_surface_t surface, uint32_t stage, double) try {
  if (surface == nullptr) return;
  if (std::optional<std::string_view> e = EmbeddedSurface::from(surface)->surface.mousePressure(stage))
    logs::err("embedded_window", "error in mouse pressure callback err=", logs::Err{*e});
} catch (...) {
  interfaceError("error in mouse pressure callback err=");
}

void corvath_surface_ime_point(corvath_surface_t surface, double* x, double* y, double* width, double* height) try {
  if (surface == nullptr) return;
  // The rectangle is complete before any output is written, so a failure in imePoint leaves all
  // four values alone. Null outputs are skipped one by one.
  const corvath::app::CaretOutput r = EmbeddedSurface::from(surface)->surface.imePoint();
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.width;
  if (height) *height = r.height;
} catch (...) {
  // The application keeps the rectangle it asked with.
  interfaceError("error reading ime point err=");
}

}  // extern "C"
