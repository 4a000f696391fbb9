/*
 * Runs the pointer verbs of a script line on a surface and holds the number and modifier parsers
 * that the key verbs use as well. runMouseVerb picks the verb, turns its words into the arguments
 * of the C call and prints the result where there is one. Positions may be given as points or as a
 * grid cell, which parseCell converts with the surface's current size and scale. As in runKeyVerb,
 * no value means another verb and false means bad arguments.
 */
#include "tests/tools/surfacerun_mouse.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/app/surface/surface.h"
#include "tests/tools/surfacerun_format.h"

namespace surfacerun {

namespace {

// "@C,R[/FX,FY]" as points of the surface.
bool parseCell(corvath_surface_t surface, const std::string& w, double& x, double& y) {
  unsigned c = 0, r = 0;
  double fx = 0.5, fy = 0.5;
  int used = 0;
  // %n stores how many characters were read and is not counted in the result, hence the 2; what
  // follows them is parsed separately below.
  if (std::sscanf(w.c_str(), "@%u,%u%n", &c, &r, &used) != 2) return false;
  const std::string rest = w.substr(static_cast<size_t>(used));
  if (!rest.empty()) {
    char extra = 0;
    // The extra %c catches trailing characters: they would raise the count to 3 and the word is
    // refused.
    if (std::sscanf(rest.c_str(), "/%lf,%lf%c", &fx, &fy, &extra) != 2) return false;
  }
  const corvath::app::EmbeddedSurface& es = *corvath::app::EmbeddedSurface::from(surface);
  const corvath::app::Size& s = es.surface.size;
  // Cells count from zero and the fraction defaults to the middle. With padding 4, cell width 10
  // and scale 2, column 3 gives (4 + 3.5 * 10) / 2 = 19.5. The cell is not checked against the
  // grid, so positions outside it can be given.
  x = (s.padding_left + (c + fx) * s.cell_width) / es.scale_x;
  y = (s.padding_top + (r + fy) * s.cell_height) / es.scale_y;
  return true;
}

// The optional "mods=M" word at `i`.
bool trailingMods(const std::vector<std::string>& w, size_t i, int32_t& mods) {
  // Requires i to be at most w.size(), which the callers check first. No word left means no
  // modifiers; more than one is an error.
  mods = 0;
  if (i == w.size()) return true;
  if (i + 1 != w.size() || w[i].rfind("mods=", 0) != 0) return false;
  return parseMods(w[i].substr(5), mods);
}

}  // namespace

// The whole word must be a number, as strtod reads it, so 1e3 is accepted. out is written even
// when the result is false.
bool parseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return *end == '\0';
}

// Accepts none, a hexadecimal mask or names joined by plus signs. The right-hand names set the
// general bit as well as the side bit, so right_ctrl also counts as ctrl.
bool parseMods(const std::string& text, int32_t& out) {
  static const std::map<std::string, int32_t> names = {
      {"shift", CORVATH_MODS_SHIFT},
      {"ctrl", CORVATH_MODS_CTRL},
      {"alt", CORVATH_MODS_ALT},
      {"super", CORVATH_MODS_SUPER},
      {"caps_lock", CORVATH_MODS_CAPS},
      {"num_lock", CORVATH_MODS_NUM},
      {"right_shift", CORVATH_MODS_SHIFT | CORVATH_MODS_SHIFT_RIGHT},
      {"right_ctrl", CORVATH_MODS_CTRL | CORVATH_MODS_CTRL_RIGHT},
      {"right_alt", CORVATH_MODS_ALT | CORVATH_MODS_ALT_RIGHT},
      {"right_super", CORVATH_MODS_SUPER | CORVATH_MODS_SUPER_RIGHT},
  };
  out = 0;
  if (text == "none") return true;
  if (text.rfind("0x", 0) == 0) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
    if (text.size() == 2 || *end != '\0' || v > 0xFFFFFFFFul) return false;
    // Going through uint32_t keeps the 32-bit pattern, so a mask with the top bit set becomes a
    // negative value with the same bits.
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  size_t i = 0;
  // The bound includes text.size() so that an empty last name is looked up and refused: after
  // "shift+" i equals the size. After a complete last name i is one past it and the loop ends.
  while (i <= text.size()) {
    size_t plus = text.find('+', i);
    if (plus == std::string::npos) plus = text.size();
    auto it = names.find(text.substr(i, plus - i));
    if (it == names.end()) return false;
    out |= it->second;
    i = plus + 1;
  }
  return true;
}

std::optional<bool> runMouseVerb(corvath_surface_t surface, const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  if (verb == "mouse-pos") {
    if (w.size() < 2) return false;
    double x = 0, y = 0;
    // Index of the first word after the position: 3 after two numbers, 2 after a single @ word.
    size_t next = 3;
    if (w[1].rfind('@', 0) == 0) {
      if (!parseCell(surface, w[1], x, y)) return false;
      next = 2;
    } else if (w.size() < 3 || !parseDouble(w[1], x) || !parseDouble(w[2], y)) {
      return false;
    }
    int32_t mods = 0;
    if (!trailingMods(w, next, mods)) return false;
    corvath_surface_mouse_pos(surface, x, y, mods);
    return true;
  }
  if (verb == "mouse") {
    if (w.size() < 3) return false;
    int32_t state = 0;
    if (w[1] == "press")
      state = CORVATH_MOUSE_PRESS;
    else if (w[1] != "release")
      return false;
    static const std::map<std::string, int32_t> buttons = {
        {"unknown", CORVATH_MOUSE_UNKNOWN}, {"left", CORVATH_MOUSE_LEFT}, {"right", CORVATH_MOUSE_RIGHT},
        {"middle", CORVATH_MOUSE_MIDDLE}};
    int32_t button = 0;
    if (auto it = buttons.find(w[2]); it != buttons.end()) {
      button = it->second;
    } else {
      char* end = nullptr;
      const long n = std::strtol(w[2].c_str(), &end, 10);
      // Buttons without a name are given by number, 4 to 11; 3 and 12 are both refused.
      if (*end != '\0' || n < 4 || n > 11) return false;
      button = static_cast<int32_t>(n);
    }
    int32_t mods = 0;
    if (!trailingMods(w, 3, mods)) return false;
    const bool r = corvath_surface_mouse_button(surface, state, button, mods);
    std::printf("-> %s\n", r ? "true" : "false");
    return true;
  }
  if (verb == "scroll") {
    double dx = 0, dy = 0;
    if (w.size() < 3 || !parseDouble(w[1], dx) || !parseDouble(w[2], dy)) return false;
    corvath_input_scroll_mods_t mods = 0;
    for (size_t i = 3; i < w.size(); ++i) {
      if (w[i] == "precise") {
        mods |= 1;
      } else if (w[i].rfind("momentum=", 0) == 0) {
        char* end = nullptr;
        const long n = std::strtol(w[i].c_str() + 9, &end, 10);
        if (*end != '\0' || n < 0 || n > 7) return false;
        // Bit 0 holds precise and the three bits above it the momentum, so "precise momentum=3"
        // gives 1 | 6 = 7.
        mods |= static_cast<int32_t>(n) << 1;
      } else {
        return false;
      }
    }
    corvath_surface_mouse_scroll(surface, dx, dy, mods);
    return true;
  }
  if (verb == "pressure") {
    if (w.size() != 2 && w.size() != 3) return false;
    char* end = nullptr;
    const unsigned long stage = std::strtoul(w[1].c_str(), &end, 10);
    // The minus sign is refused by hand because strtoul accepts it and wraps the value around.
    if (*end != '\0' || w[1].empty() || w[1][0] == '-' || stage > 0xFFFFFFFFul) return false;
    double pressure = 0;
    if (w.size() == 3 && !parseDouble(w[2], pressure)) return false;
    corvath_surface_mouse_pressure(surface, static_cast<uint32_t>(stage), pressure);
    return true;
  }
  if (verb == "ime-point") {
    if (w.size() != 1) return false;
    double x = 0, y = 0, width = 0, height = 0;
    corvath_surface_ime_point(surface, &x, &y, &width, &height);
    std::printf("-> %s %s %s %s\n", number(x).c_str(), number(y).c_str(), number(width).c_str(),
                number(height).c_str());
    return true;
  }
  // Each verb above returns inside its own block, so this point is reached just for words that are
  // not pointer verbs.
  return std::nullopt;
}

}  // namespace surfacerun
