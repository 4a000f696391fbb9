// Menus: a boxed list of items opened on a window (at most one per window) and drawn over it on
// every client that shows it; the keys and mouse of such a client go to the menu first.
#pragma once

#include "helper/cmd/cmd_find.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/vesk.h"

struct client;
struct cmdq_item;
struct screen_write_ctx;
struct window;

struct menu_item {
  const char *name;  // none for a separator; a leading "-" marks it disabled
  key_code key;
  const char *command;
};

struct menu {
  const char *title;
  struct menu_item *items;
  unsigned int count;
  unsigned int width;  // of the widest item
};

// Items past this many are not added: a menu taller than any terminal helps nobody.
#define MENU_MAX_ITEMS 1000

#define MENU_NOMOUSE 0x1
#define MENU_TAB 0x2
#define MENU_STAYOPEN 0x4

// Told once: the chosen index and its key, or -1 and KEYC_NONE when nothing was chosen.
typedef void (*menu_choice_cb)(struct menu *, unsigned int, key_code, void *);

struct menu_data {
  struct window *window;
  int flags;
  char *style;
  char *border_style;
  char *selected_style;
  struct grid_cell menu_gc;
  struct grid_cell border_gc;
  struct grid_cell selected_gc;
  int border_lines;
  struct cmd_find_state fs;
  key_code key;
  struct mouse_event m;
  struct screen s;
  unsigned int px;
  unsigned int py;
  struct menu *menu;
  int choice;
  menu_choice_cb cb;
  void *data;
};

struct menu *menu_create(const char *title);
void menu_add_items(struct menu *menu, const struct menu_item *items, struct cmdq_item *qitem,
                    struct client *c, struct cmd_find_state *fs);
void menu_add_item(struct menu *menu, const struct menu_item *item, struct cmdq_item *qitem,
                   struct client *c, struct cmd_find_state *fs);
void menu_free(struct menu *menu);
// Draws the menu in a box at the writer's cursor, the choice (when not negative) in choice_gc.
void screen_write_menu(struct screen_write_ctx *ctx, struct menu *menu, int choice, int lines,
                       const struct grid_cell *menu_gc, const struct grid_cell *border_gc,
                       const struct grid_cell *choice_gc);
int menu_display(struct menu *menu, int flags, int starting_choice, struct cmdq_item *item,
                 unsigned int px, unsigned int py, struct client *c, int lines,
                 const char *style, const char *selected_style, const char *border_style,
                 struct cmd_find_state *fs, menu_choice_cb cb, void *data);
int menu_key(struct client *c, struct menu_data *md, struct key_event *event);
void menu_close(struct window *w);
void menu_destroy(struct window *w);
void menu_update(struct menu_data *md);
void menu_resize(struct menu_data *md, struct window *w);
struct screen *menu_screen(struct menu_data *md);
unsigned int menu_width(struct menu_data *md);
unsigned int menu_height(struct menu_data *md);
unsigned int menu_x(struct menu_data *md);
unsigned int menu_y(struct menu_data *md);
void menu_get_cursor(struct menu_data *md, unsigned int *cx, unsigned int *cy);
// The room a client gives a label (its terminal width minus the border and padding).
unsigned int menu_room(struct client *c);
// Menu placement in a window of ww x wh: the given position, moved left or up to fit.
void menu_place(unsigned int w, unsigned int h, unsigned int ww, unsigned int wh,
                unsigned int *px, unsigned int *py);
