// The mode tree's data model, building, flattening and drawing. Items keep their expansion and
// tag across rebuilds by tag, so a chooser can rebuild from live objects at any time.
#include "helper/mode/mode_tree.h"

#include <cstdlib>
#include <cstring>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

const char *mode_tree_prefix_template =
    "#[fg=themelightgrey]#[bg=default]#[noacs]"
    "#{p/#{mode_tree_key_width}:#{?#{!=:#{mode_tree_key},},(#{mode_tree_key}),}}"
    "#{R:#{?mode_tree_parent_last,    ,#[acs]x#[fg=themelightgrey]#[bg=default]#[noacs]   },"
    "#{mode_tree_repeat}}"
    "#{?mode_tree_branch,#[acs]#{?mode_tree_last,mq,tq}+#[fg=themelightgrey]#[bg=default]"
    "#[noacs] ,}"
    "#{?mode_tree_has_children,#{?mode_tree_expanded,#[fg=themered]-#[fg=themelightgrey]"
    "#[bg=default]#[noacs] ,#[fg=themegreen]+#[fg=themelightgrey]#[bg=default]#[noacs] },"
    "#{?mode_tree_flat,,  }}";

static const char *const mode_tree_help_start[] = {
    MODE_TREE_HELP("      Up, k", "Move cursor up"),
    MODE_TREE_HELP("    Down, j", "Move cursor down"),
    MODE_TREE_HELP("          g", "Go to top"),
    MODE_TREE_HELP("          G", "Go to bottom"),
    MODE_TREE_HELP(" PPage, C-b", "Page up"),
    MODE_TREE_HELP(" NPage, C-f", "Page down"),
    MODE_TREE_HELP("    Left, h", "Collapse %1"),
    MODE_TREE_HELP("   Right, l", "Expand %1"),
    MODE_TREE_HELP("        M--", "Collapse all %1s"),
    MODE_TREE_HELP("        M-+", "Expand all %1s"),
    MODE_TREE_HELP("          t", "Toggle %1 tag"),
    MODE_TREE_HELP("          T", "Untag all %1s"),
    MODE_TREE_HELP("        C-t", "Tag all %1s"),
    MODE_TREE_HELP("        C-s", "Search forward"),
    MODE_TREE_HELP("          n", "Repeat search forward"),
    MODE_TREE_HELP("          N", "Repeat search backward"),
    MODE_TREE_HELP("          f", "Filter %1s"),
    MODE_TREE_HELP("          O", "Change sort order"),
    MODE_TREE_HELP("          r", "Reverse sort order"),
    MODE_TREE_HELP("          v", "Toggle preview"),
    nullptr};
const char *mode_tree_help_last =
    MODE_TREE_HELP("  q, Escape", "Exit mode");

const char *const *mode_tree_help_lines = mode_tree_help_start;

static void mode_tree_free_item(struct mode_tree_item *mti) {
  for (auto *child : mti->children)
    mode_tree_free_item(child);
  free(mti->name);
  free(mti->text);
  free(mti->keystr);
  delete mti;
}

static void mode_tree_free_items(std::vector<struct mode_tree_item *> &items) {
  for (auto *mti : items)
    mode_tree_free_item(mti);
  items.clear();
}

// Indexes the saved items by tag; the first in depth-first order wins, as a walk would find it.
static void mode_tree_index_saved(std::unordered_map<uint64_t, struct mode_tree_item *> &index,
                                  std::vector<struct mode_tree_item *> &items) {
  for (auto *mti : items) {
    index.emplace(mti->tag, mti);
    mode_tree_index_saved(index, mti->children);
  }
}

static unsigned int mode_tree_line_key_count(struct mode_tree *mtd) {
  return (unsigned int)mtd->line_list.size();
}

static void mode_tree_clear_lines(struct mode_tree *mtd) {
  mtd->line_list.clear();
  mtd->depth = 0;
  mtd->maxdepth = 0;
}

static void mode_tree_build_lines(struct mode_tree *mtd,
                                  std::vector<struct mode_tree_item *> &items,
                                  unsigned int depth) {
  mtd->depth = depth;
  if (depth > mtd->maxdepth)
    mtd->maxdepth = depth;
  int flat = 1;
  for (size_t i = 0; i < items.size(); i++) {
    struct mode_tree_item *mti = items[i];
    struct mode_tree_line line = {mti, depth, i + 1 == items.size(), 0};
    mti->line = (unsigned int)mtd->line_list.size();
    mtd->line_list.push_back(line);
    if (!mti->children.empty()) {
      flat = 0;
      if (mti->expanded)
        mode_tree_build_lines(mtd, mti->children, depth + 1);
    }

    key_code key = KEYC_NONE;
    if (mtd->keycb != nullptr) {
      key = mtd->keycb(mtd->modedata, mti->itemdata, mti->line);
      if (key == KEYC_UNKNOWN)
        key = KEYC_NONE;
    } else if (mti->line < 10) {
      key = '0' + mti->line;
    } else if (mti->line < MODE_TREE_LINE_KEYS) {
      key = KEYC_META | ('a' + mti->line - 10);
    }
    mti->key = key;
    free(mti->keystr);
    mti->keystr = nullptr;
    mti->keylen = 0;
    if (key != KEYC_NONE) {
      mti->keystr = xstrdup(key_string_lookup_key(key, 0));
      mti->keylen = strlen(mti->keystr);
    }
  }
  for (auto *mti : items)
    mtd->line_list[mti->line].flat = flat;
}

static void mode_tree_check_selected(struct mode_tree *mtd) {
  unsigned int count = mode_tree_line_key_count(mtd);
  if (count > mtd->height) {
    if (mtd->offset > count - mtd->height)
      mtd->offset = count - mtd->height;
  } else {
    mtd->offset = 0;
  }
  if (mtd->current < mtd->offset)
    mtd->offset = mtd->current;
  else if (mtd->height != 0 && mtd->current > mtd->offset + mtd->height - 1)
    mtd->offset = mtd->current - mtd->height + 1;
}

static void mode_tree_set_height(struct mode_tree *mtd) {
  struct screen *s = mtd->screen;
  unsigned int sy = screen_size_y(s);
  unsigned int count = mode_tree_line_key_count(mtd);
  if (mtd->heightcb != nullptr) {
    unsigned int height = mtd->heightcb(mtd, sy);
    if (height < sy)
      mtd->height = sy - height;
  } else if (mtd->preview == 1) {
    mtd->height = (sy / 3) * 2;
    if (mtd->height > count)
      mtd->height = sy / 2;
    if (mtd->height < 10)
      mtd->height = sy;
  } else if (mtd->preview == 2) {
    mtd->height = sy / 4;
    if (mtd->height > count)
      mtd->height = count;
    if (mtd->height < 2)
      mtd->height = 2;
  } else {
    mtd->height = sy;
  }
  if (mtd->preview == 0 || sy < 2 || sy - mtd->height < 2 || mtd->height > sy)
    mtd->height = sy;
}

struct mode_tree *mode_tree_start(struct window_pane *wp, struct args *args,
                                  mode_tree_build_cb buildcb, mode_tree_draw_cb drawcb,
                                  mode_tree_search_cb searchcb, mode_tree_menu_cb menucb,
                                  mode_tree_height_cb heightcb, mode_tree_key_cb keycb,
                                  mode_tree_swap_cb swapcb, mode_tree_sort_cb sortcb,
                                  mode_tree_help_cb helpcb, void *modedata,
                                  const struct menu_item *menu, struct screen **s) {
  auto *mtd = new mode_tree();
  mtd->references = 1;
  mtd->zoomed = -1;
  mtd->wp = wp;
  mtd->modedata = modedata;
  mtd->menu = menu;

  int previews = args != nullptr ? args_has(args, 'N') : 0;
  if (previews == 0)
    mtd->preview = 1;
  else if (previews == 1)
    mtd->preview = 0;
  else
    mtd->preview = 2;
  if (drawcb == nullptr)
    mtd->preview = 0;

  const char *order = args != nullptr ? args_get(args, 'O') : nullptr;
  mtd->sort_crit.order = order != nullptr ? sort_order_from_string(order) : SORT_END;
  if (mtd->sort_crit.order < 0)
    mtd->sort_crit.order = SORT_END;
  mtd->sort_crit.reverse = args != nullptr && args_has(args, 'r');
  mtd->sort_crit.orders = nullptr;
  const char *filter = args != nullptr ? args_get(args, 'f') : nullptr;
  if (filter != nullptr)
    mtd->filter = xstrdup(filter);

  mtd->buildcb = buildcb;
  mtd->drawcb = drawcb;
  mtd->searchcb = searchcb;
  mtd->menucb = menucb;
  mtd->heightcb = heightcb;
  mtd->keycb = keycb;
  mtd->swapcb = swapcb;
  mtd->sortcb = sortcb;
  mtd->helpcb = helpcb;

  mtd->screen = new screen();
  screen_init(mtd->screen, screen_size_x(&wp->base), screen_size_y(&wp->base), 0);
  mtd->screen->mode &= ~MODE_CURSOR;
  *s = mtd->screen;
  return mtd;
}

void mode_tree_zoom(struct mode_tree *mtd, struct args *args) {
  struct window_pane *wp = mtd->wp;
  if (args_has(args, 'Z')) {
    mtd->zoomed = (wp->window->flags & WINDOW_ZOOMED) != 0;
    if (!mtd->zoomed && window_zoom(wp) == 0)
      server_redraw_window(wp->window);
  } else {
    mtd->zoomed = -1;
  }
}

void mode_tree_build(struct mode_tree *mtd) {
  uint64_t tag = UINT64_MAX;
  int have_tag = 0;
  if (!mtd->line_list.empty() && mtd->current < mtd->line_list.size()) {
    tag = mtd->line_list[mtd->current].item->tag;
    have_tag = 1;
  }

  mtd->saved = std::move(mtd->children);
  mtd->children.clear();
  mtd->saved_by_tag.clear();
  mode_tree_index_saved(mtd->saved_by_tag, mtd->saved);

  if (mtd->sortcb != nullptr)
    mtd->sortcb(&mtd->sort_crit);
  mtd->buildcb(mtd->modedata, &mtd->sort_crit, &tag, mtd->filter);
  mtd->no_matches = mtd->children.empty();
  if (mtd->no_matches)
    mtd->buildcb(mtd->modedata, &mtd->sort_crit, &tag, nullptr);

  mtd->saved_by_tag.clear();
  mode_tree_free_items(mtd->saved);
  mode_tree_clear_lines(mtd);
  mode_tree_build_lines(mtd, mtd->children, 0);

  if (!have_tag && tag == UINT64_MAX && !mtd->line_list.empty() &&
      mtd->current < mtd->line_list.size())
    tag = mtd->line_list[mtd->current].item->tag;
  mtd->width = screen_size_x(mtd->screen);
  mode_tree_set_height(mtd);
  mode_tree_set_current(mtd, tag);
  mode_tree_check_selected(mtd);
}

void mode_tree_resize(struct mode_tree *mtd, unsigned int sx, unsigned int sy) {
  screen_resize(mtd->screen, sx, sy, 0);
  mode_tree_build(mtd);
  mode_tree_draw(mtd);
  mtd->wp->flags |= PANE_REDRAW;
}

void mode_tree_release(struct mode_tree *mtd) {
  if (--mtd->references == 0)
    delete mtd;
}

void mode_tree_free(struct mode_tree *mtd) {
  struct window_pane *wp = mtd->wp;
  if (mtd->zoomed == 0)
    server_unzoom_window(wp->window);
  mode_tree_clear_prompt(mtd);
  mode_tree_free_items(mtd->children);
  mtd->saved_by_tag.clear();
  mode_tree_free_items(mtd->saved);
  mode_tree_clear_lines(mtd);
  screen_free(mtd->screen);
  delete mtd->screen;
  mtd->screen = nullptr;
  free(mtd->search);
  mtd->search = nullptr;
  free(mtd->filter);
  mtd->filter = nullptr;
  mtd->dead = 1;
  mode_tree_release(mtd);
}

struct mode_tree_item *mode_tree_add(struct mode_tree *mtd, struct mode_tree_item *parent,
                                     void *itemdata, uint64_t tag, const char *name,
                                     const char *text, int expanded) {
  log_debug("%s: %llu, %s %s", "mode_tree_add", (unsigned long long)tag, name,
            text != nullptr ? text : "");
  auto *mti = new mode_tree_item();
  mti->parent = parent;
  mti->itemdata = itemdata;
  mti->tag = tag;
  mti->name = xstrdup(name);
  mti->text = text != nullptr ? xstrdup(text) : nullptr;
  mti->key = KEYC_NONE;

  auto found = mtd->saved_by_tag.find(tag);
  struct mode_tree_item *saved = found != mtd->saved_by_tag.end() ? found->second : nullptr;
  if (saved != nullptr) {
    if (parent == nullptr || parent->expanded)
      mti->tagged = saved->tagged;
    mti->expanded = saved->expanded;
  } else if (expanded == -1) {
    mti->expanded = 1;
  } else {
    mti->expanded = expanded;
  }

  if (parent != nullptr)
    parent->children.push_back(mti);
  else
    mtd->children.push_back(mti);
  return mti;
}

void mode_tree_remove(struct mode_tree *mtd, struct mode_tree_item *mti) {
  auto &list = mti->parent != nullptr ? mti->parent->children : mtd->children;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == mti) {
      list.erase(it);
      break;
    }
  }
  mode_tree_free_item(mti);
}

void mode_tree_draw_as_parent(struct mode_tree_item *mti) { mti->draw_as_parent = 1; }
void mode_tree_no_tag(struct mode_tree_item *mti) { mti->no_tag = 1; }
void mode_tree_align(struct mode_tree_item *mti, int align) { mti->align = align; }
void mode_tree_view_name(struct mode_tree *mtd, const char *name) { mtd->view_name = name; }
void mode_tree_text_callback(struct mode_tree *mtd, mode_tree_text_cb cb) { mtd->textcb = cb; }

void *mode_tree_get_current(struct mode_tree *mtd) {
  if (mtd->line_list.empty() || mtd->current >= mtd->line_list.size())
    return nullptr;
  return mtd->line_list[mtd->current].item->itemdata;
}

const char *mode_tree_get_current_name(struct mode_tree *mtd) {
  if (mtd->line_list.empty() || mtd->current >= mtd->line_list.size())
    return nullptr;
  return mtd->line_list[mtd->current].item->name;
}

void mode_tree_select_top(struct mode_tree *mtd) {
  mtd->current = 0;
  mtd->offset = 0;
}

void mode_tree_expand_current(struct mode_tree *mtd) {
  if (mtd->line_list.empty())
    return;
  struct mode_tree_item *mti = mtd->line_list[mtd->current].item;
  if (!mti->expanded) {
    mti->expanded = 1;
    mode_tree_build(mtd);
  }
}

void mode_tree_collapse_current(struct mode_tree *mtd) {
  if (mtd->line_list.empty())
    return;
  struct mode_tree_item *mti = mtd->line_list[mtd->current].item;
  if (mti->expanded) {
    mti->expanded = 0;
    mode_tree_build(mtd);
  }
}

void mode_tree_expand(struct mode_tree *mtd, uint64_t tag) {
  for (auto &line : mtd->line_list) {
    if (line.item->tag == tag) {
      if (!line.item->expanded) {
        line.item->expanded = 1;
        mode_tree_build(mtd);
      }
      return;
    }
  }
}

int mode_tree_set_current(struct mode_tree *mtd, uint64_t tag) {
  int found = 0;
  for (size_t i = 0; i < mtd->line_list.size(); i++) {
    if (mtd->line_list[i].item->tag == tag) {
      mtd->current = (unsigned int)i;
      found = 1;
      break;
    }
  }
  if (!found) {
    unsigned int count = mode_tree_line_key_count(mtd);
    if (count == 0)
      mtd->current = 0;
    else if (mtd->current >= count)
      mtd->current = count - 1;
  }
  mode_tree_check_selected(mtd);
  return found;
}

unsigned int mode_tree_count_tagged(struct mode_tree *mtd) {
  unsigned int n = 0;
  for (auto &line : mtd->line_list) {
    if (line.item->tagged)
      n++;
  }
  return n;
}

void mode_tree_each_tagged(struct mode_tree *mtd, mode_tree_each_cb cb, struct client *c,
                           key_code key, int current) {
  int fired = 0;
  // The callback may rebuild the tree, so the count is read again every time round.
  for (size_t i = 0; i < mtd->line_list.size(); i++) {
    struct mode_tree_item *mti = mtd->line_list[i].item;
    if (mti->tagged) {
      fired = 1;
      cb(mtd->modedata, mti->itemdata, c, key);
    }
  }
  if (!fired && current && !mtd->line_list.empty() && mtd->current < mtd->line_list.size())
    cb(mtd->modedata, mtd->line_list[mtd->current].item->itemdata, c, key);
}

void mode_tree_up(struct mode_tree *mtd, int wrap) {
  unsigned int count = mode_tree_line_key_count(mtd);
  if (count == 0)
    return;
  if (mtd->current == 0) {
    if (wrap) {
      mtd->current = count - 1;
      if (count >= mtd->height)
        mtd->offset = count - mtd->height;
    }
  } else {
    mtd->current--;
    if (mtd->current < mtd->offset)
      mtd->offset--;
  }
}

int mode_tree_down(struct mode_tree *mtd, int wrap) {
  unsigned int count = mode_tree_line_key_count(mtd);
  if (count == 0)
    return 0;
  if (mtd->current == count - 1) {
    if (!wrap)
      return 0;
    mtd->current = 0;
    mtd->offset = 0;
  } else {
    mtd->current++;
    if (mtd->current > mtd->offset + mtd->height - 1)
      mtd->offset++;
  }
  return 1;
}
