// The mode tree's inline prompt (searches, filters, confirmations and commands typed on the row
// next to the status line) and its right-button menus. Prompts, menus and queued callbacks each
// hold a reference to the tree, so one that outlives the chooser finds it dead and does nothing.
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/mode_tree.h"
#include "helper/screen/input_keys.h"
#include "helper/cmd/cmd.h"
#include "helper/screen/screen.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"
#include "helper/status/prompt.h"
#include "helper/tty/tty_acs.h"

struct mode_tree_prompt_data {
  struct mode_tree *mtd;
  struct client *c;
  mode_tree_prompt_input_cb inputcb;
  mode_tree_prompt_free_cb freecb;
  void *data;
};

struct mode_tree_menu_data {
  struct mode_tree *mtd;
  struct client *c;
  unsigned int line;
};

static const struct menu_item mode_tree_menu_items[] = {
    {"Scroll Left", '<', nullptr},
    {"Scroll Right", '>', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Cancel", 'q', nullptr},
    {nullptr, KEYC_NONE, nullptr},
};

static int mode_tree_prompt_input(void *data, const char *text, int done) {
  auto *pd = static_cast<struct mode_tree_prompt_data *>(data);
  if (pd->inputcb == nullptr)
    return 1;
  return pd->inputcb(pd->c, pd->data, text, done);
}

static void mode_tree_prompt_free(void *data) {
  auto *pd = static_cast<struct mode_tree_prompt_data *>(data);
  struct mode_tree *mtd = pd->mtd;
  if (mtd->prompt_data == pd)
    mtd->prompt_data = nullptr;
  if (pd->freecb != nullptr)
    pd->freecb(pd->data);
  free(pd);
  mode_tree_release(mtd);
}

static enum cmd_retval mode_tree_prompt_accept(struct cmdq_item *item, void *data) {
  auto *mtd = static_cast<struct mode_tree *>(data);
  struct client *c = cmdq_get_client(item);
  if (!mtd->dead && mtd->prompt != nullptr && c != nullptr) {
    key_code key = 'y';
    mode_tree_key(mtd, c, &key, nullptr, nullptr, nullptr);
  }
  mode_tree_release(mtd);
  return CMD_RETURN_NORMAL;
}

void mode_tree_set_prompt(struct mode_tree *mtd, struct client *c, const char *msg,
                          const char *input, unsigned int type, int flags,
                          mode_tree_prompt_input_cb inputcb, mode_tree_prompt_free_cb freecb,
                          void *data) {
  struct session *s = c != nullptr ? c->session : nullptr;
  struct options *oo = s != nullptr ? s->options : global_s_options;
  mtd->prompt_top = options_get_number(oo, "status-position") == 0;

  mode_tree_clear_prompt(mtd);
  auto *pd = static_cast<struct mode_tree_prompt_data *>(xcalloc(1, sizeof(struct mode_tree_prompt_data)));
  pd->mtd = mtd;
  pd->c = c;
  pd->inputcb = inputcb;
  pd->freecb = freecb;
  pd->data = data;
  mtd->references++;

  struct prompt_options po = {};
  prompt_set_options(&po, s);
  po.message = msg;
  po.input = input;
  po.type = type;
  po.flags = flags | PROMPT_ISMODE;
  po.inputcb = mode_tree_prompt_input;
  po.freecb = mode_tree_prompt_free;
  po.data = pd;
  mtd->prompt_data = pd;
  mtd->prompt = prompt_create(&po);
  mtd->prompt_cx = 0;
  mode_tree_draw(mtd);
  mtd->wp->flags |= PANE_REDRAW;

  if ((flags & PROMPT_SINGLE) && (flags & PROMPT_ACCEPT) && c != nullptr) {
    mtd->references++;
    cmdq_append(c, cmdq_get_callback(mode_tree_prompt_accept, mtd));
  }
}

int mode_tree_has_prompt(struct mode_tree *mtd) { return mtd->prompt != nullptr; }

void mode_tree_clear_prompt(struct mode_tree *mtd) {
  struct prompt *p = mtd->prompt;
  if (p == nullptr)
    return;
  mtd->prompt = nullptr;
  if (mtd->screen != nullptr)
    mtd->screen->mode &= ~MODE_CURSOR;
  // The prompt service is still running this prompt's key; it is freed once that returns.
  if (p == mtd->prompt_busy) {
    mtd->prompt_orphaned = 1;
    return;
  }
  prompt_free(p);
}

// The row the prompt is drawn on.
static unsigned int mode_tree_prompt_row(struct mode_tree *mtd) {
  unsigned int sy = screen_size_y(mtd->screen);
  if (mtd->prompt_top || sy == 0)
    return 0;
  return sy - 1;
}

// Gives a key to the open prompt: 0 when the prompt did not use it. The caller holds a reference
// to the tree, which the prompt's callbacks may end.
int mode_tree_prompt_key(struct mode_tree *mtd, struct client *c, key_code key,
                         struct mouse_event *m) {
  struct prompt *p = mtd->prompt;
  struct mode_tree_prompt_data *pd = mtd->prompt_data;
  if (pd != nullptr)
    pd->c = c;

  int redraw = 0, rv = PROMPT_KEY_UNUSED;
  key_code bare = key & KEYC_MASK_KEY;
  unsigned long long type = (bare & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  mtd->prompt_busy = p;
  mtd->prompt_orphaned = 0;
  if (bare == KEYC_MOUSE || (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST)) {
    unsigned int x, y;
    if (m != nullptr && type == KEYC_TYPE_MOUSE_FIRST + 1 && ((bare >> 8) & 0xff) == 1 &&
        cmd_mouse_at(mtd->wp, m, &x, &y, 0) == 0 && y == mode_tree_prompt_row(mtd))
      rv = prompt_mouse(p, x, 0, screen_size_x(mtd->screen), &redraw);
  } else {
    rv = prompt_key(p, key, &redraw);
  }
  mtd->prompt_busy = nullptr;

  int gone = mtd->prompt != p;
  if (mtd->prompt_orphaned) {
    mtd->prompt_orphaned = 0;
    prompt_free(p);
  } else if (!gone && (rv == PROMPT_KEY_FINISHED || prompt_closed(p))) {
    mode_tree_clear_prompt(mtd);
    gone = 1;
  }
  if (mtd->prompt_data != nullptr)
    mtd->prompt_data->c = nullptr;
  if (!mtd->dead && (redraw || gone)) {
    mode_tree_draw(mtd);
    mtd->wp->flags |= PANE_REDRAW;
  }
  return rv != PROMPT_KEY_UNUSED;
}

static void mode_tree_menu_callback(struct menu *, unsigned int, key_code key, void *data) {
  auto *md = static_cast<struct mode_tree_menu_data *>(data);
  struct mode_tree *mtd = md->mtd;
  if (key != KEYC_NONE && !mtd->dead && md->line < mtd->line_list.size()) {
    mtd->current = md->line;
    if (mtd->menucb != nullptr)
      mtd->menucb(mtd->modedata, md->c, key);
  }
  if (md->c != nullptr)
    server_client_unref(md->c);
  free(md);
  mode_tree_release(mtd);
}

// The item menu on a line, or outside the list the scroll menu, under the pointer.
void mode_tree_display_menu(struct mode_tree *mtd, struct client *c, unsigned int x,
                            unsigned int y, int outside) {
  unsigned int line = mtd->offset + y;
  if (line > mtd->line_list.size() - 1)
    line = mtd->current;

  struct menu *menu;
  const struct menu_item *items;
  if (outside) {
    menu = menu_create("");
    items = mode_tree_menu_items;
  } else {
    // The name is the object's own text: a "#" in it must not start a style.
    std::string name;
    for (const char *n = mtd->line_list[line].item->name; *n != '\0'; n++)
      name += *n == '#' ? "##" : std::string(1, *n);
    char *title;
    xasprintf(&title, "#[align=centre]%s", name.c_str());
    menu = menu_create(title);
    free(title);
    items = mtd->menu;
  }
  if (items != nullptr)
    menu_add_items(menu, items, nullptr, c, nullptr);

  auto *md = static_cast<struct mode_tree_menu_data *>(xcalloc(1, sizeof(struct mode_tree_menu_data)));
  md->mtd = mtd;
  md->c = c;
  md->line = line;
  mtd->references++;
  if (c != nullptr)
    c->references++;

  unsigned int half = (menu->width + 4) / 2;
  unsigned int mx = x >= half ? x - half : 0;
  struct window_pane *wp = mtd->wp;
  struct cmd_find_state fs;
  struct cmd_find_state *fsp = nullptr;
  if (cmd_find_from_pane(&fs, wp, 0) == 0)
    fsp = &fs;
  if (menu_display(menu, 0, 0, nullptr, mx + wp->xoff, y + wp->yoff, c, BOX_LINES_DEFAULT,
                   nullptr, nullptr, nullptr, fsp, mode_tree_menu_callback, md) != 0) {
    // The menu service has freed the menu; nothing was shown, so nothing will answer.
    if (c != nullptr)
      server_client_unref(c);
    free(md);
    mode_tree_release(mtd);
  }
}
