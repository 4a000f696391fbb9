// The UTF-8 run decode of the pane parser: characters of two to four bytes in ground, decoded,
// measured and handed to the writer a run at a time.
#include "helper/screen/input.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <endian.h>

#include "helper/base/log.h"
#include "helper/screen/input_internal.h"
#include "helper/base/utf8_widths.h"
#include "helper/screen/records.h"

// The record of a decoded character, zero past its bytes, as utf8_copy would leave it.
static inline void input_utf8_set_char(struct utf8_data *ud, const struct screen_write_char *c) {
  static_assert(sizeof ud->data >= sizeof c->data);
  memset(ud, 0, sizeof *ud);
  memcpy(ud->data, c->data, sizeof c->data);
  ud->size = ud->have = c->size;
  ud->width = c->width;
}

// Writes n decoded characters and leaves the parser as their one-at-a-time handling would: the
// last good character is the one a repeat repeats, valid only if nothing broken came after it.
static void input_utf8_flush(struct input_ctx *ictx, const struct screen_write_char *chars,
                             size_t n, const struct screen_write_char *last_valid,
                             bool ends_valid) {
  if (n == 0)
    return;
  screen_write_chars(&ictx->writer, &ictx->cur.cell, chars, n);
  if (last_valid != nullptr) {
    // Both records are made from the character's own bytes (zero past its size) rather than
    // one copied from the other: a copy read back at once in wider loads than it was written
    // with stalls, once for every run.
    input_utf8_set_char(&ictx->cur.cell.data, last_valid);
    input_utf8_set_char(&ictx->last_char, last_valid);
  }
  if (ends_valid)
    ictx->flags |= IFLAG_LAST_VALID;
  else
    ictx->flags &= ~IFLAG_LAST_VALID;
}

// Bytes from p that the state machine would turn into whole characters or replacements on its
// own, one byte at a time: each complete character (lead byte, then continuation bytes, all in
// the block) is decoded here and its width looked up, and the run is written at once. A broken
// character made only of bytes with the top bit set is one replacement, as there; a character
// cut by the end of the block or by a byte below 0x80 ends the run, but for a carriage return or
// line feed, which is dispatched on the way. Returns the bytes used.
//
// Where nothing can be drawn (no client, no synchronized update) or lines are drawn whole while
// the pane floods, and the character sets print ASCII as it is, a short stretch of printable
// ASCII inside the run joins it as characters of one byte, as the ASCII path would have written
// them: text that mixes scripts is then one run per line instead of a run for every word, and
// the writer's queue is not filled and emptied between them. A long stretch ends the run before
// it, as the ASCII path is faster for it.
#define INPUT_UTF8_RUN_ASCII_MAX 32
// How long a stretch is before it is measured.
#define INPUT_UTF8_RUN_ASCII_WORD 4

// The size of the character a byte leads: 2 to 4, or 1 for a byte below 0x80 and for one that
// leads none (a continuation byte, an overlong lead, a lead past the last code point); and the
// mask of that many bytes of a word, the first in the lowest byte. Each is looked up by the byte
// itself, so that neither waits for the other: the size is on the way from one character to the
// next, which nothing else should lengthen.
static constexpr struct InputUtf8Sizes {
  unsigned char size[256];
  uint32_t mask[256];
  constexpr InputUtf8Sizes() : size(), mask() {
    for (unsigned int b = 0; b < 0x100; b++) {
      size[b] = b >= 0xc2 && b <= 0xdf   ? 2
                : b >= 0xe0 && b <= 0xef ? 3
                : b >= 0xf0 && b <= 0xf4 ? 4
                                         : 1;
      mask[b] = (uint32_t)(0xffffffffull >> (32 - 8 * size[b]));
    }
  }
} input_utf8_sizes;

// Whether a well-formed character of two to four bytes (word: its bytes, the first in the lowest
// byte) of one or two columns is plain for the writer (screen_write_char): not a ZWJ, selector or
// Hangul filler, not led as jamo are (E1, EA, ED), not an emoji led by F0 whose third byte says
// it may pair (87: regional indicators, 8F: skin tones and the rest of that block).
static inline bool input_utf8_may_be_plain(uint32_t word, unsigned int size) {
  const uint32_t lead = word & 0xff;
  if (size == 3)
    return word != 0x8d80e2 && word != 0x8fb8ef && word != 0xa485e3 && lead != 0xe1 &&
           lead != 0xea && lead != 0xed;
  if (size == 4 && lead == 0xf0) {
    const uint32_t third = word >> 16 & 0xff;
    return third != 0x87 && third != 0x8f;
  }
  return true;
}

// The characters decoded last, by their bytes (the first in the lowest byte, zero past the end),
// each well formed and printable ASCII among them, with the rest of their record as the writer
// takes it (screen_write_char: size, width, ascii, plain): text repeats a small set of characters,
// which are then neither checked, decoded, looked up nor told apart again. ASCII and the others
// go the same way, without a branch between them: mixed text changes from one to the other every
// few characters, and such a branch went wrong as often as not. A change to the widths empties
// it. One for the process, as parsing is done on one thread.
struct input_utf8_seen {
  uint32_t word;  // all ones for none: no character has a byte 0xff
  uint32_t tail;  // the record's last four bytes, as screen_write_char_tail reads them
};
// Room for 1024: text that piles marks on letters uses a few hundred characters, which in 512
// slots took each other's places often enough that one in seven was decoded again (one in
// thirteen in 1024). It is kept that small because text of many distinct characters (random CJK)
// misses it whatever its size, and what it then puts there spreads over all of it: 4096 slots
// made such text a tenth slower for want of room in the cache.
#define INPUT_UTF8_SEEN_BITS 10
static struct input_utf8_seen input_utf8_seen_chars[1u << INPUT_UTF8_SEEN_BITS];
static uint32_t input_utf8_seen_generation;

static inline struct input_utf8_seen *input_utf8_seen_slot(uint32_t word) {
  return &input_utf8_seen_chars[(word * 0x9e3779b1u) >> (32 - INPUT_UTF8_SEEN_BITS)];
}

static inline uint32_t input_utf8_tail(unsigned int size, unsigned int width, bool ascii,
                                       bool plain) {
  return htole32((uint32_t)size | (uint32_t)width << 8 | (uint32_t)ascii << 16 |
                 (uint32_t)plain << 24);
}

// Whether printable ASCII joins the run (see INPUT_UTF8_RUN_ASCII_MAX).
static inline bool input_utf8_with_ascii(const struct input_ctx *ictx) {
  const int set = ictx->cur.active_set == 0 ? ictx->cur.g0_charset : ictx->cur.g1_charset;
  return (ictx->writer.flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_FLOOD)) &&
         !(ictx->writer.s->mode & MODE_SYNC) && set == 0 &&
         !(ictx->cur.cell.attr & GRID_ATTR_CHARSET);
}

// The run itself, made once with printable ASCII taken into it and once without.
template <bool with_ascii>
static size_t input_utf8_run_as(struct input_ctx *ictx, const unsigned char *p,
                                const unsigned char *end) {
  static_assert(sizeof(struct screen_write_char) == 8 &&
                offsetof(struct screen_write_char, size) == 4 &&
                offsetof(struct screen_write_char, plain) == 7);
  struct screen_write_char chars[INPUT_UTF8_BATCH];
  struct screen_write_char *const full = chars + sizeof chars / sizeof chars[0];
  // The next record: a pointer rather than a count, which the loop would scale for every one.
  struct screen_write_char *ch = chars;
  const unsigned char *q = p;
  // ASCII characters in a row, the last of them included: a long stretch ends the run before
  // it, where the ASCII path takes it. Told once INPUT_UTF8_RUN_ASCII_WORD of it are in, which
  // are then taken back: the records of the stretch are always all in the batch.
  unsigned int ascii_in_row = 0;
  // Which records of the batch are replacements: what a repeat repeats is found from them once
  // records are handed on (settle), rather than kept up to date for every character, which
  // held two more values across the loop than there are registers for.
  uint64_t replaced[sizeof chars / sizeof chars[0] / 64] = {};
  static_assert(sizeof chars / sizeof chars[0] <= 8 * sizeof replaced);
  // The parser's last good character and whether the last record is one, for the first k records.
  const struct screen_write_char *last_valid;
  bool ends_valid;
  auto settle = [&](size_t k) {
    last_valid = nullptr;
    for (size_t j = k; j-- > 0;) {
      if (!(replaced[j / 64] >> (j % 64) & 1)) {
        last_valid = &chars[j];
        break;
      }
    }
    ends_valid = k != 0 && last_valid == &chars[k - 1];
  };
  static const uint32_t keep[] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff};
  // Four bytes may be read at q while q is below this: one test for the block's end and for
  // the read.
  const unsigned char *const wide_end = end - p >= 4 ? end - 3 : p;

  for (;;) {
    unsigned int size;
    // The character's bytes as one word, the first in the lowest byte and zero past the end;
    // near the end of the block, a character cut by it ends the run.
    uint32_t word;
    if (__builtin_expect(q < wide_end, 1)) {
      size = input_utf8_sizes.size[*q];
      memcpy(&word, q, sizeof word);
      word = le32toh(word) & input_utf8_sizes.mask[*q];
    } else {
      if (q >= end)
        break;
      size = input_utf8_sizes.size[*q];
      if ((size_t)(end - q) < size)
        break;
      word = 0;
      for (unsigned int i = 0; i < size; i++)
        word |= (uint32_t)q[i] << (8 * i);
    }
    struct input_utf8_seen *seen = input_utf8_seen_slot(word);
    if (__builtin_expect(seen->word == word, 1)) {
      if (!with_ascii && size == 1)
        break;
      const uint64_t record = htole64((uint64_t)word | (uint64_t)le32toh(seen->tail) << 32);
      memcpy(ch, &record, sizeof record);
      // Counted without a branch: reset by any character but ASCII.
      ascii_in_row = (ascii_in_row + 1) & -(unsigned int)(size == 1);
    } else if (*q < 0x80) {
      // A carriage return or line feed between two lines of text is dispatched here, as the
      // state machine dispatches it in ground, and the run goes on past it: the records so far
      // are handed on first, and the run goes on as a new one would start, unless the control
      // changed the way it is made. A short stretch of ASCII that starts the next line then
      // joins the run as one in the middle of a line does.
      if (*q == '\r' || *q == '\n') {
        settle((size_t)(ch - chars));
        input_utf8_flush(ictx, chars, (size_t)(ch - chars), last_valid, ends_valid);
        ch = chars;
        memset(replaced, 0, sizeof replaced);
        ascii_in_row = 0;
        ictx->ch = *q++;
        if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
          screen_write_collect_end(&ictx->writer);
        input_c0_dispatch(ictx);
        if (q == end || utf8_no_width || input_utf8_seen_generation != utf8_width_generation ||
            input_utf8_with_ascii(ictx) != with_ascii)
          break;
        if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
          screen_write_collect_end(&ictx->writer);
        continue;
      }
      // Printable ASCII not seen yet joins the run; anything else below 0x80 ends it.
      if (!with_ascii || *q < 0x20 || *q > 0x7e)
        break;
      seen->word = word;
      seen->tail = input_utf8_tail(1, 1, true, false);
      const uint64_t record = htole64((uint64_t)word | (uint64_t)le32toh(seen->tail) << 32);
      memcpy(ch, &record, sizeof record);
      ascii_in_row++;
    } else {
      ascii_in_row = 0;
      bool broken = size == 1;
      // The code point is decoded along the way, for the table of widths by code point; -1 sends
      // anything not well formed or not in its shortest form to utf8_width_of as it stands.
      int32_t cp = -1;
      if (!broken) {
        const uint32_t follow = keep[size] & 0xffffff00u;  // the continuation bytes
        // A byte below 0x80 cuts the character short and ends the run before it; a byte of the
        // form 11xxxxxx makes it broken.
        if ((word & follow & 0x80808080u) != (follow & 0x80808080u))
          break;
        if ((word & follow & 0x40404040u) != 0) {
          broken = true;
        } else {
          uint32_t c;
          if (size == 2)
            c = (word & 0x1f) << 6 | (word >> 8 & 0x3f);
          else if (size == 3)
            c = (word & 0x0f) << 12 | (word >> 8 & 0x3f) << 6 | (word >> 16 & 0x3f);
          else
            c = (word & 0x07) << 18 | (word >> 8 & 0x3f) << 12 | (word >> 16 & 0x3f) << 6 |
                (word >> 24 & 0x3f);
          static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
          if (c >= shortest[size] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff))
            cp = (int32_t)c;
        }
      }
      unsigned int width;
      if (!broken && utf8_width_of_decoded(cp, q, size, &width) == UTF8_RESULT_DONE &&
          width <= 0xff) {
        const bool plain = width - 1 <= 1 && input_utf8_may_be_plain(word, size);
        const uint32_t tail = input_utf8_tail(size, width, false, plain);
        const uint64_t record = htole64((uint64_t)word | (uint64_t)le32toh(tail) << 32);
        memcpy(ch, &record, sizeof record);
        if (cp >= 0) {
          seen->word = word;
          seen->tail = tail;
        }
      } else {
        static const unsigned char replacement[] = {0xef, 0xbf, 0xbd, 0};
        memcpy(ch->data, replacement, sizeof replacement);
        ch->size = 3;
        ch->width = 1;
        ch->ascii = 0;
        ch->plain = 0;
        const size_t at = (size_t)(ch - chars);
        replaced[at / 64] |= 1ull << (at % 64);
      }
    }
    ch++;
    q += size;
    if (ch == full) {
      // A full batch is handed on but for the stretch of ASCII it ends with, which may yet be
      // taken back; the stretch goes to the front of the next.
      const size_t kept = ascii_in_row, handed = (size_t)(full - chars) - kept;
      settle(handed);
      input_utf8_flush(ictx, chars, handed, last_valid, ends_valid);
      memmove(chars, chars + handed, kept * sizeof chars[0]);
      memset(replaced, 0, sizeof replaced);
      ch = chars + kept;
    }
    // A stretch as long as a word is measured once, from its start, as the ASCII path would
    // find it: one of INPUT_UTF8_RUN_ASCII_MAX or more is taken back. Shorter words are never
    // measured, and a long stretch costs only the few characters decoded before it is.
    if (ascii_in_row == INPUT_UTF8_RUN_ASCII_WORD) {
      const unsigned char *start = q - INPUT_UTF8_RUN_ASCII_WORD;
      if (end - start >= INPUT_UTF8_RUN_ASCII_MAX &&
          input_ascii_run(start, start + INPUT_UTF8_RUN_ASCII_MAX) == INPUT_UTF8_RUN_ASCII_MAX) {
        ch -= INPUT_UTF8_RUN_ASCII_WORD;
        q = start;
        break;
      }
    }
  }
  settle((size_t)(ch - chars));
  input_utf8_flush(ictx, chars, (size_t)(ch - chars), last_valid, ends_valid);
  if (q != p)
    ictx->ch = q[-1];
  return (size_t)(q - p);
}

size_t input_utf8_run(struct input_ctx *ictx, const unsigned char *p,
                             const unsigned char *end) {
  if (utf8_no_width)
    return 0;
  if (input_utf8_seen_generation != utf8_width_generation) {
    memset(input_utf8_seen_chars, 0xff, sizeof input_utf8_seen_chars);
    input_utf8_seen_generation = utf8_width_generation;
  }
  const bool with_ascii = input_utf8_with_ascii(ictx);

  if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
    screen_write_collect_end(&ictx->writer);
  return with_ascii ? input_utf8_run_as<true>(ictx, p, end)
                    : input_utf8_run_as<false>(ictx, p, end);
}
