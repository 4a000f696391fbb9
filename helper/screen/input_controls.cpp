// The C0 controls and the ESC sequences of the pane parser, and the lookup of a command in the
// ESC and CSI tables by final byte and intermediates.
#include "helper/screen/input.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <endian.h>

#include "helper/base/log.h"
#include "helper/screen/input_internal.h"
#include "helper/base/colour.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/records.h"

// Window alert flag of a bell.
#define INPUT_WINDOW_BELL 0x1

// Carries out single control bytes and two- or three-byte escape sequences on the pane's screen.
// Both dispatchers take the byte from ictx->ch and write through ictx->writer; the ESC one first
// resolves final byte and intermediates to a type, then switches on it. The table search is
// written for any table in the same order, so other sequences can use it too. Saving and restoring
// the cursor works on one slot in the context. A control or a known sequence ends by clearing
// IFLAG_LAST_VALID, the flag that lets a later repeat reuse the last character.
enum input_esc_type {
  INPUT_ESC_DECALN,
  INPUT_ESC_DECKPAM,
  INPUT_ESC_DECKPNM,
  INPUT_ESC_DECRC,
  INPUT_ESC_DECSC,
  INPUT_ESC_HTS,
  INPUT_ESC_IND,
  INPUT_ESC_NEL,
  INPUT_ESC_RI,
  INPUT_ESC_RIS,
  INPUT_ESC_SCSG0_OFF,
  INPUT_ESC_SCSG0_ON,
  INPUT_ESC_SCSG1_OFF,
  INPUT_ESC_SCSG1_ON,
  INPUT_ESC_ST,
};

// Kept sorted by final byte, then by intermediates in strcmp order ('8' "" before '8' "#"),
// because input_table_find halves the range; an entry out of order may never be found.
static const struct input_table_entry input_esc_table[] = {
    {'0', "(", INPUT_ESC_SCSG0_ON}, {'0', ")", INPUT_ESC_SCSG1_ON}, {'7', "", INPUT_ESC_DECSC},
    {'8', "", INPUT_ESC_DECRC},     {'8', "#", INPUT_ESC_DECALN},   {'=', "", INPUT_ESC_DECKPAM},
    {'>', "", INPUT_ESC_DECKPNM},   {'B', "(", INPUT_ESC_SCSG0_OFF}, {'B', ")", INPUT_ESC_SCSG1_OFF},
    {'D', "", INPUT_ESC_IND},       {'E', "", INPUT_ESC_NEL},       {'H', "", INPUT_ESC_HTS},
    {'M', "", INPUT_ESC_RI},        {'\\', "", INPUT_ESC_ST},       {'c', "", INPUT_ESC_RIS},
};

// strcmp for the few bytes of intermediates, without a call.
static inline int input_interm_compare(const char *a, const char *b) {
  // Needs no test for the end of b: if b ends first, its zero byte differs from *a and stops the
  // loop.
  while (*a != '\0' && *a == *b) {
    a++;
    b++;
  }
  // Compared as unsigned bytes, as strcmp does; "" against "#" gives 0 - 0x23, so the shorter
  // string sorts first.
  return (unsigned char)*a - (unsigned char)*b;
}

// Has the shape bsearch expects, with the parser context as the key, and gives the same order as
// input_table_find.
int input_command_compare(const void *key, const void *value) {
  auto *ictx = static_cast<const struct input_ctx *>(key);
  auto *entry = static_cast<const struct input_table_entry *>(value);
  if (ictx->ch != entry->ch)
    return ictx->ch - entry->ch;
  return input_interm_compare((const char *)ictx->intermediates, entry->interm);
}

// Binary search over the half-open range [lo, hi); nullptr when nothing matches or count is 0. For
// '8' "#" in the 15 ESC entries, mid goes 7, 3, 5, 4 and stops at entry 4.
const struct input_table_entry *input_table_find(const struct input_table_entry *table,
                                                 size_t count, int ch, const char *interm) {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int r = ch - table[mid].ch;
    // Intermediates decide only between entries with the same final byte.
    if (r == 0)
      r = input_interm_compare(interm, table[mid].interm);
    if (r == 0)
      return &table[mid];
    if (r < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// The command of a final byte and its intermediates. Most have none (the ST that ends every OSC
// and DCS string among them), and their command is one load from a table by final byte.
static const struct input_table_entry *input_esc_find(int ch, const unsigned char *interm) {
  constexpr size_t count = sizeof input_esc_table / sizeof input_esc_table[0];
  // The direct table has one slot for each byte from 0x30 to 0x7e; the test keeps the index inside
  // it and leaves the rest to the search.
  if (*interm == '\0' && ch >= 0x30 && ch <= 0x7e) {
    // Built on the first call and kept for the life of the process. A final byte without a plain
    // command gets nullptr, which callers take as unknown.
    static const struct input_table_entry *const *by_final = [] {
      auto **rows = new const struct input_table_entry *[0x7f - 0x30];
      for (int c = 0x30; c <= 0x7e; c++)
        rows[c - 0x30] = input_table_find(input_esc_table, count, c, "");
      return rows;
    }();
    return by_final[ch - 0x30];
  }
  return input_table_find(input_esc_table, count, ch, (const char *)interm);
}

// Blank cells up to the next tab stop that look alike are stored as one tab cell, so that a copy
// of the line gives the tab back; anything else only moves the cursor.
static void input_tab(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  unsigned int sx = screen_size_x(s), cx = s->cx;
  // In the last column, or past it with a wrap pending, there is nowhere further to tab to.
  if (cx >= sx - 1)
    return;

  // Starts one column on, so that a cursor already on a stop still moves. The last column ends the
  // search even without a stop there: from column 3 with a stop at 8, target is 8 and width 5.
  unsigned int target = cx + 1;
  while (target < sx - 1 && !screen_is_tab(s, target))
    target++;

  struct grid_cell first, gc;
  grid_view_get_cell(s->grid, cx, s->cy, &first);
  int same = 1;
  // The first pass compares the starting cell with itself, which leaves the test that it is a
  // space.
  for (unsigned int x = cx; x < target; x++) {
    grid_view_get_cell(s->grid, x, s->cy, &gc);
    if (gc.data.size != 1 || *gc.data.data != ' ' || !grid_cells_look_equal(&gc, &first)) {
      same = 0;
      break;
    }
  }
  unsigned int width = target - cx;
  if (same && width <= 32) {
    // The first blank becomes the tab cell, so the tab keeps the colours and attributes of the
    // blanks it replaces.
    grid_set_tab(&first, width);
    screen_write_cell(&ictx->writer, &first);
  } else {
    screen_write_cursormove(&ictx->writer, (int)target, -1, 0);
  }
}

int input_c0_dispatch(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct window_pane *wp = ictx->pane;
  struct screen *s = sctx->s;

  // Comes before the switch, so that a UTF-8 character cut short by the control is dealt with
  // before the cursor moves.
  input_end_utf8(ictx);
  if (log_get_level() != 0)
    log_debug("%s: '%c'", "input_c0_dispatch", ictx->ch);

  switch (ictx->ch) {
  case '\000':
    break;
  case '\007':
    // A parser may run without a pane, and a pane may have no window; the bell then goes only as
    // far as it can.
    if (wp != nullptr) {
      screen_services.fire_pane_event("pane-bell", wp);
      if (wp->window != nullptr)
        pane_services.queue_alert(wp->window, INPUT_WINDOW_BELL);
    }
    break;
  case '\010':
    screen_write_backspace(sctx);
    break;
  case '\011':
    input_tab(ictx);
    break;
  case '\012':
  case '\013':
  case '\014':
    screen_write_linefeed(sctx, 0, (unsigned int)ictx->cur.cell.bg);
    // In this mode a line feed also returns to the first column.
    if (s->mode & MODE_CRLF)
      screen_write_carriagereturn(sctx);
    break;
  case '\015':
    screen_write_carriagereturn(sctx);
    break;
  case '\016':
    // Only picks which of the two character sets is in use; ESC ( and ESC ) choose what each set
    // holds.
    ictx->cur.active_set = 1;
    break;
  case '\017':
    ictx->cur.active_set = 0;
    break;
  default:
    log_debug("%s: unknown '%c'", "input_c0_dispatch", ictx->ch);
    break;
  }
  // Reached for unknown controls and NUL too, so a repeat right after any control does nothing.
  ictx->flags &= ~IFLAG_LAST_VALID;
  return 0;
}

void input_save_cursor(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  // Takes the cell, both character sets and the active set together. There is one slot, so a
  // second save overwrites the first.
  memcpy(&ictx->saved_cur, &ictx->cur, sizeof ictx->saved_cur);
  ictx->saved_cx = s->cx;
  ictx->saved_cy = s->cy;
  ictx->saved_mode = s->mode;
}

void input_restore_cursor(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  memcpy(&ictx->cur, &ictx->saved_cur, sizeof ictx->cur);
  // Origin mode is the only saved mode bit put back, and it is settled before the cursor moves.
  if (ictx->saved_mode & MODE_ORIGIN)
    screen_write_mode_set(sctx, MODE_ORIGIN);
  else
    screen_write_mode_clear(sctx, MODE_ORIGIN);
  screen_write_cursormove(sctx, (int)ictx->saved_cx, (int)ictx->saved_cy, 0);
}

int input_esc_dispatch(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = sctx->s;

  if (ictx->flags & IFLAG_DISCARD)
    return 0;
  if (log_get_level() != 0)
    log_debug("%s: '%c', %s", "input_esc_dispatch", ictx->ch, (const char *)ictx->intermediates);

  const struct input_table_entry *entry = input_esc_find(ictx->ch, ictx->intermediates);
  // Returns before the flag is cleared at the end, so an unknown sequence leaves the last
  // character repeatable.
  if (entry == nullptr) {
    log_debug("%s: unknown '%c'", "input_esc_dispatch", ictx->ch);
    return 0;
  }

  switch (entry->type) {
  case INPUT_ESC_RIS:
    if (ictx->palette != nullptr)
      colour_palette_clear(ictx->palette);
    input_reset_cell(ictx);
    screen_write_reset(sctx);
    screen_write_fullredraw(sctx);
    break;
  case INPUT_ESC_IND:
    screen_write_linefeed(sctx, 0, (unsigned int)ictx->cur.cell.bg);
    break;
  case INPUT_ESC_NEL:
    // Returns the carriage whether or not MODE_CRLF is set, unlike a plain line feed.
    screen_write_carriagereturn(sctx);
    screen_write_linefeed(sctx, 0, (unsigned int)ictx->cur.cell.bg);
    break;
  case INPUT_ESC_HTS:
    // With a wrap pending the cursor can stand one past the last column, which has no tab stop to
    // set.
    if (s->cx < screen_size_x(s))
      screen_set_tab(s, s->cx);
    break;
  case INPUT_ESC_RI:
    screen_write_reverseindex(sctx, (unsigned int)ictx->cur.cell.bg);
    break;
  case INPUT_ESC_DECKPAM:
    screen_write_mode_set(sctx, MODE_KKEYPAD);
    break;
  case INPUT_ESC_DECKPNM:
    screen_write_mode_clear(sctx, MODE_KKEYPAD);
    break;
  case INPUT_ESC_DECSC:
    input_save_cursor(ictx);
    break;
  case INPUT_ESC_DECRC:
    input_restore_cursor(ictx);
    break;
  case INPUT_ESC_DECALN:
    screen_write_alignmenttest(sctx);
    break;
  case INPUT_ESC_SCSG0_ON:
    ictx->cur.g0_charset = 1;
    break;
  case INPUT_ESC_SCSG0_OFF:
    ictx->cur.g0_charset = 0;
    break;
  case INPUT_ESC_SCSG1_ON:
    ictx->cur.g1_charset = 1;
    break;
  case INPUT_ESC_SCSG1_OFF:
    ictx->cur.g1_charset = 0;
    break;
  case INPUT_ESC_ST:
    break;
  }
  ictx->flags &= ~IFLAG_LAST_VALID;
  return 0;
}
