// The embedding interface's key, text, preedit and view-state functions, and the keyboard map
// of the application. Each logs its own failure; nothing here throws across the interface.

#include "core/app/embed/interface_failure.h"
#include "core/app/surface/surface.h"
#include "core/include/corvath.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {
// The layout names the alt rule tells apart: US International answers 2, any other layout that
// leaves Alt free answers 1.
constexpr std::string_view kUsInternational = "English (US, intl., with dead keys)";
}  // namespace

// Sorts the current layout by what Alt does in it, which is more than the yes or no the name
// suggests: 0 means Alt types characters or the layout is unknown, and other values mean Alt is
// free. The map is loaded on first use, and the answer is kept in us_layout until reloadKeymap
// clears it.
uint8_t EmbeddedApp::isUsLayout() {
  if (!keymap_loaded) {
    if (!keymap.load()) {
      log::warn("embedded_window", "error initializing keymap err=", log::Err{"GetInputSourceFailed"});
      // Neither the flag nor us_layout is set here, so the next call tries to load the map again.
      return 0;
    }
    keymap_loaded = true;
    us_layout.reset();
  }
  if (!us_layout) {
    // A layout without a name is treated like one whose Alt selects characters, so Alt is left for
    // typing.
    const std::string name = keymap.layoutName();
    // On xkb layouts Alt selects no characters (AltGr and the level-3 choosers are other
    // modifiers), so a layout leaves Alt to act as Alt unless its Alt level types characters.
    if (name.empty() || keymap.altSelectsCharacter())
      us_layout = 0;
    else
      us_layout = name == kUsInternational ? 2 : 1;
  }
  return *us_layout;
}

void EmbeddedApp::reloadKeymap() {
  if (!keymap_loaded) return;
  // The kept answer was derived from the previous map; clearing it makes the next isUsLayout call
  // work it out anew.
  us_layout.reset();
  if (!keymap.load())
    log::err("embedded_window", "error reloading keyboard map err=", log::Err{"GetInputSourceFailed"});
}

}  // namespace corvath::app

using corvath::app::EmbeddedSurface;
using corvath::app::interfaceError;
namespace logs = corvath::log;

extern "C" {

bool corvath_surface_key(corvath_surface_t surface, corvath_input_key_s key) try {
  if (surface == nullptr) return false;
  corvath::app::Surface& s = EmbeddedSurface::from(surface)->surface;
  const corvath::app::KeyOutcome r = s.keyCallback(corvath::app::keyEventFromC(key));
  if (r.error) {
    logs::warn("embedded_window", "error processing key event err=", logs::Err{*r.error});
    return false;
  }
  // True tells the host that the key had an effect. An ignored key answers false, just as a null
  // surface or an error does.
  return r.effect != corvath::app::InputEffect::ignored;
} catch (...) {
  corvath::app::logInterfaceFailure(logs::Level::warning, "embedded_window", "error processing key event err=");
  return false;
}

bool corvath_surface_key_is_binding(corvath_surface_t surface, corvath_input_key_s key, uint8_t* flags) try {
  if (surface == nullptr) return false;
  const std::optional<uint8_t> found =
      EmbeddedSurface::from(surface)->surface.keyIsBinding(corvath::app::keyEventFromC(key));
  if (!found) return false;
  // The flags are optional and written only for a bound key, so a false answer leaves the host's
  // byte as it was.
  if (flags) *flags = *found;
  return true;
} catch (...) {
  interfaceError("error checking key binding err=");
  return false;
}

// Returns the modifiers to use when translating a key to text. Alt is taken out when it is to act
// as Alt and not to choose characters. A configured macos_option_as_alt decides alone; only
// without one is the layout asked, which may load the keyboard map on this call.
int32_t corvath_surface_key_translation_mods(corvath_surface_t surface, int32_t mods) try {
  if (surface == nullptr) return mods;
  EmbeddedSurface& es = *EmbeddedSurface::from(surface);
  using corvath::config::OptionAsAlt;
  OptionAsAlt setting = OptionAsAlt::false_;
  if (es.surface.config.macos_option_as_alt)
    setting = *es.surface.config.macos_option_as_alt;
  else if (es.app->isUsLayout() != 0)
    setting = OptionAsAlt::true_;
  // The side matters only to the left and right settings. With left, a left Alt is stripped and a
  // right one stays; with right it is the other way round. The true_ setting strips both, and
  // false_ neither.
  const bool right = mods & CORVATH_MODS_ALT_RIGHT;
  const bool strip = setting == OptionAsAlt::true_ || (setting == OptionAsAlt::left && !right) ||
                     (setting == OptionAsAlt::right && right);
  return strip ? mods & ~CORVATH_MODS_ALT : mods;
} catch (...) {
  // As when no layout can be read: option is left to type characters.
  interfaceError("error translating key mods err=");
  return mods;
}

void corvath_surface_text(corvath_surface_t surface, const char* text, uintptr_t len) try {
  // A null text with length 0 is allowed and goes on as an empty paste. With any other length it
  // would make paste read through a null pointer.
  if (surface == nullptr || (text == nullptr && len != 0)) return;
  if (corvath::app::SurfaceError e = EmbeddedSurface::from(surface)->surface.paste({text, len}, true))
    logs::err("embedded_window", "error in key callback err=", logs::Err{*e});
} catch (...) {
  interfaceError("error in key callback err=");
}

void corvath_surface_preedit(corvath_surface_t surface, const char* text, uintptr_t len) try {
  if (surface == nullptr) return;
  // Null and zero-length text both become nullopt, so the surface sees a single form of having no
  // preedit and never an empty string.
  std::optional<std::string_view> t;
  if (text != nullptr && len != 0) t = std::string_view(text, len);
  if (corvath::app::SurfaceError e = EmbeddedSurface::from(surface)->surface.preeditCallback(t))
    logs::err("embedded_window", "error in preedit callback err=", logs::Err{*e});
} catch (...) {
  interfaceError("error in preedit callback err=");
}

void corvath_surface_set_focus(corvath_surface_t surface, bool focused) try {
  if (surface) EmbeddedSurface::from(surface)->surface.setFocus(focused);
} catch (...) {
  interfaceError("error in focus callback err=");
}

void corvath_surface_set_occlusion(corvath_surface_t surface, bool visible) try {
  // The flag says whether the surface can be seen, the reverse of what the function's name
  // suggests: true means visible.
  if (surface) EmbeddedSurface::from(surface)->surface.setOcclusion(visible);
} catch (...) {
  interfaceError("error in occlusion callback err=");
}

void corvath_surface_set_content_scale(corvath_surface_t surface, double x, double y) try {
  if (surface) EmbeddedSurface::from(surface)->surface.setContentScale(x, y);
} catch (...) {
  interfaceError("error in content scale callback err=");
}

void corvath_surface_set_color_scheme(corvath_surface_t surface, int32_t scheme) try {
  if (surface) EmbeddedSurface::from(surface)->surface.setColorScheme(scheme);
} catch (...) {
  interfaceError("error in color scheme callback err=");
}

uint64_t corvath_surface_foreground_pid(corvath_surface_t surface) {
  // Without a surface the answer is 0.
  return surface ? EmbeddedSurface::from(surface)->surface.foregroundPid() : 0;
}

bool corvath_surface_mouse_captured(corvath_surface_t surface) try {
  // A null surface or an exception answers as if the mouse were not captured.
  return surface && EmbeddedSurface::from(surface)->surface.mouseCaptured();
} catch (...) {
  interfaceError("error reading mouse capture err=");
  return false;
}

}  // extern "C"
