/*
 * Runs the key, text and view verbs of a script line on a surface, taking the line already split
 * into words. runKeyVerb compares the first word with each verb, checks the arguments, calls the
 * matching C function and prints a "-> " line where there is an answer. The key verbs first go
 * through parseKey, which fills a C key record from the words. Modifiers and fractions are read by
 * parseMods and parseDouble, which are shared with the mouse verbs.
 */
#include "tests/tools/surfacerun_keys.h"

#include <cstdio>
#include <cstdlib>

#include "core/app/input/keycode_table.h"
#include "core/config/binding.h"
#include "tests/tools/surfacerun_mouse.h"

namespace surfacerun {

namespace {

// Accepts a word that is a number to its last character: 12 passes, 12x stops at the x and fails.
// The empty word needs its own test, since strtoul would leave end at the terminator and it would
// look complete.
bool parseUnsigned(const std::string& s, int base, unsigned long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtoul(s.c_str(), &end, base);
  return *end == '\0';
}

// The key verb's arguments from `w[1]` on; `text` keeps the text the record points into.
bool parseKey(const std::vector<std::string>& w, corvath_input_key_s& k, std::string& text) {
  // Clears the record first, so modifiers, consumed modifiers and composing are zero unless a word
  // sets them. A false return can leave the record half filled, and the caller must not use it.
  k = {};
  k.action = CORVATH_ACTION_PRESS;
  size_t i = 1;
  // The action word may be left out and then means press; i moves on just when one was found, so
  // the key name is at w[1] or w[2].
  if (i < w.size() && (w[i] == "press" || w[i] == "release" || w[i] == "repeat")) {
    k.action = w[i] == "press" ? CORVATH_ACTION_PRESS : w[i] == "release" ? CORVATH_ACTION_RELEASE
                                                                          : CORVATH_ACTION_REPEAT;
    ++i;
  }
  if (i >= w.size()) return false;
  const std::optional<corvath::config::Key> key =
      w[i] == "unidentified" ? std::optional<corvath::config::Key>(0) : corvath::config::keyFromExactName(w[i]);
  if (!key) return false;
  ++i;
  // Both values come from the key's name and are defaults: code= and unshifted= in the loop below
  // replace them. The options may come in any order, and a repeated one overrides the earlier.
  k.keycode = corvath::app::nativeCodeForKey(*key);
  k.unshifted_codepoint = corvath::app::keyCodepoint(*key).value_or(0);
  bool has_text = false;
  for (; i < w.size(); ++i) {
    const std::string& a = w[i];
    unsigned long v = 0;
    if (a.rfind("mods=", 0) == 0) {
      if (!parseMods(a.substr(5), k.mods)) return false;
    } else if (a.rfind("consumed=", 0) == 0) {
      if (!parseMods(a.substr(9), k.consumed_mods)) return false;
    } else if (a.rfind("text=", 0) == 0) {
      text = a.substr(5);
      has_text = true;
    } else if (a == "unshifted=none") {
      k.unshifted_codepoint = 0;
    } else if (a.rfind("unshifted=U+", 0) == 0) {
      if (!parseUnsigned(a.substr(12), 16, v) || v > 0xFFFFFFFFul) return false;
      k.unshifted_codepoint = static_cast<uint32_t>(v);
    } else if (a == "composing") {
      k.composing = true;
    } else if (a.rfind("code=", 0) == 0) {
      // Base 0 lets the prefix choose the notation: code=36 and code=0x24 give the same key code.
      if (!parseUnsigned(a.substr(5), 0, v) || v > 0xFFFFFFFFul) return false;
      k.keycode = static_cast<uint32_t>(v);
    } else {
      return false;
    }
  }
  // Set after the loop because a repeated text= word may move the string's buffer. The pointer
  // refers to the caller's text, which has to outlive the record's use. Without a text= word the
  // pointer is null, which differs from a given but empty text.
  k.text = has_text ? text.c_str() : nullptr;
  return true;
}

bool parseBool(const std::string& s, bool& out) {
  if (s != "true" && s != "false") return false;
  out = s == "true";
  return true;
}

}  // namespace

// Needs at least one word, as w[0] is read unchecked.
std::optional<bool> runKeyVerb(corvath_surface_t surface, const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  if (verb == "key" || verb == "is-binding") {
    corvath_input_key_s k;
    // Declared beside the record and kept until the surface call is done, since k.text points into
    // it.
    std::string text;
    if (!parseKey(w, k, text)) return false;
    if (verb == "key") {
      std::printf("-> %s\n", corvath_surface_key(surface, k) ? "true" : "false");
    } else {
      uint8_t flags = 0;
      if (corvath_surface_key_is_binding(surface, k, &flags))
        std::printf("-> true flags=0x%02x\n", flags);
      else
        std::printf("-> false\n");
    }
    return true;
  }
  if (verb == "translation-mods") {
    int32_t mods = 0;
    if (w.size() != 2 || !parseMods(w[1], mods)) return false;
    std::printf("-> 0x%03x\n", static_cast<unsigned>(corvath_surface_key_translation_mods(surface, mods)));
    return true;
  }
  if (verb == "text" && w.size() == 2) {
    corvath_surface_text(surface, w[1].data(), w[1].size());
    return true;
  }
  if (verb == "preedit" && w.size() == 2) {
    // The word "none" unquoted clears; a quoted "none" would be the same word, so "none" is kept
    // for clearing and an empty string sets an empty preedit.
    if (w[1] == "none")
      corvath_surface_preedit(surface, nullptr, 0);
    else
      corvath_surface_preedit(surface, w[1].data(), w[1].size());
    return true;
  }
  // From here on, most verbs test their arguments in the same condition as their name, so a
  // malformed line falls through to the list at the end.
  bool flag = false;
  if (verb == "focus" && w.size() == 2 && parseBool(w[1], flag)) {
    corvath_surface_set_focus(surface, flag);
    return true;
  }
  if (verb == "visible" && w.size() == 2 && parseBool(w[1], flag)) {
    // The flag is passed on as given: visible true calls the occlusion function with true.
    corvath_surface_set_occlusion(surface, flag);
    return true;
  }
  if (verb == "scale" && w.size() == 3) {
    double x = 0, y = 0;
    if (!parseDouble(w[1], x) || !parseDouble(w[2], y)) return false;
    corvath_surface_set_content_scale(surface, x, y);
    return true;
  }
  if (verb == "size" && w.size() == 3) {
    unsigned long width = 0, height = 0;
    // The range is checked before the casts, which would otherwise drop high bits and turn
    // 4294967296 into 0.
    if (!parseUnsigned(w[1], 10, width) || !parseUnsigned(w[2], 10, height) || width > 0xFFFFFFFFul ||
        height > 0xFFFFFFFFul)
      return false;
    corvath_surface_set_size(surface, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return true;
  }
  if (verb == "scheme" && w.size() == 2 && (w[1] == "light" || w[1] == "dark")) {
    corvath_surface_set_color_scheme(surface, w[1] == "dark" ? CORVATH_COLOR_SCHEME_DARK : CORVATH_COLOR_SCHEME_LIGHT);
    return true;
  }
  if (verb == "pid" && w.size() == 1) {
    std::printf("-> %llu\n", static_cast<unsigned long long>(corvath_surface_foreground_pid(surface)));
    return true;
  }
  if (verb == "captured" && w.size() == 1) {
    std::printf("-> %s\n", corvath_surface_mouse_captured(surface) ? "true" : "false");
    return true;
  }
  // Tells a malformed verb from a foreign one: "focus maybe" ends here with false, while an
  // unknown word gives no value and can be offered to another handler. A new verb that checks its
  // arguments in its condition must be listed too.
  if (verb == "key" || verb == "is-binding" || verb == "translation-mods" || verb == "text" ||
      verb == "preedit" || verb == "focus" || verb == "visible" || verb == "scale" || verb == "size" ||
      verb == "scheme" || verb == "pid" || verb == "captured")
    return false;
  return std::nullopt;
}

}  // namespace surfacerun
