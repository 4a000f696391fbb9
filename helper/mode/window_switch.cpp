// Switch mode: a flat list of every session (or every window) filtered and ranked by a fuzzy
// search typed into a prompt on the pane's last row; Enter runs a command template for the
// chosen one. It owns its list, screen and prompt: the mode tree's tags, previews and tree keys
// mean nothing to a one-level list that is re-ranked on every key.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/format/fuzzy.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/key_string.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_write.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"
#include "helper/status/prompt.h"
#include "helper/format/style.h"

// Lists sessions or winlinks in a pane and narrows them as the user types. A key that neither
// leaves the mode nor chooses an entry goes to the prompt first. When its text changes, the prompt
// calls back into the code that rebuilds and re-ranks the list, and keys it passes on move the
// selection. All handlers share one state block hung on the mode entry, in which the ranked
// matches are pointers into the item vector, so the two are emptied and refilled together.
// Rebuilding leaves the selection alone, so callers reset or clamp it before drawing.
#define WINDOW_SWITCH_DEFAULT_COMMAND "switch-client -Zt '%%'"
// One format serves both kinds of list: window_format selects the window text, otherwise the
// session text is used. The pane title appears only where it differs from host_short.
#define WINDOW_SWITCH_DEFAULT_FORMAT                                                            \
  "#{?window_format,#{window_name} #[dim]#{session_name}:#{window_index}#{window_flags}"        \
  "#[default] #[dim]#{pane_current_command}#[default] #[dim]#{?#{!=:#{pane_title},"             \
  "#{host_short}},#{pane_title},}#[default],#{session_name} #[dim]#{session_windows} "          \
  "windows#[default] #{?session_attached,attached,#[dim]detached#[default]} "                   \
  "#[dim]#{window_name}#[default]}"

// The s and wl pointers are used only while the list is being built. Choosing an entry goes back
// to session_id and idx, because the session or window may be gone by then.
struct window_switch_item {
  int kind;  // 0 session, 1 window
  int session_id;
  int idx;  // winlink index, -1 for a session
  struct session *s;
  struct winlink *wl;
  // Column x is bit x % 8 of byte x / 8, so column 10 is bit 2 of byte 1. It stays null while the
  // search is empty, and the row is then drawn without highlights.
  unsigned char *bitmap;  // matched display columns, or null
  char *text;
  int score;
  unsigned int order;
};

struct window_switch_data {
  struct window_pane *wp;
  struct screen screen;
  int zoomed;  // -1 without -Z, else whether the window was zoomed at entry
  char *format;
  char *command;
  int windows;
  char *search;
  struct prompt *prompt;
  unsigned int prompt_cx;
  // Must not grow once matches is filled, since a reallocation would leave those pointers
  // dangling.
  std::vector<struct window_switch_item> items;
  std::vector<struct window_switch_item *> matches;
  // Index into matches, not items; offset is the match drawn on the top row.
  unsigned int current;
  unsigned int offset;
};

static struct screen *window_switch_init(struct window_mode_entry *, struct cmdq_item *,
                                         struct cmd_find_state *, struct args *);
static void window_switch_free(struct window_mode_entry *);
static void window_switch_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_switch_key(struct window_mode_entry *, struct client *, struct session *,
                              struct winlink *, key_code, struct mouse_event *);

const struct window_mode window_switch_mode = {
    .name = "switch-mode",
    .default_format = WINDOW_SWITCH_DEFAULT_FORMAT,
    .flags = 0,
    .init = window_switch_init,
    .free = window_switch_free,
    .resize = window_switch_resize,
    .update = nullptr,
    .style_changed = nullptr,
    .key = window_switch_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

// Clears matches along with the items they point to, so no stale pointer survives between
// rebuilds.
static void window_switch_free_items(struct window_switch_data *data) {
  for (auto &item : data->items) {
    free(item.bitmap);
    free(item.text);
  }
  data->items.clear();
  data->matches.clear();
}

// Rebuilds the whole list from the current sessions or windows, then filters it with data->search,
// which must already be set. It does not touch current or offset.
static void window_switch_build(struct window_switch_data *data) {
  window_switch_free_items(data);
  struct sort_state ss = {SORT_NAME, 0, nullptr};
  unsigned int n = 0;
  if (data->windows) {
    struct winlink **l = sort_get_winlinks(&n, &ss);
    for (unsigned int i = 0; i < n; i++) {
      struct window_switch_item item = {};
      item.kind = 1;
      item.s = l[i]->session;
      item.wl = l[i];
      item.session_id = (int)item.s->id;
      item.idx = l[i]->idx;
      item.order = i;
      struct format_tree *ft = format_create_defaults(nullptr, nullptr, item.s, item.wl, nullptr);
      item.text = format_expand_display(ft, data->format);
      format_free(ft);
      data->items.push_back(item);
    }
  } else {
    struct session **l = sort_get_sessions(&n, &ss);
    for (unsigned int i = 0; i < n; i++) {
      struct window_switch_item item = {};
      item.kind = 0;
      item.s = l[i];
      item.session_id = (int)l[i]->id;
      item.idx = -1;
      item.order = i;
      struct format_tree *ft = format_create_defaults(nullptr, nullptr, item.s, nullptr, nullptr);
      item.text = format_expand_display(ft, data->format);
      format_free(ft);
      data->items.push_back(item);
    }
  }

  unsigned int width = screen_size_x(&data->screen);
  // Matching is a second pass because it stores addresses of vector elements, which are stable
  // only after the last push_back.
  for (auto &item : data->items) {
    // An empty search keeps every item with score 0, so the sort below leaves them in name order.
    if (*data->search == '\0') {
      data->matches.push_back(&item);
      continue;
    }
    int score = 0;
    // A null bitmap means the text does not match, and the item is left out. The bitmap is made
    // for the current screen width, so a width change needs a rebuild.
    item.bitmap = fuzzy_match(data->search, item.text, width, &score);
    if (item.bitmap != nullptr) {
      item.score = score;
      data->matches.push_back(&item);
    }
  }
  // Best score first, with ties going back to the name order recorded in order. A search for "in"
  // can therefore put "main" ahead of "admin", although "admin" sorts first by name.
  std::stable_sort(data->matches.begin(), data->matches.end(),
                   [](const struct window_switch_item *a, const struct window_switch_item *b) {
                     if (a->score != b->score)
                       return a->score > b->score;
                     return a->order < b->order;
                   });
}

// Moves the selection to match n, clamped to the last one, and scrolls just far enough to show it.
// With 5 rows there are 4 list rows, so selecting match 6 from offset 0 gives offset 6 - 4 + 1 = 3
// and shows matches 3 to 6.
static void window_switch_select(struct window_switch_data *data, unsigned int n) {
  unsigned int count = (unsigned int)data->matches.size();
  // Returning here also keeps count - 1 below from wrapping round on an empty list.
  if (count == 0) {
    data->current = data->offset = 0;
    return;
  }
  data->current = std::min(n, count - 1);
  unsigned int rows = screen_size_y(&data->screen);
  if (data->current < data->offset)
    data->offset = data->current;
  if (rows > 1 && data->current >= data->offset + (rows - 1))
    data->offset = data->current - (rows - 1) + 1;
}

// Repaints the whole screen: list rows first, then match highlights over them, then the prompt,
// which comes last so that the cursor ends up in it.
static void window_switch_draw(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_switch_data *>(wme->data);
  struct window_pane *wp = data->wp;
  struct screen *s = &data->screen;
  unsigned int rows = screen_size_y(s), width = screen_size_x(s);

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  screen_write_clearscreen(&ctx, 8);
  // A single row has no room for both list and prompt, so it is left blank.
  if (rows <= 1) {
    screen_write_stop(&ctx);
    wp->flags |= PANE_REDRAW;
    return;
  }

  struct grid_cell match_gc, mode_gc;
  style_apply(&match_gc, wp->options, "switch-mode-match-style", nullptr);
  style_apply(&mode_gc, wp->options, "mode-style", nullptr);
  // Stops one row short because the last row belongs to the prompt.
  for (unsigned int i = 0; i + 1 < rows; i++) {
    unsigned int at = data->offset + i;
    if (at >= data->matches.size())
      break;
    struct window_switch_item *item = data->matches[at];
    screen_write_cursormove(&ctx, 0, (int)i, 0);
    const struct grid_cell *base = &grid_default_cell;
    if (at == data->current) {
      // Fills the full row with the selection background first, so the bar reaches past the end of
      // the text.
      screen_write_clearendofline(&ctx, (unsigned int)mode_gc.bg);
      screen_write_cursormove(&ctx, 0, (int)i, 0);
      base = &mode_gc;
    }
    format_draw(&ctx, base, width, item->text, nullptr, 0);
    if (item->bitmap == nullptr)
      continue;
    // Highlights by reading back cells already drawn and restyling them, which keeps their
    // characters. The bitmap is indexed up to the screen width, which holds because a resize
    // rebuilds the list before drawing.
    for (unsigned int x = 0; x < width; x++) {
      if (!(item->bitmap[x / 8] & (1 << (x % 8))))
        continue;
      struct grid_cell gc;
      grid_get_cell(s->grid, x, screen_hsize(s) + i, &gc);
      // A padding cell is the tail of a wide character to its left; writing it as a cell of its
      // own would break that character.
      if (gc.flags & GRID_FLAG_PADDING)
        continue;
      gc.attr = match_gc.attr;
      gc.flags = (gc.flags & GRID_FLAG_TAB) | match_gc.flags;
      gc.fg = match_gc.fg;
      gc.bg = match_gc.bg;
      gc.us = match_gc.us;
      screen_write_cursormove(&ctx, (int)x, (int)i, 0);
      screen_write_cell(&ctx, &gc);
    }
  }

  struct prompt_area area = {&ctx, &data->prompt_cx, 0, width, rows - 1};
  prompt_draw(data->prompt, &area);
  s->mode |= MODE_CURSOR;
  // A prompt cursor beyond the right edge is held on the last column.
  screen_write_cursormove(&ctx, (int)std::min(data->prompt_cx, width - 1), (int)(rows - 1), 0);
  screen_write_stop(&ctx);
  wp->flags |= PANE_REDRAW;
}

// Prompt callback for each change of the search text. It rebuilds the list but does not draw; that
// is left to the code that called into the prompt.
static int window_switch_input(void *arg, const char *text, int done) {
  auto *data = static_cast<struct window_switch_data *>(arg);
  if (done != PROMPT_DONE_CHANGE)
    return 0;
  free(data->search);
  // The text arrives with a one-character prefix that is not part of the search, so it is skipped.
  // Null or empty text is tested first, as stepping past its terminator would read out of bounds.
  data->search = xstrdup(text != nullptr && *text != '\0' ? text + 1 : "");
  window_switch_build(data);
  // The ranking has changed, so the selection returns to the best match.
  data->current = data->offset = 0;
  return 0;
}

static struct screen *window_switch_init(struct window_mode_entry *wme, struct cmdq_item *,
                                         struct cmd_find_state *fs, struct args *args) {
  struct window_pane *wp = wme->wp;
  // The parentheses zero the plain members, so current and offset start at 0 and the pointers at
  // null.
  auto *data = new window_switch_data();
  wme->data = data;
  data->wp = wp;
  data->windows = args != nullptr && args_has(args, 'w');
  const char *format = args != nullptr ? args_get(args, 'F') : nullptr;
  data->format = xstrdup(format != nullptr ? format : WINDOW_SWITCH_DEFAULT_FORMAT);
  const char *command = args != nullptr && args_count(args) != 0 ? args_string(args, 0) : nullptr;
  data->command = xstrdup(command != nullptr ? command : WINDOW_SWITCH_DEFAULT_COMMAND);
  data->search = xstrdup("");

  struct prompt_options po = {};
  prompt_set_options(&po, fs != nullptr ? fs->s : nullptr);
  po.fs = fs;
  po.message = "(search) ";
  po.input = "";
  po.type = PROMPT_TYPE_SEARCH;
  po.flags = PROMPT_INCREMENTAL | PROMPT_NOFORMAT | PROMPT_ISMODE | PROMPT_EDITARROWS;
  po.inputcb = window_switch_input;
  po.data = data;
  data->prompt = prompt_create(&po);
  prompt_update(data->prompt, "(search) ", "");

  screen_init(&data->screen, screen_size_x(&wp->base), screen_size_y(&wp->base), 0);
  data->zoomed = -1;
  if (args != nullptr && args_has(args, 'Z')) {
    // Remembers the state before zooming: 1 means the window was already zoomed and stays so on
    // leaving, 0 means the zoom is undone when the mode is freed.
    data->zoomed = (wp->window->flags & WINDOW_ZOOMED) != 0;
    if (!data->zoomed && window_zoom(wp) == 0)
      server_redraw_window(wp->window);
  }
  window_switch_build(data);
  prompt_incremental_start(data->prompt);
  window_switch_draw(wme);
  return &data->screen;
}

static void window_switch_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_switch_data *>(wme->data);
  if (data->zoomed == 0)
    server_unzoom_window(wme->wp->window);
  window_switch_free_items(data);
  free(data->search);
  prompt_free(data->prompt);
  free(data->format);
  free(data->command);
  screen_free(&data->screen);
  delete data;
}

// Rebuilds because the match bitmaps depend on the width, then selects the same index again to
// clamp it to the new list and scroll it into view. The selection is kept by position, not by
// item.
static void window_switch_resize(struct window_mode_entry *wme, unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_switch_data *>(wme->data);
  screen_resize(&data->screen, sx, sy, 0);
  window_switch_build(data);
  window_switch_select(data, data->current);
  window_switch_draw(wme);
}

// Runs the template for the current match; whether a name was made (the mode then ends).
static int window_switch_choose(struct window_switch_data *data, struct client *c) {
  if (data->matches.empty() || data->current >= data->matches.size())
    return 0;
  struct window_switch_item *item = data->matches[data->current];
  // Looked up again by id, since the session may have been destroyed after the list was built.
  struct session *s = session_find_by_id((unsigned int)item->session_id);
  if (s == nullptr || !session_alive(s))
    return 0;
  struct cmd_find_state fs;
  char *name = nullptr;
  if (item->kind == 1) {
    struct winlink *wl = winlink_find_by_index(s, item->idx);
    if (wl == nullptr)
      return 0;
    // The name is a target string: window 3 of session alpha gives "=alpha:3.", and the session
    // branch gives "=beta:" for beta. The leading "=" asks for an exact name instead of a prefix
    // match.
    xasprintf(&name, "=%s:%u.", s->name, (unsigned int)wl->idx);
    cmd_find_from_winlink(&fs, wl, 0);
  } else {
    xasprintf(&name, "=%s:", s->name);
    cmd_find_from_session(&fs, s, 0);
  }

  mode_tree_run_command(c, &fs, data->command, name);
  free(name);
  return 1;
}

// Accepts keys whose type field lies in the mouse range, and also the bare KEYC_MOUSE code.
static int window_switch_is_mouse(key_code key) {
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST) ||
         (key & KEYC_MASK_KEY) == KEYC_MOUSE;
}

static void window_switch_mouse(struct window_mode_entry *wme, struct client *c, key_code key,
                                struct mouse_event *m) {
  auto *data = static_cast<struct window_switch_data *>(wme->data);
  unsigned int x, y;
  if (m == nullptr || cmd_mouse_at(wme->wp, m, &x, &y, 0) != 0)
    return;
  unsigned int rows = screen_size_y(&data->screen), count = (unsigned int)data->matches.size();
  const char *name = key_string_lookup_key(key, 0);
  // A click on the last row goes to the prompt, to act on its text, and never selects a match.
  if (strcmp(name, "MouseDown1Pane") == 0 && rows != 0 && y == rows - 1) {
    int redraw = 0;
    if (prompt_mouse(data->prompt, x, 0, screen_size_x(&data->screen), &redraw) || redraw)
      window_switch_draw(wme);
    return;
  }
  if (strcmp(name, "MouseDown1Pane") == 0 || strcmp(name, "DoubleClick1Pane") == 0) {
    // Ignores the prompt row and blank rows below the last match. Otherwise the row is added to
    // the scroll offset, so row 2 at offset 3 is match 5.
    if (y + 1 >= rows || data->offset + y >= count)
      return;
    window_switch_select(data, data->offset + y);
    // The selection is moved first because choosing acts on the current match. If nothing could be
    // chosen, the mode stays and is redrawn.
    if (strcmp(name, "DoubleClick1Pane") == 0 && window_switch_choose(data, c)) {
      // Resetting ends the mode and frees data, so it must return without drawing.
      window_pane_reset_mode(wme->wp);
      return;
    }
  } else if (strcmp(name, "WheelDownPane") == 0) {
    // Unlike the arrow keys, the wheel stops at either end. Writing the test as current + 1 <
    // count also holds for an empty list, where count - 1 would wrap.
    if (data->current + 1 < count)
      window_switch_select(data, data->current + 1);
  } else if (strcmp(name, "WheelUpPane") == 0) {
    if (data->current > 0)
      window_switch_select(data, data->current - 1);
  } else
    return;
  window_switch_draw(wme);
}

static void window_switch_key(struct window_mode_entry *wme, struct client *c, struct session *,
                              struct winlink *, key_code key, struct mouse_event *m) {
  auto *data = static_cast<struct window_switch_data *>(wme->data);
  if (window_switch_is_mouse(key)) {
    window_switch_mouse(wme, c, key, m);
    return;
  }
  // Keys that leave or choose are taken before the prompt sees them, so its own handling of Escape
  // and Enter does not apply here.
  switch (key) {
  case '\033':
  case KEYC_CTRL | '[':
  case KEYC_CTRL | 'c':
  case KEYC_CTRL | 'g':
    window_pane_reset_mode(wme->wp);
    return;
  case '\r':
  case KEYC_CTRL | 'm':
  case KEYC_KP_ENTER:
    if (window_switch_choose(data, c))
      window_pane_reset_mode(wme->wp);
    return;
  // Turned into arrow keys before the prompt is called, so they move the selection instead of
  // acting as editing keys. A line feed therefore means down, not Enter.
  case '\n':
  case KEYC_CTRL | 'j':
  case KEYC_CTRL | 'n':
    key = KEYC_DOWN;
    break;
  case KEYC_CTRL | 'k':
  case KEYC_CTRL | 'p':
    key = KEYC_UP;
    break;
  default:
    break;
  }

  int redraw = 0;
  // This may run the search callback and replace the whole list, so the match count is read only
  // afterwards.
  int answer = prompt_key(data->prompt, key, &redraw);
  if (redraw)
    window_switch_draw(wme);
  // Only the remaining answers go on to the movement keys below. The prompt can thus keep a key
  // such as End for its own cursor.
  if (answer == PROMPT_KEY_UNUSED || answer == PROMPT_KEY_CONSUMED)
    return;

  unsigned int count = (unsigned int)data->matches.size();
  unsigned int rows = screen_size_y(&data->screen);
  // A page is the number of list rows, and at least 1 so that paging still moves on a tiny screen.
  unsigned int page = rows > 1 ? rows - 1 : 1;
  switch (key) {
  case KEYC_HOME:
    window_switch_select(data, 0);
    break;
  case KEYC_END:
    window_switch_select(data, count != 0 ? count - 1 : 0);
    break;
  case KEYC_NPAGE:
    window_switch_select(data, data->current + page);
    break;
  case KEYC_PPAGE:
    // Compared before subtracting because the values are unsigned. With a page of 4, match 5 goes
    // to 1 and then to 0.
    window_switch_select(data, data->current > page ? data->current - page : 0);
    break;
  case KEYC_UP:
    // Up from the first match wraps to the last and Down does the reverse; the count test keeps
    // count - 1 from wrapping on an empty list.
    if (count != 0)
      window_switch_select(data, data->current == 0 ? count - 1 : data->current - 1);
    break;
  case KEYC_DOWN:
    if (count != 0)
      window_switch_select(data, data->current + 1 >= count ? 0 : data->current + 1);
    break;
  default:
    break;
  }
  window_switch_draw(wme);
  wme->wp->flags |= PANE_REDRAW;
}
