// The legacy and kitty key encodings over constant tables: the function-key rows (one list per
// key, built at compile time), the C0 table for ctrl, the kitty functional-key numbers and the
// US-layout code point of each writing-system key.

#include "core/app/input/key_encoder.h"

#include <array>
#include <charconv>
#include <optional>

#include "core/support/utf8.h"

namespace corvath::app {

namespace m = config::mods;

// Ten bytes hold the longest uint32_t, 4294967295, so to_chars cannot run out of room on the
// direct path and its error code needs no check.
bool KeyWriter::number(uint32_t v) {
  // Straight into the fixed buffer when any number fits.
  if (!heap_ && !full_ && cap_ - len_ >= 10) {
    len_ = static_cast<size_t>(std::to_chars(buf_ + len_, buf_ + cap_, v).ptr - buf_);
    return true;
  }
  // Fewer than ten bytes left does not mean the number won't fit: 27 still goes into a two-byte
  // gap. Going through write() leaves that decision, the full flag and the heap case in one place.
  char digits[10];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  return write(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// Does not test whether alt is held. With no alt at all, `left` still answers true because the
// alt_right bit is clear, so callers combine the answer with their own check of the alt bit.
bool optionAsAltApplies(config::OptionAsAlt setting, uint16_t mods) {
  switch (setting) {
    case config::OptionAsAlt::true_: return true;
    case config::OptionAsAlt::left: return (mods & m::alt_right) == 0;
    case config::OptionAsAlt::right: return (mods & m::alt_right) != 0;
    default: return false;
  }
}

namespace {

// ---- The US-layout code points -----------------------------------------------------------------

constexpr std::array<uint32_t, config::kKeyCount> makeCodepoints() {
  // Entries left at zero mean that the key has no code point; keyCodepoint turns them into
  // nullopt.
  std::array<uint32_t, config::kKeyCount> t{};
  t[keys::backquote] = '`';
  // The three ranges depend on the key numbers running in order: key_c is key_a + 2 and gets 'c'.
  for (Key k = keys::key_a; k <= keys::key_z; ++k) t[k] = 'a' + (k - keys::key_a);
  for (Key k = keys::digit_0; k <= keys::digit_9; ++k) t[k] = '0' + (k - keys::digit_0);
  // Keypad keys share code points with the main keys, so this table cannot be inverted to find the
  // key.
  for (Key k = keys::numpad_0; k <= keys::numpad_9; ++k) t[k] = '0' + (k - keys::numpad_0);
  t[keys::minus] = '-';
  t[keys::equal] = '=';
  t[keys::bracket_left] = '[';
  t[keys::bracket_right] = ']';
  t[keys::backslash] = '\\';
  t[keys::semicolon] = ';';
  t[keys::quote] = '\'';
  t[keys::comma] = ',';
  t[keys::period] = '.';
  t[keys::slash] = '/';
  t[keys::space] = ' ';
  t[keys::tab] = '\t';
  t[keys::numpad_add] = '+';
  t[keys::numpad_decimal] = '.';
  t[keys::numpad_divide] = '/';
  t[keys::numpad_equal] = '=';
  t[keys::numpad_multiply] = '*';
  t[keys::numpad_subtract] = '-';
  return t;
}
constexpr auto kCodepoints = makeCodepoints();

// ---- The function-key table ---------------------------------------------------------------------

enum class Cond : uint8_t { any, off, on };

// A short byte string that can be built at compile time. The longest one made here is ESC [
// 27;16;127~ at 12 bytes; as the table is a constant, a sequence past 14 would stop the build
// rather than overrun.
struct Seq {
  char b[14]{};
  uint8_t n = 0;
  constexpr Seq& s(std::string_view v) {
    for (char c : v) b[n++] = c;
    return *this;
  }
  constexpr Seq& num(uint32_t v) {
    char d[10]{};
    int k = 0;
    // Digits come out lowest first and are copied back in reverse. The do-while makes 0 yield one
    // digit instead of nothing.
    do {
      d[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (k) b[n++] = d[--k];
    return *this;
  }
  constexpr std::string_view view() const { return {b, n}; }
};

// One candidate answer for a key. All of its conditions must hold, and findFunctionRow takes the
// first row that passes, so order matters wherever two rows could match the same event.
struct FnRow {
  Seq seq;
  Seq bkm;           // used when DECBKM is set; empty: none
  uint8_t mods = 0;  // 0: none; else exactly these binding modifiers
  bool any_mods = false;
  Cond cursor = Cond::any, keypad = Cond::any, mok2 = Cond::any;
};

// The lists below fill 1135 rows. A further cursor or keypad key takes 17 and a tilde key 16;
// running past the limit fails the constant evaluation, so it shows up at build time.
constexpr size_t kMaxFnRows = 1200;

// One flat array shared by all keys, where a key owns rows[start] up to start + count. Adding rows
// for key A, then B, then A again would make A's range cover B's rows.
struct FnTable {
  std::array<FnRow, kMaxFnRows> rows{};
  std::array<uint16_t, config::kKeyCount> start{}, count{};
  size_t n = 0;

  constexpr void add(Key k, const FnRow& r) {
    if (count[k] == 0) start[k] = static_cast<uint16_t>(n);
    // Each key's rows are added together, so they stay contiguous.
    rows[n++] = r;
    ++count[k];
  }
};

// A row: its sequence, the exact modifiers it needs (0: none), its conditions, whether it also
// matches any modifiers, and its DECBKM sequence.
constexpr FnRow row(const Seq& seq, uint8_t mods = 0, Cond cursor = Cond::any, Cond keypad = Cond::any,
                    Cond mok2 = Cond::any, bool any_mods = false, const Seq& bkm = Seq{}) {
  FnRow r;
  r.seq = seq;
  r.bkm = bkm;
  r.mods = mods;
  r.any_mods = any_mods;
  r.cursor = cursor;
  r.keypad = keypad;
  r.mok2 = mok2;
  return r;
}

constexpr Seq csi() { return Seq{}.s("\x1b["); }
constexpr Seq ss3() { return Seq{}.s("\x1bO"); }

// Rows without modifiers come first: they never match the same event as a modified row, and most
// keys are typed without modifiers.
constexpr void cursorKey(FnTable& t, Key k, char x) {
  t.add(k, row(csi().s({&x, 1}), 0, Cond::off));
  t.add(k, row(ss3().s({&x, 1}), 0, Cond::on));
  for (uint8_t mods = 1; mods < 16; ++mods)
    t.add(k, row(csi().s("1;").num(legacyModifierParameter(mods)).s({&x, 1}), mods));
}

// No mode changes these keys. Page up is ESC [ 5~, and with shift, parameter 2, it is ESC [ 5;2~.
constexpr void tildeKey(FnTable& t, Key k, uint32_t n) {
  t.add(k, row(csi().num(n).s("~")));
  for (uint8_t mods = 1; mods < 16; ++mods)
    t.add(k, row(csi().num(n).s(";").num(legacyModifierParameter(mods)).s("~"), mods));
}

// Unmodified keys use the SS3 form and modified ones CSI: F1 is ESC O P, shift+F1 is ESC [ 1;2P
// and shift+F3 is ESC [ 13;2~.
constexpr void pfKey(FnTable& t, Key k, char x) {
  t.add(k, row(ss3().s({&x, 1})));
  for (uint8_t mods = 1; mods < 16; ++mods) {
    Seq s = csi();
    // F3's CSI 1 ; m R would read as a cursor position report.
    if (x == 'R')
      s.s("13;").num(legacyModifierParameter(mods)).s("~");
    else
      s.s("1;").num(legacyModifierParameter(mods)).s({&x, 1});
    t.add(k, row(s, mods));
  }
}

constexpr void keypadKey(FnTable& t, Key k, char x, std::string_view numeric) {
  // In application mode numpad_5 ('p' + 5 = 'u') sends ESC O u, and with ctrl ESC O 5u.
  t.add(k, row(ss3().s({&x, 1}), 0, Cond::any, Cond::on));
  for (uint8_t mods = 1; mods < 16; ++mods)
    t.add(k, row(ss3().num(legacyModifierParameter(mods)).s({&x, 1}), mods, Cond::any, Cond::on));
  // Outside application mode the same character goes out whatever modifiers are held. Because this
  // row matches, legacy() returns before its ctrl and alt handling, so alt+numpad_5 is a bare 5
  // with no ESC prefix.
  t.add(k, row(Seq{}.s(numeric), 0, Cond::any, Cond::off, Cond::any, true));
}

// escape, enter and tab: the plain byte, ESC-prefixed or modifyOtherKeys forms for the
// combinations given, CSI 27 ; m ; n ~ for every other one.
constexpr void otherKey(FnTable& t, Key k, std::string_view plain, uint32_t n, bool shift_is_backtab) {
  t.add(k, row(Seq{}.s(plain)));
  for (uint8_t mods = 1; mods < 16; ++mods) {
    // Ctrl+enter has parameter 5 and becomes ESC [ 27;5;13~, even with modifyOtherKeys state 2
    // off.
    const Seq mok = csi().s("27;").num(legacyModifierParameter(mods)).s(";").num(n).s("~");
    if (mods == m::alt) {
      // Splitting the combination into an Off and an On row keeps the two exclusive, so their
      // order does not matter.
      t.add(k, row(Seq{}.s("\x1b").s(plain), mods, Cond::any, Cond::any, Cond::off));
      t.add(k, row(mok, mods, Cond::any, Cond::any, Cond::on));
    } else if (mods == m::shift && shift_is_backtab) {
      t.add(k, row(csi().s("Z"), mods, Cond::any, Cond::any, Cond::off));
      t.add(k, row(mok, mods, Cond::any, Cond::any, Cond::on));
    } else {
      t.add(k, row(mok, mods));
    }
  }
}

constexpr void backspaceKey(FnTable& t) {
  const Key k = keys::backspace;
  // DECBKM swaps the two bytes: plain backspace goes from 7F to 08, and ctrl+backspace from 08 to
  // 7F.
  t.add(k, row(Seq{}.s("\x7f"), 0, Cond::any, Cond::any, Cond::any, false, Seq{}.s("\x08")));
  t.add(k, row(Seq{}.s("\x08"), m::ctrl, Cond::any, Cond::any, Cond::any, false, Seq{}.s("\x7f")));
  for (uint8_t mods = 1; mods < 16; ++mods) {
    // Ctrl alone already has its row above, valid in both modifyOtherKeys states.
    if (mods == m::ctrl) continue;
    t.add(k, row(csi().s("27;").num(legacyModifierParameter(mods)).s(";127~"), mods, Cond::any, Cond::any, Cond::on));
    // These rows carry no DECBKM sequence, so that mode leaves them alone. Ctrl+alt+backspace
    // (bits 6) is ESC 08 here and ESC [ 27;7;127~ in state 2.
    Seq s;
    if (mods & m::alt) s.s("\x1b");
    s.s((mods & m::ctrl) ? "\x08" : "\x7f");
    t.add(k, row(s, mods, Cond::any, Cond::any, Cond::off));
  }
}

// Each key may appear in just one of the groups below, since a second group would break its
// contiguous range. The order of the groups themselves is free.
constexpr FnTable makeFnTable() {
  FnTable t;
  using namespace keys;
  constexpr std::pair<Key, char> cursor[] = {
      {arrow_up, 'A'},   {arrow_down, 'B'},   {arrow_right, 'C'},  {arrow_left, 'D'},  {home, 'H'},
      {end, 'F'},        {numpad_up, 'A'},    {numpad_down, 'B'},  {numpad_right, 'C'}, {numpad_left, 'D'},
      {numpad_begin, 'E'}, {numpad_home, 'H'}, {numpad_end, 'F'}};
  for (auto [k, x] : cursor) cursorKey(t, k, x);
  constexpr std::pair<Key, uint32_t> tilde[] = {
      {insert, 2},         {del, 3},          {page_up, 5},           {page_down, 6},
      {help, 28},          {context_menu, 29}, {numpad_insert, 2},    {numpad_delete, 3},
      {numpad_page_up, 5}, {numpad_page_down, 6}, {f5, 15}, {f5 + 1, 17}, {f5 + 2, 18}, {f5 + 3, 19},
      {f5 + 4, 20},        {f5 + 5, 21},      {f5 + 6, 23},           {f5 + 7, 24},
      {f13, 25},           {f13 + 1, 26},     {f13 + 2, 28},          {f13 + 3, 29},
      {f13 + 4, 31},       {f13 + 5, 32},     {f13 + 6, 33},          {f13 + 7, 34},
      {f13 + 8, 42},       {f13 + 9, 43},     {f13 + 10, 44},         {f13 + 11, 45},
      {f25, 46}};
  for (auto [k, n] : tilde) tildeKey(t, k, n);
  pfKey(t, f1, 'P');
  pfKey(t, f2, 'Q');
  pfKey(t, f3, 'R');
  pfKey(t, f4, 'S');
  for (Key k = numpad_0; k <= numpad_9; ++k) {
    const char d = static_cast<char>('0' + (k - numpad_0));
    keypadKey(t, k, static_cast<char>('p' + (k - numpad_0)), {&d, 1});
  }
  keypadKey(t, numpad_add, 'k', "+");
  keypadKey(t, numpad_decimal, 'n', ".");
  keypadKey(t, numpad_divide, 'o', "/");
  keypadKey(t, numpad_enter, 'M', "\r");
  keypadKey(t, numpad_multiply, 'j', "*");
  keypadKey(t, numpad_subtract, 'm', "-");
  otherKey(t, escape, "\x1b", 27, false);
  otherKey(t, enter, "\r", 13, false);
  otherKey(t, tab, "\t", 9, true);
  backspaceKey(t);
  return t;
}

// The tables write F6 to F12 and F14 to F25 as offsets from F5 and F13; renumbering the keys would
// silently attach sequences to the wrong ones.
static_assert(keys::f5 + 7 == keys::f12 && keys::f13 + 12 == keys::f25, "the F keys are numbered in order");
constexpr FnTable kFnTable = makeFnTable();

constexpr bool holds(Cond c, bool state) { return c == Cond::any || (c == Cond::on) == state; }

// Returns null for a key beyond the table, a key without rows (its count is 0) or a combination no
// row accepts; legacy() then goes on to the text paths.
const FnRow* findFunctionRow(Key key, uint16_t binding_mods, const KeyEncoder::Options& o) {
  if (key >= config::kKeyCount) return nullptr;
  // Mode 1035 overrides the application keypad whatever the state of num lock, which is not
  // consulted here.
  const bool keypad_app = o.keypad_key_application && !o.ignore_keypad_with_numlock;
  const FnRow* r = kFnTable.rows.data() + kFnTable.start[key];
  for (const FnRow* end = r + kFnTable.count[key]; r != end; ++r) {
    if (!holds(r->cursor, o.cursor_key_application) || !holds(r->keypad, keypad_app) ||
        !holds(r->mok2, o.modify_other_keys_state_2))
      continue;
    // A modified row needs exactly its own set: ctrl+shift does not match the ctrl row. A row
    // without modifiers takes an unmodified event, or any event if it is flagged so.
    if (r->mods != 0 ? r->mods == binding_mods : (binding_mods == 0 || r->any_mods)) return r;
  }
  return nullptr;
}

// ---- The C0 table ---------------------------------------------------------------------------------

constexpr std::array<int16_t, 128> makeC0() {
  std::array<int16_t, 128> t{};
  // Zero cannot mark a missing entry because it is a real result: ctrl+space sends NUL.
  for (auto& v : t) v = -1;
  // 0, 1 and 9 map to themselves, so ctrl with them sends the plain digit. Leaving them at -1
  // would send them on to the CSI u form instead.
  constexpr std::pair<char, int16_t> rows[] = {
      {' ', 0},  {'/', 31}, {'0', 48}, {'1', 49},  {'2', 0},  {'3', 27},  {'4', 28},
      {'5', 29}, {'6', 30}, {'7', 31}, {'8', 127}, {'9', 57}, {'?', 127}, {'@', 0},
      {'\\', 28}, {']', 29}, {'^', 30}, {'_', 31},  {'~', 30}};
  for (auto [c, v] : rows) t[static_cast<unsigned char>(c)] = v;
  // ctrl+i and ctrl+m stay distinct from TAB and CR; ctrl+[ goes the CSI u way too.
  for (char c = 'a'; c <= 'z'; ++c)
    if (c != 'i' && c != 'm') t[static_cast<unsigned char>(c)] = static_cast<int16_t>(c - 'a' + 1);
  return t;
}
constexpr auto kC0 = makeC0();

// ---- The kitty functional keys ------------------------------------------------------------------

struct KittyKey {
  uint32_t number = 0;  // 0: no row
  // 'u' and '~' take the full form with the key number. Any other final is a letter form, whose
  // number is the constant 1.
  char final = 'u';
  // Marks keys that kitty() reports only when the program asked for all keys, but that are still
  // reported during composition.
  bool modifier = false;
};

constexpr std::array<KittyKey, config::kKeyCount> makeKitty() {
  std::array<KittyKey, config::kKeyCount> t{};
  using namespace keys;
  auto set = [&t](Key k, uint32_t n, char f = 'u', bool mod = false) { t[k] = {n, f, mod}; };
  set(escape, 27);
  set(enter, 13);
  set(tab, 9);
  set(backspace, 127);
  set(insert, 2, '~');
  set(del, 3, '~');
  set(page_up, 5, '~');
  set(page_down, 6, '~');
  set(arrow_left, 1, 'D');
  set(arrow_right, 1, 'C');
  set(arrow_up, 1, 'A');
  set(arrow_down, 1, 'B');
  set(home, 1, 'H');
  set(end, 1, 'F');
  set(caps_lock, 57358, 'u', true);
  set(num_lock, 57360, 'u', true);
  set(scroll_lock, 57359);
  set(print_screen, 57361);
  set(pause, 57362);
  set(f1, 1, 'P');
  set(f2, 1, 'Q');
  set(f3, 13, '~');
  set(f4, 1, 'S');
  // The numbers skip 16 and 22, so they cannot be computed from the key as the ranges below are.
  constexpr uint32_t f5_12[] = {15, 17, 18, 19, 20, 21, 23, 24};
  for (Key k = f5; k <= f12; ++k) set(k, f5_12[k - f5], '~');
  for (Key k = f13; k <= f25; ++k) set(k, 57376 + (k - f13));
  for (Key k = numpad_0; k <= numpad_9; ++k) set(k, 57399 + (k - numpad_0));
  set(numpad_decimal, 57409);
  set(numpad_divide, 57410);
  set(numpad_multiply, 57411);
  set(numpad_subtract, 57412);
  set(numpad_add, 57413);
  set(numpad_enter, 57414);
  set(numpad_equal, 57415);
  set(numpad_separator, 57416);
  set(numpad_left, 57417);
  set(numpad_right, 57418);
  set(numpad_up, 57419);
  set(numpad_down, 57420);
  set(numpad_page_up, 57421);
  set(numpad_page_down, 57422);
  set(numpad_home, 57423);
  set(numpad_end, 57424);
  set(numpad_insert, 57425);
  set(numpad_delete, 57426);
  set(numpad_begin, 57427);
  set(shift_left, 57441, 'u', true);
  set(control_left, 57442, 'u', true);
  set(alt_left, 57443, 'u', true);
  set(meta_left, 57444, 'u', true);
  set(shift_right, 57447, 'u', true);
  set(control_right, 57448, 'u', true);
  set(alt_right, 57449, 'u', true);
  set(meta_right, 57450, 'u', true);
  return t;
}
constexpr auto kKitty = makeKitty();

// ---- Text helpers ------------------------------------------------------------------------------

bool singleControl(std::string_view text) {
  // Empty text gives false, the same as ordinary text, so callers deal with empty text first.
  return text.size() == 1 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F);
}

// Decodes the next code point of valid UTF-8 at `i`.
uint32_t nextCodepoint(std::string_view s, size_t& i) {
  // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended. Nothing here
  // checks bounds, so the string must have passed validation first.
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  const uint32_t c = b(i);
  if (c < 0x80) {
    i += 1;
    return c;
  }
  if (c < 0xE0) {
    i += 2;
    // `i` has already moved past the character, so continuation bytes are counted back from it. C3
    // A9 gives 3 << 6 | 0x29 = 0xE9.
    return (c & 0x1F) << 6 | (b(i - 1) & 0x3F);
  }
  if (c < 0xF0) {
    i += 3;
    return (c & 0x0F) << 12 | (b(i - 2) & 0x3F) << 6 | (b(i - 1) & 0x3F);
  }
  i += 4;
  return (c & 0x07) << 18 | (b(i - 3) & 0x3F) << 12 | (b(i - 2) & 0x3F) << 6 | (b(i - 1) & 0x3F);
}

// What the encoders need of the text: whether it is valid UTF-8, and its only code point when it
// has exactly one.
struct TextInfo {
  bool valid = true;
  std::optional<uint32_t> single;
  uint32_t first = 0;  // valid and non-empty only
};

// Empty text counts as valid with no single code point, and invalid text has neither `single` nor
// `first`. A letter followed by a combining mark has `first` but no `single`.
TextInfo inspect(std::string_view text) {
  TextInfo t;
  if (text.empty()) return t;
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    t.single = t.first = static_cast<unsigned char>(text[0]);
    return t;
  }
  t.valid = utf8::validate(reinterpret_cast<const uint8_t*>(text.data()), text.size()).ok;
  if (!t.valid) return t;
  size_t i = 0;
  t.first = nextCodepoint(text, i);
  if (i == text.size()) t.single = t.first;
  return t;
}

// The code point must be encodable; legacyAltPrefix rules out surrogates and values above 10FFFF
// before calling.
bool writeUtf8(KeyWriter& w, uint32_t cp) {
  char b[4];
  const size_t n = utf8::storeWord(b, cp);
  return w.write(std::string_view(b, n));
}

}  // namespace

std::optional<uint32_t> keyCodepoint(Key key) {
  if (key >= kCodepoints.size() || kCodepoints[key] == 0) return std::nullopt;
  return kCodepoints[key];
}

// Any kitty flag switches the whole encoding over; the legacy-only options then play no part,
// while option-as-alt still does.
bool KeyEncoder::encode(KeyWriter& w, const KeyEvent& e, const Options& o) {
  return o.kitty_flags != 0 ? kitty(w, e, o) : legacy(w, e, o);
}

// True with `wrote` false means that nothing was due, and the caller then sends the text itself.
// False means the writer is full.
bool KeyEncoder::legacyAltPrefix(KeyWriter& w, const KeyEvent& e, uint16_t binding_mods, uint16_t mods,
                                 const Options& o, bool& wrote) {
  wrote = false;
  if ((binding_mods & m::alt) == 0 || !o.alt_esc_prefix || !optionAsAltApplies(o.option_as_alt, mods)) return true;
  // One-byte text keeps its shift: alt+shift+a sends ESC A. Longer text is usually what option
  // composed, so the unshifted key replaces it: "å" on the a key sends ESC a.
  if (e.text.size() == 1) {
    wrote = true;
    return w.write('\x1b') && w.write(e.text);
  }
  if (e.unshifted_codepoint != 0) {
    const uint32_t c = e.unshifted_codepoint;
    // Such a value has no UTF-8 form. Nothing has been written yet, so the caller can still fall
    // back to the plain text.
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return true;
    wrote = true;
    return w.write('\x1b') && writeUtf8(w, c);
  }
  if (e.text.size() > 1) {
    wrote = true;
    return w.write('\x1b') && w.write(e.text);
  }
  return true;
}

// Tries the forms in a fixed order: function-key row, modifyOtherKeys, C0 byte, CSI u, ESC prefix,
// plain text. The first that applies ends the call, so moving a step changes what programs
// receive.
bool KeyEncoder::legacy(KeyWriter& w, const KeyEvent& e, const Options& o) {
  if (e.action == KeyAction::release || e.composing) return true;
  const uint16_t binding = e.bindingMods();
  const uint16_t effective = e.effectiveMods();

  if (const FnRow* row = findFunctionRow(e.key, binding, o)) {
    const std::string_view seq = o.backarrow_key_mode && row->bkm.n ? row->bkm.view() : row->seq.view();
    if (e.text.empty()) return w.write(seq);
    if (e.key == keys::escape || e.key == keys::enter) {
      // Text other than a control byte is what an input method confirmed: send it instead.
      if (singleControl(e.text)) return w.write(seq);
    } else if (e.key == keys::backspace) {
      // Backspace carrying ordinary text sends nothing, neither its own byte nor the text.
      return singleControl(e.text) ? w.write(seq) : true;
    } else {
      // For the other keys the row wins over the text: numpad_1 in application mode sends ESC O q
      // although its text is "1".
      return w.write(seq);
    }
  }

  const TextInfo info = inspect(e.text);

  if (o.modify_other_keys_state_2 && info.single) {
    const uint32_t c = *info.single;
    uint16_t mods = binding;
    // An alt that is used to compose characters is not a modifier of the result, so it is dropped
    // before the parameter is computed.
    if (!optionAsAltApplies(o.option_as_alt, e.mods)) mods &= ~m::alt;
    // With shift as the sole modifier, "A" (0x41) becomes ESC [ 27;2;65~, while "!" (0x21) is
    // below the range and goes on as text.
    if ((c >= 0x40 && c <= 0x7F) || (mods & ~m::shift) != 0 || c == ' ') {
      if (mods != 0)
        return w.write("\x1b[27;") && w.number(legacyModifierParameter(mods)) && w.write(';') && w.number(c) &&
               w.write('~');
    }
  }

  if (e.mods & m::ctrl) {
    std::optional<uint32_t> ch;
    // Alt is left out on purpose: it does not decide whether a C0 byte applies, it just puts ESC
    // before it.
    const uint16_t scs = e.mods & (m::shift | m::ctrl | m::super_);
    if (e.text.size() == 1) {
      ch = static_cast<unsigned char>(e.text[0]);
    } else if (scs == m::ctrl) {
      // Lets ctrl work on layouts that give no one-byte text: the c key typing a Cyrillic letter
      // still yields 'c', hence 03.
      if (std::optional<uint32_t> cp = keyCodepoint(e.key); cp && *cp < 0x100) ch = cp;
    }
    if (ch) {
      uint16_t considered = scs;
      // Outside '@' to 'Z' shift may only have been needed to type the character, so ctrl+shift
      // with "_" still sends 1F. Within the range it counts, and the key goes to CSI u.
      if (*ch < 0x40 || *ch > 0x5A) considered &= ~m::shift;
      if (considered == m::ctrl) {
        // An uppercase letter without shift, as caps lock gives, has no C0 entry. Looking up the
        // unshifted 'c' instead of 'C' makes ctrl+c send 03 with caps lock on.
        const bool upper = *ch >= 'A' && *ch <= 'Z';
        const uint32_t look =
            upper && e.unshifted_codepoint >= 1 && e.unshifted_codepoint <= 255 ? e.unshifted_codepoint : *ch;
        if (look < kC0.size() && kC0[look] >= 0) {
          if ((effective & m::alt) && !w.write('\x1b')) return false;
          return w.write(static_cast<char>(kC0[look]));
        }
      }
    }
    // Reached when no C0 byte applies: ctrl with "i" sends ESC [ 105;5u.
    if (info.single) {
      uint32_t c = *info.single;
      const bool shift = e.mods & m::shift;
      if (c >= 'A' && c <= 'Z' && shift) c += 'a' - 'A';
      // Shift is reported only where the code point does not already show it. Ctrl+shift with "A"
      // is lowered to 97, the unshifted key, giving ESC [ 97;6u; "@" on the 2 key gives ESC [
      // 64;5u.
      const uint32_t p = 1 + 4 + ((e.mods & m::alt) ? 2 : 0) + (shift && c == e.unshifted_codepoint ? 1 : 0);
      return w.write("\x1b[") && w.number(c) && w.write(';') && w.number(p) && w.write('u');
    }
  }

  bool wrote = false;
  if (!legacyAltPrefix(w, e, effective & 0xF, e.mods, o, wrote)) return false;
  // Super suppresses plain text, though an ESC-prefixed form may already have gone out above.
  if (e.text.empty() || wrote || (e.mods & m::super_)) return true;
  return w.write(e.text);
}

bool KeyEncoder::kitty(KeyWriter& w, const KeyEvent& e, const Options& o) {
  const bool report_types = o.kitty_flags & 2, alternates = o.kitty_flags & 4, all_keys = o.kitty_flags & 8,
             associated = o.kitty_flags & 16;
  const bool release = e.action == KeyAction::release;
  if (release) {
    if (!report_types) return true;
    // This also guards the bare bytes written further down for these three keys: without it, their
    // release would send the byte a second time.
    if (!all_keys && (e.key == keys::enter || e.key == keys::backspace || e.key == keys::tab)) return true;
  }

  KittyKey entry = e.key < kKitty.size() ? kKitty[e.key] : KittyKey{};
  // Keys outside the table are numbered by their unshifted code point, so a is 97. A key with
  // neither has no entry and can send only its text.
  if (entry.number == 0 && e.unshifted_codepoint != 0) entry = {e.unshifted_codepoint, 'u', false};
  const bool has_entry = entry.number != 0;

  if (e.composing && !(has_entry && entry.modifier)) return true;
  const TextInfo info = inspect(e.text);

  if (!e.composing) {
    if (!e.text.empty()) {
      if (e.key == keys::enter && !singleControl(e.text)) return w.write(e.text);
      if (e.key == keys::backspace && !singleControl(e.text)) return true;
    }
    // Keeps shift, ctrl, alt and super, so that lock keys alone do not turn typed text into escape
    // codes.
    const uint16_t effective = e.effectiveMods() & 0xF;
    if (!all_keys && effective == 0) {
      if (e.key == keys::backspace) return w.write('\x7f');
      if (e.key == keys::tab) return w.write('\t');
      if (e.key == keys::enter) return w.write('\r');
      if (!e.text.empty() && !release && info.valid) {
        bool controls = false;
        // Text with a control byte is not sent raw: escape, with text 1B, goes on to become ESC [
        // 27u.
        for (char c : e.text) controls |= static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        if (!controls) return w.write(e.text);
      }
    }
    if (!has_entry) return release || e.text.empty() ? true : w.write(e.text);
  }
  if (entry.modifier && !all_keys) return true;

  // Mapped bit by bit because the order differs from the binding modifiers: here alt is 2 and ctrl
  // 4. Ctrl with caps lock is 4 + 64, sent as 69.
  uint32_t mods = 0;
  if (e.mods & m::shift) mods |= 1;
  if (e.mods & m::alt) mods |= 2;
  if (e.mods & m::ctrl) mods |= 4;
  if (e.mods & m::super_) mods |= 8;
  if (e.mods & m::caps_lock) mods |= 64;
  if (e.mods & m::num_lock) mods |= 128;
  const uint32_t mods_field = mods + 1;
  const uint32_t type = report_types ? (release ? 3 : e.action == KeyAction::repeat ? 2 : 1) : 0;

  // Up is ESC [ A, but once event types are reported even a plain press is ESC [ 1;1:1A.
  // Alternates and text are never added to these forms.
  if (entry.final != 'u' && entry.final != '~') {
    if (type == 0) {
      if (mods == 0) return w.write("\x1b[") && w.write(entry.final);
      return w.write("\x1b[1;") && w.number(mods_field) && w.write(entry.final);
    }
    return w.write("\x1b[1;") && w.number(mods_field) && w.write(':') && w.number(type) && w.write(entry.final);
  }

  std::optional<uint32_t> shifted, base;
  // Excludes the keys whose number is a control code or an old-style '~' number, such as enter
  // (13) and page up (5).
  if (alternates && entry.number >= 0x20 && entry.number != 0x7F && info.valid) {
    if ((e.mods & m::shift) && !e.text.empty() && info.first != entry.number) shifted = info.first;
    if (std::optional<uint32_t> cp = keyCodepoint(e.key); cp && *cp != entry.number) {
      // The US-layout key is left out when the text already equals it: numpad_1 typing "1" needs
      // no base, while ctrl on a key that types U+0441 with empty text gives ESC [ 1089::99;5u.
      if (e.text.empty() || (info.single && *info.single != *cp)) base = cp;
    }
  }
  std::string_view text;
  // Text is held back when ctrl, super or an acting alt makes the key a command. Invalid UTF-8
  // must stay out as well, because the loop below decodes unchecked.
  if (associated && !release && info.valid && !(e.mods & (m::ctrl | m::super_)) &&
      !((e.mods & m::alt) && optionAsAltApplies(o.option_as_alt, e.mods)))
    text = e.text;

  // A false return from here on can leave the start of a sequence in the buffer, so what was
  // written must be discarded, not sent.
  if (!w.write("\x1b[") || !w.number(entry.number)) return false;
  if (shifted && (!w.write(':') || !w.number(*shifted))) return false;
  if (base && (!w.write(shifted ? ":" : "::") || !w.number(*base))) return false;
  bool field = false;
  // The event type hangs on the modifier field, so that field is written even when no modifier is
  // held: a repeated a is ESC [ 97;1:2u. A press needs no type here.
  if (type > 1) {
    if (!w.write(';') || !w.number(mods_field) || !w.write(':') || !w.number(type)) return false;
    field = true;
  } else if (mods != 0) {
    if (!w.write(';') || !w.number(mods_field)) return false;
    field = true;
  }
  bool first = true;
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = nextCodepoint(text, i);
    if (cp < 0x20 || cp == 0x7F) continue;
    // An absent modifier field keeps its place as an empty one: a with its text is ESC [ 97;;97u,
    // and shift+a with alternates ESC [ 97:65;2;65u. `first` changes only after a write, so
    // skipped controls leave no stray separator.
    if (!w.write(first ? (field ? ";" : ";;") : ":") || !w.number(cp)) return false;
    first = false;
  }
  return w.write(entry.final);
}

}  // namespace corvath::app
