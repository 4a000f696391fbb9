/*
 * Turns the text of single config values into typed settings and implements the small maps behind
 * some of them. A parser takes the text and a destination and, where it can refuse, says so
 * through its Error result. Those for single values work on locals and write the destination at
 * the end, so a refused text keeps the old setting; those for repeatable settings add to what
 * earlier lines left. The codepoint maps share UnicodeRangeIterator, and the theme and scroll
 * parsers share readName for quoted text. Key remaps pass through KeyRemap::parseModifier before
 * KeyRemapSet stores them.
 */
#include "core/config/compound.h"

#include <algorithm>

namespace corvath::config {

// A boolean sets or clears all the flags at once, otherwise the listed names adjust the defaults.
// With names a, b, c and defaults 3, "no-a,c" clears bit 0 and sets bit 2, giving 6. count must
// not exceed 8, the width of out, and an empty item between commas is refused.
Error parseFlagBits(std::string_view text, const std::string_view* names, size_t count,
                    uint8_t defaults, uint8_t& out) {
  bool all;
  if (parseBool(text, all) == Error::None) {
    out = all ? static_cast<uint8_t>((1u << count) - 1) : 0;
    return Error::None;
  }
  uint8_t bits = defaults;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view item =
        trimBlanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    bool value = true;
    if (item.substr(0, 3) == "no-") {
      value = false;
      item.remove_prefix(3);
    }
    if (item.empty()) return Error::InvalidValue;
    size_t i = 0;
    while (i < count && names[i] != item) ++i;
    if (i == count) return Error::InvalidValue;
    if (value)
      bits = static_cast<uint8_t>(bits | (1u << i));
    else
      bits = static_cast<uint8_t>(bits & ~(1u << i));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  out = bits;
  return Error::None;
}

// replace_on_next makes the first value push out what the list held and then switches itself off,
// so later values add up.
Error parseRepeatableString(std::string_view text, RepeatableString& out) {
  if (out.replace_on_next) {
    out.list.clear();
    out.replace_on_next = false;
  }
  out.list.emplace_back(text);
  return Error::None;
}

void parseRepeatablePath(std::string_view text, RepeatablePath& out) {
  ConfigPath p;
  if (parseConfigPath(text, p)) out.list.push_back(std::move(p));
}

Error parseFontVariation(std::string_view text, RepeatableFontVariation& out) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Error::InvalidValue;
  std::string_view tag = trimBlanks(text.substr(0, eq));
  if (tag.size() != 4) return Error::InvalidValue;
  double v;
  if (parseDouble(trimBlanks(text.substr(eq + 1)), v) != Error::None) return Error::InvalidValue;
  uint32_t t = 0;
  // Packs the four bytes with the first one highest, so wght becomes 0x77676874. The cast keeps a
  // byte above 0x7F from sign-extending into the others.
  for (char c : tag) t = (t << 8) | static_cast<unsigned char>(c);
  out.list.push_back({v, t});
  return Error::None;
}

namespace {
bool readCodepoint(std::string_view s, size_t& i, uint32_t& out) {
  if (i + 2 > s.size() || s[i] != 'U' || s[i + 1] != '+') return false;
  i += 2;
  size_t start = i;
  uint64_t v = 0;
  while (i < s.size()) {
    char c = s[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<uint64_t>(d);
    // Checked after each digit, so v cannot overflow however long the digit run is.
    if (v > 0x1FFFFF) return false;  // 21 bits
    ++i;
  }
  if (i == start) return false;
  out = static_cast<uint32_t>(v);
  return true;
}
void skipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}
}  // namespace

// Returns false only at the end of the text. A malformed entry returns true with err set and
// leaves pos_ alone, so a caller must test err on each round and stop, or it would meet the same
// entry forever. For "U+41-U+5A, U+61" the first call gives 0x41 to 0x5A and moves pos_ to 11, the
// second gives 0x61 for both ends.
bool UnicodeRangeIterator::next(CodepointRange& out, Error& err) {
  err = Error::None;
  const std::string_view s = text_;
  size_t i = pos_;
  if (i >= s.size()) return false;
  uint32_t first;
  if (!readCodepoint(s, i, first)) {
    err = Error::InvalidValue;
    return true;
  }
  skipBlanks(s, i);
  if (i == s.size()) {
    pos_ = i;
    out = {first, first};
    return true;
  }
  if (s[i] == ',') {
    ++i;
    skipBlanks(s, i);
    if (i == s.size()) {
      err = Error::InvalidValue;
      return true;
    }
    pos_ = i;
    out = {first, first};
    return true;
  }
  if (s[i] == '-') {
    ++i;
    skipBlanks(s, i);
    uint32_t last;
    if (!readCodepoint(s, i, last)) {
      err = Error::InvalidValue;
      return true;
    }
    skipBlanks(s, i);
    if (i < s.size()) {
      if (s[i] != ',') {
        err = Error::InvalidValue;
        return true;
      }
      ++i;
      skipBlanks(s, i);
    }
    if (last < first) {
      err = Error::InvalidValue;
      return true;
    }
    pos_ = i;
    out = {first, last};
    return true;
  }
  err = Error::InvalidValue;
  return true;
}

Error parseFontCodepointMap(std::string_view text, FontCodepointMap& out) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Error::InvalidValue;
  std::string_view left = trimBlanks(text.substr(0, eq));
  std::string family(trimBlanks(text.substr(eq + 1)));
  UnicodeRangeIterator it(left);
  CodepointRange r;
  Error err;
  while (it.next(r, err)) {
    if (err != Error::None) return err;
    out.list.push_back({r, family});
  }
  return Error::None;
}

Error parseClipboardCodepointMap(std::string_view text, ClipboardCodepointMap& out) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Error::InvalidValue;
  std::string_view left = trimBlanks(text.substr(0, eq));
  std::string_view right = trimBlanks(text.substr(eq + 1));
  std::variant<uint32_t, std::string> replacement;
  // The U+ prefix alone decides the form: U+2D is the codepoint 0x2D, while a plain hyphen is a
  // literal string. Text that starts with U+ must then be a codepoint to its very end, so it
  // cannot be a literal replacement.
  if (right.size() >= 2 && right.substr(0, 2) == "U+") {
    size_t i = 0;
    uint32_t cp;
    if (!readCodepoint(right, i, cp) || i != right.size()) return Error::InvalidValue;
    replacement = cp;
  } else {
    if (!isValidUtf8(right)) return Error::InvalidValue;
    replacement = std::string(right);
  }
  UnicodeRangeIterator it(left);
  CodepointRange r;
  Error err;
  while (it.next(r, err)) {
    if (err != Error::None) return err;
    out.list.push_back({r, replacement});
  }
  return Error::None;
}

SelectionWordChars defaultSelectionWordChars() {
  return {{0, ' ', '\t', '\'', '"', 0x2502, '`', '|', ':', ';', ',', '(', ')', '[', ']', '{', '}',
           '<', '>', '$'}};
}

Error parseSelectionWordChars(std::string_view text, SelectionWordChars& out) {
  std::vector<uint32_t> cps{0};
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\') {
      // Find the end of this one escape and decode it alone.
      size_t len = 2;
      if (i + 1 < text.size() && text[i + 1] == 'x') len = 4;
      if (i + 1 < text.size() && text[i + 1] == 'u') {
        size_t close = text.find('}', i);
        len = close == std::string_view::npos ? text.size() - i : close + 1 - i;
      }
      std::string decoded;
      // The length test comes first: it stops a cut-off escape from being handed on and guarantees
      // that text[i + 1] exists below.
      if (i + len > text.size() || parseEscapedString(text.substr(i, len), decoded) != Error::None)
        return Error::InvalidValue;
      // An \x escape names a value from 0 to 255 that need not be valid UTF-8 on its own, so the
      // byte is used directly as the codepoint. Other escapes must decode to exactly one
      // codepoint.
      if (text[i + 1] == 'x') {
        cps.push_back(static_cast<unsigned char>(decoded[0]));
      } else {
        uint32_t cp;
        if (decodeUtf8(decoded, 0, cp) != decoded.size()) return Error::InvalidValue;
        cps.push_back(cp);
      }
      i += len;
      continue;
    }
    uint32_t cp;
    size_t n = decodeUtf8(text, i, cp);
    if (n == 0) return Error::InvalidValue;
    cps.push_back(cp);
    i += n;
  }
  out.codepoints = std::move(cps);
  return Error::None;
}

// Lays out 256 colors: 16 base ones, a 6 by 6 by 6 cube at 16 to 231 and 24 grays at 232 to 255.
// It sets no mask bit itself; parsePaletteEntry sets the bit of the index it changes.
Palette defaultPalette() {
  Palette p;
  static constexpr uint32_t base[16] = {0x1D1F21, 0xCC6666, 0xB5BD68, 0xF0C674, 0x81A2BE, 0xB294BB,
                                        0x8ABEB7, 0xC5C8C6, 0x666666, 0xD54E53, 0xB9CA4A, 0xE7C547,
                                        0x7AA6DA, 0xC397D8, 0x70C0B1, 0xEAEAEA};
  for (size_t i = 0; i < 16; ++i)
    p.colors[i] = {static_cast<uint8_t>(base[i] >> 16), static_cast<uint8_t>(base[i] >> 8),
                   static_cast<uint8_t>(base[i])};
  static constexpr uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
  // Blue runs fastest in the index: r 5, g 0, b 0 lands at 16 + 180 = 196 and gets 255, 0, 0.
  for (size_t r = 0; r < 6; ++r)
    for (size_t g = 0; g < 6; ++g)
      for (size_t b = 0; b < 6; ++b) p.colors[16 + 36 * r + 6 * g + b] = {levels[r], levels[g], levels[b]};
  for (size_t i = 0; i < 24; ++i) {
    auto v = static_cast<uint8_t>(8 + 10 * i);
    p.colors[232 + i] = {v, v, v};
  }
  return p;
}

Error parsePaletteEntry(std::string_view text, Palette& out) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Error::InvalidValue;
  uint8_t index;
  Error e = parseInt(trimBlanks(text.substr(0, eq)), index);
  if (e == Error::Overflow) return Error::Overflow;
  if (e != Error::None) return Error::InvalidValue;
  Rgb c;
  if (!parseColor(text.substr(eq + 1), c)) return Error::InvalidValue;
  out.colors[index] = c;
  out.mask.set(index);
  return Error::None;
}

namespace {
// "name" or a double-quoted name with escapes.
bool readName(std::string_view raw, std::string& out) {
  std::string_view s = trimBlanks(raw);
  if (!s.empty() && s.front() == '"') return unquoteString(s, out);
  out = std::string(s);
  return true;
}
}  // namespace

Error parseTheme(std::string_view text, Theme& out) {
  // A text without comma, colon or equals sign is one name used for light and dark alike.
  // Otherwise both keys must be given, in either order, and a repeated key keeps its last value.
  if (text.find_first_of(",:=") == std::string_view::npos) {
    std::string name(trimBlanks(text));
    out = {name, name};
    return Error::None;
  }
  std::optional<std::string> light, dark;
  CommaListIterator it(text);
  std::string_view item;
  Error err;
  while (it.next(item, err)) {
    if (err != Error::None) return err;
    size_t colon = item.find(':');
    if (colon == std::string_view::npos) return Error::InvalidValue;
    std::string_view key = trimBlanks(item.substr(0, colon));
    std::string name;
    if (!readName(item.substr(colon + 1), name)) return Error::InvalidValue;
    if (key == "light")
      light = std::move(name);
    else if (key == "dark")
      dark = std::move(name);
    else
      return Error::InvalidValue;
  }
  if (!light || !dark) return Error::InvalidValue;
  out = {std::move(*light), std::move(*dark)};
  return Error::None;
}

// Accepts either named fields or one bare number. "precision:0.5" changes that field and keeps
// discrete from out, since result starts as a copy; "2" has no colon, drops out of the field form
// and sets both to 2.
Error parseMouseScrollMultiplier(std::string_view text, MouseScrollMultiplier& out) {
  MouseScrollMultiplier result = out;
  bool fieldForm = true;
  CommaListIterator it(text);
  std::string_view item;
  Error err;
  while (fieldForm && it.next(item, err)) {
    if (err != Error::None) return err;
    size_t colon = item.find(':');
    if (item.empty() || colon == std::string_view::npos) {
      fieldForm = false;
      break;
    }
    std::string_view key = trimBlanks(item.substr(0, colon));
    if (key != "precision" && key != "discrete") {
      fieldForm = false;
      break;
    }
    std::string num;
    if (!readName(item.substr(colon + 1), num)) return Error::InvalidValue;
    double v;
    if (num.empty())
      v = key == "precision" ? 1.0 : 3.0;
    else if (parseDouble(num, v) != Error::None)
      return Error::InvalidValue;
    (key == "precision" ? result.precision : result.discrete) = v;
  }
  if (!fieldForm) {
    double v;
    if (parseDouble(text, v) != Error::None) return Error::InvalidValue;
    result.precision = result.discrete = v;
  }
  out = result;
  return Error::None;
}

const std::string* EnvMap::get(std::string_view name) const {
  for (const auto& [k, v] : entries)
    if (k == name) return &v;
  return nullptr;
}

void EnvMap::put(std::string_view name, std::string_view value) {
  for (auto& [k, v] : entries) {
    if (k == name) {
      v = value;
      return;
    }
  }
  entries.emplace_back(name, value);
}

void EnvMap::remove(std::string_view name) {
  std::erase_if(entries, [&](const auto& e) { return e.first == name; });
}

// Splits at the first equals sign, so A=b=c sets A to b=c. An empty value removes the name, which
// lets a later line take back an earlier one.
Error parseEnvEntry(std::string_view text, EnvMap& out) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Error::ValueRequired;
  std::string_view name = trimWhitespace(text.substr(0, eq));
  std::string_view value = trimWhitespace(text.substr(eq + 1));
  if (value.empty())
    out.remove(name);
  else
    out.put(name, value);
  return Error::None;
}

Error parseInput(std::string_view text, RepeatableInput& out) {
  // Decoding here only checks the escapes, prefix included; the item keeps the text as written,
  // still escaped.
  std::string scratch;
  if (Error e = parseEscapedString(text, scratch); e != Error::None) return e;
  RepeatableInput::Item item{RepeatableInput::Item::Kind::raw, std::string(text)};
  // Only raw and path count as prefixes: path:x gives a path item with x, while a:b has no known
  // prefix and stays whole as raw text.
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string_view kind = trimBlanks(text.substr(0, colon));
    if (kind == "raw" || kind == "path") {
      item.kind = kind == "raw" ? RepeatableInput::Item::Kind::raw : RepeatableInput::Item::Kind::path;
      item.data = std::string(text.substr(colon + 1));
    }
  }
  out.list.push_back(std::move(item));
  return Error::None;
}

// side_given tells left_ctrl from plain ctrl, which parseKeyRemap expands to both sides. modifier
// is a bit number from 0 to 3 that it shifts by. out is written only on success.
Error KeyRemap::parseModifier(std::string_view text, KeyRemap& out) {
  KeyRemap r;
  std::string_view name = text;
  size_t us = text.find('_');
  if (us != std::string_view::npos && us > 0) {
    std::string_view side = text.substr(0, us);
    if (side == "left")
      r.side = 0;
    else if (side == "right")
      r.side = 1;
    else
      return Error::InvalidMod;
    r.side_given = true;
    name = text.substr(us + 1);
  } else if (us == 0) {
    name = text.substr(1);
  }
  if (name == "shift")
    r.modifier = 0;
  else if (name == "ctrl" || name == "control")
    r.modifier = 1;
  else if (name == "alt" || name == "opt" || name == "option")
    r.modifier = 2;
  else if (name == "super" || name == "cmd" || name == "command")
    r.modifier = 3;
  else
    return Error::InvalidMod;
  out = r;
  return Error::None;
}

void KeyRemapSet::put(uint16_t from, uint16_t to) {
  for (auto& e : entries) {
    if (e.first == from) {
      e.second = to;
      return;
    }
  }
  entries.emplace_back(from, to);
}

void KeyRemapSet::remove(uint16_t from) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == from) {
      entries[i] = entries.back();
      entries.pop_back();
      return;
    }
  }
}

std::optional<uint16_t> KeyRemapSet::get(uint16_t from) const {
  for (const auto& e : entries)
    if (e.first == from) return e.second;
  return std::nullopt;
}

// Brings entries whose source has a side bit, the right-hand keys in parseKeyRemap's encoding,
// ahead of the others and keeps the order within each group.
void KeyRemapSet::reorderRightFirst() {
  std::stable_partition(entries.begin(), entries.end(),
                        [](const auto& e) { return (e.first & mods::sides) != 0; });
}

Error parseKeyRemap(std::string_view text, KeyRemapSet& out) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Error::InvalidValue;
  KeyRemap from, to;
  if (KeyRemap::parseModifier(text.substr(0, eq), from) != Error::None ||
      KeyRemap::parseModifier(text.substr(eq + 1), to) != Error::None)
    return Error::InvalidValue;
  auto base = [](uint8_t m) { return static_cast<uint16_t>(1u << m); };
  auto right = [](uint8_t m) { return static_cast<uint16_t>(mods::shift_right << m); };
  uint16_t target = base(to.modifier);
  if (to.side_given && to.side == 1) target |= right(to.modifier);
  uint16_t b = base(from.modifier);
  // For ctrl, b is 2. Plain ctrl stores a left and a right entry and adds 0x222 to summary,
  // left_ctrl adds 0x022 and right_ctrl 0x202. The low four bits thus tell which modifiers are
  // remapped at all, the next four the left ones and the four above those the right ones.
  if (from.side_given) {
    out.put(from.side == 1 ? static_cast<uint16_t>(b | right(from.modifier)) : b, target);
    out.summary |= static_cast<uint16_t>(b | (b << (from.side == 1 ? 8 : 4)));
  } else {
    out.put(b, target);
    out.put(static_cast<uint16_t>(b | right(from.modifier)), target);
    out.summary |= static_cast<uint16_t>(b | (b << 4) | (b << 8));
  }
  return Error::None;
}

// Blank items are skipped, so a doubled comma changes nothing, but at least one color is required.
// The new list replaces the old one only after the whole text has parsed.
Error parseColorList(std::string_view text, ColorList& out) {
  std::vector<Rgb> colors;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view item =
        trimBlanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (!item.empty()) {
      Rgb c;
      // A list may hold exactly kMaxColorListSize colors; one more refuses the whole text instead
      // of cutting it off.
      if (!parseColor(item, c) || colors.size() == kMaxColorListSize)
        return Error::InvalidValue;
      colors.push_back(c);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (colors.empty()) return Error::InvalidValue;
  out.colors = std::move(colors);
  return Error::None;
}

}  // namespace corvath::config
