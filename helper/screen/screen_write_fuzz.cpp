// Writes arbitrary bytes through the screen writer as a pane's output would arrive: printable
// text and UTF-8 are collected, control bytes pick editing commands (the next byte is their
// argument). The grid must hold together afterwards and read back as text.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"

namespace {

void check_written_screen(struct screen *s) {
  struct grid *gd = s->grid;
  if (s->cx > screen_size_x(s) || s->cy >= screen_size_y(s) || s->rupper > s->rlower ||
      s->rlower >= screen_size_y(s) || gd->hscrolled > gd->hsize)
    abort();
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    const struct grid_line *gl = grid_get_line(gd, y);
    if (gl->cellused > gl->cellsize || (gl->flags & GRID_LINE_DEAD))
      abort();
    for (unsigned int x = 0; x < gl->cellused && !grid_line_is_ascii(gl); x++) {
      if (grid_entry_has_extd(&gl->celldata[x]) && gl->celldata[x].offset >= gl->extdsize)
        abort();
    }
    struct grid_cell *last = nullptr;
    free(grid_string_cells(gd, 0, y, gd->sx, &last, GRID_STRING_CODES | GRID_STRING_ESCAPE, s));
  }
}

void apply_editing_command(struct screen_write_ctx *ctx, struct screen *s, uint8_t op,
                           uint8_t arg) {
  unsigned int n = arg % 8;
  switch (op) {
  case 0x01: screen_write_cursormove(ctx, arg % 20, arg / 20 % 8, arg & 1); break;
  case 0x02: screen_write_cursorup(ctx, n); break;
  case 0x03: screen_write_cursordown(ctx, n); break;
  case 0x04: screen_write_cursorright(ctx, n); break;
  case 0x05: screen_write_cursorleft(ctx, n); break;
  case 0x06: screen_write_reverseindex(ctx, arg & 1 ? 8 : arg); break;
  case 0x07: screen_write_scrollup(ctx, n, 8); break;
  case 0x08: screen_write_backspace(ctx); break;
  case 0x09: screen_write_scrolldown(ctx, n, 8); break;
  case 0x0a: screen_write_linefeed(ctx, arg & 1, arg & 2 ? 8 : 4); break;
  case 0x0b: screen_write_scrollregion(ctx, arg % 8, arg / 8 % 8); break;
  case 0x0c: screen_write_insertline(ctx, n, 8); break;
  case 0x0d: screen_write_carriagereturn(ctx); break;
  case 0x0e: screen_write_deleteline(ctx, n, 8); break;
  case 0x0f: screen_write_insertcharacter(ctx, n, 8); break;
  case 0x10: screen_write_deletecharacter(ctx, n, 8); break;
  case 0x11: screen_write_clearcharacter(ctx, n, 8); break;
  case 0x12: screen_write_clearline(ctx, arg & 1 ? 8 : 0x2000000 | arg); break;
  case 0x13: screen_write_clearendofline(ctx, arg & 1 ? 8 : 3); break;
  case 0x14: screen_write_clearstartofline(ctx, 8); break;
  case 0x15: screen_write_clearscreen(ctx, 8); break;
  case 0x16: screen_write_clearendofscreen(ctx, 8); break;
  case 0x17: screen_write_clearstartofscreen(ctx, 8); break;
  case 0x18: screen_write_alignmenttest(ctx); break;
  case 0x19: s->mode ^= MODE_INSERT; break;
  case 0x1a: s->mode ^= MODE_WRAP; break;
  case 0x1b: screen_write_alternateon(ctx, nullptr, 1); break;
  case 0x1c: screen_write_alternateoff(ctx, nullptr, 1); break;
  case 0x1d: screen_write_clearhistory(ctx); break;
  case 0x1e: screen_write_reset(ctx); break;
  default:
    screen_write_stop(ctx);
    screen_resize(s, 1 + arg % 16, 1 + arg / 16 % 6, 1);
    screen_write_start(ctx, s);
    break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool locale = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)locale;
  if (size < 3)
    return 0;
  struct screen s;
  screen_init(&s, 1 + data[0] % 16, 1 + data[1] % 6, data[2] % 4 == 0 ? 0 : data[2] % 30);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  for (size_t i = 3; i < size; i++) {
    uint8_t ch = data[i];
    if (ch >= 0x20 && ch < 0x7f) {
      utf8_set(&gc.data, ch);
      screen_write_collect_add(&ctx, &gc);
    } else if (ch >= 0xc2 && utf8_open(&gc.data, ch) == UTF8_RESULT_MORE) {
      enum utf8_result r = UTF8_RESULT_MORE;
      while (r == UTF8_RESULT_MORE && i + 1 < size)
        r = utf8_append(&gc.data, data[++i]);
      if (r == UTF8_RESULT_DONE)
        screen_write_collect_add(&ctx, &gc);
    } else if (ch < 0x20 || ch == 0x7f) {
      screen_write_collect_end(&ctx);
      apply_editing_command(&ctx, &s, ch, i + 1 < size ? data[++i] : 0);
    }
  }
  screen_write_stop(&ctx);
  check_written_screen(&s);
  screen_free(&s);
  return 0;
}
