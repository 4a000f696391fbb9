/*
 * Translates key names to key codes and back. A code holds a type and a value with modifier and
 * flag bits around them, and one table of names, built on first use, serves both directions.
 * Reading strips modifier prefixes, takes single characters as they are and searches the table for
 * the rest. Printing writes the prefixes, then the first name whose key agrees, so the order of
 * the table's entries decides which of several names is shown. The printed text lies in one static
 * buffer that the next call overwrites.
 */
#include "helper/format/key_string.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"

namespace {

// The key may carry flag bits such as KEYC_IMPLIED_META, so it has to be masked before it is
// compared with a bare key. Mouse names all lie in one block and cannot be freed one by one.
struct key_string_entry {
  const char *name;  // static text, or owned by the table for generated mouse names
  key_code key;
};

// The index is the key code itself, 0 to 32, so the order must not change.
const char *const key_string_char_names[33] = {
    "[NUL]", "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ASC]", "[BEL]", "[BS]",
    "Tab",   "[LF]",  "[VT]",  "[FF]",  "Enter", "[SO]",  "[SI]",  "[DLE]", "[DC1]",
    "[DC2]", "[DC3]", "[DC4]", "[NAK]", "[SYN]", "[ETB]", "[CAN]", "[EM]",  "[SUB]",
    "Escape", "[FS]", "[GS]",  "[RS]",  "[US]",  "Space",
};

// The index is the location number, which is the low byte of a mouse key's value.
const char *const key_string_mouse_locations[20] = {
    "Pane",      "Status",    "StatusLeft", "StatusRight", "StatusDefault", "Border",
    "ScrollbarUp", "ScrollbarSlider", "ScrollbarDown", "Empty", "Control0", "Control1",
    "Control2",  "Control3",  "Control4",   "Control5",    "Control6",      "Control7",
    "Control8",  "Control9",
};

// Special keys whose names the table does not hold (they are only printed).
const char *const key_string_special_printed[] = {
    "None", "Unknown", "FocusIn", "FocusOut", "Any", "PasteStart", "PasteEnd",
};

key_code key_type(unsigned long long type, unsigned long long value) {
  return (type << KEYC_TYPE_SHIFT) | value;
}

const std::vector<key_string_entry> &key_string_table() {
  // Built once and kept for the life of the process (never destroyed, so exit paths that run
  // static destructors leave the names valid).
  static auto *tablep = new std::vector<key_string_entry>;
  std::vector<key_string_entry> &table = *tablep;
  // An empty table means it has not been built yet.
  if (!table.empty())
    return table;

  for (unsigned int i = 0; i < 33; i++)
    table.push_back({key_string_char_names[i], (key_code)i});

  // Marks keys whose entry carries an implied Meta. key_string_lookup_string takes the bit off
  // again unless Meta was asked for.
  const key_code im = KEYC_IMPLIED_META;
  // Values 0 to 6 are the names in key_string_special_printed, so the table goes on from 7.
  table.push_back({"BSpace", KEYC_SPECIAL(7)});
  static const char *const fkeys[12] = {"F1", "F2", "F3", "F4", "F5",  "F6",
                                        "F7", "F8", "F9", "F10", "F11", "F12"};
  for (unsigned int i = 0; i < 12; i++)
    table.push_back({fkeys[i], KEYC_SPECIAL(8 + i) | im});
  // Where a key has several names the first one is printed and the others are only understood when
  // read: "Insert" is accepted but shown as "IC". A new alias belongs after the name that should
  // be shown.
  table.push_back({"IC", KEYC_SPECIAL(20) | im});
  table.push_back({"Insert", KEYC_SPECIAL(20) | im});
  table.push_back({"DC", KEYC_SPECIAL(21) | im});
  table.push_back({"Delete", KEYC_SPECIAL(21) | im});
  table.push_back({"Home", KEYC_SPECIAL(22) | im});
  table.push_back({"End", KEYC_SPECIAL(23) | im});
  table.push_back({"NPage", KEYC_SPECIAL(24) | im});
  table.push_back({"PageDown", KEYC_SPECIAL(24) | im});
  table.push_back({"PgDn", KEYC_SPECIAL(24) | im});
  table.push_back({"PPage", KEYC_SPECIAL(25) | im});
  table.push_back({"PageUp", KEYC_SPECIAL(25) | im});
  table.push_back({"PgUp", KEYC_SPECIAL(25) | im});
  table.push_back({"BTab", KEYC_SPECIAL(26)});
  static const char *const cursor[4] = {"Up", "Down", "Left", "Right"};
  for (unsigned int i = 0; i < 4; i++)
    table.push_back({cursor[i], KEYC_SPECIAL(27 + i) | KEYC_CURSOR | im});
  static const char *const keypad[16] = {"KP/", "KP*", "KP-", "KP7", "KP8", "KP9",
                                         "KP+", "KP4", "KP5", "KP6", "KP1", "KP2",
                                         "KP3", "KPEnter", "KP0", "KP."};
  for (unsigned int i = 0; i < 16; i++)
    table.push_back({keypad[i], KEYC_SPECIAL(31 + i) | KEYC_KEYPAD});

  // The thirteen hundred mouse names are written into one block that the table keeps, measured
  // first: every server builds the table to read its default key bindings, and a formatted
  // print and an allocation for each name took as much as parsing a fifth of those bindings.
  // Moves carry no button, and have names only over a pane, the status line and a border.
  static const unsigned int move_locations[] = {0, 1, 2, 3, 5};
  static const struct {
    const char *prefix;
    unsigned long long type;
  } buttons[] = {
      {"MouseDown", 4},   {"MouseUp", 5},       {"MouseDrag", 6},     {"MouseDragEnd", 7},
      {"SecondClick", 10}, {"DoubleClick", 11}, {"TripleClick", 12},
  };
  static const unsigned int button_numbers[9] = {1, 2, 3, 6, 7, 8, 9, 10, 11};
  // Calls its argument for each mouse name in a fixed order. It runs twice, first to measure and
  // then to write, and the block fits only because both runs see the same names.
  auto each_mouse_name = [](auto &&name) {
    for (unsigned int loc : move_locations)
      name("MouseMove", 3, loc, 0, key_string_mouse_locations[loc]);
    for (unsigned int loc = 0; loc < 20; loc++)
      name("WheelDown", 8, loc, 0, key_string_mouse_locations[loc]);
    for (unsigned int loc = 0; loc < 20; loc++)
      name("WheelUp", 9, loc, 0, key_string_mouse_locations[loc]);
    for (const auto &b : buttons) {
      for (unsigned int button : button_numbers) {
        // The button goes above the low byte and the location into it: button 1 on the status line
        // is 1 * 256 + 1 = 257, named "MouseDown1Status" for type 4.
        for (unsigned int loc = 0; loc < 20; loc++)
          name(b.prefix, b.type, button * 256 + loc, button, key_string_mouse_locations[loc]);
      }
    }
  };
  size_t size = 0, count = 0;
  each_mouse_name([&](const char *prefix, unsigned long long, unsigned long long,
                      unsigned int button, const char *location) {
    // Two digits from button 10 on, one below it and none for button 0, which means no button; the
    // last 1 is for the terminator.
    size += strlen(prefix) + (button >= 10 ? 2 : button != 0 ? 1 : 0) + strlen(location) + 1;
    count++;
  });
  char *block = static_cast<char *>(malloc(size));
  if (block == nullptr)
    abort();
  // Room for all the names at once, so the table does not grow step by step while they are added.
  table.reserve(table.size() + count);
  each_mouse_name([&](const char *prefix, unsigned long long type, unsigned long long value,
                      unsigned int button, const char *location) {
    char *name = block;
    // stpcpy returns the address of the terminator, so the digits and the location overwrite it.
    // The 1 added after the location steps over the final terminator to where the next name
    // begins.
    block = stpcpy(block, prefix);
    if (button >= 10)
      *block++ = (char)('0' + button / 10);
    if (button != 0)
      *block++ = (char)('0' + button % 10);
    block = stpcpy(block, location) + 1;
    table.push_back({name, key_type(type, value)});
  });
  return table;
}

key_code key_string_search_table(const char *string) {
  // Names that differ in their first letter, nearly all of them, are passed over without a call.
  int first = tolower((unsigned char)string[0]);
  for (const auto &entry : key_string_table()) {
    if (tolower((unsigned char)entry.name[0]) == first && strcasecmp(string, entry.name) == 0)
      return entry.key;
  }
  // User keys are not in the table; their number is read from the name. "User" without a number,
  // or with text after it, is an error to strtonum and ends as Unknown.
  if (strncasecmp(string, "User", 4) == 0) {
    const char *errstr;
    long long user = strtonum(string + 4, 0, KEYC_NUSER, &errstr);
    if (errstr == nullptr)
      return KEYC_USER((key_code)user);
  }
  return KEYC_UNKNOWN;
}

// Returns the modifiers of the prefixes and advances the text past them; -1 on a bad prefix.
long long key_string_get_modifiers(const char **stringp) {
  long long modifiers = 0;
  // A prefix is one letter followed by "-", so a key that is itself a minus still works: "C--"
  // takes "C-" and stops at the lone "-". Repeating a prefix changes nothing.
  while ((*stringp)[0] != '\0' && (*stringp)[1] == '-') {
    switch ((*stringp)[0]) {
    case 'C':
    case 'c': modifiers |= (long long)KEYC_CTRL; break;
    case 'M':
    case 'm': modifiers |= (long long)KEYC_META; break;
    case 'S':
    case 's': modifiers |= (long long)KEYC_SHIFT; break;
    // The text pointer is gone after a bad prefix, so the caller has to test for -1 before it
    // looks at the text.
    default: *stringp = nullptr; return -1;
    }
    *stringp += 2;
  }
  return modifiers;
}

}  // namespace

// The packed character form of exactly one character of len bytes; Unknown otherwise.
static key_code key_string_packed(const unsigned char *s, size_t len) {
  // len must be at least 1, since the first byte is read unconditionally; both callers rule out
  // empty text.
  struct utf8_data ud;
  if (len == 1) {
    if (s[0] >= 128)
      return KEYC_UNKNOWN;
    utf8_set(&ud, s[0]);
  } else {
    if (utf8_open(&ud, s[0]) != UTF8_RESULT_MORE)
      return KEYC_UNKNOWN;
    enum utf8_result more = UTF8_RESULT_MORE;
    size_t i = 1;
    while (i < len && more == UTF8_RESULT_MORE)
      more = utf8_append(&ud, s[i++]);
    // Both tests are needed: the first refuses a sequence that is broken or cut short, the second
    // refuses further text after a complete character.
    if (more != UTF8_RESULT_DONE || i != len)
      return KEYC_UNKNOWN;
  }
  utf8_char uc;
  if (utf8_from_data(&ud, &uc) != UTF8_RESULT_DONE)
    return KEYC_UNKNOWN;
  return (key_code)uc;
}

key_code key_string_lookup_string(const char *string) {
  if (strcasecmp(string, "None") == 0)
    return KEYC_NONE;
  if (strcasecmp(string, "Any") == 0)
    return KEYC_ANY;
  if (*string == '\0')
    return KEYC_UNKNOWN;

  key_code modifiers = 0;
  // "^" before a single character is Ctrl with letters made small, so "^A" is the same key as
  // "C-a". Before longer text, as in "^Up", it sets Ctrl and the rest is read as usual. A "^"
  // alone is the plain character.
  if (string[0] == '^' && string[1] != '\0') {
    if (string[2] == '\0') {
      char c = string[1];
      if (c >= 'A' && c <= 'Z')
        c = (char)(c - 'A' + 'a');
      return (key_code)(unsigned char)c | KEYC_CTRL;
    }
    modifiers |= KEYC_CTRL;
    string++;
  }

  if (string[0] == '0' && string[1] == 'x') {
    // Below 32 a code point is the key itself; above, its character in the locale's multibyte
    // form, held in the packed character form of the grid.
    char *end;
    // strtoul reports overflow through errno and does not clear it on success, so an old error
    // would otherwise be taken for a bad number.
    errno = 0;
    unsigned long u = strtoul(string + 2, &end, 16);
    if (string[2] == '\0' || *end != '\0' || errno != 0 || u > 0x7fffffff)
      return KEYC_UNKNOWN;
    if (u < 32)
      return (key_code)u;
    char mb[MB_LEN_MAX];
    mbstate_t ps;
    memset(&ps, 0, sizeof ps);
    size_t n = wcrtomb(mb, (wchar_t)u, &ps);
    if (n == (size_t)-1 || n == 0 || n > UTF8_SIZE)
      return KEYC_UNKNOWN;
    return key_string_packed((const unsigned char *)mb, n);
  }

  long long mods = key_string_get_modifiers(&string);
  // The order matters, as the text pointer is null when mods is -1. Empty text here means prefixes
  // without a key, such as "C-".
  if (mods == -1 || *string == '\0')
    return KEYC_UNKNOWN;
  modifiers |= (key_code)mods;

  // A single ASCII character is its own code and keeps its case, so "C-A" differs from "C-a",
  // unlike the "^" form above. Raw control characters are refused; they have to be given by name
  // or number.
  if (string[1] == '\0' && (unsigned char)string[0] < 128) {
    if ((unsigned char)string[0] < 32)
      return KEYC_UNKNOWN;
    return (key_code)(unsigned char)string[0] | modifiers;
  }
  if ((unsigned char)string[0] >= 128) {
    // The whole text must be that one character.
    key_code key = key_string_packed((const unsigned char *)string, strlen(string));
    if (key == KEYC_UNKNOWN)
      return KEYC_UNKNOWN;
    return key | modifiers;
  }

  key_code key = key_string_search_table(string);
  if (key == KEYC_UNKNOWN)
    return KEYC_UNKNOWN;
  // "M-Up" keeps the implied Meta bit of its entry, while plain "Up" loses it.
  if (!(modifiers & KEYC_META))
    key &= ~KEYC_IMPLIED_META;
  return key | modifiers;
}

const char *key_string_lookup_key(key_code key, int with_flags) {
  static char out[64];
  char tmp[64];
  // The key is cut down to its bare value below, but the flags at the end and the text for an
  // invalid key need the whole code.
  key_code saved = key;
  *out = '\0';

  // A literal key is printed as its low byte alone, without modifier prefixes.
  if (key & KEYC_LITERAL) {
    snprintf(out, sizeof out, "%c", (int)(key & 0xff));
    goto append_flags;
  }

  if (key & KEYC_CTRL)
    strlcat(out, "C-", sizeof out);
  if (key & KEYC_META)
    strlcat(out, "M-", sizeof out);
  if (key & KEYC_SHIFT)
    strlcat(out, "S-", sizeof out);
  key &= KEYC_MASK_KEY;

  {
    unsigned long long type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
    unsigned long long value = key & 0xffffffffULL;
    if (type == KEYC_TYPE_SPECIAL) {
      if (value < 7) {
        strlcat(out, key_string_special_printed[value], sizeof out);
        goto append_flags;
      }
      static const char *const more[] = {"ReportDarkTheme", "ReportLightTheme", "Mouse",
                                         "Dragging"};
      // These values follow directly after the keypad, whose last entry in the table is 31 + 15 =
      // 46.
      if (value >= 47 && value <= 50) {
        strlcat(out, more[value - 47], sizeof out);
        goto append_flags;
      }
    }
    // The names the table would give, without the search. Location 4 has no name for moves; its
    // empty string only keeps the index in step, and the condition leaves it out.
    if (type == 3 && (value <= 3 || value == 5)) {
      static const char *const move[] = {"MouseMovePane", "MouseMoveStatus",
                                         "MouseMoveStatusLeft", "MouseMoveStatusRight", "",
                                         "MouseMoveBorder"};
      strlcat(out, move[value], sizeof out);
      goto append_flags;
    }
    if (type == KEYC_TYPE_USER) {
      snprintf(tmp, sizeof tmp, "User%u", (unsigned int)value);
      strlcat(out, tmp, sizeof out);
      goto append_flags;
    }
    for (const auto &entry : key_string_table()) {
      // Entries carry flags that were already removed from key, so they are masked too; otherwise
      // cursor and keypad keys would not be found.
      if ((entry.key & KEYC_MASK_KEY) == key) {
        strlcat(out, entry.name, sizeof out);
        goto append_flags;
      }
    }
    if (type == KEYC_TYPE_CHARACTER && key >= 128) {
      struct utf8_data ud;
      utf8_to_data((utf8_char)key, &ud);
      size_t used = strlen(out);
      // The strict comparison leaves room for the terminator after the character's bytes.
      if (ud.size != 0 && used + ud.size < sizeof out) {
        memcpy(out + used, ud.data, ud.size);
        out[used + ud.size] = '\0';
        goto append_flags;
      }
    }
    if (key >= 256) {
      // Starts the buffer again, so prefixes already written disappear, and returns without the
      // flags: the number shows the whole code, which includes them.
      snprintf(out, sizeof out, "Invalid#%llx", (unsigned long long)saved);
      return out;
    }
    // Codes up to 32 were found in the table above, so only visible characters are left here.
    if (key > 32 && key <= 126) {
      tmp[0] = (char)key;
      tmp[1] = '\0';
      strlcat(out, tmp, sizeof out);
    } else if (key == 127) {
      strlcat(out, "C-?", sizeof out);
    } else if (key >= 128) {
      tmp[0] = (char)key;
      tmp[1] = '\0';
      strlcat(out, tmp, sizeof out);
    }
  }

append_flags:
  // The flags follow as letters in brackets, for example "Up[CI]" for a cursor key with implied
  // Meta. This form is for display: key_string_lookup_string does not read it back.
  if (with_flags && (saved & KEYC_MASK_FLAGS)) {
    strlcat(out, "[", sizeof out);
    if (saved & KEYC_LITERAL)
      strlcat(out, "L", sizeof out);
    if (saved & KEYC_KEYPAD)
      strlcat(out, "K", sizeof out);
    if (saved & KEYC_CURSOR)
      strlcat(out, "C", sizeof out);
    if (saved & KEYC_IMPLIED_META)
      strlcat(out, "I", sizeof out);
    if (saved & KEYC_BUILD_MODIFIERS)
      strlcat(out, "B", sizeof out);
    if (saved & KEYC_SENT)
      strlcat(out, "S", sizeof out);
    strlcat(out, "]", sizeof out);
  }
  return out;
}
