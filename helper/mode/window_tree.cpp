// Tree mode: the chooser of sessions, their windows and the windows' panes opened by choose-tree
// and find-window. Items name their objects by id, so an item whose object has gone resolves to
// nothing and every action on it is skipped. Kills and commands over tagged items go through the
// inline prompt; the mode data outlives the mode while a prompt or queued callback holds it.
#include "helper/mode/window_tree.h"

#include <cstdlib>
#include <cstring>

#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/status/menu.h"
#include "helper/status/prompt.h"

#define WINDOW_TREE_DEFAULT_COMMAND "switch-client -Zt '%%'"

#define WINDOW_TREE_DEFAULT_FORMAT                                                             \
  "#{?pane_format,"                                                                            \
  "#{?pane_marked,#[fg=thememagenta],}#{?pane_floating_flag,#[underscore],}"                   \
  "#{pane_current_command}#[fg=themelightgrey]#{pane_flags}"                                   \
  "#{?#{&&:#{pane_title},#{!=:#{pane_title},#{host_short}}},: \"#{pane_title}\",},"           \
  "window_format,"                                                                             \
  "#{?window_marked_flag,#[fg=thememagenta],}#{window_name}#[fg=themelightgrey]"               \
  "#{window_flags}"                                                                            \
  "#{?#{&&:#{==:#{window_panes},1},#{&&:#{pane_title},#{!=:#{pane_title},#{host_short}}}},"   \
  ": \"#{pane_title}\",},"                                                                     \
  "#[fg=themelightgrey]#{session_windows} windows"                                             \
  "#{?session_grouped, (group #{session_group}: #{session_group_list}),}"                      \
  "#{?session_attached, (attached),}}"

#define WINDOW_TREE_DEFAULT_KEY_FORMAT                                                         \
  "#{?#{e|<:#{line},10},#{line},#{e|<:#{line},36},M-#{a:#{e|+:97,#{e|-:#{line},10}}}}"

static struct screen *window_tree_init(struct window_mode_entry *, struct cmdq_item *,
                                       struct cmd_find_state *, struct args *);
static void window_tree_free(struct window_mode_entry *);
static void window_tree_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_tree_update(struct window_mode_entry *);
static void window_tree_key(struct window_mode_entry *, struct client *, struct session *,
                            struct winlink *, key_code, struct mouse_event *);

const struct window_mode window_tree_mode = {
    .name = "tree-mode",
    .default_format = WINDOW_TREE_DEFAULT_FORMAT,
    .flags = 0,
    .init = window_tree_init,
    .free = window_tree_free,
    .resize = window_tree_resize,
    .update = window_tree_update,
    .style_changed = nullptr,
    .key = window_tree_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

static const struct menu_item window_tree_menu_items[] = {
    {"Select", '\r', nullptr},     {"Expand", KEYC_RIGHT, nullptr},
    {"Mark", 'm', nullptr},        {"", KEYC_NONE, nullptr},
    {"Tag", 't', nullptr},         {"Tag All", 't' | KEYC_CTRL, nullptr},
    {"Tag None", 'T', nullptr},    {"", KEYC_NONE, nullptr},
    {"Kill", 'x', nullptr},        {"Kill Tagged", 'X', nullptr},
    {"", KEYC_NONE, nullptr},      {"Cancel", 'q', nullptr},
    {nullptr, KEYC_NONE, nullptr},
};

static const int window_tree_orders[] = {SORT_INDEX, SORT_NAME, SORT_ACTIVITY, SORT_Z, SORT_END};

static const char *window_tree_help_lines[] = {
    MODE_TREE_HELP("      Enter", "Choose selected item"),
    MODE_TREE_HELP("       S-Up", "Swap current and previous window"),
    MODE_TREE_HELP("     S-Down", "Swap current and next window"),
    MODE_TREE_HELP("          x", "Kill selected item"),
    MODE_TREE_HELP("          X", "Kill tagged items"),
    MODE_TREE_HELP("          <", "Scroll previews left"),
    MODE_TREE_HELP("          >", "Scroll previews right"),
    MODE_TREE_HELP("          m", "Set the marked pane"),
    MODE_TREE_HELP("          M", "Clear the marked pane"),
    MODE_TREE_HELP("          i", "Toggle session, window and pane information"),
    MODE_TREE_HELP("          :", "Run a command for each tagged item"),
    MODE_TREE_HELP("          f", "Enter a format"),
    MODE_TREE_HELP("          H", "Jump to the starting pane"),
    nullptr,
};

static void window_tree_free_items(struct window_tree_modedata *data) {
  for (auto *item : data->item_list)
    free(item);
  data->item_list.clear();
}

static void window_tree_release(struct window_tree_modedata *data) {
  if (--data->references != 0)
    return;
  window_tree_free_items(data);
  free(data->format);
  free(data->key_format);
  free(data->command);
  delete data;
}

static struct window_tree_itemdata *window_tree_add_item(struct window_tree_modedata *data) {
  auto *item = static_cast<struct window_tree_itemdata *>(
      xcalloc(1, sizeof(struct window_tree_itemdata)));
  data->item_list.push_back(item);
  return item;
}

void window_tree_pull_item(struct window_tree_itemdata *item, struct session **sp,
                           struct winlink **wlp, struct window_pane **wp) {
  *sp = nullptr;
  *wlp = nullptr;
  *wp = nullptr;
  struct session *s = session_find_by_id((unsigned int)item->session);
  if (s == nullptr)
    return;
  struct winlink *wl;
  struct window_pane *pane;
  if (item->type == WINDOW_TREE_SESSION) {
    wl = s->curw;
    if (wl == nullptr)
      return;
    pane = wl->window->active;
  } else {
    wl = winlink_find_by_index(s, item->winlink);
    if (wl == nullptr)
      return;
    if (item->type == WINDOW_TREE_WINDOW) {
      pane = wl->window->active;
    } else {
      pane = window_pane_find_by_id((unsigned int)item->pane);
      if (pane == nullptr || !window_has_pane(wl->window, pane))
        return;
    }
  }
  *sp = s;
  *wlp = wl;
  *wp = pane;
}

// The target naming an item ("=%s:", "=%s:%u." or "=%s:%u.%%%u"), and a state for it.
static char *window_tree_get_target(struct window_tree_itemdata *item,
                                    struct cmd_find_state *fs) {
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  window_tree_pull_item(item, &s, &wl, &wp);
  char *name = nullptr;
  if (s != nullptr) {
    if (item->type == WINDOW_TREE_SESSION)
      xasprintf(&name, "=%s:", s->name);
    else if (item->type == WINDOW_TREE_WINDOW)
      xasprintf(&name, "=%s:%u.", s->name, (unsigned int)wl->idx);
    else
      xasprintf(&name, "=%s:%u.%%%u", s->name, (unsigned int)wl->idx, wp->id);
  }
  if (name == nullptr || cmd_find_from_winlink_pane(fs, wl, wp, 0) != 0)
    cmd_find_clear_state(fs, 0);
  return name;
}

static void window_tree_sort(struct sort_state *sc) {
  sc->orders = window_tree_orders;
  if (sc->order == SORT_END)
    sc->order = SORT_INDEX;
}

static int window_tree_build_pane(struct window_tree_modedata *data, struct session *s,
                                  struct winlink *wl, struct window_pane *wp,
                                  struct mode_tree_item *parent, const char *filter) {
  if (filter != nullptr) {
    char *cp = format_single(nullptr, filter, nullptr, s, wl, wp);
    int match = format_true(cp);
    free(cp);
    if (!match)
      return 0;
  }
  if (data->hide_self && wp == data->wp)
    return 1;

  struct window_tree_itemdata *item = window_tree_add_item(data);
  item->type = WINDOW_TREE_PANE;
  item->session = (int)s->id;
  item->winlink = wl->idx;
  item->pane = (int)wp->id;

  char name[16];
  unsigned int idx = 0;
  window_pane_index(wp, &idx);
  snprintf(name, sizeof name, "%u", idx);
  struct mode_tree_item *mti =
      mode_tree_add(data->mtd, parent, item, (uint64_t)(uintptr_t)wp, name, nullptr, -1);
  mode_tree_align(mti, 1);
  return 1;
}

static int window_tree_build_window(struct window_tree_modedata *data, struct session *s,
                                    struct winlink *wl, struct sort_state *sc,
                                    struct mode_tree_item *parent, const char *filter) {
  struct window_tree_itemdata *item = window_tree_add_item(data);
  item->type = WINDOW_TREE_WINDOW;
  item->session = (int)s->id;
  item->winlink = wl->idx;
  item->pane = -1;

  char name[16];
  snprintf(name, sizeof name, "%u", (unsigned int)wl->idx);
  int expanded = data->type == WINDOW_TREE_PANE || data->type == 0;
  struct mode_tree_item *mti =
      mode_tree_add(data->mtd, parent, item, (uint64_t)(uintptr_t)wl, name, nullptr, expanded);
  mode_tree_align(mti, 1);

  unsigned int n;
  struct window_pane **l = sort_get_panes_window(wl->window, &n, sc);
  std::vector<struct window_pane *> panes(l, l + n);
  int matched = 0;
  for (struct window_pane *wp : panes)
    matched += window_tree_build_pane(data, s, wl, wp, mti, filter);
  if (matched == 0) {
    mode_tree_remove(data->mtd, mti);
    return 0;
  }
  return 1;
}

static void window_tree_build_session(struct window_tree_modedata *data, struct session *s,
                                      struct sort_state *sc, const char *filter) {
  struct window_tree_itemdata *item = window_tree_add_item(data);
  item->type = WINDOW_TREE_SESSION;
  item->session = (int)s->id;
  item->winlink = -1;
  item->pane = -1;

  int expanded = data->type != WINDOW_TREE_SESSION;
  struct mode_tree_item *mti =
      mode_tree_add(data->mtd, nullptr, item, (uint64_t)(uintptr_t)s, s->name, nullptr, expanded);

  unsigned int n;
  struct winlink **l = sort_get_winlinks_session(s, &n, sc);
  std::vector<struct winlink *> winlinks(l, l + n);
  int kept = 0;
  for (struct winlink *wl : winlinks)
    kept += window_tree_build_window(data, s, wl, sc, mti, filter);
  if (kept == 0)
    mode_tree_remove(data->mtd, mti);
}

// A format tree with the defaults of an item's session, and of its winlink and pane as far as
// the item reaches.
static struct format_tree *window_tree_item_format(struct window_tree_itemdata *item,
                                                   struct session *s, struct winlink *wl,
                                                   struct window_pane *wp) {
  if (item->type == WINDOW_TREE_SESSION)
    return format_create_defaults(nullptr, nullptr, s, nullptr, nullptr);
  if (item->type == WINDOW_TREE_WINDOW)
    return format_create_defaults(nullptr, nullptr, s, wl, nullptr);
  return format_create_defaults(nullptr, nullptr, s, wl, wp);
}

// An item's line text: the format for its session, winlink and pane. Made when the line is
// drawn, so hundreds of sessions cost only the lines on screen.
static char *window_tree_item_text(void *modedata, void *itemdata) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  auto *item = static_cast<struct window_tree_itemdata *>(itemdata);
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  window_tree_pull_item(item, &s, &wl, &wp);
  if (s == nullptr)
    return xstrdup("");
  struct format_tree *ft = window_tree_item_format(item, s, wl, wp);
  // Names and titles are drawn as they are, never read as styles.
  char *text = format_expand_display(ft, data->format);
  format_free(ft);
  return text;
}

static void window_tree_build(void *modedata, struct sort_state *sc, uint64_t *tag,
                              const char *filter) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  window_tree_free_items(data);

  struct session_group *sg = nullptr;
  if (data->squash_groups && data->fs.s != nullptr)
    sg = session_group_contains(data->fs.s);

  unsigned int n;
  struct session **l = sort_get_sessions(&n, sc);
  std::vector<struct session *> list(l, l + n);
  for (struct session *s : list) {
    if (data->squash_groups) {
      struct session_group *group = session_group_contains(s);
      if (group != nullptr) {
        if (group == sg && s != data->fs.s)
          continue;
        if (group != sg && !group->sessions.empty() && s != group->sessions.front())
          continue;
      }
    }
    window_tree_build_session(data, s, sc, filter);
  }

  switch (data->type) {
  case WINDOW_TREE_SESSION:
    *tag = (uint64_t)(uintptr_t)data->fs.s;
    break;
  case WINDOW_TREE_WINDOW:
    *tag = (uint64_t)(uintptr_t)data->fs.wl;
    break;
  case WINDOW_TREE_PANE:
    if (data->fs.wl != nullptr && window_count_panes(data->fs.wl->window, 1) == 1)
      *tag = (uint64_t)(uintptr_t)data->fs.wl;
    else
      *tag = (uint64_t)(uintptr_t)data->fs.wp;
    break;
  default:
    break;
  }
}

static int window_tree_search(void *, void *itemdata, const char *ss, int icase) {
  auto *item = static_cast<struct window_tree_itemdata *>(itemdata);
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  window_tree_pull_item(item, &s, &wl, &wp);
  const char *haystack = nullptr;
  char *name = nullptr;
  if (s == nullptr)
    return 0;
  if (item->type == WINDOW_TREE_SESSION) {
    haystack = s->name;
  } else if (item->type == WINDOW_TREE_WINDOW) {
    haystack = wl->window->name;
  } else {
    name = osdep_get_name(wp->fd, wp->tty);
    if (name == nullptr || *name == '\0') {
      free(name);
      return 0;
    }
    haystack = name;
  }
  int match = icase ? strcasestr(haystack, ss) != nullptr : strstr(haystack, ss) != nullptr;
  free(name);
  return match;
}

static key_code window_tree_get_key(void *modedata, void *itemdata, unsigned int line) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  auto *item = static_cast<struct window_tree_itemdata *>(itemdata);
  // The default key format gives 0-9 then M-a to M-z whatever the item: no need to expand it.
  if (data->default_keys) {
    if (line < 10)
      return '0' + line;
    if (line < 36)
      return KEYC_META | ('a' + line - 10);
    return KEYC_NONE;
  }
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  window_tree_pull_item(item, &s, &wl, &wp);
  struct format_tree *ft = window_tree_item_format(item, s, wl, wp);
  return mode_tree_line_key(ft, data->key_format, line);
}

static int window_tree_swap(void *cur_itemdata, void *other_itemdata, struct sort_state *sc) {
  auto *cur = static_cast<struct window_tree_itemdata *>(cur_itemdata);
  auto *other = static_cast<struct window_tree_itemdata *>(other_itemdata);
  if (cur->type != WINDOW_TREE_WINDOW || other->type != WINDOW_TREE_WINDOW)
    return 0;
  if (cur->session != other->session)
    return 0;
  struct session *s = session_find_by_id((unsigned int)cur->session);
  if (s == nullptr)
    return 0;
  struct winlink *cur_wl = winlink_find_by_index(s, cur->winlink);
  struct winlink *other_wl = winlink_find_by_index(s, other->winlink);
  if (cur_wl == nullptr || other_wl == nullptr || cur_wl == other_wl)
    return 0;
  if (sort_would_window_tree_swap(sc, cur_wl, other_wl))
    return 0;

  struct window *cur_w = cur_wl->window, *other_w = other_wl->window;
  for (auto &wl : cur_w->winlinks) {
    if (wl == cur_wl)
      wl = other_wl;
  }
  for (auto &wl : other_w->winlinks) {
    if (wl == other_wl)
      wl = cur_wl;
  }
  cur_wl->window = other_w;
  other_wl->window = cur_w;
  if (s->curw == cur_wl)
    session_set_current(s, other_wl);
  else if (s->curw == other_wl)
    session_set_current(s, cur_wl);
  session_group_synchronize_from(s);
  server_redraw_session_group(s);
  recalculate_sizes();
  return 1;
}

static const char **window_tree_help(unsigned int *width, const char **item) {
  *width = 51;
  *item = "item";
  return window_tree_help_lines;
}

static void window_tree_key(struct window_mode_entry *wme, struct client *c, struct session *,
                            struct winlink *, key_code key, struct mouse_event *m);

static void window_tree_menu(void *modedata, struct client *c, key_code key) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  struct window_pane *wp = data->wp;
  if (data->dead || wp->modes.empty())
    return;
  struct window_mode_entry *wme = wp->modes.front();
  if (wme == nullptr || wme->data != modedata)
    return;
  window_tree_key(wme, c, nullptr, nullptr, key, nullptr);
}

static struct screen *window_tree_init(struct window_mode_entry *wme, struct cmdq_item *,
                                       struct cmd_find_state *fs, struct args *args) {
  struct window_pane *wp = wme->wp;
  auto *data = new window_tree_modedata();
  wme->data = data;
  data->wp = wp;
  data->references = 1;
  if (fs != nullptr && cmd_find_valid_state(fs))
    cmd_find_copy_state(&data->fs, fs);
  else
    cmd_find_clear_state(&data->fs, 0);

  if (args != nullptr && args_has(args, 's'))
    data->type = WINDOW_TREE_SESSION;
  else if (args != nullptr && args_has(args, 'w'))
    data->type = WINDOW_TREE_WINDOW;
  else
    data->type = WINDOW_TREE_PANE;

  const char *format = args != nullptr ? args_get(args, 'F') : nullptr;
  data->format = xstrdup(format != nullptr ? format : WINDOW_TREE_DEFAULT_FORMAT);
  const char *key_format = args != nullptr ? args_get(args, 'K') : nullptr;
  data->key_format =
      xstrdup(key_format != nullptr ? key_format : WINDOW_TREE_DEFAULT_KEY_FORMAT);
  data->default_keys = strcmp(data->key_format, WINDOW_TREE_DEFAULT_KEY_FORMAT) == 0;
  const char *command =
      args != nullptr && args_count(args) != 0 ? args_string(args, 0) : nullptr;
  data->command = xstrdup(command != nullptr ? command : WINDOW_TREE_DEFAULT_COMMAND);
  data->squash_groups = args == nullptr || !args_has(args, 'G');
  data->hide_self = args != nullptr && args_has(args, 'h');
  data->prompt_flags = args != nullptr && args_has(args, 'y') ? PROMPT_ACCEPT : 0;
  data->left = data->right = -1;

  struct screen *s;
  data->mtd = mode_tree_start(wp, args, window_tree_build, window_tree_draw, window_tree_search,
                              window_tree_menu, nullptr, window_tree_get_key, window_tree_swap,
                              window_tree_sort, window_tree_help, data, window_tree_menu_items,
                              &s);
  mode_tree_text_callback(data->mtd, window_tree_item_text);
  if (args != nullptr)
    mode_tree_zoom(data->mtd, args);
  mode_tree_view_name(data->mtd, "preview");
  mode_tree_build(data->mtd);
  mode_tree_draw(data->mtd);
  data->type = 0;
  return s;
}

static void window_tree_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_tree_modedata *>(wme->data);
  if (data == nullptr)
    return;
  data->dead = 1;
  mode_tree_free(data->mtd);
  window_tree_release(data);
}

static void window_tree_resize(struct window_mode_entry *wme, unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_tree_modedata *>(wme->data);
  mode_tree_resize(data->mtd, sx, sy);
}

static void window_tree_update(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_tree_modedata *>(wme->data);
  mode_tree_build(data->mtd);
  mode_tree_draw(data->mtd);
  data->wp->flags |= PANE_REDRAW;
}

static enum cmd_retval window_tree_command_done(struct cmdq_item *, void *modedata) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  if (!data->dead) {
    mode_tree_build(data->mtd);
    mode_tree_draw(data->mtd);
    data->wp->flags |= PANE_REDRAW;
  }
  window_tree_release(data);
  return CMD_RETURN_NORMAL;
}

static void window_tree_queue_done(struct window_tree_modedata *data, struct client *c) {
  data->references++;
  cmdq_append(c, cmdq_get_callback(window_tree_command_done, data));
}

static void window_tree_command_each(void *modedata, void *itemdata, struct client *c,
                                     key_code) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  struct cmd_find_state fs;
  char *name = window_tree_get_target(static_cast<struct window_tree_itemdata *>(itemdata), &fs);
  if (name != nullptr)
    mode_tree_run_command(c, &fs, data->entered, name);
  free(name);
}

static int window_tree_command_callback(struct client *c, void *modedata, const char *s, int) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  if (s == nullptr || *s == '\0' || data->dead)
    return 1;
  data->entered = s;
  mode_tree_each_tagged(data->mtd, window_tree_command_each, c, KEYC_NONE, 1);
  data->entered = nullptr;
  window_tree_queue_done(data, c);
  return 1;
}

static void window_tree_prompt_free(void *modedata) {
  window_tree_release(static_cast<struct window_tree_modedata *>(modedata));
}

static void window_tree_kill_each(void *, void *itemdata, struct client *, key_code) {
  auto *item = static_cast<struct window_tree_itemdata *>(itemdata);
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  window_tree_pull_item(item, &s, &wl, &wp);
  if (s == nullptr)
    return;
  switch (item->type) {
  case WINDOW_TREE_SESSION:
    server_destroy_session(s);
    session_destroy(s, 1, "window_tree_kill_each");
    break;
  case WINDOW_TREE_WINDOW:
    server_kill_window(wl->window, 0);
    break;
  case WINDOW_TREE_PANE:
    server_kill_pane(wp);
    break;
  }
}

// Only a single "y" or "Y" confirms a kill.
static int window_tree_confirmed(const char *s) {
  return s != nullptr && (s[0] == 'y' || s[0] == 'Y') && s[1] == '\0';
}

static int window_tree_kill_current_callback(struct client *c, void *modedata, const char *s,
                                             int) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  if (s == nullptr || *s == '\0' || data->dead || !window_tree_confirmed(s))
    return 1;
  void *item = mode_tree_get_current(data->mtd);
  if (item != nullptr)
    window_tree_kill_each(data, item, c, KEYC_NONE);
  server_renumber_all();
  window_tree_queue_done(data, c);
  return 1;
}

static int window_tree_kill_tagged_callback(struct client *c, void *modedata, const char *s,
                                            int) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  if (s == nullptr || *s == '\0' || data->dead || !window_tree_confirmed(s))
    return 1;
  mode_tree_each_tagged(data->mtd, window_tree_kill_each, c, KEYC_NONE, 1);
  server_renumber_all();
  window_tree_queue_done(data, c);
  return 1;
}

static void window_tree_open_prompt(struct window_tree_modedata *data, struct client *c,
                                    const char *prompt, int flags,
                                    mode_tree_prompt_input_cb cb) {
  data->references++;
  mode_tree_set_prompt(data->mtd, c, prompt, "", PROMPT_TYPE_COMMAND, flags, cb,
                       window_tree_prompt_free, data);
}

// A click in the preview: the arrows scroll, a box chooses its window or pane.
static key_code window_tree_mouse(struct window_tree_modedata *data, key_code key,
                                  unsigned int x, struct window_tree_itemdata *item) {
  if (strcmp(key_string_lookup_key(key & (KEYC_MASK_KEY | KEYC_MASK_MODIFIERS), 0),
             "MouseDown1Pane") != 0)
    return KEYC_NONE;
  if (item->type == WINDOW_TREE_PANE)
    return KEYC_NONE;
  if (data->left != -1 && x <= (unsigned int)data->left)
    return '<';
  if (data->right != -1 && x >= (unsigned int)data->right)
    return '>';

  if (data->left != -1)
    x -= (unsigned int)data->left;
  else if (x != 0)
    x--;
  unsigned int visible = data->end - data->start, box = 0;
  if (x != 0 && visible != 0 && data->each != 0)
    box = x / data->each;
  if (visible != 0 && box >= visible)
    box = visible - 1;
  unsigned int at = data->start + box;

  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  window_tree_pull_item(item, &s, &wl, &wp);
  if (s == nullptr)
    return KEYC_NONE;
  struct mode_tree *mtd = data->mtd;
  uint64_t child = 0;
  if (item->type == WINDOW_TREE_SESSION) {
    mode_tree_expand(mtd, (uint64_t)(uintptr_t)s);
    unsigned int i = 0;
    for (auto &entry : s->windows) {
      if (i++ == at) {
        child = (uint64_t)(uintptr_t)entry.second;
        break;
      }
    }
  } else {
    mode_tree_expand(mtd, (uint64_t)(uintptr_t)wl);
    if (at < wl->window->panes.size())
      child = (uint64_t)(uintptr_t)wl->window->panes[at];
  }
  if (child != 0)
    mode_tree_set_current(mtd, child);
  return '\r';
}

static uint64_t window_tree_current_tag(struct mode_tree *mtd) {
  if (mtd->line_list.empty() || mtd->current >= mtd->line_list.size())
    return 0;
  return mtd->line_list[mtd->current].item->tag;
}

static void window_tree_key(struct window_mode_entry *wme, struct client *c, struct session *,
                            struct winlink *, key_code key, struct mouse_event *m) {
  auto *data = static_cast<struct window_tree_modedata *>(wme->data);
  struct window_pane *wp = wme->wp;
  struct mode_tree *mtd = data->mtd;
  data->references++;

  // Item records are remade by every build, so the current item is compared by its tag.
  uint64_t old_tag = window_tree_current_tag(mtd);
  unsigned int x = 0, y = 0;
  int finished = mode_tree_key(mtd, c, &key, m, &x, &y);
  if (data->dead) {
    window_tree_release(data);
    return;
  }
  auto *item = static_cast<struct window_tree_itemdata *>(mode_tree_get_current(mtd));
  if (window_tree_current_tag(mtd) != old_tag)
    data->offset = 0;
  if (item != nullptr && key != KEYC_NONE) {
    key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
    if ((type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST) ||
        (key & KEYC_MASK_KEY) == KEYC_MOUSE) {
      key = window_tree_mouse(data, key, x, item);
      item = static_cast<struct window_tree_itemdata *>(mode_tree_get_current(mtd));
    }
  }

  struct session *s;
  struct winlink *wl;
  struct window_pane *pane;
  char prompt[64];
  if (item != nullptr && !finished) {
    switch (key) {
    case '<':
      data->offset--;
      break;
    case '>':
      data->offset++;
      break;
    case 'H':
      mode_tree_expand(mtd, (uint64_t)(uintptr_t)data->fs.s);
      mode_tree_expand(mtd, (uint64_t)(uintptr_t)data->fs.wl);
      if (!mode_tree_set_current(mtd, (uint64_t)(uintptr_t)wp))
        mode_tree_set_current(mtd, (uint64_t)(uintptr_t)data->fs.wl);
      break;
    case 'm':
      window_tree_pull_item(item, &s, &wl, &pane);
      server_set_marked(s, wl, pane);
      mode_tree_build(mtd);
      break;
    case 'M':
      server_clear_marked();
      mode_tree_build(mtd);
      break;
    case 'x': {
      window_tree_pull_item(item, &s, &wl, &pane);
      if (s == nullptr)
        break;
      char *text;
      if (item->type == WINDOW_TREE_SESSION) {
        xasprintf(&text, "Kill session %s? ", s->name);
      } else if (item->type == WINDOW_TREE_WINDOW) {
        xasprintf(&text, "Kill window %u? ", (unsigned int)wl->idx);
      } else {
        unsigned int idx = 0;
        window_pane_index(pane, &idx);
        xasprintf(&text, "Kill pane %u? ", idx);
      }
      window_tree_open_prompt(data, c, text,
                              data->prompt_flags | PROMPT_SINGLE | PROMPT_NOFORMAT,
                              window_tree_kill_current_callback);
      free(text);
      break;
    }
    case 'X': {
      unsigned int tagged = mode_tree_count_tagged(mtd);
      if (tagged == 0)
        break;
      snprintf(prompt, sizeof prompt, "Kill %u tagged? ", tagged);
      window_tree_open_prompt(data, c, prompt,
                              data->prompt_flags | PROMPT_SINGLE | PROMPT_NOFORMAT,
                              window_tree_kill_tagged_callback);
      break;
    }
    case ':': {
      unsigned int tagged = mode_tree_count_tagged(mtd);
      if (tagged != 0)
        snprintf(prompt, sizeof prompt, "(%u tagged) ", tagged);
      else
        snprintf(prompt, sizeof prompt, "(current) ");
      window_tree_open_prompt(data, c, prompt, PROMPT_NOFORMAT, window_tree_command_callback);
      break;
    }
    case 'i':
      data->info_view = !data->info_view;
      mode_tree_view_name(mtd, data->info_view ? "info" : "preview");
      break;
    case '\r': {
      struct cmd_find_state fs;
      char *name = window_tree_get_target(item, &fs);
      if (name != nullptr)
        mode_tree_run_command(c, nullptr, data->command, name);
      free(name);
      finished = 1;
      break;
    }
    default:
      break;
    }
  }

  if (data->dead) {
    window_tree_release(data);
    return;
  }
  if (finished) {
    window_pane_reset_mode(wp);
  } else {
    mode_tree_draw(mtd);
    wp->flags |= PANE_REDRAW;
  }
  window_tree_release(data);
}
