// Buffer mode: the chooser of paste buffers. One line per buffer in the chosen order, a preview
// of the buffer's text made visible with escapes, search over names and every data byte, and the
// keys to paste, delete and edit (window_buffer_edit.cpp).
#include "helper/mode/window_buffer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/format/format.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/paste.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"

// Supplies buffer mode's callbacks, passing most of the work to a mode tree that holds the lines
// and calls back here to build, preview, search and label them. Each build makes one item record
// per buffer with its own copy of the name; later callbacks look the buffer up by that name and
// give an empty result if it is gone. The records belong to item_list and last until the next
// build or the end of the mode. Keys and menu choices go to window_buffer_edit.cpp, which works on
// the same window_buffer_modedata and rebuilds the tree after a change.
static const struct menu_item window_buffer_menu_items[] = {
    {"Paste", 'p', nullptr},
    {"Paste Tagged", 'P', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Tag", 't', nullptr},
    {"Tag All", '\024', nullptr},
    {"Tag None", 'T', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Delete", 'd', nullptr},
    {"Delete Tagged", 'D', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Cancel", 'q', nullptr},
    {nullptr, KEYC_NONE, nullptr},
};

static const char *window_buffer_help_lines[] = {
    MODE_TREE_HELP("      Enter", "Paste selected %1"),
    MODE_TREE_HELP("          p", "Paste selected %1"),
    MODE_TREE_HELP("          P", "Paste tagged %1s"),
    MODE_TREE_HELP("          d", "Delete selected %1"),
    MODE_TREE_HELP("          D", "Delete tagged %1s"),
    MODE_TREE_HELP("          e", "Open %1 in editor"),
    MODE_TREE_HELP("          f", "Enter a filter"),
    nullptr,
};

// SORT_END closes the list; window_buffer_sort also reads it as no order chosen yet.
static const int window_buffer_orders[] = {SORT_CREATION, SORT_NAME, SORT_SIZE, SORT_END};

static struct screen *window_buffer_init(struct window_mode_entry *, struct cmdq_item *,
                                         struct cmd_find_state *, struct args *);
static void window_buffer_free(struct window_mode_entry *);
static void window_buffer_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_buffer_update(struct window_mode_entry *);

// The address of this table also identifies the mode: window_buffer_edit.cpp compares an entry's
// mode with it before casting that entry's data.
const struct window_mode window_buffer_mode = {
    .name = "buffer-mode",
    .default_format = WINDOW_BUFFER_DEFAULT_FORMAT,
    .flags = 0,
    .init = window_buffer_init,
    .free = window_buffer_free,
    .resize = window_buffer_resize,
    .update = window_buffer_update,
    .style_changed = nullptr,
    .key = window_buffer_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

// The tree's lines are given pointers to these records, so no old line may be used after this. The
// build calls it just before adding new lines, and window_buffer_free only once the tree itself is
// gone.
static void window_buffer_free_items(struct window_buffer_modedata *data) {
  for (auto *item : data->item_list) {
    free(item->name);
    free(item);
  }
  data->item_list.clear();
}

// Gives the tree the orders it may choose from and turns an unset order into creation, so the
// build has a real order to sort by.
static void window_buffer_sort(struct sort_state *sort_crit) {
  sort_crit->orders = window_buffer_orders;
  if (sort_crit->order == SORT_END)
    sort_crit->order = SORT_CREATION;
}

// A format tree with the defaults of the chooser's target (while it still exists) and of pb.
static struct format_tree *window_buffer_format(struct window_buffer_modedata *data,
                                                struct paste_buffer *pb) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  if (cmd_find_valid_state(&data->fs))
    format_defaults(ft, nullptr, data->fs.s, data->fs.wl, data->fs.wp);
  format_defaults_paste_buffer(ft, pb);
  return ft;
}

// Works in two passes: first a record is made for each buffer, then each record is looked up,
// filtered and added as a line. A record the filter rejects stays in item_list without a line and
// is freed by the next build.
static void window_buffer_build(void *modedata, struct sort_state *sort_crit, uint64_t *,
                                const char *filter) {
  auto *data = static_cast<struct window_buffer_modedata *>(modedata);
  window_buffer_free_items(data);

  unsigned int n = 0;
  struct paste_buffer **l = sort_get_buffers(&n, sort_crit);
  for (unsigned int i = 0; i < n; i++) {
    struct window_buffer_itemdata *item = (struct window_buffer_itemdata *)xcalloc(1, sizeof *item);
    item->name = xstrdup(paste_buffer_name(l[i]));
    item->order = paste_buffer_order(l[i]);
    // Called only for the size it stores; the data pointer is dropped.
    paste_buffer_data(l[i], &item->size);
    data->item_list.push_back(item);
  }

  for (auto *item : data->item_list) {
    struct paste_buffer *pb = paste_get_name(item->name);
    if (pb == nullptr)
      continue;
    struct format_tree *ft = window_buffer_format(data, pb);
    if (filter != nullptr) {
      char *cp = format_expand(ft, filter);
      int keep = format_true(cp);
      free(cp);
      if (!keep) {
        format_free(ft);
        continue;
      }
    }
    // Buffer data and names are drawn as they are, never read as styles.
    char *text = format_expand_display(ft, data->format);
    // The buffer's order number serves as the line's tag, by which the selection is found again
    // after a rebuild even when lines have moved.
    mode_tree_add(data->data, nullptr, item, item->order, item->name, text, -1);
    free(text);
    format_free(ft);
  }
}

// Draws one row for each newline-ended line of the buffer until the rows or the data run out.
static void window_buffer_draw(void *, void *itemdata, struct screen_write_ctx *ctx,
                               unsigned int sx, unsigned int sy) {
  auto *item = static_cast<struct window_buffer_itemdata *>(itemdata);
  struct paste_buffer *pb = paste_get_name(item->name);
  if (pb == nullptr)
    return;
  size_t size;
  const char *pdata = paste_buffer_data(pb, &size);
  const char *end = pdata + size;
  // The cursor's place on entry is the preview's top left corner. It is saved because writing
  // moves the cursor, and each row is placed from it.
  unsigned int cx = ctx->s->cx, cy = ctx->s->cy;
  // A preview 80 columns wide takes at most 640 bytes of a line. The cast makes the product a
  // size_t before it can overflow.
  size_t most = (size_t)sx * WINDOW_BUFFER_PREVIEW_BYTES_PER_COLUMN;

  for (unsigned int i = 0; i < sy; i++) {
    const char *start = pdata;
    // The search is bounded by the size, not by a zero byte, because the data may hold zeros.
    const char *newline = static_cast<const char *>(memchr(start, '\n', (size_t)(end - start)));
    pdata = newline != nullptr ? newline : end;
    size_t len = (size_t)(pdata - start);
    // Only the drawn length is cut. pdata already stands at the newline, so the next row still
    // starts at the next line.
    if (len > most)
      len = most;
    // An empty line writes nothing but still uses up its row: "a\n\nb" fills rows 0 and 2.
    if (len != 0) {
      // A byte can grow to four characters, as 0xff does to \377, and one more is needed for the
      // ending zero: 640 bytes need 2561.
      char *line = static_cast<char *>(xmalloc(len * 4 + 1));
      utf8_strvis(line, start, len, VIS_OCTAL | VIS_CSTYLE | VIS_TAB);
      screen_write_cursormove(ctx, (int)cx, (int)(cy + i), 0);
      screen_write_nputs(ctx, sx, &grid_default_cell, "%s", line);
      free(line);
    }
    // Must come before the step over the newline, or pdata would pass the end and the next length
    // would be wrong.
    if (pdata == end)
      break;
    pdata++;
  }
}

// glibc's memmem is linear; ignoring case, the data is lowered a block at a time (each block
// overlapping the last by the text's length less one) so no copy of a large buffer is made. A
// block is never shorter than the text, so the overlap copies at most each byte twice.
int window_buffer_data_contains(const char *data, size_t size, const char *text, int icase) {
  size_t tlen = strlen(text);
  // An empty text matches any data, even none.
  if (tlen == 0)
    return 1;
  if (tlen > size)
    return 0;
  if (!icase)
    return memmem(data, size, text, tlen) != nullptr;

  std::string needle(text, tlen);
  // The cast matters because tolower is undefined for negative values, which bytes above 127 have
  // where char is signed.
  for (char &ch : needle)
    ch = (char)tolower((unsigned char)ch);
  size_t block = tlen > WINDOW_BUFFER_SEARCH_BLOCK ? tlen : WINDOW_BUFFER_SEARCH_BLOCK;
  std::string window;
  // With a 4-byte text and 65536-byte blocks, the first pass covers bytes 0 to 65538 and the
  // second starts at 65536. A match at 65534 to 65537 crosses the block edge but lies whole in the
  // first pass. A tail shorter than the text needs no pass, as no match can start there.
  for (size_t at = 0; at + tlen <= size; at += block) {
    size_t len = block + tlen - 1;
    if (len > size - at)
      len = size - at;
    window.assign(data + at, len);
    for (char &ch : window)
      ch = (char)tolower((unsigned char)ch);
    if (memmem(window.data(), window.size(), needle.data(), tlen) != nullptr)
      return 1;
  }
  return 0;
}

// Tries the short name first, so the data is scanned only when the name does not match.
static int window_buffer_search(void *, void *itemdata, const char *ss, int icase) {
  auto *item = static_cast<struct window_buffer_itemdata *>(itemdata);
  struct paste_buffer *pb = paste_get_name(item->name);
  if (pb == nullptr)
    return 0;
  if (icase ? strcasestr(item->name, ss) != nullptr : strstr(item->name, ss) != nullptr)
    return 1;
  size_t size;
  const char *bufdata = paste_buffer_data(pb, &size);
  return window_buffer_data_contains(bufdata, size, ss, icase);
}

static key_code window_buffer_get_key(void *modedata, void *itemdata, unsigned int line) {
  auto *data = static_cast<struct window_buffer_modedata *>(modedata);
  auto *item = static_cast<struct window_buffer_itemdata *>(itemdata);
  struct paste_buffer *pb = paste_get_name(item->name);
  if (pb == nullptr)
    return KEYC_NONE;
  struct format_tree *ft = window_buffer_format(data, pb);
  return mode_tree_line_key(ft, data->key_format, line);
}

static const char **window_buffer_help(unsigned int *width, const char **item) {
  *width = 0;
  *item = "buffer";
  return window_buffer_help_lines;
}

static struct screen *window_buffer_init(struct window_mode_entry *wme, struct cmdq_item *,
                                         struct cmd_find_state *fs, struct args *args) {
  struct window_pane *wp = wme->wp;
  // The parentheses zero the plain members, so editor starts as null, which means no edit is
  // running.
  auto *data = new window_buffer_modedata();
  wme->data = data;
  data->wp = wp;
  if (fs != nullptr)
    cmd_find_copy_state(&data->fs, fs);
  else
    cmd_find_clear_state(&data->fs, 0);

  const char *format = args != nullptr ? args_get(args, 'F') : nullptr;
  // The strings are copied because the arguments belong to the caller, who may free them once the
  // mode is set.
  data->format = xstrdup(format != nullptr ? format : WINDOW_BUFFER_DEFAULT_FORMAT);
  const char *key_format = args != nullptr ? args_get(args, 'K') : nullptr;
  data->key_format = xstrdup(key_format != nullptr ? key_format : WINDOW_BUFFER_DEFAULT_KEY_FORMAT);
  // Only a missing template falls back to the default; an empty one is kept and runs nothing.
  const char *command = args != nullptr && args_count(args) != 0 ? args_string(args, 0) : nullptr;
  data->command = xstrdup(command != nullptr ? command : WINDOW_BUFFER_DEFAULT_COMMAND);

  struct screen *s = nullptr;
  // The formats must be set before the first build, which expands them. The build also adds its
  // lines through data->data, so it is run separately below, once this call has returned the tree.
  data->data = mode_tree_start(wp, args, window_buffer_build, window_buffer_draw,
                               window_buffer_search, window_buffer_menu, nullptr,
                               window_buffer_get_key, nullptr, window_buffer_sort,
                               window_buffer_help, data, window_buffer_menu_items, &s);
  if (args != nullptr)
    mode_tree_zoom(data->data, args);
  mode_tree_build(data->data);
  mode_tree_draw(data->data);
  return s;
}

// The order matters: the edit is cancelled while its record can still be reached, then the tree
// goes, then the item records its lines pointed at.
static void window_buffer_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
  if (data == nullptr)
    return;
  window_buffer_cancel_edit(data);
  mode_tree_free(data->data);
  window_buffer_free_items(data);
  free(data->format);
  free(data->key_format);
  free(data->command);
  // Made with new because it holds a vector, so it needs delete; the strings above came from
  // xstrdup and need free.
  delete data;
}

static void window_buffer_resize(struct window_mode_entry *wme, unsigned int sx,
                                 unsigned int sy) {
  auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
  mode_tree_resize(data->data, sx, sy);
}

// Rebuilds so that buffers added or deleted since the last build show up. The notice is drawn last
// because drawing the tree would paint over it.
static void window_buffer_update(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
  mode_tree_build(data->data);
  mode_tree_draw(data->data);
  window_buffer_draw_notice(data);
  data->wp->flags |= PANE_REDRAW;
}
