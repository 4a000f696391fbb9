// Customize mode ("options-mode"), shared by its three files: the chooser over every option, hook,
// environment variable and key binding (window_customize.cpp), the preview that explains the
// current item (window_customize_draw.cpp), and the keys, prompts and editor that change them
// (window_customize_edit.cpp). Items name what they show by scope, tree and name, never by a
// pointer kept past a rebuild, so every action looks its object up again and does nothing when
// it is gone.
#pragma once

#include <cstdint>
#include <vector>

#include "helper/cmd/cmd_find.h"
#include "helper/vesk.h"

struct environ;
struct environ_entry;
struct key_binding;
struct key_table;
struct mode_tree;
struct options;
struct options_entry;
struct screen_write_ctx;
struct spawn_editor_state;
struct window_mode_entry;

enum window_customize_scope {
  WINDOW_CUSTOMIZE_NONE,
  WINDOW_CUSTOMIZE_KEY,
  WINDOW_CUSTOMIZE_SERVER,
  WINDOW_CUSTOMIZE_GLOBAL_SESSION,
  WINDOW_CUSTOMIZE_SESSION,
  WINDOW_CUSTOMIZE_GLOBAL_WINDOW,
  WINDOW_CUSTOMIZE_WINDOW,
  WINDOW_CUSTOMIZE_PANE,
  WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT,
  WINDOW_CUSTOMIZE_SESSION_ENVIRONMENT,
};

enum window_customize_type {
  WINDOW_CUSTOMIZE_OPTION,
  WINDOW_CUSTOMIZE_BINDING,
  WINDOW_CUSTOMIZE_VARIABLE,
};

// What a pending reset or unset confirmation does.
enum window_customize_change {
  WINDOW_CUSTOMIZE_UNSET,
  WINDOW_CUSTOMIZE_RESET,
};

// The fixed tags of the sections: a rebuild finds them again by these, so their expansion stays.
#define WINDOW_CUSTOMIZE_TAG_SERVER 0xc000000000000003ULL
#define WINDOW_CUSTOMIZE_TAG_SESSION 0xc000000000000005ULL
#define WINDOW_CUSTOMIZE_TAG_WINDOW 0xc000000000000009ULL
#define WINDOW_CUSTOMIZE_TAG_SESSION_HOOKS 0xc000000000000105ULL
#define WINDOW_CUSTOMIZE_TAG_WINDOW_HOOKS 0xc000000000000109ULL
#define WINDOW_CUSTOMIZE_TAG_GLOBAL_ENVIRONMENT 0xc000000000000201ULL
#define WINDOW_CUSTOMIZE_TAG_SESSION_ENVIRONMENT 0xc000000000000203ULL

// The preview asks the mode tree for this many rows.
#define WINDOW_CUSTOMIZE_PREVIEW_ROWS 12
// The help box's width.
#define WINDOW_CUSTOMIZE_HELP_WIDTH 52

struct window_customize_modedata;

// One item of the chooser (also copied into every prompt and editor run, so that a rebuild while
// they are open does not change what they act on; a copy holds a reference to the mode data).
struct window_customize_itemdata {
  struct window_customize_modedata *data;  // copies only
  enum window_customize_type type;
  int hook;
  enum window_customize_scope scope;
  char *table;  // bindings
  key_code key;
  struct options *oo;
  struct environ *env;
  int env_flags;
  char *name;
  char *array_key;  // one item of an array option, else none
};

struct window_customize_editor;

struct window_customize_modedata {
  struct window_pane *wp;
  int dead;
  int references;
  struct mode_tree *data;

  struct spawn_editor_state *editor;
  struct window_customize_editor *editor_data;

  char *format;
  int hide_global;
  int changed_only;
  int prompt_flags;

  std::vector<struct window_customize_itemdata *> items;
  struct cmd_find_state fs;
  enum window_customize_change change;
};

// window_customize.cpp
void window_customize_unref(struct window_customize_modedata *data);
// The target state, refreshed from the mode's own pane when the target has gone.
struct cmd_find_state *window_customize_get_fs(struct window_customize_modedata *data);
struct options *window_customize_get_tree(enum window_customize_scope scope,
                                          struct cmd_find_state *fs);
struct environ *window_customize_get_environ(enum window_customize_scope scope,
                                             struct cmd_find_state *fs);
// "session %s", "window %u", "pane %u" or empty (owned).
char *window_customize_scope_text(enum window_customize_scope scope, struct cmd_find_state *fs);
int window_customize_scope_is_global(enum window_customize_scope scope);
// Whether the tree or environment the item names is still the one its scope gives.
int window_customize_check_item(struct window_customize_modedata *data,
                                struct window_customize_itemdata *item,
                                struct cmd_find_state *fsp);
// The option or environment variable an item names, or none if its tree or environment is no
// longer the one its scope gives or the entry has gone.
struct options_entry *window_customize_item_option(struct window_customize_modedata *data,
                                                   struct window_customize_itemdata *item,
                                                   struct cmd_find_state *fsp);
struct environ_entry *window_customize_item_variable(struct window_customize_modedata *data,
                                                     struct window_customize_itemdata *item,
                                                     struct cmd_find_state *fsp);
// The text as it may be drawn: control and other unsafe bytes visibly encoded (owned).
char *window_customize_vis(const char *s);
struct window_customize_itemdata *window_customize_copy_item(
    struct window_customize_modedata *data, struct window_customize_itemdata *item);
void window_customize_free_item(struct window_customize_itemdata *item);
// Rebuild, redraw and mark the pane for redraw.
void window_customize_refresh(struct window_customize_modedata *data);
void window_customize_draw_notice(struct window_customize_modedata *data);
// Whether a binding is the one its table starts with for its key (command, note and repeat).
int window_customize_binding_is_default(struct key_table *table, struct key_binding *bd);

// window_customize_draw.cpp: the preview of the current item.
void window_customize_draw(void *modedata, void *itemdata, struct screen_write_ctx *ctx,
                           unsigned int sx, unsigned int sy);

// window_customize_edit.cpp: the key callback and everything it starts.
void window_customize_key(struct window_mode_entry *wme, struct client *c, struct session *s,
                          struct winlink *wl, key_code key, struct mouse_event *m);
void window_customize_free_editor(struct window_customize_editor *ed);
