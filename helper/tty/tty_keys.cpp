/*
 * Turns the bytes a terminal sends into key events and reads its answers to queries.
 * tty_keys_build first fills the search tree in tty->key_tree from fixed tables, the terminal
 * description and the user-keys option. tty_keys_next then takes one item from the front of
 * tty->in: it tries the answer and report readers, then the tree, then single bytes, and
 * tty_keys_complete dispatches a key and drains its bytes. The readers share a result code in
 * which 1 means that the bytes fit so far but more are needed; a timer then decides how long to
 * wait for them.
 */
#include "helper/tty/tty_keys.h"

#include <event2/buffer.h>
#include <resolv.h>

#include <climits>
#include <string>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/base/client_flags.h"
#include "helper/tty/client_record.h"
#include "helper/screen/input.h"
#include "helper/screen/records.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_features.h"
#include "helper/tty/tty_services.h"
#include "helper/tty/tty_term.h"

// Node of a ternary search tree over key sequences. left and right lead to other bytes at the same
// position, next to the byte after this one. key stays KEYC_UNKNOWN while the path to the node is
// just the start of longer sequences.
struct tty_key {
  char ch;
  key_code key;
  struct tty_key *left;
  struct tty_key *right;
  struct tty_key *next;
};

namespace {

// Marks keys that a leading ESC must not turn into Meta keys; tty_keys_next delivers such an ESC
// on its own.
const key_code IM = KEYC_IMPLIED_META;

// Places in the range of special keys: F1 is 8 and F12 is 19, while K_KP(0) to K_KP(15) take 31 to
// 46, right before the two theme reports.
#define K_F(n) KEYC_SPECIAL(8 + (n) - 1)
#define K_IC KEYC_IC
#define K_DC KEYC_DC
#define K_HOME KEYC_HOME
#define K_END KEYC_END
#define K_NPAGE KEYC_NPAGE
#define K_PPAGE KEYC_PPAGE
#define K_UP KEYC_UP
#define K_DOWN KEYC_DOWN
#define K_LEFT KEYC_LEFT
#define K_RIGHT KEYC_RIGHT
#define K_KP(n) KEYC_SPECIAL(31 + (n))
#define K_REPORT_DARK KEYC_SPECIAL(47)
#define K_REPORT_LIGHT KEYC_SPECIAL(48)

struct tty_default_key_raw {
  const char *string;
  key_code key;
};

// The order must match the parts "A B C D" of the runs, where C is right and D is left.
#define K_CURSOR_KEYS K_UP, K_DOWN, K_RIGHT, K_LEFT
#define K_F_KEYS \
  K_F(1), K_F(2), K_F(3), K_F(4), K_F(5), K_F(6), K_F(7), K_F(8), K_F(9), K_F(10), K_F(11), K_F(12)
// The numbers of the function keys in the rxvt forms, F1 to F12.
#define K_F_NUMBERS "11 12 13 14 15 17 18 19 20 21 23 24"

// The keys most terminals send, whatever their terminfo entry says, as runs that differ only in a
// part of the sequence: each part of parts (apart by spaces) between prefix and suffix is the key
// at the same place in keys, with the modifiers added.
struct tty_default_key_run {
  const char *prefix;
  const char *parts;
  const char *suffix;
  key_code modifiers;
  // The application keypad run fills all 16 places. A run may list more keys than parts, as the
  // ten-part function key runs do, but a part without a key would get key 0.
  key_code keys[16];
};

const struct tty_default_key_run tty_default_key_runs[] = {
    {"\033O", "[", "", 0, {'\033'}},

    // Application keypad.
    {"\033O", "o j m w x y k t u v q r s M p n", "", KEYC_KEYPAD,
     {K_KP(0), K_KP(1), K_KP(2), K_KP(3), K_KP(4), K_KP(5), K_KP(6), K_KP(7), K_KP(8), K_KP(9),
      K_KP(10), K_KP(11), K_KP(12), K_KP(13), K_KP(14), K_KP(15)}},

    // Cursor keys in both modes, and with a leading ESC as Meta.
    {"\033O", "A B C D", "", KEYC_CURSOR, {K_CURSOR_KEYS}},
    {"\033[", "A B C D", "", KEYC_CURSOR, {K_CURSOR_KEYS}},
    {"\033\033O", "A B C D", "", KEYC_CURSOR | KEYC_META, {K_CURSOR_KEYS}},
    {"\033\033[", "A B C D", "", KEYC_CURSOR | KEYC_META, {K_CURSOR_KEYS}},

    // Home and End in both forms.
    {"\033O", "H F", "", 0, {K_HOME, K_END}},
    {"\033[", "H F", "", 0, {K_HOME, K_END}},
    {"\033\033O", "H F", "", KEYC_META | IM, {K_HOME, K_END}},
    {"\033\033[", "H F", "", KEYC_META | IM, {K_HOME, K_END}},

    // rxvt-style modified cursor keys.
    {"\033O", "a b c d", "", KEYC_CTRL, {K_CURSOR_KEYS}},
    {"\033[", "a b c d", "", KEYC_SHIFT, {K_CURSOR_KEYS}},

    // rxvt-style function keys: F1 to F10 plain, F1 to F12 with Shift (in two forms), Ctrl and
    // Ctrl-Shift.
    {"\033[", "11 12 13 14 15 17 18 19 20 21", "~", 0, {K_F_KEYS}},
    {"\033[", "23 24 25 26 28 29 31 32 33 34", "~", KEYC_SHIFT, {K_F_KEYS}},
    {"\033[", "23 24", "$", KEYC_SHIFT, {K_F(11), K_F(12)}},
    {"\033[", K_F_NUMBERS, "^", KEYC_CTRL, {K_F_KEYS}},
    {"\033[", K_F_NUMBERS, "@", KEYC_CTRL | KEYC_SHIFT, {K_F_KEYS}},

    // Focus, bracketed paste, Ctrl-Shift-Tab and theme reports.
    {"\033[", "I O", "", 0, {KEYC_FOCUS_IN, KEYC_FOCUS_OUT}},
    {"\033[", "200 201", "~", IM, {KEYC_PASTE_START, KEYC_PASTE_END}},
    {"\033[", "1;5Z", "", KEYC_CTRL | KEYC_SHIFT, {'\011'}},
    {"\033[?", "997;1 997;2", "n", 0, {K_REPORT_DARK, K_REPORT_LIGHT}},
};

// Owns its text, because the sequences of the runs are joined from three pieces at run time.
struct tty_default_key_string {
  std::string string;
  key_code key;
};

// The keys of the runs, one by one, in the order of the table.
std::vector<struct tty_default_key_string> tty_default_run_keys() {
  std::vector<struct tty_default_key_string> v;
  for (const auto &run : tty_default_key_runs) {
    const char *part = run.parts;
    // i counts the parts and so picks the key. With prefix ESC [ and suffix "~", the parts "200
    // 201" give ESC[200~ for keys[0] and ESC[201~ for keys[1].
    for (size_t i = 0; *part != '\0'; i++) {
      size_t n = strcspn(part, " ");
      v.push_back({std::string(run.prefix) + std::string(part, n) + run.suffix,
                   run.keys[i] | run.modifiers});
      part += n;
      part += strspn(part, " ");
    }
  }
  return v;
}

// Modified keys: "_" is the modifier digit 2 to 9.
const struct tty_default_key_raw tty_default_xterm_keys[] = {
    {"\033[1;_P", K_F(1)},  {"\033O1;_P", K_F(1)},  {"\033O_P", K_F(1)},
    {"\033[1;_Q", K_F(2)},  {"\033O1;_Q", K_F(2)},  {"\033O_Q", K_F(2)},
    {"\033[1;_R", K_F(3)},  {"\033O1;_R", K_F(3)},  {"\033O_R", K_F(3)},
    {"\033[1;_S", K_F(4)},  {"\033O1;_S", K_F(4)},  {"\033O_S", K_F(4)},
    {"\033[15;_~", K_F(5)}, {"\033[17;_~", K_F(6)}, {"\033[18;_~", K_F(7)},
    {"\033[19;_~", K_F(8)}, {"\033[20;_~", K_F(9)}, {"\033[21;_~", K_F(10)},
    {"\033[23;_~", K_F(11)}, {"\033[24;_~", K_F(12)},
    {"\033[1;_A", K_UP},    {"\033[1;_B", K_DOWN},  {"\033[1;_C", K_RIGHT},
    {"\033[1;_D", K_LEFT},  {"\033[1;_H", K_HOME},  {"\033[1;_F", K_END},
    {"\033[5;_~", K_PPAGE}, {"\033[6;_~", K_NPAGE}, {"\033[2;_~", K_IC},
    {"\033[3;_~", K_DC},
};

// Indexed by the digit itself, so entries 0 and 1 only fill the space below 2. The digit less one
// is a set of bits: 1 is Shift, 2 Meta, 4 Ctrl and 8 Meta again. Digit 6 leaves 5, which is Shift
// and Ctrl.
const key_code tty_default_xterm_modifiers[] = {
    0,
    0,
    KEYC_SHIFT,
    KEYC_META | IM,
    KEYC_SHIFT | KEYC_META | IM,
    KEYC_CTRL,
    KEYC_SHIFT | KEYC_CTRL,
    KEYC_META | KEYC_CTRL | IM,
    KEYC_SHIFT | KEYC_META | KEYC_CTRL | IM,
    KEYC_META | IM,
};

struct tty_default_key_code {
  // Index into tty_term_codes, or -1 when no entry has the name; tty_keys_build skips those.
  int code;
  key_code key;
};

// Keys from the terminal description.
std::vector<struct tty_default_key_code> tty_default_code_keys() {
  std::vector<struct tty_default_key_code> v;
  for (int i = 1; i <= 63; i++) {
    char name[8];
    snprintf(name, sizeof name, "kf%d", i);
    int code = -1;
    for (int j = 0; j < TTYC_NCODES; j++) {
      if (strcmp(tty_term_codes[j].name, name) == 0) {
        code = j;
        break;
      }
    }
    // Function keys above 12 stand for the first twelve with modifiers, in groups of twelve. kf13
    // gives n 1 in group 1, so Shift-F1; kf63 gives n 3 in group 5, so Shift-Meta-F3.
    int n = (i - 1) % 12 + 1;
    key_code mod;
    switch ((i - 1) / 12) {
    case 0: mod = 0; break;
    case 1: mod = KEYC_SHIFT; break;
    case 2: mod = KEYC_CTRL; break;
    case 3: mod = KEYC_CTRL | KEYC_SHIFT; break;
    case 4: mod = KEYC_META | IM; break;
    default: mod = KEYC_SHIFT | KEYC_META | IM; break;
    }
    v.push_back({code, K_F(n) | mod});
  }
  v.push_back({TTYC_KICH1, K_IC});
  v.push_back({TTYC_KDCH1, K_DC});
  v.push_back({TTYC_KHOME, K_HOME});
  v.push_back({TTYC_KEND, K_END});
  v.push_back({TTYC_KNP, K_NPAGE});
  v.push_back({TTYC_KPP, K_PPAGE});
  v.push_back({TTYC_KCBT, KEYC_BTAB});
  v.push_back({TTYC_KCUU1, K_UP | KEYC_CURSOR});
  v.push_back({TTYC_KCUD1, K_DOWN | KEYC_CURSOR});
  v.push_back({TTYC_KCUB1, K_LEFT | KEYC_CURSOR});
  v.push_back({TTYC_KCUF1, K_RIGHT | KEYC_CURSOR});
  v.push_back({TTYC_KRI, K_UP | KEYC_SHIFT});
  v.push_back({TTYC_KIND, K_DOWN | KEYC_SHIFT});

  // Each base is the first of six codes that must follow one another in the order of the suffixes
  // below: TTYC_KDC2 + 3 is paired with KEYC_CTRL. A change to the order of the codes would give
  // keys the wrong modifiers.
  static const struct {
    int base;
    key_code key;
  } modified[] = {
      {TTYC_KDC2, K_DC},      {TTYC_KDN2, K_DOWN},    {TTYC_KEND2, K_END},
      {TTYC_KHOM2, K_HOME},   {TTYC_KIC2, K_IC},      {TTYC_KLFT2, K_LEFT},
      {TTYC_KNXT2, K_NPAGE},  {TTYC_KPRV2, K_PPAGE},  {TTYC_KRIT2, K_RIGHT},
      {TTYC_KUP2, K_UP},
  };
  static const key_code suffixes[] = {
      KEYC_SHIFT,
      KEYC_META | IM,
      KEYC_SHIFT | KEYC_META | IM,
      KEYC_CTRL,
      KEYC_SHIFT | KEYC_CTRL,
      KEYC_META | KEYC_CTRL | IM,
  };
  for (const auto &m : modified) {
    for (int s = 0; s < 6; s++)
      v.push_back({m.base + s, m.key | suffixes[s]});
  }
  return v;
}

}  // namespace

// Receives finished keys in place of tty_services.client_key while it is set. It is shared by all
// terminals, and setting nullptr brings the default back.
static tty_keys_sink tty_keys_dispatch = nullptr;

void tty_keys_set_sink(tty_keys_sink sink) {
  tty_keys_dispatch = sink;
}

// Gives the log calls a printable string even when the terminal has no client or the client no
// name.
static const char *tty_keys_name(struct tty *tty) {
  return tty->client != nullptr && tty->client->name != nullptr ? tty->client->name : "";
}

// Follows the input as long as the tree agrees, counting matched bytes in *size. A node comes back
// both when the input ends and when the tree ends first, so the caller must look at key and next
// to tell a key from a mere prefix. len must be at least 1, as the first byte is read before len
// is tested.
static struct tty_key *tty_keys_find1(struct tty_key *tk, const char *buf, size_t len,
                                      size_t *size) {
  // Siblings compare as signed bytes, the same on insertion and lookup.
  while (tk != nullptr) {
    if (*buf == tk->ch) {
      (*size)++;
      len--;
      if (len == 0 || tk->next == nullptr)
        return tk;
      tk = tk->next;
      buf++;
    } else if (*buf < tk->ch) {
      tk = tk->left;
    } else {
      tk = tk->right;
    }
  }
  return nullptr;
}

static struct tty_key *tty_keys_find(struct tty *tty, const char *buf, size_t len,
                                     size_t *size) {
  *size = 0;
  return tty_keys_find1(tty->key_tree, buf, len, size);
}

// Inserts one byte per level. A new node takes the current byte, so the comparison that follows
// matches it and moves on. s must not be empty: its end is tested only after one byte has been
// passed.
static void tty_keys_add1(struct tty_key **tkp, const char *s, key_code key) {
  struct tty_key *tk = *tkp;
  if (tk == nullptr) {
    tk = *tkp = static_cast<struct tty_key *>(xcalloc(1, sizeof *tk));
    tk->ch = *s;
    tk->key = KEYC_UNKNOWN;
  }
  if (*s == tk->ch) {
    s++;
    if (*s == '\0') {
      tk->key = key;
      return;
    }
    tty_keys_add1(&tk->next, s, key);
  } else if (*s < tk->ch) {
    tty_keys_add1(&tk->left, s, key);
  } else {
    tty_keys_add1(&tk->right, s, key);
  }
}

static void tty_keys_add(struct tty *tty, const char *s, key_code key) {
  size_t size;
  const char *keystr = key_string_lookup_key(key, 1);
  // A sequence that is already a key has its key replaced, so the last source to add it wins. If
  // the search ends on a node that is still KEYC_UNKNOWN, tty_keys_add1 walks to that same node
  // and gives it the key.
  struct tty_key *tk = tty_keys_find(tty, s, strlen(s), &size);
  if (tk != nullptr && tk->key != KEYC_UNKNOWN &&
      (size == strlen(s) || tk->next == nullptr)) {
    log_debug("replacing key %s: 0x%llx (%s)", s, (unsigned long long)key, keystr);
    tk->key = key;
    return;
  }
  log_debug("new key %s: 0x%llx (%s)", s, (unsigned long long)key, keystr);
  tty_keys_add1(&tty->key_tree, s, key);
}

// Children go before the node, because the pointers to them are read from it.
static void tty_keys_free1(struct tty_key *tk) {
  if (tk == nullptr)
    return;
  tty_keys_free1(tk->next);
  tty_keys_free1(tk->left);
  tty_keys_free1(tk->right);
  free(tk);
}

void tty_keys_free(struct tty *tty) {
  tty_keys_free1(tty->key_tree);
  tty->key_tree = nullptr;
}

// The order of the sources sets their precedence, since a later one replaces the key of an equal
// sequence: xterm forms, runs, terminal description, user-keys. The runs read ESC[23~ as Shift-F1,
// but a description that has this string as kf11 turns it into F11.
void tty_keys_build(struct tty *tty) {
  if (tty->key_tree != nullptr)
    tty_keys_free(tty);

  char copy[16];
  for (const auto &tdkx : tty_default_xterm_keys) {
    // Each pattern yields eight sequences: "\033[1;_A" with j 5 becomes "\033[1;5A", which is
    // Ctrl-Up. A pattern must contain "_", as the result of strchr is used unchecked, and must fit
    // in 15 characters.
    for (int j = 2; j <= 9; j++) {
      strlcpy(copy, tdkx.string, sizeof copy);
      char *underscore = strchr(copy, '_');
      *underscore = (char)('0' + j);
      tty_keys_add(tty, copy, tdkx.key | tty_default_xterm_modifiers[j]);
    }
  }
  // Built on the first call and then shared, because the runs do not depend on the terminal. The
  // same holds for code_keys; which of its codes apply is decided per terminal in the loop.
  static const std::vector<struct tty_default_key_string> run_keys = tty_default_run_keys();
  for (const auto &tdkr : run_keys)
    tty_keys_add(tty, tdkr.string.c_str(), tdkr.key);
  static const std::vector<struct tty_default_key_code> code_keys = tty_default_code_keys();
  for (const auto &tdkc : code_keys) {
    if (tdkc.code < 0 || !tty_term_has(tty->term, tdkc.code))
      continue;
    const char *s = tty_term_string(tty->term, tdkc.code);
    // tty_keys_add1 cannot take an empty string, so an empty capability is passed over.
    if (*s != '\0')
      tty_keys_add(tty, s, tdkc.key);
  }

  struct options_entry *o = options_get_only(global_options, "user-keys");
  if (o != nullptr) {
    // The index of an array item becomes the number of its user key, so item 3 defines
    // KEYC_USER(3). Empty strings define nothing.
    for (struct options_array_item *a = options_array_first(o); a != nullptr;
         a = options_array_next(a)) {
      unsigned int i = (unsigned int)strtoul(options_array_item_key(a), nullptr, 10);
      if (i > KEYC_NUSER)
        continue;
      const char *s = options_array_item_value(a)->string;
      if (*s != '\0')
        tty_keys_add(tty, s, KEYC_USER(i));
    }
  }
}

// Looks a key up in the tree, then as one UTF-8 character: 0 found, 1 incomplete, -1 not found.
static int tty_keys_next1(struct tty *tty, const char *buf, size_t len, key_code *key,
                          size_t *size, int expired) {
  struct client *c = tty->client;
  struct utf8_data ud;
  enum utf8_result more;
  utf8_char uc;

  log_debug("%s: next key is %zu (%.*s) (expired=%d)", c->name, len, (int)len, buf, expired);

  struct tty_key *tk = tty_keys_find(tty, buf, len, size);
  // The input ended inside a longer sequence: wait for the rest, or a key sent in two reads
  // would arrive as Meta and a letter.
  if (tk != nullptr && tk->key == KEYC_UNKNOWN && tk->next != nullptr && *size == len &&
      !expired)
    return 1;
  if (tk != nullptr && tk->key != KEYC_UNKNOWN) {
    log_debug("%s: keys in list: %#llx", c->name, (unsigned long long)tk->key);
    // A complete key can also be the start of a longer one. It is held back until further bytes
    // settle the matter or the wait has expired.
    if (tk->next != nullptr && !expired)
      return 1;
    *key = tk->key;
    // Compared without modifiers, since the paste entries carry KEYC_IMPLIED_META. While the flag
    // is set, tty_keys_next waits longer for an end marker that arrives in pieces.
    if ((*key & KEYC_MASK_KEY) == KEYC_PASTE_START)
      tty->flags |= TTYF_PASTING;
    else if ((*key & KEYC_MASK_KEY) == KEYC_PASTE_END)
      tty->flags &= ~TTYF_PASTING;
    return 0;
  }

  if ((more = utf8_open(&ud, (unsigned char)*buf)) == UTF8_RESULT_MORE) {
    *size = ud.size;
    // The first byte gives the length: 0xC3 announces two bytes, so with one byte present the
    // second is awaited. Once expired, -1 leaves the byte to the single-byte rule of
    // tty_keys_next.
    if (len < ud.size) {
      if (!expired)
        return 1;
      return -1;
    }
    for (size_t i = 1; i < ud.size; i++)
      more = utf8_append(&ud, (unsigned char)buf[i]);
    if (more != UTF8_RESULT_DONE)
      return -1;
    if (utf8_from_data(&ud, &uc) != UTF8_RESULT_DONE)
      return -1;
    *key = uc;
    log_debug("%s: UTF-8 key %.*s %#llx", c->name, (int)ud.size, ud.data,
              (unsigned long long)*key);
    return 0;
  }
  return -1;
}

// Answers and reports: 0 consumed (size set), 1 incomplete, -1 not this one.

static int tty_keys_clipboard(struct tty *tty, const char *buf, size_t len, size_t *size) {
  // The prefix is checked byte by byte, so input that ends early gives 1 and the first wrong byte
  // gives -1. For "\033]52;c;aGk=\007" the loop stops with end at 11, *size becomes 12, the text
  // is "c;aGk=" and the data decodes to "hi".
  size_t end, terminator = 0;
  *size = 0;

  if (buf[0] != '\033')
    return -1;
  if (len == 1)
    return 1;
  if (buf[1] != ']')
    return -1;
  if (len == 2)
    return 1;
  if (buf[2] != '5')
    return -1;
  if (len == 3)
    return 1;
  if (buf[3] != '2')
    return -1;
  if (len == 4)
    return 1;
  if (buf[4] != ';')
    return -1;
  if (len == 5)
    return 1;

  for (end = 5; end < len; end++) {
    // An answer that runs past the limit without a terminator is refused here rather than waited
    // for.
    if (end - 5 > TTY_KEYS_CLIPBOARD_MAX)
      return -1;
    if (buf[end] == '\007') {
      terminator = 1;
      break;
    }
    // With end above 5 the ESC is known to lie inside the text and not in the prefix.
    if (end > 5 && buf[end - 1] == '\033' && buf[end] == '\\') {
      terminator = 2;
      break;
    }
  }
  if (end == len)
    return 1;
  *size = end + 1;

  // The text runs from after "52;" to before the terminator.
  const char *text = buf + 5;
  // end is on the last byte of the terminator, so one byte is taken off for BEL and two for ESC
  // and backslash.
  size_t textlen = end + 1 - terminator - 5;

  char clip = '\0';
  const char *data = static_cast<const char *>(memchr(text, ';', textlen));
  if (data == nullptr)
    return 0;
  // Only a selection of exactly one character is passed on; an empty or longer one leaves clip at
  // zero.
  if (data != text && data == text + 1)
    clip = text[0];
  data++;
  size_t datalen = textlen - (size_t)(data - text);
  if (datalen == 0)
    return 0;

  char *copy = static_cast<char *>(xmalloc(datalen + 1));
  memcpy(copy, data, datalen);
  copy[datalen] = '\0';
  // Three bytes for each four characters and one spare group, so 4 characters ask for 6 bytes. If
  // b64_pton fails or yields nothing, the answer is consumed without effect.
  size_t needed = (datalen / 4) * 3 + 3;
  auto *out = static_cast<unsigned char *>(xmalloc(needed));
  int outlen = b64_pton(copy, out, needed);
  free(copy);
  if (outlen <= 0) {
    free(out);
    return 0;
  }
  log_debug("%s: %.*s", tty_keys_name(tty), outlen, reinterpret_cast<char *>(out));

  // cd only borrows out, which is freed or handed on before this function returns, so the reply
  // has to come first.
  struct input_request_clipboard_data cd;
  cd.buf = reinterpret_cast<char *>(out);
  cd.len = (size_t)outlen;
  cd.clip = clip;
  input_request_reply(tty->client, REQUEST_CLIPBOARD_QUERY, &cd);

  // Here out is handed to paste_push and not freed, unlike on the path below. Stopping the timer
  // and clearing the flag end the wait for this answer.
  if (tty->flags & TTYF_CLIPBOARD_WAIT) {
    evtimer_del(&tty->clipboard_timer);
    tty->flags &= ~TTYF_CLIPBOARD_WAIT;
    tty_services.paste_push(nullptr, reinterpret_cast<char *>(out), (size_t)outlen);
    return 0;
  }
  free(out);
  return 0;
}

// Splits a parameter text at ";" into numbers (8 bits, 0 when not a clean number).
static unsigned int tty_keys_params(const char *tmp, unsigned int *p, unsigned int max) {
  unsigned int n = 0;
  const char *cp = tmp;
  while (n < max) {
    const char *next = strchr(cp, ';');
    size_t l = next != nullptr ? (size_t)(next - cp) : strlen(cp);
    char num[16];
    unsigned int value = 0;
    if (l > 0 && l < sizeof num) {
      memcpy(num, cp, l);
      num[l] = '\0';
      char *endptr;
      unsigned long v = strtoul(num, &endptr, 10);
      if (*endptr == '\0')
        value = (unsigned int)(v & 0xff);
    }
    p[n++] = value;
    if (next == nullptr)
      break;
    cp = next + 1;
  }
  return n;
}

// Reads the primary device attributes, once per terminal. ESC[?62;4;52c has a first number within
// 61 to 65, so 4 requests sixel and 52 requests clipboard; *size is 11.
static int tty_keys_device_attributes(struct tty *tty, const char *buf, size_t len,
                                      size_t *size) {
  struct client *c = tty->client;
  char tmp[TTY_KEYS_DA_MAX + 1];
  unsigned int p[32];
  size_t i;

  *size = 0;
  if (tty->flags & TTYF_GOT_DA)
    return -1;
  if (buf[0] != '\033')
    return -1;
  if (len == 1)
    return 1;
  if (buf[1] != '[')
    return -1;
  if (len == 2)
    return 1;
  if (buf[2] != '?')
    return -1;
  if (len == 3)
    return 1;

  // Stops at the first lowercase letter, which must then be "c". Other reports with the same
  // start, such as the theme report ESC[?997;1n, end in another letter and are left to the key
  // tree.
  for (i = 0; i < TTY_KEYS_DA_MAX; i++) {
    if (3 + i == len)
      return 1;
    if (buf[3 + i] >= 'a' && buf[3 + i] <= 'z')
      break;
    tmp[i] = buf[3 + i];
  }
  if (i == TTY_KEYS_DA_MAX)
    return -1;
  if (buf[3 + i] != 'c')
    return -1;
  tmp[i] = '\0';
  *size = 4 + i;

  unsigned int n = tty_keys_params(tmp, p, 32);
  if (n >= 2 && p[0] >= 61 && p[0] <= 65) {
    for (unsigned int j = 1; j < n; j++) {
      log_debug("%s: DA feature: %d", c->name, p[j]);
      if (p[j] == 4)
        tty_parse_client_features(c, "sixel", ",");
      if (p[j] == 21)
        tty_parse_client_features(c, "margins", ",");
      if (p[j] == 28)
        tty_parse_client_features(c, "rectfill", ",");
      if (p[j] == 52)
        tty_parse_client_features(c, "clipboard", ",");
    }
  }
  log_debug("%s: received primary DA %.*s", c->name, (int)*size, buf);
  tty_update_features(tty);
  tty->flags |= TTYF_GOT_DA;
  return 0;
}

// Scans like the primary attributes but after ">", and uses only the first number. That number is
// a character code: 84 is 'T' and requests the defaults of vesk.
static int tty_keys_secondary_da(struct tty *tty, const char *buf, size_t len, size_t *size) {
  struct client *c = tty->client;
  char tmp[TTY_KEYS_DA_MAX + 1];
  unsigned int p[32];
  size_t i;

  *size = 0;
  if (tty->flags & TTYF_GOT_DA2)
    return -1;
  if (buf[0] != '\033')
    return -1;
  if (len == 1)
    return 1;
  if (buf[1] != '[')
    return -1;
  if (len == 2)
    return 1;
  if (buf[2] != '>')
    return -1;
  if (len == 3)
    return 1;

  for (i = 0; i < TTY_KEYS_DA_MAX; i++) {
    if (3 + i == len)
      return 1;
    if (buf[3 + i] >= 'a' && buf[3 + i] <= 'z')
      break;
    tmp[i] = buf[3 + i];
  }
  if (i == TTY_KEYS_DA_MAX)
    return -1;
  if (buf[3 + i] != 'c')
    return -1;
  tmp[i] = '\0';
  *size = 4 + i;

  unsigned int n = tty_keys_params(tmp, p, 32);
  if (n >= 1) {
    switch (p[0]) {
    case 'M':
      tty_default_features(c, "mintty");
      break;
    case 'T':
      tty_default_features(c, "vesk");
      break;
    case 'U':
      tty_default_features(c, "rxvt-unicode");
      break;
    default:
      break;
    }
  }
  log_debug("%s: received secondary DA %.*s", c->name, (int)*size, buf);
  tty_update_features(tty);
  tty->flags |= TTYF_GOT_DA2;
  return 0;
}

// Reads ESC P > | with a text ended by ESC and backslash. For "\033P>|foot(1.2)\033\\" the loop
// stops on the backslash with i at 10, the end of the string replaces the ESC stored in tmp[9],
// and *size is 15.
static int tty_keys_version_report(struct tty *tty, const char *buf, size_t len, size_t *size) {
  struct client *c = tty->client;
  char tmp[TTY_KEYS_STRING_MAX + 1];
  size_t i;

  *size = 0;
  if (tty->flags & TTYF_GOT_XDA)
    return -1;
  static const char prefix[] = "\033P>|";
  for (i = 0; i < 4; i++) {
    if (i == len)
      return 1;
    if (buf[i] != prefix[i])
      return -1;
  }

  for (i = 0; i < TTY_KEYS_STRING_MAX; i++) {
    if (4 + i == len)
      return 1;
    if (buf[4 + i] == '\\' && i > 0 && buf[3 + i] == '\033')
      break;
    tmp[i] = buf[4 + i];
  }
  if (i == TTY_KEYS_STRING_MAX)
    return -1;
  tmp[i - 1] = '\0';
  *size = 5 + i;
  if (tmp[0] == '\0')
    return 0;

  // The names must be spelled as in tty_default_table. A text that matches no prefix requests no
  // features but is still kept as the terminal type below.
  static const struct {
    const char *prefix;
    const char *name;
  } known[] = {
      {"iTerm2 ", "iTerm2"}, {"vesk ", "vesk"},     {"XTerm(", "XTerm"}, {"mintty ", "mintty"},
      {"foot(", "foot"},     {"WezTerm", "WezTerm"}, {"corvath ", "corvath"}, {"Rio ", "Rio"},
  };
  for (const auto &k : known) {
    if (strncmp(tmp, k.prefix, strlen(k.prefix)) == 0) {
      tty_default_features(c, k.name);
      break;
    }
  }
  log_debug("%s: received extended DA %.*s", c->name, (int)*size, buf);
  // The client owns term_type, so the old string is released before the copy takes its place.
  free(c->term_type);
  c->term_type = xstrdup(tmp);
  tty_update_features(tty);
  tty->flags |= TTYF_GOT_XDA;
  return 0;
}

// The answer has a fixed length of 11: eight bytes of prefix, one digit, "$" and "y".
static int tty_keys_sync_report(struct tty *tty, const char *buf, size_t len, size_t *size) {
  static const char prefix[] = "\033[?2026;";
  *size = 0;
  if (tty->flags & TTYF_GOT_SYNC)
    return -1;
  size_t i;
  for (i = 0; i < 8; i++) {
    if (i == len)
      return 1;
    if (buf[i] != prefix[i])
      return -1;
  }
  if (len == 8)
    return 1;
  if (buf[8] < '0' || buf[8] > '4')
    return -1;
  if (len == 9)
    return 1;
  if (buf[9] != '$')
    return -1;
  if (len == 10)
    return 1;
  if (buf[10] != 'y')
    return -1;
  *size = 11;
  // In a DECRPM answer 0 means that the mode is not recognised and 4 that it is permanently reset,
  // so neither requests sync. The question counts as answered for every digit accepted above.
  if (buf[8] >= '1' && buf[8] <= '3') {
    tty_parse_client_features(tty->client, "sync", ",");
    tty_update_features(tty);
  }
  log_debug("%s: received DECRPM %.*s", tty_keys_name(tty), (int)*size, buf);
  tty->flags |= TTYF_GOT_SYNC;
  return 0;
}

// A string answer after a fixed prefix, ended by BEL or ST: 0 with the text, 1 incomplete, -1.
static int tty_keys_string_answer(const char *buf, size_t len, const char *prefix, char *tmp,
                                  size_t *size) {
  // tmp must hold TTY_KEYS_STRING_MAX + 1 bytes. With a prefix of 5 bytes and the text "#000000",
  // *size is 13 when BEL ends the answer and 14 when ST does.
  size_t plen = strlen(prefix), i;
  for (i = 0; i < plen; i++) {
    if (i == len)
      return 1;
    if (buf[i] != prefix[i])
      return -1;
  }
  for (i = 0; i < TTY_KEYS_STRING_MAX; i++) {
    if (plen + i == len)
      return 1;
    if (buf[plen + i] == '\007')
      break;
    if (buf[plen + i] == '\\' && i > 0 && buf[plen + i - 1] == '\033') {
      // The ESC was stored as text one round earlier, so i steps back over it before the string is
      // ended.
      i--;
      *size = plen + i + 2;
      tmp[i] = '\0';
      return 0;
    }
    tmp[i] = buf[plen + i];
  }
  if (i == TTY_KEYS_STRING_MAX)
    return -1;
  tmp[i] = '\0';
  *size = plen + i + 1;
  return 0;
}

// Accepts the foreground answer (10) or the background answer (11). fg and bg may be nullptr, and
// they keep their value when the colour cannot be parsed; the answer is consumed all the same.
int tty_keys_colours(struct tty *tty, const char *buf, size_t len, size_t *size, int *fg,
                     int *bg) {
  struct client *c = tty->client;
  char tmp[TTY_KEYS_STRING_MAX + 1];
  int r;

  *size = 0;
  // Input that stops inside the common start, such as ESC]1, already gives 1 here, before the
  // background prefix is tried.
  if ((r = tty_keys_string_answer(buf, len, "\033]10;", tmp, size)) != -1) {
    if (r == 1)
      return 1;
    if (tmp[0] == '\0')
      return 0;
    int n = colour_parseX11(tmp);
    if (n != -1 && fg != nullptr) {
      *fg = n;
      log_debug("%s fg is %s", c != nullptr ? c->name : "", colour_tostring(n));
    }
    return 0;
  }
  if ((r = tty_keys_string_answer(buf, len, "\033]11;", tmp, size)) != -1) {
    if (r == 1)
      return 1;
    if (tmp[0] == '\0')
      return 0;
    int n = colour_parseX11(tmp);
    if (n != -1 && bg != nullptr) {
      *bg = n;
      log_debug("%s bg is %s", c != nullptr ? c->name : "", colour_tostring(n));
    }
    return 0;
  }
  return -1;
}

static int tty_keys_default_colours(struct tty *tty, const char *buf, size_t len,
                                    size_t *size) {
  struct client *c = tty->client;
  // Starting from the current colours lets the comparisons below show whether the answer brought a
  // new one.
  int fg = tty->fg, bg = tty->bg;
  int r = tty_keys_colours(tty, buf, len, size, &fg, &bg);
  if (r == -1)
    return -1;
  // An answer that repeats the known colour must end the wait too. buf[3], the second digit of 10
  // or 11, then tells which colour was answered.
  if (fg != tty->fg) {
    tty->fg = fg;
    tty->flags &= ~TTYF_FG_WAIT;
  } else if (r == 0 && len > 3 && buf[3] == '0') {
    tty->flags &= ~TTYF_FG_WAIT;
  }
  bool bg_changed = bg != tty->bg;
  if (bg_changed) {
    tty->bg = bg;
    tty->flags &= ~TTYF_BG_WAIT;
  } else if (r == 0 && len > 3 && buf[3] == '1') {
    tty->flags &= ~TTYF_BG_WAIT;
  }
  if (bg_changed)
    tty_services.client_theme_colours(c);
  if (c->session != nullptr)
    tty_services.session_retheme(c->session);
  return r;
}

// After the prefix comes an index, ";" and a colour: "1;rgb:ff/00/00" is entry 1. A bad index, or
// one of 256 and above, gives -1, while an unreadable colour is consumed without a reply.
static int tty_keys_palette_reply(struct tty *tty, const char *buf, size_t len, size_t *size) {
  char tmp[TTY_KEYS_STRING_MAX + 1];
  *size = 0;
  int r = tty_keys_string_answer(buf, len, "\033]4;", tmp, size);
  if (r != 0)
    return r;
  char *endptr;
  unsigned long idx = strtoul(tmp, &endptr, 10);
  if (endptr == tmp || *endptr != ';' || idx >= 256)
    return -1;
  int colour = colour_parseX11(endptr + 1);
  if (colour == -1)
    return 0;
  struct input_request_palette_data pd;
  pd.idx = (int)idx;
  pd.c = colour;
  input_request_reply(tty->client, REQUEST_PALETTE_QUERY, &pd);
  return 0;
}

// Adds the result -2 to the common codes: a complete report that should be dropped, with *size set
// so that the caller can drain it. m and the last position change only for an accepted report,
// because every other outcome returns earlier.
static int tty_keys_mouse_report(struct tty *tty, const char *buf, size_t len, size_t *size,
                                 struct mouse_event *m) {
  struct client *c = tty->client;
  unsigned int x = 0, y = 0, b = 0, sgr_b = 0;
  unsigned char sgr_type = ' ';
  size_t i;
  int ch;

  *size = 0;
  if (buf[0] != '\033')
    return -1;
  if (len == 1)
    return 1;
  if (buf[1] != '[')
    return -1;
  if (len == 2)
    return 1;

  if (buf[2] == 'M') {
    // Classic report: three bytes, each 32 more than the value.
    *size = 3;
    for (i = 0; i < 3; i++) {
      if (len <= *size)
        return 1;
      ch = (unsigned char)buf[(*size)++];
      if (i == 0)
        b = (unsigned int)ch;
      else if (i == 1)
        x = (unsigned int)ch;
      else
        y = (unsigned int)ch;
    }
    log_debug("%s: mouse input: %.*s", c->name, (int)*size, buf);
    // Positions are sent from 1, so the smallest valid byte is 33. The bytes 32, 33 and 33 mean
    // button 0 at x 0 and y 0.
    if (b < 32 || x < 33 || y < 33)
      return -2;
    b -= 32;
    x -= 33;
    y -= 33;
  } else if (buf[2] == '<') {
    // SGR report: three numbers ended by M or m.
    *size = 3;
    // The order of the report is button, column, row. ESC[<0;10;5M ends up as button 0 at x 9 and
    // y 4 once the positions are made zero-based.
    unsigned int *fields[3] = {&sgr_b, &x, &y};
    for (int f = 0; f < 3; f++) {
      unsigned int v = 0;
      for (;;) {
        if (len <= *size)
          return 1;
        ch = (unsigned char)buf[(*size)++];
        if (f < 2 && ch == ';')
          break;
        if (f == 2 && (ch == 'M' || ch == 'm')) {
          sgr_type = (unsigned char)ch;
          break;
        }
        if (ch < '0' || ch > '9')
          return -1;
        // Refuses the number before the multiplication below could overflow.
        if (v > UINT_MAX / 10 - 10)
          return -1;
        v = v * 10 + (unsigned int)(ch - '0');
      }
      *fields[f] = v;
    }
    log_debug("%s: mouse input (SGR): %.*s", c->name, (int)*size, buf);
    if (x < 1 || y < 1)
      return -2;
    x--;
    y--;
    b = sgr_b;
    // Drops the release of wheel buttons, such as 64 and 65 in the xterm encoding. The mask leaves
    // out the modifier bits, so a wheel release with Ctrl is dropped as well.
    if (sgr_type == 'm' && (sgr_b & 0xc2) == 0x40)
      return -2;
    // The classic report sends 3 for a release whatever the button, and b follows that form. sgr_b
    // still tells which button it was.
    if (sgr_type == 'm')
      b = 3;
  } else {
    return -1;
  }

  // The previous values must go into m before they are overwritten below.
  m->lx = tty->mouse_last_x;
  m->x = x;
  m->ly = tty->mouse_last_y;
  m->y = y;
  m->lb = tty->mouse_last_b;
  m->b = b;
  m->sgr_type = sgr_type;
  m->sgr_b = sgr_b;

  tty->mouse_last_x = x;
  tty->mouse_last_y = y;
  tty->mouse_last_b = b;
  return 0;
}

// "ESC [" then digits and ";" ended by one of the given finals: the parameter text, or -1/1.
static int tty_keys_csi_params(const char *buf, size_t len, const char *finals, char *tmp,
                               size_t *size, char *final) {
  *size = 0;
  if (buf[0] != '\033')
    return -1;
  if (len == 1)
    return 1;
  if (buf[1] != '[')
    return -1;
  if (len == 2)
    return 1;
  size_t end;
  // tmp needs TTY_KEYS_REPORT_MAX bytes, and the limit on end keeps the text and its terminator
  // within them. ESC[8;24;80t with finals "t" gives the text "8;24;80".
  for (end = 2; end < len && end != TTY_KEYS_REPORT_MAX; end++) {
    if (strchr(finals, buf[end]) != nullptr)
      break;
    if ((buf[end] < '0' || buf[end] > '9') && buf[end] != ';')
      return -1;
  }
  if (end == len)
    return 1;
  if (end == TTY_KEYS_REPORT_MAX)
    return -1;
  memcpy(tmp, buf + 2, end - 2);
  tmp[end - 2] = '\0';
  *final = buf[end];
  *size = end + 1;
  return 0;
}

// Reads two forms with opposite orders: ESC[27;modifiers;number~ and ESC[number;modifiers followed
// by u. ESC[97;5u carries 5 less 1, or 4, and is Ctrl-a. Function keys such as ESC[15;5~ end in
// "~" too; they fail the test for 27 and go on to the key tree.
static int tty_keys_extended_key_report(struct tty *tty, const char *buf, size_t len,
                                        size_t *size, key_code *key) {
  struct client *c = tty->client;
  char tmp[TTY_KEYS_REPORT_MAX];
  char final;
  unsigned int number, modifiers;
  key_code nkey;

  int r = tty_keys_csi_params(buf, len, "~u", tmp, size, &final);
  if (r != 0)
    return r;

  if (final == '~') {
    if (sscanf(tmp, "27;%u;%u", &modifiers, &number) != 2)
      return -1;
    // sscanf is content once it has two numbers, whatever follows. Rebuilding the text and
    // comparing it refuses "27;5;97;1", which would otherwise lose its last field.
    char check[TTY_KEYS_REPORT_MAX + 16];
    snprintf(check, sizeof check, "27;%u;%u", modifiers, number);
    if (strcmp(check, tmp) != 0)
      return -1;
  } else {
    if (sscanf(tmp, "%u;%u", &number, &modifiers) != 2)
      return -1;
    char check[TTY_KEYS_REPORT_MAX + 16];
    snprintf(check, sizeof check, "%u;%u", number, modifiers);
    if (strcmp(check, tmp) != 0)
      return -1;
  }

  // Backspace is the byte that the terminal settings use as the erase character, and
  // _POSIX_VDISABLE means that there is none.
  cc_t erase = tty->tio.c_cc[VERASE];
  if (erase != _POSIX_VDISABLE && number == erase) {
    nkey = KEYC_BSPACE;
  } else if (number >= 128) {
    struct utf8_data ud;
    utf8_char uc;
    if (utf8_fromwc((wchar_t)number, &ud) != UTF8_RESULT_DONE ||
        utf8_from_data(&ud, &uc) != UTF8_RESULT_DONE)
      return -1;
    nkey = uc;
  } else {
    nkey = number;
  }

  if (modifiers > 0) {
    // The modifiers are sent as one more than their bits, and 0 is read as no modifiers. Bits 2
    // and 8 both become Meta.
    modifiers--;
    if (modifiers & 1)
      nkey |= KEYC_SHIFT;
    if (modifiers & 2)
      nkey |= (KEYC_META | KEYC_IMPLIED_META);
    if (modifiers & 4)
      nkey |= KEYC_CTRL;
    if (modifiers & 8)
      nkey |= (KEYC_META | KEYC_IMPLIED_META);
  }

  // Shift-Tab becomes KEYC_BTAB without Shift, the same key that the kcbt capability gives.
  // ESC[9;2u takes this path.
  if ((nkey & KEYC_MASK_KEY) == '\011' && (nkey & KEYC_SHIFT))
    nkey = KEYC_BTAB | (nkey & ~KEYC_MASK_KEY & ~KEYC_SHIFT);
  // A printable character already shows its Shift: ESC[65;2u is plain 'A'. Shift is dropped only
  // when it is the sole modifier, and a space, at 32, keeps it.
  key_code bare = nkey & KEYC_MASK_KEY;
  if ((nkey & KEYC_MASK_MODIFIERS) == KEYC_SHIFT &&
      ((bare >= 33 && bare <= 126) || (bare >= 128 && bare < KEYC_SPECIAL(0) &&
                                       (bare & KEYC_MASK_TYPE) == 0)))
    nkey &= ~KEYC_SHIFT;

  *key = nkey;
  log_debug("%s: extended key %.*s is %llx (%s)", c->name, (int)*size, buf,
            (unsigned long long)nkey, key_string_lookup_key(nkey, 1));
  return 0;
}

// Reports give rows before columns and height before width, while tty_set_size takes the
// horizontal value first. ESC[8;24;80t sets 80 by 24; ESC[4;480;800t then gives cells of 800 / 80
// = 10 by 480 / 24 = 20 pixels.
static int tty_keys_window_size_report(struct tty *tty, const char *buf, size_t len,
                                       size_t *size) {
  char tmp[TTY_KEYS_REPORT_MAX];
  char final;
  unsigned int a, b;

  *size = 0;
  if (!(tty->flags & TTYF_PIXELS_ASKED))
    return -1;
  int r = tty_keys_csi_params(buf, len, "t", tmp, size, &final);
  if (r != 0)
    return r;

  if (sscanf(tmp, "8;%u;%u", &a, &b) == 2) {
    if (a > TTY_SIZE_MAX)
      a = TTY_SIZE_MAX;
    if (b > TTY_SIZE_MAX)
      b = TTY_SIZE_MAX;
    if (a == 0 || b == 0)
      return 0;
    tty_set_size(tty, b, a, tty->xpixel, tty->ypixel);
    return 0;
  }
  if (sscanf(tmp, "4;%u;%u", &a, &b) == 2) {
    // The tests avoid a division by zero and pass on 0 when either value is missing.
    unsigned int xpixel = (b == 0 || tty->sx == 0) ? 0 : b / tty->sx;
    unsigned int ypixel = (a == 0 || tty->sy == 0) ? 0 : a / tty->sy;
    tty_set_size(tty, tty->sx, tty->sy, xpixel, ypixel);
    tty_invalidate(tty);
    // Only the pixel answer ends the wait; after the answer in characters this reader stays active
    // for it.
    tty->flags &= ~TTYF_PIXELS_ASKED;
    return 0;
  }
  log_debug("%s: unrecognized window size sequence: %s", tty_keys_name(tty), tmp);
  *size = 0;
  return -1;
}

static void tty_keys_timer_callback(evutil_socket_t, short, void *data) {
  tty_keys_timer_fire(static_cast<struct tty *>(data));
}

// Leaves TTYF_KEY_TIMER set on purpose: the flag without a pending timer is how tty_keys_next
// learns that the wait is over. The loop ends when the buffer is empty or a new wait has begun.
void tty_keys_timer_fire(struct tty *tty) {
  if (tty->flags & TTYF_KEY_TIMER) {
    while (tty_keys_next(tty))
      ;
  }
}

// Tells whether the terminal owes no more answers. While it does, tty_keys_next gives partial
// input more time.
static int tty_keys_all_answered(struct tty *tty) {
  if ((tty->flags & TTYF_ALL_REQUESTS) != TTYF_ALL_REQUESTS)
    return 0;
  if (tty->flags &
      (TTYF_CLIPBOARD_WAIT | TTYF_PIXELS_ASKED | TTYF_FG_WAIT | TTYF_BG_WAIT))
    return 0;
  if (!TAILQ_EMPTY(&tty->client->input_requests))
    return 0;
  return 1;
}

// Delivers one complete key; the bytes are removed from the buffer.
static void tty_keys_complete(struct tty *tty, const char *buf, size_t size, key_code key,
                              struct mouse_event *m) {
  struct client *c = tty->client;

  log_debug("%s: complete key %.*s %#llx", c->name, (int)size, buf, (unsigned long long)key);

  // Any completed item ends the wait, so an old timer cannot cut short the wait for the next one.
  if (event_initialized(&tty->key_timer))
    evtimer_del(&tty->key_timer);
  tty->flags &= ~TTYF_KEY_TIMER;

  // KEYC_UNKNOWN stands for an answer that its reader has already dealt with. It makes no event,
  // but its bytes are still drained below.
  if (key != KEYC_UNKNOWN) {
    struct window *w = c->session != nullptr && c->session->curw != nullptr
                           ? c->session->curw->window
                           : nullptr;
    // The focus flag changes before the window and the event hear of it. Focus keys are then
    // dispatched like any other key.
    if (key == KEYC_FOCUS_IN) {
      c->flags |= CLF_FOCUSED;
      tty_services.fire_client_event("client-focus-in", c);
      if (w != nullptr)
        tty_services.window_focus_changed(w);
    } else if (key == KEYC_FOCUS_OUT) {
      c->flags &= ~CLF_FOCUSED;
      if (w != nullptr)
        tty_services.window_focus_changed(w);
      tty_services.fire_client_event("client-focus-out", c);
    }

    auto *event = static_cast<struct key_event *>(xcalloc(1, sizeof(struct key_event)));
    event->key = key;
    memcpy(&event->m, m, sizeof event->m);
    event->buf = static_cast<char *>(xmalloc(size));
    event->len = size;
    // buf points into the input buffer, so the event needs its own copy before the drain at the
    // end.
    memcpy(event->buf, buf, size);
    tty_keys_sink dispatch =
        tty_keys_dispatch != nullptr ? tty_keys_dispatch : tty_services.client_key;
    // A nonzero result leaves the event and its buffer to the receiver; on 0 both are freed here.
    if (!dispatch(c, event)) {
      free(event->buf);
      free(event);
    }
  }
  evbuffer_drain(tty->in, size);
}

// Handles one item per call. It returns 1 when bytes were consumed, so a caller can loop, and 0
// when the buffer is empty or more input is awaited.
int tty_keys_next(struct tty *tty) {
  struct client *c = tty->client;
  struct mouse_event m;
  key_code key;
  size_t size, len;
  int r;
  bool expired = false;

  len = evbuffer_get_length(tty->in);
  if (len == 0)
    return 0;
  // Makes the whole input contiguous, since the readers index it as one array. The pointer must
  // not be used after a drain.
  const char *buf = reinterpret_cast<const char *>(evbuffer_pullup(tty->in, -1));
  log_debug("%s: keys are %zu (%.*s)", c->name, len, (int)len, buf);

  // Without a session all pending input is dropped, answers to queries included.
  if (c->session == nullptr) {
    log_debug("%s: discard keys with no session", c->name);
    if (event_initialized(&tty->key_timer))
      evtimer_del(&tty->key_timer);
    tty->flags &= ~TTYF_KEY_TIMER;
    evbuffer_drain(tty->in, len);
    return 1;
  }

  memset(&m, 0, sizeof m);

  // Answers and reports.
  r = tty_keys_clipboard(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  // A reader that asks for more ends the search, so later ones are not tried. A lone ESC already
  // gets 1 from the clipboard reader, and the wait set by escape-time starts from there.
  if (r == 1)
    goto partial_key;

  r = tty_keys_sync_report(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

  r = tty_keys_device_attributes(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

  r = tty_keys_secondary_da(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

  r = tty_keys_version_report(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

  r = tty_keys_default_colours(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

  r = tty_keys_palette_reply(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

  r = tty_keys_mouse_report(tty, buf, len, &size, &m);
  if (r == 0) {
    key = KEYC_MOUSE;
    goto complete_key;
  }
  if (r == -2) {
    log_debug("%s: discard key %.*s %#llx", c->name, (int)size, buf,
              (unsigned long long)KEYC_MOUSE);
    evbuffer_drain(tty->in, size);
    return 1;
  }
  if (r == 1)
    goto partial_key;

  r = tty_keys_extended_key_report(tty, buf, len, &size, &key);
  if (r == 0)
    goto complete_key;
  if (r == 1)
    goto partial_key;

  r = tty_keys_window_size_report(tty, buf, len, &size);
  if (r == 0)
    goto complete_unknown;
  if (r == 1)
    goto partial_key;

first_key:
  // After a timeout control returns here with expired set. The readers above are skipped then,
  // because they would ask for more bytes again.
  r = tty_keys_next1(tty, buf, len, &key, &size, expired);
  if (r == 0)
    goto complete_key;
  if (r == 1)
    goto partial_key;

  // Not found: an ESC prefix may be Meta on the key after it.
  if (len > 1 && *buf == '\033') {
    r = tty_keys_next1(tty, buf + 1, len - 1, &key, &size, expired);
    if (r == 1)
      goto partial_key;
    if (r == 0) {
      // ESC before ESC[1;3A is delivered as Escape, and Meta-Up stays in the buffer for the next
      // call. ESC before a two-byte UTF-8 character gives that character with Meta, and size
      // becomes 3.
      if (key & KEYC_IMPLIED_META) {
        // A key that carries Meta itself: the ESC is a key of its own.
        key = '\033';
        size = 1;
      } else {
        key |= KEYC_META;
        size++;
      }
      goto complete_key;
    }
  }

  // The single-byte rule.
  if (len > 1 && *buf == '\033') {
    // Serves ASCII letters, for which the tree and the UTF-8 step find nothing: ESC and "a" give
    // Meta-a.
    key = (unsigned char)buf[1] | KEYC_META;
    size = 2;
  } else {
    key = (unsigned char)buf[0];
    size = 1;
  }
  {
    // The braces keep these initialised variables out of the scope that the gotos jump across,
    // which C++ would refuse.
    key_code onlykey = key & KEYC_MASK_KEY;
    key_code meta = key & KEYC_META;
    if (onlykey == 0) {
      key = meta | KEYC_CTRL | ' ';
    } else {
      // Erase is tested before the control range, or an erase character of 0x08 would be read as
      // Ctrl-h.
      cc_t erase = tty->tio.c_cc[VERASE];
      if (erase != _POSIX_VDISABLE && onlykey == erase) {
        if (meta) {
          log_debug("%s: key %#llx is M-BSpace", c->name, (unsigned long long)key);
          key = KEYC_BSPACE | KEYC_META;
        } else {
          log_debug("%s: key %#llx is BSpace", c->name, (unsigned long long)key);
          key = KEYC_BSPACE;
        }
      } else if (onlykey >= 1 && onlykey <= 0x1a && onlykey != '\011' && onlykey != '\015') {
        // 0x03 less 1 plus 'a' is 'c', so the key is Ctrl-c. Tab and carriage return keep their
        // own codes, as does 0x1b, which is how a lone ESC ends up as Escape. In the range below,
        // 0x1d becomes Ctrl-].
        key = meta | KEYC_CTRL | (onlykey - 1 + 'a');
      } else if (onlykey >= 0x1c && onlykey <= 0x1f) {
        key = meta | KEYC_CTRL | (onlykey - 0x1c + '\\');
      }
    }
  }
  goto complete_key;

partial_key:
  log_debug("%s: partial key %.*s", c->name, (int)len, buf);
  if (tty->flags & TTYF_KEY_TIMER) {
    // More bytes came but the sequence is still incomplete. The running timer is kept, so new
    // input does not lengthen the wait.
    if (event_initialized(&tty->key_timer) && evtimer_pending(&tty->key_timer, nullptr))
      return 0;
    // The timer fired: give up waiting for the rest.
    expired = true;
    goto first_key;
  }
  {
    long long delay = options_get_number(global_options, "escape-time");
    if (delay == 0)
      delay = 1;
    // The end marker has six bytes, so a part of it has at most five. Giving up on it too soon
    // would deliver its bytes as keys and leave TTYF_PASTING set.
    if ((tty->flags & TTYF_PASTING) && len <= 5 && strncmp(buf, "\033[201~", len) == 0) {
      log_debug("%s: increasing delay (partial paste end)", c->name);
      if (delay < 500)
        delay = 500;
    }
    // The partial bytes may belong to an answer that is still arriving, and a short wait could let
    // them through as typed keys.
    if (!tty_keys_all_answered(tty)) {
      log_debug("%s: increasing delay (active query)", c->name);
      if (delay < 500)
        delay = 500;
    }
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    struct timeval tv;
    tv.tv_sec = delay / 1000;
    tv.tv_usec = (delay % 1000) * 1000L;
    // Set up on first use only, as libevent does not allow evtimer_assign on a pending event.
    if (!event_initialized(&tty->key_timer))
      evtimer_assign(&tty->key_timer, proc_event_base, tty_keys_timer_callback, tty);
    evtimer_del(&tty->key_timer);
    evtimer_add(&tty->key_timer, &tv);
    tty->flags |= TTYF_KEY_TIMER;
  }
  return 0;

complete_unknown:
  key = KEYC_UNKNOWN;
complete_key:
  // m is still all zero here unless the mouse reader filled it.
  tty_keys_complete(tty, buf, size, key, &m);
  return 1;
}
