// Drawing a prompt into its owner's area, and clicks on it.
#include <cstdlib>
#include <cstring>

#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/status/prompt.h"
#include "helper/format/style.h"

void prompt_complete_with(struct prompt *p, const char *name);
void prompt_clear_completion(struct prompt *p);

// Where the parts of a drawn prompt fall, from the area's left column.
struct prompt_layout {
  // The caller of prompt_layout owns this string. It is set even when the width is 0, so every
  // caller has to free it before returning early.
  char *text;            // the expanded message-format
  struct grid_cell gc;   // the drawing cell
  struct style sy;       // the drawing style (alignment, fill)
  unsigned int mwidth;   // columns of the message text
  unsigned int scroll;   // input columns scrolled off to the left
  unsigned int shown;    // input columns shown
  unsigned int used;     // message + input (+ hint)
  unsigned int start;    // where the whole begins
  unsigned int cwidth;   // input columns before the cursor
};

// Stops at the end entry as well as at to, so a range reaching past the input adds nothing for the
// part beyond it.
static unsigned int prompt_width_of(struct prompt *p, size_t from, size_t to) {
  unsigned int w = 0;
  for (size_t i = from; i < to && p->input[i].size != 0; i++)
    w += p->input[i].width;
  return w;
}

// The width of the input before the cursor, counted from the nearer end: typing at the end (or
// editing at the start) of a long input does not walk all of it.
static unsigned int prompt_cursor_width(struct prompt *p) {
  size_t size = p->input_size, cursor = p->cursor < size ? p->cursor : size;
  // With 200000 characters and the cursor two from the end, the subtraction reads two widths
  // instead of 199998. It gives the right answer only while input_width agrees with the input.
  if (cursor <= size - cursor)
    return prompt_width_of(p, 0, cursor);
  return p->input_width - prompt_width_of(p, cursor, size);
}

// The prompt whose format tree is being expanded. prompt_input is made only when a format asks
// for it (the default message-format does not), not for every draw of a long input.
static struct prompt *prompt_draw_current;

static void *prompt_draw_input(struct format_tree *) {
  return prompt_draw_current != nullptr ? utf8_tocstr(prompt_draw_current->input) : nullptr;
}

// The session, window link and pane in fs are read only after cmd_find_valid_state accepts them;
// otherwise the tree is made without any target. The caller frees the tree.
static struct format_tree *prompt_draw_format(struct prompt *p) {
  struct format_tree *ft;
  if (cmd_find_valid_state(&p->fs))
    ft = format_create_defaults(nullptr, nullptr, p->fs.s, p->fs.wl, p->fs.wp);
  else
    ft = format_create_defaults(nullptr, nullptr, nullptr, nullptr, nullptr);
  format_add_cb(ft, "prompt_input", prompt_draw_input);
  // Entry i names the flag 1 << i, so the order has to follow the PROMPT_ flag values in prompt.h.
  // Flags 0x21 give "SINGLE,ACCEPT". All thirteen names with their commas take 114 characters,
  // which fits the buffer below; longer lists must keep within it.
  static const char *const names[] = {"SINGLE", "NUMERIC", "INCREMENTAL", "NOFORMAT", "KEY",
                                      "ACCEPT", "QUOTENEXT", "BSPACE_EXIT", "NOFREEZE",
                                      "COMMANDMODE", "ISPANE", "ISMODE", "EDITARROWS"};
  char flags[256] = "";
  for (unsigned int i = 0; i < sizeof names / sizeof names[0]; i++) {
    if (p->flags & (1 << i)) {
      if (*flags != '\0')
        strcat(flags, ",");
      strcat(flags, names[i]);
    }
  }
  format_add(ft, "prompt_flags", "%s", flags);
  format_add(ft, "prompt_type", "%s", prompt_type_string(p->type));
  format_add(ft, "command_prompt", "%d", (p->flags & PROMPT_COMMANDMODE) ? 1 : 0);
  return ft;
}

// Works in three steps: the style and cell, then the expanded text, then the columns. prompt_draw
// and prompt_mouse both start from this result, so a click is measured against the same columns as
// the drawing.
static void prompt_layout(struct prompt *p, unsigned int width, struct prompt_layout *pl) {
  memset(pl, 0, sizeof *pl);
  prompt_draw_current = p;
  struct format_tree *ft = prompt_draw_format(p);
  int command = (p->flags & PROMPT_COMMANDMODE) != 0;
  pl->gc = command ? p->command_cell : p->message_cell;
  struct style_cell base = {pl->gc.attr, pl->gc.flags, pl->gc.fg, pl->gc.bg, pl->gc.us, 0};
  struct style_cell plain = {style_default_cell.attr, style_default_cell.flags,
                             style_default_cell.fg, style_default_cell.bg, style_default_cell.us,
                             0};
  // The unparsed cell goes in first, so a style string that style_parse rejects leaves the prompt
  // drawn with its plain cell.
  style_set(&pl->sy, &base);
  char *styletext = format_expand(ft, command ? p->command_style : p->message_style);
  struct style parsed;
  style_set(&parsed, &base);
  if (style_parse(&parsed, &plain, styletext) == 0) {
    pl->sy = parsed;
    pl->gc.fg = parsed.gc.fg;
    pl->gc.bg = parsed.gc.bg;
    pl->gc.us = parsed.gc.us;
    pl->gc.attr = parsed.gc.attr;
  }
  free(styletext);

  // The message is expanded before it is added to the tree, because message_format is expanded
  // next and can refer to it by that name.
  char *message = format_expand_time(ft, p->message);
  format_add(ft, "message", "%s", message);
  free(message);
  pl->text = format_expand_time(ft, p->message_format);
  format_free(ft);
  // Reset once the tree is gone, so the callback can't reach a prompt that is freed later.
  prompt_draw_current = nullptr;

  if (width == 0)
    return;
  unsigned int mw = format_width(pl->text);
  pl->mwidth = mw < width ? mw : width;
  unsigned int avail = width - pl->mwidth;
  if (avail == 0)
    return;
  pl->cwidth = prompt_cursor_width(p);
  unsigned int total = p->input_width;
  if (p->flags & PROMPT_QUOTENEXT)
    total++;
  // One column is kept for the cursor itself. At width 8 with a message of 2 columns, avail is 6;
  // a cursor after 10 columns gives a scroll of 5, which shows the last five columns and an empty
  // cell.
  if (pl->cwidth >= avail) {
    pl->scroll = pl->cwidth - avail + 1;
    pl->shown = avail;
  } else {
    pl->shown = total < avail ? total : avail;
  }
  pl->used = pl->mwidth + pl->shown;
  // The hint follows the input, so it takes part in the width only with the cursor at the end
  // entry. Counting it in used makes centred and right-aligned prompts move left to make room for
  // it.
  if (p->complete_hint != nullptr && p->input[p->cursor].size == 0) {
    unsigned int end = pl->mwidth + pl->cwidth - pl->scroll + format_width(p->complete_hint);
    if (end > pl->used)
      pl->used = end;
  }
  if (pl->used > width)
    pl->used = width;
  // Unused columns go in front of the message: width 20 with 9 used starts at 5 when centred and
  // at 11 when right-aligned. The cap on used above keeps these subtractions from wrapping.
  switch (pl->sy.align) {
  case STYLE_ALIGN_CENTRE:
  case STYLE_ALIGN_ABSOLUTE_CENTRE:
    pl->start = (width - pl->used) / 2;
    break;
  case STYLE_ALIGN_RIGHT:
    pl->start = width - pl->used;
    break;
  default:
    break;
  }
}

void prompt_draw(struct prompt *p, struct prompt_area *area) {
  struct screen_write_ctx *ctx = area->ctx;
  struct screen *s = ctx->s;
  int command = (p->flags & PROMPT_COMMANDMODE) ? 1 : 0;
  // The cursor settings hold two entries, for normal and command mode, so entering or leaving
  // command mode shows at the next draw.
  s->default_cursor_style = (enum screen_cursor_style)p->cursor_style[command];
  s->default_cursor_colour = p->cursor_colour[command];
  s->default_mode = (s->default_mode & ~(MODE_CURSOR_BLINKING | MODE_CURSOR_BLINKING_SET)) |
                    p->cursor_mode[command];

  struct prompt_layout pl;
  prompt_layout(p, area->width, &pl);
  unsigned int x0 = area->x + pl.start;
  if (area->cursor_x != nullptr)
    *area->cursor_x = x0 + pl.mwidth + pl.cwidth - pl.scroll;

  // The whole row is painted first, since the message and input are written over it afterwards.
  if (pl.sy.fill != 8) {
    struct grid_cell fill = pl.gc;
    fill.bg = pl.sy.fill;
    screen_write_cursormove(ctx, (int)area->x, (int)area->y, 0);
    for (unsigned int i = 0; i < area->width; i++)
      screen_write_putc(ctx, &fill, ' ');
  }
  screen_write_cursormove(ctx, (int)x0, (int)area->y, 0);
  if (pl.mwidth != 0)
    format_draw(ctx, &pl.gc, pl.mwidth, pl.text, nullptr, 0);
  free(pl.text);
  if (area->width == 0 || pl.mwidth >= area->width)
    return;

  screen_write_cursormove(ctx, (int)(x0 + pl.mwidth), (int)area->y, 0);
  // Scrolled, the shown part ends near the cursor: its first character is found from there.
  size_t first = 0;
  unsigned int col = 0, drawn = 0;
  // Walks back from the cursor over the visible columns only, so a long input costs no more to
  // draw. With a scroll of 5 and ten narrow characters before the cursor, first ends at 5. A wide
  // character across the left edge is not included.
  if (pl.scroll != 0) {
    first = p->cursor;
    col = pl.cwidth;
    while (first > 0 && col - p->input[first - 1].width >= pl.scroll) {
      first--;
      col -= p->input[first].width;
    }
  }
  for (size_t i = first; p->input[i].size != 0; i++) {
    struct utf8_data *ud = &p->input[i];
    unsigned int w = ud->width;
    if (col < pl.scroll) {
      col += w;
      continue;
    }
    // A wide character that would cross the right edge is left out whole.
    if (drawn + w > pl.shown)
      break;
    // A control byte takes two cells: byte 1 becomes ^A, as 1 + 64 is 'A', and 127 becomes ^?.
    if (ud->size == 1 && (ud->data[0] < 32 || ud->data[0] == 127)) {
      screen_write_putc(ctx, &pl.gc, '^');
      screen_write_putc(ctx, &pl.gc, ud->data[0] == 127 ? '?' : (unsigned char)(ud->data[0] + 64));
    } else {
      struct grid_cell gc = pl.gc;
      utf8_copy(&gc.data, ud);
      screen_write_cell(ctx, &gc);
    }
    if (i + 1 == p->cursor && (p->flags & PROMPT_QUOTENEXT)) {
      drawn += w;
      col += w;
      continue;
    }
    drawn += w;
    col += w;
  }
  unsigned int cursor_x = x0 + pl.mwidth + pl.cwidth - pl.scroll;
  // Marks that the next key is taken literally. It is written after the input, so in the middle of
  // a line it covers the character at the cursor.
  if (p->flags & PROMPT_QUOTENEXT) {
    screen_write_cursormove(ctx, (int)cursor_x, (int)area->y, 0);
    screen_write_putc(ctx, &pl.gc, '^');
  }
  // The hint begins with a space, which falls on the cursor's cell. The count passed below cuts
  // the hint at the end of the area.
  if (p->complete_hint != nullptr && p->input[p->cursor].size == 0 &&
      cursor_x < area->x + pl.start + pl.used) {
    struct grid_cell hint = pl.gc;
    hint.attr |= GRID_ATTR_UNDERSCORE;
    screen_write_cursormove(ctx, (int)cursor_x, (int)area->y, 0);
    screen_write_nputs(ctx, (ssize_t)(area->x + pl.start + pl.used - cursor_x), &hint, "%s",
                       p->complete_hint);
  }
}

int prompt_mouse(struct prompt *p, unsigned int x, unsigned int area_x, unsigned int width,
                 int *redraw) {
  *redraw = 0;
  if (x < area_x || x >= area_x + width)
    return 0;
  struct prompt_layout pl;
  prompt_layout(p, width, &pl);
  free(pl.text);
  // The message fills the row, so the click is taken but there is no input to place the cursor in.
  if (pl.mwidth >= width)
    return 1;
  unsigned int rel = x - area_x;
  unsigned int input_x = pl.start + pl.mwidth;
  if (p->complete_hint != nullptr && p->input[p->cursor].size == 0) {
    unsigned int hint_x = input_x + pl.cwidth - pl.scroll;
    // Steps through the hint as prompt_complete builds it, a space and then a name, so the two
    // must keep the same spacing.
    if (rel >= hint_x) {
      unsigned int at = hint_x;
      for (unsigned int i = 0; i < p->complete_count; i++) {
        at++;  // the space in front of each candidate
        unsigned int w = format_width(p->complete_list[i]);
        if (rel >= at && rel < at + w) {
          // prompt_complete_with frees the candidate list, so it is given a copy that outlives it.
          char *name = xstrdup(p->complete_list[i]);
          prompt_complete_with(p, name);
          free(name);
          *redraw = 1;
          return 1;
        }
        at += w;
      }
      // A click on a space between names, or past the last one, is taken and changes nothing.
      return 1;
    }
  }
  // A click on the message counts as the first shown column. With "> " in front and no scroll, a
  // click at column 3 gives col 1, the second character.
  unsigned int col = rel < input_x ? pl.scroll : rel - input_x + pl.scroll;
  size_t pos = 0, size = p->input_size;
  unsigned int w = 0;
  // Either half of a wide character selects that character, and a click past the input stops at
  // its end.
  while (pos < size && w + p->input[pos].width <= col) {
    w += p->input[pos].width;
    pos++;
  }
  prompt_clear_completion(p);
  if (pos != p->cursor) {
    p->cursor = pos;
    *redraw = 1;
  }
  return 1;
}
