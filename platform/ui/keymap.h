#pragma once
// `Keymap`: the keyboard layout in force, read through xkbcommon. Under GDK's X11 backend it is
// the X server's keymap with the server's active group; otherwise (Wayland, headless) the keymap
// xkbcommon compiles from its RMLVO defaults (XKB_DEFAULT_RULES, XKB_DEFAULT_MODEL,
// XKB_DEFAULT_LAYOUT, XKB_DEFAULT_VARIANT, XKB_DEFAULT_OPTIONS).
//
// The core asks it one thing: whether the Alt key may act as Alt on this layout, and whether the
// layout is the US one. Main thread only.

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace platform::ui {

// Rules, model, layout, variant and options; an empty part takes xkbcommon's default.
struct KeymapNames {
  std::string rules, model, layout, variant, options;
};

class Keymap {
 public:
  Keymap() = default;
  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  // Takes the layout in force, replacing what was held; false (holding nothing) when no keymap
  // could be made.
  bool load();
  // From RMLVO names with `group` as the active layout.
  bool loadNames(const KeymapNames& names, uint32_t group = 0);
  // From a whole keymap in the text format (tests describe odd layouts this way).
  bool loadString(const std::string& text, uint32_t group = 0);
  // From the X server named `display` (its core keyboard and active group).
  bool loadX11(const char* display);
  void clear();

  bool loaded() const { return keymap_ != nullptr; }
  // The active layout's name ("English (US)"), empty when there is none.
  std::string layoutName() const;
  // Whether, on some key of the active layout, the Alt modifier alone selects a character (a
  // keysym with a Unicode value) other than the key's own. AltGr and the level-3 choosers are
  // other modifiers, and keysyms without a character (Alt+Print's Sys_Req) do not count.
  bool altSelectsCharacter() const;

 private:
  bool ensureContext();
  bool take(xkb_keymap* keymap, uint32_t group);

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  uint32_t group_ = 0;
};

}  // namespace platform::ui
