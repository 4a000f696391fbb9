// Shared between the parser's files (input.cpp, input_csi.cpp, input_strings.cpp,
// input_request.cpp) and their tests; nothing else includes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <endian.h>

#include "helper/screen/input.h"

struct input_transition {
  int first;
  int last;
  int (*handler)(struct input_ctx *);
  const struct input_state *state;
};

struct input_state {
  int id;  // position in input_states
  const char *name;
  void (*enter)(struct input_ctx *);
  void (*exit)(struct input_ctx *);
  const struct input_transition *transitions;
};

// One row of the ESC and CSI tables, ordered by final byte, then intermediates.
struct input_table_entry {
  int ch;
  const char *interm;
  int type;
};

extern const struct input_state input_state_ground;
extern const struct input_state *const input_states[];
extern const unsigned int input_states_count;

const struct input_table_entry *input_table_find(const struct input_table_entry *table,
                                                 size_t count, int ch, const char *interm);
int input_command_compare(const void *key, const void *value);

// The rendition printed characters get, with the charset's line-drawing flag.
void input_set_charset_attr(struct input_ctx *ictx);
void input_save_cursor(struct input_ctx *ictx);
void input_restore_cursor(struct input_ctx *ictx);
void input_reset_cell(struct input_ctx *ictx);

// Complete sequences and strings.
int input_csi_dispatch(struct input_ctx *ictx);
// The same for parameter text held elsewhere (the block being parsed): `readable` is how far past
// it memory may be read.
int input_csi_dispatch_text(struct input_ctx *ictx, const char *text, size_t len,
                            const char *readable);
// The same for parameters already cut into the slots (ictx->params), as input_split would.
int input_csi_dispatch_params(struct input_ctx *ictx);
// A rendition (a final m and no intermediates) whose slots all hold numbers or are missing, the
// missing ones with -1 as their number, as input_csi_dispatch_params would set it.
void input_csi_dispatch_sgr_numbers(struct input_ctx *ictx);
// The same for a cursor position (a final H), which screen-drawing programs write before nearly
// every piece of text.
void input_csi_dispatch_cup_numbers(struct input_ctx *ictx);
int input_dcs_dispatch(struct input_ctx *ictx);
void input_enter_osc(struct input_ctx *ictx);
void input_exit_osc(struct input_ctx *ictx);
void input_enter_apc(struct input_ctx *ictx);
void input_exit_apc(struct input_ctx *ictx);
void input_enter_rename(struct input_ctx *ictx);
void input_exit_rename(struct input_ctx *ictx);
void input_start_string(struct input_ctx *ictx);

// The title change every setter of titles shares (OSC 0 and 2, APC, CSI 23 t).
void input_set_title(struct input_ctx *ictx, const char *title);
void input_fire_title_changed(struct input_ctx *ictx);
void input_free_params(struct input_ctx *ictx);

// How many digits begin at p, at most eight and not past end, and their value in *value: eight
// bytes are looked at together, without a branch for each digit, as a parameter's length is
// different every time. p may be read eight bytes on (the parameter text has spare bytes).
static inline unsigned int input_leading_digits(const char *p, const char *end,
                                                unsigned int *value) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  w = le64toh(w);
  // Each byte less '0', and plus 0x46: a byte is a digit when neither has its top bit set. A
  // borrow or carry crosses only into later bytes, so the first byte that is not a digit is
  // always found.
  uint64_t less = w - 0x3030303030303030ull;
  uint64_t more = w + 0x4646464646464646ull;
  uint64_t other = (less | more) & 0x8080808080808080ull;
  unsigned int k = other != 0 ? (unsigned int)__builtin_ctzll(other) / 8 : 8;
  if ((size_t)k > (size_t)(end - p))
    k = (unsigned int)(end - p);
  if (k == 0 || k == 8) {
    *value = 0;
    return 0;
  }
  // The k digits as the last bytes of eight, the first ones zero, then combined in pairs, fours
  // and the eight.
  uint64_t v = (less << (8 * (8 - k))) & 0x0f0f0f0f0f0f0f0full;
  v = (v * (10 * 256 + 1)) >> 8 & 0x00ff00ff00ff00ffull;
  v = (v * (100 * 65536 + 1)) >> 16 & 0x0000ffff0000ffffull;
  v = (v * (10000 * 4294967296ull + 1)) >> 32;
  *value = (unsigned int)v;
  return k;
}
