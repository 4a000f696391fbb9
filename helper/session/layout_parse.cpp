// Applying a layout text to a window whose panes exist: the classic checksummed string or the
// JSON, as layout_dump.cpp writes them. The text comes from any client, file or control line, so
// the whole tree is built and checked apart from the window; only a layout that passes every check
// replaces the window's tree, and a failed one leaves the window as it was.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/base/json.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/session/records_services.h"

// Nesting of the classic string; the JSON reader has its own, lower, depth limit.
#define LAYOUT_PARSE_DEPTH_MAX 1000
// Cells (nodes and panes) one layout may hold. Far more than a window shows (a 10000-column
// window split into one-column panes holds 5000 side by side), and small enough that a parse of a
// hostile text allocates little.
#define LAYOUT_PARSE_CELLS_MAX 10000
// Digits of one number in the classic string.
#define LAYOUT_PARSE_DIGITS_MAX 5
// Room for pane entries made at the start of a JSON parse; the array doubles when full.
#define LAYOUT_PARSE_ENTRIES_INITIAL 64
// Bounds of cell sizes and offsets in both forms.
#define LAYOUT_PARSE_SIZE_MAX 10000
#define LAYOUT_PARSE_OFFSET_MAX 10000
// A tiled pane's z-index in the entries: below every floating one.
#define LAYOUT_PARSE_TILED_Z 2147483647LL

namespace {

struct layout_parse_entry {
  struct layout_cell *cell;
  int active;      // 1 "a": true, 0 "a": false, -1 absent
  long long last;  // -1 when absent or when "a" is given
  long long index;
  long long zindex;
};

struct layout_parse_state {
  long long version = -1;
  struct layout_cell *root = nullptr;
  std::vector<struct layout_parse_entry> entries;
  unsigned int active = 0;
  unsigned int cells = 0;
  char *cause = nullptr;
};

void layout_parse_fail(struct layout_parse_state *ps, const char *fmt, ...) printflike(2, 3);

void layout_parse_fail(struct layout_parse_state *ps, const char *fmt, ...) {
  if (ps->cause != nullptr)
    return;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&ps->cause, fmt, ap);
  va_end(ap);
}

// One unsigned number of one to five digits.
int layout_scan_number(const char **s, long long *out) {
  const char *p = *s;
  long long n = 0;
  int digits = 0;
  while (isdigit((unsigned char)*p)) {
    if (++digits > LAYOUT_PARSE_DIGITS_MAX)
      return -1;
    n = n * 10 + (*p++ - '0');
  }
  if (digits == 0)
    return -1;
  *s = p;
  *out = n;
  return 0;
}

int layout_scan_char(const char **s, char c) {
  if (**s != c)
    return -1;
  (*s)++;
  return 0;
}

struct layout_cell *layout_parse_string_cell(struct layout_parse_state *ps, const char **layout,
                                             struct layout_cell *parent, unsigned int depth) {
  if (depth > LAYOUT_PARSE_DEPTH_MAX || ++ps->cells > LAYOUT_PARSE_CELLS_MAX)
    return nullptr;
  const char *s = *layout;
  long long sx, sy, xoff, yoff;
  if (layout_scan_number(&s, &sx) != 0 || layout_scan_char(&s, 'x') != 0 ||
      layout_scan_number(&s, &sy) != 0 || layout_scan_char(&s, ',') != 0 ||
      layout_scan_number(&s, &xoff) != 0 || layout_scan_char(&s, ',') != 0 ||
      layout_scan_number(&s, &yoff) != 0)
    return nullptr;
  if (sx < 1 || sx > LAYOUT_PARSE_SIZE_MAX || sy < 1 || sy > LAYOUT_PARSE_SIZE_MAX ||
      xoff > LAYOUT_PARSE_OFFSET_MAX || yoff > LAYOUT_PARSE_OFFSET_MAX)
    return nullptr;

  // A comma then digits then "x" starts the next sibling; other digits after a comma are the pane
  // id the string was written with, which means nothing here.
  if (*s == ',') {
    const char *p = s + 1;
    while (isdigit((unsigned char)*p))
      p++;
    if (*p != 'x')
      s = p;
  }

  struct layout_cell *lc = layout_create_cell(parent);
  layout_set_size(lc, (unsigned int)sx, (unsigned int)sy, (int)xoff, (int)yoff);
  char close;
  switch (*s) {
  case '\0':
  case ',':
  case ']':
  case '}':
    *layout = s;
    return lc;
  case '[':
    lc->type = LAYOUT_TOPBOTTOM;
    close = ']';
    break;
  case '{':
    lc->type = LAYOUT_LEFTRIGHT;
    close = '}';
    break;
  default:
    layout_free_cell(lc, 0);
    return nullptr;
  }

  for (;;) {
    s++;  // the opening character or the comma before the next child
    struct layout_cell *child = layout_parse_string_cell(ps, &s, lc, depth + 1);
    if (child == nullptr)
      break;
    lc->cells.push_back(child);
    if (*s == ',')
      continue;
    if (*s == close) {
      *layout = s + 1;
      return lc;
    }
    break;
  }
  layout_free_cell(lc, 0);
  return nullptr;
}

int layout_parse_string(struct layout_parse_state *ps, const char *layout) {
  // Four hexadecimal digits and a comma.
  unsigned int csum = 0;
  for (int i = 0; i < 4; i++) {
    char c = layout[i];
    if (!isxdigit((unsigned char)c)) {
      layout_parse_fail(ps, "malformed layout header");
      return -1;
    }
    csum = csum * 16 + (unsigned int)(isdigit((unsigned char)c) ? c - '0'
                                                                 : tolower((unsigned char)c) - 'a' + 10);
  }
  if (layout[4] != ',') {
    layout_parse_fail(ps, "malformed layout header");
    return -1;
  }
  layout += 5;
  if (csum != layout_checksum(layout)) {
    layout_parse_fail(ps, "invalid layout checksum");
    return -1;
  }

  ps->root = layout_parse_string_cell(ps, &layout, nullptr, 0);
  if (ps->root == nullptr) {
    layout_parse_fail(ps, "invalid layout");
    return -1;
  }
  if (*layout != '\0') {
    layout_parse_fail(ps, "trailing data");
    return -1;
  }
  ps->version = 1;
  return 0;
}

// A number member within bounds; the reader's cause when it is missing or not a number.
int layout_json_number(struct layout_parse_state *ps, struct json_node *node, const char *key,
                       long long minimum, long long maximum, const char *what, long long *out) {
  if (json_find_number(node, key, out, &ps->cause) != 0)
    return -1;
  if (*out < minimum || *out > maximum) {
    layout_parse_fail(ps, "invalid %s %lld", what, *out);
    return -1;
  }
  return 0;
}

struct layout_cell *layout_parse_json_cell(struct layout_parse_state *ps, struct json_node *node,
                                           struct layout_cell *parent) {
  if (++ps->cells > LAYOUT_PARSE_CELLS_MAX) {
    layout_parse_fail(ps, "invalid layout json");
    return nullptr;
  }

  const char *t;
  if (json_find_string(node, "t", &t, &ps->cause) != 0)
    return nullptr;
  enum layout_type type;
  if (strcmp(t, "h") == 0)
    type = LAYOUT_LEFTRIGHT;
  else if (strcmp(t, "v") == 0)
    type = LAYOUT_TOPBOTTOM;
  else if (strcmp(t, "p") == 0)
    type = LAYOUT_WINDOWPANE;
  else {
    layout_parse_fail(ps, "unknown cell type \"%s\"", t);
    return nullptr;
  }

  long long sx, sy, xoff, yoff;
  if (layout_json_number(ps, node, "w", 1, LAYOUT_PARSE_SIZE_MAX, "width", &sx) != 0 ||
      layout_json_number(ps, node, "h", 1, LAYOUT_PARSE_SIZE_MAX, "height", &sy) != 0 ||
      layout_json_number(ps, node, "x", -LAYOUT_PARSE_OFFSET_MAX, LAYOUT_PARSE_OFFSET_MAX,
                         "x-offset", &xoff) != 0 ||
      layout_json_number(ps, node, "y", -LAYOUT_PARSE_OFFSET_MAX, LAYOUT_PARSE_OFFSET_MAX,
                         "y-offset", &yoff) != 0)
    return nullptr;

  struct layout_cell *lc = layout_create_cell(parent);
  lc->type = type;
  layout_set_size(lc, (unsigned int)sx, (unsigned int)sy, (int)xoff, (int)yoff);

  if (type != LAYOUT_WINDOWPANE) {
    struct json_node *array;
    if (json_find_array(node, "c", &array, &ps->cause) != 0)
      goto fail;
    if (array->elements.size() < 2) {
      layout_parse_fail(ps, "nodes must have more than one child");
      goto fail;
    }
    for (struct json_node *element = json_array_first(array); element != nullptr;
         element = json_array_next(element)) {
      struct layout_cell *child = layout_parse_json_cell(ps, element, lc);
      if (child == nullptr)
        goto fail;
      lc->cells.push_back(child);
    }
    return lc;
  }

  {
    if (json_find(node, "c") != nullptr) {
      layout_parse_fail(ps, "panes cannot have children");
      goto fail;
    }
    struct layout_parse_entry entry = {lc, -1, -1, 0, LAYOUT_PARSE_TILED_Z};
    if (json_find(node, "a") != nullptr) {
      int active;
      if (json_find_boolean(node, "a", &active, &ps->cause) != 0)
        goto fail;
      entry.active = active ? 1 : 0;
    } else if (json_find(node, "l") != nullptr) {
      if (layout_json_number(ps, node, "l", 0, INT_MAX, "last", &entry.last) != 0)
        goto fail;
    }
    if (layout_json_number(ps, node, "i", 0, INT_MAX, "index", &entry.index) != 0)
      goto fail;
    if (json_find(node, "z") != nullptr) {
      if (layout_json_number(ps, node, "z", 0, INT_MAX - 1, "floating zindex", &entry.zindex) !=
          0)
        goto fail;
      lc->flags |= LAYOUT_CELL_FLOATING;
    }
    if (entry.active == 1)
      ps->active++;
    if (ps->entries.size() == ps->entries.capacity())
      ps->entries.reserve(ps->entries.empty() ? LAYOUT_PARSE_ENTRIES_INITIAL
                                              : ps->entries.size() * 2);
    ps->entries.push_back(entry);
    return lc;
  }

fail:
  // Entries of the cells about to go must not outlive them.
  layout_free_cell(lc, 0);
  return nullptr;
}

int layout_check_entries(struct layout_parse_state *ps) {
  auto &e = ps->entries;
  std::stable_sort(e.begin(), e.end(),
                   [](const layout_parse_entry &a, const layout_parse_entry &b) {
                     return a.index < b.index;
                   });
  for (size_t i = 1; i < e.size(); i++) {
    if (e[i].index == e[i - 1].index) {
      layout_parse_fail(ps, "duplicate pane index");
      return -1;
    }
  }
  std::vector<struct layout_parse_entry> by(e);
  std::stable_sort(by.begin(), by.end(),
                   [](const layout_parse_entry &a, const layout_parse_entry &b) {
                     return a.zindex < b.zindex;
                   });
  for (size_t i = 1; i < by.size(); i++) {
    if ((by[i].cell->flags & LAYOUT_CELL_FLOATING) &&
        (by[i - 1].cell->flags & LAYOUT_CELL_FLOATING) && by[i].zindex == by[i - 1].zindex) {
      layout_parse_fail(ps, "duplicate pane z-index");
      return -1;
    }
  }
  std::stable_sort(by.begin(), by.end(),
                   [](const layout_parse_entry &a, const layout_parse_entry &b) {
                     return a.last > b.last;
                   });
  for (size_t i = 1; i < by.size(); i++) {
    if (by[i].last >= 0 && by[i].last == by[i - 1].last) {
      layout_parse_fail(ps, "duplicate last pane index");
      return -1;
    }
  }
  return 0;
}

int layout_parse_json(struct layout_parse_state *ps, const char *layout) {
  struct json_node *root = json_parse(layout, &ps->cause);
  if (root == nullptr)
    return -1;
  int result = -1;
  struct json_node *object, *cell;
  if (json_get_object(root, &object) != 0) {
    layout_parse_fail(ps, "invalid layout json");
    goto out;
  }
  if (json_find_number(object, "V", &ps->version, &ps->cause) != 0 ||
      json_find_object(object, "L", &cell, &ps->cause) != 0)
    goto out;
  ps->root = layout_parse_json_cell(ps, cell, nullptr);
  if (ps->root == nullptr) {
    // The cells of a failed tree are gone; so must their entries be.
    ps->entries.clear();
    goto out;
  }
  if (ps->version != 2)
    layout_parse_fail(ps, "version mismatch");
  else if (ps->active > 1)
    layout_parse_fail(ps, "more than one active pane");
  else if (ps->entries.empty())
    layout_parse_fail(ps, "no panes");
  else if (layout_check_entries(ps) == 0)
    result = 0;

out:
  json_destroy_node(root);
  return result;
}

// The last pane cell of a tree, always descending into the last child.
struct layout_cell *layout_last_pane_cell(struct layout_cell *lc) {
  while (lc->type != LAYOUT_WINDOWPANE && !lc->cells.empty())
    lc = lc->cells.back();
  return lc->type == LAYOUT_WINDOWPANE ? lc : nullptr;
}

// A node whose only child was removed (the classic string allows nodes of one child) goes, and so
// does every ancestor it leaves empty; their space was given away with the child's.
void layout_drop_empty(struct layout_parse_state *ps, struct layout_cell *lc) {
  while (lc != nullptr && lc->type != LAYOUT_WINDOWPANE && lc->cells.empty()) {
    struct layout_cell *parent = lc->parent;
    if (parent == nullptr)
      ps->root = nullptr;
    else {
      auto &cells = parent->cells;
      cells.erase(std::find(cells.begin(), cells.end(), lc));
    }
    layout_free_cell(lc, 0);
    lc = parent;
  }
}

// A node's tiled children and the borders between them fill it, and each spans it the other way.
int layout_check_sizes(struct layout_cell *lc) {
  if (lc->type == LAYOUT_WINDOWPANE)
    return 1;
  if (lc->cells.empty())
    return 0;
  unsigned long long sum = 0;
  unsigned int n = 0;
  for (struct layout_cell *child : lc->cells) {
    if (!layout_cell_has_tiled_child(child))
      continue;
    if (lc->type == LAYOUT_LEFTRIGHT) {
      if (child->sy != lc->sy)
        return 0;
      sum += child->sx;
    } else {
      if (child->sx != lc->sx)
        return 0;
      sum += child->sy;
    }
    if (!layout_check_sizes(child))
      return 0;
    n++;
  }
  if (n == 0)
    return 1;
  return sum + n - 1 == (lc->type == LAYOUT_LEFTRIGHT ? lc->sx : lc->sy);
}

// A root node whose size disagrees with its tiled children takes theirs, within the bounds of a
// window; anything else that does not add up is refused by the size check.
void layout_repair_root(struct layout_cell *root) {
  if (root->type == LAYOUT_WINDOWPANE)
    return;
  unsigned long long along = 0, across = 0;
  for (struct layout_cell *child : root->cells) {
    if (!layout_cell_has_tiled_child(child))
      continue;
    if (root->type == LAYOUT_LEFTRIGHT) {
      along += child->sx + 1ULL;
      across = child->sy + 1ULL;
    } else {
      along += child->sy + 1ULL;
      across = child->sx + 1ULL;
    }
  }
  if (along == 0 || across == 0 || along - 1 > WINDOW_MAXIMUM || across - 1 > WINDOW_MAXIMUM)
    return;
  unsigned int sx = (unsigned int)(root->type == LAYOUT_LEFTRIGHT ? along : across) - 1;
  unsigned int sy = (unsigned int)(root->type == LAYOUT_LEFTRIGHT ? across : along) - 1;
  if (sx != root->sx || sy != root->sy) {
    layout_print_cell(root, "layout_repair_root", 0);
    root->sx = sx;
    root->sy = sy;
  }
}

void layout_assign_panes_in_order(struct window *w, struct layout_cell *lc, size_t *next) {
  if (lc->type != LAYOUT_WINDOWPANE) {
    for (struct layout_cell *child : lc->cells)
      layout_assign_panes_in_order(w, child, next);
    return;
  }
  while (*next < w->panes.size() && w->panes[*next]->layout_cell != nullptr)
    (*next)++;
  if (*next < w->panes.size())
    layout_make_leaf(lc, w->panes[(*next)++]);
}

// Stacking order, active pane and last-panes stack as the JSON gave them.
void layout_apply_json_panes(struct layout_parse_state *ps, struct window *w) {
  auto &z = w->z_order;
  z.erase(std::remove_if(z.begin(), z.end(),
                         [](struct window_pane *wp) { return window_pane_is_floating(wp); }),
          z.end());
  std::vector<struct layout_parse_entry> by(ps->entries);
  std::stable_sort(by.begin(), by.end(),
                   [](const layout_parse_entry &a, const layout_parse_entry &b) {
                     return a.zindex > b.zindex;
                   });
  for (auto &e : by) {
    if (e.cell->flags & LAYOUT_CELL_FLOATING)
      z.insert(z.begin(), e.cell->wp);
  }

  for (auto &e : ps->entries) {
    if (e.active == 1)
      window_set_active_pane(w, e.cell->wp, 1);
  }

  std::vector<struct window_pane *> stack(w->last_panes);
  for (struct window_pane *wp : stack)
    window_pane_stack_remove(w->last_panes, wp);
  std::stable_sort(by.begin(), by.end(),
                   [](const layout_parse_entry &a, const layout_parse_entry &b) {
                     return a.last > b.last;
                   });
  for (auto &e : by) {
    if (e.last >= 0 && e.cell->wp != w->active)
      window_pane_stack_push(w->last_panes, e.cell->wp);
  }
}

int layout_apply(struct layout_parse_state *ps, struct window *w) {
  int json = ps->version == 2;

  unsigned int panes = window_count_panes(w, json);
  if (panes == 0) {
    layout_parse_fail(ps, "window @%u has no panes", w->id);
    return -1;
  }
  unsigned int cells = layout_count_cells(ps->root, json);
  while (cells > panes) {
    struct layout_cell *lc = ps->root != nullptr ? layout_last_pane_cell(ps->root) : nullptr;
    if (lc == nullptr) {
      layout_parse_fail(ps, json ? "invalid layout json" : "invalid layout");
      return -1;
    }
    if (json) {
      auto it = std::find_if(ps->entries.begin(), ps->entries.end(),
                             [lc](const layout_parse_entry &e) { return e.cell == lc; });
      if (it == ps->entries.end()) {
        layout_parse_fail(ps, "empty/missing layout parse context");
        return -1;
      }
      ps->entries.erase(it);
    }
    struct layout_cell *parent = lc->parent;
    int emptied = parent != nullptr && parent->cells.size() == 1;
    layout_destroy_cell(nullptr, lc, &ps->root);
    if (emptied)
      layout_drop_empty(ps, parent);
    cells--;
  }
  if (ps->root == nullptr || cells < panes) {
    layout_parse_fail(ps, "have %u panes but need %u", panes, cells);
    return -1;
  }

  // Cells given up pass their space on, so what is left may be wider than any window.
  layout_repair_root(ps->root);
  if (ps->root->sx > WINDOW_MAXIMUM || ps->root->sy > window_maximum_rows(ps->root->sx) ||
      !layout_check_sizes(ps->root)) {
    layout_parse_fail(ps, "size mismatch after applying layout");
    return -1;
  }

  // Every check is done: from here on the window changes.
  struct layout_cell *root = ps->root;
  ps->root = nullptr;
  if (layout_cell_has_tiled_child(root))
    window_resize(w, root->sx, root->sy, -1, -1);

  if (!json) {
    // The classic string knows nothing of floating panes: they keep their cells.
    for (struct window_pane *wp : w->panes) {
      struct layout_cell *lc = wp->layout_cell;
      if (!window_pane_is_floating(wp) || lc->parent == nullptr)
        continue;
      auto &siblings = lc->parent->cells;
      siblings.erase(std::find(siblings.begin(), siblings.end(), lc));
      lc->parent = nullptr;
    }
  }
  layout_free(w, 0);
  w->layout_root = root;

  if (json) {
    std::stable_sort(ps->entries.begin(), ps->entries.end(),
                     [](const layout_parse_entry &a, const layout_parse_entry &b) {
                       return a.index < b.index;
                     });
    for (size_t i = 0; i < ps->entries.size(); i++)
      layout_make_leaf(ps->entries[i].cell, w->panes[i]);
  } else {
    size_t next = 0;
    layout_assign_panes_in_order(w, root, &next);
    std::vector<struct layout_cell *> floating;
    for (struct window_pane *wp : w->panes) {
      if (window_pane_is_floating(wp))
        floating.push_back(wp->layout_cell);
    }
    if (w->panes.size() > 1 && root->type == LAYOUT_WINDOWPANE)
      root = layout_replace_with_node(w, root, LAYOUT_TOPBOTTOM);
    for (struct layout_cell *lc : floating) {
      lc->parent = root;
      root->cells.push_back(lc);
    }
  }

  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  if (json)
    layout_apply_json_panes(ps, w);

  recalculate_sizes();
  layout_print_cell(w->layout_root, "layout_parse", 0);
  if (!json)
    records_services.fire_window_event("window-layout-changed", w);
  return 0;
}

}  // namespace

int layout_parse(struct window *w, const char *layout, char **cause) {
  while (isspace((unsigned char)*layout))
    layout++;

  struct layout_parse_state ps;
  int result;
  if (*layout == '{')
    result = layout_parse_json(&ps, layout);
  else
    result = layout_parse_string(&ps, layout);
  if (result == 0)
    result = layout_apply(&ps, w);

  if (ps.root != nullptr)
    layout_free_cell(ps.root, 0);
  if (result != 0) {
    log_debug("%s: %s", __func__, ps.cause != nullptr ? ps.cause : "failed");
    if (cause != nullptr)
      *cause = ps.cause != nullptr ? ps.cause : xstrdup("invalid layout");
    else
      free(ps.cause);
    return -1;
  }
  free(ps.cause);
  return 0;
}
