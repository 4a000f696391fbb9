// The keyboard layout through xkbcommon: the X server's keymap under GDK's X11 backend, else
// xkbcommon's defaults.

#include "platform/ui/keymap.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#ifdef KAVRO_KEYMAP_GDK
#include <gdk/gdk.h>
#include <gdk/x11/gdkx.h>
#endif

namespace platform::ui {

// The context goes last, since clear() leaves it in place.
Keymap::~Keymap() {
  clear();
  if (context_) xkb_context_unref(context_);
}

// Drops only the keymap and its group. The context stays so that the next load can reuse it, and
// nulling the pointer makes a second call harmless.
void Keymap::clear() {
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = nullptr;
  group_ = 0;
}

// Creates the context on first use, so a Keymap that never loads has none; after a failure the
// next load tries again.
bool Keymap::ensureContext() {
  if (!context_) context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  return context_ != nullptr;
}

// Every loader ends here, on failure with a null keymap, so the old layout is gone whichever way
// the load went. Takes over the caller's reference to `keymap`, which clear() later drops.
bool Keymap::take(xkb_keymap* keymap, uint32_t group) {
  clear();
  if (keymap == nullptr) return false;
  keymap_ = keymap;
  // Keeps `group_` a valid layout index: with the two layouts of "us,de", group 1 stays 1, while 7
  // becomes 0.
  group_ = group < xkb_keymap_num_layouts(keymap) ? group : 0;
  return true;
}

bool Keymap::load() {
#ifdef KAVRO_KEYMAP_GDK
  // Only a process that opened a display through GDK has one; tools and tests without a window
  // take the defaults.
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
    return loadX11(gdk_display_get_name(display));
#endif
  return loadNames({});
}

bool Keymap::loadNames(const KeymapNames& names, uint32_t group) {
  if (!ensureContext()) return take(nullptr, 0);
  // The pointers borrow from the strings in `names`, so they hold until the keymap is compiled.
  auto part = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  const xkb_rule_names rmlvo{part(names.rules), part(names.model), part(names.layout), part(names.variant),
                             part(names.options)};
  return take(xkb_keymap_new_from_names(context_, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS), group);
}

bool Keymap::loadString(const std::string& text, uint32_t group) {
  if (!ensureContext()) return take(nullptr, 0);
  return take(xkb_keymap_new_from_string(context_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS),
              group);
}

bool Keymap::loadX11(const char* display) {
  if (!ensureContext()) return take(nullptr, 0);
  // A connection of our own to the same server: the keymap and the group are the server's, so
  // they read the same through any client.
  xcb_connection_t* conn = xcb_connect(display, nullptr);
  // xcb_connect reports failure through a connection object in an error state, which still has to
  // be disconnected to be freed.
  if (conn == nullptr || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return take(nullptr, 0);
  }
  xkb_keymap* keymap = nullptr;
  uint32_t group = 0;
  if (xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    const int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
    // A negative id means no core keyboard was found; `keymap` then stays null and take() reports
    // the failure.
    if (device >= 0) keymap = xkb_x11_keymap_new_from_device(context_, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap) {
      // Without a state the keymap is still used, with group 0 as the active one.
      if (xkb_state* state = xkb_x11_state_new_from_device(keymap, conn, device)) {
        group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
      }
    }
  }
  xcb_disconnect(conn);
  return take(keymap, group);
}

std::string Keymap::layoutName() const {
  if (!keymap_) return {};
  const char* name = xkb_keymap_layout_get_name(keymap_, group_);
  return name ? name : "";
}

// Compares two states of the same layout, one with nothing held and one with Alt alone, key by key
// until a difference turns up.
bool Keymap::altSelectsCharacter() const {
  if (!keymap_) return false;
  const xkb_mod_index_t alt = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_ALT);
  if (alt == XKB_MOD_INVALID) return false;
  xkb_state* plain = xkb_state_new(keymap_);
  xkb_state* with_alt = xkb_state_new(keymap_);
  bool found = false;
  if (plain && with_alt) {
    xkb_state_update_mask(plain, 0, 0, 0, 0, 0, group_);
    // The mask has one bit per modifier index: Alt at index 3 gives 8. The group is passed as the
    // locked layout, the same for both states, so that only Alt sets them apart.
    xkb_state_update_mask(with_alt, 1u << alt, 0, 0, 0, 0, group_);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= last && !found; ++k) {
      // A keysym without a character converts to 0. For a key with `a` and `aring`, 0xE5 differs
      // from 0x61 and counts; F1 on the Alt level gives 0 and does not.
      const uint32_t c = xkb_keysym_to_utf32(xkb_state_key_get_one_sym(with_alt, k));
      found = c != 0 && c != xkb_keysym_to_utf32(xkb_state_key_get_one_sym(plain, k));
    }
  }
  if (plain) xkb_state_unref(plain);
  if (with_alt) xkb_state_unref(with_alt);
  return found;
}

}  // namespace platform::ui
