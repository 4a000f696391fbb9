// The keys and mouse events common to every chooser, tagging, swapping, the search walk over the
// whole item tree (collapsed parts included), the filter and running a chosen command.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/mode/mode_tree.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/session/window.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"

// The prompt and menus (mode_tree_prompt.cpp).
int mode_tree_prompt_key(struct mode_tree *mtd, struct client *c, key_code key,
                         struct mouse_event *m);
void mode_tree_display_menu(struct mode_tree *mtd, struct client *c, unsigned int x,
                            unsigned int y, int outside);

enum mode_tree_action {
  MTA_NONE,
  MTA_EXIT,
  MTA_UP,
  MTA_DOWN,
  MTA_PPAGE,
  MTA_NPAGE,
  MTA_TOP,
  MTA_BOTTOM,
  MTA_EXPAND,
  MTA_COLLAPSE,
  MTA_EXPAND_ALL,
  MTA_COLLAPSE_ALL,
  MTA_TAG,
  MTA_UNTAG_ALL,
  MTA_TAG_ALL,
  MTA_SEARCH_PROMPT,
  MTA_SEARCH_NEXT,
  MTA_SEARCH_PREVIOUS,
  MTA_FILTER_PROMPT,
  MTA_FILTER_CLEAR,
  MTA_ORDER,
  MTA_REVERSE,
  MTA_PREVIEW,
  MTA_HELP,
  MTA_SWAP_DOWN,
  MTA_SWAP_UP,
};

static const struct {
  const char *name;
  enum mode_tree_action action;
} mode_tree_key_table[] = {
    {"Escape", MTA_EXIT},         {"q", MTA_EXIT},           {"C-[", MTA_EXIT},
    {"C-g", MTA_EXIT},            {"Up", MTA_UP},            {"k", MTA_UP},
    {"C-p", MTA_UP},              {"WheelUpPane", MTA_UP},   {"Down", MTA_DOWN},
    {"j", MTA_DOWN},              {"C-n", MTA_DOWN},         {"WheelDownPane", MTA_DOWN},
    {"PPage", MTA_PPAGE},         {"C-b", MTA_PPAGE},        {"NPage", MTA_NPAGE},
    {"C-f", MTA_NPAGE},           {"g", MTA_TOP},            {"Home", MTA_TOP},
    {"G", MTA_BOTTOM},            {"End", MTA_BOTTOM},       {"+", MTA_EXPAND},
    {"l", MTA_EXPAND},            {"Right", MTA_EXPAND},     {"-", MTA_COLLAPSE},
    {"h", MTA_COLLAPSE},          {"Left", MTA_COLLAPSE},    {"M-+", MTA_EXPAND_ALL},
    {"M--", MTA_COLLAPSE_ALL},    {"t", MTA_TAG},            {"T", MTA_UNTAG_ALL},
    {"C-t", MTA_TAG_ALL},         {"/", MTA_SEARCH_PROMPT},  {"?", MTA_SEARCH_PROMPT},
    {"C-s", MTA_SEARCH_PROMPT},   {"n", MTA_SEARCH_NEXT},    {"N", MTA_SEARCH_PREVIOUS},
    {"f", MTA_FILTER_PROMPT},     {"c", MTA_FILTER_CLEAR},   {"O", MTA_ORDER},
    {"r", MTA_REVERSE},           {"v", MTA_PREVIEW},        {"F1", MTA_HELP},
    {"C-h", MTA_HELP},            {"J", MTA_SWAP_DOWN},      {"S-Down", MTA_SWAP_DOWN},
    {"K", MTA_SWAP_UP},           {"S-Up", MTA_SWAP_UP},
};

static int mode_tree_is_mouse(key_code key) {
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST) ||
         (key & KEYC_MASK_KEY) == KEYC_MOUSE;
}

static const char *mode_tree_key_name(key_code key) {
  return key_string_lookup_key(key & (KEYC_MASK_KEY | KEYC_MASK_MODIFIERS), 0);
}

static enum mode_tree_action mode_tree_find_action(key_code key) {
  const char *name = mode_tree_key_name(key);
  for (const auto &entry : mode_tree_key_table) {
    if (strcmp(entry.name, name) == 0)
      return entry.action;
  }
  return MTA_NONE;
}

static void mode_tree_set_tagged(std::vector<struct mode_tree_item *> &items, int tagged) {
  for (auto *mti : items) {
    mti->tagged = tagged;
    mode_tree_set_tagged(mti->children, tagged);
  }
}

static void mode_tree_set_expanded(std::vector<struct mode_tree_item *> &items, int expanded) {
  for (auto *mti : items)
    mti->expanded = expanded;
}

static void mode_tree_swap(struct mode_tree *mtd, int direction) {
  if (mtd->swapcb == nullptr || mtd->line_list.empty())
    return;
  unsigned int depth = mtd->line_list[mtd->current].depth;
  unsigned int at = mtd->current;
  for (;;) {
    if (direction > 0 ? at + 1 >= mtd->line_list.size() : at == 0)
      return;
    at = direction > 0 ? at + 1 : at - 1;
    unsigned int d = mtd->line_list[at].depth;
    if (d > depth)
      continue;
    if (d < depth)
      return;
    break;
  }
  if (mtd->swapcb(mtd->line_list[mtd->current].item->itemdata, mtd->line_list[at].item->itemdata,
                  &mtd->sort_crit)) {
    mtd->current = at;
    mode_tree_build(mtd);
  }
}

// The item after mti in a depth-first walk of the whole tree, wrapping to the first.
static struct mode_tree_item *mode_tree_next(struct mode_tree *mtd, struct mode_tree_item *mti) {
  if (!mti->children.empty())
    return mti->children.front();
  for (struct mode_tree_item *at = mti; at != nullptr; at = at->parent) {
    auto &siblings = at->parent != nullptr ? at->parent->children : mtd->children;
    for (size_t i = 0; i + 1 < siblings.size(); i++) {
      if (siblings[i] == at)
        return siblings[i + 1];
    }
  }
  return mtd->children.front();
}

static struct mode_tree_item *mode_tree_last_descendant(struct mode_tree_item *mti) {
  while (!mti->children.empty())
    mti = mti->children.back();
  return mti;
}

static struct mode_tree_item *mode_tree_previous(struct mode_tree *mtd,
                                                 struct mode_tree_item *mti) {
  auto &siblings = mti->parent != nullptr ? mti->parent->children : mtd->children;
  for (size_t i = 1; i < siblings.size(); i++) {
    if (siblings[i] == mti)
      return mode_tree_last_descendant(siblings[i - 1]);
  }
  if (mti->parent != nullptr)
    return mti->parent;
  return mode_tree_last_descendant(mtd->children.back());
}

static int mode_tree_matches(struct mode_tree *mtd, struct mode_tree_item *mti) {
  if (mtd->searchcb != nullptr)
    return mtd->searchcb(mtd->modedata, mti->itemdata, mtd->search, mtd->search_icase);
  if (mtd->search_icase)
    return strcasestr(mti->name, mtd->search) != nullptr;
  return strstr(mti->name, mtd->search) != nullptr;
}

static void mode_tree_search_set(struct mode_tree *mtd) {
  if (mtd->search == nullptr || mtd->line_list.empty() || mtd->children.empty())
    return;
  struct mode_tree_item *start = mtd->line_list[mtd->current].item;
  struct mode_tree_item *mti = start, *found = nullptr;
  for (;;) {
    mti = mtd->search_backwards ? mode_tree_previous(mtd, mti) : mode_tree_next(mtd, mti);
    if (mti == start)
      break;
    if (mode_tree_matches(mtd, mti)) {
      found = mti;
      break;
    }
  }
  if (found == nullptr)
    return;
  uint64_t tag = found->tag;
  for (struct mode_tree_item *p = found->parent; p != nullptr; p = p->parent)
    p->expanded = 1;
  mode_tree_build(mtd);
  mode_tree_set_current(mtd, tag);
  mode_tree_draw(mtd);
  mtd->wp->flags |= PANE_REDRAW;
}

void mode_tree_set_search(struct mode_tree *mtd, const char *text) {
  if (mtd->dead)
    return;
  free(mtd->search);
  mtd->search = nullptr;
  if (text == nullptr || *text == '\0')
    return;
  mtd->search = xstrdup(text);
  mtd->search_icase = 1;
  for (const char *p = text; *p != '\0'; p++) {
    if (tolower((unsigned char)*p) != (unsigned char)*p) {
      mtd->search_icase = 0;
      break;
    }
  }
  mode_tree_search_set(mtd);
}

void mode_tree_set_filter(struct mode_tree *mtd, const char *text) {
  if (mtd->dead)
    return;
  free(mtd->filter);
  mtd->filter = text != nullptr && *text != '\0' ? xstrdup(text) : nullptr;
  mode_tree_build(mtd);
  mode_tree_draw(mtd);
  mtd->wp->flags |= PANE_REDRAW;
}

// Mouse keys with an event record: the key becomes what is left of it for the mode.
static void mode_tree_mouse(struct mode_tree *mtd, struct client *c, key_code *key,
                            struct mouse_event *m, unsigned int *xp, unsigned int *yp) {
  unsigned int x, y;
  if (cmd_mouse_at(mtd->wp, m, &x, &y, 0) != 0) {
    *key = KEYC_NONE;
    return;
  }
  if (xp != nullptr)
    *xp = x;
  if (yp != nullptr)
    *yp = y;
  const char *name = mode_tree_key_name(*key);
  int menu = strcmp(name, "MouseDown3Pane") == 0;
  if (x >= mtd->width || y >= mtd->height) {
    if (menu)
      mode_tree_display_menu(mtd, c, x, y, 1);
    if (mtd->preview == 0)
      *key = KEYC_NONE;
    return;
  }
  unsigned int line = mtd->offset + y;
  if (line < mtd->line_list.size()) {
    if (strcmp(name, "MouseDown1Pane") == 0 || menu || strcmp(name, "DoubleClick1Pane") == 0)
      mtd->current = line;
    if (menu)
      mode_tree_display_menu(mtd, c, x, y, 0);
    if (strcmp(name, "DoubleClick1Pane") == 0)
      *key = '\r';
    else
      *key = KEYC_NONE;
  } else {
    if (menu)
      mode_tree_display_menu(mtd, c, x, y, 0);
    *key = KEYC_NONE;
  }
}

static int mode_tree_search_callback(struct client *, void *data, const char *text, int done) {
  auto *mtd = static_cast<struct mode_tree *>(data);
  if (mtd->dead)
    return 1;
  mode_tree_set_search(mtd, text);
  return done != PROMPT_DONE_CHANGE;
}

static int mode_tree_filter_callback(struct client *, void *data, const char *text, int done) {
  auto *mtd = static_cast<struct mode_tree *>(data);
  if (mtd->dead)
    return 1;
  mode_tree_set_filter(mtd, text);
  return done != PROMPT_DONE_CHANGE;
}

int mode_tree_key(struct mode_tree *mtd, struct client *c, key_code *key, struct mouse_event *m,
                  unsigned int *xp, unsigned int *yp) {
  if (mtd->line_list.empty()) {
    *key = KEYC_NONE;
    return 1;
  }
  if (mtd->prompt != nullptr) {
    mtd->references++;
    int used = mode_tree_prompt_key(mtd, c, *key, m);
    int dead = mtd->dead;
    mode_tree_release(mtd);
    if (used || dead) {
      *key = KEYC_NONE;
      return 0;
    }
    if (mtd->line_list.empty()) {
      *key = KEYC_NONE;
      return 1;
    }
  }
  int mouse = mode_tree_is_mouse(*key);
  if (mtd->help_shown) {
    if (!mouse && *key != KEYC_FOCUS_IN && *key != KEYC_FOCUS_OUT) {
      mtd->help_shown = 0;
      mode_tree_draw(mtd);
      mtd->wp->flags |= PANE_REDRAW;
    }
    *key = KEYC_NONE;
    return 0;
  }
  if (mouse && m != nullptr) {
    mode_tree_mouse(mtd, c, key, m, xp, yp);
    return 0;
  }

  for (size_t i = 0; i < mtd->line_list.size(); i++) {
    if (mtd->line_list[i].item->key != KEYC_NONE && *key == mtd->line_list[i].item->key) {
      mtd->current = (unsigned int)i;
      *key = '\r';
      return 0;
    }
  }

  enum mode_tree_action action = mode_tree_find_action(*key);
  if (action == MTA_NONE)
    return 0;
  struct mode_tree_line *line = &mtd->line_list[mtd->current];
  struct mode_tree_item *current = line->item;
  unsigned int count = (unsigned int)mtd->line_list.size();
  switch (action) {
  case MTA_NONE:
    break;
  case MTA_EXIT:
    return 1;
  case MTA_UP:
    mode_tree_up(mtd, 1);
    break;
  case MTA_DOWN:
    mode_tree_down(mtd, 1);
    break;
  case MTA_PPAGE:
    for (unsigned int i = 0; i < mtd->height && mtd->current != 0; i++)
      mode_tree_up(mtd, 0);
    break;
  case MTA_NPAGE:
    for (unsigned int i = 0; i < mtd->height; i++) {
      if (!mode_tree_down(mtd, 0))
        break;
    }
    break;
  case MTA_TOP:
    mtd->current = 0;
    mtd->offset = 0;
    break;
  case MTA_BOTTOM:
    mtd->current = count - 1;
    if (mtd->height - 1 >= count - 1)
      mtd->offset = 0;
    else
      mtd->offset = count - mtd->height;
    break;
  case MTA_EXPAND:
    if (line->flat || current->expanded)
      mode_tree_down(mtd, 0);
    else {
      current->expanded = 1;
      mode_tree_build(mtd);
    }
    break;
  case MTA_COLLAPSE:
    if (line->flat || !current->expanded) {
      struct mode_tree_item *parent = current->parent;
      if (parent == nullptr) {
        mode_tree_up(mtd, 0);
      } else {
        parent->expanded = 0;
        mtd->current = parent->line;
        mode_tree_build(mtd);
      }
    } else {
      current->expanded = 0;
      mode_tree_build(mtd);
    }
    break;
  case MTA_EXPAND_ALL:
    mode_tree_set_expanded(mtd->children, 1);
    mode_tree_build(mtd);
    break;
  case MTA_COLLAPSE_ALL:
    mode_tree_set_expanded(mtd->children, 0);
    mode_tree_build(mtd);
    break;
  case MTA_TAG:
    if (current->no_tag)
      break;
    if (!current->tagged) {
      for (struct mode_tree_item *p = current->parent; p != nullptr; p = p->parent)
        p->tagged = 0;
      mode_tree_set_tagged(current->children, 0);
      current->tagged = 1;
    } else {
      current->tagged = 0;
    }
    if (m != nullptr)
      mode_tree_down(mtd, 0);
    break;
  case MTA_UNTAG_ALL:
    for (auto &l : mtd->line_list)
      l.item->tagged = 0;
    break;
  case MTA_TAG_ALL:
    for (auto &l : mtd->line_list) {
      struct mode_tree_item *mti = l.item;
      if ((mti->parent == nullptr && !mti->no_tag) ||
          (mti->parent != nullptr && mti->parent->no_tag))
        mti->tagged = 1;
      else
        mti->tagged = 0;
    }
    break;
  case MTA_SEARCH_PROMPT:
    mtd->search_backwards = 0;
    mode_tree_set_prompt(mtd, c, "(search) ", "", PROMPT_TYPE_SEARCH, PROMPT_NOFORMAT,
                         mode_tree_search_callback, nullptr, mtd);
    break;
  case MTA_FILTER_PROMPT:
    mode_tree_set_prompt(mtd, c, "(filter) ", mtd->filter != nullptr ? mtd->filter : "",
                         PROMPT_TYPE_SEARCH, PROMPT_NOFORMAT, mode_tree_filter_callback, nullptr,
                         mtd);
    break;
  case MTA_SEARCH_NEXT:
    mtd->search_backwards = 0;
    mode_tree_search_set(mtd);
    break;
  case MTA_SEARCH_PREVIOUS:
    mtd->search_backwards = 1;
    mode_tree_search_set(mtd);
    break;
  case MTA_FILTER_CLEAR:
    mode_tree_clear_prompt(mtd);
    mode_tree_set_filter(mtd, nullptr);
    break;
  case MTA_ORDER:
    sort_next_order(&mtd->sort_crit);
    mode_tree_build(mtd);
    break;
  case MTA_REVERSE:
    mtd->sort_crit.reverse = !mtd->sort_crit.reverse;
    mode_tree_build(mtd);
    break;
  case MTA_PREVIEW:
    if (mtd->preview == 1)
      mtd->preview = 0;
    else if (mtd->preview == 0)
      mtd->preview = 2;
    else
      mtd->preview = 1;
    mode_tree_build(mtd);
    break;
  case MTA_HELP:
    mtd->help_shown = 1;
    mode_tree_draw(mtd);
    break;
  case MTA_SWAP_DOWN:
    mode_tree_swap(mtd, 1);
    break;
  case MTA_SWAP_UP:
    mode_tree_swap(mtd, -1);
    break;
  }
  return 0;
}

void mode_tree_run_command(struct client *c, struct cmd_find_state *fs, const char *template_,
                           const char *name) {
  char *command = cmd_template_replace(template_, name, 1);
  if (command != nullptr && *command != '\0') {
    struct cmdq_state *state = cmdq_new_state(fs, nullptr, 0);
    char *error = nullptr;
    if (cmd_parse_and_append(command, nullptr, c, state, &error) == CMD_PARSE_ERROR) {
      if (c != nullptr && error != nullptr) {
        error[0] = (char)toupper((unsigned char)error[0]);
        status_message_set(c, -1, 1, 0, 0, "%s", error);
      }
      free(error);
    }
    cmdq_free_state(state);
  }
  free(command);
}

key_code mode_tree_line_key(struct format_tree *ft, const char *key_format, unsigned int line) {
  format_add(ft, "line", "%u", line);
  char *expanded = format_expand(ft, key_format);
  key_code key = key_string_lookup_string(expanded);
  free(expanded);
  format_free(ft);
  return key;
}

key_code mode_tree_menu_key(key_code key) { return key == '\024' ? 't' | KEYC_CTRL : key; }
