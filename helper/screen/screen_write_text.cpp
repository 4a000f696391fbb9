// Text the server writes itself: single characters, formatted strings and wrapped words.
#include "helper/screen/screen_write.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/screen/screen_write_internal.h"

// Formats printf-style text into an allocated string, splits it into characters, and writes each
// as a cell through the screen context. Two scanners share the same decoding rules: one adds up
// columns, the other draws, so a measured width matches what an unlimited draw advances over. The
// wrapping writer instead decodes the whole text first, then lays it out row by row from the
// current cursor. Callers' cells are copied before use, so their contents stay untouched.
void screen_write_putc(struct screen_write_ctx *ctx, const struct grid_cell *gcp,
                       unsigned char ch) {
  struct grid_cell gc;
  memcpy(&gc, gcp, sizeof gc);
  utf8_set(&gc.data, ch);
  screen_write_cell(ctx, &gc);
}

size_t screen_write_strlen(const char *fmt, ...) {
  va_list ap;
  char *msg;
  va_start(ap, fmt);
  xvasprintf(&msg, fmt, ap);
  va_end(ap);

  struct utf8_data ud;
  size_t size = 0;
  for (const auto *ptr = (const unsigned char *)msg; *ptr != '\0';) {
    if (*ptr > 0x7f && utf8_open(&ud, *ptr) == UTF8_RESULT_MORE) {
      ptr++;
      size_t left = strlen((const char *)ptr);
      // Stops at a sequence cut off by the end of the string; otherwise the byte loop below could
      // step past the terminator.
      if (left < (size_t)ud.size - 1)
        break;
      enum utf8_result more;
      while ((more = utf8_append(&ud, *ptr)) == UTF8_RESULT_MORE)
        ptr++;
      ptr++;
      if (more == UTF8_RESULT_DONE)
        size += ud.width;
    } else {
      // A tab counts as one column; other control bytes, and high bytes that open no sequence,
      // count as zero.
      if (*ptr == '\t' || (*ptr > 0x1f && *ptr < 0x7f))
        size++;
      ptr++;
    }
  }
  free(msg);
  return size;
}

void screen_write_puts(struct screen_write_ctx *ctx, const struct grid_cell *gcp, const char *fmt,
                       ...) {
  va_list ap;
  va_start(ap, fmt);
  screen_write_vnputs(ctx, -1, gcp, fmt, ap);
  va_end(ap);
}

void screen_write_nputs(struct screen_write_ctx *ctx, ssize_t maxlen, const struct grid_cell *gcp,
                        const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  screen_write_vnputs(ctx, maxlen, gcp, fmt, ap);
  va_end(ap);
}

// A maxlen of zero or less means no limit. The limit covers the whole text, as a newline does not
// reset size. This call consumes ap; the caller still ends it.
void screen_write_vnputs(struct screen_write_ctx *ctx, ssize_t maxlen,
                         const struct grid_cell *gcp, const char *fmt, va_list ap) {
  struct grid_cell gc;
  memcpy(&gc, gcp, sizeof gc);
  char *msg;
  xvasprintf(&msg, fmt, ap);

  // Points into the local cell, so decoding a character also fills the cell to be written.
  struct utf8_data *ud = &gc.data;
  size_t size = 0;
  for (const auto *ptr = (const unsigned char *)msg; *ptr != '\0';) {
    if (*ptr > 0x7f && utf8_open(ud, *ptr) == UTF8_RESULT_MORE) {
      ptr++;
      size_t left = strlen((const char *)ptr);
      if (left < (size_t)ud->size - 1)
        break;
      enum utf8_result more;
      while ((more = utf8_append(ud, *ptr)) == UTF8_RESULT_MORE)
        ptr++;
      ptr++;
      if (more != UTF8_RESULT_DONE)
        continue;
      // A wide character is not split at the limit: with maxlen 5, size 4 and width 2, one space
      // fills the last column.
      if (maxlen > 0 && size + ud->width > (size_t)maxlen) {
        while (size < (size_t)maxlen) {
          screen_write_putc(ctx, &gc, ' ');
          size++;
        }
        break;
      }
      size += ud->width;
      screen_write_cell(ctx, &gc);
    } else {
      if (maxlen > 0 && size + 1 > (size_t)maxlen)
        break;
      if (*ptr == '\001') {
        // Toggles the charset attribute for the characters that follow, taking no column.
        gc.attr ^= GRID_ATTR_CHARSET;
      } else if (*ptr == '\n') {
        screen_write_linefeed(ctx, 0, 8);
        screen_write_carriagereturn(ctx);
      } else if (*ptr == '\t' || (*ptr > 0x1f && *ptr < 0x7f)) {
        size++;
        screen_write_putc(ctx, &gc, *ptr);
      }
      ptr++;
    }
  }
  free(msg);
}

// Returns 1 when all text is written and the cursor is left where drawing can continue. On the
// last permitted row that also needs more set and a free column.
int screen_write_text(struct screen_write_ctx *ctx, unsigned int cx, unsigned int width,
                      unsigned int lines, int more, const struct grid_cell *gcp, const char *fmt,
                      ...) {
  struct screen *s = ctx->s;
  struct grid_cell gc;
  memcpy(&gc, gcp, sizeof gc);
  va_list ap;
  char *tmp;
  va_start(ap, fmt);
  xvasprintf(&tmp, fmt, ap);
  va_end(ap);
  struct utf8_data *text = utf8_fromcstr(tmp);
  free(tmp);

  // The first row may start partway along; later rows get the full width.
  unsigned int left = (cx + width) - s->cx;
  size_t i = 0;
  unsigned int cy = s->cy;
  int result = 0;
  for (;;) {
    // Find the end of what fits on this row.
    size_t at = 0, end = i;
    unsigned int used = 0;
    size_t next = i;
    bool ended_by_text = false;
    while (text[end].size != 0) {
      if (text[end].size == 1 && text[end].data[0] == '\n') {
        next = end + 1;
        break;
      }
      if (used + text[end].width > left) {
        if (text[end].size == 1 &&
            (text[end].data[0] == ' ' || text[end].data[0] == '\n')) {
          next = end + 1;
          break;
        }
        // Wraps at the last space and drops it: "hello world" in 8 columns overflows at "r", so
        // end becomes 5 and next 6. With no such space, the word is cut where the row ends.
        if (at > i) {
          end = at;
          next = at + 1;
        } else {
          next = end;
        }
        break;
      }
      if (text[end].size == 1 && text[end].data[0] == ' ' && end != i)
        at = end;
      used += text[end].width;
      end++;
    }
    if (text[end].size == 0) {
      next = end;
      ended_by_text = true;
    }
    for (size_t j = i; j < end; j++) {
      utf8_copy(&gc.data, &text[j]);
      screen_write_cell(ctx, &gc);
    }
    if (next == i && end == i && !ended_by_text)
      break;  // nothing fits even a whole row: the rest is dropped
    i = next;
    bool all_written = text[i].size == 0;

    if (s->cy == cy + lines - 1 || lines == 1) {
      if (more && s->cx != cx + width && all_written)
        result = 1;
      break;
    }
    if (all_written) {
      result = 1;
      // With more set and columns left, the cursor stays after the text so the caller can continue
      // on this row.
      if (!(more && s->cx != cx + width))
        screen_write_cursormove(ctx, (int)cx, (int)s->cy + 1, 0);
      break;
    }
    screen_write_cursormove(ctx, (int)cx, (int)s->cy + 1, 0);
    left = width;
  }
  free(text);
  return result;
}
