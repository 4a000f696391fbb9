#include "helper/tty/tty_acs.h"

#include <cstring>

namespace {

// Each set as UTF-8 text, one character per cell type from 1 on (type 0 is empty).
const char *const tty_acs_double_text[] = {"║", "═", "╔", "╗", "╚", "╝", "╦", "╩", "╠", "╣", "╬", "·"};
const char *const tty_acs_heavy_text[] = {"┃", "━", "┏", "┓", "┗", "┛", "┳", "┻", "┣", "┫", "╋", "·"};
const char *const tty_acs_rounded_text[] = {"│", "─", "╭", "╮", "╰", "╯", "┬", "┴", "├", "┤", "┼", "·"};

struct border_set {
  struct utf8_data cells[13];
};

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

const struct utf8_data *tty_acs_lookup(const border_set &set, int cell_type) {
  if (cell_type < 0 || cell_type > 12)
    cell_type = 0;
  return &set.cells[cell_type];
}

}  // namespace

const struct utf8_data *tty_acs_double_borders(int cell_type) {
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
