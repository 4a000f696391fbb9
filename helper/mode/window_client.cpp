// Client mode: the chooser of attached clients. One line per client in the chosen order, a
// preview of what each sees or an information view of its terminal, and the keys to detach or
// suspend clients.
#include "helper/mode/window_client.h"

#include <cstdint>
#include <cstdlib>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/format/format.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"

// Choosing an entry sends its key through window_client_menu to window_client_key, so the menu and
// the keyboard share one handler. A key listed here needs a case in that switch or has to be one
// the mode tree takes itself, as with t, T and q. '\024' is Ctrl-T, and the entry with the null
// name ends the table.
static const struct menu_item window_client_menu_items[] = {
    {"Detach", 'd', nullptr},
    {"Detach Tagged", 'D', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Tag", 't', nullptr},
    {"Tag All", '\024', nullptr},
    {"Tag None", 'T', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Cancel", 'q', nullptr},
    {nullptr, KEYC_NONE, nullptr},
};

// %1 stands for the word window_client_help hands back, so the line for D reads "Detach tagged
// clients". The null pointer ends the list.
static const char *window_client_help_lines[] = {
    MODE_TREE_HELP("          i", "Toggle info view"),
    MODE_TREE_HELP("      Enter", "Choose selected %1"),
    MODE_TREE_HELP("          d", "Detach selected %1"),
    MODE_TREE_HELP("          D", "Detach tagged %1s"),
    MODE_TREE_HELP("          x", "Detach selected %1"),
    MODE_TREE_HELP("          X", "Detach tagged %1s"),
    MODE_TREE_HELP("          z", "Suspend selected %1"),
    MODE_TREE_HELP("          Z", "Suspend tagged %1s"),
    MODE_TREE_HELP("          f", "Enter a filter"),
    nullptr,
};

// The O key steps through the fields in this order, and SORT_END marks the end. Starting from
// name, three presses give size, creation and then activity.
static const int window_client_orders[] = {SORT_NAME, SORT_SIZE, SORT_CREATION, SORT_ACTIVITY,
                                           SORT_END};

static struct screen *window_client_init(struct window_mode_entry *, struct cmdq_item *,
                                         struct cmd_find_state *, struct args *);
static void window_client_free(struct window_mode_entry *);
static void window_client_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_client_update(struct window_mode_entry *);
static void window_client_key(struct window_mode_entry *, struct client *, struct session *,
                              struct winlink *, key_code, struct mouse_event *);

// Every function in this file is static, so other code enters the mode through this table, or
// through the callbacks that window_client_init hands to the mode tree.
const struct window_mode window_client_mode = {
    .name = "client-mode",
    .default_format = WINDOW_CLIENT_DEFAULT_FORMAT,
    .flags = 0,
    .init = window_client_init,
    .free = window_client_free,
    .resize = window_client_resize,
    .update = window_client_update,
    .style_changed = nullptr,
    .key = window_client_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

// Drops each item's client reference before freeing the record that holds the pointer. The list is
// emptied as well, so the next build or the final free does not meet the same items again.
static void window_client_free_items(struct window_client_modedata *data) {
  for (auto *item : data->item_list) {
    server_client_unref(item->c);
    free(item->name);
    free(item);
  }
  data->item_list.clear();
}

static void window_client_sort(struct sort_state *sort_crit) {
  sort_crit->orders = window_client_orders;
  // SORT_END here means that no order has been chosen yet, and name is the default.
  if (sort_crit->order == SORT_END)
    sort_crit->order = SORT_NAME;
}

// Dead, suspended and exiting clients, and those without a session, are not listed.
static int window_client_listed(struct client *c) {
  return c->session != nullptr && !(c->flags & CLF_UNATTACHEDFLAGS);
}

// Rebuilds the list from the current clients. All items of the last build are freed first, so an
// item pointer must not be kept across a call to mode_tree_build.
static void window_client_build(void *modedata, struct sort_state *sort_crit, uint64_t *,
                                const char *filter) {
  auto *data = static_cast<struct window_client_modedata *>(modedata);
  window_client_free_items(data);

  unsigned int n = 0;
  struct client **l = sort_get_clients(&n, sort_crit);
  for (unsigned int i = 0; i < n; i++) {
    if (!window_client_listed(l[i]))
      continue;
    struct window_client_itemdata *item = (struct window_client_itemdata *)xcalloc(1, sizeof *item);
    item->c = l[i];
    // This reference is what keeps the client record valid while the item points at it;
    // window_client_free_items gives it back.
    item->c->references++;
    item->name = xstrdup(l[i]->name);
    data->item_list.push_back(item);
  }

  for (auto *item : data->item_list) {
    struct client *c = item->c;
    // A client the filter rejects gets no line in the tree, but its item stays in item_list with
    // its reference until the next build. A null filter keeps every listed client.
    if (filter != nullptr) {
      char *cp = format_single(nullptr, filter, c, nullptr, nullptr, nullptr);
      int keep = format_true(cp);
      free(cp);
      if (!keep)
        continue;
    }
    // Client names come from peers and are drawn as they are, never read as styles.
    struct format_tree *ft = format_create_defaults(nullptr, c, nullptr, nullptr, nullptr);
    char *text = format_expand_display(ft, data->format);
    format_free(ft);
    // The client's address is the line's identity. Items are allocated afresh on each build, so
    // their own addresses could not tell that a line is still the same client.
    mode_tree_add(data->data, nullptr, item, (uint64_t)(uintptr_t)c, item->name, text, -1);
    free(text);
  }
}

static key_code window_client_get_key(void *modedata, void *itemdata, unsigned int line) {
  auto *data = static_cast<struct window_client_modedata *>(modedata);
  auto *item = static_cast<struct window_client_itemdata *>(itemdata);
  struct format_tree *ft = format_create(item->c, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, item->c, nullptr, nullptr, nullptr);
  return mode_tree_line_key(ft, data->key_format, line);
}

static const char **window_client_help(unsigned int *width, const char **item) {
  *width = 0;
  *item = "client";
  return window_client_help_lines;
}

static void window_client_menu(void *modedata, struct client *c, key_code key) {
  auto *data = static_cast<struct window_client_modedata *>(modedata);
  struct window_pane *wp = data->wp;
  // The key is dropped unless client mode is the pane's front mode, since window_client_key would
  // otherwise read another mode's data as its own.
  if (wp->modes.empty() || wp->modes.front()->mode != &window_client_mode)
    return;
  window_client_key(wp->modes.front(), c, nullptr, nullptr, mode_tree_menu_key(key), nullptr);
}

static struct screen *window_client_init(struct window_mode_entry *wme, struct cmdq_item *,
                                         struct cmd_find_state *, struct args *args) {
  struct window_pane *wp = wme->wp;
  // The parentheses zero the plain fields, so the tree pointer is null until mode_tree_start
  // returns. The vector member needs new and delete, while the strings below come from xstrdup and
  // go back with free.
  auto *data = new window_client_modedata();
  wme->data = data;
  data->wp = wp;

  const char *format = args != nullptr ? args_get(args, 'F') : nullptr;
  data->format = xstrdup(format != nullptr ? format : WINDOW_CLIENT_DEFAULT_FORMAT);
  const char *key_format = args != nullptr ? args_get(args, 'K') : nullptr;
  data->key_format = xstrdup(key_format != nullptr ? key_format : WINDOW_CLIENT_DEFAULT_KEY_FORMAT);
  // The argument count decides, not the text: an empty template given on purpose is kept and makes
  // Enter run nothing, while a missing one falls back to the default command.
  const char *command = args != nullptr && args_count(args) != 0 ? args_string(args, 0) : nullptr;
  data->command = xstrdup(command != nullptr ? command : WINDOW_CLIENT_DEFAULT_COMMAND);
  data->hide_self = args != nullptr && args_has(args, 'h');
  data->info = args != nullptr && args_has(args, 'i');

  struct screen *s = nullptr;
  // Only registers the callbacks and makes the screen returned through s. window_client_build and
  // window_client_do_detach use data->data, so the explicit build has to come after this
  // assignment, and the draw after the build.
  data->data = mode_tree_start(wp, args, window_client_build, window_client_draw, nullptr,
                               window_client_menu, nullptr, window_client_get_key, nullptr,
                               window_client_sort, window_client_help, data,
                               window_client_menu_items, &s);
  if (args != nullptr)
    mode_tree_zoom(data->data, args);
  mode_tree_view_name(data->data, data->info ? "info" : "preview");
  mode_tree_build(data->data);
  mode_tree_draw(data->data);
  return s;
}

static void window_client_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_client_modedata *>(wme->data);
  if (data == nullptr)
    return;
  // The tree goes first because its lines point at the items freed next.
  mode_tree_free(data->data);
  window_client_free_items(data);
  free(data->format);
  free(data->key_format);
  free(data->command);
  delete data;
}

static void window_client_resize(struct window_mode_entry *wme, unsigned int sx,
                                 unsigned int sy) {
  auto *data = static_cast<struct window_client_modedata *>(wme->data);
  mode_tree_resize(data->data, sx, sy);
}

static void window_client_update(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_client_modedata *>(wme->data);
  // A client that was suspended or began to exit since the last build leaves the list here.
  mode_tree_build(data->data);
  mode_tree_draw(data->data);
  data->wp->flags |= PANE_REDRAW;
}

// d, x and z on one client (and D, X and Z on each tagged one): the selection first moves off a
// client that is about to leave the list.
static void window_client_do_detach(void *modedata, void *itemdata, struct client *,
                                    key_code key) {
  auto *data = static_cast<struct window_client_modedata *>(modedata);
  auto *item = static_cast<struct window_client_itemdata *>(itemdata);
  if (item == mode_tree_get_current(data->data))
    mode_tree_down(data->data, 0);
  // Neither call takes the line out of the list. They change the client's flags, and the caller's
  // next mode_tree_build then skips it through window_client_listed.
  if (key == 'd' || key == 'D')
    server_client_detach(item->c, MSG_DETACH);
  else if (key == 'x' || key == 'X')
    server_client_detach(item->c, MSG_DETACHKILL);
  else if (key == 'z' || key == 'Z')
    server_client_suspend(item->c);
}

static void window_client_key(struct window_mode_entry *wme, struct client *c, struct session *,
                              struct winlink *, key_code key, struct mouse_event *m) {
  struct window_pane *wp = wme->wp;
  auto *data = static_cast<struct window_client_modedata *>(wme->data);
  struct mode_tree *mtd = data->data;

  // The mode tree sees the key first and gets its address, so it may replace it; the switch below
  // works on what comes back. A non-zero result means the mode is to close.
  int finished = mode_tree_key(mtd, c, &key, m, nullptr, nullptr);
  // Fetched only now because the tree may just have moved the selection or rebuilt the items. It
  // is null when no line is selected.
  auto *item = static_cast<struct window_client_itemdata *>(mode_tree_get_current(mtd));
  switch (key) {
  case 'd':
  case 'x':
  case 'z':
    if (item != nullptr)
      window_client_do_detach(data, item, c, key);
    mode_tree_build(mtd);
    break;
  case 'D':
  case 'X':
  case 'Z':
    // The rebuild waits until the whole walk is over, since it frees the items being walked. With
    // nothing tagged, no client is touched.
    mode_tree_each_tagged(mtd, window_client_do_detach, c, key, 0);
    mode_tree_build(mtd);
    break;
  case '\r':
    // The client's name fills the %% of the template. The mode closes afterwards even if there was
    // no item to run it on.
    if (item != nullptr)
      mode_tree_run_command(c, nullptr, data->command, item->name);
    finished = 1;
    break;
  case 'i':
    data->info = !data->info;
    mode_tree_view_name(mtd, data->info ? "info" : "preview");
    mode_tree_build(mtd);
    break;
  default:
    break;
  }

  // Detaching the last client also ends the mode, as nothing would be left to choose or to show it
  // to.
  if (finished || server_client_how_many() == 0) {
    // Leaving the mode ends the tree with it, so return before the drawing below can use mtd.
    window_pane_reset_mode(wp);
    return;
  }
  mode_tree_draw(mtd);
  wp->flags |= PANE_REDRAW;
}
