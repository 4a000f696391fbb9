// The generic chooser under the tree, buffer, client and customize modes: a tree of items built
// by the owning mode, flattened into the lines shown, with the current line, the preview box, the
// help overlay, tags, search, filter and the keys common to every chooser.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "helper/ipc/sort.h"
#include "helper/vesk.h"

struct args;
struct client;
struct format_tree;
struct menu_item;
struct mode_tree;
struct mouse_event;
struct prompt;
struct screen;
struct screen_write_ctx;
struct window_pane;

// The generic keys give line keys to at most this many lines (0-9, M-a to M-z).
#define MODE_TREE_LINE_KEYS 36
// The help box is never narrower than this.
#define MODE_TREE_HELP_MIN_WIDTH 39
// A line of a chooser's help: the key right-aligned in 11 columns, the bar, the text.
#define MODE_TREE_HELP(key, text) \
  "#[fg=themelightgrey]" key " #[#{E:tree-mode-border-style},acs]x#[default] " text

typedef void (*mode_tree_build_cb)(void *, struct sort_state *, uint64_t *, const char *);
typedef void (*mode_tree_draw_cb)(void *, void *, struct screen_write_ctx *, unsigned int,
                                  unsigned int);
typedef int (*mode_tree_search_cb)(void *, void *, const char *, int);
typedef void (*mode_tree_menu_cb)(void *, struct client *, key_code);
typedef unsigned int (*mode_tree_height_cb)(void *, unsigned int);
typedef key_code (*mode_tree_key_cb)(void *, void *, unsigned int);
typedef int (*mode_tree_swap_cb)(void *, void *, struct sort_state *);
typedef void (*mode_tree_sort_cb)(struct sort_state *);
typedef const char **(*mode_tree_help_cb)(unsigned int *, const char **);
typedef void (*mode_tree_each_cb)(void *, void *, struct client *, key_code);
// The text of an item added without one, made when its line is first drawn.
typedef char *(*mode_tree_text_cb)(void *, void *);
// A mode's answer to its inline prompt: (client, data, text or null, kind); 1 closes the prompt.
typedef int (*mode_tree_prompt_input_cb)(struct client *, void *, const char *, int);
typedef void (*mode_tree_prompt_free_cb)(void *);

struct mode_tree_prompt_data;

struct mode_tree_item;

struct mode_tree_line {
  struct mode_tree_item *item;
  unsigned int depth;
  int last;
  int flat;
};

struct mode_tree_item {
  struct mode_tree_item *parent;
  void *itemdata;
  unsigned int line;
  key_code key;
  char *keystr;
  size_t keylen;
  uint64_t tag;
  char *name;
  char *text;
  int expanded;
  int tagged;
  int draw_as_parent;
  int no_tag;
  int align;
  int text_asked;  // the text callback has been asked for this item's text
  std::vector<struct mode_tree_item *> children;
};

struct mode_tree {
  int dead;
  int references;
  int zoomed;
  struct window_pane *wp;
  void *modedata;
  const struct menu_item *menu;
  struct sort_state sort_crit;
  const char *view_name;

  mode_tree_build_cb buildcb;
  mode_tree_draw_cb drawcb;
  mode_tree_search_cb searchcb;
  mode_tree_menu_cb menucb;
  mode_tree_height_cb heightcb;
  mode_tree_key_cb keycb;
  mode_tree_swap_cb swapcb;
  mode_tree_sort_cb sortcb;
  mode_tree_help_cb helpcb;
  mode_tree_text_cb textcb;

  std::vector<struct mode_tree_item *> children;
  std::vector<struct mode_tree_item *> saved;
  std::unordered_map<uint64_t, struct mode_tree_item *> saved_by_tag;
  std::vector<struct mode_tree_line> line_list;
  unsigned int depth;
  unsigned int maxdepth;
  unsigned int width;
  unsigned int height;
  unsigned int offset;
  unsigned int current;
  struct screen *screen;
  struct prompt *prompt;
  struct mode_tree_prompt_data *prompt_data;
  unsigned int prompt_cx;
  int prompt_top;
  // The prompt a key is being given to: closing it then only detaches it, and the key handler
  // frees it when the prompt service has returned.
  struct prompt *prompt_busy;
  int prompt_orphaned;
  int preview;  // 0 off, 1 normal, 2 big
  char *search;
  char *filter;
  int no_matches;
  int search_backwards;
  int search_icase;
  int help_shown;
};

struct mode_tree *mode_tree_start(struct window_pane *wp, struct args *args,
                                  mode_tree_build_cb buildcb, mode_tree_draw_cb drawcb,
                                  mode_tree_search_cb searchcb, mode_tree_menu_cb menucb,
                                  mode_tree_height_cb heightcb, mode_tree_key_cb keycb,
                                  mode_tree_swap_cb swapcb, mode_tree_sort_cb sortcb,
                                  mode_tree_help_cb helpcb, void *modedata,
                                  const struct menu_item *menu, struct screen **s);
void mode_tree_zoom(struct mode_tree *mtd, struct args *args);
void mode_tree_build(struct mode_tree *mtd);
void mode_tree_draw(struct mode_tree *mtd);
void mode_tree_resize(struct mode_tree *mtd, unsigned int sx, unsigned int sy);
void mode_tree_free(struct mode_tree *mtd);

struct mode_tree_item *mode_tree_add(struct mode_tree *mtd, struct mode_tree_item *parent,
                                     void *itemdata, uint64_t tag, const char *name,
                                     const char *text, int expanded);
void mode_tree_remove(struct mode_tree *mtd, struct mode_tree_item *mti);
void mode_tree_draw_as_parent(struct mode_tree_item *mti);
void mode_tree_no_tag(struct mode_tree_item *mti);
void mode_tree_align(struct mode_tree_item *mti, int align);
void mode_tree_view_name(struct mode_tree *mtd, const char *name);
// Items added without text get it from cb when they are drawn: a mode with many items then
// formats only the lines on screen.
void mode_tree_text_callback(struct mode_tree *mtd, mode_tree_text_cb cb);

void *mode_tree_get_current(struct mode_tree *mtd);
const char *mode_tree_get_current_name(struct mode_tree *mtd);
void mode_tree_select_top(struct mode_tree *mtd);
void mode_tree_expand_current(struct mode_tree *mtd);
void mode_tree_collapse_current(struct mode_tree *mtd);
void mode_tree_expand(struct mode_tree *mtd, uint64_t tag);
int mode_tree_set_current(struct mode_tree *mtd, uint64_t tag);
unsigned int mode_tree_count_tagged(struct mode_tree *mtd);
void mode_tree_each_tagged(struct mode_tree *mtd, mode_tree_each_cb cb, struct client *c,
                           key_code key, int current);
void mode_tree_up(struct mode_tree *mtd, int wrap);
int mode_tree_down(struct mode_tree *mtd, int wrap);

// Keys (mode_tree_key.cpp). Returns 1 when the mode should end; the key becomes KEYC_NONE when
// used and Enter when it chose an item.
int mode_tree_key(struct mode_tree *mtd, struct client *c, key_code *key, struct mouse_event *m,
                  unsigned int *xp, unsigned int *yp);
// Sets the search text and searches in the current direction (as the search prompt does).
void mode_tree_set_search(struct mode_tree *mtd, const char *text);
// Sets the filter (null or empty removes it) and rebuilds (as the filter prompt does).
void mode_tree_set_filter(struct mode_tree *mtd, const char *text);
// The inline prompt: replaces one already open; the tree holds a reference while it is open.
void mode_tree_set_prompt(struct mode_tree *mtd, struct client *c, const char *msg,
                          const char *input, unsigned int type, int flags,
                          mode_tree_prompt_input_cb inputcb, mode_tree_prompt_free_cb freecb,
                          void *data);
int mode_tree_has_prompt(struct mode_tree *mtd);
void mode_tree_clear_prompt(struct mode_tree *mtd);
// Drops a reference taken by a prompt, menu or queued callback; frees the tree with the last.
void mode_tree_release(struct mode_tree *mtd);
void mode_tree_run_command(struct client *c, struct cmd_find_state *fs, const char *template_,
                           const char *name);
// The key a line is given: key_format expanded in ft with "line" added, as a key (KEYC_NONE or
// KEYC_UNKNOWN when it names none). Frees ft.
key_code mode_tree_line_key(struct format_tree *ft, const char *key_format, unsigned int line);
// A chooser menu row's key as the mode's key handler takes it: the "Tag All" rows carry C-t in
// its old control-character form.
key_code mode_tree_menu_key(key_code key);
