#pragma once
// Functions of the embedding interface that other work in the core is still adding. They are
// referenced weakly, so that TerminalKit links today and calls each one from the moment the core
// defines it; until then a call does nothing and answers as the core would without a surface.
// When the core defines them all, these wrappers go and the calls become direct.

#include "core/include/corvath.h"

#pragma weak corvath_surface_set_focus
#pragma weak corvath_surface_set_occlusion
#pragma weak corvath_surface_set_content_scale
#pragma weak corvath_surface_set_color_scheme
#pragma weak corvath_surface_foreground_pid
#pragma weak corvath_surface_binding_action
#pragma weak corvath_surface_complete_clipboard_read
#pragma weak corvath_surface_confirm_clipboard_request
#pragma weak corvath_surface_key
#pragma weak corvath_surface_key_is_binding
#pragma weak corvath_surface_key_translation_mods
#pragma weak corvath_surface_preedit
#pragma weak corvath_surface_ime_point

namespace terminalkit::pending {

inline void setFocus(corvath_surface_t s, bool focused) {
  if (corvath_surface_set_focus) corvath_surface_set_focus(s, focused);
}
inline void setOcclusion(corvath_surface_t s, bool visible) {
  if (corvath_surface_set_occlusion) corvath_surface_set_occlusion(s, visible);
}
inline void setContentScale(corvath_surface_t s, double x, double y) {
  if (corvath_surface_set_content_scale) corvath_surface_set_content_scale(s, x, y);
}
inline void setColorScheme(corvath_surface_t s, int32_t scheme) {
  if (corvath_surface_set_color_scheme) corvath_surface_set_color_scheme(s, scheme);
}
inline uint64_t foregroundPid(corvath_surface_t s) {
  return corvath_surface_foreground_pid ? corvath_surface_foreground_pid(s) : 0;
}
inline bool bindingAction(corvath_surface_t s, const char* action, uintptr_t len) {
  return corvath_surface_binding_action ? corvath_surface_binding_action(s, action, len) : false;
}
inline bool canCompleteClipboardRead() { return corvath_surface_complete_clipboard_read != nullptr; }
inline void completeClipboardRead(corvath_surface_t s, const corvath_clipboard_read_s* read, void* state) {
  if (corvath_surface_complete_clipboard_read) corvath_surface_complete_clipboard_read(s, read, state);
}
inline void confirmClipboardRequest(corvath_surface_t s, void* state) {
  if (corvath_surface_confirm_clipboard_request) corvath_surface_confirm_clipboard_request(s, state);
}

inline bool key(corvath_surface_t s, const corvath_input_key_s& k) {
  return corvath_surface_key ? corvath_surface_key(s, k) : false;
}
inline bool keyIsBinding(corvath_surface_t s, const corvath_input_key_s& k) {
  return corvath_surface_key_is_binding ? corvath_surface_key_is_binding(s, k, nullptr) : false;
}
// Without the core's answer the key is translated with all its modifiers.
inline int32_t keyTranslationMods(corvath_surface_t s, int32_t mods) {
  return corvath_surface_key_translation_mods ? corvath_surface_key_translation_mods(s, mods) : mods;
}
inline void preedit(corvath_surface_t s, const char* text, uintptr_t len) {
  if (corvath_surface_preedit) corvath_surface_preedit(s, text, len);
}
inline void imePoint(corvath_surface_t s, double* x, double* y, double* width, double* height) {
  if (corvath_surface_ime_point) corvath_surface_ime_point(s, x, y, width, height);
}

}  // namespace terminalkit::pending
