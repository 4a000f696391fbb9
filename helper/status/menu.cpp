// Menus: items are expanded and fitted to the client's width when added; the open menu lives on
// its window, is drawn into its own screen, and takes the keys of clients showing the window.
#include "helper/status/menu.h"
#include "helper/status/status_services.h"

#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

// Builds menus item by item, opens them on a window and turns keys and mouse events into a choice.
// A caller creates a menu, adds items and passes it to menu_display, which takes ownership even
// when it fails and wraps it in the menu_data kept in w->menu. menu_key and menu_mouse change
// md->choice and redraw; a return of 1 asks their caller to close the menu, which they do not do
// themselves. The callback runs at most once, because md->cb is cleared before it is called; if it
// is still set at teardown, it is told that nothing was chosen.
#define MENU_LINES_NONE 6

struct menu *menu_create(const char *title) {
  auto *menu = static_cast<struct menu *>(xcalloc(1, sizeof(struct menu)));
  menu->title = xstrdup(title);
  menu->width = format_width(title);
  return menu;
}

// Without a client 80 columns are assumed. The 4 matches what menu_width adds around the items,
// and a terminal of 4 columns or fewer gives 0 instead of wrapping round.
unsigned int menu_room(struct client *c) {
  unsigned int sx = c != nullptr ? c->tty.sx : 80;
  return sx > 4 ? sx - 4 : 0;
}

// The caller frees the result. With command set, the values put into the text are quoted for the
// command parser, so they cannot end the argument they stand in.
static char *menu_expand(const char *fmt, struct cmdq_item *qitem, struct client *c,
                         struct cmd_find_state *fs, int command) {
  struct format_tree *ft;
  if (fs != nullptr)
    ft = format_create_defaults(qitem, c, fs->s, fs->wl, fs->wp);
  else
    ft = format_create_defaults(qitem, c, nullptr, nullptr, nullptr);
  char *out = command ? format_expand_command(ft, fmt) : format_expand(ft, fmt);
  format_free(ft);
  return out;
}

// A null item or an empty name asks for a separator, which is dropped at the top and directly
// after another one; one at the end stays. A name that expands to nothing adds no item at all.
void menu_add_item(struct menu *menu, const struct menu_item *item, struct cmdq_item *qitem,
                   struct client *c, struct cmd_find_state *fs) {
  if (menu->count >= MENU_MAX_ITEMS)
    return;
  int line = item == nullptr || item->name == nullptr || *item->name == '\0';
  if (line && (menu->count == 0 || menu->items[menu->count - 1].name == nullptr))
    return;
  if (line) {
    menu->items = static_cast<struct menu_item *>(
        xreallocarray(menu->items, menu->count + 1, sizeof *menu->items));
    struct menu_item *new_item = &menu->items[menu->count++];
    // The grown array is not cleared, and the null name set here is what marks a separator in the
    // rest of the code.
    memset(new_item, 0, sizeof *new_item);
    new_item->key = KEYC_NONE;
    return;
  }

  char *s = menu_expand(item->name, qitem, c, fs, 0);
  if (*s == '\0') {
    free(s);
    return;
  }

  unsigned int max_width = menu_room(c);
  const char *key = nullptr;
  if (*s != '-' && item->key != KEYC_UNKNOWN && item->key != KEYC_NONE) {
    key = key_string_lookup_key(item->key, 0);
    unsigned int keylen = (unsigned int)strlen(key) + 3;  // " (" and ")"
    unsigned int slen = format_width(s);
    // With a room of 36, "F12" takes 6 columns, within the quarter of 9, so it is always shown and
    // the label gets 30. A key taking 12 is shown only beside a label under 24 columns, which then
    // needs no trimming. Testing keylen against max_width first keeps the unsigned subtraction
    // from wrapping.
    if (keylen <= max_width / 4)
      max_width -= keylen;
    else if (keylen >= max_width || slen >= max_width - keylen)
      key = nullptr;
  }

  const char *suffix = "";
  char *trimmed;
  if (format_width(s) > max_width) {
    // One column is left for the ">": in a room of 36 a longer label is cut to 35.
    trimmed = format_trim_right(s, max_width > 0 ? max_width - 1 : 0);
    suffix = ">";
  } else {
    trimmed = xstrdup(s);
  }
  free(s);

  char *name;
  if (key != nullptr)
    name = format_printf("%s%s#[default] #[align=right](%s)", trimmed, suffix, key);
  else
    name = format_printf("%s%s", trimmed, suffix);
  free(trimmed);

  menu->items = static_cast<struct menu_item *>(
      xreallocarray(menu->items, menu->count + 1, sizeof *menu->items));
  struct menu_item *new_item = &menu->items[menu->count++];
  new_item->name = name;
  new_item->key = item->key;
  // The command is expanded when the item is added, not when it is chosen, so it holds the values
  // of that moment.
  new_item->command =
      item->command != nullptr ? menu_expand(item->command, qitem, c, fs, 1) : nullptr;

  // The "-" of a disabled item is not drawn, so it does not count towards the width.
  unsigned int width = format_width(*name == '-' ? name + 1 : name);
  if (width > menu->width)
    menu->width = width;
}

void menu_add_items(struct menu *menu, const struct menu_item *items, struct cmdq_item *qitem,
                    struct client *c, struct cmd_find_state *fs) {
  // The array has to end with an item whose name is null. A separator inside it therefore needs an
  // empty name, not a null one.
  for (const struct menu_item *loop = items; loop->name != nullptr; loop++)
    menu_add_item(menu, loop, qitem, c, fs);
}

// Accepts null. The menu owns its title and the name and command of its items; those of a
// separator are null, which free ignores.
void menu_free(struct menu *menu) {
  if (menu == nullptr)
    return;
  for (unsigned int i = 0; i < menu->count; i++) {
    free((void *)menu->items[i].name);
    free((void *)menu->items[i].command);
  }
  free(menu->items);
  free((void *)menu->title);
  free(menu);
}

struct screen *menu_screen(struct menu_data *md) { return &md->s; }
unsigned int menu_width(struct menu_data *md) { return md->menu->width + 4; }
unsigned int menu_height(struct menu_data *md) { return md->menu->count + 2; }
unsigned int menu_x(struct menu_data *md) { return md->px; }
unsigned int menu_y(struct menu_data *md) { return md->py; }

// Skips the border and padding on the left and the border on top: choice 2 of a menu at 10,5 gives
// 12,8. Without a choice the cursor goes to the first item's row.
void menu_get_cursor(struct menu_data *md, unsigned int *cx, unsigned int *cy) {
  *cx = md->px + 2;
  *cy = md->py + (md->choice == -1 ? 0 : (unsigned int)md->choice) + 1;
}

void menu_place(unsigned int w, unsigned int h, unsigned int ww, unsigned int wh,
                unsigned int *px, unsigned int *py) {
  // Comparing the sizes first keeps the unsigned ww - w from wrapping when the menu is wider than
  // the window; the height below is treated alike.
  if (w >= ww)
    *px = 0;
  else if (*px > ww - w)
    *px = ww - w;
  if (h >= wh)
    *py = 0;
  else if (*py > wh - h)
    *py = wh - h;
}

// The option gives the whole cell, and the override text replaces only its colours. Text that does
// not parse leaves the option's colours in place.
static void menu_set_cell(struct grid_cell *gc, struct options *oo, const char *option,
                          const char *text) {
  style_apply(gc, oo, option, nullptr);
  if (text == nullptr)
    return;
  struct style sy;
  struct style_cell base = style_default_cell;
  base.fg = gc->fg;
  base.bg = gc->bg;
  style_set(&sy, &base);
  if (style_parse(&sy, &base, text) == 0) {
    gc->fg = sy.gc.fg;
    gc->bg = sy.gc.bg;
  }
}

// The styles are read from the window's options on each call, so a changed option shows at the
// next update.
void menu_update(struct menu_data *md) {
  struct options *oo = md->window->options;
  menu_set_cell(&md->menu_gc, oo, "menu-style", md->style);
  menu_set_cell(&md->selected_gc, oo, "menu-selected-style", md->selected_style);
  menu_set_cell(&md->border_gc, oo, "menu-border-style", md->border_style);

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &md->s);
  screen_write_clearscreen(&ctx, 8);
  // screen_write_menu draws from the cursor, so the cursor has to stand in the corner first.
  screen_write_place_cursor(&ctx, 0, 0);
  if (md->border_lines != MENU_LINES_NONE) {
    screen_write_menu(&ctx, md->menu, md->choice, md->border_lines, &md->menu_gc, &md->border_gc,
                      &md->selected_gc);
  } else {
    // Without lines the box is drawn as padding: the items alone, in the menu's cells.
    screen_write_menu(&ctx, md->menu, md->choice, 5, &md->menu_gc, &md->menu_gc,
                      &md->selected_gc);
  }
  screen_write_stop(&ctx);
}

void screen_write_menu(struct screen_write_ctx *ctx, struct menu *menu, int choice, int lines,
                       const struct grid_cell *menu_gc, const struct grid_cell *border_gc,
                       const struct grid_cell *choice_gc) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy, width = menu->width;

  screen_write_box(ctx, width + 4, menu->count + 2, lines, border_gc, menu->title);

  for (unsigned int i = 0; i < menu->count; i++) {
    const char *name = menu->items[i].name;
    if (name == nullptr) {
      screen_write_place_cursor(ctx, (int)cx, (int)(cy + 1 + i));
      // The line starts in the border column and spans the full box width, so that it meets the
      // border on both sides.
      screen_write_hline(ctx, width + 4, 1, 1, lines, border_gc);
      continue;
    }
    struct grid_cell gc;
    // A disabled item is not highlighted, even if it is the choice.
    if (choice >= 0 && i == (unsigned int)choice && *name != '-')
      memcpy(&gc, choice_gc, sizeof gc);
    else
      memcpy(&gc, menu_gc, sizeof gc);
    if (*name == '-') {
      name++;
      gc.attr |= GRID_ATTR_DIM;
    }
    screen_write_place_cursor(ctx, (int)(cx + 1), (int)(cy + 1 + i));
    // Blanks cover the label and one column of padding on either side, so the highlight reaches
    // from border to border; the label is then drawn over them.
    for (unsigned int j = 0; j < width + 2; j++)
      screen_write_putc(ctx, &gc, ' ');
    screen_write_place_cursor(ctx, (int)(cx + 2), (int)(cy + 1 + i));
    format_draw(ctx, &gc, width, name, nullptr, 0);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

static void menu_redraw(struct menu_data *md) {
  menu_update(md);
  status_services.redraw_menu(md->window);
}

// The callback is handed md->menu, so it has to run before anything is freed.
static void menu_free_data(struct menu_data *md) {
  if (md->cb != nullptr) {
    menu_choice_cb cb = md->cb;
    md->cb = nullptr;
    cb(md->menu, (unsigned int)-1, KEYC_NONE, md->data);
  }
  screen_free(&md->s);
  menu_free(md->menu);
  free(md->style);
  free(md->border_style);
  free(md->selected_style);
  free(md);
}

void menu_destroy(struct window *w) {
  struct menu_data *md = w->menu;
  if (md == nullptr)
    return;
  // Unhooked before the callback runs, so a callback that looks at the window finds no menu there
  // and cannot destroy this one a second time.
  w->menu = nullptr;
  menu_free_data(md);
}

// Adds the focus update and the redraw that menu_destroy leaves out. menu_display calls
// menu_destroy directly because it does both itself afterwards.
void menu_close(struct window *w) {
  if (w->menu == nullptr)
    return;
  menu_destroy(w);
  window_update_focus(w);
  status_services.redraw_window_whole(w);
}

// Takes any index, including the -1 that stands for no choice.
static int menu_selectable(struct menu *menu, int i) {
  if (i < 0 || (unsigned int)i >= menu->count)
    return 0;
  const char *name = menu->items[i].name;
  return name != nullptr && *name != '-';
}

static int menu_first(struct menu *menu) {
  for (unsigned int i = 0; i < menu->count; i++) {
    if (menu_selectable(menu, (int)i))
      return (int)i;
  }
  return -1;
}

static int menu_last(struct menu *menu) {
  // Counting from count down to 1 keeps the unsigned index from passing below zero; an empty menu
  // falls through to -1.
  for (unsigned int i = menu->count; i > 0; i--) {
    if (menu_selectable(menu, (int)i - 1))
      return (int)i - 1;
  }
  return -1;
}

// The next (dir 1) or previous (dir -1) selectable item, wrapping; from none the first or last.
static int menu_step(struct menu *menu, int choice, int dir) {
  // Without a selectable item the loop below would never end.
  if (menu_first(menu) == -1)
    return -1;
  if (choice == -1)
    return dir > 0 ? menu_first(menu) : menu_last(menu);
  int n = (int)menu->count;
  int i = choice;
  do {
    // Adding n keeps the sum from going negative: from 0 upwards in a menu of 4 it gives 3. If the
    // current item is the only selectable one, the loop comes round to it again.
    i = (i + dir + n) % n;
  } while (!menu_selectable(menu, i));
  return i;
}

// Opens on the window of fs, or else on the client's current one; with neither it frees the menu
// and returns -1. The style strings are copied, while data is only kept and handed to cb.
int menu_display(struct menu *menu, int flags, int starting_choice, struct cmdq_item *item,
                 unsigned int px, unsigned int py, struct client *c, int lines,
                 const char *style, const char *selected_style, const char *border_style,
                 struct cmd_find_state *fs, menu_choice_cb cb, void *data) {
  struct window *w;
  if (fs != nullptr && fs->w != nullptr)
    w = fs->w;
  else if (c != nullptr && c->session != nullptr && c->session->curw != nullptr)
    w = c->session->curw->window;
  else {
    menu_free(menu);
    return -1;
  }

  unsigned int width = menu->width + 4, height = menu->count + 2;
  menu_place(width, height, w->sx, w->sy, &px, &py);
  // Stored after the fitting, so this is where the menu really opens, not where it was asked for.
  w->menu_last_x = px;
  w->menu_last_y = py;
  if (lines == -1)
    lines = (int)options_get_number(w->options, "menu-border-lines");

  auto *md = static_cast<struct menu_data *>(xcalloc(1, sizeof(struct menu_data)));
  md->window = w;
  md->flags = flags;
  md->border_lines = lines;
  md->key = KEYC_NONE;
  // The key that opened the menu is kept so that menu_choose can pass it on to the chosen command.
  if (item != nullptr) {
    struct key_event *event = cmdq_get_event(item);
    if (event != nullptr && event->key != KEYC_NONE) {
      md->key = event->key;
      memcpy(&md->m, &event->m, sizeof md->m);
    }
  }
  if (style != nullptr)
    md->style = xstrdup(style);
  if (selected_style != nullptr)
    md->selected_style = xstrdup(selected_style);
  if (border_style != nullptr)
    md->border_style = xstrdup(border_style);
  // The chosen command later runs against this state: the caller's if still valid, else one made
  // from the window, else an empty one.
  if (fs != nullptr && cmd_find_valid_state(fs))
    cmd_find_copy_state(&md->fs, fs);
  else if (cmd_find_from_window(&md->fs, w, 0) != 0)
    cmd_find_clear_state(&md->fs, 0);
  screen_init(&md->s, width, height, 0);
  md->s.mode &= ~MODE_CURSOR;
  if (!(flags & MENU_NOMOUSE))
    md->s.mode |= MODE_MOUSE_ALL | MODE_MOUSE_BUTTON;
  md->px = px;
  md->py = py;
  md->menu = menu;
  md->choice = -1;
  // Only a menu without the mouse starts with an item chosen; otherwise the highlight waits for
  // the pointer or a key.
  if (flags & MENU_NOMOUSE) {
    if (starting_choice >= (int)menu->count) {
      md->choice = menu_last(menu);
    } else if (starting_choice >= 0) {
      // Searches onwards with wrapping: a start of 2 among 4 items tries 2, 3, 0, 1. An empty menu
      // never gets to the modulo.
      for (unsigned int n = 0; n < menu->count; n++) {
        int i = (int)((starting_choice + n) % menu->count);
        if (menu_selectable(menu, i)) {
          md->choice = i;
          break;
        }
      }
    }
  }
  md->cb = cb;
  md->data = data;

  // A menu already open on the window is torn down here, and its callback hears that nothing was
  // chosen.
  if (w->menu != nullptr)
    menu_destroy(w);
  w->menu = md;
  menu_update(md);
  window_update_focus(w);
  status_services.redraw_window_whole(w);
  return 0;
}

// Chooses an item: returns 1 when the menu is to close.
static int menu_choose(struct client *c, struct menu_data *md) {
  struct menu *menu = md->menu;
  // Also covers no choice at all: MENU_STAYOPEN keeps the menu open, otherwise it closes.
  if (!menu_selectable(menu, md->choice))
    return (md->flags & MENU_STAYOPEN) ? 0 : 1;
  struct menu_item *item = &menu->items[md->choice];
  // A callback takes precedence: the item's own command is not run when there is one. Clearing
  // md->cb keeps menu_free_data from reporting a dismissal after a real choice.
  if (md->cb != nullptr) {
    menu_choice_cb cb = md->cb;
    md->cb = nullptr;
    cb(menu, (unsigned int)md->choice, item->key, md->data);
    return 1;
  }
  if (item->command == nullptr)
    return 1;
  struct key_event event;
  memset(&event, 0, sizeof event);
  event.key = md->key;
  memcpy(&event.m, &md->m, sizeof event.m);
  struct cmdq_state *state =
      cmdq_new_state(&md->fs, md->key != KEYC_NONE ? &event : nullptr, 0);
  char *error = nullptr;
  if (cmd_parse_and_append(item->command, nullptr, c, state, &error) == CMD_PARSE_ERROR) {
    cmdq_append(c, cmdq_get_error(error));
    free(error);
  }
  cmdq_free_state(state);
  return 1;
}

static int menu_mouse(struct client *c, struct menu_data *md, struct key_event *event) {
  struct mouse_event *m = &event->m;
  unsigned long long type = (m->key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  unsigned int button = (unsigned int)((m->key >> 8) & 0xff);
  int release = type == 5, drag = type == 6, wheel = type == 8 || type == 9;
  // Without mouse support a drag or a type 4 event of button 1 is ignored, and any other mouse
  // event closes the menu.
  if (md->flags & MENU_NOMOUSE) {
    if ((type == 4 || drag) && button == 1)
      return 0;
    return 1;
  }
  unsigned int x = m->x + m->ox, y = m->y + m->oy;
  struct menu *menu = md->menu;
  int stay = (md->flags & MENU_STAYOPEN) != 0;
  // The side borders count as part of a row, the top and bottom borders do not. With py 5 and 3
  // items, rows 6 to 8 are items 0 to 2.
  if (x >= md->px && x < md->px + menu->width + 4 && y >= md->py + 1 &&
      y < md->py + 1 + menu->count) {
    int under = (int)(y - (md->py + 1));
    // An ordinary menu chooses on release, so an item can be reached with the button held down.
    // With MENU_STAYOPEN, events other than wheel and drag choose.
    if ((!stay && release) || (stay && !wheel && !drag)) {
      md->choice = under;
      return menu_choose(c, md);
    }
    int old = md->choice;
    md->choice = menu_selectable(menu, under) ? under : -1;
    if (md->choice != old)
      menu_redraw(md);
    return 0;
  }
  // Outside the items an ordinary menu closes on release. With MENU_STAYOPEN a release does not
  // close it, so letting go of a button elsewhere leaves it open.
  if ((!stay && release) || (stay && !release && !wheel && !drag))
    return 1;
  if (md->choice != -1) {
    md->choice = -1;
    menu_redraw(md);
  }
  return 0;
}

// Mouse events come first, then the items' own keys, then the built-in ones, so an item bound to
// "q" or "j" takes that key away from closing or moving.
int menu_key(struct client *c, struct menu_data *md, struct key_event *event) {
  struct menu *menu = md->menu;
  key_code key = event->key;
  unsigned long long type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  if ((key & KEYC_MASK_KEY) == KEYC_MOUSE ||
      (type >= KEYC_TYPE_MOUSE_FIRST && type <= 11 && (key & KEYC_MASK_KEY) != KEYC_NONE)) {
    if (event->m.valid)
      return menu_mouse(c, md, event);
    return 0;
  }

  for (unsigned int i = 0; i < menu->count; i++) {
    key_code item_key = menu->items[i].key;
    if (item_key == KEYC_NONE || item_key == KEYC_UNKNOWN)
      continue;
    if ((key & ~KEYC_MASK_FLAGS) == (item_key & ~KEYC_MASK_FLAGS)) {
      // The key of a disabled item is swallowed and does not fall through to its built-in meaning.
      if (!menu_selectable(menu, (int)i))
        return 0;
      md->choice = (int)i;
      return menu_choose(c, md);
    }
  }

  key &= ~KEYC_MASK_FLAGS;
  int old = md->choice, tab = (md->flags & MENU_TAB) != 0;
  if (key == '\033' || key == 'q' || key == ('c' | KEYC_CTRL) || key == ('g' | KEYC_CTRL) ||
      key == ('[' | KEYC_CTRL))
    return 1;
  if (key == '\r' || key == KEYC_KP_ENTER) {
    if (md->choice == -1)
      return 1;
    return menu_choose(c, md);
  }
  // Has to come before the stepping below, which would wrap to the first item instead of closing.
  if (key == '\t' && tab && md->choice != -1 && md->choice == menu_last(menu))
    return 1;
  if (key == '\t' && !tab)
    return 0;
  if (key == KEYC_BSPACE)
    return tab ? 1 : 0;
  if (key == KEYC_DOWN || key == 'j' || key == '\t')
    md->choice = menu_step(menu, md->choice, 1);
  else if (key == KEYC_UP || key == 'k' || key == KEYC_BTAB)
    md->choice = menu_step(menu, md->choice, -1);
  else if (key == KEYC_HOME || key == 'g')
    md->choice = menu_first(menu);
  else if (key == KEYC_END || key == 'G')
    md->choice = menu_last(menu);
  else if (key == KEYC_NPAGE) {
    int last = menu_last(menu);
    // Moves down by five selectable items. With 10 selectable items, 2 goes to 7, no choice goes
    // to 4, and 5 or later goes straight to 9.
    if (md->choice != -1 && md->choice >= (int)menu->count - 5) {
      md->choice = (int)menu->count - 1;
    } else {
      int moved = 0, i = md->choice;
      while (moved < 5 && i < (int)menu->count - 1) {
        i++;
        if (menu_selectable(menu, i))
          moved++;
      }
      md->choice = i;
    }
    // The move can end on a separator or a disabled item at the bottom, so it backs up to a
    // selectable one; if there is none above, the last selectable item is taken.
    while (md->choice > 0 && !menu_selectable(menu, md->choice))
      md->choice--;
    if (!menu_selectable(menu, md->choice))
      md->choice = last;
  } else if (key == KEYC_PPAGE || key == ('b' | KEYC_CTRL)) {
    // Moves up by five selectable items, so 8 goes to 3 when all are selectable. Below 6, or
    // without a choice, it goes to the first one.
    if (md->choice < 6) {
      md->choice = menu_first(menu);
    } else {
      int moved = 0, i = md->choice;
      while (moved < 5 && i > 0) {
        i--;
        if (menu_selectable(menu, i))
          moved++;
      }
      md->choice = menu_selectable(menu, i) ? i : menu_first(menu);
    }
  } else {
    return 0;
  }
  if (md->choice != old)
    menu_redraw(md);
  return 0;
}

// Only the position changes, never the size: a menu 20 wide at column 50 moves to 40 when the
// window shrinks to 60. The old position is not kept, so the menu does not move back when the
// window grows.
void menu_resize(struct menu_data *md, struct window *w) {
  if (md == nullptr)
    return;
  unsigned int width = menu_width(md), height = menu_height(md);
  if (w->sx < md->px + width)
    md->px = w->sx > width ? w->sx - width : 0;
  if (w->sy < md->py + height)
    md->py = w->sy > height ? w->sy - height : 0;
}
