/*
 * Translates GDK key data into the core's terms with stateless functions, so callers pass in
 * everything the answer depends on, including which right-hand modifiers are held. Modifier state
 * and modifier keyvals become core bits, and keypad keyvals may replace the hardware code. Text
 * goes from keyval to UTF-8, and its first code point then decides whether it counts as printable.
 * The display's keyboard map is consulted in one place, which the lookup of unmodified text builds
 * on.
 */
#include "TerminalKit/key_translation.h"

#include <gdk/gdkkeysyms.h>
#include <linux/input-event-codes.h>

#include "core/include/corvath.h"

namespace terminalkit {

int32_t coreMods(GdkModifierType state, RightHandMods held) {
  int32_t mods = 0;
  // A right-hand bit passes only together with its plain bit: if held has the right control bit
  // but state shows shift alone, the result is shift alone.
  if (state & GDK_SHIFT_MASK) mods |= CORVATH_MODS_SHIFT | (held & CORVATH_MODS_SHIFT_RIGHT);
  if (state & GDK_CONTROL_MASK) mods |= CORVATH_MODS_CTRL | (held & CORVATH_MODS_CTRL_RIGHT);
  if (state & GDK_ALT_MASK) mods |= CORVATH_MODS_ALT | (held & CORVATH_MODS_ALT_RIGHT);
  if (state & GDK_SUPER_MASK) mods |= CORVATH_MODS_SUPER | (held & CORVATH_MODS_SUPER_RIGHT);
  if (state & GDK_LOCK_MASK) mods |= CORVATH_MODS_CAPS;
  return mods;
}

int32_t withoutControlAndSuper(int32_t mods) {
  // The side bits go too, so no right-hand bit is left without its modifier.
  return mods & ~(CORVATH_MODS_CTRL | CORVATH_MODS_CTRL_RIGHT | CORVATH_MODS_SUPER | CORVATH_MODS_SUPER_RIGHT);
}

std::optional<ModifierKey> modifierKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L: return ModifierKey{CORVATH_MODS_SHIFT, 0};
    case GDK_KEY_Shift_R: return ModifierKey{CORVATH_MODS_SHIFT, CORVATH_MODS_SHIFT_RIGHT};
    case GDK_KEY_Control_L: return ModifierKey{CORVATH_MODS_CTRL, 0};
    case GDK_KEY_Control_R: return ModifierKey{CORVATH_MODS_CTRL, CORVATH_MODS_CTRL_RIGHT};
    // Meta counts as alt, on either side.
    case GDK_KEY_Alt_L:
    case GDK_KEY_Meta_L: return ModifierKey{CORVATH_MODS_ALT, 0};
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_R: return ModifierKey{CORVATH_MODS_ALT, CORVATH_MODS_ALT_RIGHT};
    case GDK_KEY_Super_L: return ModifierKey{CORVATH_MODS_SUPER, 0};
    case GDK_KEY_Super_R: return ModifierKey{CORVATH_MODS_SUPER, CORVATH_MODS_SUPER_RIGHT};
    case GDK_KEY_Caps_Lock: return ModifierKey{CORVATH_MODS_CAPS, 0};
    default: return std::nullopt;
  }
}

bool switchesLayout(guint keyval) {
  return keyval == GDK_KEY_ISO_Next_Group || keyval == GDK_KEY_ISO_Prev_Group || keyval == GDK_KEY_ISO_First_Group ||
         keyval == GDK_KEY_ISO_Last_Group;
}

uint32_t coreKeycode(guint keyval, uint32_t keycode) {
  // The window system numbers keys as the kernel does, eight higher.
  constexpr uint32_t kOffset = 8;
  // With num lock on the keypad's 7 arrives as KP_7 and keeps its keycode; with it off it arrives
  // as KP_Home and becomes 102 + 8 = 110.
  switch (keyval) {
    case GDK_KEY_KP_Up: return KEY_UP + kOffset;
    case GDK_KEY_KP_Down: return KEY_DOWN + kOffset;
    case GDK_KEY_KP_Left: return KEY_LEFT + kOffset;
    case GDK_KEY_KP_Right: return KEY_RIGHT + kOffset;
    case GDK_KEY_KP_Home: return KEY_HOME + kOffset;
    case GDK_KEY_KP_End: return KEY_END + kOffset;
    case GDK_KEY_KP_Page_Up: return KEY_PAGEUP + kOffset;
    case GDK_KEY_KP_Page_Down: return KEY_PAGEDOWN + kOffset;
    case GDK_KEY_KP_Insert: return KEY_INSERT + kOffset;
    case GDK_KEY_KP_Delete: return KEY_DELETE + kOffset;
    default: return keycode;
  }
}

std::string keyvalText(guint keyval) {
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0) return {};
  char buf[8];
  const int n = g_unichar_to_utf8(c, buf);
  // g_unichar_to_utf8 writes no terminating NUL, so the length must be passed.
  return std::string(buf, static_cast<size_t>(n));
}

uint32_t firstCodePoint(const std::string& text) {
  if (text.empty()) return 0;
  const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
  // GLib returns -1 for an invalid sequence and -2 for one cut short; both become 0.
  return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0 : c;
}

bool printableText(const std::string& text) {
  const uint32_t c = firstCodePoint(text);
  // Empty or invalid text yields 0 and so fails the lower bound.
  return c >= 0x20 && c != 0x7F;
}

guint keyvalUnder(GdkDisplay* display, uint32_t keycode, GdkModifierType state, uint32_t layout) {
  guint keyval = 0;
  if (display && gdk_display_translate_key(display, keycode, state, static_cast<int>(layout), &keyval, nullptr,
                                           nullptr, nullptr))
    return keyval;
  return 0;
}

std::optional<std::string> unmodifiedText(GdkDisplay* display, uint32_t keycode, uint32_t layout) {
  // An empty state drops the held modifiers: Shift+A gives "a".
  const guint keyval = keyvalUnder(display, keycode, static_cast<GdkModifierType>(0), layout);
  if (keyval == 0) return std::nullopt;
  return keyvalText(keyval);
}

}  // namespace terminalkit
