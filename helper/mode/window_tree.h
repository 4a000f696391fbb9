// Tree mode's shared records: the mode data and the item records, used by the mode itself
// (window_tree.cpp) and its previews and information view (window_tree_draw.cpp).
#pragma once

#include <vector>

#include "helper/cmd/cmd_find.h"

struct mode_tree;
struct screen_write_ctx;
struct session;
struct window_pane;
struct winlink;

#define WINDOW_TREE_SESSION 1
#define WINDOW_TREE_WINDOW 2
#define WINDOW_TREE_PANE 3

// A preview box is never narrower than this many columns.
#define WINDOW_TREE_BOX_WIDTH 24

struct window_tree_itemdata {
  int type;
  int session;  // session id
  int winlink;  // winlink index, -1 for a session
  int pane;     // pane id, -1 unless a pane
};

struct window_tree_modedata {
  struct window_pane *wp;
  int dead;
  int references;
  struct mode_tree *mtd;
  char *format;
  char *key_format;
  int default_keys;  // the key format is the default one
  char *command;
  int squash_groups;
  int hide_self;
  int info_view;
  int prompt_flags;
  std::vector<struct window_tree_itemdata *> item_list;
  const char *entered;
  struct cmd_find_state fs;
  int type;  // the starting item's kind for the first build, then 0
  int offset;
  int left;
  int right;
  unsigned int start;
  unsigned int end;
  unsigned int each;
};

// What an item names now: nothing (all null) when its object is gone.
void window_tree_pull_item(struct window_tree_itemdata *item, struct session **sp,
                           struct winlink **wlp, struct window_pane **wp);
// The preview or information view of an item, drawn at the writer's cursor.
void window_tree_draw(void *modedata, void *itemdata, struct screen_write_ctx *ctx,
                      unsigned int sx, unsigned int sy);
