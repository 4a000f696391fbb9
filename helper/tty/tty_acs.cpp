/*
 * Translates line-drawing characters between the terminal's alternate character set and UTF-8, and
 * serves three sets of border characters. For output, tty_acs_get asks tty_acs_needed which form
 * suits the client, then reads either the static UTF-8 table or the strings held in the terminal's
 * own record. Going the other way, tty_acs_reverse_get picks a table by byte length. The lookups
 * are binary searches, so a new entry must go in at its sorted place. Border sets are built on
 * first use and then kept, so the pointers handed out stay valid.
 */
#include "helper/tty/tty_acs.h"

#include <cstdlib>
#include <cstring>

#include "helper/base/client_flags.h"
#include "helper/tty/client_record.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_term.h"

namespace {

// Each set as UTF-8 text, one character per cell type from 1 on (type 0 is empty).
const char *const tty_acs_double_text[] = {"║", "═", "╔", "╗", "╚", "╝", "╦", "╩", "╠", "╣", "╬", "·"};
const char *const tty_acs_heavy_text[] = {"┃", "━", "┏", "┓", "┗", "┛", "┳", "┻", "┣", "┫", "╋", "·"};
// Only the four corners differ from ordinary light lines; the straight pieces and joins are the
// plain ones.
const char *const tty_acs_rounded_text[] = {"│", "─", "╭", "╮", "╰", "╯", "┬", "┴", "├", "┤", "┼", "·"};

// Thirteen cells: twelve drawn types, plus index 0, which keeps its zeroed, empty record.
struct border_set {
  struct utf8_data cells[13];
};

// Needs twelve strings in text, where text[i - 1] fills cell i. For example "║" is three bytes
// long, so cell 1 gets size and have 3 but width 1, as it covers one column.
border_set tty_acs_make_set(const char *const *text) {
  border_set set{};
  for (int i = 1; i < 13; i++) {
    struct utf8_data *ud = &set.cells[i];
    size_t len = strlen(text[i - 1]);
    memcpy(ud->data, text[i - 1], len);
    ud->have = ud->size = (unsigned char)len;
    ud->width = 1;
  }
  return set;
}

// A type outside 0 to 12 falls back to the empty cell instead of reading past the array. The
// result points into set, so set must outlive the caller's use of it.
const struct utf8_data *tty_acs_lookup(const border_set &set, int cell_type) {
  if (cell_type < 0 || cell_type > 12)
    cell_type = 0;
  return &set.cells[cell_type];
}

struct tty_acs_entry {
  unsigned char key;
  const char *string;
};

// By ACS character, for binary search.
const struct tty_acs_entry tty_acs_table[] = {
    {'+', "\342\206\222"}, {',', "\342\206\220"}, {'-', "\342\206\221"},
    {'.', "\342\206\223"}, {'0', "\342\226\256"}, {'`', "\342\227\206"},
    {'a', "\342\226\222"}, {'b', "\342\220\211"}, {'c', "\342\220\214"},
    {'d', "\342\220\215"}, {'e', "\342\220\212"}, {'f', "\302\260"},
    {'g', "\302\261"},      {'h', "\342\220\244"}, {'i', "\342\220\213"},
    {'j', "\342\224\230"}, {'k', "\342\224\220"}, {'l', "\342\224\214"},
    {'m', "\342\224\224"}, {'n', "\342\224\274"}, {'o', "\342\216\272"},
    {'p', "\342\216\273"}, {'q', "\342\224\200"}, {'r', "\342\216\274"},
    {'s', "\342\216\275"}, {'t', "\342\224\234"}, {'u', "\342\224\244"},
    {'v', "\342\224\264"}, {'w', "\342\224\254"}, {'x', "\342\224\202"},
    {'y', "\342\211\244"}, {'z', "\342\211\245"}, {'{', "\317\200"},
    {'|', "\342\211\240"}, {'}', "\302\243"},      {'~', "\302\267"},
};

struct tty_acs_reverse_entry {
  const char *string;
  unsigned char key;
};

// By UTF-8 bytes, for binary search.
const struct tty_acs_reverse_entry tty_acs_reverse2[] = {
    {"\302\267", '~'},
};
// Light, heavy and double forms share one key, so the weight of a line is lost: "─", "━" and "═"
// all give 'q'. Rounded corners have no entry.
const struct tty_acs_reverse_entry tty_acs_reverse3[] = {
    {"\342\224\200", 'q'}, {"\342\224\201", 'q'}, {"\342\224\202", 'x'},
    {"\342\224\203", 'x'}, {"\342\224\214", 'l'}, {"\342\224\217", 'l'},
    {"\342\224\220", 'k'}, {"\342\224\223", 'k'}, {"\342\224\224", 'm'},
    {"\342\224\227", 'm'}, {"\342\224\230", 'j'}, {"\342\224\233", 'j'},
    {"\342\224\234", 't'}, {"\342\224\243", 't'}, {"\342\224\244", 'u'},
    {"\342\224\253", 'u'}, {"\342\224\254", 'w'}, {"\342\224\263", 'w'},
    {"\342\224\264", 'v'}, {"\342\224\273", 'v'}, {"\342\224\274", 'n'},
    {"\342\225\213", 'n'}, {"\342\225\220", 'q'}, {"\342\225\221", 'x'},
    {"\342\225\224", 'l'}, {"\342\225\227", 'k'}, {"\342\225\232", 'm'},
    {"\342\225\235", 'j'}, {"\342\225\240", 't'}, {"\342\225\243", 'u'},
    {"\342\225\246", 'w'}, {"\342\225\251", 'v'}, {"\342\225\254", 'n'},
};

// bsearch passes the searched key first and the table entry second. Both sides are read as
// unsigned char, so characters above 127 do not turn negative and upset the order.
int tty_acs_cmp(const void *key, const void *value) {
  const auto *entry = static_cast<const struct tty_acs_entry *>(value);
  int test = *static_cast<const unsigned char *>(key);
  return test - entry->key;
}

// strcmp compares bytes as unsigned values, which is the order the reverse tables are sorted in.
// The key must end in a null byte.
int tty_acs_reverse_cmp(const void *key, const void *value) {
  const auto *entry = static_cast<const struct tty_acs_reverse_entry *>(value);
  return strcmp(static_cast<const char *>(key), entry->string);
}

}  // namespace

// The order of tests matters: a U8 capability that is present and zero forces the alternate set
// even for a UTF-8 client. Asking tty_term_has first keeps a missing capability from being taken
// for a zero one.
int tty_acs_needed(struct tty *tty) {
  if (tty == nullptr)
    return 0;
  if (tty_term_has(tty->term, TTYC_U8) && tty_term_number(tty->term, TTYC_U8) == 0)
    return 1;
  if (tty->client->flags & CLF_UTF8)
    return 0;
  return 1;
}

const char *tty_acs_get(struct tty *tty, unsigned char ch) {
  // Use the UTF-8 character when the client takes UTF-8 and the terminal does not insist on
  // its own line drawing.
  if (tty == nullptr || !tty_acs_needed(tty)) {
    // Without a terminal the UTF-8 form is given as well. For 'q' this finds "─"; a character not
    // in the table gives null.
    const void *found = bsearch(&ch, tty_acs_table, sizeof tty_acs_table / sizeof tty_acs_table[0],
                                sizeof tty_acs_table[0], tty_acs_cmp);
    if (found == nullptr)
      return nullptr;
    return static_cast<const struct tty_acs_entry *>(found)->string;
  }
  // An empty string marks a character the terminal has no mapping for. Otherwise the pointer leads
  // into the terminal's record and lasts only as long as that does.
  if (tty->term->acs[ch][0] == '\0')
    return nullptr;
  return &tty->term->acs[ch][0];
}

// The tables hold only two-byte and three-byte characters, so any other length gives -1 before s
// is read.
int tty_acs_reverse_get(struct tty *, const char *s, size_t slen) {
  const struct tty_acs_reverse_entry *table;
  size_t items;
  if (slen == 2) {
    table = tty_acs_reverse2;
    items = sizeof tty_acs_reverse2 / sizeof tty_acs_reverse2[0];
  } else if (slen == 3) {
    table = tty_acs_reverse3;
    items = sizeof tty_acs_reverse3 / sizeof tty_acs_reverse3[0];
  } else {
    return -1;
  }
  // The copy adds the terminator that strcmp needs, as s comes with a length and need not be
  // terminated. Four bytes fit the longest key of three.
  char key[4];
  memcpy(key, s, slen);
  key[slen] = '\0';
  const void *found = bsearch(key, table, items, sizeof table[0], tty_acs_reverse_cmp);
  if (found == nullptr)
    return -1;
  return static_cast<const struct tty_acs_reverse_entry *>(found)->key;
}

const struct utf8_data *tty_acs_double_borders(int cell_type) {
  // Built once, on the first call, and shared by all later callers.
  static const border_set set = tty_acs_make_set(tty_acs_double_text);
  return tty_acs_lookup(set, cell_type);
}

const struct utf8_data *tty_acs_heavy_borders(int cell_type) {
  static const border_set set = tty_acs_make_set(tty_acs_heavy_text);
  return tty_acs_lookup(set, cell_type);
}

const struct utf8_data *tty_acs_rounded_borders(int cell_type) {
  static const border_set set = tty_acs_make_set(tty_acs_rounded_text);
  return tty_acs_lookup(set, cell_type);
}
