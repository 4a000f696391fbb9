// Shared between the parser's files (input.cpp, input_states.cpp, input_utf8.cpp,
// input_controls.cpp, input_csi.cpp, input_strings.cpp, input_request.cpp) and their tests;
// nothing else includes it.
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

extern const struct input_state input_state_esc_enter, input_state_esc_intermediate,
    input_state_csi_enter, input_state_csi_parameter, input_state_csi_intermediate,
    input_state_csi_ignore, input_state_dcs_enter, input_state_dcs_parameter,
    input_state_dcs_intermediate, input_state_dcs_handler, input_state_dcs_escape,
    input_state_dcs_ignore, input_state_osc_string, input_state_apc_string,
    input_state_rename_string, input_state_consume_st;

// What the transition tables name of the step loop's file (input.cpp) and of the controls'
// (input_controls.cpp).
int input_print_char(struct input_ctx *ictx);
int input_top_bit_set(struct input_ctx *ictx);
int input_c0_dispatch(struct input_ctx *ictx);
int input_esc_dispatch(struct input_ctx *ictx);
int input_collect_intermediate(struct input_ctx *ictx);
int input_collect_parameter(struct input_ctx *ictx);
int input_collect_string(struct input_ctx *ictx);
int input_end_bel(struct input_ctx *ictx);
void input_clear_sequence(struct input_ctx *ictx);
void input_enter_ground(struct input_ctx *ictx);
void input_enter_dcs(struct input_ctx *ictx);

// Characters of two to four bytes in ground from p, decoded and written a run at a time
// (input_utf8.cpp); returns the bytes used, 0 if none.
size_t input_utf8_run(struct input_ctx *ictx, const unsigned char *p, const unsigned char *end);
// The most characters such a run hands the writer at once. Long enough for a good many letters
// under piles of marks: the writer starts reading what packing each cell will read of the table
// of long characters as the cell is finished, and packs them all at the end of the batch, so a
// longer batch leaves those reads more time.
#define INPUT_UTF8_BATCH 512

// An unfinished or broken UTF-8 character shows as U+FFFD in the current rendition.
void input_write_replacement(struct input_ctx *ictx);

// Inline: every control byte and every run printed asks it.
static inline void input_end_utf8(struct input_ctx *ictx) {
  if (ictx->collecting) {
    ictx->collecting = 0;
    input_write_replacement(ictx);
  }
}

// The longest run of printable ASCII bytes starting at buf, up to end.
static inline size_t input_ascii_run(const unsigned char *buf, const unsigned char *end) {
  const unsigned char *p = buf;
  // Eight bytes at a time while eight can be read: each byte less 0x20 and plus 1, and the byte
  // itself, have the top bit clear only for a printable one (a borrow or carry crosses only into
  // later bytes, so the first byte that is not printable is always the one found). Text between
  // cursor moves and renditions is a few words long, and a test per byte was most of its cost.
  while (end - p >= 8) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    w = le64toh(w);
    uint64_t other = (w | (w - 0x2020202020202020ull) | (w + 0x0101010101010101ull)) &
                     0x8080808080808080ull;
    if (other != 0)
      return (size_t)(p - buf) + (size_t)__builtin_ctzll(other) / 8;
    p += 8;
  }
  while (p < end && *p >= 0x20 && *p <= 0x7e)
    p++;
  return (size_t)(p - buf);
}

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
