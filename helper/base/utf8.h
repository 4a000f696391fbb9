// Characters: one UTF-8 character (possibly several code points joined by the combining rules)
// with its display width, packed into 32 bits for grid cells; the process-wide table of long
// characters and the width cache; and the string helpers the rest of the program uses on UTF-8
// text. All of it is per process and single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "helper/vesk.h"

// The longest character a cell holds (several code points after combining).
#define UTF8_SIZE 32

struct utf8_data {
  unsigned char data[UTF8_SIZE];
  unsigned char have;
  unsigned char size;
  unsigned char width;  // 0xff during collection: a byte that is not a continuation byte was seen
};

enum utf8_result {
  UTF8_RESULT_MORE,
  UTF8_RESULT_DONE,
  UTF8_RESULT_ERROR,
};

typedef uint32_t utf8_char;

// Set only while the single-character keys of the width option are parsed.
extern int utf8_no_width;

// The packed form of a character of at most three bytes (size 0 to 3) and width at most 2: its
// bytes themselves, no table entry. utf8_from_data packs such characters so, and the grid packs
// them in place with it, as every character of coloured text is stored. Reads data[0..2]
// whatever the size.
inline utf8_char utf8_pack_small(const unsigned char *data, unsigned int size, unsigned int width) {
  utf8_char uc = (utf8_char)data[0] | (utf8_char)data[1] << 8 | (utf8_char)data[2] << 16;
  uc &= (utf8_char)((1ull << (8 * size)) - 1);
  return uc | (utf8_char)size << 24 | (utf8_char)(width + 1) << 29;
}
// The same for one byte of width one.
inline utf8_char utf8_build_one(unsigned char ch) {
  const unsigned char data[3] = {ch, 0, 0};
  return utf8_pack_small(data, 1, 1);
}
enum utf8_result utf8_from_data(const struct utf8_data *ud, utf8_char *uc);
// Starts reading what packing these bytes will read of the table of long characters, so that a
// writer packing several cells a little later does not wait for each read in turn. Changes
// nothing. Returns the key the table finds the bytes by (0 for a length the table does not
// take), which packing them with utf8_from_data_keyed then does not work out again.
uint32_t utf8_prefetch(const unsigned char *data, unsigned int size);
// utf8_from_data for a character whose key utf8_prefetch gave.
enum utf8_result utf8_from_data_keyed(const struct utf8_data *ud, uint32_t key, utf8_char *uc);
void utf8_to_data(utf8_char uc, struct utf8_data *ud);
// Distinct long characters stored so far (tests and the server's information command read it).
unsigned int utf8_table_size(void);
// Whether n more long characters can still be stored.
bool utf8_table_has_room(size_t n);

// Inline: the parser calls both for every run of text it hands on.
inline void utf8_set(struct utf8_data *ud, unsigned char ch) {
  memset(ud, 0, sizeof *ud);
  ud->data[0] = ch;
  ud->have = ud->size = ud->width = 1;
}
inline void utf8_copy(struct utf8_data *to, const struct utf8_data *from) {
  memcpy(to, from, sizeof *to);
  if (to->size < UTF8_SIZE)
    memset(to->data + to->size, 0, UTF8_SIZE - to->size);
}
enum utf8_result utf8_open(struct utf8_data *ud, unsigned char ch);
enum utf8_result utf8_append(struct utf8_data *ud, unsigned char ch);
enum utf8_result utf8_towc(const struct utf8_data *ud, wchar_t *wc);
enum utf8_result utf8_fromwc(wchar_t wc, struct utf8_data *ud);
enum utf8_result utf8_lookup_width(const struct utf8_data *ud, unsigned int *width);
// The same for size bytes (at most UTF8_SIZE) not yet in a record; a table by code point answers
// most characters without the locale.
enum utf8_result utf8_width_of(const unsigned char *data, unsigned int size, unsigned int *width);
// Back to the built-in widths; the overrides an option lists are then added one item at a time
// (a code point or range, "=", its width; an item that does not parse is ignored).
void utf8_reset_width_cache(void);
void utf8_add_width_override(const char *item);
int utf8_has_whitespace(const struct utf8_data *ud);

int utf8_strvis(char *dst, const char *src, size_t len, int flag);
int utf8_stravis(char **dst, const char *src, int flag);
int utf8_stravisx(char **dst, const char *src, size_t srclen, int flag);
int utf8_isvalid(const char *s);
char *utf8_sanitize(const char *src);
struct utf8_data *utf8_fromcstr(const char *src);
char *utf8_tocstr(struct utf8_data *src);
size_t utf8_strlen(const struct utf8_data *s);
unsigned int utf8_strwidth(const struct utf8_data *s, ssize_t n);
unsigned int utf8_cstrwidth(const char *s);
char *utf8_padcstr(const char *s, unsigned int width);
char *utf8_rpadcstr(const char *s, unsigned int width);
int utf8_cstrhas(const char *s, const struct utf8_data *ud);

// Combining rules (utf8_combined.cpp).
enum hanguljamo_state {
  HANGULJAMO_STATE_NOT_JAMO,
  HANGULJAMO_STATE_INITIAL,
  HANGULJAMO_STATE_COMBINE,
  HANGULJAMO_STATE_INVALID,
};
enum hanguljamo_kind {
  HANGULJAMO_KIND_NOT_JAMO,
  HANGULJAMO_KIND_INITIAL,
  HANGULJAMO_KIND_MEDIAL,
  HANGULJAMO_KIND_FINAL,
};

// Inline: the writer asks these of every character of a run of text.
inline int utf8_is_zwj(const struct utf8_data *ud) {
  return ud->size == 3 && memcmp(ud->data, "\342\200\215", 3) == 0;
}
inline int utf8_is_vs(const struct utf8_data *ud) {
  return ud->size == 3 && memcmp(ud->data, "\357\270\217", 3) == 0;
}
inline int utf8_is_hangul_filler(const struct utf8_data *ud) {
  return ud->size == 3 && memcmp(ud->data, "\343\205\244", 3) == 0;
}
inline int utf8_has_zwj(const struct utf8_data *ud) {
  return ud->size >= 3 && memcmp(ud->data + ud->size - 3, "\342\200\215", 3) == 0;
}
int utf8_should_combine(const struct utf8_data *with, const struct utf8_data *add);
// False when utf8_should_combine is false both ways round, from a look at two bytes of each: it
// pairs only characters led by F0 9F, both regional indicators (third byte 87) or one a skin-tone
// modifier (third byte 8F). Inline: the writer asks it of every character after an emoji.
inline bool utf8_may_pair_bytes(const unsigned char *a, const unsigned char *b) {
  return a[0] == 0xf0 && b[0] == 0xf0 &&
         ((a[2] == 0x87 && b[2] == 0x87) || a[2] == 0x8f || b[2] == 0x8f);
}
inline bool utf8_may_pair(const struct utf8_data *a, const struct utf8_data *b) {
  return utf8_may_pair_bytes(a->data, b->data);
}
enum hanguljamo_state hanguljamo_check_state(const struct utf8_data *p_ud,
                                             const struct utf8_data *ud);
enum hanguljamo_kind hanguljamo_get_kind(const unsigned char *bytes);
