// Triggers, key names and the Unicode lower-case mapping that trigger equality uses.

#include <algorithm>
#include <cstring>

#include "core/config/binding.h"
#include "core/support/utf8.h"
#include "core/config/compound.h"
#include "core/config/hash.h"
#include "core/config/values.h"

namespace corvath::config {

namespace {

// A name's position is its Key value, so the order of the included list matters as much as its
// length.
constexpr std::string_view kKeyNames[] = {
#include "core/config/key_names.inc"
};
static_assert(std::size(kKeyNames) == kKeyCount);

// A lower-case mapping can be up to three code points long, with unused slots zero. Entries must
// be sorted by cp, because unicodeToLower runs a binary search over them.
struct LowerMapping {
  uint32_t cp;
  uint32_t lower[3];
};
constexpr LowerMapping kLower[] = {
#include "core/config/unicode_lower.inc"
};

// The longest name either key-name map holds; longer names are never found.
constexpr size_t kMaxKeyNameBytes = 128;

// The meaning of key depends on kind: a code point for unicode, an index into kKeyNames for
// physical.
struct LegacyName {
  std::string_view name;
  Binding::Trigger::Kind kind;
  uint32_t key;
};

// Evaluated at compile time to fill the tables below. An unknown name gives 0 rather than a
// compile error, so names passed here must match kKeyNames exactly.
constexpr Key k(std::string_view name) {
  for (size_t i = 0; i < std::size(kKeyNames); ++i)
    if (kKeyNames[i] == name) return static_cast<Key>(i);
  return 0;
}

#define U(name, ch) {name, Binding::Trigger::Kind::unicode, ch}
#define P(name, key) {name, Binding::Trigger::Kind::physical, k(key)}
constexpr LegacyName kLegacy[] = {
    U("zero", '0'), U("one", '1'), U("two", '2'), U("three", '3'), U("four", '4'),
    U("five", '5'), U("six", '6'), U("seven", '7'), U("eight", '8'), U("nine", '9'),
    U("plus", '+'), U("apostrophe", '\''),
    P("up", "arrow_up"), P("down", "arrow_down"), P("left", "arrow_left"), P("right", "arrow_right"),
    P("grave_accent", "backquote"), P("left_bracket", "bracket_left"),
    P("right_bracket", "bracket_right"), P("left_alt", "alt_left"), P("right_alt", "alt_right"),
    P("left_control", "control_left"), P("right_control", "control_right"),
    P("left_shift", "shift_left"), P("right_shift", "shift_right"), P("left_super", "meta_left"),
    P("right_super", "meta_right"),
    P("kp_0", "numpad_0"), P("kp_1", "numpad_1"), P("kp_2", "numpad_2"), P("kp_3", "numpad_3"),
    P("kp_4", "numpad_4"), P("kp_5", "numpad_5"), P("kp_6", "numpad_6"), P("kp_7", "numpad_7"),
    P("kp_8", "numpad_8"), P("kp_9", "numpad_9"),
    P("kp_add", "numpad_add"), P("kp_begin", "numpad_begin"), P("kp_decimal", "numpad_decimal"),
    P("kp_delete", "numpad_delete"), P("kp_divide", "numpad_divide"), P("kp_down", "numpad_down"),
    P("kp_end", "numpad_end"), P("kp_enter", "numpad_enter"), P("kp_equal", "numpad_equal"),
    P("kp_home", "numpad_home"), P("kp_insert", "numpad_insert"), P("kp_left", "numpad_left"),
    P("kp_multiply", "numpad_multiply"), P("kp_page_down", "numpad_page_down"),
    P("kp_page_up", "numpad_page_up"), P("kp_right", "numpad_right"),
    P("kp_separator", "numpad_separator"), P("kp_subtract", "numpad_subtract"), P("kp_up", "numpad_up"),
};
#undef U
#undef P

// The "physical:" forms name physical keys: the digit keys for the number words, quote for
// "apostrophe", otherwise the same key as the unprefixed name.
constexpr Key kDigitKeys[10] = {k("digit_0"), k("digit_1"), k("digit_2"), k("digit_3"), k("digit_4"),
                                k("digit_5"), k("digit_6"), k("digit_7"), k("digit_8"), k("digit_9")};

// Several names may share one bit, which lets the parser treat "cmd" and "super" as the same
// modifier.
struct ModifierName {
  std::string_view name;
  uint16_t bit;
};
constexpr ModifierName kModifierNames[] = {
    {"shift", mods::shift},   {"ctrl", mods::ctrl},       {"alt", mods::alt},
    {"super", mods::super_},  {"caps_lock", mods::caps_lock}, {"num_lock", mods::num_lock},
    {"cmd", mods::super_},    {"command", mods::super_},  {"opt", mods::alt},
    {"option", mods::alt},    {"control", mods::ctrl},
};

}  // namespace

// An out-of-range key gives an empty name, which format then leaves out.
std::string_view keyName(Key key) { return key < kKeyCount ? kKeyNames[key] : std::string_view{}; }

// Case-sensitive, and starts at 1, so the name of key 0 is never matched here.
std::optional<Key> keyFromExactName(std::string_view name) {
  for (Key i = 1; i < kKeyCount; ++i)
    if (kKeyNames[i] == name) return i;
  return std::nullopt;
}

// Tries the name twice: first with ASCII letters lowered, so "ARROW_UP" finds "arrow_up", then
// converted from CamelCase, so "ArrowUp" and "Digit1" become "arrow_up" and "digit_1". The length
// check comes first because the first pass writes to buf without testing its bounds.
std::optional<Key> physicalKeyFromName(std::string_view name) {
  if (name.size() < 2 || name.size() > 22 || name.size() > kMaxKeyNameBytes) return std::nullopt;
  char buf[kMaxKeyNameBytes];
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view lower(buf, name.size());
  for (Key i = 0; i < kKeyCount; ++i)
    if (kKeyNames[i] == lower) return i;
  // CamelCase: "_" before every upper-case letter and digit but the first byte.
  size_t n = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool upper = c >= 'A' && c <= 'Z', lowerc = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    // Any other byte, including "_", ends the search, since such a name could only have matched in
    // the first pass.
    if (!upper && !lowerc && !digit) return std::nullopt;
    if ((upper || digit) && i > 0) {
      if (n == kMaxKeyNameBytes) return std::nullopt;
      buf[n++] = '_';
    }
    if (n == kMaxKeyNameBytes) return std::nullopt;
    buf[n++] = upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view camel(buf, n);
  for (Key i = 0; i < kKeyCount; ++i)
    if (kKeyNames[i] == camel) return i;
  return std::nullopt;
}

// Writes key only when a name is found. "one" gives the character '1', while "physical:one" gives
// the key digit_1.
std::optional<Binding::Trigger::Kind> Binding::legacyKeyFromName(std::string_view name, uint32_t& key) {
  constexpr std::string_view prefix = "physical:";
  bool physical = name.substr(0, prefix.size()) == prefix;
  std::string_view base = physical ? name.substr(prefix.size()) : name;
  // "plus" has no physical counterpart here, and '+' lies below '0', so letting it through would
  // index outside kDigitKeys.
  if (physical && base == "plus") return std::nullopt;
  for (const auto& l : kLegacy) {
    if (l.name != base) continue;
    if (!physical || l.kind == Binding::Trigger::Kind::physical) {
      key = l.key;
      return l.kind;
    }
    // Only unicode entries get here, so each one in kLegacy must be a digit or an apostrophe,
    // apart from the "plus" rejected above. For "three", '3' - '0' selects element 3.
    key = l.key == '\'' ? k("quote") : kDigitKeys[l.key - '0'];
    return Binding::Trigger::Kind::physical;
  }
  return std::nullopt;
}

// ASCII is handled without the table: 'A' (65) becomes 97. A code point not in the table maps to
// itself. Zero padding lets callers compare whole arrays.
std::array<uint32_t, 3> unicodeToLower(uint32_t cp) {
  if (cp < 0x80) return {(cp >= 'A' && cp <= 'Z') ? cp + 32 : cp, 0, 0};
  auto it = std::lower_bound(std::begin(kLower), std::end(kLower), cp,
                             [](const LowerMapping& m, uint32_t c) { return m.cp < c; });
  if (it != std::end(kLower) && it->cp == cp) return {it->lower[0], it->lower[1], it->lower[2]};
  return {cp, 0, 0};
}

// Must agree with eql: triggers that compare equal have to hash equal. That is why unicode keys
// are hashed by their lower-case mapping, so 'A' and 'a' match, and why catch_all ignores key.
uint64_t Binding::Trigger::hash() const {
  Hasher h;
  h.add32(static_cast<uint32_t>(kind));
  if (kind == Kind::physical) {
    h.add32(key);
  } else if (kind == Kind::unicode) {
    for (uint32_t c : unicodeToLower(key)) h.add32(c & 0x1FFFFF);
  }
  // Only the low four modifier bits are hashed, while eql compares them all. Triggers that differ
  // in higher bits alone share a hash but remain unequal.
  h.add16(mods & 0xF);
  return h.value();
}

bool Binding::Trigger::eql(const Binding::Trigger& o) const {
  if (mods != o.mods || kind != o.kind) return false;
  switch (kind) {
    case Kind::physical: return key == o.key;
    case Kind::unicode: return unicodeToLower(key) == unicodeToLower(o.key);
    case Kind::catch_all: return true;
  }
  return false;
}

// Modifiers come out in this fixed order under one name each, however they were typed, so
// "a+cmd+ctrl" is written back as "ctrl+super+a".
std::string Binding::Trigger::format() const {
  std::string out;
  static constexpr std::pair<uint16_t, std::string_view> order[] = {
      {mods::shift, "shift"}, {mods::ctrl, "ctrl"}, {mods::alt, "alt"},
      {mods::super_, "super"}, {mods::caps_lock, "caps_lock"}, {mods::num_lock, "num_lock"}};
  for (const auto& [bit, name] : order) {
    if (mods & bit) {
      if (!out.empty()) out.push_back('+');
      out += name;
    }
  }
  std::string keyText;
  switch (kind) {
    case Kind::physical:
      // Key 0 adds no text, so such a trigger prints as its modifiers alone, or as an empty
      // string.
      if (key != 0) keyText = std::string(keyName(key));
      break;
    case Kind::unicode: utf8::append(keyText, key); break;
    case Kind::catch_all: keyText = "catch_all"; break;
  }
  if (!keyText.empty()) {
    if (!out.empty()) out.push_back('+');
    out += keyText;
  }
  return out;
}

// Reads parts separated by "+", with modifiers and at most one key in any order. The result is
// built in t and copied to out only on success, so a failed parse leaves out untouched. Modifiers
// without a key are accepted and leave t's initial kind and key.
Error Binding::parseTriggerElement(std::string_view text, Binding::Trigger& out) {
  if (text.empty()) return Error::InvalidFormat;
  Binding::Trigger t;
  bool haveKey = false;
  size_t pos = 0;
  for (;;) {
    size_t plus = text.find('+', pos);
    // A "+" in the final position ends the loop. In "ctrl++" the first one separates; the second
    // is found at index 5, the last, and leaves an empty part that stands for the '+' key.
    bool last = plus == std::string_view::npos || plus == text.size() - 1;
    std::string_view part = text.substr(pos, plus == std::string_view::npos ? text.npos : plus - pos);

    const ModifierName* mod = nullptr;
    for (const auto& m : kModifierNames)
      if (m.name == part) mod = &m;
    if (mod) {
      // Aliases count as repeats, so "ctrl+control+a" is rejected.
      if (t.mods & mod->bit) return Error::InvalidFormat;
      t.mods |= mod->bit;
    } else {
      if (haveKey) return Error::InvalidFormat;
      haveKey = true;
      // The order of these tests decides what a name means. Exact key names come before single
      // characters, and the more lenient spellings are tried only after both. cp serves first as
      // the decoded character and later as the output of legacyKeyFromName.
      uint32_t cp;
      if (part.empty()) {
        t.kind = Binding::Trigger::Kind::unicode;
        t.key = '+';
      } else if (auto key = keyFromExactName(part)) {
        t.kind = Binding::Trigger::Kind::physical;
        t.key = *key;
      } else if (decodeUtf8(part, 0, cp) == part.size()) {
        t.kind = Binding::Trigger::Kind::unicode;
        t.key = cp;
      } else if (auto phys = physicalKeyFromName(part)) {
        t.kind = Binding::Trigger::Kind::physical;
        t.key = *phys;
      } else if (part == "catch_all") {
        t.kind = Binding::Trigger::Kind::catch_all;
        t.key = 0;
      } else if (auto kind = legacyKeyFromName(part, cp)) {
        t.kind = *kind;
        t.key = cp;
      } else {
        return Error::InvalidFormat;
      }
    }
    if (last) break;
    pos = plus + 1;
  }
  out = t;
  return Error::None;
}

}  // namespace corvath::config
